/*
 * Stores a track's beats in one sorted slot array divided into buckets, answers neighbour searches
 * on it and rewrites regular grids around user edits. A position divided by the bucket size picks
 * the bucket, so insert(), erase() and the searches start near their target. Inserting and erasing
 * move neighbouring slots, so walks that edit copy a beat first and go on by its position, not its
 * slot number. The slot array is private to the editing thread; an edit reaches getBeatPosition()
 * on other threads once refreshBeatPosIndexed() has copied the positions and publish() has swapped
 * the copy in.
 */
#include "audiofiles/analysis/BeatMap.h"

#include "foundation/utils/SaturatingCast.h"
#include "audiofiles/AudioFilesLog.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {
constexpr int slotsPerBucket = BeatMap::SLOTS_PER_BUCKET;
// Compared with == throughout, which is exact because the value is stored and copied as it is and
// never computed.
constexpr double anchorStrength = -1.0;
// Keeps the slot arrays addressable with 32-bit slot numbers.
constexpr int maximumBucketCount = INT_MAX / slotsPerBucket - 1;

} // namespace

// The grid functions take bucketSize as the samples in one second, so a bucket covers a second:
// 180.5 seconds give 181 buckets and 1810 slots.
BeatMap::BeatMap(double lengthInSeconds, int bucketSize, bool indexed)
    : m_length(lengthInSeconds)
    , m_bucketSize(bucketSize)
    , m_indexed(indexed)
{
    if (m_bucketSize < 1) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "bucket size must be positive:" << bucketSize;
        m_bucketSize = 1;
    }
    double buckets = std::trunc(lengthInSeconds) + 1.0;
    // Written as a negated comparison so that a length that is not a number lands here too and
    // becomes an empty track with one bucket.
    if (!(buckets >= 1.0)) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "length must not be negative:" << lengthInSeconds;
        buckets = 1.0;
        m_length = 0.0;
    } else if (buckets > double(maximumBucketCount)) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "length too large:" << lengthInSeconds;
        buckets = double(maximumBucketCount);
        // Keeps the rule that the bucket count is trunc(length) + 1 after the cut.
        m_length = buckets - 1.0;
    }
    m_bucketCount = int(buckets);
    m_slots.resize(size_t(m_bucketCount) * slotsPerBucket);
}

// The published index is held by a bare atomic pointer and has to be deleted by hand; the retired
// ones go with their unique_ptrs.
BeatMap::~BeatMap()
{
    // No reader may use a map that is being destroyed.
    delete m_flatIndex.load();
}

// Leaves m_highestSlot where it was. It is an upper bound for forward searches, so a value that is
// too high costs time but misses no beat.
void BeatMap::emptySlots()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot());
}

void BeatMap::reset()
{
    emptySlots();
    // Without a published index, getBeatPosition() answers -1 for every index.
    publish(nullptr);
}

void BeatMap::assign(const BeatMap& other)
{
    if (&other == this)
        return;
    m_length = other.m_length;
    m_bucketSize = other.m_bucketSize;
    m_bucketCount = other.m_bucketCount;
    m_slots = other.m_slots;
    m_highestSlot = other.m_highestSlot;
    m_indexed = other.m_indexed;
    m_anchorCount.store(other.m_anchorCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Builds an index of its own instead of sharing other's pointer, because each map frees the
    // index it published.
    if (m_indexed)
        refreshBeatPosIndexed();
    else
        publish(nullptr);
}

int BeatMap::beatCount() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.position != -1; }));
}

std::vector<BeatMap::Beat> BeatMap::beats() const
{
    // LLONG_MIN lies before any int position, so the walk starts at the first beat. Other full
    // walks in this class start the same way.
    return beatsAfter(LLONG_MIN);
}

