#pragma once
// The brake effect unit: the deck's sound slows to a standstill while the button is held.
#include "engine/effects/Effect.h"
#include "engine/effects/EffectLabelText.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>
#include <vector>

/**
    Keeps the most recent audio in a ring (as long as "/Constants/BrakeMaxDuration",
    10 s by default) and, while the button is held, plays the ring back at a speed that
    falls linearly from 1 to 0 over the brake duration, then fades to silence within
    1 ms; on release it crossfades back to the live sound within 1 ms. The knob sets the
    duration on an exponential scale from 1/200 of the maximum to the maximum.

    The ring is allocated only when the sample rate changes, preferably on a writer
    thread (prepareState); the audio thread only tries the ring's lock and lets a block
    pass unchanged while a re-rate holds it.
*/
class Brake : public Effect, public Property::Observer
{
public:
    enum State
    {
        Inactive = 1,
        Braking = 2,
        Resuming = 3
    };

    Brake(EDeck deck, int slot, double sampleRate, EngineListener* listener);
    ~Brake() override;

    /** Resizes the ring for rate (waits for a block in progress). */
    void setSampleRate(double rate) override;
    zem::refptr<PreparedState> prepareState(double rate) const override;
    void stateChanged(Property* property) override;

    State getState() const { return m_state; }
    /** Seconds the speed takes from 1 to 0. */
    double getBrakeDuration() const { return m_brakeDuration; }
    double getMaximumDuration() const { return m_maximumDuration.load(); }
    double getSpeed() const { return m_speed; }
    /** The ring's length in frames. */
    int getRingLength() const;

protected:
    void update() override;
    /** Keeps the ring; takes one prepared for a rate the unit was given without it. */
    void restart() override;
    void processImp(const double* inL, const double* inR, double* outL, double* outR, int n) override;
    void paramButtonClicked() override;
    void updateParamValueTip() override;

private:
    /** Both ring channels, built for one rate. */
    struct Ring : zem::refcounted
    {
        Ring(double rate, double maximumDuration);
        double rate;
        int length;
        std::vector<double> left;
        std::vector<double> right;
    };
    struct PreparedRing : PreparedState
    {
        using PreparedState::PreparedState;
        zem::refptr<Ring> ring;
    };

    void _lock();
    void _unlock() { m_lock.store(0, std::memory_order_release); }
    /** Replaces the ring under the lock (the offered one when it fits). */
    void _replaceRing(double rate);
    /** One output frame of the braked sound; advances the read position and speed. */
    void _brakeFrame(const Ring& ring, double& outL, double& outR);

    zem::refptr<Property> m_gainProperty;
    zem::refptr<Property> m_maximumDurationProperty;
    std::atomic<double> m_maximumDuration {10.0};
    std::atomic<bool> m_durationChanged {false};
    std::atomic<double> m_pendingWetGain {1.0};
    std::atomic<bool> m_wetGainPending {false};
    State m_state = Inactive;
    double m_brakeDuration = 0.0;
    double m_speed = 1.0;
    double m_stopGain = 1.0;
    double m_speedStep = 0.0;
    double m_stopGainStep = 0.0;
    double m_resumePosition = 0.0;
    double m_resumeStep = 0.0;
    zem::refptr<Ring> m_ring;
    int m_writeIndex = 0;
    double m_readPosition = 0.0;
    EffectLabelText m_valueText;
    std::atomic<int> m_lock {0};
    bool m_lastButtonState = false;
    bool m_reporting = true; // off while the constructor sets its starting values
};
