// The mapping editor's back end over a real handler, a real keyboard and real MIDI devices
// on fake ports: the device list and its selection, the grouped rows of the selected
// device, the editor's requests (new, delete, duplicate, load, save, reset, clear, a
// feedback output from the device file) on real files, and a rebuild asked for from
// another thread while the editor works.
#include "controllers/assignments/AssignmentInfoTranslator.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/MidiPortsRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QThread>

#include <atomic>
#include <thread>

namespace AssignmentOperatorTest_cpp {

using controllerstest::MidiPortsRig;

// Editor controls are addressed by appending a name to this prefix, as in kOp +
// "ControllerDevices"; the listed rows are the children of kOp + "Assignments".
const QString kOp = QStringLiteral("/Engine/AssignmentOperator/");
// How the fake port of an unidentified controller shows.
const QString kPad = QStringLiteral("Midi::In::Pad");

/** Lines that read well in a failure. */
std::string lines(const QStringList& list)
{
    // Joining both sides of a comparison into one string makes a failed EXPECT_EQ print the lists
    // one row per line; an empty list becomes the empty string, which the tests compare with
    // std::string().
    return list.join(QLatin1Char('\n')).toStdString();
}

// The ASSERT leaves only this function when the file cannot be opened, so the calling test carries
// on after the recorded failure. The bytes reach the disk when file is destroyed at the end.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Returns -1 when the file cannot be opened or parsed, so a broken file is told apart from a valid
// one holding no such element.
int elementCount(const QString& path, const char* tag)
{
    QFile file(path);
    QDomDocument doc;
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file))
        return -1;
    return doc.elementsByTagName(QLatin1String(tag)).count();
}

/** A controller file with inputs on controllers first, first+1, ... */
QByteArray controllerFile(int count, int first)
{
    // The count inputs share one destination and differ only in InputIndex1, so controllerFile(2,
    // 20) gives indices 20 and 21 and a test can tell from the index which entries were read.
    QByteArray xml = "<PellorMIDIDeviceAssignments>\n";
    for (int i = 0; i < count; ++i)
        xml += "<PellorMIDIInputAssignment InputType=\"ControlChange\" ControllerType=\"Fader\" InputIndex1=\""
            + QByteArray::number(first + i) + "\" DestinationPath=\"/Engine/Deck1/Mixer/Volume\"/>\n";
    return xml + "</PellorMIDIDeviceAssignments>\n";
}

class AssignmentEditor : public ::testing::Test
{
protected:
    // The preset folder has to exist before a test writes a factory mapping with writeAll, because
    // opening a file for writing does not create its folder.
    void SetUp() override { QDir(ports.folder.path()).mkpath(QStringLiteral("factory/PresetAssignmentFiles")); }

    /** The rig's controllers switched on at start-up; the operator the handler made. */
    void start()
    {
        // Controllers and the files read at start-up have to be in place before this. The operator
        // and keyboard pointers are fetched after init() and serve the rest of the test.
        handler = ports.start();
        handler->init(true);
        op = handler->assignmentOperator();
        keyboard = handler->keyboardDevice();
    }

    template <typename T>
    T* node(const QString& name) const
    {
        return ports.rig.translator<T>(kOp + name);
    }
    QString text(const QString& name) const { return ports.text(kOp + name); }
    QStringList deviceNames() const { return node<StringListTranslator>("ControllerDevices")->getQStringList(); }
    void select(const QString& name)
    {
        // The index is looked up afresh because the list changes as controllers are switched. An
        // unknown name gives -1 and fails here, but that ends only select(), not the test.
        const int index = deviceNames().indexOf(name);
        ASSERT_GE(index, 0) << name.toStdString();
        node<StringListTranslator>("ControllerDevices")->setCurrentIdx(index);
        ASSERT_EQ(op->currentDeviceIndex(), index);
    }
    /** A button press in the editor: on, then off again. */
    void press(const QString& action)
    {
        // The action hangs on the switch going on; toggling back off leaves it ready for the next
        // press. The controller mapping test leaves ResetAssignment on deliberately to show that
        // its state alone triggers nothing.
        auto* trigger = node<ActionTriggerTranslator>(action);
        trigger->toggle(true);
        trigger->toggle(false);
    }
    // The tests check results straight after this call, without running the event loop, so a
    // request is expected to be carried out before setString() returns.
    void request(const QString& name, const QString& value) { node<StringTranslator>(name)->setString(value); }

