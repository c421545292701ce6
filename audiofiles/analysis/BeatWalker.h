#pragma once
#include "audiofiles/analysis/BeatAnalysisData.h"
#include "audiofiles/analysis/BeatMap.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <boost/noncopyable.hpp>

/**
    Turns the raw onsets of a track into a regular beat grid and answers grid
    queries.

    From a tempo estimate it looks for runs of bass onsets (or of the onsets
    of the pulse types the detector sets) one beat apart
    (within the variance, in percent of a beat), keeps the phase family with
    the most beats, fills the gaps, extends the grid to both ends of the track
    snapping to nearby bass onsets, numbers the beats, finds the downbeat and
    smooths the positions. Each grid is built in the write half of the data's
    corrected maps and then switched in. A grid edit, too, is made on a copy of
    the current map in the write half and switched in, so the current map never
    changes while other threads may search it (see BeatAnalysisData).

    Threads: building, edits and the queries on the current map run on one
    thread at a time. Other threads ask through a BeatAnalysisData::ReadSection
    and the const queries that take the map it found.
*/
class BeatWalker : public zem::refcounted, private boost::noncopyable
{
public:
    /** Takes the raw map and the current corrected map from data. */
    BeatWalker(zem::refptr<BeatAnalysisData> data, double sampleRate, int trackLength, double variance);
    ~BeatWalker() override;

    /** Builds a new grid at the estimate; early (or an estimate more than 1 %
        away from the current BPM) makes the estimate the current BPM first. */
    void buildCorrectedMap(double estimatedBpm, bool early);

    // Grid edits on the current map.
    void setAnchor(int position, bool on);
    /** Moves the beat nearest to from onto to and adjusts the bar phase. */
    void setAnchorPosition(int from, int to);
    void shiftMapPosition(double samples);
    void offsetIndex(int offset);
    /** Anchors of the current map; 0 without a map. */
    int getAnchorCount(bool recount);
    int fillBeatTable(int* table, int capacity, int* count);
    void getBeatPosition(int index, int& position);
    /** A regular grid at bpm through position; bpm becomes the current BPM. */
    void setTempoAndBeatPosition(double bpm, int position);
    /** A grid of the given beats (positions in order) numbered from firstIndex;
        bpm becomes the current BPM. */
    void setBeats(const std::vector<int>& positions, int firstIndex, double bpm);
    /** Keeps every other beat (those on the bar's even beats) and halves the tempo. */
    void halveTempo();
    /** Inserts a beat between every two and doubles the tempo. */
    void doubleTempo(int halfBeatLength);

    // Queries on the current map.
    int getNextBeatPosition(int x);
    int getPreviousBeatPosition(int x);
    void getNextBeat(int x, int* position, int* index, double* strength);
    void getPreviousBeat(int x, int* position, int* index, double* strength);
    /** The nearest grid beat's position and index (the original phase and 0 on
        an empty grid) and the fraction of a beat from it to x, in [0, 1) for
        beats before x. */
    void getNearestBeatInfo(int x, int& position, int& index, double& fraction);
    /** getNearestBeatInfo() on the given map (the current one as a reader found it). */
    void nearestBeatInfo(const BeatMap& map, int x, int& position, int& index, double& fraction) const;
    /** One beat at the current BPM, in samples. */
    double getBeatLength() const;

    /** The band flags of the raw onsets the builder walks on: the bass alone
        unless set otherwise (a track without bass beats walks on all of them). */
    void setPulseTypes(int types) { m_pulseTypes = types; }
    int pulseTypes() const { return m_pulseTypes; }

    // Onset functions of the builder (the raw map's onsets of the pulse types).
    bool hasNextAlignedBeats(int position, int count, bool strict);
    int findNextBeat(int position, int depth);
    int findPreviousBeat(int position, int depth);
    int findActualBeat(int position);
    bool isActualBeat(int position);
    void fixTimeGrid(zem::refptr<BeatMap> map, int start);
    void harmonizeGroup(zem::refptr<BeatMap> map, int position);
    void averageFilter(zem::refptr<BeatMap> map);

    /** The current (read) map. */
    zem::refptr<BeatMap> currentMap() const { return m_currentMap; }

private:
    double tolerance() const;
    /** One direction of harmonizeGroup: beats whose distance to the chain, in
        beats, has a fractional part below 'below' or above 'above' join the group. */
    void harmonizePass(BeatMap& map, int nearest, int group, bool forward, double below, double above);
    /** The first raw bass onset strictly within the tolerance around position, or -1. */
    int onsetNear(int position);
    void smooth(BeatMap& map);
    /** Applies edit to a copy of the current map and makes the copy current. */
    template <typename Edit>
    void editCurrentMap(Edit&& edit);

    double m_sampleRate;
    int m_trackLength;
    double m_variance;
    zem::refptr<BeatMap> m_rawMap;
    zem::refptr<BeatMap> m_currentMap;
    zem::refptr<BeatAnalysisData> m_data;
    int m_pulseTypes = BeatMap::TYPE_BASS;
};