// Relies on a bucket's beats being packed at its front in ascending order, so the first empty slot
// ends them. A beat equal to a stored one goes behind it, and both stay. Returns false when the
// beat was not stored; the flat index is left to the caller.
bool BeatMap::insert(int position, double strength, int type)
{
    const int bucket = position / m_bucketSize;
    if (bucket < 0 || bucket >= m_bucketCount)
        return false;
    const int first = bucket * slotsPerBucket;
    for (int slot = first; slot < first + slotsPerBucket; ++slot) {
        Slot& here = m_slots[size_t(slot)];
        if (here.position == -1) {
            here = Slot {position, strength, type};
            m_highestSlot = std::max(m_highestSlot, slot);
            return true;
        }
        if (here.position > position) {
            // Runs from the bucket's end downwards so that each slot is read before it is
            // overwritten. With 100 and 300 stored, adding 200 moves 300 to the third slot; in a
            // full bucket the last beat is overwritten.
            for (int s = first + slotsPerBucket - 1; s > slot; --s)
                m_slots[size_t(s)] = m_slots[size_t(s - 1)];
            here = Slot {position, strength, type};
            // The bucket's last beat may now sit above the highest slot; forward
            // searches must still reach it.
            int last = first + slotsPerBucket - 1;
            while (last > slot && isEmpty(last))
                --last;
            m_highestSlot = std::max(m_highestSlot, last);
            return true;
        }
    }
    qCDebug(lcAudioFiles) << Q_FUNC_INFO << "detected beat not saved" << position;
    return false;
}

// Closes the gap by moving the bucket's later beats down, which keeps them packed for insert().
// Position -1 is refused because it would match an empty slot. m_highestSlot is not lowered, as it
// may be too high but not too low.
bool BeatMap::erase(int position)
{
    const int bucket = position / m_bucketSize;
    if (bucket < 0 || bucket >= m_bucketCount || position == -1)
        return false;
    const int first = bucket * slotsPerBucket;
    const int end = first + slotsPerBucket;
    for (int slot = first; slot < end; ++slot) {
        if (m_slots[size_t(slot)].position != position)
            continue;
        for (int s = slot; s < end - 1; ++s)
            m_slots[size_t(s)] = m_slots[size_t(s + 1)];
        m_slots[size_t(end - 1)] = Slot();
        return true;
    }
    return false;
}

// Changes strength and type in place of the old values. The beat passed in must be a copy, not a
// reference into m_slots: erase() moves the next beat into that slot, and insert() would then read
// the wrong position.
void BeatMap::reAdd(const Slot& beat, double strength, int type)
{
    erase(beat.position);
    insert(beat.position, strength, type);
}

// On an indexed map this copies all positions again for one beat, which is why the bulk writers
// call insert() and refresh once at the end.
void BeatMap::addBeat(int position, double strength, int type)
{
    insert(position, strength, type);
    refreshBeatPosIndexed();
}

void BeatMap::removeBeat(int position)
{
    if (erase(position))
        refreshBeatPosIndexed();
}

// Starts at the bucket that after falls in, since earlier buckets hold smaller positions: with
// 44100 samples a bucket, after = 100000 starts at slot 20. Values before or beyond the map start
// at its first or last bucket. The comparison is strict, so a walk that passes on the position it
// found moves forward.
int BeatMap::nextSlot(long long after) const
{
    long long bucket = after / m_bucketSize;
    bucket = std::min<long long>(m_bucketCount - 1, bucket);
    const int start = bucket < 0 ? 0 : int(bucket) * slotsPerBucket;
    const int stop = std::min(m_highestSlot, slotCount() - 1);
    for (int slot = start; slot <= stop; ++slot) {
        const int position = m_slots[size_t(slot)].position;
        if (position != -1 && position > after)
            return slot;
    }
    return -1;
}

// Mirrors nextSlot(), starting at the last slot of the bucket: before = 100000 with 44100 samples
// a bucket starts at slot 29. There is no lower bound like m_highestSlot, so without an earlier
// beat it runs down to slot 0.
int BeatMap::previousSlot(long long before) const
{
    long long bucket = before / m_bucketSize;
    bucket = std::min<long long>(m_bucketCount - 1, bucket);
    const int start = (bucket < 0 ? 0 : int(bucket)) * slotsPerBucket + slotsPerBucket - 1;
    for (int slot = start; slot >= 0; --slot) {
        const int position = m_slots[size_t(slot)].position;
        if (position != -1 && position < before)
            return slot;
    }
    return -1;
}

