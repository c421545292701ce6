#pragma once
#include <complex>
#include <vector>

/**
    The bands' onset envelopes the tempo is read from: the rise, from one chunk to
    the next, of each band's amplitude taken over the last few chunks.

    A chunk (5 ms) is shorter than a bass note's period: its energy swings with
    where the chunk's edges fall in the wave, and a rise taken chunk by chunk
    counts those swings as onsets. Where the chunks' edges fall is where the
    track happened to start, so a tempo read from them moved with it (an octave
    apart where two were nearly level). Over several chunks the swings average
    out and the onsets stay where the music puts them.

    Allocates only as the envelopes grow (reserve() makes room for a whole
    track). One thread at a time (the detector's).
*/
class TempoEnvelope
{
public:
    static constexpr int BandCount = 3;
    /** The chunks each amplitude is taken over: 25 ms, two periods of a 40 Hz bass note's swing. */
    static constexpr int windowChunks = 5;

    TempoEnvelope() = default;
    TempoEnvelope(const TempoEnvelope&) = delete;
    TempoEnvelope& operator=(const TempoEnvelope&) = delete;
    /** Leaves the envelopes' room to the next analysis's reserve(), as
        Tempogram::Workspace does its buffers. */
    ~TempoEnvelope();

    /** Room for that many chunks, starting from what an earlier analysis left. */
    void reserve(size_t chunks);
    /** The next chunk's energies, one a band (bass, middle, high). */
    void addChunk(const double (&energies)[BandCount]);
    /** The band's envelope, one value a chunk, each rise at the middle of the chunks it was taken over. */
    const std::vector<float>& onsets(int band) const { return m_onsets[band]; }

private:
    double m_recent[BandCount][windowChunks] = {};
    int m_next = 0;
    int m_filled = 0;
    double m_previous[BandCount] = {};
    std::vector<float> m_onsets[BandCount];
};

/**
    The tempo a DJ counts a track at, from one score over the whole track.

    Each band's onset envelope (bass, middle, high: TempoEnvelope's) is
    correlated with itself and with the other bands over the whole track. A
    tempo's score sums these correlations at the lags its beat implies, from an
    eighth of a beat to four beats, straight and in threes, each weighed by how much it says for that tempo being the one
    counted: kicks repeating on the beat, a backbeat two beats apart, a kick a
    beat away from the snare, hats on the eighths of the beat rather than its
    sixteenths. A log-normal prior on the tempo, around where most music is
    counted, adds to the score. Octaves and the relatives a histogram of
    intervals confuses (3/2, 4/3) all come out of the one score: a groove the
    score misreads is a matter of the weights (data), not of another rule.

    The weights are a table, fitted to real music and generated grooves, and
    change with the tempo: a lag says other things at 85 BPM than at 190.

    Linear in the track's length (the correlations are taken through a
    transform, up to a fixed lag).
    Made for one grid build, on the analysing thread.
*/
class Tempogram
{
public:
    static constexpr int BandCount = 3;
    /** Each band with itself, then each two bands together (bass and middle,
        bass and high, middle and high). */
    static constexpr int PairCount = 6;
    static constexpr int pairBands[PairCount][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    /** The lags a tempo's score reads, in beats. */
    static constexpr int LagCount = 12;
    static constexpr double lagBeats[LagCount] = {1.0 / 8.0, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0,
                                                  0.75,      1.0,       1.5,  2.0,       3.0, 4.0};

    /** Buffers an analysis keeps from one grid build to the next, and hands on
        to the next analysis when it ends: each build's transforms would
        otherwise fault in megabytes of fresh pages. */
    struct Workspace
    {
        Workspace() = default;
        Workspace(const Workspace&) = delete;
        Workspace& operator=(const Workspace&) = delete;
        /** Leaves the buffers to the next analysis's reserve(), unless a long
            mix's are too large to keep. */
        ~Workspace();

        std::vector<double> sums;
        std::vector<double> level;
        std::vector<double> smoothed[BandCount];
        /** The bands' transforms, two to one (bass and middle, high). */
        std::vector<std::complex<double>> transformed[2];
        /** The inverse transforms, each of two pairs' products. */
        std::vector<std::complex<double>> packed[PairCount / 2];

        /** Makes room for a track of that many chunks at once, so that the
            builds as it grows do not each move the buffers to fresh pages;
            starts from the buffers an earlier analysis left, if any. */
        void reserve(size_t chunks, double chunkSeconds);
    };

    /** bands: each band's onset envelope, one value a chunk of chunkSeconds;
        workspace: the buffers of the analysis's last build, if it keeps them. */
    Tempogram(const std::vector<float>* const (&bands)[BandCount], double chunkSeconds, Workspace* workspace = nullptr);

    /** The tempo in [minimum, maximum] with the highest score, to a twentieth
        of a percent; 0 where no band has onsets to correlate. */
    double tempo(double minimum, double maximum) const;

    /** The score of bpm: the bands' evidence plus the prior's log. */
    double score(double bpm) const;

    /** The bands' evidence for bpm, without the prior. */
    double evidence(double bpm) const;

private:
    /** The pair's correlation at lag chunks (between whole chunks by
        interpolation), 1 at lag 0 for a band with itself; 0 beyond the lags kept. */
    double correlation(int pair, double lag) const;

    double m_chunkSeconds;
    std::vector<double> m_correlations[PairCount];
};
