/*
 * Measures the energy of one low-pass or high-pass band, block by block. A new cutoff redesigns
 * the coefficients for the type fixed at construction but keeps the history, which runs on from
 * block to block, so the blocks of one stream must come in order.
 */
#include "audiofiles/analysis/TSEFilterRMS.h"

TSEFilterRMS::TSEFilterRMS(double sampleRate, EType type, int order)
    : m_type(type)
    , m_order(order)
    , m_fs(sampleRate)
    , m_T(sampleRate == 0.0 ? 1.0 : 1.0 / sampleRate)
{
}

void TSEFilterRMS::setCutoffFrequency(double hz)
{
    m_cutoff = hz;
    CalculCoeffs();
}

void TSEFilterRMS::CalculCoeffs()
{
    // Any other type value, possible through a cast, would leave the coefficients unchanged.
    if (m_type == LowPass)
        PasseBas();
    else if (m_type == HighPass)
        PasseHaut();
}

void TSEFilterRMS::PasseBas()
{
    m_c = BiquadSection::design(m_fs, m_T, m_Q, m_cutoff, false);
}

void TSEFilterRMS::PasseHaut()
{
    m_c = BiquadSection::design(m_fs, m_T, m_Q, m_cutoff, true);
}

TSEFilterRMS* TSEFilterRMS::TransformationBilineaire()
{
    // Overwrites the designed set; only CalculCoeffs() or a direct design call brings it back.
    BiquadSection::bilinear(m_c.b0, m_c.b1, m_c.b2, m_T);
    BiquadSection::bilinear(m_c.a0, m_c.a1, m_c.a2, m_T);
    return this;
}

double TSEFilterRMS::TransformationFrequence(double hz) const
{
    return BiquadSection::prewarp(m_fs, m_T, hz);
}

double TSEFilterRMS::processBuffer(const float* left, const float* right, int count)
{
    if (count <= 0 || left == nullptr)
        return 0.0;
    // The section count and the input form are chosen once per block.
    const bool two = m_order != 1;
    if (right != nullptr)
        return two ? BiquadSection::runSections<true, true>(m_c, m_history, left, right, count)
                   : BiquadSection::runSections<false, true>(m_c, m_history, left, right, count);
    return two ? BiquadSection::runSections<true, false>(m_c, m_history, left, right, count)
               : BiquadSection::runSections<false, false>(m_c, m_history, left, right, count);
}