// The searches are strict, so x + 1 and x - 1 let both find a beat exactly at x. With beats at 100
// and 200, x = 150 is 50 from either and gives 200.
int BeatMap::nearestSlot(long long x) const
{
    const int before = previousSlot(x + 1);
    const int after = nextSlot(x - 1);
    if (before < 0)
        return after;
    if (after < 0)
        return before;
    const long long toBefore = x - m_slots[size_t(before)].position;
    const long long toAfter = m_slots[size_t(after)].position - x;
    return toBefore < toAfter ? before : after;
}

int BeatMap::slotOfPosition(int position) const
{
    const int bucket = position / m_bucketSize;
    if (bucket < 0 || bucket >= m_bucketCount || position == -1)
        return -1;
    for (int slot = bucket * slotsPerBucket; slot < (bucket + 1) * slotsPerBucket; ++slot)
        if (m_slots[size_t(slot)].position == position)
            return slot;
    return -1;
}

// A null beat is written out as an empty slot: position -1, strength 0, type 0.
void BeatMap::output(const Slot* beat, int* position, double* strength, int* type)
{
    const Slot none;
    if (beat == nullptr)
        beat = &none;
    if (position)
        *position = beat->position;
    if (strength)
        *strength = beat->strength;
    if (type)
        *type = beat->type;
}

// When no beat follows, position alone is written; strength and type keep what the caller had in
// them.
void BeatMap::getNextBeat(int x, int* position, double* strength, int* type) const
{
    const int slot = nextSlot(x);
    if (slot >= 0)
        output(&m_slots[size_t(slot)], position, strength, type);
    else if (position)
        *position = -1;
}

void BeatMap::getPreviousBeat(int x, int* position, double* strength, int* type) const
{
    const int slot = previousSlot(x);
    if (slot >= 0)
        output(&m_slots[size_t(slot)], position, strength, type);
    else if (position)
        *position = -1;
}

void BeatMap::getNextBassBeat(int x, int* position, double* strength, int* type) const
{
    getNextBeatOfType(x, TYPE_BASS, position, strength, type);
}

void BeatMap::getPreviousBassBeat(int x, int* position, double* strength, int* type) const
{
    getPreviousBeatOfType(x, TYPE_BASS, position, strength, type);
}

void BeatMap::getNextBeatOfType(int x, int types, int* position, double* strength, int* type) const
{
    for (int slot = nextSlot(x); slot >= 0; slot = nextSlot(m_slots[size_t(slot)].position)) {
        // Both sides are bit masks, so one shared flag is enough: types 5 (bass or high) accepts a
        // beat of type 6 (medium and high).
        if (m_slots[size_t(slot)].type & types) {
            output(&m_slots[size_t(slot)], position, strength, type);
            return;
        }
    }
    if (position)
        *position = -1;
}

void BeatMap::getPreviousBeatOfType(int x, int types, int* position, double* strength, int* type) const
{
    for (int slot = previousSlot(x); slot >= 0; slot = previousSlot(m_slots[size_t(slot)].position)) {
        if (m_slots[size_t(slot)].type & types) {
            output(&m_slots[size_t(slot)], position, strength, type);
            return;
        }
    }
    if (position)
        *position = -1;
}

void BeatMap::getNearestBeat(int x, int* position, double* strength, int* type) const
{
    const int slot = nearestSlot(x);
    output(slot >= 0 ? &m_slots[size_t(slot)] : nullptr, position, strength, type);
}

