// The mixer channel control on the real engine: its properties as skins see them, each
// change on its own deck's channel, the change-type filter, the clip and meter reports
// (the combined meter in both meter modes) and the automatic gain, with reports raised
// through the engine's listener on the threads the engine raises them on.
#include "foundation/translators/ChildListTranslator.h"
#include "tests/controls/support/MixerHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace MixerControlTest_cpp {

using namespace controlstest;

/** Counts a property's changes after it was attached. */
class ChangeCounter : public Property::Observer
{
public:
    // Attaches itself to the property. The counter is initialised before the constructor body
    // runs, so the notification that addObserver sends at once increments a valid zero and is then
    // wiped. What remains counts only changes made after construction, so a test builds the
    // counter after its own reset writes.
    explicit ChangeCounter(Property* property)
    {
        property->addObserver(this);
        changes = 0; // the immediate notification of addObserver
    }
    // Counts notifications, not values. A report that the control filters out as a repeat must
    // therefore leave the number alone, which is what the write counts in the tables below check.
    void stateChanged(Property*) override { ++changes; }
    std::atomic<int> changes {0};
};

// The third deck: on neither crossfader side, and neither the first nor the last.
constexpr int deck = 2;

// GoogleTest builds a new fixture for each test, so each one starts from a fresh harness. Rows of
// a table inside one test share it, and such a test has to undo its changes itself.
class MixerControlTest : public ::testing::Test
{
protected:
    MixerHarness m;
};

TEST_F(MixerControlTest, ThePropertiesStartAsSkinsAndSnapshotsExpectThem)
{
    EXPECT_EQ(m.knobValue(deck, "Volume"), 1.0f);
    for (const char* name : {"EqGain", "EqHigh", "EqMid", "EqLow"})
        EXPECT_EQ(m.knobValue(deck, name), 0.5f) << name;
    // One row sets a knob position and gives the exact text the knob must then show.
    struct Knob
    {
        const char* name;
        float position;
        const char* text;
    };
    // The fader in decibels of its factor; the knobs in decibels of the engine's laws.
    const Knob knobs[] = {
        {"Volume", 1.0f, "0.00 dB"},   {"Volume", 0.5f, "-6.02 dB"},  {"EqGain", 0.5f, "0.00 dB"},
        {"EqGain", 0.0f, "-12.00 dB"}, {"EqGain", 0.25f, "-6.00 dB"}, {"EqGain", 1.0f, "12.00 dB"},
        {"EqHigh", 0.5f, "0.00 dB"},   {"EqHigh", 0.0f, "-26.00 dB"}, {"EqHigh", 0.75f, "3.00 dB"},
        {"EqMid", 0.25f, "-13.00 dB"}, {"EqMid", 1.0f, "6.00 dB"},    {"EqLow", 0.0f, "-26.00 dB"},
        {"EqLow", 0.5f, "0.00 dB"},
    };
    // The fader shows 20·log10(position), so 0.5 gives -6.02 dB. EqGain is linear in decibels,
    // 24·position - 12, so 0.25 gives -6. The band knobs have two slopes meeting at 0 dB in the
    // centre: 52·position - 26 below it (0.25 gives -13) and 12·position - 6 above it (0.75 gives
    // 3).
    for (const Knob& k : knobs) {
        SCOPED_TRACE(testing::Message() << k.name << " at " << k.position);
        m.setKnob(deck, k.name, k.position);
        EXPECT_EQ(m.knobText(deck, k.name), k.text);
    }
    for (const char* name : {"VolumeClipped", "GainKill", "EqHighKill", "EqMidKill", "EqLowKill", "Line", "PFL"}) {
        // Asserted rather than expected, so that a missing button ends the test here with its name
        // instead of being used in the next two lines.
        ASSERT_NE(m.button(deck, name), nullptr) << name;
        EXPECT_FALSE(m.isOn(deck, name)) << name;
        EXPECT_EQ(m.button(deck, name)->string(), "Off") << name;
    }
    for (const char* name : {"VolumeMeter", "VolumeMeterCombined"}) {
        ASSERT_NE(m.meter(deck, name), nullptr) << name;
        EXPECT_EQ(m.meterValue(deck, name), 0.0f) << name;
    }

    // Listed in registration order, without the meters; the deck node lists the channel.
    auto* listed = dynamic_cast<ChildListTranslator*>(m.property(deck, "children")->translator());
    // The cast yields null when the property has another kind of translator; stopping here keeps
    // the next line from dereferencing it.
    ASSERT_NE(listed, nullptr);
    // The whole list is compared, so adding, removing or reordering a registered property fails
    // here until the expectation is changed with it.
    EXPECT_EQ(listed->children(),
              (QStringList {"VolumeClipped", "Volume", "EqGain", "EqHigh", "EqMid", "EqLow", "GainKill", "EqHighKill",
                            "EqMidKill", "EqLowKill", "Line", "PFL"}));
    // Property paths count decks from one while the harness counts from zero: index 2 is Deck3.
    auto* deckNode = dynamic_cast<ChildListTranslator*>(m.h.map->getProperty("/Engine/Deck3/children")->translator());
    ASSERT_NE(deckNode, nullptr);
    EXPECT_TRUE(deckNode->hasChild("Mixer"));
}

