/*
 * Passes each sample through the low-pass part, feeds the result to the high-pass part and sums
 * the squares of what comes out. Setting the edges designs both coefficient sets but leaves the
 * two histories alone; these carry over between blocks, so the blocks of one stream must come in
 * order.
 */
#include "audiofiles/analysis/TSEBandPassRMS.h"

TSEBandPassRMS::TSEBandPassRMS(double sampleRate, int order)
    : m_order(order)
    , m_fs(sampleRate)
    , m_T(sampleRate == 0.0 ? 1.0 : 1.0 / sampleRate)
{
}

void TSEBandPassRMS::setCutoffFrequencies(double lowerEdge, double upperEdge)
{
    m_lower = lowerEdge;
    m_upper = upperEdge;
    CalculCoeffs();
}

void TSEBandPassRMS::CalculCoeffs()
{
    PasseBas();
    PasseHaut();
}

void TSEBandPassRMS::PasseBas()
{
    m_lp = BiquadSection::design(m_fs, m_T, m_Q, m_upper, false);
}

void TSEBandPassRMS::PasseHaut()
{
    m_hp = BiquadSection::design(m_fs, m_T, m_Q, m_lower, true);
}

TSEBandPassRMS* TSEBandPassRMS::TransformationBilineairePB()
{
    // Works on the stored set in place, so a second call would transform values already
    // transformed; PasseBas() designs the set anew.
    BiquadSection::bilinear(m_lp.b0, m_lp.b1, m_lp.b2, m_T);
    BiquadSection::bilinear(m_lp.a0, m_lp.a1, m_lp.a2, m_T);
    return this;
}

TSEBandPassRMS* TSEBandPassRMS::TransformationBilineairePH()
{
    BiquadSection::bilinear(m_hp.b0, m_hp.b1, m_hp.b2, m_T);
    BiquadSection::bilinear(m_hp.a0, m_hp.a1, m_hp.a2, m_T);
    return this;
}

double TSEBandPassRMS::TransformationFrequence(double hz) const
{
    return BiquadSection::prewarp(m_fs, m_T, hz);
}

template <bool TwoSections, bool Stereo>
double TSEBandPassRMS::run(const float* left, const float* right, int count)
{
    double energy = 0.0;
    for (int n = 0; n < count; ++n) {
        // The channels are added, not averaged: 0.5 in both gives 1.0, four times the energy of
        // left alone.
        const double x = Stereo ? double(left[n] + right[n]) : double(left[n]);
        const double low = BiquadSection::filterSample(m_lp, m_lpHistory, x, TwoSections);
        const double y = BiquadSection::filterSample(m_hp, m_hpHistory, low, TwoSections);
        energy += y * y;
    }
    return energy;
}

double TSEBandPassRMS::processBuffer(const float* left, const float* right, int count)
{
    // Returning here leaves both histories as the last filtered block left them.
    if (count <= 0 || left == nullptr)
        return 0.0;
    const bool two = m_order != 1;
    if (right != nullptr)
        return two ? run<true, true>(left, right, count) : run<false, true>(left, right, count);
    return two ? run<true, false>(left, right, count) : run<false, false>(left, right, count);
}
