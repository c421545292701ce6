// The deck's command object on a render device with real deck models: loading by UTF-8
// path (on the idle thread when asked from elsewhere), semitones to a speed factor, the
// commands reaching their own deck's channel or the device with the deck's index, and
// commands after the device has gone.
#include "engine/api/DeckWrapper.h"
#include "engine/deck/SignalPath.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace DeckWrapperTest_cpp {

using namespace enginetest;

// The device and the generated WAV files share this rate, so a position such as 3 * 44100 is three
// seconds into a track.
constexpr double rate = 44100.0;
constexpr int bufferSize = 512;
// The deck under test, and a neighbour that must stay untouched.
constexpr int ours = 2;
// Must differ from ours. The value also serves as the neighbour's expected timecode channel, which
// starts out equal to the deck's own index.
constexpr int theirs = 1;

/** The UTF-8 bytes of a file's full path, as the deck controls hand paths over. */
std::string utf8Path(const juce::File& file)
{
    // juce::String::toStdString gives UTF-8. The string is returned by value, so a caller that
    // passes c_str() of the result directly has a valid pointer only until that call ends.
    return file.getFullPathName().toStdString();
}

/** Counts the loaders' announcements of a loaded track's tempo, the last step of a load. */
class LoadAnnouncements : public Property::Observer
{
public:
    // Counts without looking at the property, so a test must compare against the total of all
    // decks' loads.
    void stateChanged(Property*) override { ++count; }

    // Atomic so that the waiting test may poll it while another thread announces a load.
    std::atomic<int> count {0};
};

// Fixture with one render device, two command objects on it and one observer that records
// notifications. Tests send commands through deck and read the outcome from the channels, the deck
// models or the recorded calls, checking the neighbour as a control. Tracks are written for each
// test but loaded only on request.
class DeckWrapperTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so r and its device exist before the two
    // command objects receive the device pointer.
    DeckWrapperTest()
        : r(rate, bufferSize)
        , deck(r.device.get(), ours)
        , neighbour(r.device.get(), theirs)
    {
        // Registered before any load starts, so that waitUntilLoaded cannot miss a fileLoaded
        // notification.
        r.listener->addObserver(&observer);
        r.map->getProperty("/Engine/Master/ChangedMetaDataFile")->addObserver(&announcements);
        announcements.count = 0; // an observer hears the current value when it is added
        // Two tracks at different tempi (decks holding one file share their quick cues).
        ourFile = folder.file(QString::fromUtf8("Tëst ♫ 128.wav"));
        theirFile = folder.file("neighbour 120.wav");
        const SyntheticTracks::Track ourTrack = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 128.0, 8.0);
        const SyntheticTracks::Track theirTrack = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 120.0, 8.0);
        // EXPECT rather than ASSERT, because the fatal form returns from the function and does not
        // compile in a constructor.
        EXPECT_TRUE(writeWav(ourFile, ourTrack.left, ourTrack.right, rate));
        EXPECT_TRUE(writeWav(theirFile, theirTrack.left, theirTrack.right, rate));
    }
    ~DeckWrapperTest() override
    {
        // Both observers are members declared after r and are destroyed before it, so they are
        // detached here while still alive. Only r.map and r.listener are used, which lets this run
        // in the test that has already dropped the device.
        r.map->getProperty("/Engine/Master/ChangedMetaDataFile")->removeObserver(&announcements);
        r.listener->removeObserver(&observer);
    }

    // Dereferences the device and the channel, so it must not be called once r.device has been
    // reset.
    SignalPath& channel(int d) { return *r.device->getSignalPath(EDeck(d)); }
    // Looked up afresh on each call because a load replaces the deck source. Do not hold the
    // reference across a load; fetch it again.
    TimeStretchableAudioSource& model(int d) { return *r.deckModel(EDeck(d)); }

    /** Whether a notification for deck d of that name arrived. */
    bool notified(const std::string& name, int d) const
    {
        // The prefix stops after the deck number, as in "fileLoaded(2". The character after it
        // must be a comma or a closing bracket, so deck 1 does not match a call for deck 12. If a
        // call ends exactly at the prefix, indexing at size() yields the null character and the
        // match fails.
        const std::string prefix = name + "(" + std::to_string(d);
        // Kept in a local so that begin() and end() below belong to the same list.
        const std::vector<std::string> calls = observer.calls();
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
            return call.compare(0, prefix.size(), prefix) == 0
                && (call[prefix.size()] == ',' || call[prefix.size()] == ')');
        });
    }

    /** Waits until deck d has loaded and analysed its track, and the loaders of all the
        loads the test made so far took their last step. */
    void waitUntilLoaded(int d, int loads)
    {
        // Satisfied by any fileLoaded for this deck since the last observer.clear(), so clearing
        // between a load and this wait would lose the event, and an earlier load's event would
        // satisfy it too early.
        waitUntil([&] { return notified("fileLoaded", d); });
        // The loads argument is the running total for both decks since the fixture was built, not
        // the number for deck d. The model is fetched on each poll, so the check follows a
        // replaced deck source.
        waitUntil([&] { return model(d).isFullyLoaded() && announcements.count.load() >= loads; });
    }

    /** Both decks loaded through their command objects, on this (the idle) thread. */
    void loadBoth()
    {
        // Both loads are started before either is waited for, which is why each wait below expects
        // a total of 2.
        deck.loadFile(utf8Path(ourFile).c_str(), false);
        neighbour.loadFile(utf8Path(theirFile).c_str(), false);
        waitUntilLoaded(ours, 2);
        waitUntilLoaded(theirs, 2);
        // Drops the notifications of loading, so that a later notified() reports only what the
        // test itself caused.
        observer.clear();
    }

    // Declared first so that it is built before, and destroyed after, the observers and command
    // objects that refer to it.
    OfflineRender r;
    RecordingObserver observer;
    LoadAnnouncements announcements;
    TestFolder folder;
    juce::File ourFile, theirFile;
    DeckWrapper deck;
    DeckWrapper neighbour;
};

