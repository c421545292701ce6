#pragma once
// The stereo peak limiter block behind the master and headphone limiters.
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <array>
#include <atomic>
#include <memory>

class EngineListener;

/**
    Holds the louder channel's peak for the hold time, lets it fall with the release
    time, and turns the gain toward the level that brings the held peak down to the
    threshold (quickly, with the attack time) or back to 1 (with the release time).
    Levels are read through a shared table in steps of 1/1024 of full scale; peaks
    below that step are never limited.

    The listener is told on the idle thread when reduction starts or stops. All
    processing runs on the audio thread and neither allocates nor locks; the block
    allocates only when the first one is built (the shared level table).
*/
class TSELimiter : public zem::refcounted
{
public:
    /** Entries of the shared level table: log10(i / 1024) for i from 0 to 10240. */
    static constexpr int levelTableSize = 10241;
    using LevelTable = std::array<double, levelTableSize>;

    /** For the master (true) or the headphones (false); keeps a counted reference to
        the listener (may be null). Attack 1 ms, release 5 ms, hold 10 ms, threshold
        0 dB until setParametre(). */
    TSELimiter(bool master, EngineListener* listener);
    ~TSELimiter() override;

    /** Takes a new rate: coefficients and hold length from the current times; the
        envelope and hold are cleared and the gain returns to 1. */
    void setSampleRate(double sampleRate);
    /** Attack, release and hold times in milliseconds and the threshold in dB;
        0.01 ms is added to the attack and release times. */
    void setParametre(double attack, double release, double hold, double threshold);

    /** Limits n samples of a stereo pair; the outputs may be the inputs. */
    void TraitementStereo(const double* inL, const double* inR, double* outL, double* outR, int n);

    /** Tells the listener when the limiting state changed since the last call (idle
        thread). */
    void idle();

    /** Forgets the shared level table; blocks alive keep theirs until they go. */
    static void freeResources();

    /** The current values, for tests and meters. */
    double getGain() const { return m_gain; }
    double getEnvelope() const { return m_envelope; }
    double getAttackCoefficient() const { return m_attackCoefficient; }
    double getReleaseCoefficient() const { return m_releaseCoefficient; }
    int getHoldLength() const { return m_holdLength; }
    bool isLimiting() const { return m_limiting.load(std::memory_order_relaxed); }

private:
    void _computeCoefficients();

    double m_sampleRate = 0.0;
    double m_samplesPerMs = 0.0;
    double m_envelope = 0.0;
    double m_attackCoefficient = 0.0;
    double m_releaseCoefficient = 0.0;
    double m_gain = 1.0;
    int m_holdCounter = 0;
    int m_holdLength = 0;
    double m_releaseTime = 5.0;
    double m_attackTime = 1.0;
    double m_holdTime = 10.0;
    double m_threshold = 0.0;
    std::atomic<bool> m_limiting {false};
    bool m_reportedLimiting = false;
    bool m_master;
    zem::refptr<EngineListener> m_listener;
    std::shared_ptr<const LevelTable> m_table;
};

/** Builds the shared level table when it is absent. */
void createLogTable();
/** The table's entry for x: base-10 logarithm of x quantised to 1/1024 (x above 10
    reads as 10, x at or below 0 as minus infinity). */
double getLog10(double x);
