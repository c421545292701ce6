// The waveform bridge on the real engine: the engine's reports reach each deck's store as
// queued calls on the GUI thread, in order and as copies; a changed grid is fetched with
// room for the reported track, once for all the reports that arrive before the fetch
// runs; the registry's edits become deck commands and property writes. End to end, a
// track loaded through its deck's TrackName fills its store under a running event loop.
#include "controls/base/ControlStates.h"
#include "controls/waveform/WaveFormControl.h"
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WaveformBridgeTest_cpp {

using namespace controlstest;

/** The grid requests the decks' models get: deck, first argument, capacity. */
class GridRequests
{
public:
    // Requests may be recorded on one thread while a test reads them on another, so the list is
    // touched under the lock here and in the readers. Repeated requests are kept as separate
    // entries, which lets a test count the fetches.
    void record(int deck, int from, int capacity)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back({deck, from, capacity});
    }
    std::vector<std::array<int, 3>> all() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }
    // Filters the copy that all() returns and does not take the lock itself: all() locks m_lock,
    // and a std::mutex must not be locked twice by the same thread. The order of the requests is
    // kept.
    std::vector<std::array<int, 3>> of(int deck) const
    {
        std::vector<std::array<int, 3>> found;
        for (const auto& request : all())
            if (request[0] == deck)
                found.push_back(request);
        return found;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_requests.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::array<int, 3>> m_requests;
};

/** The engine's deck model, which also writes down the grid requests it answers. */
class RecordingModel : public TimeStretchableAudioSource
{
public:
    // The model keeps a reference to the request list, so the list has to outlive the model. The
    // deck is stored as a plain int because the tests compare requests by deck number.
    RecordingModel(GridRequests& requests, double outputRate, EDeck deck, bool timeStretch, EngineListener* listener,
                   DeckDevice* device)
        : TimeStretchableAudioSource(outputRate, deck, timeStretch, listener, device)
        , m_requests(requests)
        , m_deck(int(deck))
    {
    }

    void getBeatMarkersData(int unused, int maxValues) override
    {
        // Noted before the engine's own model answers, so a request counts even if the answer
        // turns out empty.
        m_requests.record(m_deck, unused, maxValues);
        TimeStretchableAudioSource::getBeatMarkersData(unused, maxValues);
    }

private:
    GridRequests& m_requests;
    int m_deck;
};

/** What the engine reported for the store's sake, by deck. */
class EngineReports : public EngineObserver
{
public:
    // Marks "nothing reported yet". It cannot be -1, because -1 is a real report: the position of
    // a cleared quick cue.
    static constexpr int none = std::numeric_limits<int>::min();

    // Appends, because a track's values may come in several reports; values() then gives them
    // joined in the order of arrival. The range is copied before returning, so the engine's buffer
    // is not needed afterwards.
    void sendWaveformData(int deck, const float* data, int count) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_values[deck].insert(m_values[deck].end(), data, data + count);
    }
    void loadingFile(int deck, const char*, bool) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // A new load starts the list afresh, so values() describes the latest track. The marker
        // positions in m_last stay as they were.
        m_values[deck].clear();
    }
    void setCuePosition(int deck, int position, bool) override { note("cue", deck, position); }
    void setLoopIn(int deck, int position) override { note("loopIn", deck, position); }
    void setLoopOut(int deck, int position) override { note("loopOut", deck, position); }
    void setQuickCuePosition(int deck, int index, int position, bool) override
    {
        // The index becomes part of the marker's name and note() adds the deck: quick cue 2 on
        // deck 0 is stored under "quickCue20". A reader asks for it with last("quickCue2", 0).
        note("quickCue" + std::to_string(index), deck, position);
    }

    // Returns a copy made under the lock, so the result stays valid while more reports come in. A
    // deck without reports gives an empty vector and no entry is added for it.
    std::vector<float> values(int deck) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_values.find(deck);
        return found != m_values.end() ? found->second : std::vector<float>();
    }
    /** The last position reported for a marker of deck, or none. */
    int last(const std::string& marker, int deck) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_last.find(marker + std::to_string(deck));
        return found != m_last.end() ? found->second : none;
    }

private:
    // Overwrites the earlier position of the same marker and deck, so last() sees just the newest
    // report.
    void note(const std::string& marker, int deck, int position)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_last[marker + std::to_string(deck)] = position;
    }

    mutable std::mutex m_lock;
    std::map<int, std::vector<float>> m_values;
    std::map<std::string, int> m_last;
};

