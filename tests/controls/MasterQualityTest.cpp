// The master section's engine-wide settings on the real engine: each property as skins,
// controllers and the saved engine state meet it, the three that the section turns into
// engine commands, the ones it leaves to the engine, start-up, and changes from the GUI
// and a controller while the engine renders.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "tests/controls/support/MasterQualityHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace MasterQualityTest_cpp {

using namespace controlstest;

/** How a setting is registered. */
struct Registration
{
    // The key passed to masterProperty() to fetch the setting, and the name looked for among the
    // section's children.
    const char* name;
    // True when the section's observedProperties() must hold the property; false means its changes
    // pass the section by.
    bool observed;
    bool forced;
    // Whether the name must show up in the "children" list. Rows with true also give the expected
    // order, so moving a row changes what the first test demands.
    bool listed;
};

// In registration order.
const Registration registrations[] = {
    {"Quality", true, false, true},
    {"TimeStretchMode", true, false, true},
    {"PowerCutDecreaseTime", true, false, true},
    {"PowerCutIncreaseTime", true, false, true},
    {"PowerCutSpeedThreshold", true, false, true},
    {"InstantDoublingAvailable", false, true, false},
    {"HighEqFrequency", true, false, true},
    {"HighKillAttenuation", true, false, true},
    {"LowKillAttenuation", true, false, true},
    {"MediumKillAttenuation", true, false, true},
    {"LowEqFrequency", true, false, true},
    {"PhaserDepth", true, false, true},
    {"PhaserResonance", true, false, true},
    {"PhaserStereoDepth", true, false, true},
    {"PhaserSweep", true, false, true},
    {"ReverbRoomSize", true, false, true},
    {"ReverbWidth", true, false, true},
    {"DistortionBassEmphasis", true, false, true},
    {"FlangerLowFeedbackLimit", true, false, true},
    {"FlangerHighFeedbackLimit", true, false, true},
    {"DualFilterBandWidthRatio", true, false, true},
    {"DualFilterResonanceRatio", true, false, true},
    {"TripletMode", true, false, true},
    {"Metronome", true, true, true},
    {"PellorMode", false, true, true},
    {"ChangedMetaDataFile", false, true, false},
};

/** A setting shown between two bounds. */
struct NumericSetting
{
    // The same name serves masterProperty() and masterTranslator(), so a misspelt row fails at the
    // translator check.
    const char* name;
    // The normalised position between the bounds, not the value in the setting's unit; the tests
    // expect it both as the start and as the default.
    float value;
    // The value at position 0. It may be larger than maximum: the kill attenuations run from 70
    // down to 20.
    float minimum;
    float maximum;
    // The text string() gives at the start position, with the decimals and the unit.
    const char* shown;
};

// A start position maps linearly onto its bounds: HighEqFrequency is 1000 + 0.44444445 * 9000 =
// 5000 Hz, and LowEqFrequency is 20 + 0.47916666 * 480 = 250 Hz. Changing a bound without changing
// the position therefore moves the shown start as well.
const NumericSetting numericSettings[] = {
    {"PowerCutDecreaseTime", 0.1f, 0.0f, 1.0f, "0.10 %"},
    {"PowerCutIncreaseTime", 0.01f, 0.0f, 1.0f, "0.01 %"},
    {"PowerCutSpeedThreshold", 0.05f, 0.0f, 1.0f, "0.05 %"},
    {"HighEqFrequency", 0.44444445f, 1000.0f, 10000.0f, "5000.0 Hz"},
    {"HighKillAttenuation", 0.0f, 70.0f, 20.0f, "70.00 %"},
    {"LowKillAttenuation", 0.0f, 70.0f, 20.0f, "70.00 %"},
    {"MediumKillAttenuation", 0.0f, 70.0f, 20.0f, "70.00 %"},
    {"LowEqFrequency", 0.47916666f, 20.0f, 500.0f, "250.0 Hz"},
    {"PhaserDepth", 0.5f, 0.0f, 100.0f, "50.00 %"},
    {"PhaserResonance", 0.0f, 0.0f, 100.0f, "0.00 %"},
    {"PhaserStereoDepth", 0.4f, 0.0f, 100.0f, "40.00 %"},
    {"PhaserSweep", 1.0f, 0.0f, 100.0f, "100.00 %"},
    {"ReverbRoomSize", 0.5f, 0.0f, 100.0f, "50.00 %"},
    {"ReverbWidth", 0.5f, 0.0f, 100.0f, "50.00 %"},
    {"FlangerLowFeedbackLimit", 0.2f, 0.0f, 100.0f, "20.00 %"},
    {"FlangerHighFeedbackLimit", 0.9f, 0.0f, 100.0f, "90.00 %"},
    {"DualFilterBandWidthRatio", 0.2f, 0.0f, 100.0f, "20.00 %"},
    {"DualFilterResonanceRatio", 0.4f, 0.0f, 100.0f, "40.00 %"},
};

