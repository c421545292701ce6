#pragma once
#include <complex>
#include <functional>
#include <vector>

/**
    Tells which beat of the bar is beat one from where the harmony changes: a
    chord changes on 1 far more often than on 3, and the kicks, loud on 1 and
    3 alike, cannot tell them apart.

    The beat detector hands it the track's samples as the pass goes; it keeps
    a coarse chroma (the strength of each of the twelve pitch classes) of the
    low-passed mix every 186 ms, and once the beats are known compares each
    beat's chroma with the one before, position by position in the bar, over
    the whole track.

    One thread at a time (the detector's); allocates only in changes() and
    while its store of frames grows.
*/
class ChordChanges
{
public:
    /** expectedSamples reserves room for the track. */
    ChordChanges(double sampleRate, long long expectedSamples);

    /** The next count samples of the track, both channels. */
    void addSamples(const float* left, const float* right, int count);

    /** The chroma read so far, each frame taken to where map (a rising
        function of sample positions) takes its middle: the harmony of music
        whose beats were moved to lie evenly apart. */
    ChordChanges moved(const std::function<double(double)>& map) const;

    /** Each position in the bar's mean change of chroma into its beat (0 where
        the chroma stays, up to 2), the beats lying every beatLength samples
        from firstBeat: what the bar's score weighs for a chord landing on 1.
        False with too few beats to tell. */
    bool changes(double firstBeat, double beatLength, double (&change)[4]) const;
    /** How many samples of the track a chroma frame spans: boundaries closer
        than that fall in the same frame or the next and cannot be told apart. */
    double frameSamples() const;

private:
    void addFrame();
    /** Where frame f's middle lies, in samples. */
    double middle(size_t f) const;

    int m_decimation;
    // The mix, low-passed and decimated, filling the next frame.
    std::vector<float> m_frame;
    int m_frameFill = 0;
    double m_sum = 0.0;
    int m_summed = 0;
    // The frame's window, the bit-reversed order and twiddles of its transform,
    // and the pitch class of each bin (-1 outside the range read).
    std::vector<float> m_window;
    std::vector<int> m_reversed;
    std::vector<std::complex<float>> m_twiddles;
    std::vector<int> m_pitchClass;
    std::vector<std::complex<float>> m_spectrum;
    // Twelve pitch-class strengths a frame, frame after frame.
    std::vector<float> m_chroma;
    // Each frame's middle where the frames were moved; empty where they lie
    // one after the other as read.
    std::vector<double> m_middles;
};
