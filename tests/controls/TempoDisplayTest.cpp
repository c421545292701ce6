// The tempo side of a deck's speed control against the real engine, on an engine clock
// that moves only with the rendered audio: the BPM display shows the tempo as played, taps
// on TapTempo set the track's tempo, and the multiplier, tempo reset, the typed-in tempo,
// flat tempo and the line input's BPM label act on the deck as they should.
#include "controls/deck/SpeedControl.h"
#include "engine/api/MixerChannelWrapper.h"
#include "tests/controls/support/SpeedControlHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace TempoDisplayTest_cpp {

using namespace controlstest;

enum Range
{
    Range8 = 1,
    Range20 = 3,
    Range100 = 5
};

enum Multiplier
{
    Half = 4,
    Once = 6,
    Twice = 8,
    FourTimes = 12
};

class TempoDisplayTest : public ::testing::Test
{
protected:
    TempoDisplayTest()
        : h(true, registerSpeedControlNeighbours, &stillClock)
        , deck(h, 0)
    {
    }

    void SetUp() override
    {
        writeDrumTrack(folder.file("track.wav"), 128.0, 10.0);
        h.loadThroughTrackName(0, folder.file("track.wav"));
        pass(0.1);
        initialTempo = deck.trackTempo();
        ASSERT_NEAR(initialTempo, 128.0, 1.0) << "the generated track's tempo was found";
        ASSERT_NEAR(deck.bpm(), initialTempo, 0.006);
        h.observer.clear();
    }

    /** Lets seconds of engine time pass, in blocks, with an idle tick every 40 ms. */
    void pass(double seconds)
    {
        const int tick = int(0.04 * DeckControlHarness::rate);
        for (int left = int(std::lround(seconds * DeckControlHarness::rate)); left > 0; left -= tick)
            h.render(std::min(tick, left));
    }

    /** Taps at each instant (seconds from now) and lets 2 s of silence close the sequence. */
    void tapSequence(const std::vector<double>& instants)
    {
        double at = 0.0;
        for (double instant : instants) {
            pass(instant - at);
            at = instant;
            deck.tap();
        }
        pass(2.0);
    }

    int reports(const std::string& prefix) { return int(h.observer.calls(prefix).size()); }
    /** The tempo reports tempo reset raises at once (flag set), for deck 1. */
    int tempoResets() { return int(h.observer.calls("setTempo(0,").size()) - int(tempoReportsFromIdle()); }
    size_t tempoReportsFromIdle()
    {
        size_t count = 0;
        for (const std::string& call : h.observer.calls("setTempo(0,"))
            count += call.find(", false, ") != std::string::npos ? 1 : 0;
        return count;
    }
    void setSwitch(const char* path, bool on)
    {
        dynamic_cast<TwoStateTranslator*>(h.map->getProperty(path)->translator())->toggle(on);
    }
    void setMasterDeck(int index)
    {
        dynamic_cast<StringListTranslator*>(h.map->getProperty("/Engine/Master/MasterDeck")->translator())
            ->setCurrentIdx(index);
    }
    void lineIn(bool on) { h.wrapper->mixerChannel(0)->activateLineIn(on); }

    TestFolder folder;
    DeckControlHarness h;
    SpeedDeck deck;
    double initialTempo = 0.0;
};

TEST_F(TempoDisplayTest, TheDisplayShowsTheTempoAsPlayed)
{
    deck.setRange(Range20);
    for (float value : {0.75f, 0.25f, 1.0f, 0.5f}) {
        SCOPED_TRACE(value);
        deck.setSlider(value);
        EXPECT_NEAR(deck.bpm(), initialTempo * (1.0 + deck.sliderPercent() / 100.0), 0.01);
    }
    EXPECT_EQ(SpeedDeck(h, 1).bpm(), 120.0f) << "no track: the tempo the control starts with";
}

