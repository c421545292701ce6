// The preferences node on the real engine: its 31 properties as the rest of the program
// finds them by path, the musical style that sets the tempo range of beat detection and
// turns into "Custom" on a hand edit, the sample counter's reset, the six preferences that
// reach the engine (on every notification), the gate that keeps presentation changes out,
// and leaving the engine listener when the node goes.
#include "tests/controls/support/PreferencesHarness.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace PreferencesControlTest_cpp {

using namespace controlstest;

/** A preference as a reader finds it at "/Engine/Preferences/<name>". */
struct PreferenceRow
{
    const char* name;
    // In this table 1 goes with a two-state choice, 4 with a list and 0 with a number range;
    // ResetSampleCounter (3) and SampleCounter (9) each have a type of their own.
    int type;
    // The translator's text and not the raw value, so the formatting counts too: "60.0", "0.000"
    // and "50.00 %" have to match to the last character.
    const char* initial;
    /** Two-state: the texts as "off/on"; list: the entries joined by ","; number: the
        range as "minimum..maximum". */
    const char* choices;
};

// The adjacent literals of MusicalStyle are joined by the compiler. The break has to stay behind a
// comma, or two styles would merge into one entry and the comparison would fail.
const std::vector<PreferenceRow> preferenceRows = {
    {"SkipProtection", 1, "No", "No/Yes"},
    {"RelativeModeBehviour", 1, "Normal", "Normal/Absolute Rotation Angle"},
    {"AutoRelativeSpeed", 1, "Automatic", "Off/Automatic"},
    {"AutoSetupKnownDevices", 1, "On", "Off/On"},
    {"CueExclusive", 1, "Yes", "No/Yes"},
    {"ResetSpeedOnFileLoad", 1, "Yes", "No/Yes"},
    {"AutoGain", 4, "-6", "Off,-1,-2,-3,-4,-5,-6,-7,-8"},
    {"Tooltips", 4, "Full", "Full,Adjust,Off"},
    {"TransportMode", 1, "Normal", "Normal/Reverse"},
    {"SyncMode", 4, "Bar", "Bar,Beat,Tempo"},
    {"QuantizeTo16th", 1, "Yes", "No/Yes"},
    {"LoopOutMode", 1, "Smart", "16th/Smart"},
    {"QuickloopSize", 1, "Bar", "Bar/Beat"},
    {"QuickloopMode", 1, "Cut And Grow", "Cut And Grow/Direct"},
    {"EffectsMode", 1, "Default", "Default/Chain"},
    {"SearchITunes", 1, "Yes", "No/Yes"},
    {"SearchIPod", 1, "Yes", "No/Yes"},
    {"WarnDeckPlaying", 4, "Ask", "Ask,Enable,Disable"},
    {"MusicalStyle", 4, "All Styles",
     "All Styles,Hip-Hop / Urban,Reggae / Dancehall,Trip-Hop / Downtempo,Electronica / Acid-Jazz,House / Deep-House,"
     "Club / NRG,Progressive House,Trance,Progressive Trance,Psy-Trance,Dark-Psy,Drum & Bass / Jungle,IDM / Glitch,"
     "Electro,Breakbeat,Dub,Dubstep,Pop / Top40,Rock,Industrial,Emo,Hardcore,Custom"},
    {"BPMLowLimit", 0, "60.0", "60..250"},
    {"BPMHighLimit", 0, "250.0", "60..250"},
    {"ResetSampleCounter", 3, "Idle", "Idle/Reset"},
    {"SampleCounter", 9, "0", ""},
    {"ScratchSensivity", 4, "5", "1,2,3,4,5,6,7,8,9"},
    {"NudgeSensivity", 4, "5", "1,2,3,4,5,6,7,8,9"},
    {"MCOutputPhaseOffset", 0, "0.000", "-1..1"},
    {"MCInputPhaseOffset", 0, "0.000", "-1..1"},
    {"MIDIStopBehaviour", 1, "Stop", "Stop/Freewheel"},
    {"SendMIDIBeatFlash", 1, "On", "Off/On"},
    {"PlatterSpeedTolerance", 4, "Low", "Low,Medium,High,Very High"},
    {"WheelStoppedMovingTime", 0, "50.00 %", "0..1000"},
};

