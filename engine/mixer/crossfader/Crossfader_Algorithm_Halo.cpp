/*
 * Mixes two stereo signals as sums and differences of their channels, each with its own gain, and
 * turns the result back into left and right. setCrossfade() fixes both the gain targets and which
 * input is read first, and process() relies on the two matching.
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_Halo.h"

#include <algorithm>

namespace {

double limitHalf(double x)
{
    // Half is full gain here: 0.5 * (L + R) + 0.5 * (L - R) gives back L, as process() does not
    // halve the sums itself.
    return std::min(0.5, std::max(0.0, x));
}

} // namespace

void Crossfader_Algorithm_Halo::init(double sampleRate, int)
{
    m_inverted = m_requestedInverted = false;
    m_k = 50.0 / sampleRate;
    setCrossfade(1.0, 1.0, true);
}

void Crossfader_Algorithm_Halo::setCrossfade(double levelA, double levelB, bool immediate)
{
    m_inverted = m_requestedInverted;
    // The gains of the first pair belong to whichever side is read as A in process().
    const double first = m_inverted ? levelB : levelA;
    const double second = m_inverted ? levelA : levelB;
    // The mid gain leaves 0 at level 0.45 and reaches 0.5 at level 0.5; a level of 0.47 gives 0.2.
    m_midA.set(limitHalf(10.0 * first - 4.5), immediate);
    m_sideA.set(limitHalf(first), immediate);
    m_midB.set(limitHalf(10.0 * second - 4.5), immediate);
    m_sideB.set(limitHalf(second), immediate);
}

void Crossfader_Algorithm_Halo::process(const double* const* a, const double* const* b, double* const* out, int n,
                                        double, double, bool)
{
    const double* const* first = m_inverted ? b : a;
    const double* const* second = m_inverted ? a : b;
    for (int i = 0; i < n; ++i) {
        m_midA.step(m_k);
        m_sideA.step(m_k);
        m_midB.step(m_k);
        m_sideB.step(m_k);
        const double mid = (first[0][i] + first[1][i]) * m_midA.value + (second[0][i] + second[1][i]) * m_midB.value;
        const double side = (first[0][i] - first[1][i]) * m_sideA.value + (second[0][i] - second[1][i]) * m_sideB.value;
        out[0][i] = mid + side;
        out[1][i] = mid - side;
    }
    m_midA.settle(kGlideSnapSingle);
    m_sideA.settle(kGlideSnapSingle);
    m_midB.settle(kGlideSnapSingle);
    m_sideB.settle(kGlideSnapSingle);
}
