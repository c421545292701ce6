// A deck's waveform store: the levels it folds from the engine's values, the counts a track
// sets, reading one pixel column, clearing, and the store as QML and the bridge reach it.
#include "controls/waveform/WaveformSampler.h"
#include "foundation/base/FatalError.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/WaveformStoreSupport.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace WaveformSamplerTest_cpp {

using controlstest::gridData;
using controlstest::StoreSignals;
using controlstest::waveformValues;
using Names = std::vector<std::string>;

// At this rate a track of whole seconds gets one level per second, which is where expected counts
// such as 3, 10 and 180 come from.
constexpr double kRate = 44100.0;
// Comparisons with this value are false, so it shows whether a largest value or a range check
// depends on how the comparison is written.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

/** The entries of the level in slot; empty when it is not built. */
std::vector<float> levelEntries(const WaveformSampler& store, int slot)
{
    // The pointer is null until the level is built. A level that is built but has no complete
    // group also gives an empty vector here, so tests that care check the pointer itself.
    const QByteArray* level = store.mipMapLevel(slot);
    if (level == nullptr)
        return {};
    // A level is stored as raw bytes of 4 byte floats. The entries are copied out, so the result
    // stays usable when a later run grows the level.
    const auto* entries = reinterpret_cast<const float*>(level->constData());
    return std::vector<float>(entries, entries + level->size() / 4);
}

/** A store holding the counts of a track of length samples at 44.1 kHz. */
zem::refptr<WaveformSampler> storeForTrack(int length, float maxZoom = 40.0f)
{
    // The rate is set last because setting it fakes a beat grid over the track, which needs the
    // length to be known.
    zem::refptr<WaveformSampler> store(new WaveformSampler(0));
    store->setMaxWaveformZoomValue(maxZoom);
    store->setTrackLength(length);
    store->setSampleRate(kRate);
    return store;
}

// Slot s holds the largest value of each group of s + 1 values. A group is written once it is
// complete, and it may span two runs.
TEST(WaveformSamplerTest, LevelsHoldTheLargestOfEachCompleteGroupAndGrowWithEachRun)
{
    const auto store = storeForTrack(3 * 44100);
    ASSERT_EQ(store->levelCount(), 3);

    store->addWaveformData(waveformValues({0.2f, -0.5f, 0.9f, 0.1f, 0.4f}));
    // Slot 0 keeps single values, with the negative one stored as 0.
    EXPECT_EQ(levelEntries(*store, 0), (std::vector<float> {0.2f, 0.0f, 0.9f, 0.1f, 0.4f}));
    // The pairs (0.2, -0.5) and (0.9, 0.1) give 0.2 and 0.9, while 0.4 waits for a partner. In
    // slot 2 the first three values give 0.9 and the other two wait.
    EXPECT_EQ(levelEntries(*store, 1), (std::vector<float> {0.2f, 0.9f}));
    EXPECT_EQ(levelEntries(*store, 2), (std::vector<float> {0.9f}));

    // The group left incomplete by the first run completes with the second.
    store->addWaveformData(waveformValues({0.3f}));
    EXPECT_EQ(levelEntries(*store, 1), (std::vector<float> {0.2f, 0.9f, 0.4f}));
    EXPECT_EQ(levelEntries(*store, 2), (std::vector<float> {0.9f, 0.4f}));

    // A value that is not a number never becomes a group's largest.
    store->addWaveformData(waveformValues({kNaN, kNaN, kNaN}));
    EXPECT_EQ(levelEntries(*store, 2), (std::vector<float> {0.9f, 0.4f, 0.0f}));
    // The count is of values received, 5 + 1 + 3, and includes those that are not numbers.
    EXPECT_EQ(store->processedCount(), 9);
    EXPECT_FLOAT_EQ(store->getPeak(), 0.9f);
}

// The expected counts of one track. Levels are numbered from 1 and slots from 0, so level n is
// found in slot n - 1.
struct TrackCounts
{
    const char* name;
    int seconds;
    float maxZoom;
    int levelCount;
    // This follows the zoom limit, 34 for 40 and 86 for 100, and may exceed the number of levels
    // the track has.
    int fineLevelCount;
    // From this level up to the last one the levels are updated by every run, as the fine ones
    // are.
    int coarseFirstLevel;
    // One value stands for 256 samples and a partial one is dropped: 30 s give 1323000 / 256 =
    // 5167.
    int valueCount;
    /** Slots (level - 1) that every run updates. */
    std::vector<std::pair<int, int>> eagerSlotRanges;
};