    /** The listed rows as "text|type|flags", one a line; headlines have type 255. */
    std::string rows() const { return lines(rowList()); }
    QStringList rowList() const
    {
        // A path without a record becomes a visible placeholder row instead of being skipped, so
        // it breaks row comparisons, and the threading test can filter for it.
        QStringList shown;
        for (const QString& path : ports.children(kOp + "Assignments")) {
            auto* info = ports.rig.translator<AssignmentInfoTranslator>(path);
            if (info == nullptr) {
                shown << "<no record at " + path + ">";
                continue;
            }
            shown << QStringLiteral("%1|%2|0x%3").arg(info->path()).arg(info->type()).arg(info->flags(), 0, 16);
        }
        return shown;
    }
    /** The settings property of the row at position of the list. */
    QString rowTarget(int position) const
    {
        // Headlines count as positions too: with one headline and one assignment, the assignment
        // is at position 1. A position past the end gives an empty string instead of reading
        // outside the list.
        const QStringList paths = ports.children(kOp + "Assignments");
        auto* info =
            position < paths.size() ? ports.rig.translator<AssignmentInfoTranslator>(paths[position]) : nullptr;
        return info != nullptr ? info->pathToAssignment() : QString();
    }

    // This works on the device directly, not through an editor request. Tests that compare the
    // rows right afterwards call op->assignmentsChanged() first.
    MIDIInputAssignment* midiInput(MIDIDevice* device, int number, const QString& target)
    {
        MIDIInputAssignment* input = device->createInputAssignment(number, nullptr, QString());
        input->setDestinationPath(target);
        return input;
    }
    MIDIOutputAssignment* midiOutput(MIDIDevice* device, int number, const QString& source)
    {
        MIDIOutputAssignment* output = device->createOutputAssignment(number, nullptr);
        // The byte array made by toUtf8() lives until the end of this statement, so the pointer is
        // valid for the duration of the call only.
        output->setSourcePath(source.toUtf8().constData());
        return output;
    }
    KeyInputAssignment* key(int number, const QString& target)
    {
        KeyInputAssignment* assignment = keyboard->createInputAssignment(number);
        assignment->setDestinationPath(target);
        return assignment;
    }

    QString scratch(const QString& name) const { return QDir(ports.folder.path()).filePath(name); }
    QString preset(const QString& name) const
    {
        return QDir(ports.folder.path()).filePath("factory/PresetAssignmentFiles/" + name);
    }
    QByteArray record(const QString& path) const
    {
        // The state is held in a local so that its data stays valid while QByteArray copies it;
        // the returned bytes no longer depend on the property and can be compared after later
        // changes.
        const State state = ports.property(path)->state();
        return QByteArray(state.data(), state.size());
    }

    MidiPortsRig ports;
    // These three are null until start() has run, so key() and any use of op or handler must come
    // after it. They are borrowed pointers that the fixture does not delete.
    ControllerDeviceHandler* handler = nullptr;
    AssignmentOperator* op = nullptr;
    KeyboardDevice* keyboard = nullptr;
};

// --- the device list and what the selection shows -------------------------------------------

TEST_F(AssignmentEditor, SelectionFollowsTheDevicesAndTheRowsFollowTheSelection)
{
    ports.addController("Pad");
    start();
    EXPECT_EQ(deviceNames(), (QStringList {"Keyboard", kPad})) << "a new device keeps the keyboard selected";
    // The list position also shows up in the record paths below: the keyboard at index 0 is
    // Device0 and the pad at index 1 is Device1.
    EXPECT_EQ(op->currentDeviceIndex(), 0);

    key(5, "/Engine/Deck1/Deck/Play");
    op->assignmentsChanged();
    // The key row's flags are 0x1 for an input plus 0x4 for deck 1, giving 0x5. The headline
    // carries 0x1000 plus 0x2000 for a deck 1 input below it, giving 0x3000. Type 2 marks a key
    // assignment.
    EXPECT_EQ(rows(), lines({"Engine|255|0x3000", "Deck1 - Play|2|0x5"}));
    EXPECT_EQ(rowTarget(1), QStringLiteral("/Engine/Device0/Assignment5"));

    select(kPad);
    EXPECT_EQ(rows(), std::string()) << "a device without assignments lists nothing";

    // Switching the selected controller off selects the keyboard again, and its rows.
    ports.deviceSwitch(kPad)->toggle(false);
    // The pad was at index 1, which no longer exists once it is switched off, so the selection has
    // to move back to 0 and the rows have to be rebuilt for the keyboard.
    EXPECT_EQ(deviceNames(), QStringList {"Keyboard"});
    EXPECT_EQ(op->currentDeviceIndex(), 0);
    EXPECT_EQ(rows(), lines({"Engine|255|0x3000", "Deck1 - Play|2|0x5"}));
}