/** A switch: its start and its labels (off, then on). */
struct SwitchSetting
{
    const char* name;
    // The expected state in a fresh harness and the default too, which the translator reports as
    // 1.0 for on and 0.0 for off.
    bool on;
    const char* offText;
    const char* onText;
};

// The label order matters: the off text is compared with index 0 of the translator's list and the
// on text with index 1.
const SwitchSetting switchSettings[] = {
    {"Quality", true, "ECONOMY", "NORMAL"},
    {"InstantDoublingAvailable", true, "Enabled", "Disabled"},
    {"DistortionBassEmphasis", false, "Off", "On"},
    {"TripletMode", false, "Off", "On"},
    {"Metronome", false, "Off", "On"},
    {"PellorMode", false, "Two Decks", "Four Decks"},
};

/** Whether the master section hears property's changes. */
bool observes(MasterControl& master, Property* property)
{
    const auto& observed = master.observedProperties();
    // The match is by address, so another Property object with the same name would not count as
    // observed.
    return std::any_of(observed.begin(), observed.end(),
                       [property](const zem::refptr<Property>& p) { return p.get() == property; });
}

/** What the engine holds of the three settings the master section commands. */
struct EngineSettings
{
    bool quality;
    bool triplets;
    // Taken from whether the metronome is playing, not from the "Metronome" property, so it shows
    // what reached the engine.
    bool metronome;

    // Lets one EXPECT_EQ check the three settings together, so a command that disturbs a
    // neighbouring setting fails too.
    bool operator==(const EngineSettings& o) const
    {
        return quality == o.quality && triplets == o.triplets && metronome == o.metronome;
    }
};

// Reads the engine's side alone. The tests set properties through the harness and compare with
// this, which tells a changed property from a change the engine received.
EngineSettings engineSettings(MasterQualityHarness& q)
{
    // The values must stay in the order of the fields: all three are bool, so a swapped pair would
    // still compile.
    return {q.device().getEngineQuality(), q.device().getSchaffelMode(), q.metronome().isPlaying()};
}

// GoogleTest finds this operator through the argument's namespace and prints named values when a
// comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const EngineSettings& s)
{
    return out << "{quality " << s.quality << ", triplets " << s.triplets << ", metronome " << s.metronome << "}";
}

// Walks the registration table once, checking each row against the property and the children list
// and collecting the listed names, then compares the order in a second pass.
TEST(MasterQualityTest, TheSettingsAreListedInRegistrationOrderAndObservedWhereTheSectionActs)
{
    MasterQualityHarness q;
    auto* children = q.masterTranslator<ChildListTranslator>("children");
    ASSERT_NE(children, nullptr);
    const QStringList listed = children->children();

    QStringList expected;
    for (const Registration& r : registrations) {
        SCOPED_TRACE(r.name);
        Property* property = q.masterProperty(r.name);
        EXPECT_NE(property->translator(), nullptr) << "registered";
        EXPECT_EQ(observes(*q.master, property), r.observed);
        EXPECT_EQ(listed.contains(r.name), r.listed);
        if (r.listed)
            expected << r.name;
    }
    // The section lists other children as well, such as the crossfader block, so the names from
    // the table are filtered out in the order they are listed. A name listed twice would appear
    // twice here and fail the comparison.
    QStringList ownOrder;
    for (const QString& name : listed)
        if (expected.contains(name))
            ownOrder << name;
    EXPECT_EQ(ownOrder, expected);
    // After the crossfader block and the decks' sides.
    EXPECT_GT(listed.indexOf("Quality"), listed.indexOf("Deck4CrossfaderRight"));

    // Only looked up, for the skins: created when missing, never given a value here.
    ASSERT_TRUE(q.m.h.map->propertyExists("/GUI/CapsLock"));
    // Fetched after the existence check, so that check speaks for what start-up left in the map
    // and not for this lookup.
    Property* capsLock = q.m.h.map->getProperty("/GUI/CapsLock");
    EXPECT_EQ(capsLock->translator(), nullptr);
    EXPECT_FALSE(observes(*q.master, capsLock));
}

