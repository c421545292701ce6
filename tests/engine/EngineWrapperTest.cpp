// The engine's command interface: its command objects appear with the device and command
// the channel of their own index, the engine-wide commands reach the render device and
// the sequencer (the audio thread's without allocating), and nothing is reached before
// the device or the sequencer is set, or after the device has gone.
#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineWrapper.h"
#include "engine/api/MasterSectionWrapper.h"
#include "engine/api/MixerChannelWrapper.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/MidiClockTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

namespace EngineWrapperTest_cpp {

using namespace enginetest;

// Commands go in through the wrapper and are checked at the far end: by getters on the device or
// sequencer, the render report, recorded notifications, MIDI output or captured log lines.
// WrappedDevice joins a wrapper to an offline-rendered device at construction. SequencerRig brings
// its own wrapper and sequencer but leaves them unconnected, so a test calls setSequencer before
// it expects a command to arrive. The deckPlays flags and fakeClockMs live outside both fixtures,
// so tests set them after the fixture is built.
constexpr int bufferSize = 512;

/** A device of test decks (see deckPlays) with the command interface set up on it. */
struct WrappedDevice
{
    // Clears every deckPlays flag, since an earlier test may have left one set. A test that wants
    // a playing deck must therefore raise its flag after constructing this object.
    WrappedDevice()
        : render(44100.0, bufferSize, &makePlayingSource)
        , wrapper(new EngineWrapper)
    {
        for (std::atomic<bool>& plays : deckPlays)
            plays = false;
        wrapper->setDevice(render.device.get());
        render.listener->addObserver(&observer);
    }
    // The observer is a member declared after render, so it is destroyed first. Unregistering it
    // here keeps the listener from holding a pointer to a dead observer. It goes through
    // render.listener, not the device, so it also works once a test has released the device.
    ~WrappedDevice() { render.listener->removeObserver(&observer); }

    // Dereferences the device and the path without a check: use it only with a deck index from 0
    // to 3 and while the device exists.
    SignalPath& channel(int d) { return *render.device->getSignalPath(EDeck(d)); }
    // Matches the whole recorded text, arguments included, as in "playStatus(1, true)". A call
    // with another deck or value does not count.
    bool notified(const std::string& call) const
    {
        const std::vector<std::string> calls = observer.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    OfflineRender render;
    RecordingObserver observer;
    // Declared last, so the wrapper is destroyed before the observer and the render that holds its
    // device.
    zem::refptr<EngineWrapper> wrapper;
};

TEST(EngineWrapperTest, CommandObjectsAppearWithTheDeviceEachForItsOwnIndex)
{
    OfflineRender render(44100.0, bufferSize, &makePlayingSource);
    zem::refptr<EngineWrapper> wrapper(new EngineWrapper);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wrapper->deck(i), nullptr) << i;
        EXPECT_EQ(wrapper->mixerChannel(i), nullptr) << i;
    }
    EXPECT_EQ(wrapper->masterSection(), nullptr);
    {
        LogCapture log;
        // A null device is refused with one log line and does not use up the one device a wrapper
        // accepts: the real one is still taken below.
        wrapper->setDevice(nullptr);
        EXPECT_EQ(log.count("EngineWrapper::setDevice"), 1);
        EXPECT_EQ(wrapper->deck(0), nullptr) << "no device, no command objects";
    }

    wrapper->setDevice(render.device.get());
    ASSERT_NE(wrapper->masterSection(), nullptr);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(wrapper->deck(i), nullptr) << i;
        ASSERT_NE(wrapper->mixerChannel(i), nullptr) << i;
        // Every object a different input channel and volume, to tell them apart.
        wrapper->deck(i)->setTimecodeChannel(3 - i);
        // Deck 0 gets timecode channel 3 and volume 0.1, deck 3 gets channel 0 and volume 0.4.
        wrapper->mixerChannel(i)->setChannelVolume(0.1 * (i + 1));
    }
    // Reading back waits until all four have been written. An object tied to the wrong index would
    // have overwritten a neighbour's value, which a check straight after each write could
    // overlook. The volumes compare exactly because both sides compute the same expression.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        EXPECT_EQ(render.device->getTimecodeChannel(EDeck(i)), 3 - i);
        EXPECT_EQ(render.device->getSignalPath(EDeck(i))->getChannelVolume(), 0.1 * (i + 1));
    }
    wrapper->masterSection()->setInternalMixerMode(false);
    EXPECT_FALSE(render.device->internalMixerMode());
}

