#pragma once
// The compressor effect unit.
#include "engine/effects/CompressorImp.h"
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/StereoEffect.h"

/**
    Drives the deck's sound into a peak compressor whose output peaks settle near 0.5.
    The drive grows with the send level (1 to 8), the knob sets the release time (about
    91 ms to 1.8 s) and the button makes the attack instant.
*/
class Compressor : public StereoEffect<CompressorImp>
{
public:
    Compressor(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Compressor() override;

    /** The block in use (tests). */
    CompressorImp* block() const { return imp(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    void updateTooltips();

    EffectLabelText m_valueText;
};