/**
    The engine and its deck controls as the harness builds them, the registry made on this
    (the GUI) thread before them as the application makes it, and the bridge made by the
    engine root after the deck controls, under the engine node. The decks' models write
    down their grid requests.
*/
class WaveformRig
{
public:
    WaveformRig()
        : h(false)
    {
        // Registered before the registry is made from the same map. The 40 s end of this range is
        // what the level test relies on when it expects 34 fine levels.
        h.map->registerProperty("/Engine/Master/WaveformZoom",
                                NormalizedFloatTranslator::createInitialState(
                                    0.25f, 0.25f, 1.0f, 40.0f, -1.0f, "%.1f s", NormalizedFloatTranslator::Linear),
                                true);
        registry = new WaveformViewControl(h.map.get());
        bridge = new WaveFormControl(h.engineNode.get(), h.listener.get(), h.map.get(), registry.get());
        h.engineNode->addChildNode(bridge.get());
        h.listener->addObserver(&reports);
        // The factory captures this and hands the rig's request list to each model it makes. The
        // rig therefore has to stay at one address and outlive the models.
        h.device = new Device(h.listener.get(), nullptr, h.timer.get(),
                              [this](double outputRate, EDeck deck, bool timeStretch, EngineListener* listener,
                                     ChannelDevice* channelDevice) {
                                  return zem::refptr<SignalPathSource>(new DeckModelSource(new RecordingModel(
                                      requests, outputRate, deck, timeStretch, listener, channelDevice)));
                              });
        h.wrapper->setDevice(h.device.get());
        h.wrapper->setup(DeckControlHarness::rate, DeckControlHarness::block);
        h.map->setStateDeSerializer(nullptr);
        h.map->updateObservers();
    }

    // Takes things down in the reverse order of their making. The listener is muted and the
    // observer removed while both still exist; the bridge, which was given the registry, is let go
    // before it. The harness follows as a member, and the two recorders go last.
    ~WaveformRig()
    {
        h.listener->setMuted(true);
        h.listener->removeObserver(&reports);
        bridge = nullptr;
        registry = nullptr;
    }

    // A copy would share the harness's listener and factory, which hold the addresses of the first
    // rig's recorders.
    WaveformRig(const WaveformRig&) = delete;
    WaveformRig& operator=(const WaveformRig&) = delete;

    /** Runs the event loop with the engine's idle tick every 10 ms until done holds after a
        tick, or a minute has passed; returns done(). */
    bool runUntil(const std::function<bool()>& done)
    {
        // The timer and the loop are locals. When the function returns, the timer's end cuts its
        // connection, so the lambda's references to done and loop are not used later.
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            h.idle();
            if (done())
                loop.quit();
        });
        // The loop is the receiver of the single shot, so a shot still pending when the loop
        // object goes is dropped with it.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        tick.start(10);
        loop.exec();
        // Asked once more after the loop, so a run that ended by the time limit returns false
        // unless the condition holds by then. The condition can thus be evaluated again after it
        // was met and should have no side effects.
        return done();
    }

    // Dereferences the registry's answer without a check, so it is meant for the decks 0 to 3.
    WaveformSampler& store(int deck) { return *registry->getSampler(deck); }

    // The models record into these until the harness's device goes.
    GridRequests requests;
    // Declared before the harness and so destroyed after it, like the requests above: members go
    // in reverse order, and the harness's listener and device hold the addresses of both.
    EngineReports reports;
    DeckControlHarness h;
    zem::refptr<WaveformViewControl> registry;
    zem::refptr<WaveFormControl> bridge;
};

/** The store's signals by name, in the order they came, while this lives. */
class StoreSignals
{
public:
    explicit StoreSignals(WaveformSampler& store)
    {
        // A generic lambda, because the signals are member pointers of different types. The inner
        // slot takes no arguments, which Qt accepts for a signal with any parameters. The context
        // object ties each connection to this recorder's lifetime, so one made for a single round
        // of a loop stops listening at the end of that round.
        const auto add = [&](auto signal, const char* name) {
            QObject::connect(&store, signal, &m_context, [this, name] { names.push_back(name); });
        };
        add(&WaveformSampler::markerPositionChanged, "markerPositionChanged");
        add(&WaveformSampler::newSamplesProcessed, "newSamplesProcessed");
        add(&WaveformSampler::phaseGridMarkersLoaded, "phaseGridMarkersLoaded");
        add(&WaveformSampler::newTrack, "newTrack");
        add(&WaveformSampler::newTrackLoaded, "newTrackLoaded");
        add(&WaveformSampler::tempoAnchorsChanged, "tempoAnchorsChanged");
        add(&WaveformSampler::regularBeatLengthChanged, "regularBeatLengthChanged");
        add(&WaveformSampler::fileLoadAborted, "fileLoadAborted");
    }

    bool heard(const std::string& name) const { return std::find(names.begin(), names.end(), name) != names.end(); }

    std::vector<std::string> names;

private:
    // Declared after names and so destroyed first: the connections are cut before the list they
    // write to goes.
    QObject m_context;
};

/** The positions and beat numbers of a store's grid. */
struct Grid
{
    // Runs in parallel with beats, entry by entry, and includes the guards the store puts around
    // the beats. anchors is a separate, usually shorter list of positions.
    std::vector<int> positions;
    std::vector<int> beats;
    std::vector<int> anchors;
};

// Copies the numbers out of the store's markers, so a Grid taken earlier can still be compared
// after the store has replaced its grid.
Grid gridOf(const WaveformSampler& store)
{
    Grid grid;
    for (const WaveformSampler::PhaseGridMarker* marker : store.getPhaseGridMarkers()) {
        grid.positions.push_back(marker->position);
        grid.beats.push_back(marker->beatNumber);
    }
    for (const WaveformSampler::PhaseGridMarker* marker : store.getTempoAnchors())
        grid.anchors.push_back(marker->position);
    return grid;
}