TEST(EngineWrapperTest, AnIndexOutOfRangeOrASecondDeviceIsRefusedWithOneLine)
{
    WrappedDevice w;
    // Opened after the fixture has set its own device, so the setDevice count below covers the
    // second device alone.
    LogCapture log;
    EXPECT_EQ(w.wrapper->deck(4), nullptr);
    EXPECT_EQ(w.wrapper->deck(-1), nullptr);
    EXPECT_EQ(w.wrapper->mixerChannel(4), nullptr);
    EXPECT_EQ(log.count("EngineWrapper::deck"), 2);
    EXPECT_EQ(log.count("EngineWrapper::mixerChannel"), 1);

    // Kept to show that the refused second device does not replace the command objects: the same
    // pointer must come back afterwards.
    DeckWrapper* deck = w.wrapper->deck(0);
    OfflineRender other(44100.0, bufferSize, &makePlayingSource);
    w.wrapper->setDevice(other.device.get());
    EXPECT_EQ(log.count("EngineWrapper::setDevice"), 1);
    EXPECT_EQ(w.wrapper->deck(0), deck) << "the objects handed out stay valid";
    w.wrapper->setSyncMode(SyncTempo);
    EXPECT_EQ(w.render.device->getSyncMode(), SyncTempo) << "still the first device";
    // The second device keeps the mode it started with, so the command was not sent to both.
    EXPECT_EQ(other.device->getSyncMode(), SyncBar);
}