// Nothing is changed in this harness, so the value and the default must both equal the table's
// start position.
TEST(MasterQualityTest, EachNumericSettingHasItsRangeStartAndFormat)
{
    MasterQualityHarness q;
    for (const NumericSetting& s : numericSettings) {
        SCOPED_TRACE(s.name);
        auto* t = q.masterTranslator<NormalizedFloatTranslator>(s.name);
        ASSERT_NE(t, nullptr);
        EXPECT_FLOAT_EQ(t->value(), s.value);
        EXPECT_FLOAT_EQ(t->defaultValue(), s.value);
        EXPECT_FLOAT_EQ(t->minimum(), s.minimum);
        EXPECT_FLOAT_EQ(t->maximum(), s.maximum);
        // Checks range, unit and decimals in one go, since the text is made from the value after
        // scaling.
        EXPECT_EQ(t->string(), s.shown);
        // No steps, the linear scale, no extra bytes.
        const State state = q.masterProperty(s.name)->state();
        // The payload must be exactly the fixed size; bytes appended after the known fields would
        // make it longer.
        EXPECT_EQ(state.size(), int(NormalizedFloatTranslator::PayloadSize));
        // A step of -1 is how the payload says that the value moves without steps.
        EXPECT_EQ(PayloadFields::read<float>(state, NormalizedFloatTranslator::StepOffset), -1.0f);
        EXPECT_EQ(PayloadFields::read<std::int32_t>(state, NormalizedFloatTranslator::ScaleTypeOffset),
                  NormalizedFloatTranslator::Linear);
    }
    // The crossovers start on whole frequencies.
    EXPECT_EQ(q.masterTranslator<NormalizedFloatTranslator>("HighEqFrequency")->unnormalized(), 5000.0f);
    // Compared exactly, unlike the checks in the loop: the start position has to be precise enough
    // for the scaled result to round to 250 itself.
    EXPECT_EQ(q.masterTranslator<NormalizedFloatTranslator>("LowEqFrequency")->unnormalized(), 250.0f);
}

// The scaling is minimum + value * (maximum - minimum), which also works with the bounds reversed:
// a kill attenuation at 0.5 gives 70 + 0.5 * (20 - 70) = 45.
TEST(MasterQualityTest, TheShownValuesFollowEachRangeWhereverItRuns)
{
    MasterQualityHarness q;
    struct Case
    {
        const char* name;
        float value;
        // The scaled number from unnormalized(), without the unit and rounding of the text.
        float shown;
    };
    // The kill depths fall as the value rises; the plain-unit settings show the value.
    const Case cases[] = {
        {"HighKillAttenuation", 0.0f, 70.0f},   {"HighKillAttenuation", 0.5f, 45.0f},
        {"HighKillAttenuation", 1.0f, 20.0f},   {"MediumKillAttenuation", 0.0f, 70.0f},
        {"MediumKillAttenuation", 0.5f, 45.0f}, {"MediumKillAttenuation", 1.0f, 20.0f},
        {"LowKillAttenuation", 0.0f, 70.0f},    {"LowKillAttenuation", 0.5f, 45.0f},
        {"LowKillAttenuation", 1.0f, 20.0f},    {"HighEqFrequency", 0.0f, 1000.0f},
        {"HighEqFrequency", 1.0f, 10000.0f},    {"LowEqFrequency", 0.0f, 20.0f},
        {"LowEqFrequency", 1.0f, 500.0f},       {"PowerCutDecreaseTime", 0.37f, 0.37f},
        {"PowerCutSpeedThreshold", 0.9f, 0.9f}, {"ReverbWidth", 0.25f, 25.0f},
    };
    // The cases share one harness. That is fine because each one sets its own value before reading
    // it, so their order does not matter.
    for (const Case& c : cases) {
        // Names repeat in the table, so the trace carries the value too; the name alone would not
        // tell which row failed.
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.value);
        q.setValue(c.name, c.value);
        EXPECT_FLOAT_EQ(q.masterTranslator<NormalizedFloatTranslator>(c.name)->unnormalized(), c.shown);
    }
}

