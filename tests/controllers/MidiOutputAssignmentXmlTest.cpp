// The "PellorMIDIOutputAssignment" element of the mapping files: what a fresh or an
// edited assignment writes, what a reader makes of absent, unknown and malformed
// attributes, conditions, and that reading an element sends nothing to the controller.
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/devices/MIDIDevice.h"
#include "foundation/base/refptr.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/controllers/support/ElementContents.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QDomNodeList>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace MidiOutputAssignmentXmlTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::TestControllerDevice;
using MOA = MIDIOutputAssignment;

// The %1 stands for the deck number: the fixture hands the pattern as it is to makeDeckTwoStates,
// and a test fills it in with arg(1) before using it as a source path.
const QString kDeckPlay = "/Engine/Deck%1/Deck/Play";
const QString kGain = "/Engine/Mixer/TestGain";

using controllerstest::Attributes;
using controllerstest::attributesOf;
using controllerstest::Conditions;
using controllerstest::conditionsOf;
using controllerstest::writtenConditions;

/** The record's ten fields, as the record holds them. */
struct Fields
{
    // fieldsOf and kFresh fill these by position, so a new order here has to be followed in both.
    // Neighbouring ints that trade places would still compile and compare the wrong values.
    int type, channel, index, mode, noteRange;
    float minValue, maxValue, pulseLength;
    bool invert, flash;

    // Floats are compared exactly, so a round trip passes when the written text brings back the
    // very same float, as "0.2" does for 0.2f.
    bool operator==(const Fields& o) const
    {
        return type == o.type && channel == o.channel && index == o.index && mode == o.mode && noteRange == o.noteRange
            && minValue == o.minValue && maxValue == o.maxValue && pulseLength == o.pulseLength && invert == o.invert
            && flash == o.flash;
    }
};

// Found by gtest through the namespace of Fields, so a failed comparison prints named values and
// not raw bytes.
std::ostream& operator<<(std::ostream& os, const Fields& f)
{
    return os << "kind " << f.type << " channel " << f.channel << " index " << f.index << " mode " << f.mode
              << " range " << f.noteRange << " min " << f.minValue << " max " << f.maxValue << " pulse "
              << f.pulseLength << " invert " << f.invert << " flash " << f.flash;
}

// Reads the record behind the assignment and not the assignment's own getters, so a comparison
// shows what was really stored. The conditions' operator and the deck switch are not among the
// ten, so tests check those separately.
Fields fieldsOf(MOA& a)
{
    MIDIOutputAssignmentTranslator* r = a.recordTranslator();
    return {r->msgType(),  r->msgChannel(), r->msgIndex(),    r->mode(),   r->noteRange(),
            r->minValue(), r->maxValue(),   r->pulseLength(), r->invert(), r->flashInBeatSpeed()};
}

/** A MIDI device without a port that keeps the control changes its assignments send. */
class RecordingMidiDevice : public MIDIDevice
{
public:
    // All the collaborators but the state map are null, so no port stands behind the device; the
    // override below records control changes instead of passing them on.
    explicit RecordingMidiDevice(StateMap* map)
        : MIDIDevice(2, "Recording Controller", map, nullptr, nullptr, nullptr, nullptr)
    {
    }
    // Replaces the base class's sending altogether. Each entry is channel, controller, value in
    // that order, which is the order expected lists must use.
    void sendControlChange(int channel, int controller, int value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back({channel, controller, value});
    }
    // Returns a copy made under the lock, and keeps the list. Calls therefore see everything sent
    // since the device was made, so an expectation of one entry also proves that nothing came
    // earlier.
    std::vector<std::vector<int>> sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<int>> m_sent;
};

class MidiOutElement : public ::testing::Test
{
protected:
    // The control states, deck switches and sources are registered before a test makes its first
    // assignment. The gain fader stands at 0.5, the value from which the last test works out its
    // message.
    MidiOutElement()
    {
        m_rig.registerControlStates();
        m_rig.registerDeckSwitches();
        m_rig.makeDeckTwoStates(kDeckPlay);
        m_rig.makeFader(kGain, 0.5f);
    }

