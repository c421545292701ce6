#pragma once
#include "audiofiles/analysis/BiquadSection.h"
#include "foundation/base/refcounted.h"

/**
    A second-order low-pass or high-pass section (or two identical sections in
    cascade) made by the bilinear transform with frequency prewarping, measuring
    the energy of its output over blocks of samples.

    The filter starts as a pass-through; setCutoffFrequency() computes the
    coefficients. History carries over from one block to the next, so
    consecutive blocks filter as one continuous signal.
*/
class TSEFilterRMS : public zem::refcounted
{
public:
    /** The response of the filter. */
    enum EType : int
    {
        LowPass = 0,
        HighPass = 1
    };

    /** Creates a pass-through for the given rate; order 1 means one section, any
        other value two sections in cascade. */
    TSEFilterRMS(double sampleRate, EType type, int order);

    /** Stores the cutoff and computes the coefficients of the filter's type. */
    void setCutoffFrequency(double hz);

    /** Computes the coefficients of the filter's type from the stored cutoff;
        an unknown type keeps the current coefficients. */
    void CalculCoeffs();
    /** Computes the low-pass coefficients from the stored cutoff. */
    void PasseBas();
    /** Computes the high-pass coefficients from the stored cutoff. */
    void PasseHaut();
    /** Treats the stored coefficients as an analog prototype and replaces them
        by its bilinear transform. */
    TSEFilterRMS* TransformationBilineaire();
    /** The prewarped frequency of hz, in Hz. */
    double TransformationFrequence(double hz) const;

    /** Filters count samples (left + right, or left alone when right is null)
        and returns the sum of the squared outputs; 0 for count <= 0. */
    double processBuffer(const float* left, const float* right, int count);

    EType type() const { return m_type; }
    int order() const { return m_order; }
    double sampleRate() const { return m_fs; }
    double samplePeriod() const { return m_T; }
    double cutoffFrequency() const { return m_cutoff; }
    /** The current coefficients; a0 is the unnormalised denominator sum. */
    const BiquadSection::Coefficients& coefficients() const { return m_c; }

private:
    EType m_type;
    int m_order;
    double m_fs;
    double m_T;
    double m_cutoff = 0.0;
    double m_Q = 0.707;
    BiquadSection::Coefficients m_c;
    BiquadSection::History m_history;
};
