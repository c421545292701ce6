#pragma once
#include "foundation/base/refcounted.h"

#include <boost/noncopyable.hpp>

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

/**
    The beats of one track as sample positions, each with a strength and a type.

    As the raw map it collects the detector's onsets (strength = onset energy,
    type = the bands that found it). As a corrected map it holds the regular
    beat grid (type = the beat's index from the grid's first beat, strength -1
    for an anchor the user pinned). Beats live in buckets of ten slots, one
    bucket per bucket size of samples, so neighbour searches stay cheap; an
    optional flat, ordered copy of the positions serves lookups by index from
    other threads.

    Threads: one thread at a time builds, edits and searches the map. Only
    getBeatPosition() may run on other threads (the audio thread among them),
    concurrently with edits: it takes no lock and neither allocates nor frees.
    Each edit builds a new flat index and publishes it whole, so a reader sees
    either the grid before the edit or the one after it, never a part of one.
    A map that is not being changed may be searched from any number of threads
    (the current corrected map of BeatAnalysisData is never changed while it
    is current).
*/
class BeatMap : public zem::refcounted, private boost::noncopyable
{
public:
    static const int TYPE_BASS = 1;
    static const int TYPE_MEDIUM = 2;
    static const int TYPE_HIGH = 4;

    /** Slots per bucket. */
    static const int SLOTS_PER_BUCKET = 10;

    /** One beat as the searches report it; an empty slot holds position -1. */
    struct Beat
    {
        int position = -1;
        double strength = 0.0;
        int type = 0;
    };

    /** Creates an empty map covering trunc(lengthInSeconds) + 1 buckets of
        bucketSize samples; indexed says whether the flat index is maintained. */
    BeatMap(double lengthInSeconds, int bucketSize, bool indexed);
    ~BeatMap() override;

    /** Empties every slot and discards the flat index. */
    void reset();
    /** Makes this map a copy of other: its beats, flags and anchor count (a map
        being built takes the grid it edits this way; the other map is only read). */
    void assign(const BeatMap& other);

    /** Stores a beat in its bucket in ascending order; positions outside the map
        are ignored, a full bucket drops it (or, sorting first, loses its last beat). */
    void addBeat(int position, double strength, int type);
    /** Removes the first beat at exactly position, if any. */
    void removeBeat(int position);

    /** The first beat after x (strictly); position -1 when there is none.
        Every output pointer may be null. */
    void getNextBeat(int x, int* position, double* strength, int* type) const;
    /** The last beat before x (strictly); position -1 when there is none. */
    void getPreviousBeat(int x, int* position, double* strength, int* type) const;
    /** The first beat after x that has the bass flag; position -1 when none. */
    void getNextBassBeat(int x, int* position, double* strength, int* type) const;
    /** The last beat before x that has the bass flag; position -1 when none. */
    void getPreviousBassBeat(int x, int* position, double* strength, int* type) const;
    /** The first beat after x that has one of the flags in types; position -1 when none. */
    void getNextBeatOfType(int x, int types, int* position, double* strength, int* type) const;
    /** The last beat before x that has one of the flags in types; position -1 when none. */
    void getPreviousBeatOfType(int x, int types, int* position, double* strength, int* type) const;
    /** The beat nearest to x (a tie goes to the later one); position -1,
        strength 0 and type 0 for an empty map. */
    void getNearestBeat(int x, int* position, double* strength, int* type) const;
    /** The first beat after x; x + 10000 when the search passes the highest
        filled slot, x + bucket size when it runs off the map. */
    int getNextBeatPosition(int x) const;
    /** The last beat before x, or x - 10000 when there is none. */
    int getPreviousBeatPosition(int x) const;
    /** True when a beat lies at or after min(a, b) and before max(a, b). */
    bool isThereABeatInRange(int a, int b) const;

