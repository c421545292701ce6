// The play and cue control's buttons and lamps on the real engine: the play button and
// its status report, the cue lamp around the cue point, sync and the master deck with
// their lamps, a master deck loading a track, the MIDI stop, unloading, and notifications
// meant for other decks.
#include "tests/controls/support/PlayCueHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace PlayCueControlTest_cpp {

using namespace controlstest;

// Each case works a deck through its properties by name and checks the result in the property, in
// the engine and in the notifications the engine sends back. SetUp writes one click track, load()
// puts it on a deck, and h.render() plays blocks and ends with the idle tick that reports the
// deck's state to the control. Cases that raise a report through h.listener, or only write a
// property, expect the answer before the next render. Decks count from 0, and 4 in the master deck
// list means that no deck leads.
class PlayCueControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With snapping on, a stored cue point could land on a sixteenth instead of the deck's
        // frame. At 120 BPM a sixteenth is about 5512 frames, so the cue point two frames further
        // on in the lamp case would be lost.
        h.setGlobal("/Engine/Preferences/QuantizeTo16th", false);
        writeClickTrack(folder.file("click.wav"), 120.0, 6.0);
    }

    void load(int d) { h.loadThroughTrackName(d, folder.file("click.wav")); }
    /** Moves the paused deck and lets the idle tick report it. */
    void standAt(int d, int frame)
    {
        h.commands(d).setNextReadPosition(frame);
        h.render(DeckControlHarness::block);
    }
    int masterDeck() { return h.list("/Engine/Master/MasterDeck")->currentIdx(); }
    void setMasterDeck(int index) { h.list("/Engine/Master/MasterDeck")->setCurrentIdx(index); }

    // Members are destroyed in reverse order, so the harness goes before the folder holding its
    // track.
    TestFolder folder;
    PlayCueHarness h;
};

TEST_F(PlayCueControlTest, PlayStartsTheDeckOnceAndTheStatusReportWritesNothingBack)
{
    load(0);
    // Attached after the load, so only what follows is counted: the press makes 1, the status
    // report must leave it at 1, and the engine's own stop makes it 2.
    NotificationCounter play(h.property(0, "Play"));
    h.set(0, "Play", true);
    EXPECT_TRUE(h.playing(0));
    EXPECT_EQ(play.count, 1);
    h.render(4 * DeckControlHarness::block);
    EXPECT_TRUE(h.notified("playStatus", 0));
    EXPECT_EQ(play.count, 1) << "the report found Play as it was";
    EXPECT_TRUE(h.isOn(0, "Play"));

    // The engine stopping by itself shows in Play without a command back.
    h.commands(0).pause();
    h.render(DeckControlHarness::block);
    EXPECT_FALSE(h.isOn(0, "Play"));
    EXPECT_EQ(play.count, 2);
}

TEST_F(PlayCueControlTest, PlayOnADeckWithoutTrackStaysOffUntilATrackIsThere)
{
    // Never loaded, then loaded and unloaded again: nothing to play either time.
    for (bool loadedBefore : {false, true}) {
        SCOPED_TRACE(loadedBefore ? "unloaded" : "never loaded");
        if (loadedBefore) {
            load(0);
            h.click(0, "Unload");
        }
        // The refusal has to show as soon as the write returns. The render after it makes sure
        // that a later report does not switch Play on again.
        h.set(0, "Play", true);
        EXPECT_FALSE(h.isOn(0, "Play"));
        h.render(4 * DeckControlHarness::block);
        EXPECT_FALSE(h.isOn(0, "Play"));
        EXPECT_FALSE(h.playing(0));
    }
    // Two refused presses must leave nothing behind that keeps a loaded deck from starting.
    load(0);
    h.set(0, "Play", true);
    EXPECT_TRUE(h.isOn(0, "Play"));
    EXPECT_TRUE(h.playing(0));
}