// Rebuilds the choices text from the live translator. The separator depends on the translator's
// class, so a list that holds the two texts of a toggle still fails: "No,Yes" is not "No/Yes".
std::string choicesOf(PreferencesHarness& p, const PreferenceRow& row)
{
    Property* property = p.property(row.name);
    if (auto* list = dynamic_cast<StringListTranslator*>(property->translator()))
        return list->getQStringList().join(",").toStdString();
    if (auto* toggle = dynamic_cast<TwoStateTranslator*>(property->translator()))
        return toggle->getQStringList().join("/").toStdString();
    // %g drops trailing zeros, so a minimum of 60 gives "60" here while the same limit reads
    // "60.0" as an initial value.
    if (auto* number = dynamic_cast<NormalizedFloatTranslator*>(property->translator()))
        return QString::asprintf("%g..%g", double(number->minimum()), double(number->maximum())).toStdString();
    // Reached by SampleCounter, whose row therefore has an empty choices text; its range is
    // checked separately at the end of the first test.
    return std::string();
}

/** Counts a property's notifications. */
class Notifications : public Property::Observer
{
public:
    // Counts without looking at the value, so a write that leaves the property as it was still
    // shows.
    void stateChanged(Property*) override { ++count; }
    // Open to the tests, which set it back to zero after registering so that only later
    // notifications count.
    int count = 0;
};

TEST(PreferencesControlTest, TheThirtyOnePreferencesStartAtTheirInitialValues)
{
    PreferencesHarness p;
    // Without this check a row lost from the table would only shorten the loop, and the test would
    // still pass.
    ASSERT_EQ(preferenceRows.size(), 31u);
    for (const PreferenceRow& row : preferenceRows) {
        SCOPED_TRACE(row.name);
        Property* property = p.property(row.name);
        ASSERT_EQ(property->state().type(), row.type);
        // An assertion that ends the test, because the next line dereferences the translator.
        ASSERT_NE(property->translator(), nullptr);
        EXPECT_EQ(property->translator()->string().toStdString(), row.initial);
        EXPECT_EQ(choicesOf(p, row), row.choices);
    }
    EXPECT_EQ(p.list("MusicalStyle")->getQStringList().size(), 24) << "the last \",\" adds no style";
    // "Off" takes index 0, so the index and the number in the text agree: entry 6 is "-6".
    EXPECT_EQ(p.list("AutoGain")->currentIdx(), 6);
    EXPECT_EQ(p.list("AutoGain")->getQStringList().at(6).toStdString(), "-6");
    EXPECT_EQ(p.integer("SampleCounter")->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(p.integer("SampleCounter")->maximum(), std::numeric_limits<int>::max());
}

// ---------------------------------------------------------------------------------------
// Musical style and tempo range

TEST(PreferencesControlTest, AStyleSetsItsTempoRangeAndStays)
{
    struct Case
    {
        const char* style;
        float low;
        float high;
    };
    // "All Styles" comes last on purpose. Its 60 to 250 is also the initial range, so in first
    // place it would pass without a single write; after "Hardcore" both limits have to move.
    const Case cases[] = {
        {"Dub", 60.0f, 110.0f},
        {"Trance", 125.0f, 150.0f},
        {"Hip-Hop / Urban", 70.0f, 118.0f},
        {"Hardcore", 135.0f, 230.0f},
        {"Electronica / Acid-Jazz", 69.0f, 139.0f},
        {"All Styles", 60.0f, 250.0f},
    };
    // One harness serves all the cases, so each style has to replace the range of the one before.
    // From "Trance" to "Hip-Hop / Urban" the new high limit, 118, even lies below the old low one,
    // 125.
    PreferencesHarness p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        p.choose("MusicalStyle", c.style);
        EXPECT_EQ(p.low(), c.low);
        EXPECT_EQ(p.high(), c.high);
        EXPECT_EQ(p.style(), c.style) << "the style's own writes are no hand edit";
    }
}

TEST(PreferencesControlTest, AHandEditedLimitTurnsTheStyleIntoCustom)
{
    PreferencesHarness p;
    p.choose("MusicalStyle", "Trance");
    // Trance set 125 to 150, so 100 differs from the limit in force and counts as an edit. Only
    // the style changes along with it; the high limit stays at 150.
    p.setUnnormalized("BPMLowLimit", 100.0f);
    EXPECT_EQ(p.low(), 100.0f);
    EXPECT_EQ(p.high(), 150.0f);
    EXPECT_EQ(p.style(), "Custom");

    // The way into "Custom" is one-way for edits: matching numbers do not bring the style back,
    // only a new choice of style does.
    p.setUnnormalized("BPMLowLimit", 125.0f);
    EXPECT_EQ(p.low(), 125.0f);
    EXPECT_EQ(p.style(), "Custom") << "back at the style's value, still a hand edit";

    // A fresh choice leaves "Custom" and sets 60 to 110, so the 120 that follows is again an edit
    // against a style's own limit.
    p.choose("MusicalStyle", "Dub");
    p.setUnnormalized("BPMHighLimit", 120.0f);
    EXPECT_EQ(p.low(), 60.0f);
    EXPECT_EQ(p.high(), 120.0f);
    EXPECT_EQ(p.style(), "Custom") << "the high limit as well";
}