/** Phase-grid records as the engine sends them. */
QByteArray gridRecords(const std::vector<std::array<std::int32_t, 3>>& records)
{
    // A record is three 32-bit numbers, 12 bytes, appended as they lie in memory. Three records
    // give 36 bytes. In these tests the fields are the position, the beat number and a flag that
    // is 1 for an anchor.
    QByteArray bytes;
    for (const auto& record : records)
        bytes.append(reinterpret_cast<const char*>(record.data()), int(sizeof(record)));
    return bytes;
}

// A missing level gives an empty vector, so a test can compare it without a null check. The bytes
// are copied with memcpy because a byte buffer is not an array of floats to the language; bytes
// short of a whole float at the end are left out.
std::vector<float> floatsOf(const QByteArray* level)
{
    std::vector<float> values;
    if (level != nullptr) {
        values.resize(size_t(level->size()) / sizeof(float));
        std::memcpy(values.data(), level->constData(), values.size() * sizeof(float));
    }
    return values;
}

/** Counts the changes of the properties it observes and keeps the last value. */
class ChangeCount : public Property::Observer
{
public:
    explicit ChangeCount(Property* property)
    {
        // Adding an observer may itself call stateChanged, so the count is set to 0 afterwards and
        // covers just what follows.
        property->addObserver(this);
        changes = 0;
    }
    void stateChanged(Property* property) override
    {
        ++changes;
        // Holds a reference to the translator while it is read. A property with a translator of
        // another kind is still counted, but value stays as it was.
        const zem::refptr<Translator> translator(property->translator());
        if (auto* twoState = dynamic_cast<TwoStateTranslator*>(translator.get()))
            value = twoState->value();
        else if (auto* delta = dynamic_cast<DeltaActionTranslator*>(translator.get()))
            value = delta->value();
    }
    int changes = 0;
    // A start value that the tests write to no property, so a missed write cannot pass for a real
    // one.
    float value = -99.0f;
};

// The reports are raised on a second thread that has ended before the first check. Until
// processEvents runs, the store must be unchanged; afterwards the list of signals proves the order
// of the queued calls.
TEST(WaveformBridgeTest, ALoadsReportsReachTheDecksStoreOnTheGuiThreadInTheOrderRaised)
{
    WaveformRig rig;
    EXPECT_EQ(rig.bridge->path(), "/Engine/WaveForm");
    WaveformSampler& store = rig.store(2);
    StoreSignals heard(store);
    const std::vector<float> values {0.2f, -0.5f, 0.9f, 0.1f, 0.4f};
    // On a loader thread, as the engine raises a load; the engine reuses its buffers as
    // soon as a report returns.
    std::thread loader([&] {
        WaveFormControl& bridge = *rig.bridge;
        bridge.loadingFile(2, "/music/track.wav", false);
        bridge.setwaveformInfo(2, 900, 44100.0);
        bridge.setCuePosition(2, 100, true);
        bridge.setLoopIn(2, 200);
        bridge.setLoopOut(2, 600);
        bridge.setQuickCuePosition(2, 3, 500, true);
        // The bridge gets a buffer of its own that is overwritten right after the call. Had the
        // bridge kept the pointer, the finest level checked below would show 7.0 instead of the
        // values. The grid's bytes are overwritten in the same way.
        std::vector<float> buffer = values;
        bridge.sendWaveformData(2, buffer.data(), int(buffer.size()));
        std::fill(buffer.begin(), buffer.end(), 7.0f);
        QByteArray grid = gridRecords({{100, 0, 0}, {350, 1, 1}, {600, 2, 0}});
        bridge.sendBeatMarkersData(2, grid.constData(), grid.size());
        grid.fill('\x7f');
        bridge.fileLoaded(2);
    });
    loader.join();
    EXPECT_TRUE(heard.names.empty()) << "the store is not touched off the GUI thread";
    EXPECT_EQ(store.trackLength(), 0);

    QCoreApplication::processEvents();
    // The signals follow the reports: first those of the cleared store and its new track
    // information, then four marker changes for cue, loop in, loop out and quick cue, then the
    // samples, then three signals for the grid, and last the end of the load.
    EXPECT_EQ(heard.names,
              (std::vector<std::string> {"newTrack", "regularBeatLengthChanged", "phaseGridMarkersLoaded",
                                         "markerPositionChanged", "markerPositionChanged", "markerPositionChanged",
                                         "markerPositionChanged", "newSamplesProcessed", "tempoAnchorsChanged",
                                         "regularBeatLengthChanged", "phaseGridMarkersLoaded", "newTrackLoaded"}));
    EXPECT_EQ(store.trackLength(), 900);
    EXPECT_EQ(store.getSampleRate(), 44100.0);
    ASSERT_NE(store.getCueMarker(), nullptr);
    EXPECT_EQ(store.getCueMarker()->position, 100);
    ASSERT_NE(store.getLoopInMarker(), nullptr);
    EXPECT_EQ(store.getLoopInMarker()->position, 200);
    ASSERT_NE(store.getLoopOutMarker(), nullptr);
    EXPECT_EQ(store.getLoopOutMarker()->position, 600);
    EXPECT_EQ(store.getQuickCueMarkers().at(3)->position, 500);
    // The store holds -0.5 as 0: negative values are raised to zero, the others are kept as they
    // came.
    EXPECT_EQ(floatsOf(store.mipMapLevel(0)), (std::vector<float> {0.2f, 0.0f, 0.9f, 0.1f, 0.4f}));
    EXPECT_FLOAT_EQ(store.getPeak(), 0.9f);
    const Grid grid = gridOf(store);
    // Three records give five positions, because the store adds a guard with beat number -1 at
    // each end. Here the guards lie one regular beat length, 300, outside the beats: 100 - 300 =
    // -200 and 600 + 300 = 900. The record at 350 carries the flag 1 and is therefore the one
    // anchor.
    EXPECT_EQ(grid.positions, (std::vector<int> {-200, 100, 350, 600, 900}));
    EXPECT_EQ(grid.beats, (std::vector<int> {-1, 0, 1, 2, -1}));
    EXPECT_EQ(grid.anchors, std::vector<int> {350});
    EXPECT_EQ(store.getRegularBeatLength(), 300);
    for (int other : {0, 1, 3})
        EXPECT_EQ(rig.store(other).trackLength(), 0) << "deck " << other;

    // A cleared quick cue arrives as position -1; a failed load clears the store.
    heard.names.clear();
    rig.bridge->setQuickCuePosition(2, 3, -1, false);
    rig.bridge->abortingFileLoading(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.names, (std::vector<std::string> {"markerPositionChanged", "fileLoadAborted"}));
    EXPECT_EQ(store.trackLength(), 0);
    // After the abort the cue marker is gone altogether, while the quick cue keeps its slot and
    // shows -1 as its position.
    EXPECT_EQ(store.getCueMarker(), nullptr);
    EXPECT_EQ(store.getQuickCueMarkers().at(3)->position, -1);
}