TEST_F(AssignmentEditor, NewAssignmentsAreNumberedFromFiveHundredThousandAndListedUnassigned)
{
    ports.addController("Pad");
    start();
    MIDIDevice* pad = handler->midiDeviceOfInput(0);
    ASSERT_NE(pad, nullptr);
    select(kPad);

    press("NewInputAssignment");
    EXPECT_EQ(text("LatestAssignment"), QStringLiteral("/Engine/Device1/Assignment500000"));
    ASSERT_EQ(pad->getInputAssignmentList().size(), 1);
    EXPECT_EQ(pad->getInputAssignmentList().at(0)->getDestinationPath(), QString(AssignmentOperator::kUnassignedPath));
    // An unassigned input has 0x80 plus 0x1, giving 0x81, and an unassigned output 0x80 plus 0x2,
    // giving 0x82. The headline of new assignments is 0x800000 plus 0x1000 and carries no deck
    // bits.
    EXPECT_EQ(rows(), lines({"New Input Assignments|255|0x801000", "Unassigned|0|0x81"}));
    EXPECT_EQ(rowTarget(1), QStringLiteral("/Engine/Device1/Assignment500000"));

    press("NewInputAssignment");
    EXPECT_EQ(text("LatestAssignment"), QStringLiteral("/Engine/Device1/Assignment500001"));
    press("NewOutputAssignment");
    EXPECT_EQ(text("LatestAssignment"), QStringLiteral("/Engine/Device1/Assignment500002"));
    ASSERT_EQ(pad->getOutputAssignmentList().size(), 1);
    EXPECT_EQ(pad->getOutputAssignmentList().at(0)->getSourcePath(), QString(AssignmentOperator::kUnassignedPath));
    EXPECT_EQ(rows(),
              lines({"New Input Assignments|255|0x801000", "Unassigned|0|0x81", "Unassigned|0|0x81",
                     "New Output Assignments|255|0x801000", "Unassigned|1|0x82"}));

    // The keyboard has no outputs: nothing is made and no number is used up.
    select("Keyboard");
    press("NewOutputAssignment");
    EXPECT_EQ(text("LatestAssignment"), QStringLiteral("/Engine/Device1/Assignment500002"));
    // The counter belongs to the operator, not to a device: 500000 to 500002 went to Device1, the
    // refused output took none, and the keyboard's next assignment under Device0 gets 500003.
    EXPECT_EQ(op->nextAssignmentNumber(), 500003);
    EXPECT_EQ(rows(), std::string());
    press("NewInputAssignment");
    EXPECT_EQ(text("LatestAssignment"), QStringLiteral("/Engine/Device0/Assignment500003"));
    EXPECT_EQ(rows(), lines({"New Input Assignments|255|0x801000", "Unassigned|2|0x81"}));
}

TEST_F(AssignmentEditor, RowsAreGroupedUnderHeadlinesInTheirOrder)
{
    ports.addController("Pad");
    start();
    MIDIDevice* pad = handler->midiDeviceOfInput(0);
    ASSERT_NE(pad, nullptr);
    select(kPad);

    // The targets are deliberately out of display order, with at least one for each group, so the
    // expected rows can only come from grouping and not from the order of creation.
    const char* const inputs[] = {
        "/GUI/Main/Show",
        "/Engine/Deck2/Mixer/PFL",
        "/Engine/ControlStates/Shift",
        "/Somewhere/Else",
        "/Engine/Browser/Up",
        "/Engine/ControllerDevicesControl/DeckSwitchLeft",
        "/Engine/ControllerDevicesControl/RefreshControllerDevices",
        "/Engine/Master/NoOperation",
    };
    // Numbers run on across inputs and outputs: the eight inputs take 10 to 17, the snapshot 18
    // and the three outputs 19 to 21. The record paths checked at the end rely on this.
    int number = 10;
    for (const char* target : inputs)
        midiInput(pad, number++, target);
    midiInput(pad, number++, "/Engine/Deck1/Deck/Play")->setTellExpression(true); // a snapshot: never listed
    midiOutput(pad, number++, "/Engine/Deck1/Deck/Play");
    // This path names two decks. The first one counts, so the row gets deck 3's 0x10 plus 0x2 for
    // an output, giving 0x12, while Deck1 stays in the shown text.
    midiOutput(pad, number++, "/Engine/Deck3/Loop/Deck1/Active");
    midiOutput(pad, number++, "/Engine/Master/NoOperation");
    op->assignmentsChanged();

    // The Engine headline collects the bits of its rows: 0x1000, plus 0x4000 for the deck 2 input,
    // 0x40000 for the deck 1 output and 0x100000 for the deck 3 output, giving 0x145000. Groups
    // without a deck carry 0x1000 plus 0x20000, giving 0x21000.
    EXPECT_EQ(rows(),
              lines({
                  "New Input Assignments|255|0x801000",
                  "Unassigned|0|0x81",
                  "New Output Assignments|255|0x801000",
                  "Unassigned|1|0x82",
                  // Inputs before outputs; deck 2 input, deck 1 and deck 3 outputs.
                  "Engine|255|0x145000",
                  "Deck2 - PFL|0|0x9",
                  "Deck1 - Play|1|0x6",
                  "Deck3 - Loop - Deck1 - Active|1|0x12",
                  "Control States|255|0x21000",
                  "Shift|0|0x41",
                  "Browser|255|0x21000",
                  "Up|0|0x41",
                  "Deck Switch|255|0x21000",
                  "DeckSwitchLeft|0|0x41",
                  "GUI|255|0x21000",
                  "Main - Show|0|0x41",
                  "Other|255|0x21000",
                  "/Somewhere/Else|0|0x41",
                  "ControllerDevicesControl - RefreshControllerDevices|0|0x41",
              }));
    // Each row names the record of its assignment.
    EXPECT_EQ(rowTarget(5), QStringLiteral("/Engine/Device1/Assignment11"));
    // Positions 0 to 4 are the two unassigned groups with their rows and the Engine headline.
    // Position 5 is then the second input, number 11, and position 6 the first output, number 19.
    EXPECT_EQ(rowTarget(6), QStringLiteral("/Engine/Device1/Assignment19"));
}

