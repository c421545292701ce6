#pragma once
// One channel's fourth-order high-pass followed by a fourth-order low-pass.
#include "foundation/base/refcounted.h"

class EngineListener;

/**
    A fourth-order high-pass then a fourth-order low-pass, each two identical biquad
    sections. New coefficients glide toward their targets with a 3 ms time constant
    unless gliding is off, when they jump. A new block passes audio through until
    CalculCoeffs() runs. Cut-offs are kept below the Nyquist frequency; at a rate of 0
    no coefficients are computed.
*/
class TSEDualFilter : public zem::refcounted
{
public:
    /** The five coefficients of a biquad section: b0, b1, b2, a1, a2. */
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** Pass-through; the listener is not kept. */
    TSEDualFilter(double sampleRate, EngineListener* listener);

    /** High-pass from in to out, then low-pass on out in place. */
    void Traitement(const double* in, double* out, int n);
    /** The low-pass cut-off in Hz; recalc also computes the coefficients. */
    void setFreq1(double hertz, bool recalc);
    /** The high-pass cut-off in Hz. */
    void setFreq2(double hertz, bool recalc);
    /** The Q of both filters (0: their defaults). */
    void setResonance(double q, bool recalc);
    /** Computes both filters' target coefficients. */
    void CalculCoeffs();
    /** Gliding on; off makes the coefficients jump to their targets. */
    void setLissage(bool on);
    /** Starts over at a new rate, as a new block would, without allocating. */
    void setSampleRate(double rate);
    /** Clears memory and coefficients; the cut-offs go to 20 Hz and 20 Hz (low) or 20 kHz. */
    void ResetCoeff(bool low);
    /** Writes the analog low-pass prototype for the stored high-pass cut-off and Q. */
    void PasseBas();
    /** Writes the analog high-pass prototype for the stored high-pass cut-off and Q. */
    void PasseHaut();
    /** Applies the bilinear transform to the analog prototype in place. */
    void TransformationBilineaire();
    /** The prewarped frequency: rate × tan(π × hertz / rate) / π. */
    double TransformationFrequence(double hertz) const;
    /** Takes the other block's stored high-pass settings, prototype, coefficients and memory. */
    void CopyCoeffs(const TSEDualFilter* other);

    double getSampleRate() const { return m_sampleRate; }
    double getLowPassFrequency() const { return m_lowPassFrequency; }
    double getHighPassFrequency() const { return m_highPassFrequency; }
    double getResonance() const { return m_resonance; }
    bool isGliding() const { return !m_jump; }
    const Coefficients& lowPassTarget() const { return m_lowTarget; }
    const Coefficients& highPassTarget() const { return m_highTarget; }
    const Coefficients& lowPassCurrent() const { return m_lowCurrent; }
    const Coefficients& highPassCurrent() const { return m_highCurrent; }

private:
    void _initialise(double rate);
    double _limited(double hertz) const;
    static void _process(const double* in, double* out, int n, Coefficients& current, const Coefficients& target,
                         double* memory, bool jump, double smoothing, double offset);

    double m_lowPassFrequency;
    double m_highPassFrequency;
    double m_sampleRate;
    double m_samplePeriod;
    double m_samplesPerMs;
    double m_smoothing;
    double m_storedHighPassFrequency = 0.0;
    double m_storedQ = 0.0;
    // Analog prototype: numerator s², s, 1; denominator s², s, 1; 1 / the s² denominator term.
    double m_prototype[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    Coefficients m_lowCurrent;
    Coefficients m_lowTarget;
    Coefficients m_highCurrent;
    Coefficients m_highTarget;
    double m_highMemory[8];
    double m_lowMemory[8];
    double m_resonance;
    bool m_jump;
};