TEST(EngineWrapperTest, EngineWideCommandsReachTheDevice)
{
    WrappedDevice w;
    Device& device = *w.render.device;
    // One table row: command acts through the wrapper, reached looks for the effect. The lambdas
    // capture the fixture by reference, and the rows share one device in order, so a row's effect
    // remains for the rows after it.
    struct Case
    {
        const char* name;
        std::function<void()> command;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        {"setSyncMode", [&] { w.wrapper->setSyncMode(SyncBeat); }, [&] { return device.getSyncMode() == SyncBeat; }},
        {"setEngineQuality", [&] { w.wrapper->setEngineQuality(false); }, [&] { return !device.getEngineQuality(); }},
        {"setSchaffelMode", [&] { w.wrapper->setSchaffelMode(true); }, [&] { return device.getSchaffelMode(); }},
        {"enableEditAnchors", [&] { w.wrapper->enableEditAnchors(true); }, [&] { return device.getEditAnchorMode(); }},
        {"setSkipProtection", [&] { w.wrapper->setSkipProtection(true); },
         [&] {
             // Counts as reached only when all four decks have the protection; a single deck left
             // out makes it false.
             for (int d = 0; d < 4; ++d)
                 if (w.channel(d).getSkipProtection() != 1.0)
                     return false;
             return true;
         }},
        {"setup", [&] { w.wrapper->setup(48000.0, 2048); },
         [&] { return device.getBufferSize() == 2048 && device.getOutputSampleRate() == 48000.0; }},
        {"setMasterTempo",
         [&] {
             // The tempo is read from the render report, so the command has to include a render.
             w.wrapper->setMasterTempo(133.0);
             w.render.render(bufferSize, bufferSize);
         },
         [&] { return w.render.report.tempo == 133.0; }},
        {"idle",
         [&] {
             // The flag is raised inside the command, not before it, so that the notification
             // cannot already be there at the first check. The idle call then notices the change
             // and reports it.
             deckPlays[1] = true;
             w.wrapper->idle();
         },
         [&] { return w.notified("playStatus(1, true)"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this check a command that does nothing would pass whenever its value was already
        // set.
        EXPECT_FALSE(c.reached()) << "already so before the command";
        c.command();
        EXPECT_TRUE(c.reached());
    }
}

TEST(EngineWrapperTest, TheMasterSyncInfoComesBackFromTheDevice)
{
    WrappedDevice w;
    // No master deck: the sequencer's tempo and phase lead, and come back as they went.
    double tempo = 127.0;
    double barPhase = 0.3;
    // Both arguments are passed by reference and serve as input and output, so the caller's
    // variables may be changed.
    w.wrapper->setMasterSyncInfo(tempo, barPhase);
    EXPECT_EQ(tempo, 127.0);

    // A playing master deck (the test decks play at 120 BPM) gives its own tempo.
    deckPlays[1] = true;
    w.wrapper->masterSection()->setMasterDeck(Deck2);
    w.render.render(bufferSize, bufferSize);
    // Set back to 127 so that the 120 expected below can only have come from the call.
    tempo = 127.0;
    w.wrapper->setMasterSyncInfo(tempo, barPhase);
    EXPECT_EQ(tempo, 120.0);
    // Nothing is compared here; the call only has to complete with a playing master deck.
    w.wrapper->resyncToMaster();
}

TEST(EngineWrapperTest, DeckIsPlayingAsksTheDecksChannel)
{
    WrappedDevice w;
    deckPlays[2] = true;
    // Runs one past each end: -1 and 4 must answer false, like the stopped decks 0, 1 and 3.
    for (int d = -1; d <= 4; ++d)
        EXPECT_EQ(w.wrapper->deckIsPlaying(d), d == 2) << "deck index " << d;
}

TEST(EngineWrapperTest, TheAudioThreadsCommandsAllocateNothing)
{
    WrappedDevice w;
    deckPlays[1] = true;
    w.wrapper->masterSection()->setMasterDeck(Deck2);
    // Choosing the master and rendering happen before the counted section, so their allocations
    // are not charged to the commands.
    w.render.render(bufferSize, bufferSize);
    bool playing = false;
    double tempo = 0.0;
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        tempo = 127.0;
        double barPhase = 0.3;
        w.wrapper->setMasterSyncInfo(tempo, barPhase);
        w.wrapper->resyncToMaster();
        // The query stands left of the || so that every deck is asked. With the operands swapped,
        // decks after the first playing one would be skipped and their allocations missed.
        for (int d = 0; d < 4; ++d)
            playing = w.wrapper->deckIsPlaying(d) || playing;
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    // These two results prove that the counted commands did real work and did not return early.
    EXPECT_TRUE(playing);
    EXPECT_EQ(tempo, 120.0);
}

TEST(EngineWrapperTest, SequencerCommandsReachTheSequencer)
{
    SequencerRig rig;
    EngineWrapper& wrapper = *rig.wrapper;
    // Without a sequencer the getters answer -1.0 and DeckNone.
    EXPECT_EQ(wrapper.getTempo(), -1.0) << "no sequencer yet";
    EXPECT_EQ(wrapper.getMasterDeck(), DeckNone);
    wrapper.setTempo(133.0);
    wrapper.setMasterDeck(2);
    wrapper.sendMidiStartOnNextDownbeat();
    EXPECT_EQ(rig.sequencer->getTempo(), 120.0) << "commands before the sequencer reach nothing";
    EXPECT_EQ(rig.sequencer->getStartRequest(), 0);

    wrapper.setSequencer(rig.sequencer.get());
    wrapper.setTempo(133.0);
    EXPECT_EQ(rig.sequencer->getTempo(), 133.0);
    EXPECT_EQ(wrapper.getTempo(), 133.0);

    // Deck indices count from zero, so 2 is Deck3.
    wrapper.setMasterDeck(2);
    EXPECT_EQ(rig.sequencer->getMasterDeck(), Deck3);
    EXPECT_EQ(wrapper.getMasterDeck(), Deck3);
    LogCapture log;
    // An index outside the decks is logged and leaves the master as it was, while -1 is a valid
    // request for no master.
    wrapper.setMasterDeck(7);
    EXPECT_EQ(log.count("EngineWrapper::setMasterDeck"), 1);
    EXPECT_EQ(wrapper.getMasterDeck(), Deck3);
    wrapper.setMasterDeck(-1);
    EXPECT_EQ(wrapper.getMasterDeck(), DeckNone);

    wrapper.sendMidiStartOnNextDownbeat();
    EXPECT_EQ(rig.sequencer->getStartRequest(), 1);
    // The first argument decides: false withdraws the pending start request, true raises one
    // again.
    wrapper.sendMidiBeatClock(false, 0.2, 0.3);
    EXPECT_EQ(rig.sequencer->getStartRequest(), 0);
    wrapper.sendMidiBeatClock(true, 0.2, 0.3);
    EXPECT_EQ(rig.sequencer->getStartRequest(), 1);

    wrapper.stopSequencer(true);
    EXPECT_TRUE(rig.sequencer->isSequencerStopped());
}

TEST(EngineWrapperTest, TheMasterDeckReachesTheSequencerUnforced)
{
    // Only a forced master-deck request would end the clock's hold on the same deck.
    SequencerRig rig;
    rig.wrapper->setSequencer(rig.sequencer.get());
    // Makes Deck1 the master before the hold begins, so that the same request further down is a
    // true repeat.
    rig.wrapper->setMasterDeck(Deck1);
    rig.sender().reset(0.0);
    rig.attachOutput();
    fakeClockMs = SequencerRig::startMs + 100.0;
    rig.sender().tick();
    rig.sender().sync(0.04, 0.04, 0.1, -1.0, 0.0, false); // the sender ran ahead of the master
    // A precondition: without a hold in place the checks below would say nothing about how it
    // ends.
    ASSERT_TRUE(rig.sender().isHolding());

    rig.wrapper->setMasterDeck(Deck1);
    EXPECT_TRUE(rig.sender().isHolding()) << "the same deck again changes nothing";
    rig.wrapper->setMasterDeck(Deck2);
    EXPECT_FALSE(rig.sender().isHolding()) << "a new master deck ends the hold";
}

TEST(EngineWrapperTest, TheStartOnTheNextDownbeatAndTheStopReachTheMidiOutput)
{
    SequencerRig rig;
    rig.wrapper->setSequencer(rig.sequencer.get());
    rig.attachOutput();
    // A quarter of a bar of output offset: the bar line is crossed at phase 0.75, 1.5 s
    // after the sequencer's start at 120 BPM.
    rig.wrapper->setMidiBeatClockOutputPhaseOffset(0.25);
    rig.advance(100);
    rig.wrapper->sendMidiStartOnNextDownbeat();
    // The guard limits the wait to 5000 steps, so a start that is never sent fails the check below
    // instead of hanging the test.
    for (int guard = 0; guard < 5000 && rig.sequencer->getStartRequest() != 0; ++guard)
        rig.advance(1);
    // Has to be an ASSERT: the next statement takes the first recorded time, which must exist.
    ASSERT_EQ(rig.output->count('S'), 1);
    const double started = rig.output->times('S').front() - SequencerRig::startMs;
    // At 120 BPM a four-beat bar lasts 2 s, and 0.75 of it is 1500 ms. The window allows 10 ms
    // before and 20 ms after.
    EXPECT_GE(started, 1490.0);
    EXPECT_LE(started, 1520.0);
    EXPECT_TRUE(rig.sequencer->isClockOutputRunning());

    rig.wrapper->sendMidiStop();
    rig.advance(2);
    EXPECT_EQ(rig.output->count('P'), 1);
    EXPECT_FALSE(rig.sequencer->isClockOutputRunning());
}

TEST(EngineWrapperTest, MidiInputSettingsReachTheSequencer)
{
    SequencerRig rig;
    rig.wrapper->setSequencer(rig.sequencer.get());
    // The first clock after a start puts the bar phase on the bar line plus the offset.
    rig.wrapper->setMidiBeatClockInputPhaseOffset(0.25);
    rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::Status(0));
    // The clock itself is at phase 0, so the 0.25 expected below is the offset alone.
    rig.sequencer->midiBeatClock(1.0, 0.0);
    EXPECT_NEAR(rig.sequencer->getBarPhase(), 0.25, 1e-12);

    // A stop is reported, unless free-wheel mode is on.
    rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::Status(1));
    rig.wrapper->setMBCFreeWheelMode(true);
    // Started again so that the second stop also ends a running clock. Of the two stops only the
    // first, sent before free-wheel mode, is reported, hence the count of 1.
    rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::Status(0));
    rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::Status(1));
    const std::vector<std::string> calls = rig.notifications();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "midiStopReceived()"), 1);
}