// These are static functions, so no fixture, handler or device is needed.
TEST(AssignmentOperatorPaths, DeckFlagsHeadlineBitsAndCategories)
{
    struct Case
    {
        const char* path;
        // Deck bits only, without the input or output bit: 0x4, 0x8, 0x10 and 0x20 for decks 1 to
        // 4, 0x40 when none of them is found, and 0x80 for a NoOperation target.
        int deckFlags;
        int category;
        const char* shown;
    };
    // The pairs mark the borders. Deck5 and lower-case deck1 get no deck bit but stay in the
    // Engine group. TimeModeDeck3 does not count as deck 3, since the deck is not a path segment
    // of its own. NoOperation gives 0x80 under Deck1 too, yet only the Master path lands in the
    // unassigned group. Paths outside the known prefixes keep their slashes.
    const Case cases[] = {
        {"/Engine/Deck1/Deck/Play", 0x4, AssignmentOperator::EngineCategory, "Deck1 - Play"},
        {"/Engine/Deck2/Mixer/PFL", 0x8, AssignmentOperator::EngineCategory, "Deck2 - PFL"},
        {"/Engine/Deck3/Loop/Deck1", 0x10, AssignmentOperator::EngineCategory, "Deck3 - Loop - Deck1"},
        {"/Engine/Deck/Deck4/Sync", 0x20, AssignmentOperator::EngineCategory, "Deck4 - Sync"},
        {"/Engine/Deck5/Play", 0x40, AssignmentOperator::EngineCategory, "Deck5 - Play"},
        {"/Engine/deck1/Play", 0x40, AssignmentOperator::EngineCategory, "deck1 - Play"},
        {"/Engine/Master/NoOperation", 0x80, AssignmentOperator::UnassignedCategory, "Unassigned"},
        {"/Engine/Deck1/NoOperation", 0x80, AssignmentOperator::EngineCategory, "Deck1 - NoOperation"},
        {"/Engine/Browser/Deck2/Load", 0x8, AssignmentOperator::BrowserCategory, "Deck2 - Load"},
        // The tests ignore case, the removals do not.
        {"/engine/browser/Up", 0x40, AssignmentOperator::BrowserCategory, " - engine - browser - Up"},
        {"/Engine/ControllerDevicesControl/DeckSwitchRight", 0x40, AssignmentOperator::DeckSwitchCategory,
         "DeckSwitchRight"},
        {"/Engine/ControllerDevicesControl/EscapeLearning", 0x40, AssignmentOperator::OtherCategory,
         "ControllerDevicesControl - EscapeLearning"},
        {"/Engine/ControlStates/TimeModeDeck3", 0x40, AssignmentOperator::ControlStatesCategory, "TimeModeDeck3"},
        {"/GUI/Deck1/Zoom", 0x4, AssignmentOperator::GuiCategory, "Deck1 - Zoom"},
        {"/Elsewhere/Deck2", 0x8, AssignmentOperator::OtherCategory, "/Elsewhere/Deck2"},
        {"", 0x40, AssignmentOperator::OtherCategory, ""},
    };
    for (const Case& c : cases) {
        QString shown = QString::fromUtf8(c.path);
        // The flags have to be read first, because getCategoryFromPath() shortens the string in
        // place to the text that is shown; the last check then compares that result.
        EXPECT_EQ(AssignmentOperator::_getDeckFlagsFromPath(shown), c.deckFlags) << c.path;
        EXPECT_EQ(AssignmentOperator::getCategoryFromPath(&shown), c.category) << c.path;
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.path;
    }

    // For inputs the headline bit is the deck bit shifted left by 11, as 0x4 to 0x2000; for
    // outputs by 16, as 0x4 to 0x40000. Unassigned flags and flags without a direction give 0.
    // With both directions set, as in 0x7, the input decides.
    const std::pair<int, int> headlines[] = {
        {0x5, 0x2000},  {0x9, 0x4000},  {0x11, 0x8000},   {0x21, 0x10000},  {0x41, 0x20000},
        {0x6, 0x40000}, {0xA, 0x80000}, {0x12, 0x100000}, {0x22, 0x200000}, {0x42, 0x400000},
        {0x81, 0},      {0x82, 0},      {0x4, 0},         {0x7, 0x2000},
    };
    for (const auto& [flags, headline] : headlines)
        EXPECT_EQ(AssignmentOperator::getHeadLineFlags(flags), headline) << std::hex << flags;
}

