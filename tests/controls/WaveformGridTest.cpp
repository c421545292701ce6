// The waveform store's beat grid, tempo anchors and markers: the grid read from the
// engine's records (damaged ones included), the faked grid, the painters' searches and the
// anchor notices to the registry.
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/controls/support/WaveformStoreSupport.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/fuzz/targets/WaveformGridTarget.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace WaveformGridTest_cpp {

using controlstest::gridData;
using controlstest::GridRecord;
using controlstest::markerPositions;
using controlstest::StoreSignals;
using Names = std::vector<std::string>;
using Marker = WaveformSampler::PhaseGridMarker;

// The limits of int serve below as record positions, beat numbers, searched samples and a quick
// cue index, the places where the store's sums and differences would overflow first.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

/** A store of deck 2 on a track of length samples, linked to a registry whose anchor
    notices it records. */
class WaveformGridTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared, not in the order listed here, so m_map has
    // to stay declared above m_registry, whose constructor takes the map's pointer.
    WaveformGridTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
        , m_registry(new WaveformViewControl(m_map.get()))
        , store(new WaveformSampler(2))
    {
        store->setWaveformViewControl(m_registry.get());
        // m_context is the receiver of the lambda. It is declared after the registry and so
        // destroyed before it, which cuts the connection while the registry still lives.
        QObject::connect(m_registry.get(), &WaveformViewControl::setTrackHasAnchorsChanged, &m_context,
                         [this](int deck, bool hasAnchors) { notices.emplace_back(deck, hasAnchors); });
    }

    /** A track of length samples holding the grid of records. */
    void loadGrid(int length, const std::vector<GridRecord>& records)
    {
        // The length has to be set before the grid, because the regular beat length is the track
        // length divided by the record count, and both guard beats are placed with it.
        store->setTrackLength(length);
        store->setPhaseGridData(gridData(records));
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<WaveformViewControl> m_registry;
    QObject m_context;
    zem::refptr<WaveformSampler> store;
    // Each notice is kept as deck and flag, in order of arrival. Loading a grid sends some too, so
    // a test that checks later notices clears the list first.
    std::vector<std::pair<int, bool>> notices;
};

// A guard beat is an extra marker one regular beat before the first record and one after the last.
// It gives the outer records a neighbour on both sides.
TEST_F(WaveformGridTest, TheEngineGridGetsAGuardBeatAtEachEnd)
{
    store->setTrackLength(900);
    // The log starts after the length is set, so it holds just what the grid load emits.
    StoreSignals log(store.get());
    store->setPhaseGridData(gridData({{100, 0, 0}, {350, 1, 1}, {600, 2, 0}}));

    // The regular beat length is 900 / 3 = 300, which puts the front guard at 100 - 300 = -200 and
    // the back guard at 600 + 300 = 900.
    EXPECT_EQ(markerPositions(*store), (std::vector<int> {-200, 100, 350, 600, 900}));
    std::vector<int> beats;
    for (const Marker* marker : store->getPhaseGridMarkers()) {
        beats.push_back(marker->beatNumber);
        EXPECT_EQ(marker->type, WaveformSampler::PhaseGridMarkerType);
        EXPECT_DOUBLE_EQ(marker->pixelPosition, -1.0);
    }
    // The guards carry beat number -1, the records keep the number they came with.
    EXPECT_EQ(beats, (std::vector<int> {-1, 0, 1, 2, -1}));
    const Marker* front = store->getPhaseGridMarkers().front();
    const Marker* back = store->getPhaseGridMarkers().back();
    EXPECT_FALSE(front->isAnchor || front->isDownBeat || back->isAnchor || back->isDownBeat);

    ASSERT_EQ(store->getTempoAnchors().size(), 1u);
    // The front guard takes index 0, so record n sits at index n + 1. The anchor is the second
    // record and is found at 2. The anchor list holds the same marker object as the grid, not a
    // copy.
    EXPECT_EQ(store->getTempoAnchors()[0], store->getBeatMarkerAt(2));
    EXPECT_TRUE(store->getBeatMarkerAt(2)->isAnchor);
    EXPECT_EQ(store->getFirstAnchorPosition(), 350);
    EXPECT_EQ(store->getRegularBeatLength(), 300);
    // The result is -1 although a record with beat 0 exists. It equals the front guard's beat
    // number, and a store without a grid gives -1 as well.
    EXPECT_EQ(store->getIndexOfFirstBeatMarker(), -1);
    EXPECT_EQ(log.names, (Names {"tempoAnchorsChanged", "regularBeatLengthChanged", "phaseGridMarkersLoaded"}));
    // The old anchors are dropped first, which reports false, and the anchor at 350 then reports
    // true. The list is compared from the fixture's start, so setting the track length sends no
    // notice.
    EXPECT_EQ(notices, (std::vector<std::pair<int, bool>> {{2, false}, {2, true}}));
}

// A record is an anchor when its third field is exactly 1, so 2 and -1 do not count. It is a
// downbeat when its beat number divides by 4, which takes in 0 and -4 but not -1 or 7.
TEST_F(WaveformGridTest, AnchorAndDownbeatFlagsOfEachRecord)
{
    struct Expected
    {
        GridRecord record;
        bool anchor;
        bool downBeat;
    };
    const std::vector<Expected> table {
        {{10, 0, 1}, true, true},    {{20, 1, 2}, false, false}, {{30, 4, 0}, false, true},
        {{40, -4, -1}, false, true}, {{50, -1, 1}, true, false}, {{60, 7, 0}, false, false},
    };
    std::vector<GridRecord> records;
    for (const Expected& row : table)
        records.push_back(row.record);
    loadGrid(1000, records);

    // Two guards are added to the six records, which is also why record i is looked up at i + 1
    // below.
    ASSERT_EQ(store->getPhaseGridMarkerCount(), int(table.size()) + 2);
    for (size_t i = 0; i < table.size(); ++i) {
        const Marker* marker = store->getBeatMarkerAt(unsigned(i + 1));
        EXPECT_EQ(marker->isAnchor, table[i].anchor) << "record " << i;
        EXPECT_EQ(marker->isDownBeat, table[i].downBeat) << "record " << i;
    }
    EXPECT_EQ(store->getTempoAnchors().size(), 2u);
    // The rows at 10 and 50 are the anchors, and the first one added gives the position.
    EXPECT_EQ(store->getFirstAnchorPosition(), 10);
}

// A record is 12 bytes long, so none of the sizes tried here holds a whole one. The markers and
// the beat length survive such data, but the tempo anchors do not.
TEST_F(WaveformGridTest, DataWithoutACompleteRecordLeavesTheGridInPlace)
{
    loadGrid(900, {{100, 0, 1}, {350, 1, 0}});
    store->addDisplayedPhaseGridMarker(store->getBeatMarkerAt(1));
    // With 900 / 2 = 450 as the beat length, the positions kept are -350, 100, 350 and 800.
    const std::vector<int> before = markerPositions(*store);

    for (const int size : {0, 1, 4, 11}) {
        // Loading the grid, and each earlier round, has already added notices.
        notices.clear();
        StoreSignals log(store.get());
        store->setPhaseGridData(QByteArray(size, '\x7f'));
        EXPECT_EQ(markerPositions(*store), before) << size << " bytes";
        EXPECT_EQ(store->getRegularBeatLength(), 450) << size << " bytes";
        // The anchor at 100 was on the list before the first round. It is dropped without a
        // tempoAnchorsChanged signal, yet the registry is told.
        EXPECT_TRUE(store->getTempoAnchors().empty()) << size << " bytes";
        EXPECT_EQ(store->getAnchorsCount(), 0);
        EXPECT_TRUE(log.names.empty()) << size << " bytes";
        // The false notice goes out in every round, also when the list was already empty.
        EXPECT_EQ(notices, (std::vector<std::pair<int, bool>> {{2, false}})) << size << " bytes";
    }
}

TEST_F(WaveformGridTest, BytesAfterTheLastCompleteRecordAreIgnored)
{
    store->setTrackLength(900);
    QByteArray data = gridData({{100, 0, 0}, {350, 1, 0}, {600, 2, 0}});
    // The explicit 4 takes the literal's closing zero byte along. Without a length the append
    // would stop at the first zero and add one byte. Three records of 12 bytes and these 4 make
    // 40.
    data.append("\x01\x00\x00", 4);
    ASSERT_EQ(data.size(), 40);
    store->setPhaseGridData(data);
    // The positions equal those of three clean records, so the leftover bytes neither add a marker
    // nor change the divisor of 900 / 3.
    EXPECT_EQ(markerPositions(*store), (std::vector<int> {-200, 100, 350, 600, 900}));
}

TEST_F(WaveformGridTest, DamagedGridsAreReadWithinTheirBytes)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        /** The first two and the last two positions. */
        std::vector<int> ends;
    };
    std::vector<GridRecord> many;
    // The last position is 199999 * 100 = 19999900, still well inside int. Every seventh record is
    // an anchor, so the anchor list grows long too.
    for (int i = 0; i < 200000; ++i)
        many.push_back({i * 100, i, i % 7 == 0 ? 1 : 0});
    // With two records the beat length is 450, and both guards stop at the int limits. The
    // unsorted grid has 900 / 3 = 300, and its guards follow the first and last record as stored,
    // not the smallest and largest: 500 - 300 = 200 and 300 + 300 = 600. With 200000 records the
    // length is 900 / 200000 = 0, so each guard lies on its neighbour.
    const std::vector<Case> cases {
        {"guards past the int range",
         gridData({{kIntMin, 0, 0}, {kIntMax, 1, 1}}),
         {kIntMin, kIntMin, kIntMax, kIntMax}},
        {"unsorted", gridData({{500, 3, 0}, {100, kIntMin, 1}, {300, kIntMax, 1}}), {200, 500, 300, 600}},
        {"huge count", gridData(many), {0, 0, 19999900, 19999900}},
    };
    for (const Case& c : cases) {
        // Every case replaces a grid that has an anchor and a displayed beat, so the load also has
        // old pointers to drop.
        loadGrid(900, {{100, 0, 1}, {350, 1, 0}});
        store->addDisplayedPhaseGridMarker(store->getBeatMarkerAt(1));
        store->setPhaseGridData(c.data);
        const std::vector<int> positions = markerPositions(*store);
        // The later lines index from both ends of the list, so a wrong count must stop the test
        // here.
        ASSERT_EQ(int(positions.size()), c.data.size() / 12 + 2) << c.name;
        EXPECT_EQ((std::vector<int> {positions[0], positions[1], positions.end()[-2], positions.end()[-1]}), c.ends)
            << c.name;
        EXPECT_FALSE(store->hasDisplayedPhaseGridMarkers()) << c.name;
        // The painters' searches stay inside the list whatever the records hold.
        for (const int sample : {kIntMin, -1, 0, 150, 350, kIntMax}) {
            // The painters dereference the result, so the end iterator would be as wrong as one
            // outside the list.
            const auto it = store->getBeatMarkerAtSample(sample, true);
            ASSERT_TRUE(it >= store->getPhaseGridMarkers().begin() && it < store->getPhaseGridMarkers().end())
                << c.name << " sample " << sample;
        }
        // The length of a beat is rounded to hundreds. The front guard's beat is 0, 300 and 0
        // samples long in the three cases.
        EXPECT_EQ(store->getLengthOfBeat(store->getBeatMarkerAt(0)) % 100, 0) << c.name;
    }
}

