/*
 * Turns the knob and button into a tuned comb and a note name. update() passes both controls to
 * the block and builds the text that updateParamValueTip() hands to the label, so the text is only
 * as fresh as the last update(). Audio goes to the block with the current send level.
 */
#include "engine/effects/Resonator.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

} // namespace

Resonator::Resonator(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : StereoEffect<ResonatorImp>(deck, slot, sampleRate, listener)
{
    update();
    updateTooltips();
    setParameterButtonLabel("S/L");
    setParameterButtonToolTip("Short/Long");
    updateParamValueTip();
}

Resonator::~Resonator() = default;

void Resonator::update()
{
    zem::refptr<ResonatorImp> block(imp());
    block->setParametre(getKnobValue(), getButtonState());

    // The note the comb sounds: semitones above E0.
    const double k = std::isfinite(getKnobValue()) ? std::max(0.0, std::min(1.0, getKnobValue())) : 0.0;
    // The comb's own rounding, 0.5, plus 4 because the names start at C and the comb at E: knob
    // 0.5 gives 20, so G#1.
    const int c = int(std::trunc(k * 32.0 + 4.5));
    m_valueText = EffectLabelText();
    m_valueText.append(kNoteNames[c % 12]).whole(c / 12);
}

void Resonator::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    zem::refptr<ResonatorImp> block(imp());
    block->Traitement(inL, inR, outL, outR, n, getSendLevel(), false);
}

void Resonator::paramButtonClicked()
{
    updateTooltips();
}

void Resonator::updateTooltips()
{
    setParameterKnobLabel("Pitch");
    setParameterKnobToolTip("Pitch");
}

void Resonator::updateParamValueTip()
{
    setParameterKnobValueLabel(m_valueText.text());
}