    // A null device means the fixture's own test device. Tests that keep several assignments at
    // once give each its own number, mostly by counting up.
    std::unique_ptr<MOA> make(int number = 7, ControllerDevice* device = nullptr)
    {
        return std::make_unique<MOA>(1, number, "Test Controller", m_rig.map(), device != nullptr ? device : &m_device,
                                     nullptr);
    }
    QDomElement parse(const QString& xml) { return m_docs.parse(xml); }
    void read(MOA& a, const QString& attributes) { m_docs.read(a, "PellorMIDIOutputAssignment", attributes); }
    QDomElement write(MOA& a) { return m_docs.write(a, "PellorMIDIOutputAssignment"); }

    // The rig has to be declared before m_device, whose initialiser asks it for the map; members
    // are destroyed in reverse, so the map's owner also outlives the device.
    AssignmentRig m_rig;
    TestControllerDevice m_device {m_rig.map()};
    controllerstest::ElementDocuments m_docs;
};

// The record a fresh output assignment starts with.
const Fields kFresh {MOA::ControlChange, 0, 0, MOA::ShowValue, 12, 0.0f, 1.0f, 0.1f, false, true};

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(MidiOutElement, AFreshAssignmentWritesItsSourceAndMessageAloneAndReadsBackTheSame)
{
    // Nothing but the source is set, so what the writer adds beyond SourcePath comes from the
    // fresh record.
    auto a = make(1);
    a->setSourcePath(kDeckPlay.arg(1).toUtf8().constData());
    const Attributes expected {{"SourcePath", "/Engine/Deck1/Deck/Play"},
                               {"Mode", "ShowValue"},
                               {"OutputType", "ControlChange"},
                               {"OutputIndex", "0"},
                               {"OutputChannel", "0"}};
    // Note range, levels, pulse length and flags are missing from the expected attributes because
    // they still have their fresh values.
    const QDomElement out = write(*a);
    EXPECT_EQ(attributesOf(out), expected);
    EXPECT_FALSE(out.hasChildNodes());

    // A second assignment under another number reads the element, so the result cannot come from
    // state left in the first.
    auto b = make(2);
    b->createAssignmentFromXML(out);
    EXPECT_EQ(b->getSourcePath(), kDeckPlay.arg(1));
    EXPECT_EQ(fieldsOf(*b), kFresh);
    EXPECT_EQ(attributesOf(write(*b)), expected);
}