class WaveformTrackCountsTest : public ::testing::TestWithParam<TrackCounts>
{};

// Levels outside the eager ranges stay unbuilt until a read asks for them, which keeps a run on a
// long track from updating them all.
TEST_P(WaveformTrackCountsTest, ARunUpdatesExactlyTheEagerLevels)
{
    const TrackCounts& track = GetParam();
    const auto store = storeForTrack(track.seconds * 44100, track.maxZoom);
    EXPECT_EQ(store->levelCount(), track.levelCount);
    EXPECT_EQ(store->fineLevelCount(), track.fineLevelCount);
    EXPECT_EQ(store->coarseFirstLevel(), track.coarseFirstLevel);
    EXPECT_EQ(store->valueCount(), track.valueCount);

    // Two runs instead of one show that groups carry over from run to run.
    const std::vector<float> run(2000, 0.5f);
    store->addWaveformData(waveformValues(run));
    store->addWaveformData(waveformValues(run));
    ASSERT_EQ(store->mipMapSlotCount(), track.levelCount);
    for (int slot = 0; slot < track.levelCount; ++slot) {
        bool eager = false;
        // The ranges include both ends. A slot is eager if it lies in one of them.
        for (const auto& range : track.eagerSlotRanges)
            eager = eager || (slot >= range.first && slot <= range.second);
        const QByteArray* level = store->mipMapLevel(slot);
        ASSERT_EQ(level != nullptr, eager) << "slot " << slot;
        if (eager) {
            // The count comes from all 4000 values together. Slot 2 has 4000 / 3 = 1333 entries,
            // where groups that started anew with each run would give 666 + 666 = 1332.
            EXPECT_EQ(level->size() / 4, 4000 / (slot + 1)) << "slot " << slot;
        }
    }
}

// The coarse range starts 20 levels below the top, so for 180 levels it is 160 to 180, or slots
// 159 to 179, with slots 34 to 158 left out. On the shorter tracks the fine and coarse ranges meet
// or overlap, and every slot is eager. The names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Tracks, WaveformTrackCountsTest,
    ::testing::Values(TrackCounts {"ThirtySeconds", 30, 40.0f, 30, 34, 10, 5167, {{0, 29}}},
                      TrackCounts {"UnderFiftySeconds", 49, 40.0f, 49, 34, 29, 8441, {{0, 48}}},
                      TrackCounts {"ThreeMinutes", 180, 40.0f, 180, 34, 160, 31007, {{0, 33}, {159, 179}}},
                      TrackCounts {"FineLevelsBeyondTheTrack", 60, 100.0f, 60, 86, 40, 10335, {{0, 59}}}),
    [](const ::testing::TestParamInfo<TrackCounts>& info) { return std::string(info.param.name); });

TEST(WaveformSamplerTest, ALevelAReadChoosesIsBuiltInFullAndUpdatedByLaterRuns)
{
    // With 180 levels, slot 99 lies in the gap between the fine and the coarse levels.
    const auto store = storeForTrack(180 * 44100);
    store->addWaveformData(waveformValues(std::vector<float>(2000, 0.25f)));
    ASSERT_EQ(store->mipMapLevel(99), nullptr);

    // A column of this width spans about one entry of level 100.
    const double width = 99.5 / store->valueCount();
    // The slot is the number of values the column spans, rounded down. The half in 99.5 and 98.5
    // keeps floating point error from tipping the result into the next slot.
    EXPECT_EQ(store->calculateMipMapIndex(width), 99);
    EXPECT_EQ(store->calculateMipMapIndex(98.5 / store->valueCount()), 98);
    EXPECT_EQ(store->mipMapLevel(98), nullptr) << "choosing a slot builds nothing";

    // Reading the column builds the missing level from all values held so far: 2000 / 100 = 20
    // entries.
    EXPECT_FLOAT_EQ(store->getSampleValue(0.0, width), 0.25f);
    ASSERT_NE(store->mipMapLevel(99), nullptr);
    EXPECT_EQ(store->mipMapLevel(99)->size() / 4, 20);
    EXPECT_EQ(store->requestedMipMapLevels(), std::vector<int> {99});
    // Half of 31007 values is about 15503, far beyond the 2000 that have arrived.
    EXPECT_FLOAT_EQ(store->getSampleValue(0.5, 0.5 + width), 0.0f) << "a column whose values have not arrived";

    store->addWaveformData(waveformValues(std::vector<float>(1000, 0.25f)));
    // Once requested, the level is updated with each run, so 3000 values give 30 entries without
    // another read.
    EXPECT_EQ(store->mipMapLevel(99)->size() / 4, 30);
    EXPECT_EQ(store->requestedMipMapLevels(), std::vector<int> {99}) << "listed once";
}

