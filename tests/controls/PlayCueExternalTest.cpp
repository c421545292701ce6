// The play and cue control with a deck under external (timecode) control, on the real
// engine: entering and leaving, relative and relative-speed mode and the locks on the
// transport buttons. No timecode decoder exists here, so the vinyl reports a decoder
// would give (speed, free wheel, needle, skips) are raised through the engine's
// listener. And a restart with relative mode saved on: the GUI and the engine agree.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "tests/controls/support/PlayCueHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace PlayCueExternalTest_cpp {

using namespace controlstest;

constexpr int kBlock = DeckControlHarness::block;

class PlayCueExternalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.setGlobal("/Engine/Preferences/QuantizeTo16th", false);
        writeClickTrack(folder.file("click.wav"), 120.0, 6.0);
        h.loadThroughTrackName(0, folder.file("click.wav"));
        h.idle();
    }

    void setExternal(bool on) { h.set(0, "ExternalControl", on); }
    bool relative() { return h.isOn(0, "RelativeMode"); }
    /** Starts the deck and lets the engine report it playing. */
    void play()
    {
        h.set(0, "Play", true);
        h.render(2 * kBlock);
        ASSERT_TRUE(h.isOn(0, "Play"));
    }
    void setMasterDeck(int index) { h.list("/Engine/Master/MasterDeck")->setCurrentIdx(index); }

    TestFolder folder;
    PlayCueHarness h;
};

TEST_F(PlayCueExternalTest, EnteringWhilePausedSwitchesToRelativeModeOnlyOnAMasterDeckWithAnchors)
{
    struct Case
    {
        int master;
        bool anchors;
        bool relative;
    };
    const Case cases[] = {{0, false, false}, {1, true, false}, {0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "master " << c.master << ", anchors " << c.anchors);
        setMasterDeck(c.master);
        h.set(0, "TrackHasAnchors", c.anchors);
        h.set(0, "RelativeMode", false); // the deck control turns it on for anchors
        setExternal(true);
        EXPECT_EQ(relative(), c.relative);
        EXPECT_EQ(h.relativeInEngine(0), c.relative);
        EXPECT_TRUE(h.timecodeInEngine(0));
        setExternal(false);
        EXPECT_EQ(relative(), c.relative) << "not switched on automatically: it stays";
        EXPECT_FALSE(h.timecodeInEngine(0));
        h.set(0, "RelativeMode", false);
        h.set(0, "TrackHasAnchors", false);
    }

    // Becoming the master under external control does the same.
    setMasterDeck(1);
    h.set(0, "TrackHasAnchors", true);
    h.set(0, "RelativeMode", false);
    setExternal(true);
    ASSERT_FALSE(relative());
    setMasterDeck(0);
    EXPECT_TRUE(relative());
    EXPECT_TRUE(h.relativeInEngine(0));
}

TEST_F(PlayCueExternalTest, EnteringWhilePlayingSwitchesTheRelativeModesOnAndLeavingEndsThem)
{
    for (bool automaticSpeed : {true, false}) {
        SCOPED_TRACE(automaticSpeed ? "automatic relative speed" : "no automatic relative speed");
        h.setGlobal("/Engine/Preferences/AutoRelativeSpeed", automaticSpeed);
        h.set(0, "Sync", true);
        play();
        setExternal(true);
        EXPECT_TRUE(relative());
        EXPECT_TRUE(h.relativeInEngine(0));
        EXPECT_EQ(h.isOn(0, "RelativeSpeedMode"), automaticSpeed);
        EXPECT_EQ(h.editable(0, "RelativeSpeedMode"), automaticSpeed);
        EXPECT_EQ(h.relativeSpeedInEngine(0), automaticSpeed);
        EXPECT_FALSE(h.isOn(0, "Sync"));
        EXPECT_FALSE(h.editable(0, "Sync"));
        EXPECT_FALSE(h.editable(0, "Play"));
        EXPECT_TRUE(h.editable(0, "RelativeMode"));
        h.render(kBlock);
        EXPECT_FALSE(h.slaveInEngine(0));

        setExternal(false);
        EXPECT_FALSE(relative()) << "it was switched on automatically";
        EXPECT_FALSE(h.relativeInEngine(0));
        EXPECT_FALSE(h.isOn(0, "RelativeSpeedMode"));
        EXPECT_FALSE(h.editable(0, "RelativeSpeedMode"));
        EXPECT_FALSE(h.relativeSpeedInEngine(0));
        EXPECT_FALSE(h.timecodeInEngine(0));
        EXPECT_TRUE(h.editable(0, "Sync"));
        EXPECT_TRUE(h.editable(0, "Play"));
        EXPECT_FALSE(h.editable(0, "RelativeMode"));
    }

    // Switched on by the user before: leaving keeps it.
    h.set(0, "RelativeMode", true);
    play();
    setExternal(true);
    setExternal(false);
    EXPECT_TRUE(relative());
    EXPECT_TRUE(h.relativeInEngine(0));
}

