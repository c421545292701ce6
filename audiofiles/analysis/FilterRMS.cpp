/*
 * Keeps the band's settings beside its filter, so that a new sample rate can build a matching
 * filter; each filter gets its cutoff in a separate call, because its constructor takes none.
 */
#include "audiofiles/analysis/FilterRMS.h"

FilterRMS::FilterRMS(double sampleRate, double cutoff, EType type, int order)
    : m_filter(new TSEFilterRMS(sampleRate, static_cast<TSEFilterRMS::EType>(type), order))
    , m_sampleRate(sampleRate)
    , m_cutoff(cutoff)
    , m_type(type)
    , m_order(order)
{
    m_filter->setCutoffFrequency(cutoff);
}

void FilterRMS::setSampleRate(double sampleRate)
{
    if (sampleRate == m_sampleRate)
        return;
    m_sampleRate = sampleRate;
    m_filter = new TSEFilterRMS(sampleRate, static_cast<TSEFilterRMS::EType>(m_type), m_order);
    m_filter->setCutoffFrequency(m_cutoff);
}

double FilterRMS::processBuffer(const float* left, const float* right, int count)
{
    // This second reference keeps the filter alive to the block's end.
    const zem::refptr<TSEFilterRMS> filter = m_filter;
    return filter->processBuffer(left, right, count);
}
