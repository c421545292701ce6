/*
 * Wraps one band-pass filter: the constructor creates it and sets its edges, and processBuffer
 * hands the samples on to it.
 */
#include "audiofiles/analysis/BandPassRMS.h"

BandPassRMS::BandPassRMS(double sampleRate, double lowerEdge, double upperEdge, int order)
    : m_filter(new TSEBandPassRMS(sampleRate, order))
{
    m_filter->setCutoffFrequencies(lowerEdge, upperEdge);
}

double BandPassRMS::processBuffer(const float* left, const float* right, int count)
{
    const zem::refptr<TSEBandPassRMS> filter = m_filter;
    return filter->processBuffer(left, right, count);
}