// Walks the slots itself because it has to tell two misses apart: passing m_highestSlot, and
// reaching the end of the array, which happens when the highest slot is the very last one. The
// sums are made in long long and clamped, so x near INT_MAX does not overflow.
int BeatMap::getNextBeatPosition(int x) const
{
    long long bucket = std::min<long long>(m_bucketCount - 1, x / m_bucketSize);
    const int start = bucket < 0 ? 0 : int(bucket) * slotsPerBucket;
    for (int slot = start; slot < slotCount(); ++slot) {
        if (slot > m_highestSlot)
            return zemUtils::clampToInt((long long)x + 10000);
        const int position = m_slots[size_t(slot)].position;
        if (position != -1 && position > x)
            return position;
    }
    return zemUtils::clampToInt((long long)x + m_bucketSize);
}

int BeatMap::getPreviousBeatPosition(int x) const
{
    const int slot = previousSlot(x);
    return slot >= 0 ? m_slots[size_t(slot)].position : zemUtils::clampToInt((long long)x - 10000);
}

// Searching from low - 1 includes a beat at low itself, and long long keeps that from overflowing
// at INT_MIN. With a equal to b the range is empty and the answer is false.
bool BeatMap::isThereABeatInRange(int a, int b) const
{
    const long long low = std::min(a, b);
    const long long high = std::max(a, b);
    const int slot = nextSlot(low - 1);
    return slot >= 0 && m_slots[size_t(slot)].position < high;
}

int BeatMap::fillBeatTable(int* table, int capacity, int* count) const
{
    int written = 0;
    if (count)
        *count = 0;
    if (table == nullptr)
        return 0;
    // Whole triples only: a capacity of 10 ints has room for 3 beats and leaves the last int
    // untouched. A negative capacity counts as none.
    const int room = std::max(0, capacity) / 3;
    for (int slot = nextSlot(LLONG_MIN); slot >= 0 && written < room; slot = nextSlot(m_slots[size_t(slot)].position)) {
        const Slot& beat = m_slots[size_t(slot)];
        table[3 * written] = beat.position;
        table[3 * written + 1] = beat.type;
        table[3 * written + 2] = beat.strength == anchorStrength ? 1 : 0;
        ++written;
        if (count)
            *count = written;
    }
    return written;
}

// The table is sized by one pass and filled by a second, so the map must not change in between. An
// empty map still allocates an array that the caller has to delete.
void BeatMap::getBeatTable(int*& table, int& count) const
{
    count = beatCount();
    table = new int[size_t(count)];
    int n = 0;
    for (const Slot& slot : m_slots)
        if (slot.position != -1)
            table[n++] = slot.position;
}

void BeatMap::getBeatPosition(int index, int* position) const
{
    if (position == nullptr)
        return;
    // Announce the read before taking the pointer: the editor frees a retired
    // index only after it saw no reader here, and a reader that comes later
    // can only load the index published after the retired one.
    m_readers.fetch_add(1);
    const FlatIndex* flat = m_flatIndex.load();
    int found = -1;
    // Both bounds are fixed for the lifetime of the map or of this index.
    if (flat && index >= 0 && size_t(index) < flat->positions.size()
        && (long long)index < (long long)m_bucketCount * slotsPerBucket - 1)
        found = flat->positions[size_t(index)];
    // The position has been copied to found by now. After this decrement the editing thread may
    // free the index, so flat must not be used below.
    m_readers.fetch_sub(1);
    *position = found;
}

// Called after the slots are final. The copy is completed before publish() makes it visible, and a
// map that is not indexed keeps whatever was published before.
void BeatMap::refreshBeatPosIndexed()
{
    if (!m_indexed)
        return;
    std::unique_ptr<FlatIndex> index(new FlatIndex);
    index->positions.reserve(size_t(beatCount()));
    // Every occupied slot is copied, the one at the highest slot included, so the
    // last beat of a grid stays reachable by index.
    for (const Slot& slot : m_slots)
        if (slot.position != -1)
            index->positions.push_back(slot.position);
    publish(std::move(index));
}

// Takes ownership over into the atomic pointer. The replaced index is parked in m_retired rather
// than deleted, because a reader may have loaded it just before the exchange.
void BeatMap::publish(std::unique_ptr<const FlatIndex> index)
{
    const FlatIndex* previous = m_flatIndex.exchange(index.release());
    if (previous)
        m_retired.emplace_back(previous);
    freeRetiredIndexes();
}

