// The "PellorMIDIInputAssignment" element of the mapping files: sparse elements read
// onto a fresh record, every attribute's spellings and malformed values, what the
// writer leaves out, and a whole element read, written and read again.
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/controllers/support/ElementContents.h"
#include "tests/fuzz/targets/AssignmentElementsTarget.h"
#include "tests/fuzz/targets/SavedInputs.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QDomNodeList>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MidiInputAssignmentXmlTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::TestControllerDevice;
using MIA = MIDIInputAssignment;

// Reads XML elements into MIDI input assignments, writes them out again and checks both
// directions. Each test makes an assignment on a numbered path of a shared state map, sets it up
// through attributes or setters, and then looks at getters, written attributes or the effect of a
// MIDI message on a target. Reading builds on what the assignment already holds, so many tests
// first store values that differ from the expected ones. A test device counts how often it is told
// of input changes. The last test replays saved inputs through the fuzz harness and needs no
// fixture.
const QString kGain = "/Engine/Mixer/TestGain";
const QString kDeckGain = "/Engine/Deck%1/Deck/Gain";
const QString kSwitch = "/Engine/Mixer/TestSwitch";

using controllerstest::Attributes;
using controllerstest::attributesOf;
using controllerstest::Conditions;
using controllerstest::conditionsOf;
using controllerstest::writtenConditions;

// Holds the state map, the test device and the XML documents that the tests share. Targets are
// registered in the constructor, so an assignment can connect to kGain or a deck's gain as soon as
// it reads its path; kSwitch is created only by the test that uses it.
class MidiInElement : public ::testing::Test
{
protected:
    MidiInElement()
    {
        m_rig.registerControlStates();
        m_rig.registerDeckSwitches();
        m_rig.makeFader(kGain, 0.5f);
        m_rig.makeDeckFaders(kDeckGain, 0.5f);
    }

    // The number becomes the end of the record's path, "/Engine/Device1/Assignment7" by default.
    // Loops count it up so that each case gets a path and a record of its own. The assignment
    // keeps working with the fixture's map and device, so it must not outlive them.
    std::unique_ptr<MIA> make(int number = 7)
    {
        return std::make_unique<MIA>(1, number, m_device.name(), m_rig.map(), &m_device, nullptr);
    }
    QDomElement parse(const QString& xml) { return m_docs.parse(xml); }
    // Only the attribute text is passed in, and it is read onto the assignment as it stands. A
    // second call on the same assignment therefore changes just what it names.
    void read(MIA& a, const QString& attributes) { m_docs.read(a, "PellorMIDIInputAssignment", attributes); }
    QDomElement write(MIA& a) { return m_docs.write(a, "PellorMIDIInputAssignment"); }
    // Asks the record's translator in the state map, not the assignment. A test that makes its
    // assignment under another number must pass that number here too.
    int controlStateListIndex(int number = 7)
    {
        return m_rig.translator<AssignmentTranslator>(QString("/Engine/Device1/Assignment%1").arg(number))
            ->controlStateListIndex();
    }

    // Must stay above m_device, whose initialiser takes the map from this rig.
    AssignmentRig m_rig;
    TestControllerDevice m_device {m_rig.map(), 1, "USB DJ Controller"};
    controllerstest::ElementDocuments m_docs;
};

// ---------------------------------------------------------------------------------------
// Reading

