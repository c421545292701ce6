#pragma once
// The feedback effect unit.
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/FeedbackImp.h"
#include "engine/effects/StereoEffect.h"

/**
    Adds a filtered, limited feedback loop one 55 Hz period long: a droning resonance
    under the music. The knob ("Drive") sets the loop filter's coefficient; the button
    is stored but does not change the sound.
*/
class Feedback : public StereoEffect<FeedbackImp>
{
public:
    Feedback(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Feedback() override;

    /** The block in use (tests). */
    FeedbackImp* block() const { return imp(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    EffectLabelText m_valueText;
    // Translated once here: the value label is also built on the audio thread.
    juce::String m_driveLabel;
    juce::String m_prefix;
    juce::String m_unit;
};