// Covers the settings that are not numeric: the switches, the time-stretch list and the announced
// text.
TEST(MasterQualityTest, EachSwitchListAndTextStartsAsRegistered)
{
    MasterQualityHarness q;
    for (const SwitchSetting& s : switchSettings) {
        SCOPED_TRACE(s.name);
        auto* t = q.masterTranslator<TwoStateTranslator>(s.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->state(), s.on);
        EXPECT_EQ(t->defaultValue(), s.on ? 1.0f : 0.0f);
        // The parentheses around the list are needed: the preprocessor does not treat braces as
        // grouping, so the comma inside would split the macro's arguments.
        EXPECT_EQ(t->getQStringList(), (QStringList {s.offText, s.onText}));
        EXPECT_EQ(t->string(), s.on ? s.onText : s.offText);
    }

    auto* mode = q.masterTranslator<StringListTranslator>("TimeStretchMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getQStringList(), (QStringList {"Standard", "Elastique Transient"}));
    EXPECT_EQ(mode->currentIdx(), 1);
    EXPECT_EQ(mode->defaultIndex(), 1);
    EXPECT_EQ(mode->string(), "Elastique Transient");

    auto* announced = q.masterTranslator<StringTranslator>("ChangedMetaDataFile");
    ASSERT_NE(announced, nullptr);
    EXPECT_EQ(announced->string(), "");
    // The payload is the text, then the always-notify byte: off.
    const State state = q.masterProperty("ChangedMetaDataFile")->state();
    // An assertion and not an expectation, because the next check reads byte 0 and must not run on
    // an empty payload.
    ASSERT_EQ(state.size(), 1);
    EXPECT_EQ(state.data()[0], 0);
}

// The cases run in sequence on one engine, each starting from the state the previous one left.
// They switch every setting both ways while the other two must hold still.
TEST(MasterQualityTest, QualityTripletsAndMetronomeEachCommandTheirOwnEngineSetting)
{
    enginetest::TestFolder folder;
    const juce::File click = folder.file("click.wav");
    const std::vector<float> burst(2205, 0.5f);
    ASSERT_TRUE(enginetest::writeWav(click, burst, burst, MasterQualityHarness::rate));
    MasterQualityHarness q;
    // The click file is set before any case turns the metronome on, so that it has something to
    // play.
    q.m.h.wrapper->masterSection()->setMetronomFilename(click.getFullPathName());
    ASSERT_EQ(engineSettings(q), (EngineSettings {true, false, false})) << "after the start-up round";

    struct Case
    {
        const char* name;
        bool on;
        // All three settings after this step, not just the one that changed.
        EngineSettings engine;
    };
    // Starting from {true, false, false}, quality goes off, triplets and then the metronome come
    // on, quality returns, and triplets and metronome go off. The last row is the starting state
    // again.
    const Case cases[] = {
        {"Quality", false, {false, false, false}},   {"TripletMode", true, {false, true, false}},
        {"Metronome", true, {false, true, true}},    {"Quality", true, {true, true, true}},
        {"TripletMode", false, {true, false, true}}, {"Metronome", false, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.on ? " on" : " off"));
        // The map counts its writes, so the difference across the toggle shows who wrote: one is
        // the toggle itself, and a second would be the section answering with a write of its own.
        const int before = q.m.h.map->writes.load();
        q.toggle(c.name, c.on);
        EXPECT_EQ(engineSettings(q), c.engine);
        EXPECT_EQ(q.m.h.map->writes.load() - before, 1) << "the section writes no property back";
    }
    // Repeating a state sends it again, and changes nothing.
    q.toggle("Quality", true);
    // Quality was already on since the fourth case, so this toggle repeats a state instead of
    // changing it.
    EXPECT_EQ(engineSettings(q), (EngineSettings {true, false, false}));
}

