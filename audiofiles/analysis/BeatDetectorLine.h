#pragma once
#include "audiofiles/analysis/BandPassRMS.h"
#include "audiofiles/analysis/FilterRMS.h"

#include <boost/noncopyable.hpp>

#include <memory>
#include <vector>

/**
    One frequency band of the beat detector: measures each chunk's energy with
    its level detector and reports an onset when the energy of the recent
    window rises clearly above both the older window and the band's decaying
    maximum.
*/
class BeatDetectorLine : private boost::noncopyable
{
public:
    /** With both frequencies non-zero a band-pass lower..upper; with only upper
        a low-pass at upper; with upper 0 a high-pass at lower. */
    BeatDetectorLine(double sampleRate, double upper, double lower, int order, double levelRatio, double riseRatio,
                     int chunkSize, int window, double decay, double floor);
    virtual ~BeatDetectorLine();

    /** Consumes one chunk; true when it reports an onset, whose stream position
        and chunk energy are then stored in position and energy. */
    bool nextBeat(float* left, float* right, int* position, double* energy);
    /** The level detector's energy of count samples. */
    double energy(float* left, float* right, int unused, int count);

    /** The decaying maximum of the recent energy. */
    double maximum() const { return m_maximum; }
    /** Stream position of the next chunk. */
    int sampleCounter() const { return m_sampleCounter; }
    /** The energy of the last chunk nextBeat() consumed. */
    double lastEnergy() const { return m_lastEnergy; }

private:
    double m_levelRatio;
    double m_riseRatio;
    int m_chunkSize;
    int m_window;
    double m_decay;
    double m_floor;
    double m_maximum = 0.0;
    std::vector<double> m_history;
    int m_ringPosition = 0;
    int m_sampleCounter = 0;
    double m_lastEnergy = 0.0;
    std::unique_ptr<FilterRMS> m_filter;
    std::unique_ptr<BandPassRMS> m_bandPass;
};