TEST_F(PlayCueControlTest, TheCueLampIsSteadyWithinASampleOfTheCuePointAndBlinksFurtherAway)
{
    load(0);
    const int cue = 44100;
    standAt(0, cue);
    h.click(0, "SetCuePoint");
    ASSERT_EQ(h.cuePoint(0), cue);
    struct Case
    {
        int offset;
        bool blinking;
    };
    // The tolerance is one frame to either side: 44101 is still steady, 44102 blinks. The closing
    // 0 comes after 5000 to show that the blinking also ends again.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {-1, false}, {-2, true}, {5000, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        standAt(0, cue + c.offset);
        EXPECT_TRUE(h.isOn(0, "CueLEDState"));
        EXPECT_EQ(h.flashing(0, "CueLEDState"), c.blinking);
        EXPECT_EQ(h.cueBlinkingInEngine(0), c.blinking);
    }

    // Blinking, a cue press stores the position as the new cue point.
    standAt(0, cue + 2);
    h.set(0, "CueAction", true);
    EXPECT_EQ(h.cuePoint(0), cue + 2);
    // Letting go ends the preview and sends the deck back to the new cue point; the render carries
    // out that jump before the position is read.
    h.set(0, "CueAction", false);
    h.render(DeckControlHarness::block);
    EXPECT_EQ(h.position(0), cue + 2);
    EXPECT_FALSE(h.flashing(0, "CueLEDState"));

    // Dark while the deck plays, and without a track.
    h.set(0, "Play", true);
    EXPECT_FALSE(h.isOn(0, "CueLEDState"));
    h.set(0, "Play", false);
    EXPECT_TRUE(h.isOn(0, "CueLEDState"));
    EXPECT_FALSE(h.isOn(1, "CueLEDState")) << "deck 2 holds no track";
}

TEST_F(PlayCueControlTest, UnloadSwitchesTheTimesOffAndTheCueLampFollowsTheEngine)
{
    load(0);
    standAt(0, 1000);
    ASSERT_TRUE(h.isOn(0, "CueLEDState"));
    ASSERT_FALSE(h.time(0, "ElapsedTime")->getText().isEmpty());
    h.set(0, "Unload", true);
    EXPECT_TRUE(h.time(0, "ElapsedTime")->getText().isEmpty());
    EXPECT_TRUE(h.time(0, "RemainingTime")->getText().isEmpty());
    // The engine gives the empty deck up as an aborted load, which darkens the lamp.
    EXPECT_TRUE(h.notified("abortingFileLoading", 0));
    EXPECT_FALSE(h.isOn(0, "CueLEDState"));
    // A position report raised by hand, like one arriving late for the track just unloaded, must
    // not bring the times back.
    h.listener->setNextReadPosition(0, 1000, 0.0, 0.0);
    EXPECT_TRUE(h.time(0, "ElapsedTime")->getText().isEmpty()) << "no track: the times stay off";
    EXPECT_FALSE(h.isOn(0, "CueLEDState"));
}

TEST_F(PlayCueControlTest, SyncFollowsTheMasterAndTheLampsShowSyncAndMaster)
{
    // Deck 1 is the master from the start.
    EXPECT_TRUE(h.isOn(0, "DeckIsMaster"));
    // The lamp has three states: flashing on the master, steady on a synced deck, dark on a deck
    // that is neither.
    EXPECT_TRUE(h.isOn(0, "SyncLEDState"));
    EXPECT_TRUE(h.flashing(0, "SyncLEDState"));
    EXPECT_FALSE(h.isOn(1, "DeckIsMaster"));
    EXPECT_FALSE(h.isOn(1, "SyncLEDState"));

    h.set(1, "Sync", true);
    h.render(DeckControlHarness::block);
    EXPECT_TRUE(h.slaveInEngine(1));
    EXPECT_TRUE(h.isOn(1, "SyncLEDState"));
    EXPECT_FALSE(h.flashing(1, "SyncLEDState"));

    setMasterDeck(1);
    EXPECT_TRUE(h.isOn(1, "DeckIsMaster"));
    EXPECT_TRUE(h.flashing(1, "SyncLEDState"));
    EXPECT_FALSE(h.isOn(0, "DeckIsMaster"));
    EXPECT_FALSE(h.isOn(0, "SyncLEDState"));
    EXPECT_FALSE(h.flashing(0, "SyncLEDState"));

    // Mastership goes back first, because a leading deck lights this lamp too and would hide the
    // effect of switching Sync off.
    setMasterDeck(0);
    h.set(1, "Sync", false);
    h.render(DeckControlHarness::block);
    EXPECT_FALSE(h.slaveInEngine(1));
    EXPECT_FALSE(h.isOn(1, "SyncLEDState"));
}

TEST_F(PlayCueControlTest, SetDeckToSyncMasterAsksForTheDeckOrHandsMastershipAway)
{
    struct Case
    {
        int master;
        int pressedOn;
        int requested;
    };
    // Pressed on the leading deck the button asks for 4, no deck; pressed elsewhere it asks for
    // its own deck, so master 3 pressed on 1 requests 1.
    const Case cases[] = {{0, 0, 4}, {0, 2, 2}, {3, 3, 4}, {3, 1, 1}, {4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "master " << c.master << ", pressed on " << c.pressedOn);
        setMasterDeck(c.master);
        // Starts from a value other than the expected one, so a press that wrote nothing would
        // fail.
        h.list("/Engine/Master/MasterDeckSet")->setCurrentIdx(c.requested == 0 ? 1 : 0);
        h.set(c.pressedOn, "SetDeckToSyncMaster", true);
        EXPECT_EQ(h.list("/Engine/Master/MasterDeckSet")->currentIdx(), c.requested);
        EXPECT_FALSE(h.isOn(c.pressedOn, "SetDeckToSyncMaster")) << "the trigger lets go by itself";
    }
}

