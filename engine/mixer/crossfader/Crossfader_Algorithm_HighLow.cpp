/*
 * Crossfades by sweeping a high-pass over one input and a low-pass over the other. setCrossfade()
 * maps the two levels to filter coefficients and to filtered and dry gains, and process() steps
 * all six values per sample before filtering both channels with them. The inversion flag is taken
 * over in setCrossfade(), so the choice of inputs changes together with the targets.
 */
#include "engine/mixer/crossfader/Crossfader_Algorithm_HighLow.h"
#include "engine/mixer/crossfader/CrossfaderConstants.h"

#include <cmath>

namespace {

/** The corner coefficient for a sweep position x (0 to 1). */
double sweepCoefficient(double x, double maximum)
{
    if (x < 0.1)
        return maximum * xfade::kLowestCorner;
    // The exponent runs from -5 at x = 0.1 to 0 at x = 0.9, so the coefficient climbs from about
    // 0.0067 of the maximum to the maximum itself.
    if (x <= 0.9)
        return maximum * std::exp(5.0 * (1.25 * x - 1.125));
    // The last tenth goes on in a straight line from the maximum to exactly 1 at x = 1.
    return maximum + 10.0 * (x - 0.9) * (1.0 - maximum);
}

} // namespace

void Crossfader_Algorithm_HighLow::init(double sampleRate, int)
{
    m_maxCoefficient = 40000.0 / sampleRate;
    m_k = 50.0 / sampleRate;
    m_highPassCoefficient.reset(m_maxCoefficient);
    m_lowPassCoefficient.reset(m_maxCoefficient);
    for (int c = 0; c < 2; ++c) {
        m_highPassCells[c].clear();
        m_lowPassCells[c][0].clear();
        m_lowPassCells[c][1].clear();
    }
    m_highPassGain.reset(0.0);
    m_lowPassGain.reset(0.0);
    m_highPassDryGain.reset(0.0);
    m_lowPassDryGain.reset(0.0);
    // The request is cleared too, because setCrossfade() copies it; an inversion wanted after
    // init() has to be requested again.
    m_inverted = m_requestedInverted = false;
    setCrossfade(1.0, 1.0, true);
}

void Crossfader_Algorithm_HighLow::setCrossfade(double levelA, double levelB, bool immediate)
{
    m_inverted = m_requestedInverted;
    // u is 0 while the high-passed side is at full level and grows as it leaves; v is simply the
    // level of the entering side.
    const double u = m_inverted ? 1.0 - levelB : 1.0 - levelA;
    const double v = m_inverted ? levelA : levelB;

    m_highPassCoefficient.set(sweepCoefficient(u, m_maxCoefficient), immediate);
    // The first tenth blends from dry to filtered with gains that add up to 1: u = 0.04 gives 0.4
    // filtered and 0.6 dry. Beyond it the filtered gain stays at 1, so fading the side out is left
    // to the coefficient.
    m_highPassGain.set(u < 0.1 ? 10.0 * u : 1.0, immediate);
    m_highPassDryGain.set(u < 0.1 ? 1.0 - 10.0 * u : 0.0, immediate);

    m_lowPassCoefficient.set(sweepCoefficient(v, m_maxCoefficient), immediate);
    // The low-passed side fades in from silence and hands over to dry at the top: v = 0.05 gives
    // 0.5 filtered and no dry, v = 0.95 gives 0.5 of each.
    const double lowPassGain = v < 0.1 ? 10.0 * v : v <= 0.9 ? 1.0 : 10.0 * (1.0 - v);
    m_lowPassGain.set(lowPassGain, immediate);
    m_lowPassDryGain.set(v > 0.9 ? 1.0 - lowPassGain : 0.0, immediate);
}

void Crossfader_Algorithm_HighLow::process(const double* const* a, const double* const* b, double* const* out, int n,
                                           double, double, bool)
{
    const double* const* highSide = m_inverted ? b : a;
    const double* const* lowSide = m_inverted ? a : b;
    for (int i = 0; i < n; ++i) {
        m_highPassCoefficient.step(m_k);
        m_lowPassCoefficient.step(m_k);
        m_highPassGain.step(m_k);
        m_lowPassGain.step(m_k);
        m_highPassDryGain.step(m_k);
        m_lowPassDryGain.step(m_k);
        for (int c = 0; c < 2; ++c) {
            const double x = highSide[c][i];
            // The high-pass is the input minus its low-passed copy, which takes one cell; the
            // low-pass below runs two cells in series at the same coefficient.
            const double h = x - m_highPassCells[c].lowPass(x, m_highPassCoefficient.value);
            const double w = lowSide[c][i];
            const double l = m_lowPassCells[c][1].lowPass(m_lowPassCells[c][0].lowPass(w, m_lowPassCoefficient.value),
                                                          m_lowPassCoefficient.value);
            out[c][i] = m_highPassGain.value * h + m_lowPassGain.value * l + m_highPassDryGain.value * x
                + m_lowPassDryGain.value * w;
        }
    }
    for (int c = 0; c < 2; ++c) {
        m_highPassCells[c].recover();
        m_lowPassCells[c][0].recover();
        m_lowPassCells[c][1].recover();
    }
    m_highPassCoefficient.settle(kGlideSnapSingle);
    m_lowPassCoefficient.settle(kGlideSnapSingle);
    m_highPassGain.settle(kGlideSnapSingle);
    m_lowPassGain.settle(kGlideSnapSingle);
    m_highPassDryGain.settle(kGlideSnapSingle);
    m_lowPassDryGain.settle(kGlideSnapSingle);
}
