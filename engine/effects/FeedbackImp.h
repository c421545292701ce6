#pragma once
// The droning feedback loop block of the feedback unit.
#include "foundation/base/refcounted.h"

#include <vector>

class EngineListener;

/**
    A feedback loop one 55 Hz period long per channel: the input plus the loop's delayed
    output run through a two-state low-pass, are limited to ±0.2 and fed back; the
    output is the input plus the limited loop signal. Lines hold single-precision
    samples and are allocated only here, when the block is built.
*/
class FeedbackImp : public zem::refcounted
{
public:
    /** The listener is not kept. */
    FeedbackImp(double sampleRate, EngineListener* listener);

    /** Processes n frames; level and flag are not read. */
    void Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double level, bool flag);
    /** The loop filter's coefficient becomes (0.95 × knob² + 0.05) × the base coefficient. */
    void setParametre(double knob, bool drive);

    int getLoopLength() const { return m_loopLength; }
    double getCoefficient() const { return m_coefficient; }
    double getBaseCoefficient() const { return m_baseCoefficient; }
    bool getDrive() const { return m_drive; }

private:
    std::vector<float> m_lineL;
    std::vector<float> m_lineR;
    int m_index = 0;
    int m_loopLength;
    double m_firstL = 0.0;
    double m_secondL = 0.0;
    double m_firstR = 0.0;
    double m_secondR = 0.0;
    double m_coefficient;
    double m_baseCoefficient;
    bool m_drive = false;
};