TEST_F(TempoDisplayTest, TapsSetTheTrackToTheTappedTempoAsPlayed)
{
    struct Case
    {
        Range range;
        float slider;
        double trackTempo; // 120 beats per minute as played, divided by the speed ratio
    };
    const Case cases[] = {{Range8, 0.5f, 120.0}, {Range20, 1.0f, 100.0}, {Range20, 0.25f, 120.0 / 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trackTempo);
        deck.setRange(c.range);
        deck.setSlider(c.slider);
        h.observer.clear();

        deck.tap();
        EXPECT_EQ(reports("markersChanged(0)"), 1) << "the first tap marks the down beat";
        EXPECT_FALSE(h.isOn(0, "TapTempo")) << "ready for the next tap";
        pass(0.5);
        deck.tap();
        EXPECT_NEAR(deck.bpm(), 120.0f, 0.005);
        h.listener->setTempo(0, 140.0, false, 140.0);
        EXPECT_NEAR(deck.bpm(), 120.0f, 0.005) << "the display holds the estimate while the user taps";
        pass(0.5);
        deck.tap();
        EXPECT_EQ(reports("markersChanged(0)"), 1) << "only the first tap of a sequence";

        pass(1.76);
        EXPECT_NEAR(deck.trackTempo(), initialTempo, 0.01) << "still open";
        pass(0.08);
        EXPECT_NEAR(deck.trackTempo(), c.trackTempo, 0.01);
        pass(0.04);
        EXPECT_NEAR(deck.bpm(), 120.0f, 0.01) << "the engine's report as played";
        h.listener->setTempo(0, 140.0, false, 140.0);
        EXPECT_NEAR(deck.bpm(), 140.0 * (1.0 + deck.sliderPercent() / 100.0), 0.01) << "the display follows again";

        h.set(0, "ResetTempo", true);
        pass(0.04);
    }
}

TEST_F(TempoDisplayTest, TapsTooFastResetTheTempoAtEachTapAndAtTheClose)
{
    deck.typeTempo("100");
    pass(0.04);
    ASSERT_NEAR(deck.trackTempo(), 100.0, 0.01);
    h.observer.clear();
    deck.tap();
    EXPECT_EQ(tempoResets(), 0);
    for (int tap = 2; tap <= 3; ++tap) {
        pass(0.1); // 600 a minute
        deck.tap();
        EXPECT_EQ(tempoResets(), tap - 1) << "tap " << tap;
        EXPECT_NEAR(deck.trackTempo(), initialTempo, 0.01);
    }
    pass(2.0);
    EXPECT_EQ(tempoResets(), 3) << "and once more at the close";
}

TEST_F(TempoDisplayTest, ASequenceEndingTooFastResetsTheTempoAndTheDisplayShowsIt)
{
    deck.typeTempo("100");
    pass(0.04);
    // Two taps show 120; a third 20 ms later makes the estimate 3000 a minute, and the
    // sequence ends so: the tempo goes back to the track's own.
    tapSequence({0.0, 0.5, 0.52});
    EXPECT_NEAR(deck.trackTempo(), initialTempo, 0.01);
    EXPECT_NEAR(deck.bpm(), initialTempo, 0.01) << "the last estimate in range stayed on the display";
    h.listener->setTempo(0, 140.0, false, 140.0);
    EXPECT_NEAR(deck.bpm(), 140.0f, 0.01) << "and the display follows the reports again";
}

TEST_F(TempoDisplayTest, TapsFromAControllerThreadWhileTheEngineRendersAndTicks)
{
    h.commands(0).play();
    constexpr int taps = 6;
    std::atomic<int> due {-1};
    std::atomic<int> done {0};
    std::thread controller([&] {
        for (int tap = 0; tap < taps; ++tap) {
            waitUntil([&] { return due.load() == tap; });
            deck.tap();
            done = tap + 1;
        }
    });
    // Half a second of play between taps; the idle ticks go on while the controller taps.
    for (int tap = 0; tap < taps; ++tap) {
        if (tap > 0)
            pass(0.5);
        due = tap;
        while (done.load() <= tap)
            h.idle();
    }
    controller.join();
    pass(2.0);
    EXPECT_GT(reports("markersChanged(0)"), 0) << "the first tap marked the down beat";
    EXPECT_NEAR(deck.trackTempo(), 120.0, 0.01);
    EXPECT_NEAR(deck.bpm(), 120.0f, 0.01) << "the display follows the new tempo";
}