TEST_F(MidiInElement, FaderOnAControllerAloneKeepsTheFreshRecordsDefaults)
{
    // Three attributes are read, and every other value checked below has to come from the fresh
    // record.
    auto a = make();
    read(*a, R"(InputType="ControlChange" InputIndex1="7" ControllerType="Fader")");
    EXPECT_EQ(a->getAssignmentType(), MIA::ControlChange);
    EXPECT_EQ(a->getMsgIndex(), 7);
    EXPECT_EQ(a->getMsgIndexFine(), -1);
    EXPECT_EQ(a->getMsgChannel(), -1) << "any channel";
    EXPECT_EQ(a->getControllerType(), MIA::Fader);
    EXPECT_TRUE(a->getSoftTakeOver());
    EXPECT_FLOAT_EQ(a->getRangeMin(), 0.0f);
    EXPECT_FLOAT_EQ(a->getRangeMax(), 1.0f);
    EXPECT_EQ(a->getDirectFeedbackIndex(), -1);
    EXPECT_FALSE(a->getInvert());
    EXPECT_EQ(controlStateListIndex(), 1) << "a fader's conditions come from the fader list";

    // A second read on the same assignment: the list has to follow the controller type back from 1
    // to 0.
    read(*a, R"(ControllerType="Button")");
    EXPECT_EQ(controlStateListIndex(), 0);

    // Only "Off" gives soft take-over up.
    a->setSoftTakeOver(false);
    read(*a, R"(SoftTakeOver="No")");
    EXPECT_TRUE(a->getSoftTakeOver());
}

TEST_F(MidiInElement, TheDeviceHearsOfTheNewInputOnceAtTheEnd)
{
    auto a = make();
    // Taken after make(), so whatever the construction reports to the device is not counted.
    const int before = m_device.inputChanges;
    read(*a, R"(InputType="ControlChange" InputIndex1="7" InputIndex2="39" InputChannel="2"
                ControllerType="Relative" NoteRange="4" ChangeIndex="1")");
    EXPECT_EQ(m_device.inputChanges, before + 1);
    // InputIndex1 7 plus ChangeIndex 1.
    EXPECT_EQ(a->getMsgIndex(), 8);

    // The device re-sorts after every read, even one that changes nothing it sorts by.
    read(*a, R"(ButtonValue1="0.5")");
    EXPECT_EQ(m_device.inputChanges, before + 2);
    // And outside a read, each change tells it again.
    a->setMsgIndex(9);
    EXPECT_EQ(m_device.inputChanges, before + 3);
}

TEST_F(MidiInElement, AJogReadFromAnElementMovesByItsOwnSmallestStep)
{
    // Two's complement with acceleration 2: the smallest movement (1/63) gives exactly
    // 1/63 of the span, but only with the step of type A, not a button's 0.01.
    auto a = make();
    // InputChannel is left out, so the assignment listens on any channel and the message on
    // channel 0 below matches.
    read(*a,
         QString(R"(DestinationPath="%1" InputType="ControlChange" InputIndex1="7" ControllerType="Relative"
                        JogType="A" JogAcceleration="2" JogSensivity="1")")
             .arg(kGain));
    ExternalControllerTranslator* gain = m_rig.controller(kGain);
    const float before = gain->value();
    // The data value 1 is the smallest forward movement. It should take the gain from 0.5 to about
    // 0.5159, since 1/63 is about 0.0159.
    EXPECT_TRUE(a->controlChange(0, 7, 1, 1.0));
    // The tolerance is far smaller than the gap between 1/63 and 0.01, so a step taken from the
    // button settings cannot pass.
    EXPECT_NEAR(gain->value() - before, 1.0f / 63.0f, 1e-5f);
}

TEST_F(MidiInElement, ADestinationIsConnectedAndLabelledWhileReading)
{
    // Message value 127 is the top of the fader and lands on RangeMax, 0.75, not on 1.0. Soft
    // take-over is off so that the first message may move the gain straight from 0.5.
    auto fader = make(1);
    read(*fader,
         QString(R"(DestinationPath="%1" InputType="ControlChange" InputIndex1="7" InputChannel="0"
                            ControllerType="Fader" SoftTakeOver="Off" RangeMin="0.25" RangeMax="0.75")")
             .arg(kGain));
    EXPECT_EQ(fader->getDestinationPath(), kGain);
    EXPECT_TRUE(fader->controlChange(0, 7, 127, 1.0));
    EXPECT_FLOAT_EQ(m_rig.controller(kGain)->value(), 0.75f);

    // The label names the message read after the path, as the copy is current by then.
    m_rig.makeTwoState(kSwitch);
    // The switch is registered just above because the label is written to the target during the
    // read, so the target has to exist by then.
    auto button = make(2);
    read(*button,
         QString(R"(DestinationPath="%1" TellExpression="True" InputType="ControlChange"
                             InputIndex1="8" InputChannel="1" ControllerType="OnOffSwitch")")
             .arg(kSwitch));
    ExternalControllerTranslator* on = m_rig.controller(kSwitch);
    // Channels count from 0 in the file and from 1 in the label, so InputChannel 1 appears as "Ch
    // 2". The device is called "USB DJ Controller", and the label leaves out the "USB " in front.
    EXPECT_EQ(on->learnedExpression(), "DJ Controller: Ch 2 - CC 8");
    EXPECT_TRUE(button->controlChange(1, 8, 127, 1.0));
    EXPECT_FLOAT_EQ(on->value(), 1.0f);
}