// Five values come first and a sixth alone, so the test sees groups that are still incomplete at
// the end of one report and are completed by the next.
TEST(WaveformBridgeTest, TheLevelsOfA180SecondTrackFollowTheValuesAsTheyArrive)
{
    WaveformRig rig;
    rig.bridge->setwaveformInfo(0, 180 * 44100, 44100.0);
    const std::vector<float> first {0.2f, -0.5f, 0.9f, 0.1f, 0.4f};
    rig.bridge->sendWaveformData(0, first.data(), int(first.size()));
    QCoreApplication::processEvents();
    WaveformSampler& store = rig.store(0);
    EXPECT_EQ(store.levelCount(), 180);
    EXPECT_EQ(store.fineLevelCount(), 34) << "the zoom reaches 40 s";
    EXPECT_EQ(store.coarseFirstLevel(), 160);
    // Level 1 holds the maximum of each full pair: 0.2 and 0 give 0.2, 0.9 and 0.1 give 0.9, and
    // 0.4 waits for a partner. Level 2 does the same with groups of three: 0.2, 0 and 0.9 give
    // 0.9, while 0.1 and 0.4 wait.
    EXPECT_EQ(floatsOf(store.mipMapLevel(1)), (std::vector<float> {0.2f, 0.9f}));
    EXPECT_EQ(floatsOf(store.mipMapLevel(2)), (std::vector<float> {0.9f}));

    const float next = 0.3f;
    rig.bridge->sendWaveformData(0, &next, 1);
    // A report of no values adds nothing, so the store holds 5 + 1 = 6 values at the end.
    rig.bridge->sendWaveformData(0, &next, 0);
    QCoreApplication::processEvents();
    // The sixth value, 0.3, completes both waiting groups: 0.4 and 0.3 give 0.4 on level 1, and
    // 0.1, 0.4 and 0.3 give 0.4 on level 2.
    EXPECT_EQ(floatsOf(store.mipMapLevel(1)), (std::vector<float> {0.2f, 0.9f, 0.4f}));
    EXPECT_EQ(floatsOf(store.mipMapLevel(2)), (std::vector<float> {0.9f, 0.4f}));
    EXPECT_EQ(store.heldValueCount(), 6);
}

