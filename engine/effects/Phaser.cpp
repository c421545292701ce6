/*
 * Runs a stereo phaser as one effect unit, with knob and button choosing its frequency or sweep
 * rate and the master settings supplying the rest. process() first takes over flagged master
 * changes, then leaves the mixing to the base, which gets the phaser's sound through processImp().
 * update() writes the parameters in one call and builds the knob's text, which
 * updateParamValueTip() then publishes.
 */
#include "engine/effects/Phaser.h"

#include "engine/effects/EffectUnitSupport.h"

#include <cmath>

Phaser::Phaser(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : StereoEffect<TSEPhaser>(deck, slot, sampleRate, listener)
    , m_settings(listener)
{
    effectunits::translateHertz(m_hertz);
    // The constant's value counts from its next change on.
    setWetGain(1.6);
    // update() reads the stored settings itself, so flags raised while observing began would only
    // repeat it.
    m_settings.clearChanges();
    update();
    setParameterButtonLabel("Rate");
    setParameterButtonToolTip("LFO Rate");
    updateTooltips();
    updateParamValueTip();
}

Phaser::~Phaser() = default;

void Phaser::setTempo(double bpm)
{
    if (bpm != m_tempo && bpm > 0.0 && std::isfinite(bpm))
        m_tempo = bpm;
}

void Phaser::process(double* left, double* right, int n, bool add)
{
    double gain = 0.0;
    if (m_settings.takeWetGain(gain))
        setWetGain(gain);
    if (m_settings.takeChange())
        update();
    Effect::process(left, right, n, add);
}

void Phaser::updateTooltips()
{
    if (getButtonState()) {
        setParameterKnobLabel("Rate");
        setParameterKnobToolTip("LFO Rate");
    } else {
        setParameterKnobLabel("Freq");
        setParameterKnobToolTip("Freq");
    }
}

void Phaser::paramButtonClicked()
{
    updateTooltips();
}

void Phaser::update()
{
    const double k = getKnobValue();
    imp()->setParametre(k, getButtonState(), m_settings.sweep(), m_settings.depth(), m_settings.resonance(), k / 10.0,
                        m_settings.stereoDepth());
    m_knobValueLabel = EffectLabelText();
    // The sweep is shown as a frequency: a period of 4 reads as 0.25 Hz.
    if (getButtonState())
        m_knobValueLabel.twoDecimals(1.0 / imp()->getLFOPeriod()).append(m_hertz);
    else
        m_knobValueLabel.whole(imp()->getPhaseRate()).append(m_hertz);
}

void Phaser::updateParamValueTip()
{
    setParameterKnobValueLabel(m_knobValueLabel.text());
}

void Phaser::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    imp()->Traitement(inL, inR, outL, outR, n);
}
