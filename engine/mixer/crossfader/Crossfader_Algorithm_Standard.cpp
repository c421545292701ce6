/*
 * Mixes two stereo signals with one gliding gain per side. setCrossfade() and setShape() both lead
 * to _gainFor() for the targets, and process() moves toward them sample by sample.
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_Standard.h"

#include <algorithm>
#include <cmath>

void Crossfader_Algorithm_Standard::init(double sampleRate, int)
{
    m_k = 1000.0 / sampleRate;
}

double Crossfader_Algorithm_Standard::_gainFor(double level) const
{
    // With slope 2 and level 0.5 the linear gain is 1 and the root about 0.707, so a root mix of
    // 0.5 gives about 0.854. Negative levels are held at 0 for the square root, which would
    // otherwise return NaN.
    double gain = std::min(1.0, m_slope * level);
    if (m_rootMix > 0.0)
        gain += (std::sqrt(std::max(0.0, level)) - gain) * m_rootMix;
    return gain;
}

void Crossfader_Algorithm_Standard::setCrossfade(double levelA, double levelB, bool immediate)
{
    // The levels are kept so that setShape() can work out new gains without a fader move.
    m_levelA = levelA;
    m_levelB = levelB;
    m_gainA.set(_gainFor(levelA), immediate);
    m_gainB.set(_gainFor(levelB), immediate);
}

void Crossfader_Algorithm_Standard::setShape(double slope, double rootMix)
{
    m_slope = slope;
    m_rootMix = rootMix;
    setCrossfade(m_levelA, m_levelB, false);
}

void Crossfader_Algorithm_Standard::process(const double* const* a, const double* const* b, double* const* out, int n,
                                            double, double, bool)
{
    for (int i = 0; i < n; ++i) {
        m_gainA.step(m_k);
        m_gainB.step(m_k);
        out[0][i] = m_gainA.value * a[0][i] + m_gainB.value * b[0][i];
        out[1][i] = m_gainA.value * a[1][i] + m_gainB.value * b[1][i];
    }
    m_gainA.settle(kGlideSnapSingle);
    m_gainB.settle(kGlideSnapSingle);
}
