#pragma once
// The delay effect unit: a tempo-synchronised echo per channel.
#include "engine/effects/DualMonoEffect.h"
#include "engine/effects/TSEDelay.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>

/**
    Repeats the deck's signal after a musical length counted in beats of the deck's
    tempo: a length set directly (a negative extra parameter, in beats) or a tapped
    interval (a positive extra parameter, in milliseconds) snapped to a note grid of
    "/Constants/DelayQuantizeValue" notes per bar (one and a half times finer with
    shuffle). The knob sets the feedback (0 to 4/3; above 1 the repeats saturate).

    Until the deck has a tempo the unit passes its input through. Settings are
    recomputed on the audio thread before the next block; the constants and the shuffle
    mode may change on any thread.
*/
class DualMonoDelay : public DualMonoEffect<TSEDelay>, public Property::Observer
{
public:
    DualMonoDelay(EDeck deck, int slot, double sampleRate, EngineListener* listener, bool shuffle);
    ~DualMonoDelay() override;

    /** A new tempo counts only when it moves more than one beat per minute. */
    void setTempo(double bpm) override;
    /** Below 0: the length in beats (−value); otherwise a tapped interval in ms (0 plays one beat). */
    void setExtraParameterValue(double value) override;
    void setSchaffelMode(bool on) override;
    void stateChanged(Property* property) override;

    /** The same as the rack's processing of the unit, for callers outside the rack. */
    void processPublic(const double* inL, const double* inR, double* outL, double* outR, int n);

    /** The delay length in beats (the snapped tap once it is applied). */
    double getDelayLength() const { return m_delayLength; }
    /** The tempo the delay time was computed for; −1 before any. */
    double getAppliedTempo() const { return m_appliedTempo; }
    /** The left channel's delay block. */
    TSEDelay* leftDelay() const { return leftImp(); }
    TSEDelay* rightDelay() const { return rightImp(); }

protected:
    void update() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void updateParamValueTip() override;

private:
    void _update();

    zem::refptr<Property> m_gainProperty;
    zem::refptr<Property> m_quantizeProperty;
    std::atomic<double> m_gridResolution {16.0};
    double m_appliedTempo = -1.0;
    double m_delayLength = 0.5;
    std::atomic<bool> m_shuffle;
    std::atomic<bool> m_dirty {false};
    double m_pendingTempo = -1.0;
    double m_pendingTap = -0.5;
    // The additional-gain constant may change on any thread; the audio thread takes it.
    std::atomic<double> m_pendingWetGain {1.0};
    std::atomic<bool> m_wetGainPending {false};
};