TEST(EngineWrapperTest, NothingIsReachedWithoutADeviceOrAfterItHasGone)
{
    zem::refptr<EngineWrapper> empty(new EngineWrapper);
    double tempo = 127.0;
    double barPhase = 0.3;
    // Most of these calls have nothing to compare and only need to return. Where there is a
    // result, it is false or the caller's own values unchanged.
    empty->setup(44100.0, bufferSize);
    empty->setMasterSyncInfo(tempo, barPhase);
    EXPECT_EQ(tempo, 127.0);
    EXPECT_EQ(barPhase, 0.3);
    empty->resyncToMaster();
    EXPECT_FALSE(empty->internalMixerMode());
    EXPECT_FALSE(empty->deckIsPlaying(0));
    empty->idle();
    empty->setMasterTempo(120.0);
    empty->globalTempoFollowMBC(true);
    empty->setMBCSyncInfo(1.0, 2.0);
    empty->setRelativeModeRotational(true);
    empty->setSkipProtection(true);
    empty->setSchaffelMode(true);
    empty->setSyncMode(SyncBeat);
    empty->setEngineQuality(false);
    empty->useElastic(1);
    empty->sendMidiBeatClock(true, true);
    empty->enableEditAnchors(true);
    empty->setMidiNudgeSensitivity(3);
    empty->setMidiBeatClockOutputPhaseOffset(0.1);
    empty->setMidiBeatClockInputPhaseOffset(0.1);
    empty->setMBCFreeWheelMode(true);
    empty->sendMidiStop();
    empty->stopSequencer(true);

    WrappedDevice w;
    deckPlays[0] = true;
    // The command objects are fetched while the device exists, to show that pointers already
    // handed out can still be called once it has gone.
    DeckWrapper* deck = w.wrapper->deck(0);
    MixerChannelWrapper* channel = w.wrapper->mixerChannel(0);
    MasterSectionWrapper* master = w.wrapper->masterSection();
    // Releasing the fixture's reference ends the device, as the wrapper does not keep it alive.
    // Deck 0 is still flagged as playing, so the false below comes from the absent device and not
    // from a stopped deck.
    w.render.device = nullptr;
    EXPECT_FALSE(w.wrapper->deckIsPlaying(0));
    EXPECT_FALSE(w.wrapper->internalMixerMode());
    w.wrapper->setMasterSyncInfo(tempo, barPhase);
    EXPECT_EQ(tempo, 127.0);
    w.wrapper->idle();
    w.wrapper->setSyncMode(SyncBeat);
    deck->play();
    EXPECT_EQ(deck->getNearestBeat(), 0);
    channel->setGain(0.7);
    master->crossFade(0.3);
}

TEST(EngineWrapperTest, ASyncModeOutsideTheThreeIsRefusedWithOneLine)
{
    WrappedDevice w;
    // Sets a mode other than the initial SyncBar, so that falling back to the initial mode would
    // not pass for a refusal.
    w.wrapper->setSyncMode(SyncBeat);
    LogCapture log;
    // 3 and -1 are the nearest values outside the valid range on either side.
    w.wrapper->setSyncMode(3);
    w.wrapper->setSyncMode(-1);
    EXPECT_EQ(log.count("EngineWrapper::setSyncMode"), 2);
    EXPECT_EQ(w.render.device->getSyncMode(), SyncBeat);
}

} // namespace EngineWrapperTest_cpp
