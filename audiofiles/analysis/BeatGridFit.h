#pragma once
#include "audiofiles/analysis/ChordChanges.h"

#include <functional>
#include <vector>

/**
    Fits a regular beat grid to the onsets of a whole track.

    The beat detector hands it the energies of its three bands for every chunk
    as the pass goes; fit() reads all of them at once and finds:
    - the beat length that keeps the onsets of every band in phase from the
      first beat to the last (the tempo histogram's estimate is good to a few
      hundredths of a BPM, which over minutes adds up to a fraction of a beat):
      the one at which the onsets folded over a beat gather most sharply;
    - where in the beat the beats lie: first the eighths, where every band's
      onsets and the kicks fall on the beats and "and"s most; then, of those
      two, the one that scores best: how the onsets fall on its sixteenths,
      and each hearing of a snare or clap on its 2 and 4, as much as it is
      plain (a plain one outweighs kicks pushed onto the "and"s);
    - which beat starts the bars: each of the four beats scored as 1 on all
      the evidence at once, the best winning: how the folds of the kicks and
      the bands lean towards it against a table of grooves (kick, snare, hats
      and bass over the sixteenths of a bar), its accents against the beat two
      away (a crash, a bass note, a kick on 1), the harmony changing into it
      (ChordChanges) on the beat or half a beat early, and the detector's
      hint, which has the ties.

    One thread at a time (the detector's); allocates only in fit() and while
    the stores of chunks and chroma frames grow.
*/
class BeatGridFit
{
public:
    enum Band
    {
        Bass,
        Middle,
        High,
        BandCount
    };

    /** chunkSize samples a chunk; expectedSamples reserves room for the track. */
    BeatGridFit(double sampleRate, int chunkSize, long long expectedSamples);

    /** The energies of the next chunk, one a band (bass, middle, high). */
    void addChunk(const double (&energies)[BandCount]);
    /** The next count samples, both channels: the harmony that tells where the bars start. */
    void addSamples(const float* left, const float* right, int count) { m_chordChanges.addSamples(left, right, count); }

    /** A grid of beats every beatLength samples from firstBeat on, in bars of
        four beats. */
    struct Grid
    {
        bool valid = false;
        double beatLength = 0.0;
        /** The first beat of the track, in [0, beatLength). */
        double firstBeat = 0.0;
        /** Which beat from the first (0 to 3) starts the first bar. */
        int firstBarBeat = 0;
    };

    /** An onset as the detector found it: its position (samples), strength and
        whether the bass band has it. */
    struct Onset
    {
        int position;
        double strength;
        bool bass;
    };

    /** The grid of the track so far near bpm. onsets (the detector's, in
        order) place the beats to the sample, and its kicks hold the beats
        where no backbeat does and are read against the grooves for the bars;
        downbeatHint (a sample position, -1 for none) says which beat starts
        the bars where the rest ties. Invalid for
        fewer than 16 beats of audio or a track without onsets. With keepTempo
        the beats lie exactly at bpm (a tempo the user typed); otherwise the
        beat length is the one the onsets keep best near it. */
    Grid fit(double bpm, const std::vector<Onset>& onsets, long long downbeatHint, bool keepTempo = false) const;

    /** This track's onsets and chroma moved to where map takes them (a rising function of
        the sample position, defined from 0 to the end of the track), in a
        track of samples samples: the onsets as a steady grid at the moved
        positions would find them. */
    BeatGridFit moved(const std::function<double(double)>& map, long long samples) const;

    /** The band's onset envelope: the rise of its amplitude from each chunk to the next. */
    const std::vector<float>& onsets(Band band) const { return m_onsets[band]; }

    /** Chunks added so far. */
    int chunks() const { return int(m_onsets[Bass].size()); }

private:
    /** The beat length, in chunks, at which the onsets hold their phase best
        across the track, starting from beat. */
    double refinedBeat(const std::vector<float>& onsets, double beat) const;
    /** The beat length, in chunks, of the track's grid: where the onsets fold over
        a beat most sharply, near the estimate (in chunks) or refinedBeat's fit of it. */
    double fittedBeat(const std::vector<float>& onsets, double estimate) const;

    double m_sampleRate;
    int m_chunkSize;
    // Each band's rise of amplitude from one chunk to the next (0 where it falls).
    std::vector<float> m_onsets[BandCount];
    double m_previous[BandCount] = {};
    double m_sums[BandCount] = {};
    // Where the harmony changes, for the bars.
    ChordChanges m_chordChanges;
};
