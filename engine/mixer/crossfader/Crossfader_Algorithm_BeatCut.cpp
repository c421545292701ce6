/*
 * Mixes two sides by giving each a steady gain plus a gate that opens in turn with the beat.
 * setCrossfade() splits the fader position into the two steady gains and the share left for the
 * gates, and process() glides toward these while a running phase picks the open gate. An inversion
 * request waits for the next setCrossfade(), so that sides and levels swap together.
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_BeatCut.h"
#include "engine/mixer/crossfader/CrossfaderConstants.h"

#include <cmath>

namespace {

// How early the cut switches, in beats (the single-precision 0.02).
constexpr double kEarly = double(0.02f);

} // namespace

Crossfader_Algorithm_BeatCut::Crossfader_Algorithm_BeatCut(int cutType)
    : m_cutType(cutType)
{
}

void Crossfader_Algorithm_BeatCut::init(double sampleRate, int)
{
    m_inverted = m_requestedInverted = false;
    m_k = 200.0 / sampleRate;
    m_firstGain.reset(0.0);
    m_secondGain.reset(0.0);
    m_cutShare = 0.0;
    m_firstGate = 1.0;
    m_secondGate = 0.0;
}

void Crossfader_Algorithm_BeatCut::setCrossfade(double levelA, double levelB, bool immediate)
{
    m_inverted = m_requestedInverted;
    const double first = m_inverted ? levelB : levelA;
    const double second = m_inverted ? levelA : levelB;
    // Levels of 0.75 and 0.25 give steady gains of 0.5 and 0 and leave 0.5 for the gates: the
    // first side then swings between 0.5 and 1, the second between 0 and 0.5.
    const double s1 = first > 0.5 ? 2.0 * first - 1.0 : 0.0;
    const double s2 = second > 0.5 ? 2.0 * second - 1.0 : 0.0;
    m_firstGain.set(s1 + xfade::kDenormalGuard, immediate);
    m_secondGain.set(s2 + xfade::kDenormalGuard, immediate);
    m_cutShare = 1.0 - (s1 + s2) + xfade::kDenormalGuard;
}

void Crossfader_Algorithm_BeatCut::process(const double* const* a, const double* const* b, double* const* out, int n,
                                           double beatPhase, double beatStep, bool shuffle)
{
    const double* const* first = m_inverted ? b : a;
    const double* const* second = m_inverted ? a : b;

    double p = 0.0;
    double step = beatStep;
    switch (m_cutType) {
    case 1:
        m_threshold = shuffle ? 0.333333 : 0.25;
        p = std::fmod(beatPhase + kEarly, 1.0);
        break;
    case 2:
        m_threshold = 0.5;
        step = (shuffle ? 3.0 : 2.0) * beatStep;
        // The phase runs through two cycles a beat, or three with shuffle: without shuffle, beat
        // phase 0.6 gives 1.22, wrapped to 0.22, so the first side is open.
        p = std::fmod((shuffle ? 3.0 : 2.0) * beatPhase + kEarly, 1.0);
        break;
    default:
        m_threshold = shuffle ? 0.666667 : 0.5;
        p = std::fmod(beatPhase + kEarly, 1.0);
        break;
    }

    const double k = m_k;
    const double share = m_cutShare;
    for (int i = 0; i < n; ++i) {
        m_firstGain.step(k);
        m_secondGain.step(k);
        const double f = p < m_threshold ? 1.0 : 0.0;
        m_firstGate += (f * share - m_firstGate) * k;
        m_secondGate += ((1.0 - f) * share - m_secondGate) * k;
        p += step;
        // One subtraction is enough as long as a step does not exceed 1.
        if (p > 1.0)
            p -= 1.0;
        const double g1 = m_firstGate + m_firstGain.value;
        const double g2 = m_secondGate + m_secondGain.value;
        out[0][i] = g1 * first[0][i] + g2 * second[0][i];
        out[1][i] = g1 * first[1][i] + g2 * second[1][i];
    }
    m_firstGain.settle(kGlideSnapSingle);
    m_secondGain.settle(kGlideSnapSingle);
}
