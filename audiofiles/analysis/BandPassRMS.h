#pragma once
#include "audiofiles/analysis/TSEBandPassRMS.h"
#include "foundation/base/refptr.h"

/** Band level detector of one band-pass band: owns its filter. */
class BandPassRMS
{
public:
    /** Creates the filter and sets both edges. */
    BandPassRMS(double sampleRate, double lowerEdge, double upperEdge, int order);

    /** The energy of count samples of left + right (left alone when right is null). */
    double processBuffer(const float* left, const float* right, int count);

private:
    zem::refptr<TSEBandPassRMS> m_filter;
};
