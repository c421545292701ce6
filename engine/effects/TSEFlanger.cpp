/*
 * Runs a stereo delay line whose read point glides, which produces the moving comb. For each
 * sample, Traitement reads the delayed frame, mixes it with the input, writes the mix back through
 * bufferize and only then moves the delay with flangePositionStep. The read must come before the
 * write, because the write position still holds the oldest frame at that point.
 */
#include "engine/effects/TSEFlanger.h"
#include "engine/core/DspMath.h"

#include <algorithm>
#include <cmath>

namespace {

/** ln(400 / 3): the knob spans 60 to 8000 Hz of comb rate. */
constexpr double kRateSpan = 4.892852258439873;
/** ln 32: the LFO sweeps the delay over five octaves. */
constexpr double kSweepSpan = 3.4657359027997265;

} // namespace

TSEFlanger::TSEFlanger(double sampleRate, EngineListener*)
    : m_sampleRate(dsp::finiteRate(sampleRate))
    , m_lineLength(int(std::trunc(m_sampleRate * 0.1)))
    , m_line(m_lineLength > 0 ? new Frame[std::size_t(m_lineLength)]() : nullptr)
{
}

TSEFlanger::~TSEFlanger() = default;

void TSEFlanger::setParametre(bool lfo, double knob, double feedback)
{
    m_lfoOn = lfo;
    m_knob = dsp::unitRange(knob);
    m_feedback = dsp::unitRange(feedback);
    // The knob is exponential: 0 gives 60 Hz (1/60 s), 0.5 about 693 Hz (1.44 ms) and 1 gives 8000
    // Hz.
    m_manualDelayTime = 1.0 / (std::exp(kRateSpan * m_knob) * 60.0);
    m_lfoPeriod = (1.0 - m_knob) * (1.0 - m_knob) * 16.0 + 0.2;
}

int TSEFlanger::bufferize(double left, double right)
{
    if (m_lineLength <= 0)
        return 0;
    m_line[m_writeIndex] = Frame {left, right};
    if (++m_writeIndex < m_lineLength)
        return 0;
    m_writeIndex = 0;
    return 1;
}

void TSEFlanger::getFlangeSamples(double& left, double& right) const
{
    if (m_lineLength <= 0) {
        left = 0.0;
        right = 0.0;
        return;
    }
    // The delay never exceeds the line at a usable rate; the bound keeps the read on it.
    const double delay = std::min(std::max(m_smoothedDelay, 0.0), double(m_lineLength - 1));
    // With write index 2, delay 5.25 and 4410 frames, p wraps from -3.25 to 4406.75, giving a
    // quarter of frame 4406 and three quarters of frame 4407.
    double p = double(m_writeIndex) - delay;
    if (p < 0.0)
        p += m_lineLength;
    const int i = std::min(int(p), m_lineLength - 1);
    const int j = i + 1 < m_lineLength ? i + 1 : 0;
    const double r = p - i;
    left = (1.0 - r) * m_line[i].left + r * m_line[j].left + dsp::kDenormalGuard;
    right = (1.0 - r) * m_line[i].right + r * m_line[j].right + dsp::kDenormalGuard;
}

void TSEFlanger::flangePositionStep()
{
    const double fs = m_sampleRate;
    if (m_lfoOn) {
        if (fs > 0.0) {
            m_lfoPhase += dsp::kTwoPi / (m_lfoPeriod * fs);
            if (m_lfoPhase >= dsp::kTwoPi)
                m_lfoPhase -= dsp::kTwoPi;
        }
        // At 48 kHz the target runs from 192 samples at the sine's trough to 6 at its peak.
        m_targetDelay = fs / (250.0 * std::exp((std::sin(m_lfoPhase) * 0.5 + 0.5) * kSweepSpan));
    } else {
        m_targetDelay = fs * m_manualDelayTime;
    }
    m_smoothedDelay += (m_targetDelay - m_smoothedDelay) * 0.002;
}

void TSEFlanger::Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double,
                            bool sendMode)
{
    const double f = m_feedback;
    for (int s = 0; s < n; ++s) {
        double dL, dR;
        getFlangeSamples(dL, dR);
        if (m_lineLength <= 0)
            dL = dR = 0.0;
        if (sendMode) {
            outL[s] = dL * f * (1.0 + f);
            outR[s] = dR * f * (1.0 + f);
            // The line receives the same mix in both modes, so switching modes changes the output
            // but not the comb's contents.
            bufferize(inL[s] * (1.0 - f) + dL * f, inR[s] * (1.0 - f) + dR * f);
        } else {
            const double hL = dL * f + inL[s] * (1.0 - f);
            const double hR = dR * f + inR[s] * (1.0 - f);
            outL[s] = hL * (1.0 + f);
            outR[s] = hR * (1.0 + f);
            bufferize(hL, hR);
        }
        flangePositionStep();
    }
}
