#pragma once
// The flanger effect unit.
#include "engine/effects/EffectLabelText.h"
#include "engine/effects/StereoEffect.h"
#include "engine/effects/TSEFlanger.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>

/**
    A stereo flanger: with the button ("LFO") off the knob sets the comb's delay, with
    it on the rate of a sine sweep. The feedback is the master section's high feedback
    limit ("/Engine/Master/FlangerHighFeedbackLimit"), read at each update.

    Master settings and the gain constant may change on any thread; the unit only
    stores them there and uses them on its own thread.
*/
class Flanger : public StereoEffect<TSEFlanger>, public Property::Observer
{
public:
    Flanger(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Flanger() override;

    void stateChanged(Property* property) override;

    /** The unit's DSP block (for inspection). */
    TSEFlanger* flanger() const { return imp(); }
    double getLowFeedbackLimit() const { return m_lowFeedbackLimit.load(); }
    double getHighFeedbackLimit() const { return m_highFeedbackLimit.load(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    void updateTooltips();

    zem::refptr<Property> m_gainProperty;
    zem::refptr<Property> m_lowLimitProperty;
    zem::refptr<Property> m_highLimitProperty;
    std::atomic<double> m_lowFeedbackLimit {0.2};
    std::atomic<double> m_highFeedbackLimit {0.9};
    std::atomic<double> m_pendingWetGain {1.2};
    std::atomic<bool> m_wetGainPending {false};
    EffectLabelText m_knobValueLabel;
    char m_hertz[16] = " Hz";
};
