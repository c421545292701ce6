/*
 * Turns the knob and button into the envelope's per-frame coefficients and runs the compressor
 * block with the current send level. The coefficients change only in update(), which also builds
 * the value text that updateParamValueTip() shows.
 */
#include "engine/effects/Compressor.h"

#include <cmath>

Compressor::Compressor(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : StereoEffect<CompressorImp>(deck, slot, sampleRate, listener)
{
    update();
    updateTooltips();
    setParameterButtonLabel("Attack");
    setParameterButtonToolTip("Fast Attack");
    updateParamValueTip();
}

Compressor::~Compressor() = default;

void Compressor::update()
{
    zem::refptr<CompressorImp> block(imp());
    const double period = block->getSamplePeriod();
    const double k = getKnobValue();
    // A coefficient of 1 makes the envelope jump to a peak within one frame; otherwise it closes
    // the gap with a time constant of 1/1500 s.
    const double attack = getButtonState() ? 1.0 : 1.0 - std::exp(-1500.0 * period);
    // Knob 0.5 gives a rate of exp(0.9), about 2.46 per second, or roughly 0.4 s. The negated test
    // below also catches NaN, which becomes 0.
    double release = 1.0 - std::exp(-period * std::exp(-3.0 * k + 2.4));
    // A knob far outside 0..1 must not make the envelope run away.
    if (!(release >= 0.0 && release <= 1.0))
        release = std::isnan(release) || release < 0.0 ? 0.0 : 1.0;
    block->setCoefficients(attack, release);

    m_valueText = EffectLabelText();
    m_valueText.whole(k * 100.0).append("%");
}

void Compressor::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    zem::refptr<CompressorImp> block(imp());
    block->Traitement(inL, inR, outL, outR, n, getSendLevel());
}

void Compressor::paramButtonClicked()
{
    updateTooltips();
}

void Compressor::updateTooltips()
{
    setParameterKnobLabel("Release");
    setParameterKnobToolTip("Release");
}

void Compressor::updateParamValueTip()
{
    setParameterKnobValueLabel(m_valueText.text());
}
