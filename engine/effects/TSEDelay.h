#pragma once
// One channel's delay line with feedback, a crossfading read tap and soft saturation.
#include "foundation/base/refcounted.h"

#include <memory>

class EngineListener;

/**
    A mono delay line of 131072 samples. A change of time crossfades from the old read
    tap to the new one, and feedback and wet level glide, all with a 3 ms time constant.
    Feedback above 1 is soft-saturated so that the repeats cannot run away.

    The line is allocated when the block is built; processing allocates nothing.
*/
class TSEDelay : public zem::refcounted
{
public:
    /** Samples in the delay line (a power of two). */
    static constexpr int LineLength = 131072;

    /** An empty line at 1000 ms, no feedback, wet level 1. The listener is not kept. */
    TSEDelay(double sampleRate, EngineListener* listener);
    ~TSEDelay() override;

    /** Processes one channel block; in and out may be the same array. */
    void TraitementMono(const double* in, double* out, int n);
    /** The feedback the block glides to. */
    void setFeedBack(double feedback);
    /** The wet level the block glides to (1: the delayed signal alone). */
    void setOutLevel(double level);
    /**
        The delay time the block fades to. Without tempo mode value is in milliseconds;
        in tempo mode it is a count of beats at a positive tempo, a divisor of one beat
        at a negative one, and a tempo of 0 changes nothing. The time is limited to
        what the line holds.
    */
    void setTime(bool tempoMode, double value, double tempo);

    double getSampleRate() const { return m_sampleRate; }
    /** The longest time the line holds, in milliseconds. */
    double getMaximumTime() const { return m_maximumTime; }
    /** The time the read tap sits at when no fade runs, in milliseconds. */
    double getSettledTime() const { return m_settledTime; }
    double getTargetTime() const { return m_targetTime; }
    /** The settled time in samples. */
    int getSettledDelay() const { return m_settledDelay; }
    double getCurrentFeedBack() const { return m_currentFeedBack; }
    double getTargetFeedBack() const { return m_targetFeedBack; }
    /** 1 when the tap is settled, rising from 0 toward 1 while a change of time fades in. */
    double getCrossfadePosition() const { return m_crossfade; }

private:
    double _saturate(double s, double feedback);
    int _samples(double ms) const;

    double m_sampleRate;
    double m_samplesPerMs;
    double m_crossfade = 1.0;
    double m_smoothing;
    double m_targetWet = 1.0;
    double m_currentWet = 1.0;
    std::unique_ptr<double[]> m_line;
    int m_mask = LineLength - 1;
    int m_lastWritten = 0;
    int m_write = 0;
    double m_currentFeedBack = 0.0;
    double m_targetFeedBack = 0.0;
    double m_fastFollower = 0.0;
    double m_fastCoefficient;
    double m_slowFollower = 0.0;
    double m_slowCoefficient;
    double m_maximumTime;
    double m_settledTime = 1000.0;
    double m_targetTime = 1000.0;
    int m_settledDelay;
    int m_targetDelay;
};
