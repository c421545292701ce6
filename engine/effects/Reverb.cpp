/*
 * Connects the reverb block to the unit's controls, the rack's settings and a gain constant. Knob,
 * button, room size and width go directly to the block. A changed gain is instead parked in two
 * atomics by stateChanged() and taken up by processImp() before it processes the next block.
 */
#include "engine/effects/Reverb.h"

#include "engine/api/EngineListener.h"
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/state/StateMap.h"

Reverb::Reverb(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : StereoEffect<TSEReverb>(deck, slot, sampleRate, listener)
{
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_gainProperty = map->getProperty("/Constants/AdditionalGainReverb");
        m_gainProperty->addObserver(this);
    }
    // The constant's value counts from its next change on.
    setWetGain(1.3);
    // Drops any change reported since addObserver(), so that the first block keeps 1.3.
    m_wetGainPending = false;
    update();
    setParameterKnobLabel("Time");
    setParameterKnobToolTip("Time");
    setParameterButtonLabel("Freeze");
    setParameterButtonToolTip("Freeze");
    updateParamValueTip();
}

Reverb::~Reverb()
{
    effectunits::stopObserving(this, {&m_gainProperty});
}

void Reverb::stateChanged(Property* property)
{
    double gain = 0.0;
    if (property != nullptr && property == m_gainProperty.get() && effectunits::readConstant(property, gain)) {
        // The value goes in before the flag: the other order would let processImp() clear the
        // flag, load the old gain and miss the new one.
        m_pendingWetGain = gain;
        m_wetGainPending = true;
    }
}

void Reverb::setRackSettings(bool, float roomSize, float width)
{
    setRoomSize(roomSize, false);
    setWidth(width, true);
}

void Reverb::setRoomSize(float value, bool applyNow)
{
    imp()->setRoomSize(value, applyNow);
}

void Reverb::setWidth(float value, bool applyNow)
{
    imp()->setWidth(value, applyNow);
}

void Reverb::update()
{
    imp()->setParametre(getKnobValue(), getButtonState());
}

void Reverb::updateParamValueTip()
{
    EffectLabelText label;
    label.whole(getKnobValue() * 100.0).append("%");
    setParameterKnobValueLabel(label.text());
}

void Reverb::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    // Clearing the flag before loading means a change that lands in between raises it again and is
    // applied at the next block.
    if (m_wetGainPending.exchange(false))
        setWetGain(m_pendingWetGain.load());
    imp()->Traitement(inL, inR, outL, outR, n);
}
