// The calibration nodes of the four timecode control inputs on the real engine: their
// properties under "/Engine/Preferences", the settings that reach every deck on an input
// at start-up and when they change, the flag changes that send them again or not, the
// readouts of the engine's reports, and the settings kept in the engine state file.
#include "controls/deck/CalibrationControl.h"
#include "engine/api/MasterSectionWrapper.h"
#include "engine/deck/SignalPath.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace CalibrationControlTest_cpp {

using namespace controlstest;

/** The deck harness with the preferences node and the four calibration nodes made as
    the engine root makes them, before the engine is complete. */
class CalibrationHarness : public DeckControlHarness
{
public:
    // Hands beforeControls on to the base class, which calls it with the state map, and then
    // builds the nodes itself. complete() stays last, because the start-up checks read settings
    // that the nodes must already hold when the engine is completed.
    explicit CalibrationHarness(const std::function<void(StateMap*)>& beforeControls = {})
        : DeckControlHarness(false, beforeControls)
    {
        preferences = new PellorNode(engineNode.get(), "Preferences", map.get(), listener.get());
        engineNode->addChildNode(preferences.get());
        calibrations = ControlCalibrationControl::createAll(preferences.get(), listener.get(), map.get());
        complete();
    }

    // Drops the calibration nodes before their parent. This body runs before the base class is
    // destroyed, so both go while the map, listener and engine node whose raw pointers they were
    // given still exist.
    ~CalibrationHarness()
    {
        calibrations.clear();
        preferences = nullptr;
    }

    // Inputs count from 0 but the node names count from 1, so input 2 is looked up under
    // CalibrationControl3.
    Property* setting(int input, const std::string& name)
    {
        return map->getProperty(
            ("/Engine/Preferences/CalibrationControl" + std::to_string(input + 1) + "/" + name).c_str());
    }
    // The result is null when the property's translator is not a string list. Callers use it
    // unchecked, so the name has to be LeadIn, ControlType or PowerThreashold(dB).
    StringListTranslator* list(int input, const std::string& name)
    {
        return dynamic_cast<StringListTranslator*>(setting(input, name)->translator());
    }
    QString readout(int input, const std::string& name)
    {
        // A translator of another kind gives a marker text instead of an empty one, so the checks
        // for an empty readout cannot pass by mistake.
        auto* text = dynamic_cast<StringTranslator*>(setting(input, name)->translator());
        return text != nullptr ? text->string() : QString("<no text>");
    }

    /** A deck the engine has on input (each deck starts on its own input). */
    SignalPath& deckOn(int input)
    {
        // Asks the device for each deck's input instead of assuming that deck and input numbers
        // agree. The first match is returned.
        for (int d = 0; d < 4; ++d)
            if (device->getTimecodeChannel(EDeck(d)) == input)
                return *device->getSignalPath(EDeck(d));
        // This failure is recorded without leaving the function, which has to return a reference
        // in any case. Deck 1 stands in so that the test can run on.
        ADD_FAILURE() << "no deck on input " << input;
        return *device->getSignalPath(Deck1);
    }
    struct Calibration
    {
        // One more than the ControlType index: Gen1 at index 0 arrives as 1, Pellor CD at index 4
        // as 5.
        int generation;
        // The number written in the chosen list entry, not its index: entry 1 arrives as -35.
        int threshold;
        int leadIn;
        bool operator==(const Calibration& o) const
        {
            return generation == o.generation && threshold == o.threshold && leadIn == o.leadIn;
        }
    };
    // Reads the three values back from the deck's signal path, so a test sees what arrived in the
    // engine and not what the property shows.
    Calibration inEngine(int input)
    {
        SignalPath& deck = deckOn(input);
        return {deck.getVinylGeneration(), deck.getVinylThreshold(), deck.getLeadIn()};
    }

    zem::refptr<PellorNode> preferences;
    std::vector<zem::refptr<ControlCalibrationControl>> calibrations;
};

// GoogleTest finds this through the namespace of the struct and prints the three values when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const CalibrationHarness::Calibration& c)
{
    return out << "{generation " << c.generation << ", threshold " << c.threshold << ", lead-in " << c.leadIn << "}";
}