TEST(PreferencesControlTest, ALimitWrittenAtTheValueInForceIsNoHandEdit)
{
    PreferencesHarness p;
    p.choose("MusicalStyle", "Trance");
    // All three come out as 125. The last one tells rounding from cutting off: 124.6 cut off would
    // be 124, which is another limit and would turn the style into "Custom".
    for (float written : {125.0f, 125.3f, 124.6f}) {
        SCOPED_TRACE(written);
        p.setUnnormalized("BPMLowLimit", written);
        EXPECT_EQ(p.low(), 125.0f) << "whole BPM";
        EXPECT_EQ(p.style(), "Trance");
    }
    p.setUnnormalized("BPMHighLimit", 150.0f);
    EXPECT_EQ(p.style(), "Trance");
}

TEST(PreferencesControlTest, ChoosingCustomKeepsTheLimitsAndAnyRangeIsAccepted)
{
    PreferencesHarness p;
    p.choose("MusicalStyle", "Trance");
    // "Custom" brings no range of its own, so the limits of the style chosen before it stay.
    p.choose("MusicalStyle", "Custom");
    EXPECT_EQ(p.low(), 125.0f);
    EXPECT_EQ(p.high(), 150.0f);
    EXPECT_EQ(p.style(), "Custom");

    // Nothing keeps the low limit below the high one.
    p.choose("MusicalStyle", "Trance");
    p.setUnnormalized("BPMLowLimit", 200.0f);
    EXPECT_EQ(p.low(), 200.0f);
    EXPECT_EQ(p.high(), 150.0f);
    EXPECT_EQ(p.style(), "Custom");

    // Back from Custom: the table's range again, and the mirrors follow it.
    p.choose("MusicalStyle", "Trance");
    EXPECT_EQ(p.low(), 125.0f);
    // Shows which value the node compares with. Had it kept the 200 of the hand edit, writing 125
    // would look like a change and the style would become "Custom".
    p.setUnnormalized("BPMLowLimit", 125.0f);
    EXPECT_EQ(p.style(), "Trance");
}

TEST(PreferencesControlTest, ChoosingAStyleWritesBothLimitsEvenWhenTheyHoldItsRange)
{
    PreferencesHarness p;
    p.choose("MusicalStyle", "Trance");
    // Both observers are destroyed before the harness, since locals go in reverse order. They have
    // to be removed at the end of the test, or the properties would keep pointers to dead objects.
    Notifications low;
    Notifications high;
    p.property("BPMLowLimit")->addObserver(&low);
    p.property("BPMHighLimit")->addObserver(&high);
    // Drops whatever registering may have counted, so the numbers below belong to the second
    // choice alone.
    low.count = high.count = 0;

    p.choose("MusicalStyle", "Trance");
    // Exactly one: the write is neither skipped because the limit already holds 125 nor made
    // twice.
    EXPECT_EQ(low.count, 1);
    EXPECT_EQ(high.count, 1);
    EXPECT_EQ(p.style(), "Trance");
    p.property("BPMLowLimit")->removeObserver(&low);
    p.property("BPMHighLimit")->removeObserver(&high);
}

// ---------------------------------------------------------------------------------------
// Sample counter

TEST(PreferencesControlTest, ResetSampleCounterClearsTheCounterOnlyWhenSet)
{
    PreferencesHarness p;
    p.integer("SampleCounter")->setValue(1234);
    p.set("ResetSampleCounter", true);
    EXPECT_EQ(p.integer("SampleCounter")->value(), 0);
    EXPECT_TRUE(p.isOn("ResetSampleCounter")) << "the trigger is not set back here";

    // A new count is needed here, because with the counter still at 0 a reset on "false" would go
    // unnoticed.
    p.integer("SampleCounter")->setValue(77);
    p.set("ResetSampleCounter", false);
    EXPECT_EQ(p.integer("SampleCounter")->value(), 77);
    p.set("ResetSampleCounter", true);
    EXPECT_EQ(p.integer("SampleCounter")->value(), 0);
}

// ---------------------------------------------------------------------------------------
// The engine

