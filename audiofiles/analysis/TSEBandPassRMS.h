#pragma once
#include "audiofiles/analysis/BiquadSection.h"
#include "foundation/base/refcounted.h"

/**
    A band-pass level filter: a low-pass part at the upper edge followed by a
    high-pass part at the lower edge, each one second-order section or two in
    cascade, measuring the energy of its output over blocks of samples.
*/
class TSEBandPassRMS : public zem::refcounted
{
public:
    /** Creates a pass-through for the given rate; order 1 means one section per
        part, any other value two. */
    TSEBandPassRMS(double sampleRate, int order);

    /** Stores both edges and computes both coefficient sets. */
    void setCutoffFrequencies(double lowerEdge, double upperEdge);
    /** Computes the low-pass set from the upper edge and the high-pass set from
        the lower edge. */
    void CalculCoeffs();
    /** Computes the low-pass set only (upper edge). */
    void PasseBas();
    /** Computes the high-pass set only (lower edge). */
    void PasseHaut();
    /** Bilinear transform of the stored low-pass set, read as an analog prototype. */
    TSEBandPassRMS* TransformationBilineairePB();
    /** Bilinear transform of the stored high-pass set, read as an analog prototype. */
    TSEBandPassRMS* TransformationBilineairePH();
    /** The prewarped frequency of hz, in Hz. */
    double TransformationFrequence(double hz) const;

    /** Filters count samples (left + right, or left alone when right is null)
        and returns the sum of the squared outputs; 0 for count <= 0. */
    double processBuffer(const float* left, const float* right, int count);

    int order() const { return m_order; }
    double sampleRate() const { return m_fs; }
    double samplePeriod() const { return m_T; }
    double lowerEdge() const { return m_lower; }
    double upperEdge() const { return m_upper; }
    const BiquadSection::Coefficients& lowPassCoefficients() const { return m_lp; }
    const BiquadSection::Coefficients& highPassCoefficients() const { return m_hp; }

private:
    template <bool TwoSections, bool Stereo>
    double run(const float* left, const float* right, int count);

    int m_order;
    double m_fs;
    double m_T;
    double m_lower = 0.0;
    double m_upper = 0.0;
    double m_Q = 0.707;
    BiquadSection::Coefficients m_lp;
    BiquadSection::History m_lpHistory;
    BiquadSection::Coefficients m_hp;
    BiquadSection::History m_hpHistory;
};