// Applies each change to one deck, asks all four channels whether they show it, then undoes it. A
// control wired to the wrong channel fails twice: its own channel lacks the change and another one
// has it.
TEST_F(MixerControlTest, EachChangeCommandsItsOwnDecksChannel)
{
    struct Case
    {
        const char* name;
        std::function<void(int)> change;
        // Must be false for a channel at its start values and true only after the change;
        // otherwise the check of the other three channels proves nothing. The fader is compared
        // with double(0.3f) because the float widened to double differs from the literal 0.3.
        std::function<bool(SignalPath&)> changed;
        std::function<void(int)> undo;
    };
    // These helpers return closures that outlive the call, so the inner lambda captures name and
    // value by copy. The name pointer stays valid because the rows pass string literals.
    auto knob = [this](const char* name, float value) { return [=](int d) { m.setKnob(d, name, value); }; };
    auto on = [this](const char* name) { return [=](int d) { m.setButton(d, name, true); }; };
    auto off = [this](const char* name) { return [=](int d) { m.setButton(d, name, false); }; };
    // The equaliser kills go as deep as the master section's kill attenuation (70 dB here).
    const Case cases[] = {
        {"fader", knob("Volume", 0.3f), [](SignalPath& p) { return p.getChannelVolume() == double(0.3f); },
         knob("Volume", 1.0f)},
        {"high band", knob("EqHigh", 0.25f), [](SignalPath& p) { return p.getEqualizer().getHighGain() == -13.0; },
         knob("EqHigh", 0.5f)},
        {"middle band", knob("EqMid", 0.75f), [](SignalPath& p) { return p.getEqualizer().getMedGain() == 3.0; },
         knob("EqMid", 0.5f)},
        {"low band", knob("EqLow", 0.0f), [](SignalPath& p) { return p.getEqualizer().getLowGain() == -26.0; },
         knob("EqLow", 0.5f)},
        {"high kill", on("EqHighKill"), [](SignalPath& p) { return p.getEqualizer().getHighGain() <= -60.0; },
         off("EqHighKill")},
        {"middle kill", on("EqMidKill"), [](SignalPath& p) { return p.getEqualizer().getMedGain() <= -60.0; },
         off("EqMidKill")},
        {"low kill", on("EqLowKill"), [](SignalPath& p) { return p.getEqualizer().getLowGain() <= -60.0; },
         off("EqLowKill")},
        {"line input", on("Line"), [](SignalPath& p) { return p.isLineInActive(); }, off("Line")},
        {"pre-fader listening", on("PFL"), [](SignalPath& p) { return p.isCueSelected(); }, off("PFL")},
    };
    for (int d = 0; d < 4; ++d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " of deck " << d + 1);
            c.change(d);
            // The expected answer is the comparison other == d, so one line checks both that the
            // change arrived and that it did not spread.
            for (int other = 0; other < 4; ++other)
                EXPECT_EQ(c.changed(m.channel(other)), other == d) << "channel " << other + 1;
            // The undo has to restore the start value, since the next row and the next deck run on
            // the same harness and expect untouched channels.
            c.undo(d);
            EXPECT_FALSE(c.changed(m.channel(d))) << "undone";
        }
    }
    // A kill released returns the band to its knob.
    m.setKnob(1, "EqMid", 0.25f);
    // The knob stands at 0.25, away from its centre, so that a release which merely flattened the
    // band to 0 dB would be told apart from one that returns to the knob's -13 dB.
    m.setButton(1, "EqMidKill", true);
    m.setButton(1, "EqMidKill", false);
    EXPECT_EQ(m.channel(1).getEqualizer().getMedGain(), -13.0);
}

