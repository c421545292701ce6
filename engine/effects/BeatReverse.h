#pragma once
// The beat-reverse effect unit: every beat plays the beat before it backwards.
#include "engine/effects/BeatReverseImp.h"
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/StereoEffect.h"

/**
    On every beat of the deck plays the most recent beat backwards, so the track keeps
    its beat while each beat sounds reversed. The knob ("Align") moves the reversed
    segment up to one beat further back; the button ("HPF") thins the reversed sound.
    Each enable starts from an empty ring and waits for a beat plus the align time.
*/
class BeatReverse : public StereoEffect<BeatReverseImp>
{
public:
    BeatReverse(EDeck deck, int slot, double sampleRate, EngineListener* listener);

    void setTempo(double bpm) override;
    void setBarPhase(double phase) override;

    /** The unit's DSP block. */
    BeatReverseImp* block() const { return imp(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    void updateTooltips();

    EffectLabelText m_valueText;
};