// Each case edits one assignment, compares the attributes written, and has a second assignment
// read them. Whatever the writer leaves out comes back as the fresh value, which a case states
// through its unwritten function.
TEST_F(MidiOutElement, WhatDiffersFromAFreshRecordIsWrittenAndReadBack)
{
    struct Case
    {
        const char* name;
        void (*edit)(MOA&);
        Attributes extra;                     // beside Mode, OutputType, OutputIndex and OutputChannel
        void (*unwritten)(Fields&) = nullptr; // what a reader gets back in place of what was not written
    };
    const std::vector<Case> cases = {
        {"note range",
         [](MOA& a) {
             // The range is written for the NoteOnRange kind. The next case sets the same 24 on a
             // control change: no attribute appears, and the reader is left with 12.
             a.setOutputMessage(MOA::NoteOnRange, 36, 2);
             a.setNoteRange(24);
         },
         {{"OutputType", "NoteOnRange"}, {"OutputIndex", "36"}, {"OutputChannel", "2"}, {"NoteRange", "24"}}},
        {"range of another kind is not written",
         [](MOA& a) { a.setNoteRange(24); },
         {},
         [](Fields& f) { f.noteRange = 12; }},
        {"pulse length with the beat", [](MOA& a) { a.setPulseLength(0.25f); }, {{"PulseLength", "0.25"}}},
        {"pulse length of a pulse",
         [](MOA& a) {
             // The pulse length is written when flashing follows the beat or when the mode sends
             // pulses. Here the mode is the reason; two lines of cases further on neither holds,
             // so 0.25 is dropped and the reader has 0.1.
             a.setFlashInBeatSpeed(false);
             a.setMode(MOA::ShowValueReset);
             a.setPulseLength(0.25f);
         },
         {{"Mode", "ShowValueReset"}, {"FlashInBeatSpeed", "Off"}, {"PulseLength", "0.25"}}},
        {"pulse length unused",
         [](MOA& a) {
             a.setFlashInBeatSpeed(false);
             a.setPulseLength(0.25f);
         },
         {{"FlashInBeatSpeed", "Off"}},
         [](Fields& f) { f.pulseLength = 0.1f; }},
        {"levels and invert",
         [](MOA& a) {
             // The minimum lies above the maximum on purpose: the pair is stored and written as
             // given, neither swapped nor limited. The texts are the short forms, "0.015" and not
             // a long decimal expansion of the float.
             a.setMinValue(0.2f);
             a.setMaxValue(0.015f);
             a.setInvert(true);
         },
         {{"MinValue", "0.2"}, {"MaxValue", "0.015"}, {"Invert", "True"}}},
        {"or and the right deck",
         [](MOA& a) {
             // Side 2 is written as "Right" and side 1 as "Left"; a fresh assignment writes no
             // DeckSwitch.
             a.setOrCondition(true);
             a.setAutoDeckSwitch(2);
         },
         {{"ConditionOperator", "Or"}, {"DeckSwitch", "Right"}}},
        {"left deck, channel pressure",
         [](MOA& a) {
             a.setAutoDeckSwitch(1);
             a.setAssignmentType(MOA::ChannelPressure);
         },
         {{"DeckSwitch", "Left"}, {"OutputType", "ChannelPressure"}}},
        {"time display",
         [](MOA& a) { a.setOutputMessage(MOA::Time, 3, 15); },
         {{"OutputType", "Time"}, {"OutputIndex", "3"}, {"OutputChannel", "15"}}},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two numbers are used up per case, one for the writer and one for the reader, so the
        // first case has 1 and 2 and the second 3 and 4.
        auto a = make(number++);
        c.edit(*a);
        Attributes expected {
            {"Mode", "ShowValue"}, {"OutputType", "ControlChange"}, {"OutputIndex", "0"}, {"OutputChannel", "0"}};
        // Extras overwrite as well as add: "ShowValueReset" replaces the "ShowValue" already in
        // the map, while "Invert" becomes a new entry.
        for (const auto& [name, value] : c.extra)
            expected[name] = value;
        const QDomElement out = write(*a);
        EXPECT_EQ(attributesOf(out), expected);

        auto b = make(number++);
        b->createAssignmentFromXML(out);
        // The expectation starts from what the writer holds, and unwritten then puts back the
        // values that the attributes could not carry.
        Fields expectedFields = fieldsOf(*a);
        if (c.unwritten != nullptr)
            c.unwritten(expectedFields);
        EXPECT_EQ(fieldsOf(*b), expectedFields);
        // These two settings are not part of Fields, so without these lines a lost operator or
        // deck side would go unnoticed.
        EXPECT_EQ(b->getOrCondition(), a->getOrCondition());
        EXPECT_EQ(b->getAutoDeckSwitch(), a->getAutoDeckSwitch());
    }
}

// A mode or kind without a name leaves its attribute out, while an index is written whatever it
// is. Reading is stricter: the written -1 comes back as index 0, and the absent OutputType as
// NoteOnNoteOff.
TEST_F(MidiOutElement, ValuesOutsideTheirNamesAreNotWrittenAndAMissingIndexReadsAsZero)
{
    auto a = make(1);
    // The casts make values that have no name in the mapping format, 5 as a mode and 11 as a kind.
    a->setMode(MOA::DISPLAY_MODE(5));
    a->setAssignmentType(MOA::MIDI_ASSIGNMENT_TYPE(11));
    a->setAssignmentIndex(-1);
    const QDomElement out = write(*a);
    EXPECT_EQ(attributesOf(out), (Attributes {{"OutputIndex", "-1"}, {"OutputChannel", "0"}}));

    auto b = make(2);
    b->createAssignmentFromXML(out);
    EXPECT_EQ(b->recordTranslator()->msgIndex(), 0);
    EXPECT_EQ(b->getAssignmentType(), MOA::NoteOnNoteOff);
}