// The inputs go through the same function the fuzzer runs, so an input saved from a fuzz run is
// replayed here. An input is a 4 byte prefix followed by 12 byte records.
TEST_F(WaveformGridTest, SavedAndDamagedInputsOfTheGridFuzzer)
{
    QList<QPair<QString, QByteArray>> inputs = fuzztargets::savedInputs("waveform_grid");
    inputs.append({QStringLiteral("empty"), QByteArray()});
    // The size is passed because the first byte is zero and would otherwise end the string.
    inputs.append({QStringLiteral("length only"), QByteArray("\x00\x10\x00\x00", 4)});
    // Eleven bytes after the prefix are one short of a record.
    inputs.append({QStringLiteral("partial record"), QByteArray(4 + 11, '\xff')});
    inputs.append({QStringLiteral("all ones"), QByteArray(4 + 12 * 64, '\xff')});
    // The 5 bytes past the 64 records make a tail that is not a full record.
    inputs.append({QStringLiteral("all 0x80"), QByteArray(4 + 12 * 64 + 5, '\x80')});
    for (const auto& input : inputs) {
        const fuzztargets::WaveformGridOutcome outcome = fuzztargets::runWaveformGrid(input.second);
        EXPECT_TRUE(outcome.consistent) << qPrintable(input.first);
    }
}