TEST(PreferencesControlTest, TheEnginePreferencesReachTheEngine)
{
    PreferencesHarness p;
    // The start-up round told the engine the initial values.
    EXPECT_EQ(p.skipProtection(), 0);
    EXPECT_EQ(p.rotation4(), 0);
    // The engine's number for the mode equals the index in the list "Bar,Beat,Tempo": 0, 1 and 2,
    // as the steps below check one by one.
    EXPECT_EQ(p.syncMode(), int(SyncBar));
    EXPECT_TRUE(p.incomingStopReported());
    EXPECT_NEAR(p.barPhaseOfIncomingClock(), 0.0, 1e-12);

    p.set("SkipProtection", true);
    EXPECT_EQ(p.skipProtection(), 1);
    p.set("RelativeModeBehviour", true);
    EXPECT_EQ(p.rotation4(), 1) << "\"Absolute Rotation Angle\" is rotational";
    p.choose("SyncMode", "Tempo");
    EXPECT_EQ(p.syncMode(), 2);
    p.choose("SyncMode", "Beat");
    EXPECT_EQ(p.syncMode(), 1);
    p.set("MIDIStopBehaviour", true);
    EXPECT_FALSE(p.incomingStopReported()) << "\"Freewheel\"";
    p.setUnnormalized("MCInputPhaseOffset", 0.25f);
    // The tolerance is wider than for the untouched 0.0 above, as the offset is handed over as a
    // float.
    EXPECT_NEAR(p.barPhaseOfIncomingClock(), 0.25, 1e-6);

    // And back.
    p.set("SkipProtection", false);
    EXPECT_EQ(p.skipProtection(), 0);
    p.set("RelativeModeBehviour", false);
    EXPECT_EQ(p.rotation4(), 0);
    p.choose("SyncMode", "Bar");
    EXPECT_EQ(p.syncMode(), 0);
    p.set("MIDIStopBehaviour", false);
    EXPECT_TRUE(p.incomingStopReported());

    // The engine renders on with what it was told.
    p.set("SkipProtection", true);
    p.render(4 * PreferencesHarness::block);
    EXPECT_EQ(p.skipProtection(), 1);
}

TEST(PreferencesControlTest, TheOutputPhaseOffsetMovesTheStartOfTheOutgoingClock)
{
    struct Case
    {
        float offset;
        double startMs;
    };
    // 120 BPM: a bar lasts 2000 ms, and the offset moves the bar line forward.
    for (const Case c : {Case {0.0f, 2000.0}, Case {0.25f, 1500.0}, Case {0.5f, 1000.0}}) {
        SCOPED_TRACE(c.offset);
        // A new harness for each offset, so every start is measured on an engine that has not sent
        // a clock yet.
        PreferencesHarness p;
        p.setUnnormalized("MCOutputPhaseOffset", c.offset);
        const double started = p.outgoingStartTime();
        // The window is 30 ms wide and the expected starts lie 500 ms apart, so one case cannot
        // pass with the start of another.
        EXPECT_GE(started, c.startMs - 10.0);
        EXPECT_LE(started, c.startMs + 20.0);
    }
}

TEST(PreferencesControlTest, EveryNotificationReachesTheEngineAlsoWithAnUnchangedValue)
{
    PreferencesHarness p;
    p.set("SkipProtection", true);
    p.choose("SyncMode", "Tempo");
    p.set("RelativeModeBehviour", true);
    // Told otherwise behind the preferences' back.
    p.wrapper->setSkipProtection(false);
    p.wrapper->setSyncMode(0);
    // The rotation mode is not changed behind the node's back, so its value could not show a
    // repeated call; the count can.
    const int rotationsBefore = p.rotation.count[0];

    // Writes the values the properties already hold. A node that passed on only real changes would
    // leave the engine at 0 and 0.
    p.set("SkipProtection", true);
    p.choose("SyncMode", "Tempo");
    p.set("RelativeModeBehviour", true);
    EXPECT_EQ(p.skipProtection(), 1);
    EXPECT_EQ(p.syncMode(), 2);
    EXPECT_EQ(p.rotation.count[0], rotationsBefore + 1);
}

