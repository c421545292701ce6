/*
 * Shifts phase through an all-pass chain and averages the result with the chain's input, so
 * frequencies that arrive in opposite phase cancel. For each sample, Traitement moves the target
 * frequency, glides the smoothed one toward it, then runs each channel's filter once on its own
 * memory. A second filter call for the same sample would advance that memory twice.
 */
#include "engine/effects/TSEPhaser.h"
#include "engine/core/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/** ln 1000: the knob spans three decades from 20 Hz. */
constexpr double kDecades = 6.907755278982137;
/** The most feedback the filter takes. The chain with its low-passed feedback and the
    output fed back into the input runs away near the top of the band from about 0.83
    on; 0.75 keeps a strong resonance with margin, at any rate. */
constexpr double kMaximumFeedback = 0.75;

} // namespace

TSEPhaser::TSEPhaser(double sampleRate, EngineListener*)
    : m_sampleRate(dsp::finiteRate(sampleRate))
    , m_twoPiOverRate(m_sampleRate > 0.0 ? 2.0 * dsp::kPi / m_sampleRate : 0.0)
    , m_rateOverPi(m_sampleRate / dsp::kPi)
    , m_sineLFO(m_sampleRate)
{
    m_sineLFO.SetRecurrence(44);
    m_sineLFO.SetRate(0.015, 0.2);
}

TSEPhaser::~TSEPhaser() = default;

void TSEPhaser::setParametre(double knob, bool lfo, double sweep, double depth, double resonance, double lfoRate,
                             double stereoDepth)
{
    m_knob = dsp::unitRange(knob);
    m_lfoOn = lfo;
    m_sweep = sweep;
    m_depth = depth;
    // Negative feedback would be as unstable as too much.
    m_resonance = std::isfinite(resonance) ? std::max(0.0, resonance) : 0.0;
    m_sineLFO.SetRate(lfoRate, stereoDepth);
}

double TSEPhaser::getLFOPeriod() const
{
    return (1.0 - m_knob) * (1.0 - m_knob) * 16.0 + 0.2;
}

void TSEPhaser::phasePositionStep()
{
    double exponent;
    if (m_lfoOn) {
        // The phase runs from 0 to 2, rising over the first half and falling over the second. It
        // is kept while the LFO is off, so the sweep resumes where it stopped.
        if (m_sampleRate > 0.0)
            m_lfoPhase += 2.0 / (getLFOPeriod() * m_sampleRate);
        if (m_lfoPhase >= 2.0)
            m_lfoPhase -= 2.0;
        const double t = m_lfoPhase < 1.0 ? m_lfoPhase : 2.0 - m_lfoPhase;
        // The sweep is even in octaves: t = 0 gives about 159 Hz, 0.5 about 1262 Hz and 1 about 10
        // kHz.
        exponent = (t * 0.6 + 0.3) * kDecades;
    } else {
        exponent = m_knob * kDecades;
    }
    m_targetFrequency = 20.0 * std::exp(exponent);
}

double TSEPhaser::_filter(Memory& memory, double frequency, double x)
{
    // Feedback path: five one-pole low-passes fed with the sixth all-pass's last output.
    const double g = m_rateOverPi / frequency;
    // Taking the previous sample's output puts a one-sample delay in the loop, so the feedback can
    // be computed directly.
    double u = memory.allPassOutput[AllPassSections - 1];
    for (int i = 0; i < LowPassSections; ++i) {
        const double y = (u + memory.lowPassInput[i] - memory.lowPassOutput[i] * (1.0 - g)) / (g + 1.0);
        memory.lowPassInput[i] = u;
        memory.lowPassOutput[i] = y;
        u = y;
    }
    const double w = frequency * m_twoPiOverRate;
    // At 48 kHz and 1000 Hz, w is about 0.131 and a about 0.877.
    const double a = (2.0 - w) / (w + 2.0);
    double s = u * m_feedback + x;
    for (int i = 0; i < AllPassSections; ++i) {
        // Each section inverts at 0 Hz and passes unchanged at Nyquist; an even number of sections
        // therefore leaves both ends in phase with the dry input.
        const double y = (memory.allPassOutput[i] + s) * a - memory.allPassInput[i];
        memory.allPassOutput[i] = y;
        memory.allPassInput[i] = s;
        s = y;
    }
    return (s + x) * 0.5;
}

double TSEPhaser::Filtrage6_L(double frequency, double x)
{
    return _filter(m_left, frequency, x);
}

double TSEPhaser::Filtrage6_R(double frequency, double x)
{
    return _filter(m_right, frequency, x);
}

void TSEPhaser::Traitement(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    if (m_sampleRate <= 0.0) {
        if (n > 0) {
            // The caller may pass the same buffer as input and output, which memmove allows.
            std::memmove(outL, inL, sizeof(double) * std::size_t(n));
            std::memmove(outR, inR, sizeof(double) * std::size_t(n));
        }
        return;
    }
    for (int s = 0; s < n; ++s) {
        phasePositionStep();
        m_smoothedFrequency += (m_targetFrequency - m_smoothedFrequency) * 0.003;
        m_feedback = std::min(m_resonance, kMaximumFeedback);
        const double l = inL[s];
        const double r = inR[s];
        // For equal channels the weights 0.6, 0.1 and the 0.3 of previous output add up to 1.
        const double m = (l + r) * 0.5 * 0.1;
        const double left =
            Filtrage6_L(m_smoothedFrequency, l * 0.6 + (m_previousLeft * 0.3 + m)) + dsp::kDenormalGuard;
        m_previousLeft = left;
        const double right =
            Filtrage6_R(m_smoothedFrequency, r * 0.6 + (m_previousRight * 0.3 + m)) + dsp::kDenormalGuard;
        m_previousRight = right;
        outL[s] = left;
        outR[s] = right;
    }
}