TEST_F(WaveformGridTest, TheAnchorCountFollowsTheGridThatWasInPlace)
{
    // Each anchor record raises the count only while it is below the length of the
    // previous grid minus one.
    struct Case
    {
        const char* name;
        // This counts records only. The grid they leave in place has two markers more, because of
        // the guards.
        int previousRecords;
        int anchorCount;
    };
    // Three anchor records follow in each case. Without a grid the count stays 0. One record
    // leaves 3 markers and a limit of 2, so the third anchor is not counted. Three records leave 5
    // markers and a limit of 4, so all three are counted.
    const std::vector<Case> cases {{"no grid", 0, 0}, {"three markers", 1, 2}, {"five markers", 3, 3}};
    for (const Case& c : cases) {
        // The count depends on the grid before, so each case needs a store without any history.
        zem::refptr<WaveformSampler> fresh(new WaveformSampler(0));
        fresh->setTrackLength(1000);
        if (c.previousRecords > 0) {
            std::vector<GridRecord> previous;
            for (int i = 0; i < c.previousRecords; ++i)
                previous.push_back({i * 100, i, 0});
            fresh->setPhaseGridData(gridData(previous));
        }
        fresh->setPhaseGridData(gridData({{100, 0, 1}, {200, 1, 1}, {300, 2, 1}}));
        EXPECT_EQ(fresh->getAnchorsCount(), c.anchorCount) << c.name;
        // The list of anchors is not limited like the count, so the two can differ.
        EXPECT_EQ(fresh->getTempoAnchors().size(), 3u) << c.name;
    }

    // Two records and two guards make 4 markers, so five increments stop at 3.
    loadGrid(1000, {{100, 0, 0}, {200, 1, 0}});
    for (int i = 0; i < 5; ++i)
        store->incrementAnchorsCount();
    EXPECT_EQ(store->getAnchorsCount(), 3) << "at most the markers but one";
    EXPECT_TRUE(store->hasAnchors());
    EXPECT_FALSE(store->hasExactOneAnchor());
    // Five decrements from 3 stop at zero and do not go negative.
    for (int i = 0; i < 5; ++i)
        store->decrementAnchorsCount();
    EXPECT_EQ(store->getAnchorsCount(), 0);
    store->incrementAnchorsCount();
    EXPECT_TRUE(store->hasExactOneAnchor());
}

