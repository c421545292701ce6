#pragma once
// The comb filter block of the resonator unit.
#include "foundation/base/refcounted.h"

#include <vector>

class EngineListener;

/**
    A stereo feedback comb over a line one period of about 41.2 Hz long; the delay
    (a whole number of semitones above that) and the feedback come from setParametre,
    the wet level from each block. Lines hold single-precision samples and are
    allocated only here, when the block is built.
*/
class ResonatorImp : public zem::refcounted
{
public:
    /** The listener is not kept. */
    ResonatorImp(double sampleRate, EngineListener* listener);

    /** Tunes the comb n = trunc(knob × 32 + 0.5) semitones up; long selects the longer ring. */
    void setParametre(double knob, bool longRing);
    /** Processes n frames with the wet level gliding toward level; the flag is not read. */
    void Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double level, bool flag);

    int getLineLength() const { return m_lineLength; }
    int getDelay() const { return m_delay; }
    double getFeedbackTarget() const { return m_feedbackTarget; }
    double getFeedback() const { return m_feedback; }
    double getOutputGain() const { return m_outputGain; }
    double getWetLevel() const { return m_wetLevel; }

private:
    std::vector<float> m_lineL;
    std::vector<float> m_lineR;
    int m_writeIndex = 0;
    int m_delay;
    int m_lineLength;
    double m_wetLevel = 0.0;
    double m_feedbackTarget = 0.0;
    double m_feedback = 0.0;
    double m_outputGain = 0.85;
};