// The mode is one setting for the whole program, so a single switch has to reach all four racks.
// Going back again shows that the change is not one-way.
TEST_F(MixerControlTest, EffectsModeChainTakesEveryRackOutOfItsDefaultMode)
{
    for (int d = 0; d < 4; ++d)
        EXPECT_TRUE(m.channel(d).getEffectsRack().defaultMode()) << "\"Default\" at start, deck " << d + 1;
    m.setEffectsMode(true);
    for (int d = 0; d < 4; ++d)
        EXPECT_FALSE(m.channel(d).getEffectsRack().defaultMode()) << "\"Chain\", deck " << d + 1;
    m.setEffectsMode(false);
    for (int d = 0; d < 4; ++d)
        EXPECT_TRUE(m.channel(d).getEffectsRack().defaultMode()) << "\"Default\" again, deck " << d + 1;
}

TEST_F(MixerControlTest, ChangesAboveChangeTypeFourAreIgnored)
{
    struct Case
    {
        unsigned changeType;
        bool acted;
    };
    // 0: the controls' own writes; 4: a snapshot's values; 5 and above: flags only.
    const Case cases[] = {{0, true}, {4, true}, {5, false}, {6, false}, {100, false}};
    // Each row writes four properties with the given change type, then looks for the effect in the
    // engine or in a later report. The equalities against acted make one body serve both outcomes.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "change type " << c.changeType);
        m.setKnob(deck, "Volume", 0.3f, c.changeType);
        EXPECT_EQ(m.channel(deck).getChannelVolume() == double(0.3f), c.acted);
        m.button(deck, "Line")->setValue(1.0f, 0, c.changeType);
        EXPECT_EQ(m.channel(deck).isLineInActive(), c.acted);

        // The cached settings stay as they were too.
        m.neighbourSwitch("/Engine/Master/MeterMode")->setValue(1.0f, 0, c.changeType);
        // The meter mode shows only through its effect. If the write was heard, the control is in
        // master mode and the combined meter stays at 0; if it was ignored, deck mode goes on and
        // the meter takes the 0.4.
        m.h.listener->setDeckVolumeMeter(deck, 0.4);
        EXPECT_EQ(m.meterValue(deck, "VolumeMeterCombined") == MixerHarness::shown(0.4), !c.acted)
            << "the combined meter follows the deck only in deck mode";
        m.autoGain()->setValue(0.0f, 0, c.changeType); // "Off"
        m.h.listener->setwaveformInfo(deck, 44100, 44100.0);
        // Were automatic gain still at -6, this peak of 1.0 would move the knob from 0.5 to 0.25,
        // so a knob still at 0.5 means that "Off" was heard. The temporary vector lives until the
        // call returns.
        m.h.listener->sendWaveformData(deck, std::vector<float> {1.0f}.data(), 1);
        EXPECT_EQ(m.knobValue(deck, "EqGain") == 0.5f, c.acted) << "automatic gain off only when heard";

        m.setKnob(deck, "Volume", 1.0f);
        m.setButton(deck, "Line", false);
        // Deck mode returns before the zero report because deck levels reach the combined meter
        // only in that mode. With the meter back at 0, a 0.4 in the next row can come only from
        // that row's own report.
        m.setMeterMode(false);
        m.h.listener->setDeckVolumeMeter(deck, 0.0);
        m.setAutoGain(6);
        // Last of the resets: an ignored "Off" has let automatic gain move this knob, and the next
        // row judges it against 0.5.
        m.setKnob(deck, "EqGain", 0.5f);
    }
}