TEST_F(WaveformGridTest, TheBeatAtASample)
{
    store->setTrackLength(300);
    // A faked grid starts at 0 and has no guards, so the search meets samples on both sides of the
    // list.
    store->createFakedPhaseGridData(100, 3);
    ASSERT_EQ(markerPositions(*store), (std::vector<int> {0, 100, 200}));
    struct Case
    {
        int sample;
        bool nearest;
        int position;
    };
    // Without nearest, the result is the last beat at or before the sample: 199 gives 100. With
    // nearest, a tie goes to the earlier beat, so 150 gives 100 and 151 gives 200. Samples before
    // the first beat give the first, those past the last give the last. The int limits check that
    // measuring the distance does not overflow.
    const std::vector<Case> cases {{150, true, 100},  {151, true, 200},  {149, true, 100}, {199, false, 100},
                                   {199, true, 200},  {100, false, 100}, {0, true, 0},     {-7, false, 0},
                                   {500, false, 200}, {200, true, 200},  {1, false, 0},    {kIntMax, true, 200},
                                   {kIntMin, true, 0}};
    for (const Case& c : cases) {
        const auto it = store->getBeatMarkerAtSample(c.sample, c.nearest);
        ASSERT_NE(it, store->getPhaseGridMarkers().end()) << c.sample;
        EXPECT_EQ((*it)->position, c.position) << c.sample << (c.nearest ? " nearest" : "");
    }

    WaveformSampler empty(0);
    // Only an empty grid yields the end iterator, so a caller has to check for it before
    // dereferencing.
    EXPECT_EQ(empty.getBeatMarkerAtSample(50, true), empty.getPhaseGridMarkers().end());
    EXPECT_EQ(empty.getIndexOfFirstBeatMarker(), -1);
}

