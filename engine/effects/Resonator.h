#pragma once
// The resonator effect unit.
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/ResonatorImp.h"
#include "engine/effects/StereoEffect.h"

/**
    A comb filter tuned in semitones from E (41.2 Hz) upwards by the knob ("Pitch"),
    with a short or long ring chosen by the button ("S/L"). The knob value label names
    the note and octave (E0 to C3).
*/
class Resonator : public StereoEffect<ResonatorImp>
{
public:
    Resonator(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Resonator() override;

    /** The block in use (tests). */
    ResonatorImp* block() const { return imp(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    void updateTooltips();

    EffectLabelText m_valueText;
};