TEST_F(PlayCueExternalTest, LeavingWhilePlayingKeepsTheDeckGoingOnlyWhenTheRecordTurnsFast)
{
    struct Case
    {
        double vinylSpeed;
        bool keepsPlaying;
    };
    const Case cases[] = {{0.5, true}, {0.1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vinylSpeed);
        // The slider at 2 % and the speed shown with it; the deck at normal speed.
        h.fraction(0, "Speed")->setUnnormalized(2.0f);
        h.commands(0).setSpeed(1.0, false, false);
        h.setSpeedState(0, 2.0f);
        play();
        setExternal(true);
        h.listener->setVinylSpeed(0, c.vinylSpeed);
        h.observer.clear();
        setExternal(false);
        EXPECT_EQ(h.isOn(0, "Play"), c.keepsPlaying);
        EXPECT_EQ(h.playing(0), c.keepsPlaying);
        // The deck takes over at the slider's speed, commanded as a control's.
        EXPECT_FALSE(h.observer.calls("setSpeed(0, 1.0199999809265137, true").empty());
        EXPECT_NEAR(h.fraction(0, "Speed")->unnormalized(), 2.0f, 1e-4);
        h.set(0, "Play", false);
    }
}

TEST_F(PlayCueExternalTest, UnderExternalControlTheTransportSendsNoPlayOrPause)
{
    const int cue = 44100;
    h.commands(0).setNextReadPosition(cue);
    h.render(kBlock);
    h.click(0, "SetCuePoint");
    h.commands(0).setNextReadPosition(cue + 10000);
    h.render(kBlock);
    setExternal(true);
    EXPECT_FALSE(h.flashing(0, "CueLEDState")) << "away from the cue point, yet dark";
    EXPECT_FALSE(h.isOn(0, "CueLEDState"));

    h.set(0, "Play", true);
    EXPECT_FALSE(h.model(0).isPlaying()) << "the record plays the deck, not the button";

    // The cue button jumps back and switches to relative mode; it starts nothing.
    h.set(0, "CueAction", true);
    EXPECT_TRUE(relative());
    EXPECT_FALSE(h.model(0).isPlaying());
    h.set(0, "CueAction", false);
    h.render(kBlock);
    EXPECT_EQ(h.position(0), cue);

    h.set(0, "RelativeMode", false);
    h.fraction(0, "SetSongPosition")->setValue(0.5f);
    EXPECT_TRUE(relative()) << "a jump holds only in relative mode";
    h.render(kBlock);
    EXPECT_EQ(h.position(0), int(float(h.model(0).getTotalLength()) * 0.5f));

    // The end of the track does not stop a deck the record drives.
    h.listener->playStatus(0, true);
    h.listener->endOfFile(0);
    EXPECT_TRUE(h.isOn(0, "Play"));
}

TEST_F(PlayCueExternalTest, VinylReportsSwitchTheRelativeModes)
{
    NotificationCounter relativeWrites(h.property(0, "RelativeMode"));
    setExternal(true);
    relativeWrites.count = 0;
    h.listener->setRelativeVinylMode(0, false);
    EXPECT_EQ(relativeWrites.count, 0) << "as it is: nothing written";
    h.listener->setRelativeVinylMode(0, true);
    EXPECT_TRUE(relative());
    EXPECT_TRUE(h.relativeInEngine(0));
    h.listener->setRelativeVinylMode(0, false);
    EXPECT_FALSE(relative());

    h.listener->setFreewheel(0, true);
    EXPECT_TRUE(relative()) << "free wheeling";
    h.set(0, "RelativeMode", false);
    h.listener->setFreewheel(0, false);
    EXPECT_FALSE(relative());
    h.listener->skipProtection(0);
    EXPECT_TRUE(relative()) << "a skip of the needle";

    // A lifted needle ends only a relative mode the control chose.
    h.listener->setNeedleState(0, false);
    EXPECT_TRUE(relative()) << "the user's";
    setExternal(false);
    h.set(0, "RelativeMode", false);
    play();
    setExternal(true);
    ASSERT_TRUE(relative());
    h.listener->setNeedleState(0, true);
    EXPECT_TRUE(relative());
    h.listener->setNeedleState(0, false);
    EXPECT_FALSE(relative());

    // A failed measurement ends relative speed mode and locks its switch.
    ASSERT_TRUE(h.isOn(0, "RelativeSpeedMode"));
    h.listener->relativeSpeedMeasurementFailed(0);
    EXPECT_FALSE(h.isOn(0, "RelativeSpeedMode"));
    EXPECT_FALSE(h.editable(0, "RelativeSpeedMode"));
    EXPECT_FALSE(h.relativeSpeedInEngine(0));
}