// ---------------------------------------------------------------------------------------
// Clip and meter reports

TEST_F(MixerControlTest, TheClipIndicatorFollowsEachReportOfItsDeck)
{
    struct Report
    {
        int deck;
        bool clipped;
    };
    struct Case
    {
        const char* name;
        std::vector<Report> reports;
        bool on;
        int writes;
    };
    const Case cases[] = {
        {"clipping", {{deck, true}}, true, 1},
        {"clipping twice", {{deck, true}, {deck, true}}, true, 1},
        {"clipping, then clean", {{deck, true}, {deck, false}}, false, 2},
        {"clean", {{deck, false}}, false, 0},
        {"another deck clipping", {{1, true}, {3, true}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have left the indicator on. It is cleared before the counter is
        // attached, so the clearing is not counted as a write.
        m.setButton(deck, "VolumeClipped", false);
        ChangeCounter counter(m.property(deck, "VolumeClipped"));
        for (const Report& r : c.reports)
            m.h.listener->setVolumeClipped(r.deck, r.clipped);
        EXPECT_EQ(m.isOn(deck, "VolumeClipped"), c.on);
        // A repeated state must not notify again: two clipping reports make one write, clipping
        // and then clean make two, and a clean report on a dark indicator makes none.
        EXPECT_EQ(counter.changes, c.writes);
    }
}

// Feeds sequences of reports to a new harness per row and checks both the final values and the
// number of writes. The values alone would not show needless repeats, and the counts alone would
// not show a level sent to the wrong meter.
TEST(MixerMetersTest, EachMeterShowsItsSourceInBothMeterModes)
{
    // A step of a sequence of reports: a deck level, a master level or a meter mode switch.
    struct Step
    {
        enum Kind
        {
            Deck,
            OtherDeck,
            Master,
            MasterMode,
            DeckMode
        } kind;
        // Read only by the level steps; the mode switches carry a 0 that is not used.
        double level;
    };
    using S = Step;
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        double meter;    // what VolumeMeter shows afterwards
        double combined; // what VolumeMeterCombined shows afterwards
        int meterWrites;
        // Counted apart from the deck meter because each needs its own memory of what it shows. In
        // the last row the closing deck level 0.2 is old news to the deck meter (one write in
        // all), but the combined meter has shown 0.6 meanwhile and must be written a third time.
        int combinedWrites;
    };
    const Case cases[] = {
        {"deck mode: both meters carry the deck level", {{S::Deck, 0.5}}, 0.5, 0.5, 1, 1},
        {"deck mode: the same level twice is written once", {{S::Deck, 0.5}, {S::Deck, 0.5}}, 0.5, 0.5, 1, 1},
        {"deck mode: master levels are not shown", {{S::Master, 0.8}}, 0.0, 0.0, 0, 0},
        {"another deck's level is not shown", {{S::OtherDeck, 0.7}}, 0.0, 0.0, 0, 0},
        {"master mode: the deck level reaches the deck meter only",
         {{S::MasterMode, 0}, {S::Deck, 0.3}},
         0.3,
         0.0,
         1,
         0},
        {"master mode: a master level above full scale shows full scale",
         {{S::MasterMode, 0}, {S::Master, 1.37}},
         0.0,
         1.0,
         0,
         1},
        {"master mode: 0.456 rounds up", {{S::MasterMode, 0}, {S::Master, 0.456}}, 0.0, 0.46, 0, 1},
        {"master mode: 0.454 rounds down", {{S::MasterMode, 0}, {S::Master, 0.454}}, 0.0, 0.45, 0, 1},
        {"master mode: levels that round alike are written once",
         {{S::MasterMode, 0}, {S::Master, 0.451}, {S::Master, 0.449}},
         0.0,
         0.45,
         0,
         1},
        // One deck playing alone: the master level is the deck level, tick after tick.
        {"master mode: a master level equal to the last deck level still reaches the combined meter",
         {{S::MasterMode, 0}, {S::Deck, 0.5}, {S::Master, 0.5}, {S::Deck, 0.5}, {S::Master, 0.5}},
         0.5,
         0.5,
         1,
         1},
        {"master mode: ... also when the combined meter showed another master level",
         {{S::MasterMode, 0}, {S::Master, 0.7}, {S::Deck, 0.5}, {S::Master, 0.5}},
         0.5,
         0.5,
         1,
         2},
        {"master mode: a master level the combined meter shows already is not written again",
         {{S::MasterMode, 0}, {S::Master, 0.5}, {S::Deck, 0.3}, {S::Master, 0.5}},
         0.3,
         0.5,
         1,
         1},
        {"switching the mode writes no meter", {{S::Deck, 0.2}, {S::MasterMode, 0}, {S::DeckMode, 0}}, 0.2, 0.2, 1, 1},
        {"back in deck mode, the deck level the deck meter shows already reaches the combined meter",
         {{S::Deck, 0.2}, {S::MasterMode, 0}, {S::Master, 0.6}, {S::DeckMode, 0}, {S::Deck, 0.2}},
         0.2,
         0.2,
         1,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode and the levels last shown decide whether a report is written, so a harness
        // shared between rows would make the counts depend on their order.
        MixerHarness fresh;
        ChangeCounter meter(fresh.property(deck, "VolumeMeter"));
        ChangeCounter combined(fresh.property(deck, "VolumeMeterCombined"));
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case S::Deck: fresh.h.listener->setDeckVolumeMeter(deck, step.level); break;
            case S::OtherDeck: fresh.h.listener->setDeckVolumeMeter(deck + 1, step.level); break;
            case S::Master: fresh.h.listener->setMasterVolumeMeter(step.level); break;
            case S::MasterMode: fresh.setMeterMode(true); break;
            case S::DeckMode: fresh.setMeterMode(false); break;
            }
        }
        // Expected levels go through MixerHarness::shown as well, so that both sides carry the
        // meter's own coarser resolution and can be compared exactly.
        EXPECT_EQ(fresh.meterValue(deck, "VolumeMeter"), MixerHarness::shown(c.meter));
        EXPECT_EQ(fresh.meterValue(deck, "VolumeMeterCombined"), MixerHarness::shown(c.combined));
        EXPECT_EQ(meter.changes, c.meterWrites);
        EXPECT_EQ(combined.changes, c.combinedWrites);
    }
}