void BeatMap::freeRetiredIndexes()
{
    // Why this is safe (every operation on both atomics is sequentially
    // consistent): a reader still holding a retired index loaded it before the
    // exchange that retired it, so its increment of m_readers came before that
    // exchange too, and before the load below. Reading 0 here means its
    // decrement came before this load as well, and the read-modify-writes on
    // m_readers chain its release to this acquire: its read of the index
    // happens before the free. Readers arriving later load a newer index.
    // While readers keep coming, retired indexes wait for the next edit (or
    // the destructor); readers stay inside for a few loads only.
    if (!m_retired.empty() && m_readers.load() == 0)
        m_retired.clear();
}

void BeatMap::prepareRefreshBeatPosIndexed() {}

// A cached -1 means not counted yet. Relaxed order is enough: threads that count an unchanged map
// at the same time store the same number, and no other data depends on it.
int BeatMap::getAnchorCount(bool recount) const
{
    const int cached = m_anchorCount.load(std::memory_order_relaxed);
    if (cached != -1 && !recount)
        return cached;
    int anchors = 0;
    for (int slot = nextSlot(LLONG_MIN); slot >= 0; slot = nextSlot(m_slots[size_t(slot)].position)) {
        const Slot& beat = m_slots[size_t(slot)];
        if (beat.strength == anchorStrength)
            ++anchors;
    }
    m_anchorCount.store(anchors, std::memory_order_relaxed);
    return anchors;
}

// Without fromZero the first beat keeps its index and the others count on from it: a first index
// of 5 gives 5, 6, 7. A running value of 0 means that the beat's own index is taken. The flat
// index is left to the caller.
void BeatMap::reIndex(bool fromZero)
{
    int k = 0;
    int running = 0;
    long long cursor = LLONG_MIN;
    for (int slot = nextSlot(cursor); slot >= 0; slot = nextSlot(cursor)) {
        const Slot beat = m_slots[size_t(slot)];
        int index;
        if (fromZero) {
            index = k++;
        } else {
            index = running != 0 ? running : beat.type;
            running = index + 1;
        }
        reAdd(beat, beat.strength, index);
        cursor = beat.position;
    }
}

void BeatMap::reIndexMap(bool fromZero)
{
    reIndex(fromZero);
    refreshBeatPosIndexed();
}

void BeatMap::shiftMapPosition(double samples)
{
    const long long shift = zemUtils::truncToInt(samples);
    long long cursor = LLONG_MIN;
    for (int slot = nextSlot(cursor); slot >= 0; slot = nextSlot(cursor)) {
        const Slot beat = m_slots[size_t(slot)];
        erase(beat.position);
        const long long moved = beat.position + shift;
        // Negative positions must be filtered out here: integer division rounds toward zero, so
        // insert() would put a position such as -5 into bucket 0. The sum is a long long, so it
        // can be tested against INT_MAX before the cast.
        if (moved >= 0 && moved <= INT_MAX)
            insert(int(moved), beat.strength, beat.type);
        cursor = moved;
    }
    refreshBeatPosIndexed();
}

void BeatMap::offsetIndex(int offset)
{
    int n = 0;
    long long cursor = LLONG_MIN;
    for (int slot = nextSlot(cursor); slot >= 0; slot = nextSlot(cursor)) {
        const Slot beat = m_slots[size_t(slot)];
        if (n == 0)
            n = offset + beat.type;
        // Adding 4 lifts a negative start by a whole bar and so keeps the place in the bar: a
        // first index of 0 with offset -1 gives 3, then 4, 5. One addition covers sums down to -4.
        if (n < 0)
            n += 4;
        reAdd(beat, beat.strength, n);
        ++n;
        cursor = beat.position;
    }
    refreshBeatPosIndexed();
}

