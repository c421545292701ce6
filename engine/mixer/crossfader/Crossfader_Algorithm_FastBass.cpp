/*
 * Mixes two stereo signals with separate gains for the low and high part of each. setCrossfade()
 * turns the levels into four gain targets; process() steps those gains once per sample, splits
 * each input with its own cell and sums the four weighted parts. The rates come from init(), so it
 * has to run before process().
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_FastBass.h"

namespace {

double lowGain(double level)
{
    // At level 0.5, x is 0.25 and the gain 0.5; at 0.525, x reaches 0.5 and the gain 1, so the
    // ramp meets the flat part without a jump.
    const double x = 10.0 * level - 4.75;
    return x > 0.5 ? 1.0 : x < 0.0 ? 0.0 : 2.0 * x;
}

double highGain(double level)
{
    return level > 0.5 ? 1.0 : level < 0.0 ? 0.0 : 2.0 * level;
}

} // namespace

void Crossfader_Algorithm_FastBass::init(double sampleRate, int)
{
    m_k = 50.0 / sampleRate;
    m_crossover = 2000.0 / sampleRate;
    setCrossfade(1.0, 1.0, true);
}

void Crossfader_Algorithm_FastBass::setCrossfade(double levelA, double levelB, bool immediate)
{
    m_lowA.set(lowGain(levelA), immediate);
    m_highA.set(highGain(levelA), immediate);
    m_lowB.set(lowGain(levelB), immediate);
    m_highB.set(highGain(levelB), immediate);
    if (immediate)
        for (int c = 0; c < 2; ++c) {
            m_cellsA[c].clear();
            m_cellsB[c].clear();
        }
}

void Crossfader_Algorithm_FastBass::process(const double* const* a, const double* const* b, double* const* out, int n,
                                            double, double, bool)
{
    for (int i = 0; i < n; ++i) {
        m_lowA.step(m_k);
        m_highA.step(m_k);
        m_lowB.step(m_k);
        m_highB.step(m_k);
        for (int c = 0; c < 2; ++c) {
            const double xa = a[c][i];
            const double ea = m_cellsA[c].highPass(xa, m_crossover);
            const double xb = b[c][i];
            const double eb = m_cellsB[c].highPass(xb, m_crossover);
            // The low part is whatever the high-pass removed, so with equal low and high gains a
            // side is only scaled, not coloured.
            out[c][i] = m_lowA.value * (xa - ea) + m_highA.value * ea + m_lowB.value * (xb - eb) + m_highB.value * eb;
        }
    }
    for (int c = 0; c < 2; ++c) {
        m_cellsA[c].recover();
        m_cellsB[c].recover();
    }
    m_lowA.settle(kGlideSnapSingle);
    m_highA.settle(kGlideSnapSingle);
    m_lowB.settle(kGlideSnapSingle);
    m_highB.settle(kGlideSnapSingle);
}