TEST_F(DeckWrapperTest, TheLoadPathArrivesAsTheSameTextDecodedFromUtf8)
{
    const std::string path = utf8Path(ourFile);
    // The bytes C3 AB are the UTF-8 form of ë. Without them in the path, the test would pass even
    // if the text were decoded as plain ASCII.
    ASSERT_NE(path.find("\xc3\xab"), std::string::npos) << "the name has non-ASCII characters";
    deck.loadFile(path.c_str(), false);
    waitUntilLoaded(ours, 1);
    EXPECT_EQ(model(ours).getFile(), ourFile);
    EXPECT_EQ(model(theirs).getFile(), juce::File()) << "the neighbour loaded nothing";
}

TEST_F(DeckWrapperTest, APathThatIsNoUtf8LoadsNothingAndANullPathKeepsTheTrack)
{
    deck.loadFile(utf8Path(ourFile).c_str(), false);
    waitUntilLoaded(ours, 1);
    // Kept to compare addresses: an unchanged pointer shows that the null path did not start a
    // load at all.
    TimeStretchableAudioSource* loaded = &model(ours);

    LogCapture log;
    deck.loadFile(nullptr, false);
    EXPECT_EQ(log.count("DeckWrapper::loadFile"), 1);
    EXPECT_EQ(&model(ours), loaded) << "the deck source was not replaced";
    EXPECT_EQ(model(ours).getFile(), ourFile);

    // A Latin-1 name: the bad byte becomes a replacement character, and no file has that name.
    const std::string latin1 = utf8Path(folder.file("caf")) + "\xe9.wav";
    // In UTF-8 the byte E9 opens a three-byte sequence, but a full stop follows it, so the text is
    // malformed.
    deck.loadFile(latin1.c_str(), false);
    waitUntil([&] { return notified("abortingFileLoading", ours); });
    EXPECT_FALSE(model(ours).isFullyLoaded());
}

TEST_F(DeckWrapperTest, ALoadFromAControllerThreadRunsAtTheNextIdleTick)
{
    // Compared by address only and never dereferenced, since the load at the idle tick replaces
    // this source.
    TimeStretchableAudioSource* before = &model(ours);
    const std::string path = utf8Path(ourFile);
    std::thread controller([&] { deck.loadFile(path.c_str(), false); });
    // Joining first means the call has returned before the checks, and the references captured by
    // the lambda stay valid throughout.
    controller.join();
    EXPECT_EQ(&model(ours), before) << "nothing loads on the controller's thread";
    EXPECT_EQ(model(ours).getFile(), juce::File());

    r.timer->process(); // the idle tick, on this thread
    EXPECT_NE(&model(ours), before) << "a fresh deck source, made by the idle tick";
    waitUntilLoaded(ours, 1);
    EXPECT_EQ(model(ours).getFile(), ourFile);
    EXPECT_EQ(model(theirs).getFile(), juce::File());
}