void BeatMap::setTempoAndBeatPosition(double bpm, int position)
{
    // At 44100 samples a bucket, 120 BPM gives 22050 samples a beat. Tempos that are zero,
    // negative, not a number or so fast that a beat is under one sample are refused below before
    // anything has changed.
    const double beatLength = m_bucketSize * 60.0 / bpm;
    if (!(bpm > 0.0) || !std::isfinite(beatLength) || beatLength < 1.0) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "refused tempo:" << bpm;
        return;
    }
    m_indexed = false;
    // The first beat's position has to be read before emptySlots() wipes it, as it carries the
    // phase for position -1.
    const int first = nextSlot(LLONG_MIN);
    const int p0 = first >= 0 ? m_slots[size_t(first)].position : -1;
    // The previous grid's index stays published until the new grid replaces
    // it, so readers on other threads never see the map empty in between.
    emptySlots();

    const double e = position == -1 ? p0 : position;
    // Steps back from the given beat by whole beats to the first one in the track. With a beat of
    // 22050 samples and position 50000, two beats lie before it, the first at 5900; g is then 2,
    // so the beat at 50000 gets index 4.
    const long long beatsBefore = (long long)std::trunc(e / beatLength);
    const double f = std::trunc(e - double(beatsBefore) * beatLength);
    // The beat at position gets an index divisible by 4: a downbeat.
    const int g = position == -1 ? 0 : int(4 - beatsBefore % 4);
    const double end = double(m_bucketSize) * m_length;
    for (long long k = 0;; ++k) {
        // Computed afresh from k, so the truncation to whole samples does not add up along the
        // track.
        const double at = f + double(k) * beatLength;
        if (!(at < end))
            break;
        insert(zemUtils::truncToInt(at), 0.0, zemUtils::clampToInt(g + k));
    }
    // From here on the map keeps a flat index even if it was created without one; otherwise the
    // refresh below would return at once.
    m_indexed = true;
    m_anchorCount = 0;
    reIndex(false);
    refreshBeatPosIndexed();
}

void BeatMap::setBeats(const std::vector<int>& positions, int firstIndex)
{
    m_indexed = false;
    // As in setTempoAndBeatPosition(), the previous grid's index stays published
    // until the new grid replaces it.
    emptySlots();
    int index = firstIndex;
    // The index advances for stored beats only, so the numbering has no gap where a beat was left
    // out: from 3, a stored, a refused and a stored beat give 3 and 4.
    for (int position : positions)
        if (insert(position, 0.0, index))
            ++index;
    m_indexed = true;
    m_anchorCount = 0;
    refreshBeatPosIndexed();
}

// Nearest beat first, so positions descend; setAnchorPosition() relies on that to stop at the
// anchor. The beats are copies, so the caller may erase them while walking the list.
std::vector<BeatMap::Slot> BeatMap::beatsBefore(long long x) const
{
    std::vector<Slot> beats;
    for (int slot = previousSlot(x); slot >= 0; slot = previousSlot(m_slots[size_t(slot)].position))
        beats.push_back(m_slots[size_t(slot)]);
    return beats;
}

std::vector<BeatMap::Slot> BeatMap::beatsAfter(long long x) const
{
    std::vector<Slot> beats;
    for (int slot = nextSlot(x); slot >= 0; slot = nextSlot(m_slots[size_t(slot)].position))
        beats.push_back(m_slots[size_t(slot)]);
    return beats;
}