// ChangeIndex is an offset added to the index, whether that came from the same element or from the
// record: 36 + 12 = 48 and 40 - 4 = 36. A malformed or empty offset adds nothing, and a sum past
// the largest int stays at 2147483647.
TEST_F(MidiInElement, ChangeIndexMovesTheIndexItWasReadWith)
{
    struct Case
    {
        const char* attributes;
        int index;
    };
    const Case cases[] = {
        {R"(InputIndex1="36" ChangeIndex="12")", 48},
        {R"(ChangeIndex="12")", 48}, // onto the fresh record's 36
        {R"(InputIndex1="40" ChangeIndex="-4")", 36},
        {R"(InputIndex1="40" ChangeIndex="x")", 40},
        {R"(InputIndex1="40" ChangeIndex="")", 40},
        {R"(InputIndex1="2147483647" ChangeIndex="1")", 2147483647}, // no index past the integers
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        auto a = make(number++);
        read(*a, c.attributes);
        EXPECT_EQ(a->getMsgIndex(), c.index);
    }
}

TEST_F(MidiInElement, ANoteRangeOfAnySizeTakesItsNotesWithoutOverflow)
{
    // A file may name any index and range; the notes still match by their distance from the index.
    auto a = make();
    m_rig.makeFader(kGain, 0.5f);
    read(*a,
         QString(R"(DestinationPath="%1" InputType="NoteRange" InputIndex1="50" NoteRange="2147483647"
                        ControllerType="MultiButton")")
             .arg(kGain));
    // Note 60 is 10 above the index 50, well inside the range, while 49 lies below the index and
    // is refused. Adding index and range first would overflow an int, as 50 + 2147483647 does not
    // fit.
    EXPECT_TRUE(a->noteOn(0, 60, 100, 1.0));
    EXPECT_FALSE(a->noteOn(0, 49, 100, 1.0));
    // This read keeps the destination and the message type. The distance from -2147483648 to note
    // 60 is 2147483708, which is too large for an int and far outside a range of 5.
    read(*a, R"(InputIndex1="-2147483648" NoteRange="5")");
    EXPECT_FALSE(a->noteOn(0, 60, 100, 1.0));
}

