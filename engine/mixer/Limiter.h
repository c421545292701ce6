#pragma once
// The master or headphone limiter: a peak limiter block tuned by the limiter constants.
#include "engine/mixer/TSELimiter.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <atomic>

class EngineListener;

/**
    Drives a TSELimiter with its timing and threshold from "/Constants/LimiterAttackTime",
    "/Constants/LimiterHoldTime", "/Constants/LimiterReleaseTime" and
    "/Constants/LimiterThresholdLevel" (milliseconds and dB), and records
    "/Constants/LimiterActive" (the device gates the limiter with its own copy).

    A new constant value reaches the block at the next setSampleRate() or process();
    negative or unreadable times are refused with a logged line. setSampleRate() and
    process() run on the audio thread, idle() on the idle thread, stateChanged() on the
    thread that changes a constant.
*/
class Limiter : public Property::Observer
{
public:
    /** Builds the block for the master (true) or the headphones (false) and observes
        the five constants in the listener's map (none without a listener). */
    Limiter(bool master, EngineListener* listener);
    ~Limiter() override;
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    /** Stores the value of a limiter constant. */
    void stateChanged(Property* property) override;

    /** Hands a new rate (and the current times and threshold) to the block; the same
        rate again does nothing. A rate that is not above 0 is ignored. */
    void setSampleRate(double sampleRate);
    /** Limits a stereo pair in place. */
    void process(double* left, double* right, int n);
    /** Reports a change of the limiting state to the listener. */
    void idle();
    /** Frees the level table the blocks share (the device, when it goes). */
    static void freeResources();

    /** The stored constants. */
    bool isActive() const { return m_active.load(std::memory_order_relaxed); }
    float getAttackTime() const { return m_attackTime.load(std::memory_order_relaxed); }
    float getHoldTime() const { return m_holdTime.load(std::memory_order_relaxed); }
    float getReleaseTime() const { return m_releaseTime.load(std::memory_order_relaxed); }
    float getThresholdLevel() const { return m_thresholdLevel.load(std::memory_order_relaxed); }
    /** The block, for meters and tests. */
    const TSELimiter& block() const { return *m_block; }

private:
    void _applyParameters();

    zem::refptr<Property> m_activeProperty;
    zem::refptr<Property> m_attackProperty;
    zem::refptr<Property> m_holdProperty;
    zem::refptr<Property> m_releaseProperty;
    zem::refptr<Property> m_thresholdProperty;
    std::atomic<bool> m_active {true};
    std::atomic<float> m_attackTime {0.0f};
    std::atomic<float> m_holdTime {10.0f};
    std::atomic<float> m_releaseTime {2.0f};
    std::atomic<float> m_thresholdLevel {-0.3f};
    std::atomic<bool> m_parametersChanged {false};
    zem::refptr<TSELimiter> m_block;
    double m_sampleRate = 0.0;
};