TEST_F(DeckWrapperTest, PitchSemitonesBecomeTheDecksSpeedFactor)
{
    // Speed is read from the deck models, so both tracks have to be in place first.
    loadBoth();
    deck.setLock(true); // key lock off: the pitch is the deck's speed factor
    struct Case
    {
        double semitones;
        // Equals 2 to the power of semitones / 12: 7 semitones give 2^(7/12), about 1.4983, and
        // -12 give 0.5.
        double factor;
        // Zero for no shift, where the factor must be exactly 1.
        double tolerance;
    };
    // ln 2 is taken as 0.69314718, so an octave is 2 to within about 1e-8.
    const Case cases[] = {{12.0, 2.0, 1e-7},
                          {-12.0, 0.5, 1e-7},
                          {7.0, 1.4983070768766815, 1e-7},
                          {-1.0, 0.94387431268169353, 1e-7},
                          {0.0, 1.0, 0.0}};
    // The cases run on one deck without a reset, so each pitch must replace the last. If they
    // added up, -12 after 12 would give 1 instead of 0.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.semitones << " semitones");
        deck.setPitch(c.semitones);
        EXPECT_NEAR(model(ours).getCurrentSpeed(), c.factor, c.tolerance);
        EXPECT_EQ(model(theirs).getCurrentSpeed(), 1.0);
    }
}

TEST_F(DeckWrapperTest, SpeedPassesUnchangedWhateverTheSpeedRange)
{
    loadBoth();
    deck.setSpeedRange(0.08);
    // 30 % above normal speed, far outside the range of 8 % just set, yet it must arrive exactly.
    // The second pair does the same downwards: 0.2 is 80 % below normal against a range of 50 %.
    deck.setSpeed(1.3, false, false);
    EXPECT_EQ(model(ours).getCurrentSpeed(), 1.3);
    deck.setSpeedRange(0.5);
    deck.setSpeed(0.2, false, false);
    EXPECT_EQ(model(ours).getCurrentSpeed(), 0.2);
    EXPECT_EQ(model(theirs).getCurrentSpeed(), 1.0);
}