TEST(CalibrationControlTest, FourNodesUnderThePreferencesWithTheirSettingsAndReadouts)
{
    CalibrationHarness h;
    // The "children" property carries the names of a node's children, so both the nodes and their
    // saved settings can be checked as plain lists.
    auto* nodes = dynamic_cast<ChildListTranslator*>(h.map->getProperty("/Engine/Preferences/children")->translator());
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(
        nodes->children(),
        (QStringList {"CalibrationControl1", "CalibrationControl2", "CalibrationControl3", "CalibrationControl4"}));
    for (int input = 0; input < 4; ++input) {
        SCOPED_TRACE(input);
        EXPECT_EQ(h.calibrations[size_t(input)]->index(), input);
        EXPECT_EQ(h.calibrations[size_t(input)]->path(),
                  "/Engine/Preferences/CalibrationControl" + std::to_string(input + 1));
        auto* listed = dynamic_cast<ChildListTranslator*>(h.setting(input, "children")->translator());
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->children(), (QStringList {"LeadIn", "ControlType", "PowerThreashold(dB)"}))
            << "the readouts are not saved";
        EXPECT_EQ(h.list(input, "LeadIn")->getQStringList(), (QStringList {"0", "1", "2", "3", "4", "5"}));
        EXPECT_EQ(h.list(input, "LeadIn")->currentIdx(), 0);
        EXPECT_EQ(h.list(input, "ControlType")->getQStringList(),
                  (QStringList {"Gen1", "Gen2", "Gen3", "Pellor Vinyl", "Pellor CD"}));
        EXPECT_EQ(h.list(input, "ControlType")->string(), "Pellor Vinyl");
        // The steps are uneven, as -35 is followed directly by -25. A threshold therefore can't be
        // worked out from its index with a fixed step.
        EXPECT_EQ(h.list(input, "PowerThreashold(dB)")->getQStringList(),
                  (QStringList {"-40", "-35", "-25", "-20", "-15", "-10", "-5", "0"}));
        // Index 4 is the entry "-15", the threshold expected at start-up.
        EXPECT_EQ(h.list(input, "PowerThreashold(dB)")->defaultIndex(), 4);
        for (const char* readout : {"Velocity", "Position", "ErrorIndex"})
            EXPECT_EQ(h.readout(input, readout), "") << readout;
    }
}

TEST(CalibrationControlTest, AtStartUpEveryInputSendsItsSettingsToTheDecksOnIt)
{
    CalibrationHarness h;
    // The defaults as the engine gets them: "Pellor Vinyl" at index 3 gives generation 4,
    // threshold entry 4 gives -15, and lead-in entry 0 gives 0.
    for (int input = 0; input < 4; ++input)
        EXPECT_EQ(h.inEngine(input), (CalibrationHarness::Calibration {4, -15, 0})) << "input " << input;
}

