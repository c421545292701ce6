/*
 * Runs one feedback comb per channel over a circular line. setParametre() sets the delay, feedback
 * target and output gain; Traitement() reads the delayed sample, feeds it back with the input and
 * mixes it with the dry sound. The write index, feedback and wet level carry over between blocks.
 */
#include "engine/effects/ResonatorImp.h"

#include <algorithm>
#include <cmath>

namespace {

/** One period of about 41.2 Hz in frames, at least one frame. */
int lineLengthFor(double sampleRate)
{
    const double frames = std::trunc(sampleRate * 0.02427);
    // A NaN rate fails the comparisons and yields one frame; 44100 Hz gives 1070.
    return frames >= 1.0 && frames < 1.0e7 ? int(frames) : 1;
}

} // namespace

ResonatorImp::ResonatorImp(double sampleRate, EngineListener*)
    : m_lineLength(lineLengthFor(sampleRate))
{
    m_delay = m_lineLength;
    m_lineL.assign(std::size_t(m_lineLength), 0.0f);
    m_lineR.assign(std::size_t(m_lineLength), 0.0f);
}

void ResonatorImp::setParametre(double knob, bool longRing)
{
    const double k = std::isfinite(knob) ? std::max(0.0, std::min(1.0, knob)) : 0.0;
    const int n = int(std::trunc(k * 32.0 + 0.5));
    // Single precision throughout: an octave up is then exactly half the line.
    const double a = double(std::exp(float(n) * -0.0577622652053833f));
    m_delay = std::max(0, std::min(m_lineLength, int(std::trunc(m_lineLength * a))));
    // Feedback rises with pitch: the short ring has 0.7 at n = 0 and 0.85 at n = 12, where the
    // delay is halved.
    m_feedbackTarget = longRing ? 1.0 - a * 0.1 : 1.0 - a * 0.3;
    m_outputGain = m_feedbackTarget > double(0.8f) ? 0.5 : double(0.85f);
}

void ResonatorImp::Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double level,
                              bool)
{
    // At full delay this wraps onto the write slot, so the loop must read the old sample before
    // overwriting it.
    int readIndex = m_writeIndex - m_delay;
    if (readIndex < 0)
        readIndex += m_lineLength;
    float* lineL = m_lineL.data();
    float* lineR = m_lineR.data();
    // Keeps a decaying ring out of the slow denormal float range.
    const double offset = double(1e-8f);
    for (int i = 0; i < n; ++i) {
        m_wetLevel += (level - m_wetLevel) * 0.01;
        m_feedback += (m_feedbackTarget - m_feedback) * 0.01;
        const double dL = double(lineL[readIndex]);
        const double dR = double(lineR[readIndex]);
        lineL[m_writeIndex] = float(m_feedback * dL + inL[i] + offset);
        lineR[m_writeIndex] = float(m_feedback * dR + inR[i] + offset);
        if (++readIndex >= m_lineLength)
            readIndex = 0;
        if (++m_writeIndex >= m_lineLength)
            m_writeIndex = 0;
        outL[i] = inL[i] + (dL * m_outputGain - inL[i]) * m_wetLevel;
        outR[i] = inR[i] + (dR * m_outputGain - inR[i]) * m_wetLevel;
    }
}