// Each flag has its own list of accepted words, compared with upper and lower case kept apart. An
// unknown word does not leave the flag alone but gives it its other value: off for most of them,
// on for SoftTakeOver, where just "Off" clears. Empty text is the one input here that changes
// nothing.
TEST_F(MidiInElement, FlagWordsSetAndClearWhateverTheFlagWas)
{
    using Get = bool (*)(MIA&);
    using Set = void (*)(MIA&, bool);
    struct Flag
    {
        Get get;
        Set set;
    };
    // The key is the attribute's name. The lambdas capture nothing, so they convert to the plain
    // function pointers Get and Set.
    const std::map<std::string, Flag> flags = {
        {"AutoRepeat", {[](MIA& a) { return a.getAutoRepeat(); }, [](MIA& a, bool on) { a.setAutoRepeat(on); }}},
        {"Invert", {[](MIA& a) { return a.getInvert(); }, [](MIA& a, bool on) { a.setInvert(on); }}},
        {"SoftTakeOver", {[](MIA& a) { return a.getSoftTakeOver(); }, [](MIA& a, bool on) { a.setSoftTakeOver(on); }}},
        {"ResetAfterJogUse",
         {[](MIA& a) { return a.getResetJogValueAfterUser(); },
          [](MIA& a, bool on) { a.setResetJogValueAfterUser(on); }}},
        {"ResetOnDeckSwitch",
         {[](MIA& a) { return a.getResetOnDeckSwitch(); }, [](MIA& a, bool on) { a.setResetOnDeckSwitch(on); }}},
        {"TellExpression",
         {[](MIA& a) { return a.tellExpression(); }, [](MIA& a, bool on) { a.setTellExpression(on); }}},
        {"ConditionOperator",
         {[](MIA& a) { return a.getOrCondition(); }, [](MIA& a, bool on) { a.setOrCondition(on); }}},
    };
    struct Case
    {
        const char* attribute;
        const char* text;
        bool on;
    };
    const Case cases[] = {
        {"AutoRepeat", "On", true},
        {"AutoRepeat", "true", true},
        {"AutoRepeat", "True", true},
        {"AutoRepeat", "on", false},
        {"AutoRepeat", "Off", false},
        {"Invert", "True", true},
        {"Invert", "On", true},
        {"Invert", "true", true},
        {"Invert", "Yes", false},
        {"SoftTakeOver", "Off", false},
        {"SoftTakeOver", "No", true},
        {"SoftTakeOver", "off", true},
        {"ResetAfterJogUse", "On", true},
        {"ResetAfterJogUse", "True", false},
        {"ResetOnDeckSwitch", "On", true},
        {"ResetOnDeckSwitch", "true", false},
        {"TellExpression", "True", true},
        {"TellExpression", "On", false},
        {"TellExpression", "true", false},
        {"ConditionOperator", "Or", true},
        {"ConditionOperator", "OR", false},
        {"ConditionOperator", "And", false},
    };
    int number = 1;
    for (const Case& c : cases) {
        // Each word is read onto a cleared and onto a set flag. With one starting value, a reader
        // that ignored the word could pass by luck.
        for (bool before : {false, true}) {
            SCOPED_TRACE(std::string(c.attribute) + "=\"" + c.text + "\" onto " + (before ? "set" : "clear"));
            // at() throws for a name that is missing from the map, so a mistyped attribute in a
            // new case cannot pass unnoticed.
            const Flag& flag = flags.at(c.attribute);
            auto a = make(number++);
            flag.set(*a, before);
            ASSERT_EQ(flag.get(*a), before);
            read(*a, QString("%1=\"%2\"").arg(c.attribute, c.text));
            EXPECT_EQ(flag.get(*a), c.on);
            // Reads onto the result of the read above, so the empty attribute is tried on flags
            // that are on and on flags that are off.
            read(*a, QString("%1=\"\"").arg(c.attribute));
            EXPECT_EQ(flag.get(*a), c.on) << "an empty attribute changes nothing";
        }
    }
}

TEST_F(MidiInElement, DeckSwitchIsLeftRightOrOff)
{
    const std::pair<const char*, int> cases[] = {{"Left", 1}, {"Right", 2}, {"left", 0}, {"Off", 0}, {"2", 0}};
    int number = 1;
    for (const auto& [text, side] : cases) {
        SCOPED_TRACE(text);
        auto a = make(number++);
        // The starting side always differs from the expected one: 2 when 1 is expected, otherwise
        // 1. The rows expecting 0 therefore show that an unknown word, even the number "2",
        // actively switches the deck switch off.
        a->setAutoDeckSwitch(side == 1 ? 2 : 1);
        read(*a, QString("DeckSwitch=\"%1\"").arg(text));
        EXPECT_EQ(a->getAutoDeckSwitch(), side);
    }
}

