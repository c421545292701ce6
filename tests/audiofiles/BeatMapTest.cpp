// Beat map: bucketed storage, neighbour searches, tables, the flat index and
// the grid edits of corrected maps. Buckets of 100 samples keep numbers small.
#include "audiofiles/analysis/BeatMap.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace BeatMapTest_cpp {

using Beat = BeatMap::Beat;

// Copies the positions in the order beats() yields them, so comparing against a vector checks
// number, order and values at once.
std::vector<int> positionsOf(const BeatMap& map)
{
    std::vector<int> out;
    for (const Beat& b : map.beats())
        out.push_back(b.position);
    return out;
}

// The type field has two uses in these tests: a bit mask of TYPE_ flags for detected beats, and a
// running beat number once a grid has been laid out. The grid tests read it here as the number.
std::vector<int> typesOf(const BeatMap& map)
{
    std::vector<int> out;
    for (const Beat& b : map.beats())
        out.push_back(b.type);
    return out;
}

// Each beat's type is its place in the argument list, so a test can tell from the types which
// beats survived an edit and whether they were renumbered. The default 20 s make a map of 2000
// samples, and the map starts without a flat index.
zem::refptr<BeatMap> mapWith(const std::vector<int>& positions, double seconds = 20.0)
{
    zem::refptr<BeatMap> map(new BeatMap(seconds, 100, false));
    for (size_t i = 0; i < positions.size(); ++i)
        map->addBeat(positions[i], 1.0, int(i));
    return map;
}

// A regular grid of 50-sample beats (120 BPM at 100 samples per second).
zem::refptr<BeatMap> gridMap(double seconds = 10.0)
{
    zem::refptr<BeatMap> map(new BeatMap(seconds, 100, false));
    // Lays beats at 0, 50, 100 and so on, and also switches the flat index on, although the
    // constructor was told false. The position passed becomes a downbeat, so the beat at 0 gets
    // number 4.
    map->setTempoAndBeatPosition(120.0, 0);
    return map;
}

TEST(BeatMap, BucketKeepsTenBeatsInOrder)
{
    zem::refptr<BeatMap> ascending(new BeatMap(10.0, 100, false));
    LogCapture log;
    // Samples 200 to 299 share one bucket, which has ten slots. The beats 200 to 209 fill it, and
    // 210, the eleventh, finds no slot and is refused with one log message.
    for (int i = 0; i < 11; ++i)
        ascending->addBeat(200 + i, 1.0, 0);
    EXPECT_EQ(log.count("detected beat not saved"), 1);
    EXPECT_EQ(positionsOf(*ascending), (std::vector<int> {200, 201, 202, 203, 204, 205, 206, 207, 208, 209}));

    log.clear();
    zem::refptr<BeatMap> descending(new BeatMap(10.0, 100, false));
    // In falling order the bucket is full with 201 to 210 when 200 arrives. It belongs in front,
    // so the others shift up and 210 drops off the end. The new beat itself was stored, hence no
    // message.
    for (int i = 10; i >= 0; --i)
        descending->addBeat(200 + i, 1.0, 0);
    EXPECT_EQ(log.count("detected beat not saved"), 0);
    EXPECT_EQ(positionsOf(*descending), (std::vector<int> {200, 201, 202, 203, 204, 205, 206, 207, 208, 209}));
}