TEST_F(TempoDisplayTest, TheMultiplierScalesTheTempoAlreadyMultiplied)
{
    struct Step
    {
        Multiplier multiplier;
        double factor; // of the initial tempo
    };
    const Step steps[] = {{Twice, 2.0}, {Half, 0.5}, {FourTimes, 4.0}, {Once, 1.0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.factor);
        deck.setMultiplier(step.multiplier);
        EXPECT_NEAR(deck.trackTempo(), initialTempo * step.factor, 0.01);
        pass(0.04); // the report makes the multiplier the one in force
        EXPECT_NEAR(deck.bpm(), std::min(initialTempo * step.factor, 500.0), 0.02) << "the display ends at 500";
    }

    // Above 599 beats per minute nothing is sent, and the selector shows what is in force.
    deck.typeTempo("160");
    pass(0.04);
    deck.setMultiplier(FourTimes);
    EXPECT_NEAR(deck.trackTempo(), 160.0, 0.01);
    EXPECT_EQ(deck.multiplier(), "*1");
    deck.setMultiplier(Twice);
    EXPECT_NEAR(deck.trackTempo(), 320.0, 0.01);
    pass(0.04);
    deck.setMultiplier(FourTimes);
    EXPECT_NEAR(deck.trackTempo(), 320.0, 0.01);
    EXPECT_EQ(deck.multiplier(), "*2");

    // Nothing loaded: the selector springs back.
    SpeedDeck empty(h, 1);
    empty.setMultiplier(Twice);
    EXPECT_EQ(empty.multiplier(), "*1");
}

TEST_F(TempoDisplayTest, ResetTempoReturnsToTheTracksOwnTempoAndSpeed)
{
    SpeedDeck empty(h, 1);
    empty.setSlider(0.75f);
    h.set(1, "ResetTempo", true);
    EXPECT_FLOAT_EQ(empty.slider(), 0.75f) << "no track, nothing to reset";

    deck.setSlider(0.75f);
    deck.setMultiplier(Twice);
    pass(0.04);
    h.observer.clear();
    h.set(0, "ResetTempo", true);
    EXPECT_FALSE(h.isOn(0, "ResetTempo"));
    EXPECT_FLOAT_EQ(deck.slider(), 0.5f);
    EXPECT_EQ(deck.multiplier(), "*1");
    EXPECT_DOUBLE_EQ(deck.engineSpeed(), 1.0);
    EXPECT_NEAR(deck.trackTempo(), initialTempo, 0.01);

    // The centred slider's speed, then tempo and phase; the speed sent last is the same
    // and the engine reports no change.
    std::vector<std::string> order;
    for (const std::string& call : h.observer.calls()) {
        if (call.rfind("setTempo(0,", 0) == 0 || call.rfind("markersChanged(0)", 0) == 0
            || call.rfind("setSpeed(0,", 0) == 0)
            order.push_back(call.substr(0, call.find('(')));
    }
    EXPECT_EQ(order, (std::vector<std::string> {"setSpeed", "setTempo", "markersChanged"}));
}

TEST_F(TempoDisplayTest, ATypedTempoIsTheTempoAsPlayedAndBadTextIsRefused)
{
    struct Case
    {
        const char* text;
        double tempo; // as played; 0 when refused
    };
    const Case cases[] = {
        {"128", 128.0},   {"128f", 128.0}, {"F140", 140.0}, {"12f8", 128.0}, {"99.5", 99.5}, {"20.5", 20.5},
        {"399.9", 399.9}, {"1e2", 100.0},  {"20", 0.0},     {"400", 0.0},    {"-128", 0.0},  {"abc", 0.0},
        {"", 0.0},        {"inf", 0.0},    {"nan", 0.0},    {"0x80", 0.0},   {"fast", 0.0},
    };
    for (float slider : {0.5f, 1.0f}) {
        deck.setRange(Range20);
        deck.setSlider(slider);
        const double ratio = 1.0 + deck.sliderPercent() / 100.0;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << ratio);
            deck.typeTempo("150");
            pass(0.04);
            deck.typeTempo(c.text);
            const double asPlayed = c.tempo > 0.0 ? c.tempo : 150.0;
            EXPECT_NEAR(deck.trackTempo(), asPlayed / ratio, 0.01);
            pass(0.04);
            EXPECT_NEAR(deck.bpm(), asPlayed, 0.02);
        }
    }

    // A refused text also ends the display of tap estimates.
    deck.typeTempo("150");
    pass(0.04);
    deck.tap();
    pass(0.5);
    deck.tap();
    ASSERT_NEAR(deck.bpm(), 120.0f, 0.01);
    deck.typeTempo("none");
    EXPECT_NEAR(deck.bpm(), 150.0f, 0.02);

    // Without track nothing is typed in.
    SpeedDeck empty(h, 1);
    empty.typeTempo("128");
    EXPECT_EQ(empty.bpm(), 120.0f);
}

