#include "engine/effects/TSEDelay.h"
#include "engine/core/DspMath.h"

#include <algorithm>
#include <cmath>

namespace {

/** A usable rate: finite and above 0, else 0 (the block then delays by nothing). */
/** A one-pole follower coefficient, at most 1: beyond that the follower would
    overshoot and ring (very low rates), or be infinite (rate 0). */
double followerCoefficient(double hertz, double rate)
{
    return rate > 0.0 ? std::min(1.0, hertz / rate) : 1.0;
}

} // namespace

TSEDelay::TSEDelay(double sampleRate, EngineListener*)
    : m_sampleRate(dsp::finiteRate(sampleRate))
    , m_samplesPerMs(m_sampleRate * 0.001)
    , m_smoothing(m_samplesPerMs > 0.0 ? 1.0 - std::exp(-1.0 / (3.0 * m_samplesPerMs)) : 1.0)
    , m_line(new double[LineLength]())
    , m_fastCoefficient(followerCoefficient(20000.0, m_sampleRate))
    , m_slowCoefficient(followerCoefficient(1000.0, m_sampleRate))
    , m_maximumTime(m_samplesPerMs > 0.0 ? LineLength / m_samplesPerMs : 0.0)
    , m_settledDelay(std::min(int(std::trunc(m_samplesPerMs * 1000.0)), LineLength - 1))
    , m_targetDelay(m_settledDelay)
{
}

TSEDelay::~TSEDelay() = default;

void TSEDelay::setFeedBack(double feedback)
{
    m_targetFeedBack = feedback;
}

void TSEDelay::setOutLevel(double level)
{
    m_targetWet = level;
}

void TSEDelay::setTime(bool tempoMode, double value, double tempo)
{
    if (!tempoMode)
        m_targetTime = value;
    else if (tempo > 0.0)
        m_targetTime = (60000.0 / tempo) * value;
    else if (tempo < 0.0)
        m_targetTime = (60000.0 / std::fabs(tempo)) / value;
    if (!(m_targetTime <= m_maximumTime)) // also catches a NaN time
        m_targetTime = m_maximumTime;
    if (m_targetTime < 0.0)
        m_targetTime = 0.0;
    m_targetDelay = _samples(m_targetTime);
}

int TSEDelay::_samples(double ms) const
{
    // A delay of the whole line would wrap round to the newest sample: the longest
    // usable delay is one sample less.
    return std::min(int(std::trunc(ms * m_samplesPerMs)), LineLength - 1);
}

double TSEDelay::_saturate(double s, double feedback)
{
    // 1e-8 in single precision keeps the followers off denormals.
    constexpr double offset = double(1e-8f);
    const double a = std::atan(s);
    m_fastFollower += (a - m_fastFollower + offset) * m_fastCoefficient;
    m_slowFollower += (a - m_slowFollower + offset) * m_slowCoefficient;
    return a + (feedback - 1.0) * 1.5 * (m_fastFollower - m_slowFollower - a);
}

void TSEDelay::TraitementMono(const double* in, double* out, int n)
{
    double* line = m_line.get();
    const bool ramping = m_settledTime != m_targetTime || std::fabs(m_currentFeedBack - m_targetFeedBack) > 0.0001
        || std::fabs(m_currentWet - m_targetWet) > 0.0001;
    if (!ramping) {
        m_currentWet = m_targetWet;
        m_currentFeedBack = m_targetFeedBack;
        const double wet = m_currentWet;
        const double feedback = m_currentFeedBack;
        for (int i = 0; i < n; ++i) {
            const double x = in[i];
            const double d = line[(m_lastWritten - m_settledDelay) & m_mask];
            double s = d * feedback + x;
            if (feedback > 1.0)
                s = _saturate(s, feedback);
            else
                m_fastFollower = m_slowFollower = 0.0;
            line[m_write] = s;
            m_lastWritten = m_write;
            m_write = (m_write + 1) & m_mask;
            // Limited both ways: runaway repeats must not reach the deck at any polarity.
            out[i] = std::max(-1.0, std::min(1.0, (1.0 - wet) * x + wet * d));
        }
        return;
    }

    if (m_crossfade == 1.0)
        m_crossfade = 0.0;
    const double c = m_smoothing;
    for (int i = 0; i < n; ++i) {
        const double x = in[i];
        m_currentWet -= (m_currentWet - m_targetWet) * c;
        m_currentFeedBack -= (m_currentFeedBack - m_targetFeedBack) * c;
        m_crossfade += (1.0 - m_crossfade) * c;
        const double p = m_crossfade;
        const double d = (1.0 - p) * line[(m_lastWritten - m_settledDelay) & m_mask]
            + p * line[(m_lastWritten - m_targetDelay) & m_mask];
        double s = d * m_currentFeedBack + x;
        if (m_currentFeedBack > 1.0)
            s = _saturate(s, m_currentFeedBack);
        else
            m_fastFollower = m_slowFollower = 0.0;
        line[m_write] = s;
        m_lastWritten = m_write;
        m_write = (m_write + 1) & m_mask;
        out[i] = std::max(-1.0, std::min(1.0, (1.0 - m_currentWet) * x + m_currentWet * d));
    }
    if (m_crossfade > 0.99) {
        m_crossfade = 1.0;
        m_settledTime = m_targetTime;
        m_settledDelay = _samples(m_targetTime);
    }
}
