/*
 * Turns the knob, the LFO button and the observed feedback limits into flanger settings and a
 * value text in Hz. Property changes may arrive on any thread, so stateChanged() only stores them
 * in atomics: update() picks up the limits, processImp() the wet gain. update() also builds the
 * text that updateParamValueTip() shows, so the tip has to follow it.
 */
#include "engine/effects/Flanger.h"

#include "engine/api/EngineListener.h"
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/state/StateMap.h"

#include <algorithm>
#include <cmath>

Flanger::Flanger(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : StereoEffect<TSEFlanger>(deck, slot, sampleRate, listener)
{
    effectunits::translateHertz(m_hertz);
    // Without a listener or state map the properties stay null and the defaults hold: limits 0.2
    // and 0.9, gain 1.2.
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_gainProperty = map->getProperty("/Constants/AdditionalGainFlanger");
        m_lowLimitProperty = map->getProperty("/Engine/Master/FlangerLowFeedbackLimit");
        m_highLimitProperty = map->getProperty("/Engine/Master/FlangerHighFeedbackLimit");
        for (Property* property : {m_gainProperty.get(), m_lowLimitProperty.get(), m_highLimitProperty.get()})
            property->addObserver(this);
    }
    // The constant's value counts from its next change on.
    setWetGain(1.2);
    m_wetGainPending = false;
    Effect::setExtraParameterValue(1.0);
    setParameterButtonLabel("LFO");
    setParameterButtonToolTip("Enable LFO");
    updateTooltips();
    updateParamValueTip();
}

Flanger::~Flanger()
{
    effectunits::stopObserving(this, {&m_gainProperty, &m_lowLimitProperty, &m_highLimitProperty});
}

void Flanger::stateChanged(Property* property)
{
    // Unset property members are null too, so a null argument would match the gain branch.
    if (property == nullptr)
        return;
    double value = 0.0;
    if (property == m_gainProperty.get()) {
        if (effectunits::readConstant(property, value)) {
            m_pendingWetGain = value;
            // Set after the value, so that processImp() cannot see the flag before the gain it
            // announces.
            m_wetGainPending = true;
        }
    } else if (property == m_lowLimitProperty.get()) {
        if (effectunits::readNormalized(property, value))
            m_lowFeedbackLimit = value;
    } else if (property == m_highLimitProperty.get()) {
        if (effectunits::readNormalized(property, value))
            m_highFeedbackLimit = value;
    }
}

void Flanger::updateTooltips()
{
    if (getButtonState()) {
        setParameterKnobLabel("Rate");
        setParameterKnobToolTip("LFO Rate");
    } else {
        setParameterKnobLabel("Delay");
        setParameterKnobToolTip("Delay");
    }
}

void Flanger::paramButtonClicked()
{
    updateTooltips();
}

void Flanger::update()
{
    // The high limit is the feedback; the low one is kept for the master section.
    const double low = m_lowFeedbackLimit.load();
    const double high = m_highFeedbackLimit.load();
    // The low limit cancels out: 0.2 and 0.9 give 0.7 + 0.2 = 0.9.
    const double feedback = (high - low) + low;
    imp()->setParametre(getButtonState(), getKnobValue(), feedback);

    m_knobValueLabel = EffectLabelText();
    // Read after setParametre() so the text fits the new settings; a period of 4 shows as 0.25.
    if (getButtonState())
        m_knobValueLabel.twoDecimals(1.0 / imp()->getLFOPeriod()).append(m_hertz);
    else
        m_knobValueLabel.whole(imp()->getFlangeRate()).append(m_hertz);
}

void Flanger::updateParamValueTip()
{
    setParameterKnobValueLabel(m_knobValueLabel.text());
}

void Flanger::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    // The flag is cleared before the value is loaded, so a change arriving in between is applied
    // by the next call, not lost.
    if (m_wetGainPending.exchange(false))
        setWetGain(m_pendingWetGain.load());
    imp()->Traitement(inL, inR, outL, outR, n, getSendLevel(), getSendMode());
}