TEST(PreferencesControlTest, PresentationChangesReachNeitherTheEngineNorTheStyle)
{
    PreferencesHarness p;
    p.choose("MusicalStyle", "Trance");
    // The third argument of setValue is the kind of change. These four are the ones the node
    // ignores; 4, tried at the end, is the last that gets through.
    for (unsigned type : {5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(type);
        p.toggle("SkipProtection")->setValue(1.0f, 0, type);
        p.toggle("MIDIStopBehaviour")->setValue(1.0f, 0, type);
        p.list("SyncMode")->setValue(1.0f, 0, type);
        p.number("MCInputPhaseOffset")->setValue(0.75f, 0, type);
        // 0.0 selects the first entry, "All Styles". If the node acted on it, the high limit would
        // go from 150 to 250, which is checked below.
        p.list("MusicalStyle")->setValue(0.0f, 0, type);
        p.number("BPMLowLimit")->setValue(0.5f, 0, type);
    }
    // Proves that the writes did arrive at the properties. Otherwise the untouched engine below
    // would prove nothing about the gate.
    ASSERT_TRUE(p.isOn("SkipProtection")) << "the property keeps the value";
    EXPECT_EQ(p.syncMode(), 0);
    EXPECT_EQ(p.skipProtection(), 0);
    EXPECT_TRUE(p.incomingStopReported());
    EXPECT_NEAR(p.barPhaseOfIncomingClock(), 0.0, 1e-12);
    EXPECT_EQ(p.high(), 150.0f) << "the style choice did not run";
    // Not compared with "Trance", because the loop moved the list itself off that entry. What
    // matters is that the limit write did not put "Custom" there.
    EXPECT_NE(p.style(), "Custom") << "the limit edit did not run";

    // Up to a snapshot recall, a change is a value change.
    p.toggle("SkipProtection")->setValue(1.0f, 0, 4);
    EXPECT_EQ(p.skipProtection(), 1);
    // 1.0 is the far end of the list, so it selects the third entry, "Tempo", which the engine
    // knows as 2.
    p.list("SyncMode")->setValue(1.0f, 0, 4);
    EXPECT_EQ(p.syncMode(), 2);
}

TEST(PreferencesControlTest, PreferencesWithoutAStepOfTheirOwnChangeNothingHere)
{
    PreferencesHarness p;
    // Starts from values other than the initial ones, so a stray reset to the defaults would show
    // in the checks at the end.
    p.set("SkipProtection", true);
    p.choose("SyncMode", "Beat");
    p.choose("MusicalStyle", "Dub");
    const int rotations = p.rotation.count[0];
    struct Case
    {
        const char* name;
        // The lambdas hold the harness by reference and run only in the loop below, so they have
        // to be used while it is alive.
        std::function<void()> change;
    };
    const Case cases[] = {
        {"AutoGain", [&] { p.choose("AutoGain", "-2"); }},
        {"Tooltips", [&] { p.choose("Tooltips", "Off"); }},
        {"CueExclusive", [&] { p.set("CueExclusive", false); }},
        {"TransportMode", [&] { p.set("TransportMode", true); }},
        {"AutoRelativeSpeed", [&] { p.set("AutoRelativeSpeed", false); }},
        {"EffectsMode", [&] { p.set("EffectsMode", true); }},
        {"ScratchSensivity", [&] { p.choose("ScratchSensivity", "9"); }},
        {"SampleCounter", [&] { p.integer("SampleCounter")->setValue(5); }},
        {"PlatterSpeedTolerance", [&] { p.choose("PlatterSpeedTolerance", "High"); }},
        {"WheelStoppedMovingTime", [&] { p.setUnnormalized("WheelStoppedMovingTime", 300.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again before each change, so the expected difference stays 1 for every row.
        // Choosing a style would give more, since that also writes the two limits.
        const int writes = p.map->writes;
        c.change();
        EXPECT_EQ(p.map->writes, writes + 1) << "the change itself, and no write of the node's";
    }
    EXPECT_EQ(p.skipProtection(), 1);
    EXPECT_EQ(p.syncMode(), 1);
    EXPECT_EQ(p.rotation.count[0], rotations);
    EXPECT_EQ(p.style(), "Dub");
    EXPECT_EQ(p.high(), 110.0f);
}

// ---------------------------------------------------------------------------------------
// Teardown

TEST(PreferencesControlTest, LeavesTheEngineListenerWhenDestroyed)
{
    // Run under ASan: a notification reaching the freed node is a use after free.
    PreferencesHarness p;
    enginetest::RaiseArguments arguments;
    enginetest::raiseAll(*p.listener, 1, arguments);
    // The calls another observer on the same listener got from one full round serve as the measure
    // for the second round.
    const size_t once = p.observer.calls().size();
    // With no calls at all the last check would compare 0 with 0 and pass without showing
    // anything.
    ASSERT_GT(once, 0u);

    // Only the node goes; the listener and the other observer stay, so the next round runs over a
    // list the node should have left.
    p.preferences = nullptr;
    enginetest::raiseAll(*p.listener, 1, arguments);
    // The calls add up over both rounds, so an undisturbed second round gives exactly twice the
    // first count.
    EXPECT_EQ(p.observer.calls().size(), 2 * once) << "the notifications went on to the others";
}

} // namespace PreferencesControlTest_cpp