// The writer adds to the element it is given. The tag, foreign attributes and children already
// there stay, and the condition is appended behind them.
TEST_F(MidiOutElement, WritingLeavesTheElementsNameAndContentAlone)
{
    auto a = make();
    a->addCondition("Shift");
    a->setConditionState("Shift", "Pressed");
    QDomElement e = m_docs.newElement("Custom");
    e.setAttribute("Kept", "1");
    e.appendChild(m_docs.output().createElement("Note"));
    a->createXMLFromAssignment(&e);
    EXPECT_EQ(e.tagName(), "Custom");
    EXPECT_EQ(e.attribute("Kept"), "1");
    // One child was there before and one condition was added; a wrong count stops the test before
    // the children are looked at.
    ASSERT_EQ(e.childNodes().count(), 2);
    EXPECT_EQ(e.firstChild().nodeName(), "Note");
    EXPECT_EQ(e.lastChild().toElement().attribute("Name"), "Shift");
    // A null element must be tolerated; there is nothing to compare, so getting through the call
    // is the whole check.
    a->createXMLFromAssignment(nullptr);
}

// ---------------------------------------------------------------------------------------
// Reading

TEST_F(MidiOutElement, MessageAttributesFallBackToTheirDefaultsButMalformedNumbersKeepTheField)
{
    // One row per element: its attributes, then the four message fields expected after reading. A
    // field whose attribute is absent or empty is expected at its default, not at the value it had
    // before.
    struct Case
    {
        const char* attributes;
        int type, index, channel, noteRange;
    };
    // Every assignment starts on PitchWheel, index 50, channel 3 and a range of 30.
    const Case cases[] = {
        {"", MOA::NoteOnNoteOff, 0, 0, 12},
        {R"(OutputType="" OutputIndex="" OutputChannel="" NoteRange="")", MOA::NoteOnNoteOff, 0, 0, 12},
        {R"(OutputType="controlchange")", MOA::NoteOnNoteOff, 0, 0, 12},
        {R"(OutputType="Bogus")", MOA::NoteOnNoteOff, 0, 0, 12},
        {R"(OutputType="NoteVelocity" OutputIndex="127" OutputChannel="20" NoteRange="0")", MOA::NoteVelocity, 127, 20,
         0},
        {R"(OutputType="ChannelPressure" OutputIndex="200" OutputChannel="-1")", MOA::ChannelPressure, 0, -1, 12},
        {R"(OutputType="Time" OutputIndex="-1")", MOA::Time, 0, 0, 12},
        {R"(OutputType="ProgramChange" OutputIndex="12x" OutputChannel="two" NoteRange="1.5")", MOA::ProgramChange, 0,
         0, 0},
    };
    // Starting from values that differ from the defaults lets a row tell a reset field from an
    // untouched one. Index 127 is kept while 200 and -1 become 0; channels 20 and -1 are stored as
    // they are. A malformed "1.5" gives a range of 0, where an absent one gives 12.
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        auto a = make(number++);
        a->setOutputMessage(MOA::PitchWheel, 50, 3);
        a->setNoteRange(30);
        read(*a, c.attributes);
        const Fields f = fieldsOf(*a);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.index, c.index);
        EXPECT_EQ(f.channel, c.channel) << "stored without a range check";
        EXPECT_EQ(f.noteRange, c.noteRange);
        // Index is held twice, in the record read by fieldsOf and in the assignment's own getter,
        // and reading has to bring both to the same value.
        EXPECT_EQ(a->getAssignmentIndex(), c.index) << "the copy follows the record";
    }
}