TEST_F(DeckWrapperTest, CommandsReachTheChannelOfTheirOwnDeck)
{
    // The cases below share these two loaded decks and run in table order. Some build on earlier
    // ones: setNextReadPosition places the deck for the cue and loop-in cases, and quickCuePressed
    // needs the cue stored by saveQuickCue. Reordering or removing a case can break those after
    // it.
    loadBoth();
    struct Case
    {
        const char* name;
        // Takes effect before it returns, as the loop checks the result at once without waiting.
        std::function<void()> command;
        // Holds for a deck the command reached, not for one it did not.
        std::function<bool(int d)> reached;
        // Runs even after a failed expectation and puts back the state that would disturb later
        // cases. It is empty where the result may stay or is needed later.
        std::function<void()> undo;
    };
    // Sample 133534, about 3.03 seconds into the track.
    const int position = 3 * 44100 + 1234;
    const Case cases[] = {
        {"play", [&] { deck.play(); }, [&](int d) { return model(d).isPlaying(); }, [&] { deck.pause(); }},
        {"pause",
         [&] {
             // Both decks are started, because a neighbour standing still would satisfy the check
             // and look as if the pause had reached it.
             model(ours).start();
             model(theirs).start();
             deck.pause();
         },
         [&](int d) { return !model(d).isPlaying(); }, [&] { model(theirs).stop(); }},
        {"seekForward", [&] { deck.seekForward(true); }, [&](int d) { return model(d).isFastReading(); },
         [&] { deck.seekForward(false); }},
        {"seekBackward", [&] { deck.seekBackward(true); }, [&](int d) { return model(d).isFastReading(); },
         [&] { deck.seekBackward(false); }},
        {"setNextReadPosition", [&] { deck.setNextReadPosition(position); },
         [&](int d) { return model(d).getNextReadPosition() == position; }, [] {}},
        {"setCuePosition", [&] { deck.setCuePosition(false); },
         [&](int d) { return model(d).getCuePosition() == position; }, [] {}},
        {"saveQuickCue", [&] { deck.saveQuickCue(3, false); },
         [&](int d) { return model(d).getQuickCue(3) == position; }, [] {}},
        {"quickCuePressed",
         [&] {
             // Moves the deck 5000 samples past the cue, so that being back at position proves the
             // jump.
             deck.setNextReadPosition(position + 5000);
             deck.quickCuePressed(3);
         },
         [&](int d) { return model(d).getNextReadPosition() == position; }, [] {}},
        {"clearAssignements",
         [&] {
             // A cleared cue reads -1, so the neighbour gets a cue of its own; otherwise an empty
             // slot there could pass for a cleared one.
             model(theirs).saveQuickCueAtPosition(3, 1000);
             deck.clearAssignements(true);
         },
         [&](int d) { return model(d).getQuickCue(3) == -1; }, [] {}},
        {"dropLoopInMarker", [&] { deck.dropLoopInMarker(false); },
         [&](int d) { return model(d).getLoopIn() == position; }, [] {}},
        {"dropLoopOutMarker",
         [&] {
             // A beat at 128 BPM lasts about 20672 samples (44100 * 60 / 128), so this point is
             // just under one beat after the in marker.
             deck.setNextReadPosition(position + 20000);
             deck.dropLoopOutMarker(false);
         },
         // The out marker lands on a sixteenth after the in marker and the loop plays.
         [&](int d) { return model(d).getLoopActive() && model(d).getLoopOut() > position; },
         [&] { deck.setLoopEnabled(false); }},
        {"setLoopEnabled", [&] { deck.setLoopEnabled(true); }, [&](int d) { return model(d).getLoopActive(); },
         [&] { deck.setLoopEnabled(false); }},
        {"quickLoop", [&] { deck.quickLoop(4.0, false, false); }, [&](int d) { return model(d).getLoopActive(); },
         [&] { deck.setLoopEnabled(false); }},
        {"quickLoopBefore", [&] { deck.quickLoopBefore(4.0, false, false); },
         [&](int d) { return model(d).getLoopActive(); }, [&] { deck.setLoopEnabled(false); }},
        {"setLock", [&] { deck.setLock(true); }, [&](int d) { return model(d).getLock(); },
         [&] { deck.setLock(false); }},
        {"holdDeck", [&] { deck.holdDeck(true); }, [&](int d) { return model(d).isScratching(); },
         [&] { deck.releaseDeck(); }},
        {"setAnchor", [&] { deck.setAnchor(position, true); }, [&](int d) { return notified("markersChanged", d); },
         [] {}},
        {"setControlMode", [&] { deck.setControlMode(ControlCDJ); },
         [&](int d) { return channel(d).getControlMode() == ControlCDJ; }, [] {}},
        // The grid keeps the tempo it detected; a channel playing its line input takes it.
        {"setTempo",
         [&] {
             // Both decks switch to line input, so the neighbour would take the tempo too if the
             // command went to the wrong channel.
             channel(ours).zem_activateLineIn(true);
             channel(theirs).zem_activateLineIn(true);
             deck.setTempo(140.0);
         },
         [&](int d) { return channel(d).getCurrentTempo() == 140.0; },
         [&] {
             // Both return to their tracks, which the marker and tempo cases that follow work on.
             channel(ours).zem_activateLineIn(false);
             channel(theirs).zem_activateLineIn(false);
         }},
        {"setTempoAndBeatPosition", [&] { deck.setTempoAndBeatPosition(131.0, position, false); },
         [&](int d) { return notified("markersChanged", d); }, [] {}},
        {"offsetPhase", [&] { deck.offsetPhase(500); }, [&](int d) { return notified("markersChanged", d); }, [] {}},
        {"forwardOffset", [&] { deck.forwardOffset(false); }, [&](int d) { return notified("markersChanged", d); },
         [] {}},
        {"backwardOffset", [&] { deck.backwardOffset(true); }, [&](int d) { return notified("markersChanged", d); },
         [] {}},
        {"resetPhase", [&] { deck.resetPhase(); }, [&](int d) { return notified("markersChanged", d); }, [] {}},
        {"setAnchorPosition", [&] { deck.setAnchorPosition(position, position + 100); },
         [&](int d) { return notified("markersChanged", d); }, [] {}},
        {"setToAnchorAndPosition", [&] { deck.setToAnchorAndPosition(position, position + 100); },
         [&](int d) { return notified("markersChanged", d); }, [] {}},
        {"setDownBeat", [&] { deck.setDownBeat(true); }, [&](int d) { return notified("markersChanged", d); }, [] {}},
        {"tempoMultiplier", [&] { deck.tempoMultiplier(2.0); },
         [&](int d) { return model(d).getAverageTempo() > 200.0; }, [&] { deck.tempoMultiplier(0.5); }},
        {"resetToInitialTempo", [&] { deck.resetToInitialTempo(); }, [&](int d) { return notified("setTempo", d); },
         [] {}},
        {"getBeatMarkersData", [&] { deck.getBeatMarkersData(0, 64); },
         [&](int d) { return notified("sendBeatMarkersData", d); }, [] {}},
        {"setAbsoluteTCMode", [&] { deck.setAbsoluteTCMode(false); },
         [&](int d) { return channel(d).isRelativeVinyl(); }, [&] { deck.setAbsoluteTCMode(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases in a row look for markersChanged, so without this the notification from
        // one case would satisfy the next.
        observer.clear();
        c.command();
        EXPECT_TRUE(c.reached(ours));
        // Also guards the table itself: a check that holds for any deck fails here.
        EXPECT_FALSE(c.reached(theirs)) << "the neighbour was reached";
        c.undo();
    }
}

TEST_F(DeckWrapperTest, SyncDeckInstantDoubleTakesTheOtherDecksPlaceAndTempo)
{
    loadBoth();
    const int theirPosition = 3 * 44100;
    // Set on the model directly, so that the neighbour's place does not depend on its command
    // object.
    model(theirs).jumpToPlaybackPosition(theirPosition, false);
    // The speed expected below is 120 / 128 = 0.9375, which plays the 128 BPM track at the
    // neighbour's 120. The position may differ by half a bar, 0.9375 seconds or about 41344
    // samples.
    deck.syncDeckInstantDouble(theirs);
    // At most half a bar (of 128 BPM) away, to line up with the neighbour's bar phase.
    EXPECT_NEAR(model(ours).getNextReadPosition(), theirPosition, 0.5 * 4 * 60.0 / 128.0 * rate);
    EXPECT_NEAR(model(ours).getCurrentSpeed(), 120.0 / 128.0, 0.005);
    EXPECT_EQ(model(theirs).getNextReadPosition(), theirPosition);
    EXPECT_EQ(model(theirs).getCurrentSpeed(), 1.0);
}

TEST_F(DeckWrapperTest, QueriesAnswerWithTheChannelsResults)
{
    loadBoth();
    // Two seconds and 4000 samples in, so the nearest beat is not 0, the answer the wrapper gives
    // without a device.
    deck.setNextReadPosition(2 * 44100 + 4000);
    const int nearest = model(ours).getNearestBeat();
    EXPECT_GT(nearest, 0);
    EXPECT_EQ(deck.getNearestBeat(), nearest);
    EXPECT_FALSE(deck.restorePeakData()) << "no side file was written";
}

TEST_F(DeckWrapperTest, DeviceCommandsCarryTheDecksIndex)
{
    loadBoth();
    // A channel other than the deck's own index, so the result cannot be a leftover default.
    deck.setTimecodeChannel(3);
    EXPECT_EQ(r.device->getTimecodeChannel(EDeck(ours)), 3);
    EXPECT_EQ(r.device->getTimecodeChannel(EDeck(theirs)), theirs);

    deck.setDeckTimecodeControlled(true, false);
    EXPECT_TRUE(r.device->isTimecodeControlled(EDeck(ours)));
    EXPECT_TRUE(channel(ours).isVinylControlled());
    EXPECT_FALSE(r.device->isTimecodeControlled(EDeck(theirs)));
    EXPECT_FALSE(channel(theirs).isVinylControlled());
    deck.setDeckTimecodeControlled(false, false);

    // Flattening starts on for every deck; the next block keeps it off for ours alone.
    deck.setFlatTempo(false);
    r.render(bufferSize, bufferSize);
    EXPECT_FALSE(channel(ours).isSyncedToOwnBPM());
    EXPECT_TRUE(channel(theirs).isSyncedToOwnBPM());
}

TEST_F(DeckWrapperTest, ASuspendedSlaveKeepsItsSpeedUntilSynchronisationResumes)
{
    loadBoth();
    model(ours).start();
    model(theirs).start();
    // The neighbour leads and our deck follows, so any change of speed shows on ours.
    r.device->zem_setMasterDeck(theirs);
    r.device->zem_setDeckSynchronized(ours, true);
    // Suspended before the first block is rendered, so synchronisation has had no chance to change
    // the speed.
    deck.suspendSynchronization();
    r.render(4 * bufferSize, bufferSize);
    // Without this check, a speed of 1.0 could simply mean that the deck was never made a slave.
    ASSERT_TRUE(channel(ours).isSlave());
    EXPECT_EQ(model(ours).getCurrentSpeed(), 1.0) << "held back while suspended";

    // One block is then enough for the slave to reach 120 / 128 = 0.9375.
    deck.resumeSynchronization();
    r.render(bufferSize, bufferSize);
    // The master tempo is the 120 BPM the device starts with, the neighbour's tempo.
    EXPECT_NEAR(model(ours).getCurrentSpeed(), 120.0 / 128.0, 0.005);
}

TEST_F(DeckWrapperTest, CommandsAfterTheDeviceHasGoneDoNothing)
{
    // The command objects stay alive and were built with a pointer to this device, so each call
    // below has to notice that it is gone. The channel and model helpers cannot be used from here
    // on, as they go through r.device.
    r.device = nullptr;
    // The file exists and loads in other tests, so only the absent device keeps this from loading.
    deck.loadFile(utf8Path(ourFile).c_str(), true);
    deck.play();
    deck.pause();
    deck.seekBackward(true);
    deck.seekForward(true);
    deck.forwardOffset(true);
    deck.backwardOffset(false);
    deck.setNextReadPosition(100);
    deck.syncDeckInstantDouble(1);
    deck.moveDeck(0.5);
    deck.nudgeDeck(true, 0.5);
    deck.setPlatterScratch(true);
    deck.holdDeck(true);
    deck.releaseDeck();
    deck.xScratchRamp(true, 1.0, 2.0);
    deck.startNudge(true, false);
    deck.stopNudge();
    deck.setControlMode(ControlCDJ);
    deck.setLock(false);
    deck.setPitch(3.0);
    deck.setSpeedRange(0.16);
    deck.setSpeed(1.1, true, false);
    deck.setTempo(125.0);
    deck.resetToInitialTempo();
    deck.tempoMultiplier(2.0);
    deck.setFlatTempo(false);
    deck.setTempoAndBeatPosition(125.0, 100, true);
    deck.setAnchorPosition(100, 200);
    deck.setToAnchorAndPosition(100, 200);
    deck.setAnchor(100, true);
    deck.setDownBeat(true);
    deck.getBeatMarkersData(0, 64);
    deck.offsetPhase(100);
    deck.resetPhase();
    // Queries still have to return something: 0 here and false from restorePeakData. The other
    // calls return nothing to check, and pass by coming back without a crash.
    EXPECT_EQ(deck.getNearestBeat(), 0);
    deck.setCuePosition(true);
    deck.cueIsBlinking(true);
    deck.clearAssignements(true);
    deck.quickCuePressed(1);
    deck.saveQuickCue(1, true);
    deck.setLoopEnabled(true);
    deck.dropLoopInMarker(true);
    deck.dropLoopOutMarker(true);
    deck.quickLoop(4.0, true, true);
    deck.quickLoopBefore(4.0, true, true);
    deck.savePeakFile();
    EXPECT_FALSE(deck.restorePeakData());
    deck.suspendSynchronization();
    deck.resumeSynchronization();
    deck.setAbsoluteTCMode(false);
    deck.setTimecodeChannel(2);
    deck.setDeckTimecodeControlled(true, true);
    deck.setDeckRelativeSpeedMode(true);
    deck.setRelativeSpeedModeCorr(true);
}

} // namespace DeckWrapperTest_cpp