    /** Writes (position, type, anchor flag) triples from the start while they
        fit into capacity ints; returns and stores the number written. */
    int fillBeatTable(int* table, int capacity, int* count) const;
    /** Allocates a table of every occupied position in order; the caller
        deletes it with delete[]. */
    void getBeatTable(int*& table, int& count) const;
    /** The flat index's entry at index, or -1 when it cannot answer. Safe from
        any thread while the map is edited; takes no lock, allocates nothing. */
    void getBeatPosition(int index, int* position) const;
    /** Rebuilds and publishes the flat index when the map is indexed. */
    void refreshBeatPosIndexed();
    /** Nothing to prepare; kept for callers that announce a refresh. */
    void prepareRefreshBeatPosIndexed();

    /** Writes a regular grid at bpm through position (position -1 keeps the
        first beat's phase), numbered so the beat at position is a downbeat. */
    void setTempoAndBeatPosition(double bpm, int position);
    /** Writes a grid of the given beats (positions in order), numbered from
        firstIndex; beats outside the map are left out. */
    void setBeats(const std::vector<int>& positions, int firstIndex);
    /** Pins (on) or releases the beat at exactly position; releasing re-spaces
        the beats between the neighbouring anchors. */
    void setAnchor(int position, bool on);
    /** Moves the beat nearest to from onto to and re-spaces the grid around it;
        returns the bar phase correction (modulo 4), 0 when refused. A target
        outside the map is refused, and no beat is added past the track's end. */
    int setAnchorPosition(int from, int to, double beatLength);
    /** Renumbers the beats 0, 1, 2, ... (fromZero) or consecutively from the
        first beat's own index. */
    void reIndexMap(bool fromZero);
    /** Moves every beat by trunc(samples); beats that would become negative are dropped. */
    void shiftMapPosition(double samples);
    /** Renumbers the beats from the first beat's index plus offset (kept non-negative). */
    void offsetIndex(int offset);
    /** Number of anchors, cached until recount is asked for. A reader of a map
        that is not being changed may call it from any thread. */
    int getAnchorCount(bool recount) const;

    /** Whether refreshBeatPosIndexed() maintains the flat index. */
    bool isIndexed() const { return m_indexed; }
    void setIndexed(bool indexed) { m_indexed = indexed; }

    double length() const { return m_length; }
    int bucketSize() const { return m_bucketSize; }
    int bucketCount() const { return m_bucketCount; }
    /** The highest slot ever filled; forward searches stop above it. */
    int highestSlot() const { return m_highestSlot; }
    /** Number of occupied slots. */
    int beatCount() const;
    /** Every beat in position order: a copy, for walks that change the map. */
    std::vector<Beat> beats() const;

private:
    using Slot = Beat;

    int slotCount() const { return int(m_slots.size()); }
    bool isEmpty(int slot) const { return m_slots[size_t(slot)].position == -1; }
    // Slot-level searches; -1 when nothing is found.
    int nextSlot(long long after) const;
    int previousSlot(long long before) const;
    int nearestSlot(long long x) const;
    int slotOfPosition(int position) const;
    // Storage changes without touching the flat index.
    bool insert(int position, double strength, int type);
    bool erase(int position);
    void reAdd(const Slot& beat, double strength, int type);
    void emptySlots();
    void reIndex(bool fromZero);
    std::vector<Slot> beatsBefore(long long x) const;
    std::vector<Slot> beatsAfter(long long x) const;
    static void output(const Slot* beat, int* position, double* strength, int* type);

    double m_length;
    int m_bucketSize;
    int m_bucketCount;
    std::vector<Slot> m_slots;
    int m_highestSlot = -1;
    bool m_indexed;
    // A cache that readers on the loader, idle and audio threads fill in.
    mutable std::atomic<int> m_anchorCount {-1};

    /** An ordered copy of the occupied positions; never changed once published. */
    struct FlatIndex
    {
        std::vector<int> positions;
    };
    // Replaces the published index (null: none) and frees retired ones no reader can hold.
    void publish(std::unique_ptr<const FlatIndex> index);
    void freeRetiredIndexes();

    std::atomic<const FlatIndex*> m_flatIndex {nullptr};
    // Readers inside getBeatPosition(); the editing thread frees a retired
    // index only after seeing none (see freeRetiredIndexes()).
    mutable std::atomic<int> m_readers {0};
    // Replaced indexes not freed yet; editing thread only.
    std::vector<std::unique_ptr<const FlatIndex>> m_retired;
};