// --- the editor's requests -------------------------------------------------------------------

TEST_F(AssignmentEditor, DeleteRequestActsOncePerNewText)
{
    ports.addController("Pad");
    start();
    MIDIDevice* pad = handler->midiDeviceOfInput(0);
    select(kPad);
    MIDIInputAssignment* first = midiInput(pad, 77, "/Engine/Deck1/Deck/Play");
    midiOutput(pad, 78, "/Engine/Deck2/Deck/Play");
    op->assignmentsChanged();
    ASSERT_EQ(rowList().size(), 3);

    // The path is taken from the assignment before the request deletes it. After this, first must
    // not be used, which is why the later requests spell the path out.
    request("DeleteAssignment", first->getPathToProperty());
    EXPECT_TRUE(pad->getInputAssignmentList().isEmpty());
    // The headline loses 0x2000 together with the deck 1 input and keeps 0x1000 plus 0x80000 for
    // the deck 2 output, giving 0x81000.
    EXPECT_EQ(rows(), lines({"Engine|255|0x81000", "Deck2 - Play|1|0xa"}));
    EXPECT_EQ(text("DeleteAssignment"), QStringLiteral("/Engine/Device1/Assignment77")) << "the request stays";

    // The same text again is no new request: an assignment that took the path meanwhile stays.
    midiInput(pad, 77, "/Engine/Deck1/Deck/Play");
    request("DeleteAssignment", QStringLiteral("/Engine/Device1/Assignment77"));
    EXPECT_EQ(pad->getInputAssignmentList().size(), 1);

    // A different text is a new request again, and the same control deletes outputs as well as
    // inputs.
    request("DeleteAssignment", QStringLiteral("/Engine/Device1/Assignment78"));
    EXPECT_TRUE(pad->getOutputAssignmentList().isEmpty());
}

TEST_F(AssignmentEditor, DuplicateCopiesTheWholeRecordOntoADeviceOfItsKind)
{
    ports.addController("Pad");
    start();
    MIDIDevice* pad = handler->midiDeviceOfInput(0);
    select(kPad);
    MIDIInputAssignment* fader = midiInput(pad, 40, "/Engine/Deck1/Mixer/Volume");
    // A message and a condition are set besides the target, so that comparing whole records later
    // would show a copy that carries over only the path.
    fader->setInputMessage(MIDIInputAssignment::ControlChange, 7, -1, 2);
    fader->addCondition("Shift");
    fader->setConditionState("Shift", "Pressed");
    MIDIOutputAssignment* lamp = midiOutput(pad, 41, "/Engine/Deck2/Deck/Play");
    KeyInputAssignment* space = key(42, "/Engine/Deck1/Deck/Play");

    request("DuplicateAssignment", fader->getPathToProperty());
    const QString copy = QStringLiteral("/Engine/Device1/Assignment500000");
    EXPECT_EQ(text("LatestAssignment"), copy);
    EXPECT_EQ(text("DuplicateAssignment"), QString()) << "carried out: emptied";
    EXPECT_EQ(record(copy), record(fader->getPathToProperty())) << "target, message and conditions alike";
    ASSERT_EQ(pad->getInputAssignmentList().size(), 2);
    // The copy is appended behind the original, so it is at index 1. The records compare equal
    // although the numbers are 40 and 500000, so the number is part of the path and not of the
    // record.
    MIDIInputAssignment* copied = pad->getInputAssignmentList().at(1);
    EXPECT_EQ(copied->getMsgIndex(), 7);
    EXPECT_EQ(copied->getConditionState("Shift"), QStringLiteral("Pressed"));
    // No assignmentsChanged() call comes before this: the request itself rebuilt the list, which
    // now shows the lamp too. The key made on the keyboard is missing because the pad is selected.
    EXPECT_EQ(rows(),
              lines({"Engine|255|0x83000", "Deck1 - Volume|0|0x5", "Deck1 - Volume|0|0x5", "Deck2 - Play|1|0xa"}));

    request("DuplicateAssignment", lamp->getPathToProperty());
    EXPECT_EQ(text("LatestAssignment"), QStringLiteral("/Engine/Device1/Assignment500001"));
    ASSERT_EQ(pad->getOutputAssignmentList().size(), 2);
    EXPECT_EQ(pad->getOutputAssignmentList().at(1)->getSourcePath(), QStringLiteral("/Engine/Deck2/Deck/Play"));

    // A key cannot go onto a controller, nor a control onto the keyboard: refused, said once.
    struct Refusal
    {
        QString device;
        QString source;
    };
    const Refusal refusals[] = {{kPad, space->getPathToProperty()}, {"Keyboard", fader->getPathToProperty()}};
    for (const Refusal& r : refusals) {
        // The selected device is the target of a duplicate, so changing the selection is what
        // makes the same kind of request valid or refused.
        select(r.device);
        // A fresh capture for each round keeps the count at one message per refusal instead of
        // adding up over the loop.
        LogCapture log;
        request("DuplicateAssignment", r.source);
        EXPECT_EQ(log.count("cannot duplicate"), 1) << r.device.toStdString();
        // The text is emptied after a refusal as well, so asking again with the same path counts
        // as a new request; the key's path, refused for the pad, is sent once more below for the
        // keyboard.
        EXPECT_EQ(text("DuplicateAssignment"), QString()) << r.device.toStdString();
    }
    EXPECT_EQ(pad->getInputAssignmentList().size(), 2);
    EXPECT_EQ(keyboard->getInputAssignmentList().size(), 1);
    EXPECT_EQ(op->nextAssignmentNumber(), 500002) << "no number used up";

    // On the keyboard a key record copies.
    request("DuplicateAssignment", space->getPathToProperty());
    EXPECT_EQ(text("LatestAssignment"), QStringLiteral("/Engine/Device0/Assignment500002"));
    ASSERT_EQ(keyboard->getInputAssignmentList().size(), 2);
    EXPECT_EQ(record("/Engine/Device0/Assignment500002"), record(space->getPathToProperty()));

    // A path that holds no record copies nothing and makes no property.
    request("DuplicateAssignment", QStringLiteral("/Engine/Device0/Assignment999"));
    // Looking up the source must not create a property as a side effect, or an empty record would
    // remain at a path that never had an assignment.
    EXPECT_FALSE(ports.rig.map()->propertyExists("/Engine/Device0/Assignment999"));
    EXPECT_EQ(keyboard->getInputAssignmentList().size(), 2);
}