TEST(BeatMap, PositionsOutsideTheMapAreIgnoredSilently)
{
    // 2.5 s need three buckets of 44100 samples, so the highest position that can be stored is 3 *
    // 44100 - 1 = 132299.
    zem::refptr<BeatMap> map(new BeatMap(2.5, 44100, false));
    EXPECT_EQ(map->bucketCount(), 3);
    LogCapture log;
    map->addBeat(-5, 1.0, 1); // bucket 0: the division truncates toward zero
    // -44100 / 44100 is -1, the first negative position that no longer truncates to bucket 0, so
    // this beat is dropped while -5 is kept.
    map->addBeat(-44100, 1.0, 1);
    map->addBeat(3 * 44100, 1.0, 1);
    map->addBeat(3 * 44100 - 1, 1.0, 1);
    EXPECT_EQ(positionsOf(*map), (std::vector<int> {-5, 3 * 44100 - 1}));
    // Unlike a full bucket, a position outside the map leaves no trace in the log.
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(BeatMap, EqualPositionGoesAfterTheExistingBeat)
{
    zem::refptr<BeatMap> map(new BeatMap(5.0, 100, false));
    map->addBeat(150, 1.0, 1);
    map->addBeat(150, 2.0, 2);
    // Inserting 120 in front shifts both beats at 150 by one slot, and they must keep their order:
    // the search from 149 still has to find type 1 first.
    map->addBeat(120, 3.0, 3);
    EXPECT_EQ(map->beatCount(), 3);
    int type = 0;
    map->getNextBeat(149, nullptr, nullptr, &type);
    EXPECT_EQ(type, 1);
    // Removal takes a single beat, the first at that position. The second one, type 2, stays
    // behind and is found by the same search.
    map->removeBeat(150);
    map->getNextBeat(149, nullptr, nullptr, &type);
    EXPECT_EQ(type, 2);
}

TEST(BeatMap, InsertThatShiftsPastTheHighestSlotStaysFindable)
{
    zem::refptr<BeatMap> map(new BeatMap(5.0, 100, false));
    // Slots are numbered through the whole map, ten per bucket, so the first slot of bucket 1 is
    // 10.
    map->addBeat(150, 1.0, 1); // slot 10
    EXPECT_EQ(map->highestSlot(), 10);
    map->addBeat(120, 1.0, 2); // 150 moves to slot 11
    // The searches stop at the highest slot in use. Had it stayed at 10 after the shift, 150 in
    // slot 11 would be out of reach for the three lookups below.
    EXPECT_EQ(map->highestSlot(), 11);
    int position = -1;
    map->getNextBeat(130, &position, nullptr, nullptr);
    EXPECT_EQ(position, 150);
    EXPECT_EQ(map->getNextBeatPosition(130), 150);
    EXPECT_TRUE(map->isThereABeatInRange(140, 160));
}

TEST(BeatMap, SearchTable)
{
    // Beats at 50 (bass), 120 (high), 180 (bass), 450 (high): buckets 0, 1, 1, 4.
    zem::refptr<BeatMap> map(new BeatMap(10.0, 100, false));
    map->addBeat(50, 1.0, BeatMap::TYPE_BASS);
    map->addBeat(120, 1.0, BeatMap::TYPE_HIGH);
    // Two flags are set here, so the bass searches have to test the bass bit. Comparing the whole
    // type with TYPE_BASS would miss this beat, and the search from 50 would find nothing.
    map->addBeat(180, 1.0, BeatMap::TYPE_BASS | BeatMap::TYPE_MEDIUM);
    map->addBeat(450, 1.0, BeatMap::TYPE_HIGH);

    enum Search
    {
        Next,
        Previous,
        NextBass,
        PreviousBass,
        Nearest
    };
    struct Case
    {
        Search search;
        int x;
        int expected;
    };
    // Next and Previous exclude the start position: from 50 the next beat is 120, and there is
    // none before it. Nearest includes it, so 120 finds itself. Starts outside the 1000-sample
    // map, such as -1000 or 99999, are valid and search inwards from that side.
    const Case cases[] = {
        {Next, -1000, 50},       {Next, 50, 120},        {Next, 179, 180},    {Next, 200, 450},
        {Next, 450, -1},         {Next, 5000, -1},       {Previous, 50, -1},  {Previous, 51, 50},
        {Previous, 450, 180},    {Previous, 99999, 450}, {NextBass, 50, 180}, {NextBass, 180, -1},
        {PreviousBass, 180, 50}, {PreviousBass, 50, -1}, {Nearest, 85, 120}, // exactly between 50 and 120: the later beat
        {Nearest, 84, 50},       {Nearest, 120, 120},    {Nearest, -20, 50},  {Nearest, 9000, 450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "search " << c.search << " from " << c.x);
        // -2 is neither a beat nor the -1 that means none found, so a search that leaves its
        // output untouched fails the comparison.
        int position = -2;
        switch (c.search) {
        case Next: map->getNextBeat(c.x, &position, nullptr, nullptr); break;
        case Previous: map->getPreviousBeat(c.x, &position, nullptr, nullptr); break;
        case NextBass: map->getNextBassBeat(c.x, &position, nullptr, nullptr); break;
        case PreviousBass: map->getPreviousBassBeat(c.x, &position, nullptr, nullptr); break;
        case Nearest: map->getNearestBeat(c.x, &position, nullptr, nullptr); break;
        }
        EXPECT_EQ(position, c.expected);
    }
}

TEST(BeatMap, NearestOnAnEmptyMap)
{
    zem::refptr<BeatMap> map(new BeatMap(10.0, 100, false));
    // The outputs start at 7 to show that an empty map still writes all three, rather than leaving
    // the caller's old values.
    int position = 7;
    double strength = 7.0;
    int type = 7;
    map->getNearestBeat(100, &position, &strength, &type);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(strength, 0.0);
    EXPECT_EQ(type, 0);
}

TEST(BeatMap, NextAndPreviousPositionFallBacks)
{
    zem::refptr<BeatMap> map = mapWith({120, 250}, 10.0);
    EXPECT_EQ(map->getNextBeatPosition(100), 120);
    EXPECT_EQ(map->getNextBeatPosition(250), 10250); // passed the highest slot
    // Without an earlier beat the answer is not -1 but a position far outside the map, counted
    // from the position asked about: 120 - 10000 = -9880. Asking from 121 finds the beat at 120,
    // since the start itself is excluded.
    EXPECT_EQ(map->getPreviousBeatPosition(120), 120 - 10000);
    EXPECT_EQ(map->getPreviousBeatPosition(121), 120);

    // With the map's last slot filled the scan runs off its end instead.
    zem::refptr<BeatMap> full(new BeatMap(0.5, 100, false));
    for (int i = 0; i < 10; ++i)
        full->addBeat(i * 10, 1.0, 0);
    // This fallback is shorter, 100 samples instead of 10000, and is again counted from the
    // position asked about, 95, not from the last beat at 90.
    EXPECT_EQ(full->getNextBeatPosition(95), 95 + 100);
}

TEST(BeatMap, RangeIsHalfOpenInEitherOrder)
{
    zem::refptr<BeatMap> map = mapWith({100, 200});
    struct Case
    {
        int a;
        int b;
        bool expected;
    };
    // The two bounds are put in order first, then the lower one counts and the upper one does not:
    // 100 to 150 contains the beat at 100, but 101 to 200 misses the one at 200. Equal bounds make
    // an empty range even when a beat lies there.
    for (const Case& c : {Case {100, 150, true}, Case {150, 100, true}, Case {101, 200, false}, Case {200, 101, false},
                          Case {150, 201, true}, Case {100, 100, false}, Case {0, 99, false}}) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(map->isThereABeatInRange(c.a, c.b), c.expected);
    }
}