// Mode differs from the message kind: an unknown or empty name leaves the present mode alone
// instead of falling back to a default. Names are matched with their case.
TEST_F(MidiOutElement, ModeNamesAndTheOldShowValueOn)
{
    const std::pair<const char*, int> cases[] = {
        {"ShowValue", MOA::ShowValue},
        {"ShowActionTriggered", MOA::ShowActionTriggered},
        {"ShowValueOn", MOA::ShowActionTriggered},
        {"ShowValueIncremented", MOA::ShowValueIncremented},
        {"ShowValueReset", MOA::ShowValueReset},
        {"showvalue", MOA::ShowValueDecremented}, // unchanged
        {"", MOA::ShowValueDecremented},
    };
    int number = 1;
    for (const auto& [name, mode] : cases) {
        SCOPED_TRACE(name);
        auto a = make(number++);
        // Decremented is not the result of a recognised name in the table, so finding it
        // afterwards means that the mode was not touched.
        a->setMode(MOA::ShowValueDecremented);
        read(*a, QString("Mode=\"%1\"").arg(name));
        EXPECT_EQ(a->getMode(), mode);
    }
    // The old name is accepted on reading but never comes back out here: a mapping that is read
    // and written again carries the present name.
    auto a = make(number++);
    read(*a, R"(Mode="ShowValueOn")");
    EXPECT_EQ(attributesOf(write(*a)).at("Mode"), "ShowActionTriggered");
}

TEST_F(MidiOutElement, FlagWordsAndNumbersWhenPresentAndOnlyThen)
{
    using Get = bool (*)(MOA&);
    using Set = void (*)(MOA&, bool);
    // Lambdas without captures turn into plain function pointers, which lets one loop drive three
    // unrelated flags by attribute name.
    struct Flag
    {
        Get get;
        Set set;
    };
    const std::map<std::string, Flag> flags = {
        {"Invert", {[](MOA& a) { return a.getInvert(); }, [](MOA& a, bool on) { a.setInvert(on); }}},
        {"FlashInBeatSpeed",
         {[](MOA& a) { return a.getFlashInBeatSpeed(); }, [](MOA& a, bool on) { a.setFlashInBeatSpeed(on); }}},
        {"ConditionOperator",
         {[](MOA& a) { return a.getOrCondition(); }, [](MOA& a, bool on) { a.setOrCondition(on); }}},
    };
    struct Case
    {
        const char* attribute;
        const char* text;
        bool on;
    };
    // The default for an unknown word differs by flag. Invert and the operator need an exact word
    // to be on, so "true" and "or" clear them; flashing needs an exact word to be off, so "off"
    // sets it.
    const Case cases[] = {
        {"Invert", "True", true},           {"Invert", "On", true},
        {"Invert", "true", false},          {"Invert", "Yes", false},
        {"FlashInBeatSpeed", "Off", false}, {"FlashInBeatSpeed", "false", false},
        {"FlashInBeatSpeed", "On", true},   {"FlashInBeatSpeed", "off", true},
        {"ConditionOperator", "Or", true},  {"ConditionOperator", "or", false},
    };
    int number = 1;
    for (const Case& c : cases) {
        // Each word is read onto both starting values. A reader that ignored "Yes" would pass on a
        // clear flag and fail on a set one.
        for (bool before : {false, true}) {
            SCOPED_TRACE(std::string(c.attribute) + "=\"" + c.text + "\" onto " + (before ? "set" : "clear"));
            const Flag& flag = flags.at(c.attribute);
            auto a = make(number++);
            flag.set(*a, before);
            read(*a, QString("%1=\"%2\"").arg(c.attribute, c.text));
            EXPECT_EQ(flag.get(*a), c.on);
            read(*a, QString("%1=\"\"").arg(c.attribute));
            EXPECT_EQ(flag.get(*a), c.on) << "an empty attribute changes nothing";
        }
    }

    const std::pair<const char*, int> sides[] = {{"Left", 1}, {"Right", 2}, {"left", 0}, {"Both", 0}};
    for (const auto& [text, side] : sides) {
        SCOPED_TRACE(text);
        auto a = make(number++);
        // Starts on a side other than the expected one, so an unchanged value cannot pass: "Left"
        // starts from 2 and the rest from 1. Unknown words such as "left" and "Both" lead to 0,
        // but an empty attribute keeps the side.
        a->setAutoDeckSwitch(side == 1 ? 2 : 1);
        read(*a, QString("DeckSwitch=\"%1\"").arg(text));
        EXPECT_EQ(a->getAutoDeckSwitch(), side);
        read(*a, "DeckSwitch=\"\"");
        EXPECT_EQ(a->getAutoDeckSwitch(), side);
    }

    auto a = make(number++);
    a->setPulseLength(0.3f);
    a->setMinValue(0.1f);
    a->setMaxValue(0.9f);
    // Both levels start away from 0, so the zeros expected below must have been written by this
    // read.
    read(*a, R"(PulseLength="0.25" MinValue="abc" MaxValue="nan")");
    EXPECT_FLOAT_EQ(a->getPulseLength(), 0.25f);
    EXPECT_FLOAT_EQ(a->getMinValue(), 0.0f) << "text that is not a number reads as 0";
    EXPECT_FLOAT_EQ(a->getMaxValue(), 0.0f) << "nan never reaches the range";
    // Exponent notation has to be understood too, for a very small level.
    read(*a, R"(MinValue="0.2" MaxValue="1e-05")");
    EXPECT_FLOAT_EQ(a->getMinValue(), 0.2f);
    EXPECT_FLOAT_EQ(a->getMaxValue(), 1e-05f);
}