// The capacity counts single numbers, three to a beat record. A track of 7938000 frames at 44100
// Hz lasts 180 s, so the room is 180 * 15 * 3 = 8100.
TEST(WaveformBridgeTest, AChangedGridIsFetchedOnceWithRoomFor15BeatsASecondOfTheReportedTrack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Requests = std::vector<std::array<int, 3>>;
    const struct
    {
        const char* what;
        // Raises the reports of one case on the bridge; requests then lists what the deck models
        // must have been asked, in order, as deck, first argument and capacity.
        std::function<void(WaveFormControl&)> reports;
        Requests requests;
    } cases[] = {
        {"a 180-second track",
         [](WaveFormControl& b) {
             b.setwaveformInfo(0, 7938000, 44100.0);
             b.markersChanged(0);
         },
         {{0, 0, 8100}}},
        {"no track reported yet",
         [](WaveFormControl& b) {
             // Deck 0 has a track, but the change is reported for deck 2. The length is kept by
             // deck, so nothing is asked.
             b.setwaveformInfo(0, 7938000, 44100.0);
             b.markersChanged(2);
         },
         {}},
        {"numbers no deck has",
         [](WaveFormControl& b) {
             b.setwaveformInfo(5, 441000, 44100.0);
             b.setwaveformInfo(-1, 441000, 44100.0);
             b.markersChanged(5);
             b.markersChanged(-1);
         },
         {}},
        {"an empty track",
         [](WaveFormControl& b) {
             b.setwaveformInfo(1, 0, 44100.0);
             b.markersChanged(1);
         },
         {}},
        {"no sample rate",
         [nan](WaveFormControl& b) {
             // NaN is in the list because comparisons such as rate <= 0 are false for it; a check
             // written that way would let it through.
             for (double rate : {0.0, -44100.0, nan})
                 b.setwaveformInfo(3, 441000, rate);
             b.markersChanged(3);
         },
         {}},
        {"a rate of 0 leaves the track reported before",
         [](WaveFormControl& b) {
             // The second report is dropped whole, its length included. The room stays that of
             // 441000 frames at 48000 Hz: 9.1875 s * 45 = 413.4, cut to 413. Had the new length
             // been taken with the old rate, it would be 826.
             b.setwaveformInfo(0, 441000, 48000.0);
             b.setwaveformInfo(0, 882000, 0.0);
             b.markersChanged(0);
         },
         {{0, 0, 413}}},
        {"a drifting phase reported block by block, on two decks",
         [](WaveFormControl& b) {
             b.setwaveformInfo(0, 7938000, 44100.0);
             b.setwaveformInfo(1, 1323000, 44100.0);
             // A hundred reports arrive before the event loop runs, and one fetch per deck answers
             // them. The two decks are merged separately, so neither swallows the other's fetch.
             for (int block = 0; block < 50; ++block) {
                 b.markersChanged(0);
                 b.markersChanged(1);
             }
         },
         {{0, 0, 8100}, {1, 0, 1350}}},
        {"a change after the fetch is fetched again",
         [](WaveFormControl& b) {
             b.setwaveformInfo(2, 441000, 44100.0);
             b.markersChanged(2);
             // Lets the first fetch run inside the case, so the next change finds none waiting and
             // has to queue its own.
             QCoreApplication::processEvents();
             b.markersChanged(2);
         },
         {{2, 0, 450}, {2, 0, 450}}},
    };
    // A fresh rig for each case, since the bridge remembers a deck's track and would carry it into
    // the next one.
    for (const auto& c : cases) {
        WaveformRig rig;
        c.reports(*rig.bridge);
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.requests.all(), c.requests) << c.what;
    }

    // Nothing of a report without rate reaches the store.
    WaveformRig rig;
    rig.bridge->setwaveformInfo(3, 441000, 0.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.store(3).trackLength(), 0);
    EXPECT_EQ(rig.store(3).getSampleRate(), 0.0);
}

TEST(WaveformBridgeTest, TrackReportsOnTheLoaderThreadNeverMixTwoTracksInAFetch)
{
    WaveformRig rig;
    // Two tracks whose crossed halves would ask for 900 slots.
    std::atomic<bool> loading {true};
    // The tracks last 441000 / 44100 = 10 s and 882000 / 22050 = 40 s, which ask for 450 and 1800.
    // A length of one with the rate of the other gives 20 s and so 900 both ways, which makes a
    // torn pair easy to tell.
    std::thread loader([&] {
        for (int i = 0; i < 2000; ++i) {
            rig.bridge->setwaveformInfo(0, 441000, 44100.0);
            rig.bridge->setwaveformInfo(0, 882000, 22050.0);
        }
        loading = false;
    });
    int asked = 0;
    // Runs at least once, even if the loader has finished before the first look at the flag.
    while (loading.load() || asked == 0) {
        rig.bridge->markersChanged(0);
        QCoreApplication::processEvents();
        ++asked;
    }
    loader.join();
    // One more change after the loader has ended. The rounds above may have run before a track was
    // reported and then ask nothing; by now one is known, so the list cannot be empty.
    rig.bridge->markersChanged(0);
    QCoreApplication::processEvents();
    const auto requests = rig.requests.of(0);
    EXPECT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_TRUE(request[2] == 450 || request[2] == 1800) << request[2];
}