TEST(WaveformSamplerTest, AColumnReadsItsEntryOnlyWithinZeroToOne)
{
    // 512 values, so a column of 1/1024 of the track reads level 1 with exact arithmetic.
    const auto store = storeForTrack(512 * 256);
    ASSERT_EQ(store->valueCount(), 512);
    // One value for each case: inside the range, above 1, negative, not a number, and the two
    // limits themselves.
    const std::vector<float> values {0.5f, 1.5f, -0.25f, kNaN, 1.0f, 0.0f};
    store->addWaveformData(waveformValues(values));

    // 0 and 1 are read as they are. The 1.5 reads as 0 and is not cut down to 1. The seventh
    // column lies past the six values that arrived.
    const std::vector<float> expected {0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f /* not arrived */};
    for (size_t column = 0; column < expected.size(); ++column) {
        const double from = double(column) / 512.0;
        // The column is half a value wide, 512 / 1024 = 0.5, which rounds down to slot 0.
        EXPECT_FLOAT_EQ(store->getSampleValue(from, from + 1.0 / 1024.0), expected[column]) << "column " << column;
    }
    EXPECT_FLOAT_EQ(store->getPeak(), 1.5f) << "a value above 1 is kept and may be the peak";
}

TEST(WaveformSamplerTest, ThePeakOnlyGrowsUntilTheStoreIsCleared)
{
    const auto store = storeForTrack(10 * 44100);
    struct Run
    {
        std::vector<float> values;
        float peak;
    };
    // The second run has a lower largest value and one that is not a number, the third is empty.
    // Neither may lower or spoil the peak of the first.
    const std::vector<Run> runs {
        {{0.3f, 0.7f}, 0.7f},
        {{0.2f, kNaN, 0.6f}, 0.7f},
        {{}, 0.7f},
        {{0.8f}, 0.8f},
    };
    for (const Run& run : runs) {
        store->addWaveformData(waveformValues(run.values));
        EXPECT_FLOAT_EQ(store->getPeak(), run.peak);
    }
    store->newFile();
    EXPECT_FLOAT_EQ(store->getPeak(), 0.0f);
}

// The deck is the number after the word deck in any letter case, less one. Deck0 gives -1, the
// same as a path without a number.
TEST(WaveformSamplerTest, DeckIndexFromAPropertyPath)
{
    struct Case
    {
        const char* path;
        int deck;
    };
    // An occurrence of the word without a number behind it does not end the search: DeckDeck3 is
    // still found as deck index 2.
    const std::vector<Case> cases {
        {"/Engine/Deck1/Deck/Speed", 0},
        {"/Engine/deck4/Deck", 3},
        {"/Engine/DECK2", 1},
        {"/Engine/Master/Crossfader", -1},
        {"/Engine/Deck0/Deck", -1},
        {"/Engine/Deck/Deck", -1},
        {"/Engine", -1},
        {"", -1},
        {"/Engine/DeckDeck3/x", 2},
    };
    WaveformSampler store(0);
    for (const Case& c : cases)
        EXPECT_EQ(store.getIndexFromPath(QString::fromLatin1(c.path)), c.deck) << c.path;
}

TEST(WaveformSamplerTest, ProcessedFractionOfTheTrack)
{
    const auto store = storeForTrack(0);
    // A track without a length counts as fully processed, which avoids a division by zero.
    EXPECT_DOUBLE_EQ(store->getProcessedSamples(), 1.0) << "no length";

    store->setTrackLength(512 * 256);
    store->setSampleRate(kRate);
    EXPECT_DOUBLE_EQ(store->getProcessedSamples(), 0.0);
    EXPECT_FALSE(store->isReady());
    // 128 of the 512 values give 0.25. The first data is also what makes the store ready.
    store->addWaveformData(waveformValues(std::vector<float>(128, 0.1f)));
    EXPECT_DOUBLE_EQ(store->getProcessedSamples(), 0.25);
    EXPECT_TRUE(store->isReady());

    StoreSignals log(store.get());
    // The argument counts values, not samples: 1024 of 512 would be 2.0.
    store->setProcessedSamples(1024);
    EXPECT_DOUBLE_EQ(store->getProcessedSamples(), 1.0) << "capped";
    EXPECT_EQ(log.names, Names {"newSamplesProcessed"});
}