TEST(CalibrationControlTest, AChangedSettingReachesTheDecksOnItsInputOnly)
{
    struct Case
    {
        int input;
        const char* name;
        int index;
        CalibrationHarness::Calibration expected;
    };
    // The ControlType rows take the first and last entry. The threshold rows take the last entry
    // and the two on either side of the uneven step: 1 gives -35 and 2 gives -25.
    const Case cases[] = {
        {1, "ControlType", 0, {1, -15, 0}},         {1, "ControlType", 4, {5, -15, 0}},
        {3, "PowerThreashold(dB)", 7, {4, 0, 0}},   {3, "PowerThreashold(dB)", 1, {4, -35, 0}},
        {3, "PowerThreashold(dB)", 2, {4, -25, 0}}, {0, "LeadIn", 5, {4, -15, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " " << c.name << " " << c.index);
        // A new harness for each case, so the fields a case leaves alone are back at 4, -15 and 0.
        CalibrationHarness h;
        h.list(c.input, c.name)->setCurrentIdx(c.index);
        EXPECT_EQ(h.inEngine(c.input), c.expected);
        for (int other = 0; other < 4; ++other) {
            if (other == c.input)
                continue;
            EXPECT_EQ(h.inEngine(other), (CalibrationHarness::Calibration {4, -15, 0})) << "input " << other;
        }
    }
}

TEST(CalibrationControlTest, OnlyASoftTakeOverDisplayChangeIsNotSent)
{
    CalibrationHarness h;
    auto* controlType = h.list(2, "ControlType");
    controlType->setCurrentIdx(1);
    ASSERT_EQ(h.inEngine(2).generation, 2);
    MasterSectionWrapper* master = h.wrapper->masterSection();

    // Something else set the engine meanwhile: a flag change sends the setting again.
    master->setVinylGeneration(2, 3);
    // The engine was just set to 3 while the property still shows Gen2. Reading 2 afterwards
    // proves that the flag change sent the value again.
    controlType->setEditable(false);
    EXPECT_EQ(h.inEngine(2).generation, 2) << "editable";

    // A change a controller marks as its soft take-over display, though it moves the value.
    controlType->setValue(0.0f, 0, PayloadFields::ShowSoftChanged);
    // The property really moved to index 0, so a send would have made the generation 1. Staying at
    // 2 shows that the change was held back.
    ASSERT_EQ(controlType->string(), "Gen1");
    EXPECT_EQ(h.inEngine(2).generation, 2) << "not sent";

    // The flashing and learned-expression codes are sent, unlike the deck controls' filter.
    controlType->setValue(0.0f, 0, PayloadFields::FlashingChanged);
    EXPECT_EQ(h.inEngine(2).generation, 1);
    // With five entries, 0.5 falls on index 2, which is Gen3 and arrives as generation 3.
    controlType->setValue(0.5f, 0, PayloadFields::LearnedExpressionChanged);
    EXPECT_EQ(h.inEngine(2).generation, 3) << "Gen3";
}

TEST(CalibrationControlTest, TheEngineReportsBecomeTheReadoutsOfTheirInput)
{
    CalibrationHarness h;
    struct Case
    {
        double velocity, position, errorIndex;
        const char *shownVelocity, *shownPosition, *shownError;
    };
    // Velocity is shown with three decimals and position rounded to a whole number, so 250.6 reads
    // 251. The error has two decimals, but smaller values keep their digits: 0.005 would otherwise
    // read as 0.01 and 0.0004 as 0.00.
    const Case cases[] = {
        {0.5, 250.6, 0.02, "0.500", "251", "0.02"},
        {-1.25, 0.4, 0.005, "-1.250", "0", "0.005"},
        {1.0, 12.0, 0.0004, "1.000", "12", "0.0004"},
        {0.0, 99.7, 0.5, "0.000", "100", "0.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownError);
        h.listener->timecodeInfo(2, c.velocity, c.position, c.errorIndex);
        EXPECT_EQ(h.readout(2, "Velocity"), c.shownVelocity);
        EXPECT_EQ(h.readout(2, "Position"), c.shownPosition);
        EXPECT_EQ(h.readout(2, "ErrorIndex"), c.shownError);
    }
    for (int other : {0, 1, 3})
        EXPECT_EQ(h.readout(other, "Position"), "") << "input " << other;

    // Input 0 is reported as well, to catch a mix-up between the input number and the node's
    // number, which is one higher.
    h.listener->timecodeInfo(0, 2.0, 5.0, 0.1);
    EXPECT_EQ(h.readout(1, "Velocity"), "") << "the second node is input 1";
    EXPECT_EQ(h.readout(0, "Velocity"), "2.000");
}

TEST(CalibrationControlTest, TheSettingsAreKeptInTheEngineStateAndReachTheEngineAtTheNextStart)
{
    TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        // This harness is gone before the second one starts, so the file alone carries the
        // settings across.
        CalibrationHarness h;
        h.list(2, "LeadIn")->setCurrentIdx(4);
        h.list(2, "ControlType")->setCurrentIdx(1);
        h.list(2, "PowerThreashold(dB)")->setCurrentIdx(0);
        h.list(0, "ControlType")->setCurrentIdx(4);
        // Fills the readouts before saving. Without this, the empty readout at the end would prove
        // nothing.
        h.listener->timecodeInfo(2, 0.5, 250.0, 0.02);
        zem::refptr<StateSerializer> writer(new StateSerializer(h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    // Declared before the harness so that it is destroyed after it. It can be created only inside
    // the callback, because it needs the map the harness makes.
    zem::refptr<StateDeSerializer> reader;
    // The callback runs while the base class is being constructed, before the calibration nodes
    // exist, so the stored values are in the map when the nodes are made.
    CalibrationHarness h([&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });
    EXPECT_EQ(h.list(2, "LeadIn")->currentIdx(), 4);
    EXPECT_EQ(h.list(2, "ControlType")->string(), "Gen2");
    EXPECT_EQ(h.list(2, "PowerThreashold(dB)")->string(), "-40");
    // Gen2 at index 1 gives 2, threshold entry 0 gives -40, and lead-in entry 4 gives 4.
    EXPECT_EQ(h.inEngine(2), (CalibrationHarness::Calibration {2, -40, 4}));
    EXPECT_EQ(h.inEngine(0), (CalibrationHarness::Calibration {5, -15, 0}));
    EXPECT_EQ(h.inEngine(1), (CalibrationHarness::Calibration {4, -15, 0}));
    EXPECT_EQ(h.readout(2, "Velocity"), "") << "readouts start empty";
}

} // namespace CalibrationControlTest_cpp
