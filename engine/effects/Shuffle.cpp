/*
 * Hands the controls, tempo and bar phase to the slice block, which does all the audio work.
 * update() derives the jump probability and its text together, so the label shows the value the
 * block received; updateParamValueTip() reads that text and therefore follows update() in the
 * constructor.
 */
#include "engine/effects/Shuffle.h"

Shuffle::Shuffle(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : StereoEffect<ShuffleImp>(deck, slot, sampleRate, listener)
{
    update();
    setParameterButtonLabel("8th/16th");
    setParameterKnobLabel("Probability");
    updateParamValueTip();
}

void Shuffle::update()
{
    const double knob = getKnobValue();
    // Squaring gives finer control over rare jumps: knob 0.5 yields 0.25, shown as 25 %.
    const double probability = knob * knob;
    const zem::refptr<ShuffleImp> block(imp());
    block->setProbability(probability);
    block->setSixteenths(getButtonState());
    m_valueText = EffectLabelText();
    m_valueText.whole(100.0 * probability).append(" %");
}

void Shuffle::paramButtonClicked()
{
    setParameterKnobLabel("Probability");
}

void Shuffle::updateParamValueTip()
{
    EffectLabelText label;
    label.append("Probability: ").append(m_valueText.text());
    setParameterKnobValueLabel(label.text());
}

void Shuffle::setTempo(double bpm)
{
    const zem::refptr<ShuffleImp> block(imp());
    block->setTempo(bpm);
}

void Shuffle::setBarPhase(double phase)
{
    const zem::refptr<ShuffleImp> block(imp());
    block->setBarPhase(phase);
}

void Shuffle::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    // The local reference keeps the block alive until the call returns.
    const zem::refptr<ShuffleImp> block(imp());
    block->Traitement(inL, inR, outL, outR, n, getSendLevel(), false);
}