TEST(WaveformSamplerTest, TheVisibleWindowSignalsOnlyChanges)
{
    WaveformSampler store(1);
    StoreSignals log(&store);
    // Both edges start at 0, so these two calls change nothing.
    store.setMostLeftSample(0);
    store.setMostRightSample(0);
    EXPECT_TRUE(log.names.empty());
    store.setMostLeftSample(100);
    store.setMostLeftSample(100);
    store.setMostRightSample(900);
    store.setMostRightSample(900);
    EXPECT_EQ(log.names, (Names {"mostLeftSampleChanged", "mostRightSampleChanged"}));
    EXPECT_EQ(store.getMostLeftSample(), 100);
    EXPECT_EQ(store.getMostRightSample(), 900);
}

TEST(WaveformSamplerTest, ANewFileForgetsTheTrackAndKeepsTheViewSettings)
{
    const int length = 180 * 44100;
    const auto store = storeForTrack(length);
    store->addWaveformData(waveformValues(std::vector<float>(3000, 0.5f)));
    // This read builds slot 99 and puts it on the requested list, so there is something for
    // newFile to clear.
    store->getSampleValue(0.0, 99.5 / store->valueCount());
    store->setPhaseGridData(gridData({{100, 0, 1}, {350, 1, 0}, {600, 2, 1}}));
    store->addDisplayedPhaseGridMarker(store->getBeatMarkerAt(1));
    store->setCueMarker(10);
    store->setLoopInMarker(400);
    store->setLoopOutMarker(500);
    store->switchLoop();
    store->setQuickCueMarker(1, 700);
    store->setMostLeftSample(5);
    // Ending the load sets the value count to the 3000 values held, which is the number expected
    // after newFile.
    store->fileLoaded();
    // It is remembered here because newFile removes the grid it came from but keeps the length.
    const int regularBeatLength = store->getRegularBeatLength();

    StoreSignals log(store.get());
    store->newFile();
    // All the clearing is announced by this one signal. Markers, anchors and grid send none of
    // their own.
    EXPECT_EQ(log.names, Names {"newTrack"});

    EXPECT_FALSE(store->isReady());
    EXPECT_EQ(store->trackLength(), 0);
    EXPECT_EQ(store->heldValueCount(), 0);
    EXPECT_EQ(store->mipMapSlotCount(), 0);
    EXPECT_TRUE(store->requestedMipMapLevels().empty());
    EXPECT_EQ(store->processedCount(), 0);
    EXPECT_EQ(store->getPhaseGridMarkerCount(), 0);
    EXPECT_FALSE(store->hasDisplayedPhaseGridMarkers());
    EXPECT_TRUE(store->getTempoAnchors().empty());
    EXPECT_EQ(store->getAnchorsCount(), 0);
    EXPECT_EQ(store->getCueMarker(), nullptr);
    EXPECT_EQ(store->getLoopInMarker(), nullptr);
    EXPECT_EQ(store->getLoopOutMarker(), nullptr);
    EXPECT_TRUE(store->getParts().empty());
    // The five quick cue markers are never absent. They go back to position -1 with indexes 1 to
    // 5, while the cue and loop markers become null.
    ASSERT_EQ(store->getQuickCueMarkers().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const WaveformSampler::CueMarker* marker = store->getQuickCueMarkers()[size_t(i)];
        EXPECT_EQ(marker->position, -1);
        EXPECT_EQ(marker->index, i + 1);
        EXPECT_EQ(marker->type, WaveformSampler::QuickCueMarkerType);
    }

    EXPECT_DOUBLE_EQ(store->getSampleRate(), kRate);
    // The loop switch stays on although both loop markers are gone, and the first anchor position
    // below stays 100 although the anchor list is empty.
    EXPECT_TRUE(store->getLoop());
    EXPECT_EQ(store->getRegularBeatLength(), regularBeatLength);
    EXPECT_EQ(store->levelCount(), 180);
    EXPECT_EQ(store->fineLevelCount(), 34);
    EXPECT_EQ(store->valueCount(), 3000);
    EXPECT_EQ(store->getMostLeftSample(), 5);
    EXPECT_EQ(store->getFirstAnchorPosition(), 100);
    EXPECT_EQ(store->deckIndex(), 0);
    EXPECT_FLOAT_EQ(store->getSampleValue(0.0, 0.001), 0.0f) << "no levels to read";

    // The slots are gone until a track sets its counts again, but values are still accepted. This
    // one shows that aborting drops them.
    store->addWaveformData(waveformValues({0.5f}));
    store->abortingFileLoading();
    EXPECT_EQ(log.names, (Names {"newTrack", "newSamplesProcessed", "fileLoadAborted"}));
    EXPECT_EQ(store->heldValueCount(), 0);
}

