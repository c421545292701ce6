/*
 * Filters one channel through a high-pass and then a low-pass, each made of two identical
 * second-order sections in series. The setters store frequencies and resonance, CalculCoeffs()
 * turns them into target coefficients, and Traitement() moves the current coefficients towards
 * those targets sample by sample. A setter called without recalc has no effect on the sound until
 * CalculCoeffs() runs. The prototype methods work on a separate coefficient array that the
 * filtering does not read.
 */
#include "engine/effects/TSEDualFilter.h"
#include "engine/core/DspMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

/** A second-order section by the bilinear transform, K = tan(π × cut-off / rate). */
TSEDualFilter::Coefficients section(double K, double q, bool highPass)
{
    // Shared denominator; q must not be 0. With K = 1 and q = 0.5 it is 4, so the low-pass gets
    // 0.25, 0.5, 0.25 and both a1 and a2 are 0.
    const double D = 1.0 + K / q + K * K;
    TSEDualFilter::Coefficients c;
    if (highPass) {
        c.b0 = 1.0 / D;
        c.b1 = -2.0 / D;
        c.b2 = 1.0 / D;
    } else {
        c.b0 = K * K / D;
        c.b1 = 2.0 * K * K / D;
        c.b2 = K * K / D;
    }
    // Both feedback terms are stored with the sign that _process() subtracts.
    c.a1 = 2.0 * (K * K - 1.0) / D;
    c.a2 = (1.0 - K / q + K * K) / D;
    return c;
}

} // namespace

TSEDualFilter::TSEDualFilter(double sampleRate, EngineListener*)
{
    _initialise(sampleRate);
}

// Sets frequencies but computes no coefficients from them: the sections hold default coefficients
// until CalculCoeffs() is called.
void TSEDualFilter::_initialise(double rate)
{
    m_lowPassFrequency = 100.0;
    m_highPassFrequency = 500.0;
    m_sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
    m_samplePeriod = m_sampleRate > 0.0 ? 1.0 / m_sampleRate : 1.0;
    m_samplesPerMs = m_sampleRate * 0.001;
    // A 3 ms time constant: at 48000 Hz the factor is 1 - exp(-1/144), about 0.0069 per sample.
    // Without a usable rate it is 1, so the targets are reached at once.
    m_smoothing = m_samplesPerMs > 0.0 ? 1.0 - std::exp(-1.0 / (3.0 * m_samplesPerMs)) : 1.0;
    m_lowCurrent = m_lowTarget = m_highCurrent = m_highTarget = Coefficients();
    std::fill(std::begin(m_highMemory), std::end(m_highMemory), 0.0);
    std::fill(std::begin(m_lowMemory), std::end(m_lowMemory), 0.0);
    m_resonance = 0.707;
    m_jump = false;
}

// Discards frequencies, resonance, smoothing mode and filter memory as well, so the caller has to
// set them again and recalculate.
void TSEDualFilter::setSampleRate(double rate)
{
    _initialise(rate);
}

void TSEDualFilter::setFreq1(double hertz, bool recalc)
{
    // Passing recalc as false lets several changes share one CalculCoeffs() call.
    m_lowPassFrequency = hertz;
    if (recalc)
        CalculCoeffs();
}

void TSEDualFilter::setFreq2(double hertz, bool recalc)
{
    m_highPassFrequency = hertz;
    if (recalc)
        CalculCoeffs();
}

void TSEDualFilter::setResonance(double q, bool recalc)
{
    m_resonance = q;
    if (recalc)
        CalculCoeffs();
}

void TSEDualFilter::setLissage(bool on)
{
    // With smoothing off, _process() takes the target coefficients at the next sample.
    m_jump = !on;
}

double TSEDualFilter::_limited(double hertz) const
{
    // tan() of half the rate or more would turn the section unstable; the ceiling also
    // catches a NaN. Below 1 Hz the sections would sit on the unit circle.
    if (!(hertz >= 1.0))
        return hertz < 1.0 ? 1.0 : 0.49 * m_sampleRate;
    // At 48000 Hz the ceiling is 23520 Hz.
    return std::min(hertz, 0.49 * m_sampleRate);
}

void TSEDualFilter::CalculCoeffs()
{
    if (m_sampleRate <= 0.0)
        return; // no frequency response to speak of: keep what is there
    // A resonance that is zero, negative or NaN selects a separate default for each filter, which
    // also keeps section() from dividing by 0.
    const double lowQ = m_resonance > 0.0 ? m_resonance : 0.85;
    const double highQ = m_resonance > 0.0 ? m_resonance : 0.707;
    const double lowK = std::tan(dsp::kPi * _limited(m_lowPassFrequency) / m_sampleRate);
    m_lowTarget = section(lowK, lowQ, false);

    // Both stored values must be set before PasseHaut(), which reads them.
    m_storedHighPassFrequency = _limited(m_highPassFrequency);
    m_storedQ = highQ;
    PasseHaut();
    const double highK = std::tan(dsp::kPi * m_storedHighPassFrequency / m_sampleRate);
    m_highTarget = section(highK, highQ, true);
}

void TSEDualFilter::PasseBas()
{
    const double w = 2.0 * TransformationFrequence(m_storedHighPassFrequency) * dsp::kPi;
    const double q = m_storedQ > 0.0 ? m_storedQ : 0.707;
    // The first three entries are the numerator's s², s and constant terms, the next three the
    // denominator's, and the last stays 1. TransformationBilineaire() relies on this layout.
    const double prototype[7] = {0.0, 0.0, w * w, 1.0, w / q, w * w, 1.0};
    std::copy(std::begin(prototype), std::end(prototype), m_prototype);
}