TEST_F(MixerControlTest, EveryChannelFollowsTheMasterLevelInMasterMode)
{
    // Master mode has to be on first: in deck mode the master report would leave the combined
    // meters at 0.
    m.setMeterMode(true);
    m.h.listener->setMasterVolumeMeter(0.62);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(m.meterValue(d, "VolumeMeterCombined"), MixerHarness::shown(0.62)) << "deck " << d + 1;
}

// ---------------------------------------------------------------------------------------
// Automatic gain

TEST(MixerAutoGainTest, AutomaticGainSetsTheGainKnobFromTheLoudestWaveformLevel)
{
    // A step: a track starts loading (info), or a block of its waveform levels arrives.
    struct Step
    {
        // Chooses the report: true announces a new track, which restarts the peak, and levels is
        // then ignored; false sends levels as the next block of the current track.
        bool trackStarts;
        std::vector<float> levels;
        // Rows about another deck must name it in both steps; the gain is read from the third deck
        // in each row.
        int target = deck;
    };
    struct Case
    {
        const char* name;
        // Entry 0 is "Off" and 6 is "-6". They are chosen before any track starts, so a row tests
        // the setting left by the last of them.
        std::vector<int> entries; // "AutoGain" entries chosen in turn
        std::vector<Step> steps;
        // The offset's own knob position divided by the peak, not a subtraction in decibels. The
        // entry -6 stands at 0.25; a peak of 0.8 gives 0.25 / 0.8 = 0.3125, shown as 24·0.3125 -
        // 12 = -4.50 dB. A peak of 0.25 gives exactly 1.0. Silence, which has no quotient, is
        // expected at the top too.
        float gain;
        const char* shown;
    };
    const Case cases[] = {
        {"-6, peak 1.0", {6}, {{true, {}}, {false, {0.2f, 1.0f, 0.5f}}}, 0.25f, "-6.00 dB"},
        {"-6, peak 0.8", {6}, {{true, {}}, {false, {0.8f, 0.1f}}}, 0.3125f, "-4.50 dB"},
        {"-6, peak 0.25", {6}, {{true, {}}, {false, {0.25f}}}, 1.0f, "12.00 dB"},
        {"-6, the peak runs over the blocks of a track",
         {6},
         {{true, {}}, {false, {0.8f}}, {false, {0.5f}}},
         0.3125f,
         "-4.50 dB"},
        {"-6, a silent start is the knob's top", {6}, {{true, {}}, {false, {0.0f, 0.0f}}}, 1.0f, "12.00 dB"},
        {"-6, a silent start, then a level", {6}, {{true, {}}, {false, {0.0f}}, {false, {0.8f}}}, 0.3125f, "-4.50 dB"},
        {"-6, the peak restarts with the next track",
         {6},
         {{true, {}}, {false, {1.0f}}, {true, {}}, {false, {0.25f}}},
         1.0f,
         "12.00 dB"},
        {"off: waveform levels change nothing", {0}, {{true, {}}, {false, {0.8f}}}, 0.5f, "0.00 dB"},
        {"-3, off, then -5: the last offset chosen", {3, 0, 5}, {{true, {}}, {false, {1.0f}}}, 0.2791667f, "-5.30 dB"},
        {"-3, then off: the offset stays but nothing is set", {3, 0}, {{true, {}}, {false, {1.0f}}}, 0.5f, "0.00 dB"},
        {"another deck's track", {6}, {{true, {}, 1}, {false, {0.8f}, 1}}, 0.5f, "0.00 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixerHarness fresh;
        for (int entry : c.entries)
            fresh.setAutoGain(entry);
        for (const Step& step : c.steps) {
            if (step.trackStarts)
                fresh.h.listener->setwaveformInfo(step.target, 44100 * 60, 44100.0);
            else
                fresh.h.listener->sendWaveformData(step.target, step.levels.data(), int(step.levels.size()));
        }
        // The position comes out of a division, so it is compared with a few units of float
        // tolerance, while the rounded text must match exactly.
        EXPECT_FLOAT_EQ(fresh.knobValue(deck, "EqGain"), c.gain);
        EXPECT_EQ(fresh.knobText(deck, "EqGain"), c.shown);
    }
}

// ---------------------------------------------------------------------------------------
// Lifetime and threads

TEST_F(MixerControlTest, AChannelThatIsGoneHearsNoReportAndLeavesTheTree)
{
    // Destroys the second deck's control while the engine, its listener and the other three
    // channels live on.
    m.mixers[1] = nullptr;
    EXPECT_FALSE(m.h.map->propertyExists("/Engine/Deck2/Mixer/Volume"));
    auto* deckNode = dynamic_cast<ChildListTranslator*>(m.h.map->getProperty("/Engine/Deck2/children")->translator());
    ASSERT_NE(deckNode, nullptr);
    EXPECT_FALSE(deckNode->hasChild("Mixer"));
    // Reaching the destroyed control would be a use after free (caught by ASan).
    const float levels[] = {0.8f};
    // Sends one report of each kind the control listens to. The master level matters most: it
    // names no deck and goes to the channels as a group, so a control that stayed registered would
    // be reached by it.
    m.h.listener->setVolumeClipped(1, true);
    m.h.listener->setDeckVolumeMeter(1, 0.5);
    m.h.listener->setMasterVolumeMeter(0.5);
    m.h.listener->setwaveformInfo(1, 44100, 44100.0);
    m.h.listener->sendWaveformData(1, levels, 1);
    // The other channels work on.
    m.h.listener->setDeckVolumeMeter(deck, 0.5);
    EXPECT_EQ(m.meterValue(deck, "VolumeMeter"), MixerHarness::shown(0.5));
}

TEST_F(MixerControlTest, ControllerLoaderAndIdleThreadsWorkAtOnce)
{
    // A controller's worker moves the fader and switches the meter mode, the deck's loader
    // reports waveform levels and the preference changes on the main thread, while the idle
    // thread reports levels: each on its own thread, as in the program.
    constexpr int rounds = 300;
    // Holds both threads at their start until the main thread is ready too, so that the three
    // loops overlap instead of running one after another.
    std::atomic<bool> go {false};
    std::thread controller([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) {
            m.setKnob(deck, "Volume", float(i % 10) / 10.0f);
            m.setMeterMode(i % 2 == 0);
        }
        // Fixed closing values, written after the loop by the only thread that touches these two
        // settings, make the state after the join the same on each run.
        m.setKnob(deck, "Volume", 0.7f);
        m.setMeterMode(true);
    });
    std::thread loader([&] {
        while (!go)
            std::this_thread::yield();
        const float levels[] = {0.3f, 0.8f, 0.6f};
        for (int i = 0; i < rounds; ++i) {
            // Restarts the peak six times in the 300 rounds while the main thread changes the
            // offset. Each block holds the same 0.8 peak, so the timing of the restarts does not
            // affect the final result.
            if (i % 50 == 0)
                m.h.listener->setwaveformInfo(deck, 44100, 44100.0);
            m.h.listener->sendWaveformData(deck, levels, 3);
        }
    });
    go = true;
    for (int i = 0; i < rounds; ++i) {
        m.setAutoGain(i % 2 == 0 ? 6 : 3);
        m.h.listener->setDeckVolumeMeter(deck, double(i % 7) / 10.0);
        m.h.listener->setMasterVolumeMeter(double(i % 5) / 10.0);
        m.h.listener->setVolumeClipped(deck, i % 3 == 0);
    }
    // The checks below need both threads finished. Keep fatal assertions out of the stretch
    // between starting and joining: their early return would destroy a joinable std::thread, which
    // terminates the program.
    controller.join();
    loader.join();
    // The loop ends on an odd round and leaves entry 3 chosen. Choosing 6 and sending one more
    // block makes the control work out the knob afresh: 0.25 / 0.8 = 0.3125.
    m.setAutoGain(6);
    m.h.listener->sendWaveformData(deck, std::vector<float> {0.8f}.data(), 1);

    EXPECT_EQ(m.channel(deck).getChannelVolume(), double(0.7f));
    EXPECT_FLOAT_EQ(m.knobValue(deck, "EqGain"), 0.3125f);
    // The loop reported master levels up to 0.4 only, so 0.91 can appear only if this report still
    // gets through. It also needs the master mode the controller thread set last.
    m.h.listener->setMasterVolumeMeter(0.91);
    EXPECT_EQ(m.meterValue(deck, "VolumeMeterCombined"), MixerHarness::shown(0.91));
}

} // namespace MixerControlTest_cpp