void BeatMap::setAnchor(int position, bool on)
{
    m_indexed = false;
    const int nearest = nearestSlot(position);
    if (nearest >= 0) {
        const Slot beat = m_slots[size_t(nearest)];
        const bool isAnchor = beat.strength == anchorStrength;
        // Needs a beat exactly at position, not just a near one, and does nothing when the beat is
        // already in the wanted state, which keeps the anchor count from being changed twice.
        if (beat.position == position && on != isAnchor) {
            reAdd(beat, on ? anchorStrength : 0.0, beat.type);
            // An uncounted map stays at -1, and getAnchorCount() counts it when asked.
            if (m_anchorCount != -1)
                m_anchorCount += on ? 1 : -1;
            if (!on) {
                // Re-space the plain beats between the neighbouring anchors (or the
                // ends of the map).
                int removed = 0;
                Slot low = beat;
                for (int slot = previousSlot(position); slot >= 0;) {
                    const Slot here = m_slots[size_t(slot)];
                    // The walk ends at an anchor or at the map's first beat, which stays in place
                    // as the fixed end. Plain beats passed on the way are erased and counted, to
                    // be put back evenly spaced. The loop after it does the same forwards.
                    if (here.strength == anchorStrength || previousSlot(here.position) < 0) {
                        low = here;
                        break;
                    }
                    erase(here.position);
                    ++removed;
                    slot = previousSlot(here.position);
                }
                Slot high = beat;
                for (int slot = nextSlot(position); slot >= 0;) {
                    const Slot here = m_slots[size_t(slot)];
                    if (here.strength == anchorStrength || nextSlot(here.position) < 0) {
                        high = here;
                        break;
                    }
                    erase(here.position);
                    ++removed;
                    slot = nextSlot(here.position);
                }
                // The released beat is re-spaced too unless it is itself the first or last beat
                // and so one of the fixed ends.
                if (position != low.position && position != high.position) {
                    erase(position);
                    ++removed;
                }
                // As many beats go back as were taken out, so the indices still run on to the
                // upper end. Between ends at 0 and 40000 with 3 beats removed, they return at
                // 10000, 20000 and 30000.
                const double span = double(high.position) - double(low.position);
                for (int k = 1; k <= removed; ++k)
                    insert(low.position + zemUtils::truncToInt(k * span / (removed + 1)), 0.0, low.type + k);
            }
        }
    }
    m_indexed = true;
    refreshBeatPosIndexed();
}