TEST_F(TempoDisplayTest, FlatTempoIsOfferedForAnchoredTracksTheDeckLeadsAndSwitchesTheEngine)
{
    struct Case
    {
        bool anchors;
        bool lineIn;
        bool sync;
        int master;
        bool editable;
    };
    const Case cases[] = {
        {false, false, false, 0, false}, {true, false, false, 0, true}, {true, false, true, 1, false},
        {true, false, true, 0, true},    {true, true, false, 0, false}, {true, false, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "anchors " << c.anchors << ", line in " << c.lineIn << ", sync " << c.sync
                                        << ", master " << c.master);
        setMasterDeck(c.master);
        h.set(0, "Sync", c.sync);
        h.set(0, "TrackHasAnchors", c.anchors);
        lineIn(c.lineIn);
        EXPECT_EQ(deck.editable("FlattenTempo"), c.editable);
    }
    setMasterDeck(0);
    h.set(0, "Sync", false);

    // Every write reaches the engine; only a change is followed by the slider's speed,
    // which shows where the deck played at another speed meanwhile.
    struct Write
    {
        bool on;
        bool speedSent;
    };
    const Write writes[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const Write& write : writes) {
        SCOPED_TRACE(write.on);
        h.device->zem_flattenTempo(Deck1, !write.on);
        h.commands(0).setSpeed(1.3, false, false);
        h.set(0, "FlattenTempo", write.on);
        EXPECT_EQ(h.device->isTempoFlattened(Deck1), write.on);
        EXPECT_NEAR(deck.engineSpeed(), write.speedSent ? 1.0 : 1.3, 1e-3);
    }
}

TEST_F(TempoDisplayTest, TheLineInputCentresAndLocksTheSliderAndKeepsItsTempoFromResets)
{
    deck.setRange(Range20);
    deck.setSlider(0.75f);
    lineIn(true);
    EXPECT_FLOAT_EQ(deck.slider(), 0.5f);
    for (const char* name : {"Speed", "TapTempo", "CurrentBPM"})
        EXPECT_FALSE(deck.editable(name)) << name;
    EXPECT_NEAR(deck.bpm(), 120.0f, 0.01) << "the line input's clock";

    h.observer.clear();
    h.set(0, "ResetTempo", true);
    EXPECT_EQ(tempoResets(), 0) << "no reset in the line input's mode";

    lineIn(false);
    for (const char* name : {"Speed", "TapTempo", "CurrentBPM"})
        EXPECT_TRUE(deck.editable(name)) << name;
    EXPECT_NEAR(deck.bpm(), initialTempo, 0.01);
}

TEST_F(TempoDisplayTest, TapsAreIgnoredWhileTheDeckStandsOrItsTrackHasAnchorsAndSetAnchorsWhileTheyAreEdited)
{
    // The slider at -100 %: the deck stands.
    deck.setRange(Range100);
    deck.setSlider(0.0f);
    tapSequence({0.0, 0.5, 1.0});
    EXPECT_EQ(reports("markersChanged(0)"), 0);
    EXPECT_NEAR(deck.trackTempo(), initialTempo, 0.01);
    deck.setSlider(0.5f);

    h.set(0, "TrackHasAnchors", true);
    tapSequence({0.0, 0.5, 1.0});
    EXPECT_EQ(reports("markersChanged(0)"), 0);
    EXPECT_NEAR(deck.trackTempo(), initialTempo, 0.01);
    h.set(0, "TrackHasAnchors", false);

    const int anchors = h.model(0).getAnchorCount();
    setSwitch("/Engine/Master/AnchorEditMode", true);
    deck.tap();
    EXPECT_EQ(h.model(0).getAnchorCount(), anchors + 1) << "an anchor at the now line";
    setSwitch("/Engine/Master/AnchorEditMode", false);
}

} // namespace TempoDisplayTest_cpp