TEST_F(WaveformGridTest, NeighboursAndBeatLengths)
{
    struct Case
    {
        int next;
        int length;
    };
    // The distance to the next beat is rounded to the nearest hundred, with halves going up: 249
    // gives 200, 250 gives 300, 50 gives 100 and 49 gives 0.
    for (const Case c : {Case {349, 200}, Case {350, 300}, Case {150, 100}, Case {149, 0}}) {
        loadGrid(1000, {{100, 0, 0}, {c.next, 1, 0}});
        EXPECT_EQ(store->getLengthOfBeat(store->getBeatMarkerAt(1)), c.length) << c.next;
    }

    loadGrid(1000, {{100, 0, 0}, {400, 1, 0}});
    Marker* front = store->getBeatMarkerAt(0);
    Marker* first = store->getBeatMarkerAt(1);
    Marker* second = store->getBeatMarkerAt(2);
    Marker* back = store->getBeatMarkerAt(3);
    EXPECT_EQ(store->getBeatMarkerAt(4), nullptr);
    // It is built with the values of the second record, so the checks below show that a marker is
    // found by its address and not by its content.
    Marker foreign(400, 1, false);

    EXPECT_EQ(store->getNextBeatMarker(first), second);
    EXPECT_EQ(store->getPreviousBeatMarker(first), front);
    EXPECT_EQ(store->getPreviousBeatMarker(front), nullptr);
    EXPECT_EQ(store->getNextBeatMarker(back), nullptr);
    EXPECT_EQ(store->getNextBeatMarker(nullptr), nullptr);
    EXPECT_EQ(store->getNextBeatMarker(&foreign), nullptr);
    EXPECT_EQ(store->getPreviousBeatMarker(&foreign), nullptr);
    // The call is true for a pointer the grid does not hold, null included. The back guard is in
    // the grid and gives false, even though it has no next beat.
    EXPECT_FALSE(store->isMarkerLast(back));
    EXPECT_FALSE(store->isMarkerLast(front));
    EXPECT_TRUE(store->isMarkerLast(nullptr));
    EXPECT_TRUE(store->isMarkerLast(&foreign));

    const int regular = store->getRegularBeatLength();
    ASSERT_EQ(regular, 500);
    // The back guard has no next beat to measure to, so it falls back to the regular length, as do
    // null and a marker from elsewhere.
    EXPECT_EQ(store->getLengthOfBeat(back), regular);
    EXPECT_EQ(store->getLengthOfBeat(nullptr), regular);
    EXPECT_EQ(store->getLengthOfBeat(&foreign), regular);
}

TEST_F(WaveformGridTest, TempoAnchorsAndTheRegistryNotices)
{
    loadGrid(1000, {{100, 0, 1}, {200, 1, 0}, {300, 2, 1}});
    Marker* low = store->getBeatMarkerAt(1);
    Marker* middle = store->getBeatMarkerAt(2);
    Marker* high = store->getBeatMarkerAt(3);
    // An anchor is needed on each side of the marker, and a marker does not count for itself: the
    // outermost anchors are not surrounded.
    EXPECT_TRUE(store->isMarkerSurroundedByAnchors(middle));
    EXPECT_FALSE(store->isMarkerSurroundedByAnchors(low));
    EXPECT_FALSE(store->isMarkerSurroundedByAnchors(high));
    EXPECT_FALSE(store->isMarkerSurroundedByAnchors(nullptr));

    notices.clear();
    StoreSignals log(store.get());
    store->addTempoAnchor(low);
    EXPECT_TRUE(log.names.empty()) << "already an anchor";

    Marker foreign(250, 1, true);
    // Removing a marker that is not on the list still emits tempoAnchorsChanged, which makes it
    // the first of the four signals checked below.
    store->removeTempoAnchor(&foreign);
    store->removeTempoAnchor(low);
    EXPECT_EQ(store->getTempoAnchors(), WaveformSampler::PhaseGridMarkerList {high});
    EXPECT_TRUE(low->isAnchor) << "the marker keeps its flag";
    EXPECT_TRUE(notices.empty());
    store->removeTempoAnchor(high);
    store->removeTempoAnchor(high);
    // A notice goes out when the list is empty after a removal. Taking low away leaves high, so
    // nothing is sent. Both removals of high end with an empty list, and each sends false.
    EXPECT_EQ(notices, (std::vector<std::pair<int, bool>> {{2, false}, {2, false}}));
    EXPECT_EQ(log.names, Names(4, "tempoAnchorsChanged"));

    // The list is empty here, so this anchor sets the first anchor position.
    store->addTempoAnchor(middle);
    EXPECT_EQ(store->getFirstAnchorPosition(), 200);
    store->addTempoAnchor(high);
    EXPECT_EQ(store->getFirstAnchorPosition(), 200) << "set by the anchor that made the list non-empty";
}