int BeatMap::setAnchorPosition(int from, int to, double beatLength)
{
    // A target outside the map could not hold the moved beat.
    if (to < 0 || (long long)to >= (long long)m_bucketSize * m_bucketCount)
        return 0;
    // The target must stay strictly between the neighbours of from, so that the moved beat cannot
    // pass one: with beats at 100, 200 and 300, moving 200 to 100 or to 300 is refused. The
    // refusals all come before the first change.
    const int before = previousSlot(from);
    if (before >= 0 && m_slots[size_t(before)].position >= to)
        return 0;
    const int after = nextSlot(from);
    if (after >= 0 && m_slots[size_t(after)].position <= to)
        return 0;
    const int nearest = nearestSlot(from);
    if (nearest < 0)
        return 0;

    int correction = 0;
    m_indexed = false;
    const Slot moved = m_slots[size_t(nearest)];
    erase(moved.position);
    insert(to, moved.strength, moved.type);
    const bool movedIsAnchor = moved.strength == anchorStrength;
    const long long shift = (long long)to - moved.position;

    // Plain beats back to the previous anchor.
    int plainBefore = 0;
    int anchorBefore = -1;
    for (int slot = previousSlot(to); slot >= 0; slot = previousSlot(m_slots[size_t(slot)].position)) {
        if (m_slots[size_t(slot)].strength == anchorStrength) {
            anchorBefore = slot;
            break;
        }
        ++plainBefore;
    }

    bool evenlySpacedBefore = false;
    double spacing = 0.0;
    if (anchorBefore < 0) {
        const std::vector<Slot> earlier = beatsBefore(to);
        // All earlier beats are erased before any goes back, so a shifted beat does not mix with
        // ones still waiting at their old places.
        for (const Slot& beat : earlier)
            erase(beat.position);
        for (const Slot& beat : earlier) {
            const long long shifted = beat.position + shift;
            if (movedIsAnchor && shifted > 0 && shifted <= INT_MAX)
                insert(int(shifted), beat.strength, beat.type);
            else
                correction += 3;
        }
        double step = beatLength;
        double w = to;
        if (movedIsAnchor) {
            const int first = nextSlot(LLONG_MIN);
            if (first >= 0)
                w = m_slots[size_t(first)].position;
        } else {
            int plainAfter = 0;
            for (int slot = nextSlot(to); slot >= 0; slot = nextSlot(m_slots[size_t(slot)].position)) {
                if (m_slots[size_t(slot)].strength == anchorStrength) {
                    // A plain beat takes its spacing from the stretch up to the next anchor, if
                    // there is one: moved to 10000, with an anchor at 50000 and one beat between,
                    // the step is 20000.
                    step = (double(m_slots[size_t(slot)].position) - to) / (plainAfter + 1);
                    break;
                }
                ++plainAfter;
            }
        }
        // A step below one sample is not used for filling; with zero or a negative step the loop
        // would not end.
        if (step >= 1.0) {
            // Fills towards the track's start until a step or less remains: from 50000 with a step
            // of 22050 it adds 27950 and 5900. The type 0 given here is replaced by reIndex(true).
            while (w > step) {
                w -= step;
                insert(zemUtils::truncToInt(w), 1.0, 0);
                ++correction;
            }
        }
        reIndex(true);
    } else {
        // Copied before the erasing below, which can move the anchor to another slot and leave
        // anchorBefore pointing elsewhere.
        const Slot anchor = m_slots[size_t(anchorBefore)];
        for (const Slot& beat : beatsBefore(to)) {
            if (beat.position <= anchor.position)
                break;
            erase(beat.position);
        }
        // Spreads the same number of beats evenly between the anchor and the target, numbered on
        // from the anchor: an anchor at 0 with index 4, a target at 30000 and two beats give 10000
        // as 5 and 20000 as 6.
        spacing = (double(to) - anchor.position) / (plainBefore + 1);
        for (int k = 1; k <= plainBefore; ++k)
            insert(zemUtils::truncToInt(anchor.position + k * spacing), 0.0, anchor.type + k);
        evenlySpacedBefore = true;
    }

    // Plain beats on to the next anchor.
    int plainAfter = 0;
    int anchorAfter = -1;
    for (int slot = nextSlot(to); slot >= 0; slot = nextSlot(m_slots[size_t(slot)].position)) {
        if (m_slots[size_t(slot)].strength == anchorStrength) {
            anchorAfter = slot;
            break;
        }
        ++plainAfter;
    }
    if (anchorAfter >= 0) {
        if (plainAfter > 0) {
            const int anchorPosition = m_slots[size_t(anchorAfter)].position;
            for (const Slot& beat : beatsAfter(to)) {
                if (beat.position >= anchorPosition)
                    break;
                erase(beat.position);
            }
            // The moved beat's index is read again from the map, because reIndex(true) above may
            // have changed it since moved was copied.
            const int atTo = slotOfPosition(to);
            const int index = atTo >= 0 ? m_slots[size_t(atTo)].type : 0;
            const double span = double(anchorPosition) - to;
            for (int k = 1; k <= plainAfter; ++k)
                insert(zemUtils::truncToInt(to + k * span / (plainAfter + 1)), 0.0, index + k);
        }
    } else {
        const std::vector<Slot> later = beatsAfter(to);
        for (const Slot& beat : later)
            erase(beat.position);
        // No beat is added past the track's end, whether shifted or filled in.
        const double end = double(m_bucketSize) * m_length;
        double w = to;
        if (movedIsAnchor) {
            for (const Slot& beat : later) {
                const long long shifted = beat.position + shift;
                if (shifted >= 0 && shifted < end)
                    insert(int(shifted), beat.strength, beat.type);
                // Follows the last beat even when it was dropped past the end, so the fill below
                // then adds nothing.
                w = double(shifted);
            }
        }
        // A plain beat behind an anchor carries the new spacing on to the track's end; otherwise
        // the caller's beat length is used.
        const double step = (evenlySpacedBefore && !movedIsAnchor) ? spacing : beatLength;
        if (step >= 1.0) {
            while (w + step < end) {
                w += step;
                insert(zemUtils::truncToInt(w), 1.0, 0);
            }
        }
        reIndex(true);
    }

    m_indexed = true;
    refreshBeatPosIndexed();
    return correction;
}