TEST_F(AssignmentEditor, ControllerMappingSavesClearsLoadsAndResetsThroughRealFiles)
{
    ports.addController("Pad");
    start();
    MIDIDevice* pad = handler->midiDeviceOfInput(0);
    select(kPad);
    EXPECT_FALSE(node<ActionTriggerTranslator>("ResetAssignment")->editable()) << "no factory mapping for it";

    midiInput(pad, 50, "/Engine/Deck1/Deck/Play")->setMsgIndex(1);
    midiInput(pad, 51, "/Engine/Deck2/Deck/Play")->setMsgIndex(2);
    // The snapshot input never shows as a row, so it is followed through the file and the device's
    // list: it is the third element saved and the one assignment left by the clear.
    midiInput(pad, 52, "/Engine/Deck1/Deck/Cue")->setTellExpression(true);
    op->assignmentsChanged();

    const QString saved = scratch("Saved.xml");
    request("SaveAssignment", saved);
    EXPECT_EQ(elementCount(saved, "PellorMIDIInputAssignment"), 3);
    EXPECT_EQ(text("SaveAssignment"), QString());

    press("ClearAssignment");
    ASSERT_EQ(pad->getInputAssignmentList().size(), 1) << "the snapshot assignment stays";
    EXPECT_TRUE(pad->getInputAssignmentList().at(0)->isSnapshotAssignment());
    EXPECT_EQ(rows(), std::string());

    request("LoadAssignment", saved);
    EXPECT_EQ(text("LoadAssignment"), QString());
    // Two deck bits meet in the headline: 0x1000 plus 0x2000 plus 0x4000 gives 0x7000. The
    // snapshot read from the same file stays unlisted.
    EXPECT_EQ(rows(), lines({"Engine|255|0x7000", "Deck1 - Play|0|0x5", "Deck2 - Play|0|0x9"}));

    // With a factory file the reset is offered and reads it.
    writeAll(preset(ControllerDeviceHandler::assignmentFileName(kPad)), controllerFile(2, 20));
    // The file was written while the pad was selected. Leaving and selecting the pad again makes
    // the editor look anew for a factory mapping, after which the reset is offered.
    select("Keyboard");
    select(kPad);
    EXPECT_TRUE(node<ActionTriggerTranslator>("ResetAssignment")->editable());
    press("ResetAssignment");
    QList<int> indices;
    for (MIDIInputAssignment* input : pad->getInputAssignmentList())
        if (!input->isSnapshotAssignment())
            indices << input->getMsgIndex();
    // Indices 20 and 21 come from the factory file and 1 and 2 from the loaded one, so this shows
    // that the reset replaces the mapping instead of adding to it. Snapshots are filtered out
    // beforehand.
    EXPECT_EQ(indices, (QList<int> {20, 21}));
    EXPECT_EQ(rows(), lines({"Engine|255|0x3000", "Deck1 - Volume|0|0x5", "Deck1 - Volume|0|0x5"}));

    // An action left on is not carried out again when the editor only changes whether it is offered.
    node<ActionTriggerTranslator>("ResetAssignment")->toggle(true);
    // The extra assignment makes an unwanted reset visible: switching the action on reset the
    // mapping once, this adds one more, and a second reset during the changes of selection would
    // bring the count down again.
    press("NewInputAssignment");
    const int count = pad->getInputAssignmentList().size();
    select("Keyboard");
    select(kPad);
    EXPECT_EQ(pad->getInputAssignmentList().size(), count);
    node<ActionTriggerTranslator>("ResetAssignment")->toggle(false);
}