TEST(BeatMap, RemoveTakesTheExactPositionOnly)
{
    zem::refptr<BeatMap> map = mapWith({100, 120, 140});
    // 121 is one sample off the beat at 120 and must not take it. The next two calls name
    // positions outside the map and must change nothing.
    map->removeBeat(121);
    map->removeBeat(-1);
    map->removeBeat(99999);
    EXPECT_EQ(positionsOf(*map), (std::vector<int> {100, 120, 140}));
    map->removeBeat(120);
    EXPECT_EQ(positionsOf(*map), (std::vector<int> {100, 140}));
}

TEST(BeatMap, Tables)
{
    zem::refptr<BeatMap> map(new BeatMap(10.0, 100, false));
    map->addBeat(100, 1.0, 4);
    // A negative strength is how a beat is marked as an anchor; it shows up as the 1 in the
    // triples below.
    map->addBeat(200, -1.0, 5);
    map->addBeat(300, 0.0, 6);

    int* table = nullptr;
    int count = 0;
    // The method allocates the array and hands it over, so the caller has to release it with
    // delete[].
    map->getBeatTable(table, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ((std::vector<int>(table, table + 3)), (std::vector<int> {100, 200, 300}));
    delete[] table;

    int triples[8] = {};
    int written = -1;
    // The size is given in ints, not in beats: 8 ints hold two triples of position, type and
    // anchor flag, and the remaining two ints are too few for a third. Both the return value and
    // the output count triples.
    EXPECT_EQ(map->fillBeatTable(triples, 8, &written), 2); // room for two triples only
    EXPECT_EQ(written, 2);
    EXPECT_EQ((std::vector<int>(triples, triples + 6)), (std::vector<int> {100, 4, 0, 200, 5, 1}));
}

TEST(BeatMap, FlatIndexFollowsTheMapOnlyWhenIndexed)
{
    zem::refptr<BeatMap> plain = mapWith({150, 250, 350});
    int position = 0;
    // Without the index flag the lookup answers -1 even though the map holds three beats.
    plain->getBeatPosition(0, &position);
    EXPECT_EQ(position, -1);

    zem::refptr<BeatMap> map(new BeatMap(20.0, 100, true));
    for (int p : {150, 250, 350, 1450})
        map->addBeat(p, 1.0, 0);
    struct Case
    {
        int index;
        int expected;
    };
    // The flat index counts beats and skips empty slots, so 1450 is beat 3 in spite of the empty
    // buckets before it. A number below 0 or past the last beat gives -1, up to INT_MAX.
    for (const Case& c :
         {Case {0, 150}, Case {1, 250}, Case {3, 1450}, Case {4, -1}, Case {-1, -1}, Case {INT_MAX, -1}}) {
        SCOPED_TRACE(c.index);
        map->getBeatPosition(c.index, &position);
        EXPECT_EQ(position, c.expected);
    }
    map->removeBeat(250);
    // Removal closes the gap: 350 moves from place 2 to place 1.
    map->getBeatPosition(1, &position);
    EXPECT_EQ(position, 350);
}

TEST(BeatMap, FlatIndexHoldsTheBeatInTheHighestSlot)
{
    // Beats in slots 0, 1 and 2: the last one, in the highest slot, must be indexed too.
    zem::refptr<BeatMap> map(new BeatMap(5.0, 100, true));
    for (int p : {10, 20, 30})
        map->addBeat(p, 1.0, 0);
    int position = 0;
    map->getBeatPosition(1, &position);
    EXPECT_EQ(position, 20);
    map->getBeatPosition(2, &position);
    EXPECT_EQ(position, 30);
    map->getBeatPosition(3, &position);
    EXPECT_EQ(position, -1);
}

TEST(BeatMap, ResetEmptiesSlotsAndIndexButKeepsTheFlag)
{
    zem::refptr<BeatMap> map = gridMap();
    map->reset();
    EXPECT_EQ(map->beatCount(), 0);
    // The flag was switched on when gridMap laid out its beats. It survives the reset, while the
    // index itself is emptied and beat 0 is no longer found.
    EXPECT_TRUE(map->isIndexed());
    int position = 0;
    map->getBeatPosition(0, &position);
    EXPECT_EQ(position, -1);
}

TEST(BeatMap, RegularGridMakesThePositionADownbeat)
{
    zem::refptr<BeatMap> map(new BeatMap(3.0, 100, false));
    map->setTempoAndBeatPosition(120.0, 150);
    EXPECT_EQ(positionsOf(*map), (std::vector<int> {0, 50, 100, 150, 200, 250}));
    // The beat at 150 gets 4, a multiple of the four beats in a bar, and the beats before it count
    // down to 1. Starting from 0 at the first beat would put the downbeat on 3.
    EXPECT_EQ(typesOf(*map), (std::vector<int> {1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(map->isIndexed());
    EXPECT_EQ(map->getAnchorCount(false), 0);
    int position = 0;
    // The lookup takes the place in the list, counted from 0, not the number stored in the type:
    // the beat at place 3 has type 4.
    map->getBeatPosition(3, &position);
    EXPECT_EQ(position, 150);
}

TEST(BeatMap, RegularGridTable)
{
    struct Case
    {
        const char* name;
        std::vector<int> before;
        double bpm;
        int position;
        std::vector<int> positions;
        std::vector<int> types;
    };
    // A position of -1 takes the phase from the first beat present: 30 stays and 95 is replaced by
    // the grid. At 100 BPM a beat is 60 samples, so 240 is number 8 and 0 is number 4. At 140 BPM
    // it is 42.857 samples; each position is truncated from the exact value, giving 0, 42, 85,
    // whereas adding a truncated 42 would give 84.
    const std::vector<Case> cases = {
        {"keeps the first beat's phase", {30, 95}, 120.0, -1, {30, 80, 130, 180, 230, 280}, {0, 1, 2, 3, 4, 5}},
        {"position on a downbeat", {}, 100.0, 240, {0, 60, 120, 180, 240}, {4, 5, 6, 7, 8}},
        {"uneven beat length truncates", {}, 140.0, 0, {0, 42, 85, 128, 171, 214, 257}, {4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zem::refptr<BeatMap> map = mapWith(c.before, 3.0);
        map->setTempoAndBeatPosition(c.bpm, c.position);
        EXPECT_EQ(positionsOf(*map), c.positions);
        EXPECT_EQ(typesOf(*map), c.types);
    }
}

TEST(BeatMap, UnusableTempoIsRefused)
{
    zem::refptr<BeatMap> map = mapWith({10, 60});
    LogCapture log;
    map->setTempoAndBeatPosition(0.0, 0);
    map->setTempoAndBeatPosition(-120.0, 0);
    // At this tempo a beat would last 6000 / 1e9 samples, far less than one, so it is refused like
    // zero and negative tempos. Each refusal logs one message and leaves the beats in place.
    map->setTempoAndBeatPosition(1e9, 0);
    EXPECT_EQ(log.messages().size(), 3);
    EXPECT_EQ(positionsOf(*map), (std::vector<int> {10, 60}));
}

TEST(BeatMap, Renumbering)
{
    zem::refptr<BeatMap> map = mapWith({10, 20, 30, 40});
    map->offsetIndex(0);
    EXPECT_EQ(typesOf(*map), (std::vector<int> {0, 1, 2, 3}));
    // The numbers 0 to 3 would become -2 to 1. Adding a whole bar of four lifts them to 2 to 5 and
    // keeps each beat's place in the bar.
    map->offsetIndex(-2); // the first index would be -2: kept non-negative
    EXPECT_EQ(typesOf(*map), (std::vector<int> {2, 3, 4, 5}));
    map->offsetIndex(3);
    EXPECT_EQ(typesOf(*map), (std::vector<int> {5, 6, 7, 8}));
    map->reIndexMap(true);
    EXPECT_EQ(typesOf(*map), (std::vector<int> {0, 1, 2, 3}));

    zem::refptr<BeatMap> gaps(new BeatMap(5.0, 100, false));
    gaps->addBeat(10, 1.0, 7);
    gaps->addBeat(20, 1.0, 0);
    gaps->addBeat(30, 1.0, 42);
    // With false the first beat's number is kept and the rest count on from it: 7, 8, 9, whatever
    // they held before. With true, as above, counting restarts at 0.
    gaps->reIndexMap(false);
    EXPECT_EQ(typesOf(*gaps), (std::vector<int> {7, 8, 9}));
}

TEST(BeatMap, ShiftMovesEveryBeatAndDropsNegativeOnes)
{
    zem::refptr<BeatMap> map = mapWith({10, 60, 110, 195});
    // The shift is truncated to -20 before it is applied: 60 becomes 40, where 60 - 20.7 would
    // truncate to 39. The beat at 10 would land below zero and is dropped. 110 becomes 90 and so
    // changes from bucket 1 to bucket 0.
    map->shiftMapPosition(-20.7);
    EXPECT_EQ(positionsOf(*map), (std::vector<int> {40, 90, 175}));
    // A shift does not renumber, so the survivors keep 1, 2 and 3.
    EXPECT_EQ(typesOf(*map), (std::vector<int> {1, 2, 3}));
    map->shiftMapPosition(30.0);
    EXPECT_EQ(positionsOf(*map), (std::vector<int> {70, 120, 205}));
}

TEST(BeatMap, AnchorsAreCountedAndCached)
{
    zem::refptr<BeatMap> map(new BeatMap(10.0, 100, false));
    // The grid runs 25, 75, 125 and so on, so 125 and 325 are beats and 326 is not.
    map->setTempoAndBeatPosition(120.0, 25);
    map->setAnchor(125, true);
    map->setAnchor(325, true);
    map->setAnchor(326, true); // no beat there
    map->setAnchor(325, true); // already an anchor
    EXPECT_EQ(map->getAnchorCount(false), 2);
    int triples[9] = {};
    int count = 0;
    map->fillBeatTable(triples, 9, &count);
    EXPECT_EQ((std::vector<int>(triples, triples + 9)), (std::vector<int> {25, 4, 0, 75, 5, 0, 125, 6, 1}));

    // The cache answers without walking the map; a recount walks it.
    map->removeBeat(125);
    // Removing an anchor does not touch the cached count. Code that needs the true number after a
    // removal has to pass true.
    EXPECT_EQ(map->getAnchorCount(false), 2);
    EXPECT_EQ(map->getAnchorCount(true), 1);
}

TEST(BeatMap, ReadersOnSeveralThreadsFillTheAnchorCacheTogether)
{
    // The loader, the idle tick and the audio thread all ask for the count through tempo
    // queries; the first of them to ask fills the cache (ThreadSanitizer watches this).
    zem::refptr<BeatMap> map(new BeatMap(10.0, 100, false)); // nothing counted yet
    std::atomic<bool> go {false};
    std::vector<int> counts(4, -2);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < counts.size(); ++i)
        readers.emplace_back([&, i] {
            // Waiting for the flag lets the threads ask at nearly the same time, which is the
            // situation under test; without it the first could finish before the last is created.
            while (!go.load())
                std::this_thread::yield();
            counts[i] = map->getAnchorCount(i % 2 == 0);
        });
    go = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(counts, (std::vector<int> {0, 0, 0, 0}));
}

// A grid fitted to a track whose music starts at once has a beat on its first sample;
// the anchors set after it are still anchors.
TEST(BeatMap, AnchorsAfterABeatAtZeroAreCounted)
{
    zem::refptr<BeatMap> map = gridMap();
    zem::refptr<BeatMap> shifted = gridMap();
    shifted->shiftMapPosition(5.0);
    // The two grids differ by a shift of 5 samples, so the same anchor lies at 100 in one and at
    // 105 in the other. The count must not depend on whether the first beat is at 0.
    for (BeatMap* m : {map.get(), shifted.get()}) {
        m->setAnchor(m == map.get() ? 100 : 105, true);
    }
    EXPECT_EQ(map->getAnchorCount(true), 1);
    EXPECT_EQ(shifted->getAnchorCount(true), 1);
}

TEST(BeatMap, ReleasingAnAnchorRespacesBetweenItsNeighbours)
{
    zem::refptr<BeatMap> map = gridMap();
    for (int p : {100, 200, 400})
        map->setAnchor(p, true);
    // Drag the grid between the outer anchors unevenly, then release the middle one.
    ASSERT_EQ(map->setAnchorPosition(200, 230, 50.0), 0);
    map->setAnchor(230, false);
    const std::vector<int> all = positionsOf(*map);
    std::vector<int> between;
    for (int p : all)
        if (p >= 100 && p <= 400)
            between.push_back(p);
    // Between the remaining anchors lie 300 samples and six beat steps, so each step is 50 again.
    // The beat at 230 does not survive as a position of its own.
    EXPECT_EQ(between, (std::vector<int> {100, 150, 200, 250, 300, 350, 400}));
    EXPECT_EQ(map->getAnchorCount(false), 2);
}

TEST(BeatMap, MovingABeatRefusesToCrossItsNeighbours)
{
    zem::refptr<BeatMap> map = gridMap();
    const std::vector<int> before = positionsOf(*map);
    struct Case
    {
        int from;
        int to;
    };
    // Landing on a neighbour, at 150 or 50, is refused just like passing it.
    for (const Case& c : {Case {100, 150}, Case {100, 160}, Case {100, 50}, Case {100, 2000}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // 0 is also what a successful move returns when the bar phase needs no correction, so the
        // comparison of the positions is what shows the refusal.
        EXPECT_EQ(map->setAnchorPosition(c.from, c.to, 50.0), 0);
        EXPECT_EQ(positionsOf(*map), before);
    }
}

TEST(BeatMap, MovingAnAnchorBetweenAnchorsRespacesBothSides)
{
    zem::refptr<BeatMap> map = gridMap();
    for (int p : {0, 200, 400})
        map->setAnchor(p, true);
    EXPECT_EQ(map->setAnchorPosition(200, 230, 50.0), 0);
    std::vector<int> between;
    for (int p : positionsOf(*map))
        if (p <= 400)
            between.push_back(p);
    // The number of beats on each side is kept and their length changes: 230 / 4 = 57.5 gives 57,
    // 115, 172, and 170 / 4 = 42.5 gives 272, 315, 357, each truncated.
    EXPECT_EQ(between, (std::vector<int> {0, 57, 115, 172, 230, 272, 315, 357, 400}));
    std::vector<int> indexes;
    for (const Beat& b : map->beats())
        if (b.position <= 450)
            indexes.push_back(b.type);
    // The grid starts at index 4; the moved anchor keeps index 8.
    EXPECT_EQ(indexes, (std::vector<int> {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST(BeatMap, MovingAPlainBeatWithoutAnchorsRebuildsTheGridAroundIt)
{
    zem::refptr<BeatMap> map = gridMap(3.0);
    // The beat at 0 is removed (3) and no beat fits before 40: the bar phase
    // moves by 3. The grid is filled on up to the track's end (300).
    EXPECT_EQ(map->setAnchorPosition(50, 40, 50.0), 3);
    EXPECT_EQ(positionsOf(*map), (std::vector<int> {40, 90, 140, 190, 240, 290}));
    // The moved beat had number 5 and is now 0. With the returned 3 added, 5 + 3 = 8 is a whole
    // number of bars, so a caller applying the correction keeps its bars aligned.
    EXPECT_EQ(typesOf(*map), (std::vector<int> {0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(map->isIndexed());
}

TEST(BeatMap, MovingTheLastPartOfTheGridAddsNoBeatPastTheTrackEnd)
{
    // Buckets of 100 samples: a 2.5 s track ends at 250 (the map at 300), a
    // 2.3 s track at 230. Beats of 50 samples from 0 to 200.
    struct Case
    {
        const char* name;
        double seconds;
        std::vector<int> anchors;
        int from;
        int to;
        std::vector<int> expected;
    };
    // Without an anchor the whole grid follows the moved beat: from 230 back in steps of 50 to 30,
    // while 280 would pass the end at 250. With an anchor at 100 the beats up to it stay, and 110
    // / 2 = 55 gives 155 and 210. In the last case the beat at 200 would follow to 240, past the
    // end at 230.
    const std::vector<Case> cases = {
        {"plain beat dragged later", 2.5, {}, 200, 230, {30, 80, 130, 180, 230}},
        {"plain beat dragged earlier", 2.5, {}, 200, 185, {35, 85, 135, 185, 235}},
        {"plain beat after an anchor", 2.5, {100}, 200, 210, {0, 50, 100, 155, 210}},
        {"anchor dragged later: the beats after it follow", 2.5, {100}, 100, 130, {30, 80, 130, 180, 230}},
        {"anchor dragged later: a beat pushed past the end is dropped", 2.3, {150}, 150, 190, {40, 90, 140, 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zem::refptr<BeatMap> map(new BeatMap(c.seconds, 100, false));
        map->setTempoAndBeatPosition(120.0, 0);
        for (int anchor : c.anchors)
            map->setAnchor(anchor, true);
        map->setAnchorPosition(c.from, c.to, 50.0);
        EXPECT_EQ(positionsOf(*map), c.expected);
    }
}

TEST(BeatMap, MovingABeatOutsideTheMapIsRefused)
{
    zem::refptr<BeatMap> map(new BeatMap(2.5, 100, false));
    map->setTempoAndBeatPosition(120.0, 0);
    const std::vector<int> before = positionsOf(*map);
    // The map ends at 300: a beat at 300 or below 0 could not be stored.
    for (int to : {300, -20}) {
        SCOPED_TRACE(to);
        // The first beat goes below 0 and the last one to 300, so no neighbour lies in the way and
        // the refusal comes from the map's limits.
        EXPECT_EQ(map->setAnchorPosition(to < 0 ? 0 : 200, to, 50.0), 0);
        EXPECT_EQ(positionsOf(*map), before);
    }
}

TEST(BeatMap, GridEditsKeepTheFlatIndexWholeForReadersOnOtherThreads)
{
    // The deck thread switches between two regular grids (beats every 50 and
    // every 60 samples) while the audio thread looks beats up by index: each
    // answer must come from one grid or the other, never from a grid being
    // rebuilt, and the lookups must neither allocate nor free. Run under
    // ThreadSanitizer this also shows that no retired index is freed under a reader.
    zem::refptr<BeatMap> map(new BeatMap(60.0, 100, true));
    // Gives the reader a complete grid before it starts. With a beat at 0 in both grids, beat n
    // lies at 50 * n or 60 * n, which is what the reader checks.
    map->setTempoAndBeatPosition(120.0, 0);
    constexpr int sharedBeats = 100; // the 60-sample grid's beats; the other has 120
    constexpr int beyondBoth = 150;

    std::atomic<bool> readerStarted {false};
    std::atomic<bool> editsDone {false};
    long long lookups = 0;
    int badIndex = -1;
    int badPosition = 0;
    AllocationCounter::Counts readerCounts;
    std::thread audio([&] {
        // Opened inside the thread, after it has started, so that creating the thread is not part
        // of the measured span.
        AllocationCounter::Scope scope;
        for (int round = 0; !editsDone.load() || round < 2; ++round) {
            for (int index = 0; index < sharedBeats; ++index) {
                int position = -2;
                map->getBeatPosition(index, &position);
                // The first wrong answer is noted in plain variables and checked after the join. A
                // failing EXPECT in this loop would build its message on the heap and spoil the
                // allocation count.
                if (position != 50 * index && position != 60 * index && badIndex == -1) {
                    badIndex = index;
                    badPosition = position;
                }
            }
            int position = -2;
            map->getBeatPosition(beyondBoth, &position);
            if (position != -1 && badIndex == -1) {
                badIndex = beyondBoth;
                badPosition = position;
            }
            lookups += sharedBeats + 1;
            readerStarted = true;
        }
        readerCounts = scope.finish();
    });

    // Edits begin once the reader has finished a full round, so that lookups and edits overlap.
    while (!readerStarted.load())
        std::this_thread::yield();
    for (int edit = 0; edit < 1000; ++edit) {
        // Edit 0 goes to 100 BPM, away from the initial 120, so each pass really changes the grid.
        map->setTempoAndBeatPosition(edit % 2 ? 120.0 : 100.0, 0);
        // Renumbering edits the map as well but leaves the positions alone, so the reader's two
        // permitted answers still hold.
        map->offsetIndex(1);
    }
    editsDone = true;
    // The reader's results are not atomic; they may be read here only because the join comes
    // first.
    audio.join();

    EXPECT_EQ(badIndex, -1) << "index " << badIndex << " answered " << badPosition;
    EXPECT_GT(lookups, 0);
    EXPECT_TRUE(readerCounts.none()) << readerCounts.allocations << " allocations, " << readerCounts.frees
                                     << " frees in " << lookups << " lookups";
}

} // namespace BeatMapTest_cpp
