#include "engine/effects/Distortion.h"

#include "engine/api/EngineListener.h"
#include "engine/effects/EffectUnitSupport.h"
#include "foundation/state/StateMap.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

/** The tone filter's knob for a flat tone: 0.4999 in single precision, just on the
    low-pass side so that the sweep stays continuous. */
constexpr double kFlatTone = double(0.4999f);

} // namespace

Distortion::Distortion(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : DualMonoEffect<TSEDistortion>(deck, slot, sampleRate, listener)
{
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        m_gainProperty = map->getProperty("/Constants/AdditionalGainRepeat");
        m_gainProperty->addObserver(this);
    }
    // The tone filter is private: in no slot, so that its own knob texts never replace
    // the unit's on the slot (an enable or a tone change would leave "LPF: ..." there).
    m_toneFilter = new DualFilter(deck, -1, sampleRate, listener);
    // The constant's value counts from its next change on.
    setWetGain(1.0);
    m_wetGainPending = false;
    m_toneFilter->setEnabled(true);
    update();
    setParameterButtonLabel("Mode");
    setParameterButtonToolTip("Mode");
    updateTooltips();
    updateParamValueTip();
}

Distortion::~Distortion()
{
    m_toneFilter = nullptr;
    effectunits::stopObserving(this, {&m_gainProperty});
}

void Distortion::stateChanged(Property* property)
{
    double gain = 0.0;
    if (property == nullptr || property != m_gainProperty.get()
        || !effectunits::readGainConstant(property, "Distortion", gain))
        return;
    m_pendingWetGain = gain;
    m_wetGainPending = true;
}

void Distortion::setRackSettings(bool bassEmphasis, float, float)
{
    setDistortionBassEmphasis(bassEmphasis);
}

void Distortion::setDistortionBassEmphasis(bool on)
{
    if (TSEDistortion* left = leftImp())
        left->setBassEmphasis(on);
    if (TSEDistortion* right = rightImp())
        right->setBassEmphasis(on);
}

bool Distortion::distortioBassEmphasis() const
{
    if (TSEDistortion* left = leftImp())
        return left->getBassEmphasis();
    if (TSEDistortion* right = rightImp())
        return right->getBassEmphasis();
    return false;
}

void Distortion::updateTooltips()
{
    if (getButtonState()) {
        setParameterKnobLabel("SRATE");
        setParameterKnobToolTip("Sample Rate");
    } else {
        setParameterKnobLabel("Drive");
        setParameterKnobToolTip("Drive");
    }
}

void Distortion::paramButtonClicked()
{
    updateTooltips();
}

void Distortion::update()
{
    // The saturator and the hold are only stable for amounts from 0 to 1.
    const double k = std::isfinite(getKnobValue()) ? std::max(0.0, std::min(1.0, getKnobValue())) : 0.0;
    const double e = std::isfinite(getExtraParameterValue()) ? getExtraParameterValue() : 0.0;
    const bool reduction = getButtonState();
    leftImp()->setParametre(k, k, e, reduction);
    rightImp()->setParametre(k, k, e, reduction);

    if (m_toneFilter) {
        m_toneFilter->setParameterButtonState(0, false);
        m_toneFilter->setParameterKnobValue(0, e != 0.0 ? 0.5 - 0.25 * e : kFlatTone);
    }

    m_knobValueLabel = EffectLabelText();
    if (reduction)
        m_knobValueLabel.whole(leftImp()->getSampleReduxRate()).append(" Hz");
    else
        m_knobValueLabel.whole(getKnobValue() * 100.0).append("%");
}

void Distortion::updateParamValueTip()
{
    setParameterKnobValueLabel(m_knobValueLabel.text());
}

void Distortion::restart()
{
    // The tone filter was built at the unit's first rate; a rate change (the rack
    // re-rates units built before it knew its rate) must reach it, or it would filter
    // for the wrong rate, or produce NaN after a start at rate 0.
    if (m_toneFilter && m_toneFilter->getSampleRate() != getSampleRate())
        m_toneFilter->rerate(getSampleRate());
    DualMonoEffect<TSEDistortion>::restart();
}

void Distortion::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    if (m_wetGainPending.exchange(false))
        setWetGain(m_pendingWetGain.load());
    if (getButtonState()) {
        leftImp()->Traitement(inL, outL, n);
        rightImp()->Traitement(inR, outR, n);
        return;
    }
    m_toneFilter->processPublic(inL, inR, outL, outR, n);
    leftImp()->Traitement(outL, outL, n);
    rightImp()->Traitement(outR, outR, n);
}