TEST_F(AssignmentEditor, KeyboardMappingSavesClearsLoadsAndResetsThroughRealFiles)
{
    writeAll(preset("KeyboardAssignments.xml"),
             "<PellorKeyboardAssignments><KeyAssignment Key=\"65\" DestinationPath=\"/Engine/Deck1/Deck/Play\"/>"
             "</PellorKeyboardAssignments>");
    start();
    // Unlike the pad, which needs a factory file of its own before a reset is offered, the
    // keyboard has the reset available right after the start.
    EXPECT_TRUE(node<ActionTriggerTranslator>("ResetAssignment")->editable()) << "the keyboard always has one";
    ASSERT_EQ(keyboard->getInputAssignmentList().size(), 1) << "the factory file at the first start";
    key(60, "/Engine/Deck2/Deck/Play");
    key(61, "/Engine/ControlStates/Shift");

    const QString saved = scratch("Keys.xml");
    request("SaveAssignment", saved);
    // One assignment from the factory file and two made here give three. Tags are matched by their
    // full name, so the enclosing element is not counted.
    EXPECT_EQ(elementCount(saved, "KeyAssignment"), 3);
    press("ClearAssignment");
    // Nothing remains here, as none of the keyboard's assignments was marked as a snapshot.
    EXPECT_TRUE(keyboard->getInputAssignmentList().isEmpty());
    EXPECT_EQ(rows(), std::string());
    request("LoadAssignment", saved);
    EXPECT_EQ(keyboard->getInputAssignmentList().size(), 3);
    EXPECT_EQ(rows(),
              lines({"Engine|255|0x7000", "Deck1 - Play|2|0x5", "Deck2 - Play|2|0x9", "Control States|255|0x21000",
                     "Shift|2|0x41"}));
    press("ResetAssignment");
    // The loaded file held three assignments and the factory file holds one, so a count of one
    // shows that the two extra keys were dropped.
    EXPECT_EQ(keyboard->getInputAssignmentList().size(), 1);
    EXPECT_EQ(rows(), lines({"Engine|255|0x3000", "Deck1 - Play|2|0x5"}));
}

TEST_F(AssignmentEditor, FeedbackRequestTakesAControlNameAndAnOutputRecord)
{
    // The device information has to be on disk before start(), when the controllers are set up.
    // With it the controller is listed as "Alpha Mixer", while the pad without any keeps its port
    // name.
    ports.writeFile(QStringLiteral("factory/DeviceInfoFiles/Alpha.xml"),
                    "<DeviceInfo><OutputMIDIMessage Name=\"Play Lamp\" MsgType=\"Note\" Index=\"11\" Channel=\"2\"/>"
                    "<OutputMIDIMessage Name=\"Tempo\" MsgType=\"Time\" Index=\"3\"/></DeviceInfo>");
    ports.addController("Alpha", controllerstest::alphaAnswer());
    ports.addController("Pad");
    start();
    EXPECT_EQ(deviceNames(), (QStringList {"Keyboard", "Alpha Mixer", kPad}));
    auto* names = node<StringListTranslator>("OutputClearNames");

    select("Alpha Mixer");
    // The blank entry in front makes index 0 mean that nothing is chosen; that is the index the
    // list returns to after each request.
    EXPECT_EQ(names->getQStringList(), (QStringList {"", "Play Lamp", "Tempo"}));
    EXPECT_TRUE(names->editable());
    press("NewOutputAssignment");
    const QString output = text("LatestAssignment");
    MIDIOutputAssignment* lamp = handler->midiDeviceOfInput(0)->getOutputAssignmentList().at(0);
    // The type is remembered as it was after creation, so the refusals can be checked without
    // assuming a particular default.
    const int before = int(lamp->getAssignmentType());

    // Anything but a name and a record path, the name not "Empty": nothing set up.
    const QString refused[] = {"Empty," + output, "Play Lamp", "Play Lamp," + output + ",x", "," + output,
                               "Play Lamp,"};
    // The cases are the reserved name, a missing comma, a third part, an empty name and an empty
    // path. Index 1 is set before each request so that finding 0 afterwards shows the refusal
    // reset the list.
    for (const QString& selection : refused) {
        names->setCurrentIdx(1);
        request("MIDIOutputClearNameSelection", selection);
        EXPECT_EQ(int(lamp->getAssignmentType()), before) << selection.toStdString();
        EXPECT_EQ(names->currentIdx(), 0) << selection.toStdString();
        EXPECT_EQ(text("MIDIOutputClearNameSelection"), QString()) << selection.toStdString();
    }

    // "Tempo" is chosen in the list while the request names "Play Lamp". The lamp gets the Note
    // message with index 11 and channel 2, so the request's text decides and not the list's
    // position.
    names->setCurrentIdx(2);
    request("MIDIOutputClearNameSelection", "Play Lamp," + output);
    EXPECT_EQ(lamp->getAssignmentType(), MIDIOutputAssignment::NoteVelocity);
    EXPECT_EQ(lamp->getAssignmentIndex(), 11);
    EXPECT_EQ(lamp->getAssignmentChannel(), 2);
    EXPECT_EQ(names->currentIdx(), 0);
    EXPECT_EQ(text("MIDIOutputClearNameSelection"), QString());

    // A controller without device information offers no names; the keyboard leaves them.
    select(kPad);
    EXPECT_FALSE(names->editable());
    const QStringList padNames = names->getQStringList();
    // The keyboard has no outputs to offer names for, so the list is expected to stay as the pad
    // left it and is compared with the copy taken just before.
    select("Keyboard");
    EXPECT_EQ(names->getQStringList(), padNames);
}

