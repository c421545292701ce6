#pragma once
// The re-order effect unit: recent eighth-note slices of the deck in a new order.
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/ShuffleImp.h"
#include "engine/effects/StereoEffect.h"

/**
    Cuts the deck's sound into eighth notes (or sixteenths, with the button "8th/16th")
    locked to its bar and, at each cut, may jump back a random whole number of eighth
    notes into the last few seconds. The knob ("Probability") sets how often a jump
    happens (the square of the knob) and how far back it may go. Each enable starts
    from an empty ring.
*/
class Shuffle : public StereoEffect<ShuffleImp>
{
public:
    Shuffle(EDeck deck, int slot, double sampleRate, EngineListener* listener);

    void setTempo(double bpm) override;
    void setBarPhase(double phase) override;

    /** The unit's DSP block. */
    ShuffleImp* block() const { return imp(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    EffectLabelText m_valueText;
};
