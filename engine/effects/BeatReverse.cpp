/*
 * Hands one slot's knob, button, tempo, bar phase and send level to the DSP block, which does all
 * the sound work; only the label text is kept here.
 */
#include "engine/effects/BeatReverse.h"

BeatReverse::BeatReverse(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : StereoEffect<BeatReverseImp>(deck, slot, sampleRate, listener)
{
    // Must run before updateParamValueTip(), which shows the text that update() builds.
    update();
    setParameterButtonLabel("HPF");
    setParameterButtonToolTip("Highpass");
    updateTooltips();
    updateParamValueTip();
}

void BeatReverse::updateTooltips()
{
    setParameterKnobLabel("Align");
    setParameterKnobToolTip("Align");
}

void BeatReverse::update()
{
    const zem::refptr<BeatReverseImp> block(imp());
    block->setAlign(getKnobValue());
    block->setHighPass(getButtonState());
    m_valueText = EffectLabelText();
    m_valueText.whole(getKnobValue() * 100.0).append(" %");
}

void BeatReverse::paramButtonClicked()
{
    updateTooltips();
}

void BeatReverse::updateParamValueTip()
{
    setParameterKnobValueLabel(m_valueText.text());
}

void BeatReverse::setTempo(double bpm)
{
    const zem::refptr<BeatReverseImp> block(imp());
    block->setTempo(bpm);
}

// A standing deck must keep reporting its phase: the block notices the stop by receiving the same
// value twice.
void BeatReverse::setBarPhase(double phase)
{
    const zem::refptr<BeatReverseImp> block(imp());
    block->setBarPhase(phase);
}

void BeatReverse::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    const zem::refptr<BeatReverseImp> block(imp());
    // The send level is read once per call; the block glides towards it frame by frame.
    block->Traitement(inL, inR, outL, outR, n, getSendLevel(), false);
}