// --- threads ---------------------------------------------------------------------------------

TEST_F(AssignmentEditor, RebuildFromAnotherThreadWhileTheEditorClearsStaysConsistent)
{
    ports.addController("Pad");
    start();
    MIDIDevice* pad = handler->midiDeviceOfInput(0);
    select(kPad);

    // What a MIDI learn does on the read thread: a new assignment made and set up under the
    // device's lock, then the list rebuilt.
    const auto learnOne = [&](int number) {
        {
            // The lock covers creation and set-up together, so another thread honouring it cannot
            // meet an assignment without its destination. The inner braces release it before the
            // rebuild is requested.
            ControllerDevice::AssignmentsLock lock(pad);
            MIDIInputAssignment* input = pad->createInputAssignment(number, nullptr, QString());
            input->setDestinationPath(QStringLiteral("/Engine/Deck1/Deck/Play"));
        }
        op->assignmentsChanged();
    };

    // The rebuild asked for there runs on the application thread, where QML binds to the rows.
    std::thread([&] { learnOne(90000); }).join();
    EXPECT_TRUE(ports.children(kOp + "Assignments").isEmpty()) << "not rebuilt on the asking thread";
    // Runs the rebuild queued by the other thread. Without this the row list would stay empty, as
    // the check above shows.
    QCoreApplication::processEvents();
    const QStringList first = ports.children(kOp + "Assignments");
    // One headline and the one learned assignment; the ASSERT also keeps the thread check below
    // from passing over an empty list.
    ASSERT_EQ(first.size(), 2);
    for (const QString& path : first)
        EXPECT_EQ(ports.property(path)->translator()->thread(), QCoreApplication::instance()->thread())
            << path.toStdString();

    std::atomic<bool> done {false};
    std::thread learning([&] {
        // The learned numbers 100000 to 100199 stay clear of 90000 used above and of the editor's
        // own numbers from 500000 on, so the two threads never ask for the same record path.
        for (int i = 0; i < 200; ++i)
            learnOne(100000 + i);
        done.store(true);
    });
    int rounds = 0;
    // At least 20 rounds run even if the learning thread finishes early, and the editor keeps
    // working for as long as that thread does.
    while (!done.load() || rounds < 20) {
        // Rounds 0, 3, 6 and so on clear the mapping and the two between add an assignment, so
        // removal and creation both overlap with learning.
        press(rounds % 3 == 0 ? QStringLiteral("ClearAssignment") : QStringLiteral("NewInputAssignment"));
        // Has to be an EXPECT: an ASSERT would leave the test with learning still joinable, and
        // destroying a joinable std::thread ends the program.
        EXPECT_TRUE(rowList().filter(QStringLiteral("<no record")).isEmpty());
        ++rounds;
    }
    // After the join no other thread changes the device, so its list can be read below without the
    // lock.
    learning.join();

    // Rebuilds requested by the last learned assignments may still be queued; they have to run
    // before the rows are compared with the device.
    QCoreApplication::processEvents();
    const QStringList shown = rowList();
    int listed = 0;
    for (const QString& row : shown)
        listed += row.contains(QStringLiteral("|255|")) ? 0 : 1;
    // Rows that are not headlines must match the device's inputs one for one. This works because
    // the test makes no outputs and no snapshots, which the list would count differently.
    EXPECT_EQ(listed, pad->getInputAssignmentList().size());
}

} // namespace AssignmentOperatorTest_cpp