// Unlike the flags, an unknown name leaves the stored value as it was. The first row misspells all
// five names, by letter case or with a short form such as "CC", and keeps all five starting
// values. The later rows leave out JogInteraction or JogType in places, and those fields keep
// their starting values as well.
TEST_F(MidiInElement, EnumerationNamesAreReadExactlyAndOthersChangeNothing)
{
    struct Case
    {
        const char* attributes;
        MIA::CTRL_TYPE control;
        MIA::BUT_INTERACTTION interaction;
        MIA::MIDI_ASSIGNMENT_TYPE type;
        MIA::JOGTYPE jog;
        MIA::JOG_INTERACTTION jogInteraction;
    };
    // Each assignment starts on Relative, IncValue, Aftertouch, C and SetDeckSpeed.
    const Case cases[] = {
        {R"(ControllerType="fader" ButtonInteraction="Hold" InputType="CC" JogType="a"
            JogInteraction="relativechange")",
         MIA::Relative, MIA::IncValue, MIA::Aftertouch, MIA::C, MIA::SetDeckSpeed},
        {R"(ControllerType="OnOffSwitch" ButtonInteraction="ResetValue" InputType="ChannelPressure" JogType="D"
            JogInteraction="RelativeChange")",
         MIA::OnOffSwitch, MIA::ResetValue, MIA::ChannelPressure, MIA::D, MIA::RelativeChange},
        {R"(ControllerType="KeyboardRange" ButtonInteraction="TriggerAction" InputType="NoteRange" JogType="B")",
         MIA::KeyboardRange, MIA::TriggerAction, MIA::NoteRange, MIA::B, MIA::SetDeckSpeed},
        {R"(ControllerType="MultiButton" ButtonInteraction="ToggleDefaultAndLast" InputType="ProgramChange"
            JogType="A")",
         MIA::MultiButton, MIA::ToggleDefaultAndLast, MIA::ProgramChange, MIA::A, MIA::SetDeckSpeed},
        {R"(ControllerType="Button" ButtonInteraction="HoldValue" InputType="PitchWheel")", MIA::Button, MIA::HoldValue,
         MIA::PitchWheel, MIA::C, MIA::SetDeckSpeed},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        auto a = make(number++);
        // The starting values are set through setters on every new assignment and differ from what
        // the valid names in the table stand for, so a name that was not read shows up as a
        // leftover.
        a->setControllerType(MIA::Relative);
        a->setButtonInteractionType(MIA::IncValue);
        a->setAssignmentType(MIA::Aftertouch);
        a->setJogType(MIA::C);
        a->setJogInteractionType(MIA::SetDeckSpeed);
        read(*a, c.attributes);
        EXPECT_EQ(a->getControllerType(), c.control);
        EXPECT_EQ(a->getButtonInteractionType(), c.interaction);
        EXPECT_EQ(a->getAssignmentType(), c.type);
        EXPECT_EQ(a->getJogType(), c.jog);
        EXPECT_EQ(a->getJogInteractionType(), c.jogInteraction);
    }
}

TEST_F(MidiInElement, MalformedNumbersReadAsZeroAndEmptyOnesChangeNothing)
{
    auto a = make();
    // The arguments are type, index, fine index and channel. All starting values are different
    // from the results expected for malformed text, so a field that was skipped cannot look like
    // one that was read as zero.
    a->setInputMessage(MIA::ControlChange, 20, 52, 3);
    a->setDirectFeedbackIndex(20);
    a->setNoteRange(5);
    a->setRangeMin(0.2f);
    a->setRangeMax(0.8f);
    a->setButtonValue1(0.7f);
    a->setJogSensivity(2.0f);
    // A text that is only partly a number counts as malformed as a whole: "7x" gives 0, not 7. The
    // single space in NoteRange is not empty, so it too is read as 0 and then raised to 1.
    read(*a, R"(InputIndex1="7x" InputIndex2="" InputChannel="one" DirectFeedbackIndex="1.5" NoteRange=" "
                RangeMin="low" RangeMax="nan" ButtonValue1="inf" JogSensivity="0,5" ButtonValue2="0.25")");
    EXPECT_EQ(a->getMsgIndex(), 0);
    EXPECT_EQ(a->getMsgIndexFine(), 52) << "an empty attribute changes nothing";
    // 0 is a real channel here; listening on any channel is -1.
    EXPECT_EQ(a->getMsgChannel(), 0);
    EXPECT_EQ(a->getDirectFeedbackIndex(), 0);
    EXPECT_EQ(a->getNoteRange(), 1) << "0 raised to the smallest range";
    EXPECT_FLOAT_EQ(a->getRangeMin(), 0.0f);
    EXPECT_FLOAT_EQ(a->getRangeMax(), 0.0f) << "nan never reaches the range";
    EXPECT_FLOAT_EQ(a->getButtonValue1(), 0.0f);
    EXPECT_FLOAT_EQ(a->getJogSensivity(), 0.01f) << "0 raised to the smallest sensitivity";
    EXPECT_FLOAT_EQ(a->getButtonValue2(), 0.25f) << "the well-formed attribute beside them is read";
}