TEST(WaveformBridgeTest, BuffersTheEngineCannotHaveMeantArriveEmpty)
{
    WaveformRig rig;
    WaveformSampler& store = rig.store(1);
    rig.bridge->setwaveformInfo(1, 900, 44100.0);
    const QByteArray grid = gridRecords({{100, 0, 0}, {350, 1, 1}, {600, 2, 0}});
    rig.bridge->sendBeatMarkersData(1, grid.constData(), grid.size());
    const std::vector<float> values {0.25f, 0.5f};
    rig.bridge->sendWaveformData(1, values.data(), int(values.size()));
    QCoreApplication::processEvents();
    // The good grid and the two good values are the state that has to survive. The size of 5 is
    // three beats and two guards.
    const std::vector<int> received = gridOf(store).positions;
    ASSERT_EQ(received.size(), 5u);

    // Not one a zero-terminated text: a negative size must not be read as one.
    const std::vector<char> bytes(36, '\x11');
    // A whole record takes 12 bytes, so 5 and 11 hold none. The case without data names a
    // plausible size of 36, so the size alone cannot reveal it.
    const struct
    {
        const char* what;
        const void* data;
        int size;
    } damaged[] = {
        {"no data", nullptr, 36},     {"negative size", bytes.data(), -1}, {"size 0", bytes.data(), 0},
        {"5 bytes", bytes.data(), 5}, {"11 bytes", bytes.data(), 11},
    };
    for (const auto& d : damaged) {
        // A new recorder for each round, so a signal from an earlier one cannot count here.
        StoreSignals heard(store);
        rig.bridge->sendBeatMarkersData(1, d.data, d.size);
        QCoreApplication::processEvents();
        EXPECT_FALSE(heard.heard("phaseGridMarkersLoaded")) << d.what;
        EXPECT_EQ(gridOf(store).positions, received) << d.what;
    }
    // The same for the samples: no data with a positive count, then good data with a negative
    // count. The store keeps its two values.
    rig.bridge->sendWaveformData(1, nullptr, 5);
    rig.bridge->sendWaveformData(1, values.data(), -3);
    QCoreApplication::processEvents();
    EXPECT_EQ(store.heldValueCount(), 2);
}