// One store was never linked. The other was linked by the fixture and outlives its registry.
TEST_F(WaveformGridTest, NoticesAreSkippedWithoutALiveRegistry)
{
    WaveformSampler unlinked(1);
    unlinked.setTrackLength(900);
    unlinked.setPhaseGridData(gridData({{100, 0, 1}}));
    EXPECT_EQ(unlinked.getTempoAnchors().size(), 1u);

    // This gives up the fixture's reference while the store still has the link made in the
    // constructor. Loading the grid and removing the anchor then cover both paths that send
    // notices.
    m_registry = nullptr;
    store->setTrackLength(900);
    store->setPhaseGridData(gridData({{100, 0, 1}}));
    // The notices of a store whose registry is gone touch nothing (ASan would tell).
    store->removeTempoAnchor(store->getBeatMarkerAt(1));
    EXPECT_TRUE(store->getTempoAnchors().empty());
}

TEST_F(WaveformGridTest, LoopMarkersAndTheLoopSwitch)
{
    struct Case
    {
        const char* name;
        int in;
        int out;
        // Whether both markers count as set is separate from whether the loop may be switched on:
        // the reversed pair is set but does not switch.
        bool set;
        bool switches;
    };
    // Markers at 0 and the track length mean no loop. One sample less at the end, 0 to 999,
    // already makes one.
    const std::vector<Case> cases {
        {"the whole track", 0, 1000, false, false},
        {"reversed", 500, 400, true, false},
        {"a loop", 400, 500, true, true},
        {"from the start", 0, 999, true, true},
    };
    for (const Case& c : cases) {
        zem::refptr<WaveformSampler> fresh(new WaveformSampler(0));
        fresh->setTrackLength(1000);
        fresh->switchLoop();
        fresh->setLoopInMarker(c.in);
        EXPECT_FALSE(fresh->areLoopMarkersSet()) << c.name;
        fresh->switchLoop();
        EXPECT_FALSE(fresh->getLoop()) << c.name << ": one marker makes no loop";
        fresh->setLoopOutMarker(c.out);
        EXPECT_EQ(fresh->areLoopMarkersSet(), c.set) << c.name;
        fresh->switchLoop();
        EXPECT_EQ(fresh->getLoop(), c.switches) << c.name;
        // A loop that was on goes off again, and one that could not be switched on stays off.
        fresh->switchLoop();
        EXPECT_FALSE(fresh->getLoop()) << c.name;
        EXPECT_EQ(fresh->getLoopInMarker()->type, WaveformSampler::LoopInMarkerType);
        EXPECT_EQ(fresh->getLoopOutMarker()->type, WaveformSampler::LoopOutMarkerType);
    }
}

