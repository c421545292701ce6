#pragma once
#include "audiofiles/analysis/TSEFilterRMS.h"
#include "foundation/base/refptr.h"

/**
    Band level detector of one low-pass or high-pass band: owns its filter and
    rebuilds it when the sample rate changes.
*/
class FilterRMS
{
public:
    /** The response of the band (same values as TSEFilterRMS::EType). */
    enum EType : int
    {
        LowPass = 0,
        HighPass = 1
    };

    /** Creates the filter and sets its cutoff. */
    FilterRMS(double sampleRate, double cutoff, EType type, int order);

    /** Replaces the filter by one for the new rate (losing its history); the
        current rate changes nothing. */
    void setSampleRate(double sampleRate);

    /** The energy of count samples of left + right (left alone when right is null). */
    double processBuffer(const float* left, const float* right, int count);

    double sampleRate() const { return m_sampleRate; }
    double cutoff() const { return m_cutoff; }
    EType type() const { return m_type; }
    int order() const { return m_order; }

private:
    zem::refptr<TSEFilterRMS> m_filter;
    double m_sampleRate;
    double m_cutoff;
    EType m_type;
    int m_order;
};
