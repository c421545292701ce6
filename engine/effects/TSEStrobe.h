#pragma once
// The gate block of the strobe effect: one channel switched on and off in time with the bar.
#include "foundation/base/refcounted.h"

class EngineListener;

/**
    A mono gate locked to a bar position. One gate cycle is two halves of time() bars
    each; the flag chooses which half is open. Every edge glides with a 3 ms one-pole
    ramp. sync() sets the bar position (the deck's bar phase), which then advances by
    the tempo's step per frame.

    Audio thread, except construction and setSampleRate while nothing processes.
*/
class TSEStrobe : public zem::refcounted
{
public:
    /** The listener is not kept. */
    TSEStrobe(double sampleRate, EngineListener* listener);

    /** Takes a new sample rate in place: the smoothing and the per-frame step follow it.
        A rate that is not positive holds the position (step 0) and makes edges instant. */
    void setSampleRate(double sampleRate);
    /** Sets the bar position and which half of the cycle is open (true: the first). */
    void sync(double position, bool flag);
    /** The length of one half-cycle, in bars. */
    void setTime(double bars);
    /** Sets the tempo when bpm is positive; otherwise nothing changes. */
    void setTempo(double bpm);
    /** The gate phase (0 to 1) at a bar position. */
    double getStrobePhase(double position) const;
    /** Gates n samples of in into out. */
    void TraitementMono(const double* in, double* out, int n);

    double getSampleRate() const { return m_sampleRate; }
    double getTime() const { return m_time; }
    double getLevel() const { return m_level; }
    double getPosition() const { return m_position; }
    double getStep() const { return m_step; }
    bool getFlag() const { return m_flag; }

private:
    void _updateStep();

    double m_sampleRate;
    double m_coefficient = 1.0;
    double m_level = 0.0;
    double m_time = 1.0;
    double m_position = 0.0;
    bool m_flag = false;
    double m_tempo = 0.0;
    double m_step = 0.0;
};