TEST_F(WaveformGridTest, CueAndQuickCueMarkers)
{
    StoreSignals log(store.get());
    store->setCueMarker(0);
    WaveformSampler::CueMarker* cue = store->getCueMarker();
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->type, WaveformSampler::CueMarkerType);
    EXPECT_EQ(cue->position, 0);
    EXPECT_EQ(cue->index, -1);
    // The label is the marker's index as text, and the cue marker has index -1.
    EXPECT_EQ(cue->label, QStringLiteral("-1"));
    EXPECT_DOUBLE_EQ(cue->pixelPosition, -1.0);
    EXPECT_TRUE(cue->labelRect.isNull());
    store->setCueMarker(700);
    // The marker object is reused, so a pointer to it taken earlier stays good when the cue moves.
    EXPECT_EQ(store->getCueMarker(), cue) << "moved, not made again";
    EXPECT_EQ(cue->position, 700);

    store->setQuickCueMarker(2, 500);
    const WaveformSampler::CueMarkerList& quickCues = store->getQuickCueMarkers();
    // Quick cues are addressed from 0 but labelled from 1.
    EXPECT_EQ(quickCues[2]->label, QStringLiteral("3"));
    EXPECT_EQ(quickCues[2]->position, 500);
    // The three signals come from two cue moves and one quick cue.
    EXPECT_EQ(log.names, Names(3, "markerPositionChanged"));

    // Only five quick cues exist; others are not written anywhere.
    for (const int index : {-1, 5, 1000, kIntMin})
        store->setQuickCueMarker(index, 123);
    // The rejected indexes emit nothing either.
    EXPECT_EQ(log.names.size(), 3u);
    ASSERT_EQ(quickCues.size(), 5u);
    for (const WaveformSampler::CueMarker* marker : quickCues)
        EXPECT_NE(marker->position, 123);
}

TEST_F(WaveformGridTest, TheFakedGridStandsUntilTheEngineGridArrives)
{
    store->setTrackLength(1000);
    StoreSignals log(store.get());
    // The arguments are the beat length and the number of beats, so beat i lies at i * 200.
    store->createFakedPhaseGridData(200, 5);
    EXPECT_EQ(markerPositions(*store), (std::vector<int> {0, 200, 400, 600, 800}));
    std::vector<int> beats;
    std::vector<int> downBeats;
    for (const Marker* marker : store->getPhaseGridMarkers()) {
        beats.push_back(marker->beatNumber);
        if (marker->isDownBeat)
            downBeats.push_back(marker->beatNumber);
        EXPECT_FALSE(marker->isAnchor);
    }
    EXPECT_EQ(beats, (std::vector<int> {0, 1, 2, 3, 4}));
    EXPECT_EQ(downBeats, (std::vector<int> {0, 4}));
    EXPECT_EQ(store->getRegularBeatLength(), 200);
    // Unlike a grid from the engine, this one emits no tempoAnchorsChanged.
    EXPECT_EQ(log.names, (Names {"regularBeatLengthChanged", "phaseGridMarkersLoaded"}));

    // The sample rate fakes a grid of 120 BPM beats over the track.
    store->setTrackLength(88200);
    store->setSampleRate(44100.0);
    // A beat at 120 BPM lasts half a second, 22050 samples at this rate, and 88200 / 22050 gives 4
    // beats.
    EXPECT_EQ(markerPositions(*store), (std::vector<int> {0, 22050, 44100, 66150}));
    EXPECT_EQ(store->getRegularBeatLength(), 22050);

    store->createFakedPhaseGridData(200, 0);
    EXPECT_EQ(store->getPhaseGridMarkerCount(), 0);
    EXPECT_EQ(store->getRegularBeatLength(), 0) << "no beats, no length";
}

TEST_F(WaveformGridTest, AFakedGridDropsTheAnchorsAndDisplayedBeatsOfTheGridItReplaces)
{
    loadGrid(1000, {{100, 0, 1}, {200, 1, 0}, {300, 2, 1}});
    store->addDisplayedPhaseGridMarker(store->getBeatMarkerAt(1));
    // The first grid of a store leaves the count at 0, so it is raised by hand to give the faked
    // grid something to reset.
    store->incrementAnchorsCount();
    ASSERT_FALSE(store->getTempoAnchors().empty());

    store->createFakedPhaseGridData(250, 4);
    EXPECT_TRUE(store->getTempoAnchors().empty());
    EXPECT_FALSE(store->hasDisplayedPhaseGridMarkers());
    EXPECT_FALSE(store->hasAnchors());
    // Everything the lists could still reach is alive (ASan would tell).
    store->clearDisplayedPhaseGridMarkers();
    // This walks the anchor list, which would reach freed markers if the old anchors were still on
    // it.
    EXPECT_FALSE(store->isMarkerSurroundedByAnchors(store->getBeatMarkerAt(1)));
}