void TSEDualFilter::PasseHaut()
{
    const double w = 2.0 * TransformationFrequence(m_storedHighPassFrequency) * dsp::kPi;
    const double q = m_storedQ > 0.0 ? m_storedQ : 0.707;
    // Differs from the low-pass only in the numerator, which keeps s² instead of the constant
    // term.
    const double prototype[7] = {1.0, 0.0, 0.0, 1.0, w / q, w * w, 1.0};
    std::copy(std::begin(prototype), std::end(prototype), m_prototype);
}

// Replaces the analogue coefficients in m_prototype with digital ones. Call it once after
// PasseBas() or PasseHaut(); a second call would treat digital coefficients as analogue.
void TSEDualFilter::TransformationBilineaire()
{
    const double c = 2.0 * m_sampleRate;
    const double c2 = c * c;
    const double* n = m_prototype;
    const double* d = m_prototype + 3;
    const double a0 = d[0] * c2 + d[1] * c + d[2];
    if (a0 == 0.0)
        return;
    // Built in a separate array because each result needs several of the old entries. Dividing by
    // a0 makes the leading denominator term 1.
    const double transformed[7] = {(n[0] * c2 + n[1] * c + n[2]) / a0,
                                   (2.0 * n[2] - 2.0 * n[0] * c2) / a0,
                                   (n[0] * c2 - n[1] * c + n[2]) / a0,
                                   1.0,
                                   (2.0 * d[2] - 2.0 * d[0] * c2) / a0,
                                   (d[0] * c2 - d[1] * c + d[2]) / a0,
                                   1.0};
    std::copy(std::begin(transformed), std::end(transformed), m_prototype);
}

double TSEDualFilter::TransformationFrequence(double hertz) const
{
    // Raises the frequency to offset the bilinear transform's compression: at 48000 Hz, 12000 Hz
    // becomes about 15279 Hz.
    return m_sampleRate * std::tan(dsp::kPi * hertz * m_samplePeriod) / dsp::kPi;
}

// Clears the memory and coefficients but, unlike _initialise(), keeps the resonance and the
// smoothing mode. The new frequencies count from the next CalculCoeffs().
void TSEDualFilter::ResetCoeff(bool low)
{
    m_smoothing = m_samplesPerMs > 0.0 ? 1.0 - std::exp(-1.0 / (3.0 * m_samplesPerMs)) : 1.0;
    std::fill(std::begin(m_highMemory), std::end(m_highMemory), 0.0);
    std::fill(std::begin(m_lowMemory), std::end(m_lowMemory), 0.0);
    m_lowCurrent = m_lowTarget = m_highCurrent = m_highTarget = Coefficients();
    m_lowPassFrequency = 20.0;
    m_highPassFrequency = low ? 20.0 : 20000.0;
}

// Takes over the other filter's coefficients, glide targets and memory, so this one can carry on
// from the same state. Frequencies, resonance and rate are not copied: the next CalculCoeffs()
// here uses this filter's own.
void TSEDualFilter::CopyCoeffs(const TSEDualFilter* other)
{
    if (other == nullptr || other == this)
        return;
    m_storedHighPassFrequency = other->m_storedHighPassFrequency;
    m_storedQ = other->m_storedQ;
    std::copy(std::begin(other->m_prototype), std::end(other->m_prototype), m_prototype);
    m_lowCurrent = other->m_lowCurrent;
    m_lowTarget = other->m_lowTarget;
    m_highCurrent = other->m_highCurrent;
    m_highTarget = other->m_highTarget;
    std::copy(std::begin(other->m_highMemory), std::end(other->m_highMemory), m_highMemory);
    std::copy(std::begin(other->m_lowMemory), std::end(other->m_lowMemory), m_lowMemory);
}

void TSEDualFilter::_process(const double* in, double* out, int n, Coefficients& c, const Coefficients& t, double* m,
                             bool jump, double smoothing, double offset)
{
    // m: first section's inputs (2), second's inputs (2), first's outputs (2), second's outputs (2).
    for (int i = 0; i < n; ++i) {
        if (jump) {
            c = t;
        } else {
            c.b0 += (t.b0 - c.b0) * smoothing;
            c.b1 += (t.b1 - c.b1) * smoothing;
            c.b2 += (t.b2 - c.b2) * smoothing;
            // The stable pairs of a1 and a2 form a triangle, so a straight glide between two
            // stable pairs stays inside it.
            c.a1 += (t.a1 - c.a1) * smoothing;
            c.a2 += (t.a2 - c.a2) * smoothing;
        }
        // Read before out is written, which lets in and out be the same array.
        const double x = in[i];
        double y = c.b0 * x + c.b1 * m[0] + c.b2 * m[1] - c.a1 * m[4] - c.a2 * m[5] + offset;
        // The older value moves first; the other order would overwrite it before it is kept.
        m[5] = m[4];
        m[4] = y;
        m[1] = m[0];
        m[0] = x;
        // The second section uses the same coefficients on the first one's output, which doubles
        // the slope.
        const double z = c.b0 * y + c.b1 * m[2] + c.b2 * m[3] - c.a1 * m[6] - c.a2 * m[7] + offset;
        m[7] = m[6];
        m[6] = z;
        m[3] = m[2];
        m[2] = y;
        out[i] = z;
    }
}

void TSEDualFilter::Traitement(const double* in, double* out, int n)
{
    // The tiny offset keeps the recursion off denormals when the input falls silent.
    _process(in, out, n, m_highCurrent, m_highTarget, m_highMemory, m_jump, m_smoothing, 1e-30);
    // Runs in place on the high-pass output. That output still carries a trace of the offset, so
    // none is added here.
    _process(out, out, n, m_lowCurrent, m_lowTarget, m_lowMemory, m_jump, m_smoothing, 0.0);
}