TEST_F(PlayCueControlTest, AMasterDeckLoadingATrackGivesUpMastershipUnlessChosenAutomatically)
{
    struct Case
    {
        const char* what;
        bool automatic;
        // The mixer offers the automatic choice (it does not with an external mixer).
        bool offered;
    };
    const Case cases[] = {{"by hand", false, true}, {"automatic", true, true}, {"by hand, no choice", false, false}};
    auto* automatic = dynamic_cast<TwoStateTranslator*>(h.global("/Engine/Master/AutoMasterDeck")->translator());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch is written while editable and locked only afterwards, so each case begins
        // with its own value whatever the case before left.
        automatic->setEditable(true);
        h.setGlobal("/Engine/Master/AutoMasterDeck", c.automatic);
        automatic->setEditable(c.offered);
        setMasterDeck(0);
        h.set(0, "Sync", true);
        h.set(1, "Sync", true);
        load(1); // not the master
        EXPECT_EQ(masterDeck(), 0);
        EXPECT_TRUE(h.isOn(1, "Sync"));
        load(0);
        EXPECT_EQ(masterDeck(), c.automatic ? 0 : 4);
        EXPECT_EQ(h.isOn(0, "Sync"), c.automatic);
        EXPECT_EQ(h.isOn(0, "DeckIsMaster"), c.automatic);
        EXPECT_TRUE(h.isOn(1, "Sync"));
        // The lead goes to the automatic choice, where the mixer offers it: a deck that
        // plays leads the synced decks again.
        EXPECT_EQ(automatic->state(), c.automatic || c.offered);
    }
}

TEST_F(PlayCueControlTest, AMidiStopStopsOnlyDecksSyncedToTheIncomingClock)
{
    load(0);
    load(1);
    struct Case
    {
        int master;
        bool sync;
        bool stops;
    };
    // Only a synced deck with no deck leading stops. With master 0 the deck leads itself, and with
    // master 1 it follows deck 1, not the clock.
    const Case cases[] = {{4, true, true}, {4, false, false}, {0, true, false}, {1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "master " << c.master << ", sync " << c.sync);
        setMasterDeck(c.master);
        for (int d : {0, 1}) {
            // Deck 1 is never synced, so it must play on in each case.
            h.set(d, "Sync", d == 0 && c.sync);
            h.set(d, "Play", true);
        }
        h.listener->midiStopReceived();
        EXPECT_EQ(h.isOn(0, "Play"), !c.stops);
        EXPECT_EQ(h.playing(0), !c.stops);
        EXPECT_TRUE(h.playing(1)) << "not synced";
        for (int d : {0, 1})
            h.set(d, "Play", false);
    }
}

TEST_F(PlayCueControlTest, NotificationsForAnotherDeckChangeNothing)
{
    load(0);
    standAt(0, 5000);
    const QString elapsed = h.time(0, "ElapsedTime")->getText();
    const bool lampFlashing = h.flashing(0, "CueLEDState");
    NotificationCounter play(h.property(0, "Play"));
    NotificationCounter lamp(h.property(0, "CueLEDState"));
    NotificationCounter song(h.property(0, "SongPosition"));
    NotificationCounter relative(h.property(0, "RelativeMode"));
    // 1 to 3 are real decks; -1 and 4 lie just outside the range and must not be taken for deck 0
    // either.
    for (int other : {1, 2, 3, -1, 4}) {
        h.listener->playStatus(other, true);
        h.listener->setCuePosition(other, 5000, true);
        h.listener->setwaveformInfo(other, 10, 0.0);
        h.listener->setNextReadPosition(other, 9, 0.5, 0.0);
        h.listener->endOfFile(other);
        h.listener->abortingFileLoading(other);
        h.listener->skipProtection(other);
        h.listener->setRelativeVinylMode(other, true);
    }
    // Counts cannot be negative, so a sum of 0 means that none of the four properties was written,
    // not even with its old value.
    EXPECT_EQ(play.count + lamp.count + song.count + relative.count, 0);
    EXPECT_EQ(h.time(0, "ElapsedTime")->getText(), elapsed);
    EXPECT_EQ(h.flashing(0, "CueLEDState"), lampFlashing);
    EXPECT_EQ(h.cuePoint(0), 0);
}

} // namespace PlayCueControlTest_cpp