TEST_F(WaveformGridTest, TheDisplayedBeats)
{
    loadGrid(1000, {{100, 0, 0}, {200, 1, 0}, {300, 2, 0}});
    Marker* first = store->getBeatMarkerAt(1);
    Marker* second = store->getBeatMarkerAt(2);
    // Reserving only makes room, so the list still counts as empty.
    store->reserveMemoryDisplayedPhaseGridMarkers(16);
    EXPECT_FALSE(store->hasDisplayedPhaseGridMarkers());
    store->addDisplayedPhaseGridMarker(first);
    store->addDisplayedPhaseGridMarker(second);
    store->addDisplayedPhaseGridMarker(first);
    // A marker already on the list is not added again.
    EXPECT_EQ(store->getDisplayedPhaseGridMarkers(), (WaveformSampler::PhaseGridMarkerList {first, second}));
    first->pixelPosition = 12.0;
    second->pixelPosition = 40.0;
    store->getBeatMarkerAt(3)->pixelPosition = 70.0;

    // Clearing goes through the displayed list and sets the pixel position of its markers back to
    // -1. A marker outside the list keeps its own.
    store->clearDisplayedPhaseGridMarkers();
    EXPECT_FALSE(store->hasDisplayedPhaseGridMarkers());
    EXPECT_DOUBLE_EQ(first->pixelPosition, -1.0);
    EXPECT_DOUBLE_EQ(second->pixelPosition, -1.0);
    EXPECT_DOUBLE_EQ(store->getBeatMarkerAt(3)->pixelPosition, 70.0) << "not on the displayed list";

    store->addDisplayedPhaseGridMarker(first);
    store->setPhaseGridData(gridData({{100, 0, 0}}));
    EXPECT_FALSE(store->hasDisplayedPhaseGridMarkers()) << "a new grid replaces the markers shown";
}

TEST_F(WaveformGridTest, PixelColumnTests)
{
    // A track of 1024 samples and a column of 16 samples starting 4 samples past a
    // multiple of its width: the column snaps down to samples 160 .. 176.
    store->setTrackLength(1024);
    // The track length is a power of two, so these fractions are exact and the edge cases do not
    // depend on rounding.
    const double from = (160.0 + 4.0) / 1024.0;
    const double to = from + 16.0 / 1024.0;
    struct Case
    {
        int position;
        bool marker;
        bool less;
        bool bigger;
    };
    // less holds from the column's start at 160 onwards, bigger up to its end at 176, both edges
    // included. marker also starts at 160 but reaches 184, which is 8 samples or half a column
    // past the end.
    const std::vector<Case> cases {
        {159, false, false, true}, {160, true, true, true},  {176, true, true, true},
        {177, true, true, false},  {184, true, true, false}, {185, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store->isMarker(from, to, c.position), c.marker) << c.position;
        EXPECT_EQ(store->isMarkerLess(from, to, c.position), c.less) << c.position;
        EXPECT_EQ(store->isMarkerBigger(from, to, c.position), c.bigger) << c.position;
    }
    EXPECT_TRUE(store->isSampleInRange(from, to, 100, 200));
    // The whole snapped column has to lie within the range, edges included. Moving either edge in
    // by one sample, to 161 or 175, is enough to fail.
    EXPECT_TRUE(store->isSampleInRange(from, to, 160, 176));
    EXPECT_FALSE(store->isSampleInRange(from, to, 161, 200));
    EXPECT_FALSE(store->isSampleInRange(from, to, 100, 175));

    // Without a length no column can be turned into samples, so all four tests answer false, even
    // for a range as wide as 0 to 1000.
    store->setTrackLength(0);
    EXPECT_FALSE(store->isMarker(from, to, 160));
    EXPECT_FALSE(store->isMarkerLess(from, to, 160));
    EXPECT_FALSE(store->isMarkerBigger(from, to, 160));
    EXPECT_FALSE(store->isSampleInRange(from, to, 0, 1000));
}

} // namespace WaveformGridTest_cpp
