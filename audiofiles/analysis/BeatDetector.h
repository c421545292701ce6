#pragma once
#include "audiofiles/analysis/BeatAnalysisData.h"
#include "audiofiles/analysis/BeatDetectorLine.h"
#include "audiofiles/analysis/BeatGridFit.h"
#include "audiofiles/analysis/BeatWalker.h"
#include "audiofiles/analysis/Tempogram.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <boost/noncopyable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/**
    Finds the beats and the tempo of one track and then answers the deck's
    grid questions and carries the user's grid edits.

    The caller streams the whole track through process() once, in order, in
    blocks of any size. The stream is cut into 5 ms chunks; three bands (bass,
    middle, high) report onsets, which are merged into beats in the raw map,
    and the intervals between bass beats vote into the tempo histogram. After
    30 seconds of audio, again each time the audio has doubled since (in the
    named styles after every 30 seconds), and at the end, the beat walker
    rebuilds the grid at the histogram's estimate.

    Until a grid exists, or while a defined tempo is set, queries answer from a
    plain grid: beats equally spaced from the first beat position.

    Threads: the pass (process(), load(), save()) and the grid edits may come
    from different threads (the deck's loader and its commands); they take turns
    on a lock. The grid queries are for any thread, the audio thread among them:
    they take no lock, allocate nothing and never wait, and each answers from one
    grid, the one current when it began. The walker and the corrected map they
    read are published whole, and what they replace is emptied or freed only
    after the readers that may still hold it have left (BeatAnalysisData::ReadSection).
*/
class BeatDetector : public zem::refcounted, private boost::noncopyable
{
public:
    /** Prepares one pass over a track of lengthInSamples at sampleRate; variance
        is the grid tolerance in percent of a beat. */
    BeatDetector(double sampleRate, int lengthInSamples, double variance, zem::refptr<BeatAnalysisData> data);
    ~BeatDetector() override;

    /** Analyses count samples; last marks the track's final block. A null right
        channel reads the left one as mono. */
    void process(const float* left, const float* right, int count, bool last);

    /** Set from any thread to abandon the pass at the next sample. */
    std::atomic<bool> stopRequested {false};

    /** The analysis data this detector fills and reads. */
    zem::refptr<BeatAnalysisData> data() const { return m_data; }
    /** The walker, null before the first grid build or load (not for the audio thread). */
    zem::refptr<BeatWalker> walker() const;
    /** Samples analysed so far (whole chunks). */
    int processedSamples() const { return m_processed; }
    int chunkSize() const { return m_chunkSize; }

    // Tempo values.
    /** The defined tempo when set, else the detected tempo. */
    double getEstimatedBPM() const;
    double getDetectedTempo() const;
    double getInitialDetectedTempo() const;
    int getEstimatedFirstBeatPosition() const;
    /** One beat at getEstimatedBPM(), in samples. */
    double getBeatLength() const;
    /** One beat at the detected tempo, in samples. */
    double getCurrentBeatLength() const;
    /** The tempo at sample x; valid (may be null) is cleared when there is none. */
    double getTempoAt(int x, bool* valid);
    /** The beat length at sample x; half a second when valid was cleared. */
    double getBeatLengthAt(int x, bool* valid);
    /** Accepted and ignored. */
    void setTempo(double bpm);
    /** A tempo that overrides the detected one everywhere (0 returns to it). */
    void setTempoForSampler(double bpm);
    /** Takes bpm as the track's tempo and rebuilds a regular grid from 0. */
    void setOriginalTempo(double bpm);
    /** Takes bpm as the track's tempo and rebuilds a regular grid through
        position (-1 keeps the grid's phase). */
    void setTempoAndBeatPosition(double bpm, int position);
    /** Takes bpm as the track's tempo (one the user typed) and places a regular
        grid at it where the analysed track's onsets put its beats and bars;
        false, changing nothing, where this detector did not analyse the whole
        track (a grid read from a side file) or the user placed the bars, the
        grid's phase or anchors by hand. */
    bool fitTempoToTrack(double bpm);
    /** Returns to the first tempo found, through the first bar. */
    void resetToInitialTempo();
    /** Scales the grid by m relative to the current multiplier (-1 returns to 1). */
    void setTempoMultiplier(double m);
    double tempoMultiplier() const { return m_tempoMultiplier; }
    void doubleTempo();
    void halveTempo();
    /** New tempo histogram limits; false when refused or unchanged. */
    bool setMinMaxBPM(int minBpm, int maxBpm);

    // Positions.
    int getFirstBarPosition();
    /** Places the first bar (-1 clears it and restores the beat phase offset). */
    void setFirstBarPosition(int position);
    /** The last beat before x, its beat in the bar (0 to 3) and the fraction of
        a beat since it. */
    void getPreviousBeatInfo(int x, int& position, int& beatInBar, double& fraction);
    /** The beat nearest to x, its beat in the bar and the fraction of a beat
        from the beat before x. */
    void getNearestBeatInfo(int x, int& position, int& beatInBar, double& fraction);
    /** The grid index of the beat before x, counted so bar starts are divisible by 4. */
    int getPreviousBeatAbsoluteIndex(int x);
    /** Maps a time on a uniform timeline onto the grid, in samples. */
    int convertAbsolutePositionToGridPosition(double seconds);
    /** The grid's beat at index (flat index); unchanged without a grid. */
    void getBeatPosition(int index, int& position);
    /** (position, index, anchor flag) triples of the grid, shifted by the phase
        offset and numbered so bar starts are divisible by 4. */
    int fillBeatTable(int* table, int capacity, int* count);
    int getBeatPhaseOffset() const;
    void setBeatPhaseOffset(int offset);
    void resetBeatPhaseOffset();

    // Anchors and index.
    int getAnchorCount();
    void setAnchor(int x, bool on);
    void setAnchorPosition(int from, int to);
    void offsetIndex(int n);

    // Side file.
    bool save(QString audioPath);
    /** Reads the side file; on success a new walker serves the loaded grid. */
    bool load(QString audioPath, bool keepStoredInitialTempo);
    /** Takes the mean of the grid's per-beat tempi as the track's tempo. */
    void refreshTempoAverage();

private:
    /** The walker and its corrected map as one query reads them; grid queries
        without a walker answer from the plain grid. */
    struct Grid
    {
        const BeatWalker* walker;
        const BeatMap* map;
    };
    class Reader;
    using WriteLock = std::lock_guard<std::recursive_mutex>;

    double tempoAt(const Grid& grid, int x, bool* valid) const;
    int firstBarPosition(const Grid& grid) const;
    /** Makes walker the one the queries use; the one it replaces goes once no
        query can still be using it. Under the write lock. */
    void publishWalker(zem::refptr<BeatWalker> walker);
    void chunkStep();
    void postProcess(bool last);
    /** Whether the tempo limits are the widest ones ("All Styles"): only there
        does the analysis choose the octave itself, and the named styles keep
        the octave their range forces. */
    bool fullTempoRange() const;
    /** The estimate of the histogram that names the tempo family: the data's
        (bass beats) or, where the bass line is too sparse to name it, that of every onset. */
    double histogramEstimate();
    /** The tempo the grid is built at: the histogram's estimate or, in the full
        range, the tempo the whole track's band onsets score best (Tempogram). Sets
        the onsets the walker follows and the factor kept until the next grid build. */
    double chooseTempo();
    /** The tempo the whole track's band onsets score best in the range, and
        the factor from base (the histogram's estimate) to it; base where no band
        has onsets to score. */
    double tempogramTempo(double base);
    /** chooseTempo() for a track without a bass line: the walker follows every onset. */
    double chooseTempoFromAllOnsets();
    /** Whether two tempi are octaves of one another. */
    static bool sameFamily(double a, double b);
    void beatDetected(int position, double strength, int types);
    /** In the full range, replaces the walker's grid by a regular one fitted to
        the whole track so far: its beat length, the beats' phase and the bars;
        where the music moves its tempo off any regular grid, by the beats its
        onsets keep (beat_grid_follow). */
    void fitGridToTheTrack();
    /** Takes the first bar start of the grid where the music has begun as the
        first beat position. */
    void findFirstBeat();
    bool plainGridMode(const Grid& grid) const;
    /** The phase offset in samples at the detected tempo. */
    int phaseShift() const;
    int barPhase(int index) const;
    /** The first grid beat that starts a bar, -1 for an empty grid. */
    int firstDownbeat() const;
    /** Makes the grid beat at position the downbeat again after a renumbering. */
    void keepDownbeat(int position);
    /** The first beat of the plain grid: the defined first bar, else the first beat position. */
    int plainGridStart() const;
    /** The walker's beat nearest to x (against the defined first bar's phase
        when one is set), its beat in the bar and the walker's fraction. */
    void walkerBeatNear(const Grid& grid, int x, int& position, int& beatInBar, double& fraction) const;
    /** Steps at back by whole steps until it lies before x, turning beatInBar back with it. */
    static void stepBackBefore(int x, int step, long long& at, int& beatInBar);

    zem::refptr<BeatAnalysisData> m_data;
    // The walker as the pass and the edits use it (under the write lock) and as the
    // queries find it (inside a read section of the data).
    zem::refptr<BeatWalker> m_walker;
    std::atomic<const BeatWalker*> m_publishedWalker {nullptr};
    // Held by the pass (a chunk or a grid build at a time), the side file and the edits;
    // edits call one another. The chunk buffers are the pass's own.
    mutable std::recursive_mutex m_writeLock;
    int m_chunkSize;
    int m_processed = 0;
    double m_sampleRate;
    int m_trackLength;
    double m_decay;
    std::unique_ptr<BeatDetectorLine> m_bands[3];
    double m_variance;
    int m_onsetPosition[3][2];
    double m_onsetEnergy[3][2];
    int m_slot = 0;
    long long m_nextEstimate;
    int m_pendingPosition = -1;
    double m_pendingStrength = 0.0;
    int m_pendingTypes = 0;
    std::vector<float> m_left;
    std::vector<float> m_right;
    int m_fill = 0;
    double m_tempoMultiplier = 1.0;
    // Votes of the intervals between beats of any band (the data's histogram
    // counts bass beats only): the tempo of a track without bass beats.
    BPMMap m_onsetHistogram;
    // The tempo score's buffers, kept from one grid build to the next.
    Tempogram::Workspace m_tempogramWorkspace;
    // The band flags of the onsets that time the track, and the factor from the
    // histogram's estimate to the chosen tempo (its family member and octave), as
    // the last grid build found them.
    int m_pulseTypes = BeatMap::TYPE_BASS;
    bool m_familyFromOnsets = false;
    double m_octave = 1.0;
    // Every chunk's band energies, for the grid fitted to the whole track.
    BeatGridFit m_gridFit;
    // The same energies for the tempo, steady wherever the chunks' edges fall.
    TempoEnvelope m_tempoEnvelope;
};
