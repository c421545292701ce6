#include "engine/effects/FeedbackImp.h"

#include <algorithm>
#include <cmath>

namespace {

/** The loop's length in frames: one period of 55 Hz, at least one frame. */
int loopLengthFor(double sampleRate)
{
    const double frames = std::trunc(sampleRate / 55.0 + 0.5);
    return frames >= 1.0 && frames < 1.0e7 ? int(frames) : 1;
}

/** 12000 / rate, kept below the filter's stability limit (about 1.24) for low rates;
    0 (the loop stays silent) for a rate that is not positive. */
double baseCoefficientFor(double sampleRate)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 0.0;
    return std::min(12000.0 / sampleRate, 1.0);
}

/** One step of the loop filter and limiter for one channel; returns the limited output. */
inline double step(double d, double x, double g, double& first, double& second)
{
    second = (d + x + 1e-8 - second - first) * g + second;
    first = g * second + first;
    const double y = first + second;
    return std::fabs(y + 0.1) - std::fabs(y - 0.1);
}

} // namespace

FeedbackImp::FeedbackImp(double sampleRate, EngineListener*)
    : m_loopLength(loopLengthFor(sampleRate))
    , m_coefficient(baseCoefficientFor(sampleRate))
    , m_baseCoefficient(m_coefficient)
{
    m_lineL.assign(std::size_t(m_loopLength), 0.0f);
    m_lineR.assign(std::size_t(m_loopLength), 0.0f);
}

void FeedbackImp::setParametre(double knob, bool drive)
{
    double k = std::isfinite(knob) ? knob : 0.0;
    k = std::max(-1.0, std::min(1.0, k)); // beyond ±1 the filter would leave its stable range
    m_coefficient = (double(0.95f) * k * k + double(0.05f)) * m_baseCoefficient;
    m_drive = drive;
}

void FeedbackImp::Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double, bool)
{
    const double g = m_coefficient;
    float* lineL = m_lineL.data();
    float* lineR = m_lineR.data();
    for (int i = 0; i < n; ++i) {
        const double yL = step(double(lineL[m_index]), inL[i], g, m_firstL, m_secondL);
        lineL[m_index] = float(yL);
        outL[i] = inL[i] + yL;
        const double yR = step(double(lineR[m_index]), inR[i], g, m_firstR, m_secondR);
        lineR[m_index] = float(yR);
        outR[i] = inR[i] + yR;
        if (++m_index >= m_loopLength)
            m_index = 0;
    }
}