// The cases cover every row of the registration table except Quality, TripletMode and Metronome,
// the three that do become engine commands. A newly registered setting needs a case here or there.
TEST(MasterQualityTest, TheSettingsTheEngineReadsItselfMakeTheSectionSendNothing)
{
    MasterQualityHarness q;
    // Away from the start, so that a command sent by mistake would show.
    q.toggle("Quality", false);
    q.toggle("TripletMode", true);
    // The baseline is {false, true, false}; every case must leave it as it is.
    const EngineSettings engine = engineSettings(q);
    // Counts the sources made for deck 0 so far. A reload would add one, which the last check of
    // the test rules out.
    const int tracksLoaded = int(q.made.of(0).size());

    struct Case
    {
        const char* name;
        // A stored action, because the rows change their property in different ways: by number,
        // list index, switch or text.
        std::function<void()> change;
    };
    // Builds the action for a numeric row. The name and value are captured by copy because the
    // action runs after this helper has returned; the harness is captured by reference and
    // outlives the table.
    auto value = [&q](const char* name, float v) { return [&q, name, v] { q.setValue(name, v); }; };
    const Case cases[] = {
        {"TimeStretchMode", [&q] { q.select("TimeStretchMode", 0); }},
        {"PowerCutDecreaseTime", value("PowerCutDecreaseTime", 0.3f)},
        {"PowerCutIncreaseTime", value("PowerCutIncreaseTime", 0.3f)},
        {"PowerCutSpeedThreshold", value("PowerCutSpeedThreshold", 0.3f)},
        {"InstantDoublingAvailable", [&q] { q.toggle("InstantDoublingAvailable", false); }},
        {"HighEqFrequency", value("HighEqFrequency", 0.3f)},
        {"HighKillAttenuation", value("HighKillAttenuation", 0.3f)},
        {"LowKillAttenuation", value("LowKillAttenuation", 0.3f)},
        {"MediumKillAttenuation", value("MediumKillAttenuation", 0.3f)},
        {"LowEqFrequency", value("LowEqFrequency", 0.3f)},
        {"PhaserDepth", value("PhaserDepth", 0.3f)},
        {"PhaserResonance", value("PhaserResonance", 0.3f)},
        {"PhaserStereoDepth", value("PhaserStereoDepth", 0.3f)},
        {"PhaserSweep", value("PhaserSweep", 0.3f)},
        {"ReverbRoomSize", value("ReverbRoomSize", 0.3f)},
        {"ReverbWidth", value("ReverbWidth", 0.3f)},
        {"DistortionBassEmphasis", [&q] { q.toggle("DistortionBassEmphasis", true); }},
        {"FlangerLowFeedbackLimit", value("FlangerLowFeedbackLimit", 0.3f)},
        {"FlangerHighFeedbackLimit", value("FlangerHighFeedbackLimit", 0.3f)},
        {"DualFilterBandWidthRatio", value("DualFilterBandWidthRatio", 0.3f)},
        {"DualFilterResonanceRatio", value("DualFilterResonanceRatio", 0.3f)},
        {"PellorMode", [&q] { q.toggle("PellorMode", true); }},
        {"ChangedMetaDataFile",
         [&q] { q.masterTranslator<StringTranslator>("ChangedMetaDataFile")->setString("120/a.wav"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = q.m.h.map->writes.load();
        c.change();
        // The deck controls answer the deck layout and instant doubling with their own
        // properties; everything else is heard by nobody who writes back.
        const std::string name = c.name;
        // Compared as std::string: with the plain pointers, != would compare addresses and not
        // text.
        if (name != "InstantDoublingAvailable" && name != "PellorMode") {
            EXPECT_EQ(q.m.h.map->writes.load() - before, 1) << "only the change itself";
        }
        // Also holds for the two settings exempt from the write count: their answers may touch
        // other properties but not these engine settings.
        EXPECT_EQ(engineSettings(q), engine);
    }
    // The render device took the new time-stretch mode; no deck had a track to reload.
    EXPECT_EQ(q.device().getTimeStretchMode(), 0);
    // With no track loaded, the new mode must not make another source for the deck.
    EXPECT_EQ(int(q.made.of(0).size()), tracksLoaded);
}

TEST(MasterQualityTest, ChangesBeforeTheEngineHasItsDeviceReachNoEngine)
{
    MasterQualityHarness q(false);
    q.toggle("Quality", false);
    q.toggle("TripletMode", true);
    q.toggle("Metronome", true);
    // Attaches the engine without the start-up round that would pass on the current properties.
    // With that round, the three changes above would reach the engine after all.
    q.attachEngineWithoutRound();
    EXPECT_EQ(engineSettings(q), (EngineSettings {true, false, false})) << "the engine's own start";
    // The next change is the first one acted on.
    q.toggle("TripletMode", false);
    q.toggle("TripletMode", true);
    // Triplets alone arrive. The Quality property is still off and Metronome still on, but neither
    // changed after the engine was attached, so the engine keeps its own start for both.
    EXPECT_EQ(engineSettings(q), (EngineSettings {true, true, false}));
}

// The third argument of setValue() is the change type. The same values are sent first with types 5
// and 6 and then with type 4, so the type alone accounts for the different outcome.
TEST(MasterQualityTest, FlagChangesAreNotActedOnButSnapshotValuesAre)
{
    MasterQualityHarness q;
    // A change type above 4 changes how a value is shown, not the value.
    q.masterTranslator<TwoStateTranslator>("Quality")->setValue(0.0f, 0, 5);
    q.masterTranslator<TwoStateTranslator>("TripletMode")->setValue(1.0f, 0, 6);
    // The properties did take the new values, so the unchanged engine below comes from the section
    // passing over the change and not from a lost write.
    ASSERT_FALSE(q.on("Quality"));
    ASSERT_TRUE(q.on("TripletMode"));
    EXPECT_EQ(engineSettings(q), (EngineSettings {true, false, false}));
    // A snapshot's change type 4 is a value change.
    q.masterTranslator<TwoStateTranslator>("TripletMode")->setValue(1.0f, 0, 4);
    q.masterTranslator<TwoStateTranslator>("Quality")->setValue(0.0f, 0, 4);
    // Both values were already in the properties, yet the engine follows now: the section goes by
    // the change type and does not skip a value that stays the same.
    EXPECT_EQ(engineSettings(q), (EngineSettings {false, true, false}));
}

// One harness changes the settings and saves them, then a second one starts from the file. The
// inner scope ends the first before the second is built, so the file is the link between them.
TEST(MasterQualityTest, ASavedStateBringsBackTheListedUnforcedSettingsOnly)
{
    enginetest::TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        MasterQualityHarness q;
        q.toggle("Quality", false);
        q.select("TimeStretchMode", 0);
        q.toggle("TripletMode", true);
        q.toggle("DistortionBassEmphasis", true);
        // 0.75 is not the start position of any numeric setting, so a restored value cannot be
        // mistaken for a default.
        for (const NumericSetting& s : numericSettings)
            q.setValue(s.name, 0.75f);
        // Forced: saved or not, every start begins from the initial value.
        q.toggle("Metronome", true);
        // These settings are also moved off their start. Otherwise finding the initial value after
        // the restart would prove nothing.
        q.toggle("PellorMode", true);
        q.toggle("InstantDoublingAvailable", false);
        q.masterTranslator<StringTranslator>("ChangedMetaDataFile")->setString("120/a.wav");
        zem::refptr<StateSerializer> writer(new StateSerializer(q.m.h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    // Declared before the harness, so it is destroyed after it and the reader stays alive as long
    // as the map may use it.
    zem::refptr<StateDeSerializer> reader;
    MasterQualityHarness q(true, [&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        // ASSERT leaves just this lambda when it fails, not the test, so the checks after the
        // constructor still run. It also requires the lambda to return void.
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });

    EXPECT_FALSE(q.on("Quality"));
    EXPECT_EQ(q.masterTranslator<StringListTranslator>("TimeStretchMode")->currentIdx(), 0);
    EXPECT_TRUE(q.on("TripletMode"));
    EXPECT_TRUE(q.on("DistortionBassEmphasis"));
    for (const NumericSetting& s : numericSettings)
        EXPECT_FLOAT_EQ(q.masterTranslator<NormalizedFloatTranslator>(s.name)->value(), 0.75f) << s.name;
    EXPECT_FALSE(q.on("Metronome"));
    EXPECT_FALSE(q.on("PellorMode"));
    EXPECT_TRUE(q.on("InstantDoublingAvailable"));
    EXPECT_EQ(q.masterTranslator<StringTranslator>("ChangedMetaDataFile")->string(), "");

    // The start-up round gave the engine what was restored: economy, triplets, no click;
    // its parts read the rest themselves from the start.
    EXPECT_EQ(engineSettings(q), (EngineSettings {false, true, false}));
    EXPECT_EQ(q.device().getTimeStretchMode(), 0);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        // Position 0.75 on the restored ranges: 1000 + 0.75 * 9000 = 7750 Hz for the high
        // crossover, and 20 + 0.75 * 480 = 380 Hz for the low one below.
        EXPECT_FLOAT_EQ(float(q.m.channel(d).getEqualizer().getHighFrequency()), 7750.0f);
        EXPECT_FLOAT_EQ(float(q.m.channel(d).getEqualizer().getLowFrequency()), 380.0f);
    }
}

// Three threads share one harness: one renders, one works quality and triplets, and this one works
// the metronome and the tuning values. No setting is changed from two threads at once, which is
// why the final state is predictable whatever the interleaving.
TEST(MasterQualityTest, ChangesFromTheGuiAndAControllerWhileTheEngineRenders)
{
    enginetest::TestFolder folder;
    const juce::File click = folder.file("click.wav");
    const std::vector<float> burst(2205, 0.5f);
    ASSERT_TRUE(enginetest::writeWav(click, burst, burst, MasterQualityHarness::rate));
    MasterQualityHarness q;
    q.startMetronome(click);

    // Atomic because this thread sets it while the audio thread reads it in its loop condition.
    std::atomic<bool> done {false};
    std::thread audio([&] {
        std::vector<float> left(size_t(MasterQualityHarness::block)), right(left.size());
        while (!done) {
            // The buffers are cleared before each call, so what one render left in them does not
            // become the input of the next.
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            q.m.h.audio(left.data(), right.data(), MasterQualityHarness::block);
        }
    });
    // A controller's worker thread works quality and triplets while the GUI thread works
    // the metronome and the tuning values.
    std::thread controller([&] {
        // The periods 2 and 3 differ, so the two switches pass through all four combinations, and
        // some toggles repeat the state already set.
        for (int i = 0; i < 300; ++i) {
            q.toggle("Quality", i % 2 == 0);
            q.toggle("TripletMode", i % 3 == 0);
        }
        // The loop ends with both switches off (299 is odd and not a multiple of 3). These two
        // calls set the end state the final check relies on, independent of the loop count.
        q.toggle("Quality", false);
        q.toggle("TripletMode", true);
    });
    for (int i = 0; i < 300; ++i) {
        // The last pass has i = 299, which is odd, so the metronome ends on. An odd loop count
        // would end with it off and break the final check.
        q.toggle("Metronome", i % 2 != 0);
        // Runs through 0.0 to 1.0 in tenths, both ends included; the line below does the same in
        // sixths.
        q.setValue("MediumKillAttenuation", float(i % 11) / 10.0f);
        q.setValue("FlangerHighFeedbackLimit", float(i % 7) / 6.0f);
    }
    // The controller is joined before the flag is set, so the audio thread keeps rendering until
    // both sources of changes have finished.
    controller.join();
    done = true;
    // Joined before the harness is read or destroyed; destroying a std::thread that is still
    // joinable would end the program.
    audio.join();

    EXPECT_EQ(engineSettings(q), (EngineSettings {false, true, true})) << "the last change of each";
    q.toggle("Metronome", false);
    q.toggle("Quality", true);
    // The engine still obeys single changes after the concurrent ones, and triplets stay on from
    // the controller's last call.
    EXPECT_EQ(engineSettings(q), (EngineSettings {true, true, false}));
}

} // namespace MasterQualityTest_cpp