TEST_F(PlayCueExternalTest, StealExternalControlEndsItAndNothingElse)
{
    h.set(0, "StealExternalControl", true);
    EXPECT_FALSE(h.isOn(0, "ExternalControl"));
    EXPECT_FALSE(h.isOn(0, "StealExternalControl"));
    setExternal(true);
    h.set(0, "StealExternalControl", true);
    EXPECT_FALSE(h.isOn(0, "ExternalControl"));
    EXPECT_FALSE(h.timecodeInEngine(0));
    EXPECT_TRUE(h.editable(0, "Play"));
    EXPECT_FALSE(h.isOn(0, "StealExternalControl"));
}

TEST_F(PlayCueExternalTest, LoadingATrackEndsTheAutomaticRelativeModes)
{
    play();
    setExternal(true);
    ASSERT_TRUE(relative());
    ASSERT_TRUE(h.isOn(0, "RelativeSpeedMode"));
    h.loadThroughTrackName(0, folder.file("click.wav"));
    EXPECT_FALSE(relative());
    EXPECT_FALSE(h.relativeInEngine(0));
    EXPECT_FALSE(h.isOn(0, "RelativeSpeedMode"));
    EXPECT_FALSE(h.editable(0, "RelativeSpeedMode"));
    EXPECT_TRUE(h.isOn(0, "ExternalControl"));

    // Chosen by the user, it stays.
    h.set(0, "RelativeMode", true);
    h.loadThroughTrackName(0, folder.file("click.wav"));
    EXPECT_TRUE(relative());
}

/** Saves the engine state of a run in which relative mode (and external control) were
    set, and starts again from it. */
class PlayCueRestartTest : public ::testing::Test
{
protected:
    void save(bool relativeMode, bool external)
    {
        PlayCueHarness h;
        h.set(0, "ExternalControl", external);
        h.set(0, "RelativeMode", relativeMode);
        h.set(1, "RelativeMode", !relativeMode);
        zem::refptr<StateSerializer> writer(new StateSerializer(h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file(), {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }
    std::unique_ptr<PlayCueHarness> restart()
    {
        zem::refptr<StateDeSerializer> reader;
        return std::make_unique<PlayCueHarness>(true, [&](StateMap* map) {
            reader = new StateDeSerializer(file(), map, QStringLiteral("1.0.0"), QString(), QString(), true);
            ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
        });
    }
    QString file() const { return folder.path() + "/PellorEngineState.xml"; }

    TestFolder folder;
};

TEST_F(PlayCueRestartTest, ARestoredRelativeModeReachesTheEngine)
{
    struct Case
    {
        bool relative;
        bool external;
    };
    const Case cases[] = {{true, false}, {false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "relative " << c.relative << ", external " << c.external);
        save(c.relative, c.external);
        std::unique_ptr<PlayCueHarness> h = restart();
        for (int d : {0, 1}) {
            const bool expected = d == 0 ? c.relative : !c.relative;
            EXPECT_EQ(h->isOn(d, "RelativeMode"), expected) << "deck " << d + 1;
            EXPECT_EQ(h->relativeInEngine(d), expected) << "deck " << d + 1;
        }
        EXPECT_EQ(h->timecodeInEngine(0), c.external);
        EXPECT_EQ(h->editable(0, "RelativeMode"), c.external);
        if (c.external && c.relative) {
            // The deck control took it up too: an offset under external control asks for
            // relative mode only when it is off.
            NotificationCounter writes(h->property(0, "RelativeMode"));
            h->set(0, "OffsetForward", true);
            EXPECT_EQ(writes.count, 0);
        }
    }
}

} // namespace PlayCueExternalTest_cpp