TEST(WaveformBridgeTest, MouseEditsBecomeWritesOfTheDecksPropertiesOnlyWhereTheyChangeSomething)
{
    WaveformRig rig;
    ChangeCount touch(rig.h.property(1, "MouseScratchTouch"));
    ChangeCount scratch(rig.h.property(1, "MouseScratchOrNudge"));
    ChangeCount phase(rig.h.property(1, "MousePhaseMove"));
    ChangeCount anchors(rig.h.property(0, "TrackHasAnchors"));
    // Watches the mouse properties of the other decks, to show that an edit stays on its own. The
    // counters are held by pointer because each registers its own address with a property and must
    // not move when the vector grows.
    std::vector<std::unique_ptr<ChangeCount>> others;
    for (int d : {0, 2, 3})
        for (const char* name : {"MouseScratchTouch", "MouseScratchOrNudge", "MousePhaseMove"})
            others.push_back(std::make_unique<ChangeCount>(rig.h.property(d, name)));
    WaveformViewControl& edits = *rig.registry;

    // Both touches are queued before either runs. The comparison with the property's state is made
    // when the call runs, so the second sees the first one's write and adds no change.
    edits.touchScratchWheel(1, true);
    edits.touchScratchWheel(1, true);
    EXPECT_EQ(touch.changes, 0) << "the edits arrive on a later pass of the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(touch.changes, 1) << "the second touch finds the deck held";
    EXPECT_TRUE(rig.h.isOn(1, "MouseScratchTouch"));

    // Moves are steps, not states, so they are written without being compared with the last value;
    // even 0 counts as a change.
    edits.moveScratchWheel(1, 0.0f);
    QCoreApplication::processEvents();
    EXPECT_EQ(scratch.changes, 1) << "a move of 0 is still sent";
    EXPECT_EQ(scratch.value, 0.0f);
    edits.moveScratchWheel(1, 0.5f);
    edits.phaseMoveScratchWheel(1, -0.25f);
    QCoreApplication::processEvents();
    EXPECT_EQ(scratch.changes, 2);
    EXPECT_EQ(scratch.value, 0.5f);
    EXPECT_EQ(phase.changes, 1);
    EXPECT_EQ(phase.value, -0.25f);

    edits.touchScratchWheel(1, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.h.isOn(1, "MouseScratchTouch"));

    // The property starts off, so writing off again must not notify its observers.
    edits.setTrackHasAnchors(0, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(anchors.changes, 0) << "already off";
    edits.setTrackHasAnchors(0, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(anchors.changes, 1);
    EXPECT_TRUE(rig.h.isOn(0, "TrackHasAnchors"));

    // A fifth deck, and no deck at all.
    for (int deck : {4, -1}) {
        // Deck numbers run from 0 to 3. Each kind of edit is tried with the first number past the
        // end and with -1, and must touch neither a property nor a deck's grid.
        edits.touchScratchWheel(deck, true);
        edits.moveScratchWheel(deck, 1.0f);
        edits.phaseMoveScratchWheel(deck, 1.0f);
        edits.setTrackHasAnchors(deck, false);
        edits.offsetPhase(deck, 100);
        edits.setAnchor(deck, 100, true);
        edits.setAnchorPosition(deck, 100, 200);
    }
    QCoreApplication::processEvents();
    for (const auto& other : others)
        EXPECT_EQ(other->changes, 0);
    EXPECT_EQ(anchors.changes, 1);
    EXPECT_TRUE(rig.requests.all().empty());
}

TEST(WaveformBridgeTest, EditsOfPropertiesNotYetRegisteredWaitForTheirOwner)
{
    // No deck controls: the bridge holds the paths before anyone registers them.
    const zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const zem::refptr<EngineListener> listener(new EngineListener(map.get()));
    const zem::refptr<WaveformViewControl> registry(new WaveformViewControl(map.get()));
    // Built without a parent node, so its path has no "/Engine" in front, and no device has been
    // set that could answer a grid request.
    const zem::refptr<WaveFormControl> bridge(new WaveFormControl(nullptr, listener.get(), map.get(), registry.get()));
    EXPECT_EQ(bridge->path(), "/WaveForm");
    registry->setTrackHasAnchors(0, true);
    registry->touchScratchWheel(0, true);
    registry->moveScratchWheel(0, 1.0f);
    registry->offsetPhase(0, 100);
    QCoreApplication::processEvents();
    // Deck number 0 is Deck1 in the paths. The property can be found by its path before it is
    // registered, but it has no translator yet, so the edits above ran against a property without
    // a state.
    EXPECT_EQ(map->getProperty("/Engine/Deck1/Deck/TrackHasAnchors")->translator(), nullptr);
    // Without an engine a changed grid asks nothing.
    bridge->setwaveformInfo(0, 441000, 44100.0);
    bridge->markersChanged(0);
    QCoreApplication::processEvents();

    map->registerProperty("/Engine/Deck1/Deck/TrackHasAnchors", controls::twoState(false, "Off", "On"), true);
    // The same bridge writes again after the registration. It works without being rebuilt, because
    // the property it looked up earlier is the one that now has a translator.
    registry->setTrackHasAnchors(0, true);
    QCoreApplication::processEvents();
    auto* hasAnchors =
        dynamic_cast<TwoStateTranslator*>(map->getProperty("/Engine/Deck1/Deck/TrackHasAnchors")->translator());
    ASSERT_NE(hasAnchors, nullptr);
    EXPECT_TRUE(hasAnchors->state());
    listener->setMuted(true);
}

TEST(WaveformBridgeTest, APhaseDriftingOverManyBlocksIsFetchedOncePerTick)
{
    TestFolder folder;
    WaveformRig rig;
    const juce::File file = folder.file("drift.wav");
    writeDrumTrack(file, 124.0, 6.0);
    rig.h.loadThroughTrackName(0, file);
    QCoreApplication::processEvents();
    rig.h.waitUntilResident(0);
    rig.h.commands(0).play();
    // A phase nudge held: the engine reports the moving grid at every block it renders.
    rig.h.set(0, "NudgePhaseForward", true);
    for (int tick = 0; tick < 3; ++tick) {
        // Both records are emptied for each tick, so the counts below belong to this tick's eight
        // blocks.
        rig.requests.clear();
        rig.h.observer.clear();
        std::thread audio([&] {
            zem::thread::RealTimeThread::Scope realTime;
            std::vector<float> left(DeckControlHarness::block), right(DeckControlHarness::block);
            for (int block = 0; block < 8; ++block)
                rig.h.audio(left.data(), right.data(), DeckControlHarness::block);
        });
        // The blocks are finished before the tick and the event loop run, so their reports are all
        // in before the fetch.
        audio.join();
        rig.h.idle();
        QCoreApplication::processEvents();
        // At least one report for each of the eight blocks, against exactly one fetch and one
        // answer. The last search text leaves its bracket open because further arguments follow
        // the deck number.
        EXPECT_GE(rig.h.observer.calls("markersChanged(0)").size(), 8u) << "tick " << tick;
        EXPECT_EQ(rig.requests.of(0).size(), 1u) << "tick " << tick;
        EXPECT_EQ(rig.h.observer.calls("sendBeatMarkersData(0").size(), 1u) << "tick " << tick;
    }
    rig.h.set(0, "NudgePhaseForward", false);
}

TEST(WaveformBridgeTest, ATrackLoadedThroughTheEngineFillsItsStoreAndMouseEditsReachTheDeck)
{
    TestFolder folder;
    WaveformRig rig;
    const juce::File file = folder.file("drums.wav");
    const int frames = writeDrumTrack(file, 125.0, 8.0);
    WaveformSampler& store = rig.store(0);
    // As the scrolling waveform item links its store.
    store.setWaveformViewControl(rig.registry.get());
    QObject context;
    StoreSignals heard(store);
    // Takes a copy of the grid at each signal, because the store replaces the faked grid when the
    // engine's own arrives.
    std::vector<Grid> grids;
    QObject::connect(&store, &WaveformSampler::phaseGridMarkersLoaded, &context,
                     [&] { grids.push_back(gridOf(store)); });

    rig.h.writeTrackName(0, QString::fromStdString(file.getFullPathName().toStdString()));
    ASSERT_TRUE(rig.runUntil([&] { return heard.heard("newTrackLoaded"); }));

    // The store was cleared, filled, and told last that the track is loaded.
    ASSERT_FALSE(heard.names.empty());
    EXPECT_EQ(heard.names.front(), "newTrack");
    // Searching from newTrackLoaded onwards shows that no grid arrived after the load was
    // announced as finished.
    const auto loaded = std::find(heard.names.begin(), heard.names.end(), "newTrackLoaded");
    EXPECT_EQ(std::find(loaded, heard.names.end(), "phaseGridMarkersLoaded"), heard.names.end());
    EXPECT_EQ(store.trackLength(), frames);
    EXPECT_EQ(store.getSampleRate(), DeckControlHarness::rate);
    EXPECT_TRUE(store.isReady());

    // The levels are the engine's values, copied whole.
    const std::vector<float> values = rig.reports.values(0);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(store.heldValueCount(), int(values.size()));
    std::vector<float> finest;
    // The same raising of negative values to zero that the store applies, so the two lists can be
    // compared exactly.
    for (float value : values)
        finest.push_back(std::max(0.0f, value));
    EXPECT_EQ(floatsOf(store.mipMapLevel(0)), finest);
    EXPECT_EQ(store.getPeak(), *std::max_element(values.begin(), values.end()));
    EXPECT_GT(store.getPeak(), 0.05f);

    // First the grid faked at 120 beats a minute, then the engine's, between guards.
    ASSERT_GE(grids.size(), 2u);
    const Grid& faked = grids.front();
    // At 120 beats a minute a beat lasts half a second, 22050 frames at 44100 Hz. The faked beats
    // start at 0 and have no guards around them.
    ASSERT_EQ(faked.positions.size(), size_t(frames / 22050));
    for (size_t i = 0; i < faked.positions.size(); ++i)
        EXPECT_EQ(faked.positions[i], int(i) * 22050);
    const Grid real = gridOf(store);
    ASSERT_GT(real.positions.size(), 10u);
    EXPECT_EQ(real.beats.front(), -1);
    EXPECT_EQ(real.beats.back(), -1);
    const double beat = 60.0 * DeckControlHarness::rate / 125.0;
    // Starts at 2 because position 0 is a guard, and the gap from a guard to its beat need not be
    // a regular one. The upper bound keeps clear of the guard at the other end. At 44100 Hz and
    // 125 beats a minute a beat is 21168 frames, with 2 percent allowed.
    for (size_t i = 2; i + 2 < real.positions.size(); ++i)
        EXPECT_NEAR(real.positions[i] - real.positions[i - 1], beat, beat * 0.02) << i;

    // Markers set on the deck.
    DeckWrapper& deck = rig.h.commands(0);
    // Moves the deck and gives the engine a tick before the marker commands that depend on the
    // position.
    const auto at = [&](int position) {
        deck.setNextReadPosition(position);
        rig.h.idle();
    };
    at(44100);
    deck.setCuePosition(false);
    deck.saveQuickCue(2, false);
    deck.dropLoopInMarker(false);
    at(3 * 44100);
    deck.dropLoopOutMarker(false);
    // Compares the store with what the engine reported rather than with the requested 44100, so
    // the engine may settle on another frame. The checks for none and for null come first, and the
    // order matters: the markers are dereferenced after them.
    const auto markersArrived = [&] {
        const EngineReports& r = rig.reports;
        return r.last("cue", 0) != EngineReports::none && r.last("quickCue2", 0) != EngineReports::none
            && r.last("loopIn", 0) != EngineReports::none && r.last("loopOut", 0) != EngineReports::none
            && store.getCueMarker() != nullptr && store.getCueMarker()->position == r.last("cue", 0)
            && store.getQuickCueMarkers().at(2)->position == r.last("quickCue2", 0)
            && store.getLoopInMarker() != nullptr && store.getLoopInMarker()->position == r.last("loopIn", 0)
            && store.getLoopOutMarker() != nullptr && store.getLoopOutMarker()->position == r.last("loopOut", 0);
    };
    EXPECT_TRUE(rig.runUntil(markersArrived));
    EXPECT_GT(store.getQuickCueMarkers().at(2)->position, 0);

    // The user drags the beat grid: the deck moves it and the moved grid comes back.
    const Grid before = gridOf(store);
    // The number of grids received so far is the baseline: the edit is queued, and the wait ends
    // with the first grid that arrives after it.
    size_t received = grids.size();
    rig.registry->offsetPhase(0, 2205);
    ASSERT_TRUE(rig.runUntil([&] { return grids.size() > received; }));
    const Grid moved = gridOf(store);
    // 2205 frames are 50 ms, about a tenth of a beat, so a grid that had not moved would have no
    // beat near the probe. The search covers the whole grid, since the beat's index may change,
    // and allows 2 frames of difference.
    const int probe = before.positions[4] + 2205;
    EXPECT_TRUE(std::any_of(moved.positions.begin(), moved.positions.end(),
                            [&](int position) { return std::abs(position - probe) <= 2; }))
        << "no beat near " << probe;

    // A double click makes a beat an anchor: the deck's grid comes back with it, and the
    // store's notice reaches the deck's TrackHasAnchors.
    const int anchor = moved.positions[5];
    received = grids.size();
    rig.registry->setAnchor(0, anchor, true);
    // Waits for both results, because the grid's return and the property's write are separate
    // steps.
    ASSERT_TRUE(rig.runUntil([&] { return grids.size() > received && rig.h.isOn(0, "TrackHasAnchors"); }));
    EXPECT_EQ(gridOf(store).anchors, std::vector<int> {anchor});

    // The mouse holds the deck.
    rig.registry->touchScratchWheel(0, true);
    // Waits for the touch to arrive before releasing it. With both edits queued at once, the
    // property could be off again before the condition is looked at.
    EXPECT_TRUE(rig.runUntil([&] { return rig.h.isOn(0, "MouseScratchTouch"); }));
    rig.registry->touchScratchWheel(0, false);
    EXPECT_TRUE(rig.runUntil([&] { return !rig.h.isOn(0, "MouseScratchTouch"); }));
}

} // namespace WaveformBridgeTest_cpp
