#pragma once
// The flanger's stereo comb: a short delay line with feedback, its delay set by hand
// or swept by a sine LFO.
#include "foundation/base/refcounted.h"

#include <memory>

class EngineListener;

/**
    A 100 ms stereo delay line read at a fractional, smoothed delay. Without the LFO
    the knob sets the delay (1/60 s down to 1/8000 s); with it the knob sets the LFO's
    period (16.2 s down to 0.2 s) and the delay sweeps between 4 ms and 0.125 ms. The
    delay glides toward its target with a 500-sample time constant.

    The line is allocated when the block is built; processing allocates nothing. A
    block built for an unusable rate (0, negative, not finite) has no line and passes
    the dry part of its mix only.
*/
class TSEFlanger : public zem::refcounted
{
public:
    /** An empty line, delay 1 sample, LFO off at phase 0. The listener is not kept. */
    TSEFlanger(double sampleRate, EngineListener* listener);
    ~TSEFlanger() override;

    /** The LFO switch, the knob (0 to 1) and the feedback (0 to 1). */
    void setParametre(bool lfo, double knob, double feedback);
    /** 1 / the manual delay time, in Hz. */
    double getFlangeRate() const { return 1.0 / m_manualDelayTime; }
    /** The LFO's period in seconds. */
    double getLFOPeriod() const { return m_lfoPeriod; }

    /**
        Processes a stereo block. In insert mode the output is the fed-back comb,
        (delayed × f + input × (1 − f)) × (1 + f); in send mode it is the delayed part
        alone. The send level is not used.
    */
    void Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double sendLevel,
                    bool sendMode);

    /** Writes a frame at the write position and advances it; 1 when it wrapped. */
    int bufferize(double left, double right);
    /** The frame at the smoothed delay behind the write position, interpolated. */
    void getFlangeSamples(double& left, double& right) const;
    /** Moves the LFO (when on) and the smoothed delay on by one sample. */
    void flangePositionStep();

    double getSampleRate() const { return m_sampleRate; }
    int getLineLength() const { return m_lineLength; }
    double getSmoothedDelay() const { return m_smoothedDelay; }
    double getTargetDelay() const { return m_targetDelay; }
    double getFeedback() const { return m_feedback; }
    bool getLFOOn() const { return m_lfoOn; }

private:
    struct Frame
    {
        double left;
        double right;
    };

    double m_sampleRate;
    int m_lineLength;
    std::unique_ptr<Frame[]> m_line;
    int m_writeIndex = 0;
    double m_smoothedDelay = 1.0;
    double m_targetDelay = 1.0;
    double m_lfoPhase = 0.0;
    bool m_lfoOn = false;
    double m_knob = 0.0;
    double m_feedback = 0.0;
    double m_manualDelayTime = 0.01;
    double m_lfoPeriod = 0.2;
};
