/*
 * Crossfades by band-passing one input while cutting a band out of the other. setCrossfade()
 * assigns the inputs to the band and notch roles and has _setSide() derive edges and gains for
 * both; process() then steps each Side per sample and builds the band from two low-pass cells per
 * channel. Both roles share the same edge curves and differ in how the band is used and in which
 * way the level moves it.
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_Mid.h"
#include "engine/mixer/crossfader/CrossfaderConstants.h"

#include <cmath>

namespace {

// Level thresholds, compared in single precision.
constexpr double kLowLevel = double(0.1f);
// Widened from float, the thresholds are slightly above 0.1 and slightly below 0.9. A level of
// exactly 0.1 thus takes the fade-in branch and 0.9 the dry branch, and both still give a filtered
// gain of about 1.
constexpr double kHighLevel = double(0.9f);

} // namespace

void Crossfader_Algorithm_Mid::Side::step(double k)
{
    lowEdge.step(k);
    highEdge.step(k);
    filteredGain.step(k);
    dryGain.step(k);
}

void Crossfader_Algorithm_Mid::Side::settle()
{
    for (auto& channel : cells)
        for (TwoPoleCell& cell : channel)
            cell.recover();
    lowEdge.settle(kGlideSnapSingle);
    highEdge.settle(kGlideSnapSingle);
    filteredGain.settle(kGlideSnapSingle);
    dryGain.settle(kGlideSnapSingle);
}

void Crossfader_Algorithm_Mid::init(double sampleRate, int)
{
    m_maxCoefficient = 40000.0 / sampleRate;
    m_middleCoefficient = 4000.0 / sampleRate;
    m_k = 50.0 / sampleRate;
    for (Side* side : {&m_band, &m_notch}) {
        side->lowEdge.reset(m_maxCoefficient);
        // setCrossfade() does not touch the cells, so their history has to be cleared here.
        for (auto& channel : side->cells)
            for (TwoPoleCell& cell : channel)
                cell.clear();
    }
    m_inverted = m_requestedInverted = false;
    setCrossfade(1.0, 1.0, true);
}

void Crossfader_Algorithm_Mid::_setSide(Side& side, double w, double level, bool immediate)
{
    const double m = m_maxCoefficient;
    const double q = m_middleCoefficient;
    if (w < 0.1) {
        side.lowEdge.set(m * xfade::kLowestCorner, immediate);
        side.highEdge.set(m, immediate);
    } else if (w <= 0.9) {
        // t goes from 0 to 1 across the sweep, and at t = 1 both edges meet at q. With m ten times
        // q, w = 0.5 gives t = 0.5, a low edge of about 0.57 q and a high edge of about 3.4 q.
        const double t = (w - 0.1) / 0.8;
        side.lowEdge.set(q * std::exp(3.0 * (std::pow(t, 0.3) - 1.0)), immediate);
        side.highEdge.set(m - (m - q) * std::exp(9.0 * (std::pow(t, 0.05) - 1.0)), immediate);
    } else {
        side.lowEdge.set(q, immediate);
        side.highEdge.set(q, immediate);
    }

    // Level 0.05 gives half filtered gain and no dry signal; level 0.95 gives 0.5 of each, and at
    // 1 only the dry signal is left.
    if (level < kLowLevel) {
        side.filteredGain.set(10.0 * level, immediate);
        side.dryGain.set(0.0, immediate);
    } else if (level <= kHighLevel) {
        side.filteredGain.set(1.0, immediate);
        side.dryGain.set(0.0, immediate);
    } else {
        side.filteredGain.set(10.0 * (1.0 - level), immediate);
        side.dryGain.set(10.0 * (level - 0.9), immediate);
    }
}

void Crossfader_Algorithm_Mid::setCrossfade(double levelA, double levelB, bool immediate)
{
    m_inverted = m_requestedInverted;
    const double bandLevel = m_inverted ? levelB : levelA;
    const double notchLevel = m_inverted ? levelA : levelB;
    // The band side passes the complement of its level as w, so its band narrows as it leaves; the
    // notch side passes its level, so its cut narrows as it enters.
    _setSide(m_band, 1.0 - bandLevel, bandLevel, immediate);
    _setSide(m_notch, notchLevel, notchLevel, immediate);
}

void Crossfader_Algorithm_Mid::process(const double* const* a, const double* const* b, double* const* out, int n,
                                       double, double, bool)
{
    const double* const* bandSide = m_inverted ? b : a;
    const double* const* notchSide = m_inverted ? a : b;
    for (int i = 0; i < n; ++i) {
        m_band.step(m_k);
        m_notch.step(m_k);
        for (int c = 0; c < 2; ++c) {
            const double x = bandSide[c][i];
            const double l1 = m_band.cells[c][0].lowPass(x, m_band.lowEdge.value);
            // Taking away everything below the low edge and then low-passing at the high edge
            // leaves the band between them.
            const double band = m_band.cells[c][1].lowPass(x - l1, m_band.highEdge.value);

            const double z = notchSide[c][i];
            const double m1 = m_notch.cells[c][0].lowPass(z, m_notch.lowEdge.value);
            // The same two steps find the band here, but it is subtracted from the input, which
            // leaves what lies outside it.
            const double notch = z - m_notch.cells[c][1].lowPass(z - m1, m_notch.highEdge.value);

            out[c][i] = m_band.filteredGain.value * band + m_band.dryGain.value * x + m_notch.filteredGain.value * notch
                + m_notch.dryGain.value * z;
        }
    }
    m_band.settle();
    m_notch.settle();
}