// Conditions are found at any depth and kept in document order. An entry without a Value is kept
// with an empty state, and one without a Name is dropped. QuickCueModeDeck1 is left out although
// it has both.
TEST_F(MidiInElement, ConditionsAtAnyDepthExceptPerDeckQuickCueModes)
{
    auto a = make();
    a->createAssignmentFromXML(parse(R"(
        <PellorMIDIInputAssignment InputType="Note" InputIndex1="40">
            <Condition Name="Shift" Value="Pressed"/>
            <Condition Name="QuickCueModeDeck1" Value="Set"/>
            <Conditions><Condition Name="User5--3States" Value="State C"/></Conditions>
            <Condition Name="Alt"/>
            <Condition Value="Pressed"/>
        </PellorMIDIInputAssignment>)"));
    const Conditions expected {{"Shift", "Pressed"}, {"User5--3States", "State C"}, {"Alt", ""}};
    EXPECT_EQ(conditionsOf(*a), expected);
}

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(MidiInElement, AFreshButtonWritesOnlyWhatAReaderCannotAssume)
{
    // Values a fresh record has anyway, such as the full range or the missing fine index, are left
    // out. InputChannel is written even at -1.
    auto a = make();
    EXPECT_EQ(attributesOf(write(*a)),
              (Attributes {{"ControllerType", "Button"},
                           {"ButtonInteraction", "HoldAction"},
                           {"InputType", "Note"},
                           {"InputIndex1", "36"},
                           {"InputChannel", "-1"}}));
    a->setDestinationPath(kGain);
    EXPECT_EQ(attributesOf(write(*a)),
              (Attributes {{"DestinationPath", kGain.toStdString()},
                           {"ControllerType", "Button"},
                           {"ButtonInteraction", "HoldAction"},
                           {"InputType", "Note"},
                           {"InputIndex1", "36"},
                           {"InputChannel", "-1"}}));
    // With no conditions there must be no child elements, not even an empty container.
    EXPECT_FALSE(write(*a).hasChildNodes());
}

// The same setters run for every row, so the differences between the rows come from the controller
// type and the message type alone. Soft take-over is off throughout, yet the button row does not
// write it. The jog row does write JogAcceleration, although no setter touches it.
TEST_F(MidiInElement, EachControllerTypeWritesItsOwnAttributes)
{
    struct Case
    {
        const char* name;
        MIA::CTRL_TYPE control;
        MIA::MIDI_ASSIGNMENT_TYPE type;
        Attributes expected;
    };
    // The same non-default settings for every type: what a type does not use is left out.
    const std::vector<Case> cases = {
        {"button",
         MIA::Button,
         MIA::Note,
         {{"ControllerType", "Button"},
          {"ButtonInteraction", "ToggleValues"},
          {"ButtonValue1", "0.5"},
          {"ButtonValue2", "0.015"},
          {"IncDecResolution", "0.25"},
          {"IncDecFineResolution", "1e-05"},
          {"InputType", "Note"},
          {"InputIndex1", "12"},
          {"InputChannel", "4"}}},
        {"fader without soft take-over",
         MIA::Fader,
         MIA::ControlChange,
         {{"ControllerType", "Fader"},
          {"InputType", "ControlChange"},
          {"InputIndex1", "12"},
          {"InputChannel", "4"},
          {"SoftTakeOver", "Off"}}},
        {"jog",
         MIA::Relative,
         MIA::ControlChange,
         {{"ControllerType", "Relative"},
          {"JogInteraction", "SetDeckSpeed"},
          {"InputType", "ControlChange"},
          {"InputIndex1", "12"},
          {"InputChannel", "4"},
          {"JogType", "C"},
          {"ResetAfterJogUse", "On"},
          {"JogSensivity", "0.01"}, // raised to the smallest sensitivity
          {"JogAcceleration", "1"},
          {"SoftTakeOver", "Off"}}},
        {"pitch wheel has no index",
         MIA::MultiButton,
         MIA::PitchWheel,
         {{"ControllerType", "MultiButton"},
          {"InputType", "PitchWheel"},
          {"InputIndex1", "0"},
          {"InputChannel", "4"},
          {"SoftTakeOver", "Off"}}},
        {"note range",
         MIA::KeyboardRange,
         MIA::NoteRange,
         {{"ControllerType", "KeyboardRange"},
          {"InputType", "NoteRange"},
          {"InputIndex1", "12"},
          {"InputChannel", "4"},
          {"NoteRange", "24"},
          {"SoftTakeOver", "Off"}}},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = make(number++);
        // A fine index of -1 means there is none, which is why no row expects InputIndex2. The
        // index 12 is passed for the pitch wheel too, but that row expects 0 to be written.
        a->setInputMessage(c.type, 12, -1, 4);
        a->setControllerType(c.control);
        a->setButtonInteractionType(MIA::ToggleValues);
        a->setButtonValue1(0.5f);
        a->setButtonValue2(0.015f);
        a->setResolution(0.25f);
        // Expected as "1e-05" in the button row, so very small numbers are written with an
        // exponent and not rounded to 0.
        a->setFineResolution(0.00001f);
        a->setJogInteractionType(MIA::SetDeckSpeed);
        a->setJogType(MIA::C);
        a->setResetJogValueAfterUser(true);
        a->setJogSensivity(0.0f);
        a->setNoteRange(24);
        a->setSoftTakeOver(false);
        EXPECT_EQ(attributesOf(write(*a)), c.expected);
    }
}

// Numbers that have no name in the enumerations are cast in on purpose. The attribute is then left
// out altogether, so no made-up word reaches a file, while the index and the channel are still
// written.
TEST_F(MidiInElement, ValuesOutsideTheirNamesAreNotWritten)
{
    auto a = make();
    a->setInputMessage(MIA::MIDI_ASSIGNMENT_TYPE(9), 5, -1, 0);
    a->setControllerType(MIA::CTRL_TYPE(6));
    EXPECT_EQ(attributesOf(write(*a)), (Attributes {{"InputIndex1", "5"}, {"InputChannel", "0"}}));
    // The type goes back to Button first, because ButtonInteraction is written for buttons; under
    // the unnamed type its absence would prove nothing about the value 9.
    a->setControllerType(MIA::Button);
    a->setButtonInteractionType(MIA::BUT_INTERACTTION(9));
    EXPECT_EQ(attributesOf(write(*a)).count("ButtonInteraction"), 0u);
}

// ---------------------------------------------------------------------------------------
// Both ways

TEST_F(MidiInElement, AWholeElementReadsWritesAndReadsBackTheSame)
{
    auto a = make(1);
    // The element sets far more than a button uses and takes some alternative spellings, so the
    // result shows both what is dropped and what is put into the standard form. ChangeIndex 2
    // moves index 20 to 22.
    a->createAssignmentFromXML(parse(QString(R"(
        <PellorMIDIInputAssignment DestinationPath="%1" RangeMax="0.9" RangeMin="0.1" ControllerType="Button"
            ButtonInteraction="IncValue" ButtonValue1="0.3" ButtonValue2="0.6" IncDecResolution="0.05"
            IncDecFineResolution="0.002" InputType="ControlChange" InputIndex1="20" InputIndex2="52"
            InputChannel="3" DirectFeedbackIndex="21" AutoRepeat="true" Invert="On" ResetOnDeckSwitch="On"
            ConditionOperator="Or" TellExpression="True" DeckSwitch="Right" ChangeIndex="2"
            JogType="B" JogSensivity="3" NoteRange="5" SoftTakeOver="Off">
            <Condition Name="Shift" Value="Pressed"/>
            <Condition Name="TimeModeDeck2" Value="Remaining"/>
        </PellorMIDIInputAssignment>)")
                                         .arg(kDeckGain.arg(1))));

    // Compared with the first output and again with the copy's, so a value that changed a little
    // on each pass would fail the second time.
    const Attributes expected {
        {"DestinationPath", kDeckGain.arg(1).toStdString()},
        {"RangeMax", "0.9"},
        {"RangeMin", "0.1"},
        {"ControllerType", "Button"},
        {"ButtonInteraction", "IncValue"},
        {"ButtonValue1", "0.3"},
        {"ButtonValue2", "0.6"},
        {"IncDecResolution", "0.05"},
        {"IncDecFineResolution", "0.002"},
        {"InputType", "ControlChange"},
        {"InputIndex1", "22"}, // ChangeIndex folded in
        {"InputIndex2", "52"},
        {"InputChannel", "3"},
        {"DirectFeedbackIndex", "21"},
        {"AutoRepeat", "On"}, // the written spellings
        {"Invert", "True"},
        {"ResetOnDeckSwitch", "On"},
        {"ConditionOperator", "Or"},
        {"TellExpression", "True"},
        {"DeckSwitch", "Right"},
        // A button writes no jog, note range or soft take-over.
    };
    // TimeModeDeck2 names a deck too but is kept; being tied to a deck does not by itself drop a
    // condition.
    const Conditions conditions {{"Shift", "Pressed"}, {"TimeModeDeck2", "Remaining"}};
    const QDomElement out = write(*a);
    EXPECT_EQ(attributesOf(out), expected);
    EXPECT_EQ(writtenConditions(out), conditions);

    // The copy reads the written element under its own number. ChangeIndex must not be in that
    // element, or this read would move the index once more, from 22 to 24.
    auto copy = make(2);
    copy->createAssignmentFromXML(out);
    const QDomElement again = write(*copy);
    EXPECT_EQ(attributesOf(again), expected);
    EXPECT_EQ(writtenConditions(again), conditions);
    EXPECT_EQ(conditionsOf(*copy), conditions);
    EXPECT_TRUE(copy->getAutoRepeat());
    EXPECT_EQ(copy->getMsgIndex(), 22);
}

// The writer fills an element made by the caller: it adds its attributes beside those already
// there and appends the conditions after existing children, without renaming or clearing anything.
TEST_F(MidiInElement, WritingLeavesTheElementsNameAndContentAlone)
{
    auto a = make();
    a->addCondition("Shift");
    // The condition is added by name first, then its state is set under the same name.
    a->setConditionState("Shift", "Pressed");
    QDomElement e = m_docs.newElement("Custom");
    e.setAttribute("Kept", "1");
    e.appendChild(m_docs.output().createElement("Note"));
    a->createXMLFromAssignment(&e);
    EXPECT_EQ(e.tagName(), "Custom");
    EXPECT_EQ(e.attribute("Kept"), "1");
    // One child was there before and one condition was added. The assertion ends the test on any
    // other count, before the children are looked at.
    ASSERT_EQ(e.childNodes().count(), 2);
    EXPECT_EQ(e.firstChild().nodeName(), "Note");
    EXPECT_EQ(e.lastChild().toElement().attribute("Name"), "Shift");

    a->createXMLFromAssignment(nullptr); // nothing to fill, nothing done
}

// ---------------------------------------------------------------------------------------
// The inputs the elements' fuzz harness found faults with

TEST(AssignmentElementsFuzzRegression, SavedInputsReadWithoutFaultAndWriteStably)
{
    // The macro declares inputs, a collection of pairs: the name used in failure messages and the
    // content handed to the harness.
    ZORVANE_SAVED_INPUTS(inputs, "assignment_elements")
    for (const auto& input : inputs) {
        const fuzztargets::AssignmentElementsOutcome outcome = fuzztargets::runAssignmentElements(input.second);
        // An input from which no element was read would test nothing, so at least one is required
        // before the stable result means anything.
        EXPECT_GT(outcome.elements, 0) << qPrintable(input.first);
        EXPECT_TRUE(outcome.stable) << qPrintable(input.first);
    }
}

} // namespace MidiInputAssignmentXmlTest_cpp
