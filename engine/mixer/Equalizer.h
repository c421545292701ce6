#pragma once
// The deck channel's three-band equaliser, in decibels, for a stereo pair.
#include "engine/mixer/TSEEqualizer.h"
#include "foundation/base/refptr.h"

/**
    One TSEEqualizer per channel (left, right), driven in decibels and hertz.

    The channel sets the edge frequencies, the device the sample rate (which re-applies
    everything stored so far), and the channel's commands the band gains from any thread;
    process() runs on the audio thread and neither allocates nor locks.
*/
class Equalizer
{
public:
    /** Creates both blocks; every stored value is 0 until set. */
    Equalizer();
    ~Equalizer();
    Equalizer(const Equalizer&) = delete;
    Equalizer& operator=(const Equalizer&) = delete;

    /** Gives a new rate to both blocks (resetting their filters) and re-applies both edges
        and the three gains; the same rate again does nothing. Not while process() runs. */
    void setSampleRate(double rate);
    /** The low crossover in Hz. */
    void setLowFrequency(double hz);
    /** The high crossover in Hz. */
    void setHighFrequency(double hz);
    /** The low band's gain in dB. */
    void setLowGain(double dB);
    /** The middle band's gain in dB. */
    void setMedGain(double dB);
    /** The high band's gain in dB. */
    void setHighGain(double dB);

    /** Filters both channels in place; a null channel is skipped. Audio thread. */
    void process(double* left, double* right, int n);

    /** The stored values, for the channel and its tests. */
    double getSampleRate() const { return m_sampleRate; }
    double getLowFrequency() const { return m_lowFrequency; }
    double getHighFrequency() const { return m_highFrequency; }
    double getLowGain() const { return m_lowGain; }
    double getHighGain() const { return m_highGain; }
    double getMedGain() const { return m_medGain; }

private:
    zem::refptr<TSEEqualizer> m_left;
    zem::refptr<TSEEqualizer> m_right;
    double m_sampleRate = 0.0;
    double m_lowFrequency = 0.0;
    double m_highFrequency = 0.0;
    double m_lowGain = 0.0;
    double m_highGain = 0.0;
    double m_medGain = 0.0;
};