// Conditions merge with those the assignment already has. Elements without a name and the per-deck
// quick cue mode are passed over.
TEST_F(MidiOutElement, ConditionsAreAddedToThoseThereExceptPerDeckQuickCueModes)
{
    auto a = make();
    a->addCondition("Alt");
    a->setConditionState("Alt", "Pressed");
    // The condition inside More is found as well, so the search goes below the direct children.
    // CapsLock has no value: it is added with an empty state, and is then left out on writing.
    a->createAssignmentFromXML(parse(R"(
        <PellorMIDIOutputAssignment OutputType="ControlChange">
            <Condition Name="Shift" Value="Pressed"/>
            <Condition Name="QuickCueModeDeck2" Value="Set"/>
            <More><Condition Name="User5--3States" Value="State C"/></More>
            <Condition Name="CapsLock"/>
            <Condition Value="Pressed"/>
        </PellorMIDIOutputAssignment>)"));
    EXPECT_EQ(conditionsOf(*a),
              (Conditions {{"Alt", "Pressed"}, {"Shift", "Pressed"}, {"User5--3States", "State C"}, {"CapsLock", ""}}));
    EXPECT_EQ(writtenConditions(write(*a)),
              (Conditions {{"Alt", "Pressed"}, {"Shift", "Pressed"}, {"User5--3States", "State C"}}));
}

TEST_F(MidiOutElement, ASourcePathIsReadAsUtf8)
{
    // The two bytes c3 bc are one letter in UTF-8; read byte by byte they would become two
    // characters and name another path. The hex escape ends before the n, which is not a hex
    // digit.
    const QString path = QString::fromUtf8("/Engine/Mixer/Gr\xc3\xbcn");
    m_rig.makeFader(path, 0.5f);
    auto a = make();
    QDomDocument document;
    QDomElement e = document.createElement("PellorMIDIOutputAssignment");
    e.setAttribute("SourcePath", path);
    a->createAssignmentFromXML(e);
    EXPECT_EQ(a->getSourcePath(), path);
    EXPECT_EQ(attributesOf(write(*a)).at("SourcePath"), path.toStdString());
}

TEST_F(MidiOutElement, ReadingSendsNothingAndTheNextSynchronisationSendsTheValueOnce)
{
    // The device is held here by reference count, so it outlives the assignment that the inner
    // block creates and destroys.
    zem::refptr<RecordingMidiDevice> device(new RecordingMidiDevice(m_rig.map()));
    {
        auto a = make(1, device.get());
        // The gain fader already has a value, so taking the source could show it at once, before
        // message and levels are complete. The empty list rules that out.
        read(*a,
             QString(R"(SourcePath="%1" OutputType="ControlChange" OutputIndex="7" OutputChannel="2"
                            MinValue="0.2" MaxValue="0.8")")
                 .arg(kGain));
        EXPECT_TRUE(device->sent().empty()) << "a half-read assignment must not light the controller";
        EXPECT_FALSE(a->isLoading());

        // One explicit call now sends the value with all the attributes applied. The whole list is
        // compared, so a second message would fail the test too.
        a->synchronizeState();
        // 0.5 between 0.2 and 0.8 is 0.5: 64.
        EXPECT_EQ(device->sent(), (std::vector<std::vector<int>> {{2, 7, 64}}));
    }
}

} // namespace MidiOutputAssignmentXmlTest_cpp