TEST(WaveformSamplerTest, LoadingEndsWithTheValueCountOfTheValuesHeld)
{
    const auto store = storeForTrack(10 * 44100);
    // 441000 samples / 256 is the count expected from the length. The engine may deliver fewer, so
    // the end of the load replaces it with the number held. Columns are scaled by this count.
    EXPECT_EQ(store->valueCount(), 1722);
    store->addWaveformData(waveformValues(std::vector<float>(1700, 0.5f)));
    StoreSignals log(store.get());
    store->fileLoaded();
    EXPECT_EQ(store->valueCount(), 1700);
    EXPECT_EQ(log.names, Names {"newTrackLoaded"});
}

TEST(WaveformSamplerTest, TheScratchWheelModeIsPassedOnAndNotStored)
{
    WaveformSampler store(0);
    StoreSignals log(&store);
    store.setScratchWheelMode(2);
    // The log records the value with the signal, which is the only place the mode can be seen.
    EXPECT_EQ(log.names, Names {"mode=2"});
}

TEST(WaveformSamplerTest, WithoutCountsAColumnReadsZeroAndARateOfZeroIsIgnored)
{
    WaveformSampler store(0);
    // The value count is still 0 here, so there is nothing to scale a column by.
    EXPECT_FLOAT_EQ(store.getSampleValue(0.0, 0.01), 0.0f);
    EXPECT_EQ(store.calculateMipMapIndex(0.5), 0);
    store.addWaveformData(waveformValues({0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(store.getSampleValue(0.0, 0.01), 0.0f) << "values but no slots";

    store.setTrackLength(10 * 44100);
    store.setSampleRate(kRate);
    StoreSignals log(&store);
    // The last rate is not a number and would pass a plain check for zero or less. It has to be
    // refused as well.
    for (const double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        store.setSampleRate(rate);
        EXPECT_DOUBLE_EQ(store.getSampleRate(), kRate);
        EXPECT_EQ(store.levelCount(), 10);
        EXPECT_EQ(store.valueCount(), 1722);
        EXPECT_EQ(store.getRegularBeatLength(), 22050);
    }
    // A refused rate does not fake a new grid either, so no grid signals appear.
    EXPECT_TRUE(log.names.empty());
}

TEST(WaveformSamplerTest, ARateFarBelowAudioRatesAsksForNoMoreLevelsThanValues)
{
    const auto store = storeForTrack(0);
    store->setTrackLength(44100);
    store->setSampleRate(1e-6);
    // One level per second would ask for 44100 / 0.000001 levels, more than an int can hold. The
    // number of values, 44100 / 256 = 172, is the limit.
    EXPECT_EQ(store->levelCount(), 172);
    // Half a second at this rate is far less than one sample, so the beat length comes out as 0
    // and no beats are made.
    EXPECT_EQ(store->getPhaseGridMarkerCount(), 0) << "a beat shorter than a sample";
    EXPECT_EQ(store->getRegularBeatLength(), 0);
}

TEST(WaveformSamplerTest, TheBridgeReachesEverySlotByNameAsAQueuedCall)
{
    const zem::refptr<WaveformSampler> store(new WaveformSampler(0));
    StoreSignals log(store.get());
    // The default arguments are empty and are ignored by Qt, so one helper posts calls with none,
    // one or two. invokeMethod looks the method up by name and argument types and returns false if
    // it finds no match, so renaming a slot or changing a parameter type shows up here and not at
    // compile time.
    const auto post = [&store](const char* slot, QGenericArgument a = {}, QGenericArgument b = {}) {
        EXPECT_TRUE(QMetaObject::invokeMethod(store.get(), slot, Qt::QueuedConnection, a, b)) << slot;
    };
    const QByteArray values = waveformValues(std::vector<float>(100, 0.5f));
    const QByteArray grid = gridData({{0, 0, 0}, {22050, 1, 1}});
    post("newFile");
    post("setTrackLength", Q_ARG(int, 88200));
    post("setSampleRate", Q_ARG(double, kRate));
    // Clearing a quick cue with -1 is posted as well, and it emits markerPositionChanged like any
    // other position.
    post("setQuickCueMarker", Q_ARG(int, 3), Q_ARG(int, -1));
    post("setQuickCueMarker", Q_ARG(int, 0), Q_ARG(int, 300));
    post("setCueMarker", Q_ARG(int, 200));
    post("setLoopInMarker", Q_ARG(int, 1000));
    post("setLoopOutMarker", Q_ARG(int, 2000));
    post("addWaveformData", Q_ARG(QByteArray, values));
    post("setPhaseGridData", Q_ARG(QByteArray, grid));
    post("fileLoaded");
    EXPECT_TRUE(log.names.empty()) << "nothing runs before the event loop";

    // The queued calls run in the order they were posted, which the signal list below relies on.
    QCoreApplication::processEvents();
    EXPECT_EQ(store->trackLength(), 88200);
    // The length alone would give 88200 / 256 = 344. The posted fileLoaded has replaced that with
    // the 100 values held.
    EXPECT_EQ(store->valueCount(), 100);
    EXPECT_EQ(store->getQuickCueMarkers()[0]->position, 300);
    EXPECT_EQ(store->getCueMarker()->position, 200);
    EXPECT_EQ(store->getLoopInMarker()->position, 1000);
    EXPECT_EQ(store->getLoopOutMarker()->position, 2000);
    EXPECT_EQ(store->getPhaseGridMarkerCount(), 4);
    // The first pair of grid signals comes from the grid faked by the sample rate, the later three
    // from the engine's grid. The five position signals are two quick cues, the cue and the two
    // loop markers. Setting the length emits nothing.
    EXPECT_EQ(log.names,
              (Names {"newTrack", "regularBeatLengthChanged", "phaseGridMarkersLoaded", "markerPositionChanged",
                      "markerPositionChanged", "markerPositionChanged", "markerPositionChanged",
                      "markerPositionChanged", "newSamplesProcessed", "tempoAnchorsChanged", "regularBeatLengthChanged",
                      "phaseGridMarkersLoaded", "newTrackLoaded"}));

    post("abortingFileLoading");
    QCoreApplication::processEvents();
    EXPECT_EQ(log.names.back(), "fileLoadAborted");
}

TEST(WaveformSamplerTest, QmlKnowsTheTypeButCannotCreateOne)
{
    // Registering twice must do no harm, as the checks below run after the second call.
    WaveformSampler::registerQmlType();
    WaveformSampler::registerQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Pellor 1.0\nSampler {}\n", QUrl());
    std::unique_ptr<QObject> made(component.create());
    EXPECT_EQ(made, nullptr);
    ASSERT_TRUE(component.isError());
    EXPECT_TRUE(component.errorString().contains(QStringLiteral("belongs to a deck")))
        << qPrintable(component.errorString());

    QQmlComponent holder(&engine);
    // The type can still be named for a property, so QML can hold a store it is given.
    holder.setData("import QtQml 2.15\nimport Pellor 1.0\nQtObject { property Sampler sampler: null }\n", QUrl());
    std::unique_ptr<QObject> made2(holder.create());
    ASSERT_NE(made2, nullptr) << qPrintable(holder.errorString());
    const zem::refptr<WaveformSampler> store(new WaveformSampler(2));
    // The store belongs to its reference count. Without this the QML engine might take ownership
    // and delete it.
    QQmlEngine::setObjectOwnership(store.get(), QQmlEngine::CppOwnership);
    EXPECT_TRUE(made2->setProperty("sampler", QVariant::fromValue(store.get())));
    EXPECT_EQ(made2->property("sampler").value<WaveformSampler*>(), store.get());
}

TEST(WaveformSamplerTest, AStoreWithoutADeckIsAFatalError)
{
    // Fatal errors would end the test process, so aborting is turned off. The old setting is
    // returned and put back at the end.
    const bool aborts = Pellor::setFatalErrorsAbort(false);
    LogCapture log;
    {
        // Built without a deck index. The inner scope makes the destructor run too before the log
        // is checked.
        WaveformSampler store;
        EXPECT_EQ(store.getQuickCueMarkers().size(), 5u) << "still a whole, empty store";
    }
    EXPECT_TRUE(log.contains(QStringLiteral("FATAL ERROR!!!")));
    Pellor::setFatalErrorsAbort(aborts);
}

} // namespace WaveformSamplerTest_cpp
