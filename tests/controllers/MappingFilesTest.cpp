// Mapping files on disk: what a store writes, how it replaces the old file, what a restore
// reads back (and leaves alone when it cannot), and which file a device gets when it is
// switched on, off, reset, and at start-up and exit.
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyPressEvent.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/MidiPortsRig.h"
#include "tests/controllers/support/ShippedAssignmentFiles.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QFileInfo>
#include <QPair>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace MappingFilesTest_cpp {

using controllerstest::MidiPortsRig;

// A file that cannot be opened and a file without content both come back as an empty array. The
// tests use this to compare a missing file with empty bytes.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE ends only this helper, so a test goes on after a failed write, with the failure
// recorded. Folders are not created here: the target folder must exist already. The file is closed
// when the local QFile goes out of scope, so the bytes are in place before the handler opens the
// same path.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

/** An element as text independent of attribute order: tag, sorted attributes, children. */
QString canonical(const QDomElement& element)
{
    // Example: <a y="2" x="1"><b/></a> gives a[x=1,y=2](b[]).
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + "=" + map.item(i).nodeValue();
    // QDomNamedNodeMap promises no order of its attributes, so without the sort two equal elements
    // could give different texts.
    attributes.sort();
    QString text = element.tagName() + "[" + attributes.join(",") + "]";
    // Children are taken in document order, so elements that swap places do make a difference;
    // only attributes may move. Comments and other node kinds are left out.
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            text += "(" + canonical(child.toElement()) + ")";
        else if (child.isText())
            text += "'" + child.toText().data().trimmed() + "'";
    }
    // Text is trimmed on its way in, so indentation around a value does not count, but whitespace
    // between elements can still leave an empty pair of quotes.
    return text;
}

// A file that does not parse gives a fixed text that no parsed file can give, since a tag name
// cannot begin with "<". Two unreadable files compare equal, so a comparison says something once
// one side is known to parse.
QString canonicalFile(const QString& path)
{
    QDomDocument doc;
    if (!doc.setContent(readAll(path)))
        return QStringLiteral("<unreadable>");
    return canonical(doc.documentElement());
}

/** A controller file with count inputs on controllers first, first+1, ... */
QByteArray inputsFile(int count, int first = 1)
{
    // The number of inputs and their indices act as a fingerprint: inputsFile(2, 20) holds the
    // controllers 20 and 21, so a test can tell from the assignments alone which file was read.
    QByteArray xml = "<PellorMIDIDeviceAssignments>\n";
    for (int i = 0; i < count; ++i)
        xml += "<PellorMIDIInputAssignment InputType=\"ControlChange\" ControllerType=\"Fader\" InputIndex1=\""
            + QByteArray::number(first + i) + "\"/>\n";
    return xml + "</PellorMIDIDeviceAssignments>\n";
}

// Each test gets a rig with a folder of its own. Files a start-up should find, controllers and
// controls are set up first, then start() brings up the handler, and from there on the tests work
// through the handler and look at the files it leaves. The user and preset folders are those the
// handler searches by itself, while scratch paths are handed to it.
class MappingFiles : public ::testing::Test
{
protected:
    // writeAll() opens files but makes no folders, so the preset folder has to be there before a
    // test puts a file in it. mkpath() makes both levels at once.
    void SetUp() override { QDir(ports.folder.path()).mkpath(QStringLiteral("factory/PresetAssignmentFiles")); }

    /** The rig's controllers analysed at start-up. */
    ControllerDeviceHandler* start()
    {
        // Controllers and mapping files for start-up must be in place before this point, because
        // init() is where the devices and their files are read.
        handler = ports.start();
        handler->init(true);
        return handler;
    }
    // No folder is made here or in SetUp() for this path, so the user folder is expected to exist
    // from the rig already.
    QString user(const QString& name) const { return QDir(ports.folder.path()).filePath("user/" + name); }
    QString preset(const QString& name) const
    {
        return QDir(ports.folder.path()).filePath("factory/PresetAssignmentFiles/" + name);
    }
    // The root of the rig's folder, outside both the user and the preset folder, so a file here is
    // used only when a test passes its path.
    QString scratch(const QString& name) const { return QDir(ports.folder.path()).filePath(name); }

    // The indices come in the order of the device's list, and most callers compare them with a
    // literal list, so the order counts. A test that does not care about it sorts first.
    static QList<int> inputIndices(MIDIDevice* device)
    {
        QList<int> indices;
        for (MIDIInputAssignment* assignment : device->getInputAssignmentList())
            indices << assignment->getMsgIndex();
        return indices;
    }

    MidiPortsRig ports;
    // Null until start() has run. The fixture does not delete it; it is the pointer the rig
    // returned.
    ControllerDeviceHandler* handler = nullptr;
};

// Checks the written bytes and then the parsed document: the bytes pin the doctype line and the
// indentation, which a DOM comparison would not show, and the DOM pins the order of the elements.
TEST_F(MappingFiles, ControllerFileHoldsInputsDelayAndOutputsInOrder)
{
    ports.addController("Pad");
    start();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    // The pointer is used right below, so the test has to stop here when the controller was not
    // recognised.
    ASSERT_NE(device, nullptr);
    device->createInputAssignment(100, nullptr, QString())->setMsgIndex(7);
    device->createOutputAssignment(101, nullptr)->setSourcePath("/Engine/Deck1/Deck/Play");
    device->setSyncDelay(30);

    const QString path = scratch("Pad.xml");
    ASSERT_TRUE(handler->storeMIDIAssignments(device, path));
    // The store writes to a file with this suffix first and then puts it in place of the target,
    // so after a success nothing of it may be left.
    EXPECT_FALSE(QFileInfo::exists(path + ".temp"));
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith("<!DOCTYPE PellorMIDIDeviceAssignments>\n<PellorMIDIDeviceAssignments>\n"))
        << bytes.constData();
    EXPECT_TRUE(bytes.contains("\n <PellorMIDIInputAssignment ")) << "one space per level";
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(bytes));
    QStringList order;
    // Only the children directly below the root are walked, so the order is that of the top level:
    // inputs, then the delay, then outputs.
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        order << e.tagName();
    EXPECT_EQ(order,
              (QStringList {"PellorMIDIInputAssignment", "InitialOutputSendDelay", "PellorMIDIOutputAssignment"}));
    EXPECT_EQ(doc.elementsByTagName("InitialOutputSendDelay").at(0).toElement().text(), "30");

    // No delay element unless the delay is above 0.
    device->setSyncDelay(0);
    // The same path is stored again on purpose: the file still holds the delay of 30, so its
    // absence afterwards shows that the old content is replaced as a whole and not merged.
    ASSERT_TRUE(handler->storeMIDIAssignments(device, path));
    EXPECT_FALSE(readAll(path).contains("InitialOutputSendDelay"));
    // Without a device the store reports failure instead of writing an empty file.
    EXPECT_FALSE(handler->storeMIDIAssignments(nullptr, path));
}

TEST_F(MappingFiles, KeyboardFileRoundTripsAndAnEmptyOneIsStillAFile)
{
    start();
    KeyboardDevice* keyboard = handler->keyboardDevice();
    const QString path = scratch("Keys.xml");
    // The rig has neither a user nor a preset keyboard file here, so the keyboard has no keys
    // after start-up. The store still succeeds, and the root is written as a self-closing element.
    ASSERT_TRUE(handler->storeKeyboardAssignments(path)) << "no assignments: an empty root";
    EXPECT_TRUE(readAll(path).startsWith("<!DOCTYPE PellorKeyboardAssignments>\n<PellorKeyboardAssignments/>"))
        << readAll(path).constData();

    keyboard->createInputAssignment(50)->setDestinationPath("/Engine/Deck1/Deck/Play");
    keyboard->createInputAssignment(51)->setDestinationPath("/Engine/Deck2/Deck/Play");
    ASSERT_TRUE(handler->storeKeyboardAssignments(path));
    // The reference is taken from what the store wrote, before the keys are deleted.
    const QString stored = canonicalFile(path);
    // With the list emptied first, the two keys counted below can only come from the file.
    keyboard->deleteAllAssignments(true);
    ASSERT_TRUE(handler->restoreKeyboardAssignments(path));
    EXPECT_EQ(keyboard->getInputAssignmentList().size(), 2);
    // A second file name keeps the first result out of the way, so the comparison is between two
    // separate stores with a restore in between.
    ASSERT_TRUE(handler->storeKeyboardAssignments(scratch("Keys2.xml")));
    EXPECT_EQ(canonicalFile(scratch("Keys2.xml")), stored);
}

// Follows one target path through the ways a store can meet trouble: a blocked temporary file, a
// stale one, a damaged old file and a missing folder. The device's index 9 and the old file's
// index 3 tell new content from old.
TEST_F(MappingFiles, SafeWriteReplacesOnlyAVerifiedFile)
{
    ports.addController("Pad");
    start();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    device->createInputAssignment(100, nullptr, QString())->setMsgIndex(9);
    const QString path = scratch("Safe.xml");
    const QByteArray old = "<PellorMIDIDeviceAssignments><PellorMIDIInputAssignment InputIndex1=\"3\"/>"
                           "</PellorMIDIDeviceAssignments>\n";

    // A directory in the way of the temporary file: the store fails, the old file stays.
    writeAll(path, old);
    // A directory of that name cannot be opened as a file, which makes the first step of the store
    // fail before the target is touched.
    ASSERT_TRUE(QDir().mkpath(path + ".temp"));
    {
        // Takes the log lines of the expected failure, for this block only, so that output from
        // the later steps is not swallowed with it.
        LogCapture quiet;
        EXPECT_FALSE(handler->storeMIDIAssignments(device, path));
    }
    EXPECT_EQ(readAll(path), old);
    // The directory has to go, or the next step could not write a plain file under the same name.
    ASSERT_TRUE(QDir(path + ".temp").removeRecursively());

    // A stale temporary file from an interrupted store is simply overwritten.
    writeAll(path + ".temp", "half a file <PellorMIDIInput");
    ASSERT_TRUE(handler->storeMIDIAssignments(device, path));
    EXPECT_FALSE(QFileInfo::exists(path + ".temp"));
    // 9 is the device's own index; the old file held 3, so this shows the new content arrived.
    EXPECT_TRUE(readAll(path).contains("InputIndex1=\"9\""));
    EXPECT_FALSE(QFileInfo::exists(path + ".broken")) << "a readable old file is just replaced";

    // An old file that does not parse is kept aside rather than lost.
    writeAll(path, "<PellorMIDIDeviceAssignments><oops>");
    {
        LogCapture quiet;
        // A damaged old file does not make the store fail: it is put aside, and the new mapping is
        // written as usual.
        ASSERT_TRUE(handler->storeMIDIAssignments(device, path));
    }
    // The damaged bytes are compared in full, because the copy is meant to be what the user had
    // and not a repaired form of it.
    EXPECT_EQ(readAll(path + ".broken"), QByteArray("<PellorMIDIDeviceAssignments><oops>"));
    EXPECT_TRUE(readAll(path).contains("InputIndex1=\"9\""));

    // A folder that does not exist: nothing written anywhere.
    EXPECT_FALSE(handler->storeMIDIAssignments(device, scratch("missing/Safe.xml")));
}

// Runs the same broken files through the controller restore and the keyboard restore. Each must
// report failure without first clearing the assignments in use, so a mapping survives a failed
// load.
TEST_F(MappingFiles, UnreadableFilesLeaveAssignmentsAndFilesAlone)
{
    ports.addController("Pad");
    start();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    device->createInputAssignment(100, nullptr, QString())->setMsgIndex(5);
    handler->keyboardDevice()->createInputAssignment(60);

    struct Case
    {
        const char* name;
        // The one value serves twice: it is what is written, and it is what readAll() must return
        // afterwards. For the missing file that works because readAll() gives empty bytes when
        // there is no file.
        QByteArray bytes; // empty: no file
        const char* logged;
    };
    // The entities case is well-formed XML, yet it is refused with the same message as a file that
    // cannot be parsed, so a mapping file must not declare entities.
    const Case cases[] = {
        {"missing", QByteArray(), "Cannot open Input Assignment file"},
        {"truncated", "<PellorMIDIDeviceAssignments><PellorMIDIInputAssignment", "Cannot init dom document!"},
        {"entities", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", "Cannot init dom document!"},
        {"not xml", "\xff\xfe garbage", "Cannot init dom document!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a file name of its own, so the missing case does not find a file left by
        // another.
        const QString path = scratch(QString("bad-%1.xml").arg(c.name));
        if (!c.bytes.isEmpty())
            writeAll(path, c.bytes);
        LogCapture log;
        // Switched on before the restore, so that a failure path that leaves incoming MIDI off
        // would show in the check below.
        device->setIncomingMIDIActive(true);
        EXPECT_FALSE(handler->restoreMIDIAssignments(device, path));
        EXPECT_TRUE(log.contains(c.logged)) << log.messages().join("\n").toStdString();
        EXPECT_TRUE(log.contains(path)) << "the line names the file";
        // The list still holds the one index set at the start, which shows that the old
        // assignments are not cleared before the file is known to parse.
        EXPECT_EQ(inputIndices(device), QList<int> {5});
        EXPECT_TRUE(device->incomingMIDIActive()) << "incoming MIDI back as it was";
        EXPECT_EQ(readAll(path), c.bytes) << "the file is left as it was";

        // The same file goes to the keyboard, whose single key must stay too.
        EXPECT_FALSE(handler->restoreKeyboardAssignments(path));
        EXPECT_EQ(handler->keyboardDevice()->getInputAssignmentList().size(), 1);
    }
    EXPECT_FALSE(handler->restoreMIDIAssignments(nullptr, scratch("bad-missing.xml")));

    // A successful restore puts a switched-off input back to off as well.
    writeAll(scratch("good.xml"), inputsFile(1));
    // The counterpart to the loop: there the input was on and stayed on, here it is off and stays
    // off. Together they show that the earlier state is put back and not simply set to on.
    device->setIncomingMIDIActive(false);
    EXPECT_TRUE(handler->restoreMIDIAssignments(device, scratch("good.xml")));
    EXPECT_FALSE(device->incomingMIDIActive());
}

// Covers what a restore leaves in place: assignments marked as snapshots, and a sync delay the
// file says nothing about. It also shows that elements are found by their tag and not by their
// position below a known root.
TEST_F(MappingFiles, RestoreKeepsSnapshotsAndReadsAnyRoot)
{
    ports.addController("Pad");
    start();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    MIDIInputAssignment* snapshot = device->createInputAssignment(100, nullptr, QString());
    snapshot->setMsgIndex(40);
    // This flag is the one difference that matters between the assignments 40 and 41, and it is
    // what saves 40 when the restore clears the list.
    snapshot->setTellExpression(true);
    device->createInputAssignment(102, nullptr, QString())->setMsgIndex(41);
    device->setSyncDelay(25);

    // Another root name and no delay element: the assignments are found, the delay stays.
    writeAll(scratch("other.xml"),
             "<Whatever><x><PellorMIDIInputAssignment InputType=\"ControlChange\" "
             "InputIndex1=\"8\"/></x></Whatever>");
    // The input sits one level down, inside <x>, and is still read, so the search is not limited
    // to the children of the root.
    ASSERT_TRUE(handler->restoreMIDIAssignments(device, scratch("other.xml")));
    QList<int> indices = inputIndices(device);
    // The check is about which assignments are present, not whether the kept one comes before or
    // after the one just read.
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (QList<int> {8, 40})) << "the snapshot assignment stays, the ordinary one goes";
    EXPECT_EQ(device->syncDelay(), 25);

    // Leading digits of the delay text.
    writeAll(scratch("delay.xml"), "<a><InitialOutputSendDelay> 3ms</InitialOutputSendDelay></a>");
    ASSERT_TRUE(handler->restoreMIDIAssignments(device, scratch("delay.xml")));
    // The blank before the digit is skipped and the letters after it are ignored: " 3ms" reads as
    // 3.
    EXPECT_EQ(device->syncDelay(), 3);
    writeAll(scratch("delay.xml"), "<a><InitialOutputSendDelay>soon</InitialOutputSendDelay></a>");
    ASSERT_TRUE(handler->restoreMIDIAssignments(device, scratch("delay.xml")));
    // An element without digits sets the delay to 0, unlike a missing element, which would have
    // left the 3 from the step before.
    EXPECT_EQ(device->syncDelay(), 0);
}

// Takes a mapping with a two-index fader, a relative control with conditions, a button, a delay
// and outputs through restore and store. Counts and a few attributes show that the first pass lost
// nothing important; the second pass shows that the result is stable.
TEST_F(MappingFiles, ControllerRoundTripsElementForElement)
{
    ports.addController("Pad");
    start();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    const QByteArray file = R"(<!DOCTYPE PellorMIDIDeviceAssignments>
<PellorMIDIDeviceAssignments>
 <PellorMIDIInputAssignment DestinationPath="/Engine/Deck1/Volume" ControllerType="Fader" InputType="ControlChange" InputIndex1="7" InputIndex2="39" InputChannel="2"/>
 <PellorMIDIInputAssignment DestinationPath="/Engine/Deck1/Jog" ControllerType="Relative" JogInteraction="RelativeChange" JogType="B" InputType="ControlChange" InputIndex1="16" ConditionOperator="Or">
  <Condition Name="Shift" Value="Pressed"/>
  <Condition Name="Alt" Value="Released"/>
 </PellorMIDIInputAssignment>
 <PellorMIDIInputAssignment DestinationPath="/Engine/Deck1/Deck/Play" ControllerType="Button" ButtonInteraction="ToggleValues" InputType="Note" InputIndex1="36" InputChannel="0"/>
 <InitialOutputSendDelay>2</InitialOutputSendDelay>
 <PellorMIDIOutputAssignment SourcePath="/Engine/Deck1/Deck/Play" Mode="ShowValue" OutputType="NoteOnNoteOff" OutputIndex="36" OutputChannel="0"/>
 <PellorMIDIOutputAssignment SourcePath="/Engine/Deck1/Volume" Mode="ShowValue" OutputType="ControlChange" OutputIndex="7" OutputChannel="1"/>
</PellorMIDIDeviceAssignments>
)";
    writeAll(scratch("in.xml"), file);
    ASSERT_TRUE(handler->restoreMIDIAssignments(device, scratch("in.xml")));
    // The counts are asserted before the store, so a loss while reading is reported as such and
    // not as a fault in writing.
    ASSERT_EQ(device->getInputAssignmentList().size(), 3);
    ASSERT_EQ(device->getOutputAssignmentList().size(), 2);
    ASSERT_TRUE(handler->storeMIDIAssignments(device, scratch("a.xml")));

    QDomDocument a;
    ASSERT_TRUE(a.setContent(readAll(scratch("a.xml"))));
    EXPECT_EQ(a.elementsByTagName("PellorMIDIInputAssignment").count(), 3);
    EXPECT_EQ(a.elementsByTagName("PellorMIDIOutputAssignment").count(), 2);
    EXPECT_EQ(a.elementsByTagName("Condition").count(), 2);
    const QDomElement fine = a.elementsByTagName("PellorMIDIInputAssignment").at(0).toElement();
    // InputIndex2 belongs to the first input alone, so it would be easy to drop without a check of
    // its own.
    EXPECT_EQ(fine.attribute("InputIndex2"), "39");
    EXPECT_EQ(a.elementsByTagName("PellorMIDIInputAssignment").at(1).toElement().attribute("ControllerType"),
              "Relative");
    EXPECT_EQ(a.elementsByTagName("InitialOutputSendDelay").at(0).toElement().text(), "2");

    // A second device reading what the first wrote writes the same elements again.
    device->deleteAllAssignments(true);
    // The device has just been emptied, so everything written to b.xml comes from a.xml and
    // nothing is left over from the first restore.
    ASSERT_TRUE(handler->restoreMIDIAssignments(device, scratch("a.xml")));
    ASSERT_TRUE(handler->storeMIDIAssignments(device, scratch("b.xml")));
    // The reference is the first store and not the hand-written input, whose choice of attributes
    // a store need not repeat. The canonical form leaves attribute order out of the comparison.
    EXPECT_EQ(canonicalFile(scratch("b.xml")), canonicalFile(scratch("a.xml")));
}

TEST_F(MappingFiles, SwitchOnTriesTheShownNameThenTheShortenedOne)
{
    // Two units of one model: shown as "Alpha Mixer" and "Alpha Mixer (2)".
    ports.addController("Alpha", controllerstest::alphaAnswer());
    ports.addController("Alpha", controllerstest::alphaAnswer());
    ports.addController("Pad 2");
    start();
    // The names decide the file names below. The first two controllers answered with their model
    // and are shown by it, the second with a number added; the third gave no answer and keeps its
    // port name.
    ASSERT_EQ(handler->getConnectedMidiDeviceNameList(),
              (QStringList {"Alpha Mixer", "Alpha Mixer (2)", "Midi::In::Pad 2"}));
    MIDIDevice* second = handler->midiDeviceOfInput(1);
    MIDIDevice* pad = handler->midiDeviceOfInput(2);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(pad, nullptr);

    // Each candidate file holds a different number of inputs; the first one found wins.
    struct Case
    {
        // The letters say which of the four files exist in a round, and the files hold 1, 2, 3 and
        // 4 inputs in that order, so the number read tells which one was chosen.
        const char* files; // u: user own, p: preset own, U: user shortened, P: preset shortened
        int expected;      // inputs read; 0: nothing read
    };
    // From round to round the file that won before is left out, which walks down the whole
    // ranking: own name in the user folder, own name in the preset folder, then the shortened name
    // in the same two folders.
    const Case cases[] = {{"upUP", 1}, {"pUP", 2}, {"UP", 3}, {"P", 4}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        const QString files = c.files;
        // The files of the round before have to go, since a better ranked one left behind would
        // win again.
        for (const QString& path : {user("AlphaMixer(2)Assignments.xml"), preset("AlphaMixer(2)Assignments.xml"),
                                    user("AlphaMixerAssignments.xml"), preset("AlphaMixerAssignments.xml")})
            QFile::remove(path);
        // The comparison is case-sensitive, so 'u' and 'U' select different files.
        if (files.contains('u'))
            writeAll(user("AlphaMixer(2)Assignments.xml"), inputsFile(1));
        if (files.contains('p'))
            writeAll(preset("AlphaMixer(2)Assignments.xml"), inputsFile(2));
        if (files.contains('U'))
            writeAll(user("AlphaMixerAssignments.xml"), inputsFile(3));
        if (files.contains('P'))
            writeAll(preset("AlphaMixerAssignments.xml"), inputsFile(4));
        // Emptied for each round so that the count is what this round read. In the last round,
        // without files, it has to stay 0.
        second->deleteAllAssignments(true);
        LogCapture quiet;
        // The result says whether a file was read at all, so it must be false exactly when no
        // candidate exists.
        EXPECT_EQ(handler->_restoreMIDIAssignmentsOfInput(second, 1), c.expected > 0);
        EXPECT_EQ(second->getInputAssignmentList().size(), c.expected);
    }

    // "Pad 2" has a digit of its own: "Midi::In::Pad2" shortened is "Midi::In::P".
    writeAll(preset("Midi::In::PAssignments.xml"), inputsFile(2));
    {
        LogCapture quiet;
        // Both examples fit a cut of three characters: "AlphaMixer(2)" loses "(2)", and
        // "Midi::In::Pad2" loses "ad2". The cut does not look at whether the name ends in a number
        // in brackets.
        EXPECT_TRUE(handler->_restoreMIDIAssignmentsOfInput(pad, 2));
    }
    EXPECT_EQ(pad->getInputAssignmentList().size(), 2);
    // Blanks are removed and the ending is added; the number in brackets stays, so two units of
    // one model have separate files.
    EXPECT_EQ(ControllerDeviceHandler::assignmentFileName("My Pad (2)"), "MyPad(2)Assignments.xml");
}

// A reset reads preset files only, first under the full name and then under the name without its
// number. The indices 77, 20, 21 and 30 mark which source the assignments came from.
TEST_F(MappingFiles, ResetCutsTheNumberingSuffixAndLeavesAssignmentsWithoutAPreset)
{
    ports.addController("Alpha", controllerstest::alphaAnswer());
    ports.addController("Alpha", controllerstest::alphaAnswer());
    start();
    MIDIDevice* second = handler->midiDeviceOfInput(1);
    ASSERT_NE(second, nullptr);
    second->deleteAllAssignments(true);
    // An index that none of the files in this test holds, so its survival shows that the reset
    // left the list alone.
    second->createInputAssignment(100, nullptr, QString())->setMsgIndex(77);

    {
        LogCapture quiet;
        handler->resetAssignmentFile(second, 0);
    }
    EXPECT_EQ(inputIndices(second), QList<int> {77}) << "no preset file: nothing changes";
    EXPECT_FALSE(handler->deviceHasPresetAssignmentFile(second, 0));
    // The last argument selects the kind of device. 1, which the keyboard tests use for a reset,
    // gives true although this test has written no keyboard preset; 2 gives false.
    EXPECT_TRUE(handler->deviceHasPresetAssignmentFile(second, 1));
    EXPECT_FALSE(handler->deviceHasPresetAssignmentFile(second, 2));

    // "AlphaMixer(2)" falls back to the model's "AlphaMixer" file.
    writeAll(preset("AlphaMixerAssignments.xml"), inputsFile(2, 20));
    {
        LogCapture quiet;
        handler->resetAssignmentFile(second, 0);
    }
    // The reset replaces rather than adds: 77 is gone and only the two inputs of the model's file
    // remain.
    EXPECT_EQ(inputIndices(second), (QList<int> {20, 21}));
    EXPECT_FALSE(handler->deviceHasPresetAssignmentFile(second, 0)) << "the fallback is not its own file";

    // With a file under the full name present as well, that one wins over the model's file, which
    // is still there.
    writeAll(preset("AlphaMixer(2)Assignments.xml"), inputsFile(1, 30));
    handler->resetAssignmentFile(second, 0);
    EXPECT_EQ(inputIndices(second), QList<int> {30});
    EXPECT_TRUE(handler->deviceHasPresetAssignmentFile(second, 0));

    // The editor's load and save to a path of the user's choosing.
    handler->saveAssignmentFile(second, 0, scratch("chosen.xml"));
    // Cleared so that 30 in the last check has to come from the saved file.
    second->deleteAllAssignments(true);
    handler->loadAssignmentFile(second, 0, scratch("chosen.xml"));
    EXPECT_EQ(inputIndices(second), QList<int> {30});
}

// Follows one mapping through a session: read at start-up, written on switching off, read on
// switching on, written on exit. Each stage adds one assignment, so the growing count shows that
// nothing was lost on the way.
TEST_F(MappingFiles, SwitchingOnLoadsSwitchingOffAndExitStore)
{
    ports.addController("Alpha", controllerstest::alphaAnswer());
    writeAll(user("AlphaMixerAssignments.xml"), inputsFile(2, 10));
    // The keyboard at start-up: the preset file when the user has none.
    writeAll(preset("KeyboardAssignments.xml"),
             "<PellorKeyboardAssignments><KeyAssignment Key=\"65\"/>"
             "</PellorKeyboardAssignments>");
    start();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    ASSERT_NE(device, nullptr);
    // inputsFile(2, 10) gives the controllers 10 and 11, so this is the user's file and not an
    // empty start.
    EXPECT_EQ(inputIndices(device), (QList<int> {10, 11}));
    EXPECT_TRUE(device->incomingMIDIActive());
    EXPECT_EQ(handler->keyboardDevice()->getInputAssignmentList().size(), 1);

    device->createInputAssignment(200, nullptr, QString())->setMsgIndex(12);
    ports.deviceSwitch("Alpha Mixer")->toggle(false);
    // Switching off takes the device away from its input, so the pointer held since start-up must
    // not be used after this; it is fetched again once the device is back.
    ASSERT_EQ(handler->midiDeviceOfInput(0), nullptr);
    QDomDocument stored;
    ASSERT_TRUE(stored.setContent(readAll(user("AlphaMixerAssignments.xml"))));
    // Two inputs from the file and the one added make three, so the store happened on switching
    // off without a call to it.
    EXPECT_EQ(stored.elementsByTagName("PellorMIDIInputAssignment").count(), 3) << "stored in the user folder";

    ports.deviceSwitch("Alpha Mixer")->toggle(true);
    device = handler->midiDeviceOfInput(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(inputIndices(device), (QList<int> {10, 11, 12}));

    device->createInputAssignment(300, nullptr, QString())->setMsgIndex(13);
    handler->keyboardDevice()->createInputAssignment(301);
    // The device is still switched on here, so the exit has to store it without relying on the
    // switch.
    handler->prepareExit();
    ASSERT_TRUE(stored.setContent(readAll(user("AlphaMixerAssignments.xml"))));
    EXPECT_EQ(stored.elementsByTagName("PellorMIDIInputAssignment").count(), 4);
    ASSERT_TRUE(stored.setContent(readAll(user("KeyboardAssignments.xml"))));
    // The key from the preset file and the new one. Both go to the user folder although the first
    // was read from the preset folder.
    EXPECT_EQ(stored.elementsByTagName("KeyAssignment").count(), 2);
}

// The user's file holds two keys and the preset file one, so the size of the list alone tells
// which was read.
TEST_F(MappingFiles, KeyboardAtStartPrefersTheUserFile)
{
    writeAll(user("KeyboardAssignments.xml"),
             "<PellorKeyboardAssignments><KeyAssignment Key=\"65\"/>"
             "<KeyAssignment Key=\"66\"/></PellorKeyboardAssignments>");
    writeAll(preset("KeyboardAssignments.xml"),
             "<PellorKeyboardAssignments><KeyAssignment Key=\"65\"/>"
             "</PellorKeyboardAssignments>");
    start();
    EXPECT_EQ(handler->keyboardDevice()->getInputAssignmentList().size(), 2);
    // Makes three keys, so that the single key after the reset shows that the list was replaced
    // and not added to.
    handler->keyboardDevice()->createInputAssignment(500);
    handler->resetAssignmentFile(handler->keyboardDevice(), 1);
    EXPECT_EQ(handler->keyboardDevice()->getInputAssignmentList().size(), 1) << "reset reads the preset file";
}

TEST_F(MappingFiles, AKeyWithANumberNoOneCanMeanIsRefusedAndTheRestOfTheFileKept)
{
    // A crossfader travelling from -12 to 12 in its own units, as a step counts them.
    ports.rig.makeFader(QStringLiteral("/Engine/Master/Crossfader"));
    // The crossfader was made before this, because the checks on a step need a control with a
    // known travel.
    start();
    KeyboardDevice* keyboard = handler->keyboardDevice();
    struct Case
    {
        const char* what;
        const char* attributes; // of the middle key, between two good ones
    };
    // Each case breaks one attribute. The limits differ by attribute: a step is measured against
    // the crossfader's travel of 24, so 25 is refused, while a key value runs from 0 to 1, so -0.5
    // is refused even though it would lie within -12 to 12. Key numbers and places have limits of
    // their own, and places stop at 128.
    const Case cases[] = {
        {"a crossfader value beyond any float", R"(Key="88" KeyInteraction="SetToValue" KeyValue1="1e308")"},
        {"nan on a volume key", R"(Key="86" KeyInteraction="SetToValue" KeyValue1="nan")"},
        {"infinity as the second value", R"(Key="86" KeyInteraction="ToggleValues" KeyValue2="-inf")"},
        {"a value below the travel", R"(Key="86" KeyInteraction="SetToValue" KeyValue1="-0.5")"},
        {"a step of nothing", R"(Key="86" KeyInteraction="IncValue" IncDecResolution="0")"},
        {"a fine step beyond the travel", R"(Key="86" KeyInteraction="DecValue" IncDecFineResolution="25")"},
        {"a negative play key", R"(Key="-7" KeyInteraction="ToggleValues")"},
        {"a play key beyond any key number", R"(Key="99999999999" KeyInteraction="ToggleValues")"},
        {"a play key that is no number", R"(Key="P" KeyInteraction="ToggleValues")"},
        {"a key number no keyboard gives", R"(Key="99999" KeyInteraction="SetToValue")"},
        {"a control character for a key", R"(Key="7" KeyInteraction="SetToValue")"},
        {"a place no keyboard has", R"(Key="300" UseScanCode="True" KeyInteraction="SetToValue")"},
        {"a place just above A's", R"(Key="129" UseScanCode="True" KeyInteraction="SetToValue")"},
    };
    const QString path = scratch("Refused.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(path,
                 QByteArray("<PellorKeyboardAssignments>\n"
                            " <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" Key=\"65\"/>\n"
                            " <KeyAssignment DestinationPath=\"/Engine/Master/Crossfader\" ")
                     + c.attributes
                     + "/>\n"
                       " <KeyAssignment DestinationPath=\"/Engine/Deck2/Deck/Play\" Key=\"66\" "
                       "KeyInteraction=\"SetToValue\" KeyValue1=\"0.25\"/>\n"
                       "</PellorKeyboardAssignments>\n");
        LogCapture log;
        // The restore as a whole succeeds even though one key is refused; only a file that cannot
        // be read makes it fail.
        ASSERT_TRUE(handler->restoreKeyboardAssignments(path));
        QStringList kept;
        for (KeyInputAssignment* a : keyboard->getInputAssignmentList())
            kept << QStringLiteral("%1:%2").arg(a->getDestinationPath()).arg(a->getAssignmentKey());
        // The list holds just the two good keys in file order, so the refused one left no entry
        // behind, and the keys of the round before were replaced.
        EXPECT_EQ(kept, (QStringList {"/Engine/Deck1/Deck/Play:65", "/Engine/Deck2/Deck/Play:66"}));
        // The key after the refused one keeps its own value, which shows that reading went on
        // properly with the next element.
        EXPECT_FLOAT_EQ(keyboard->getInputAssignmentList().value(1)->getKeyValue1(), 0.25f);
        EXPECT_EQ(log.count("Refusing the key assignment at line 3 of " + path), 1)
            << log.messages().join("\n").toStdString();
        // Together with the count above, this allows one log line for each refused key and nothing
        // besides it.
        EXPECT_EQ(log.messages().size(), 1) << log.messages().join("\n").toStdString();
    }

    // Values at the ends of the travel, an unbound key and a whole step are what they say;
    // and every kind of key a keyboard gives is a key: a letter, Escape, a place (A's
    // among them, kept as 128), a character of another script, an accented one.
    writeAll(path, R"(<PellorKeyboardAssignments>
        <KeyAssignment Key="0" KeyValue1="0" KeyValue2="1" IncDecResolution="1" IncDecFineResolution="1e-3"/>
        <KeyAssignment Key="81"/>
        <KeyAssignment Key="16777216"/>
        <KeyAssignment Key="12" UseScanCode="True"/>
        <KeyAssignment Key="126" UseScanCode="True"/>
        <KeyAssignment Key="128" UseScanCode="True"/>
        <KeyAssignment Key="1040"/>
        <KeyAssignment Key="201"/>
        </PellorKeyboardAssignments>)");
    LogCapture log;
    ASSERT_TRUE(handler->restoreKeyboardAssignments(path));
    // All eight keys are kept. The places include 128, the highest one allowed, where the refused
    // cases above had 129.
    EXPECT_EQ(keyboard->getInputAssignmentList().size(), 8);
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join("\n").toStdString();
}

TEST_F(MappingFiles, TheBoxOfKeysLeftOutNamesEachControlAsTheLearnBarDoesAndListsThemAll)
{
    // Made before start-up so that the step of 30 is measured against a travel of 24, from -12 to
    // 12, and refused for that reason.
    ports.rig.makeFader(QStringLiteral("/Engine/Master/Crossfader"));
    writeAll(user("KeyboardAssignments.xml"), R"(<PellorKeyboardAssignments>
        <KeyAssignment DestinationPath="/Engine/Deck1/Deck/Play" Key="99999"/>
        <KeyAssignment DestinationPath="/Engine/Deck2/Mixer/EqHigh" Key="66" KeyValue1="nan"/>
        <KeyAssignment DestinationPath="/Engine/Master/Crossfader" Key="67" IncDecResolution="30"/>
        <KeyAssignment DestinationPath="/Engine/Deck3/Deck/KeyTempoLock" Key="-1"/>
        <KeyAssignment DestinationPath="/Engine/Browser/MoveToNextItem" Key="500" UseScanCode="True"/>
        <KeyAssignment DestinationPath="/Engine/Deck4/Deck/Play" Key="68"/>
        </PellorKeyboardAssignments>)");
    {
        // The keys are refused during start-up, before there is a way to show a notice, so the
        // notice has to wait for the box maker set below.
        LogCapture quiet;
        start();
    }
    ASSERT_EQ(handler->keyboardDevice()->getInputAssignmentList().size(), 1);
    QStringList shown;
    // Setting the maker shows the waiting notice at once, within this call, which is why the list
    // can be checked on the next line.
    handler->setNoticeBoxMaker([&](const QString&, const QString& text) { shown << text; });
    ASSERT_EQ(shown.size(), 1);
    const QString said = shown.first();
    // Entries ending in a line break pin the whole line of the notice; the others pin only its
    // beginning, because more text follows. Control names replace the paths: Deck1 is shown as
    // Deck A, and KeyTempoLock as Key Lock.
    const char* const lines[] = {
        "5 keys of the keyboard mapping could not be used and were left out:\n",
        "Line 2, Deck A Play: Key=\"99999\" is not the code of a key a keyboard sends\n",
        "Line 3, Deck B Eq High: KeyValue1=\"nan\"",
        "Line 4, Crossfader: IncDecResolution=\"30\" is not a step above 0 up to 24",
        "Line 5, Deck C Key Lock: Key=\"-1\" is not the code of a key a keyboard sends\n",
        "Line 6, Library Move To Next Item: Key=\"500\" is not the place of a key on a keyboard\n",
    };
    for (const char* line : lines)
        EXPECT_TRUE(said.contains(QLatin1String(line))) << line << " is not in:\n" << said.toStdString();
    // The loop finds the lines anywhere in the text, so this adds that the count comes first.
    EXPECT_TRUE(said.startsWith(QLatin1String(lines[0]))) << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("/Engine/"))) << said.toStdString();
    // U+2026 is the ellipsis character; its absence shows that the list of five is not cut short.
    EXPECT_FALSE(said.contains(QChar(0x2026))) << said.toStdString();

    // One key is counted as one.
    shown.clear();
    writeAll(user("KeyboardAssignments.xml"), R"(<PellorKeyboardAssignments>
        <KeyAssignment DestinationPath="/Engine/Deck1/Deck/Play" Key="12" UseScanCode="True"/>
        <KeyAssignment DestinationPath="/Engine/Deck4/Deck/Play" Key="7"/>
        </PellorKeyboardAssignments>)");
    {
        LogCapture quiet;
        // The box maker is in place now, so the notice appears during the restore itself. The
        // first key is a valid place, and the second is a control character and is refused.
        ASSERT_TRUE(handler->restoreKeyboardAssignments(user("KeyboardAssignments.xml")));
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QLatin1String(
        "1 key of the keyboard mapping could not be used and was left out:\nLine 3, Deck D Play: Key=\"7\"")))
        << shown.first().toStdString();
}

// A store that walked a hash to write attributes would give another order whenever the hash seed
// changes. Storing the same keys under several seeds in one process stands for several runs of the
// program.
TEST_F(MappingFiles, AStoredKeyboardMappingIsTheSameBytesAtEveryStoreOfEveryRun)
{
    start();
    // Keys with many attributes and conditions, as learned keys and snapshot keys have them.
    writeAll(scratch("Keys.xml"), R"(<PellorKeyboardAssignments>
        <KeyAssignment DestinationPath="/Engine/Master/Crossfader" Key="7" UseScanCode="True" KeyInteraction="IncValue"
            IncDecResolution="1.2" IncDecFineResolution="0.12" AutoRepeat="On" DeckSwitch="Left" ResetOnDeckSwitch="On">
          <Condition Name="Shift" Value="Released"/><Condition Name="Control" Value="Pressed"/>
        </KeyAssignment>
        <KeyAssignment DestinationPath="/Engine/Deck1/Deck/Play" Key="12" UseScanCode="True" KeyInteraction="ToggleValues"
            KeyValue1="1" KeyValue2="0" TellExpression="True" ConditionOperator="Or"/>
        </PellorKeyboardAssignments>)");
    // The attributes in this file stand in another order than the one expected below, with
    // UseScanCode third, so the final check shows that the order is set by the store and not
    // carried over.
    ASSERT_TRUE(handler->restoreKeyboardAssignments(scratch("Keys.xml")));

    // Each run of the program hashes with a seed of its own.
    const int seed = qGlobalQHashSeed();
    QList<QByteArray> stored;
    for (const int runSeed : {1, 2, 3, 4}) {
        // The seed takes part in how Qt's hash containers arrange their entries, so with it the
        // order in which such a container is walked can change.
        qSetGlobalQHashSeed(runSeed);
        const QString path = scratch(QStringLiteral("Stored%1.xml").arg(runSeed));
        // An EXPECT and not an ASSERT, because leaving the test here would skip the line that puts
        // the seed back.
        EXPECT_TRUE(handler->storeKeyboardAssignments(path));
        stored << readAll(path);
    }
    // The seed is global to the process, so tests that run later would otherwise work with the
    // last value of the loop.
    qSetGlobalQHashSeed(seed);
    for (const QByteArray& bytes : stored)
        EXPECT_EQ(bytes, stored.first());
    // In the order the element's table gives.
    EXPECT_TRUE(stored.first().contains(
        "<KeyAssignment DestinationPath=\"/Engine/Master/Crossfader\" Key=\"7\" IncDecResolution=\"1.2\" "
        "IncDecFineResolution=\"0.12\" KeyInteraction=\"IncValue\" AutoRepeat=\"On\" UseScanCode=\"True\" "
        "DeckSwitch=\"Left\" ResetOnDeckSwitch=\"On\">\n  <Condition Name=\"Shift\" Value=\"Released\"/>"))
        << stored.first().constData();
}

/** A step on a destination, and whether a file may hold it. */
struct StepCase
{
    const char* what;
    const char* destination;
    // Kept as text, since it is pasted into the file as it stands and may be something that is no
    // number, such as "nan".
    const char* step;
    // True means that the key is kept with exactly this step; false means that the whole key is
    // left out, not just its step.
    bool taken;
};

// The upper limit of a step depends on the control it is bound to: the width of its range for a
// plain fader, 1 for a decibel scale, and none where there is nothing to measure. The test changes
// one attribute at a time against all of these.
TEST_F(MappingFiles, AStepIsInTheUnitsOfTheControlItStepsUpToItsWholeTravel)
{
    const QString level = QStringLiteral("/Engine/Test/Level");
    const QString decibel = QStringLiteral("/Engine/Test/Decibel");
    const QString toggle = QStringLiteral("/Engine/Test/Toggle");
    ports.rig.makeFader(level); // -12 to 12
    // The scale runs from -60 to 6 dB, but its steps are measured on the normalized travel from 0
    // to 1. That is why 1.5 is refused here although it would be a small part of 66 dB.
    ports.rig.property(decibel)->replace(
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -60.0f, 6.0f, 0.0f, "%.1f dB",
                                                      NormalizedFloatTranslator::Decibel),
        true);
    ports.rig.makeTwoState(toggle);
    start();
    // For the fader from -12 to 12 the travel is 24: 1.2 is a twentieth of it, 24 itself is still
    // allowed, and 24.5 is not. A step of 5 passes on the switch and on the missing control
    // because no travel is known there, but nan is refused regardless.
    const StepCase cases[] = {
        {"a twentieth of a fader's travel", "/Engine/Test/Level", "1.2", true},
        {"steps above 1 of its own units", "/Engine/Test/Level", "5", true},
        {"its whole travel", "/Engine/Test/Level", "24", true},
        {"beyond its travel", "/Engine/Test/Level", "24.5", false},
        {"nothing", "/Engine/Test/Level", "0", false},
        {"backwards", "/Engine/Test/Level", "-1.2", false},
        {"a level on a decibel scale steps through its normalized travel", "/Engine/Test/Decibel", "0.05", true},
        {"and no further", "/Engine/Test/Decibel", "1.5", false},
        {"a switch has no travel to measure", "/Engine/Test/Toggle", "5", true},
        {"nor a control not there", "/Engine/Test/Nothing", "5", true},
        {"but nan is no step anywhere", "/Engine/Test/Toggle", "nan", false},
    };
    const QString path = scratch("Steps.xml");
    for (const StepCase& c : cases) {
        // The coarse and the fine step follow the same rule, so each case is run once for either
        // attribute.
        for (const char* field : {"IncDecResolution", "IncDecFineResolution"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + field);
            writeAll(path,
                     QStringLiteral(R"(<PellorKeyboardAssignments>
                <KeyAssignment DestinationPath="%1" Key="81" KeyInteraction="IncValue" %2="%3"/>
                </PellorKeyboardAssignments>)")
                         .arg(QLatin1String(c.destination), QLatin1String(field), QLatin1String(c.step))
                         .toUtf8());
            LogCapture log;
            ASSERT_TRUE(handler->restoreKeyboardAssignments(path));
            const KeyboardDevice::AssignmentList keys = handler->keyboardDevice()->getInputAssignmentList();
            // Asserted, because front() below must not be called on an empty list.
            ASSERT_EQ(keys.size(), c.taken ? 1 : 0) << log.messages().join("\n").toStdString();
            if (c.taken) {
                // Reads back the step that was written in this round; the other one was not in the
                // file.
                const float read = QString(field) == "IncDecResolution" ? keys.front()->getResolution()
                                                                        : keys.front()->getFineResolution();
                EXPECT_FLOAT_EQ(read, QString(c.step).toFloat());
            }
        }
    }
}

// A user file with unusable keys is copied aside before the next store can drop them, and the user
// is told once. A file from another place is reported as well but gets no copy, since the program
// does not overwrite it by itself.
TEST_F(MappingFiles, KeysLeftOutOfTheUsersMappingAreKeptBesideItAndSaidOnce)
{
    const QString file = user("KeyboardAssignments.xml");
    const QByteArray mapping = "<PellorKeyboardAssignments>\n"
                               " <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" Key=\"65\"/>\n"
                               " <KeyAssignment DestinationPath=\"/Engine/Deck2/Deck/Play\" Key=\"66\" "
                               "KeyInteraction=\"SetToValue\" KeyValue1=\"nan\"/>\n"
                               "</PellorKeyboardAssignments>\n";
    // An older kept file is already there, to show that the new copy moves it along instead of
    // overwriting it.
    writeAll(file + ".broken", "an older damaged one");
    writeAll(file, mapping);
    {
        LogCapture quiet;
        start();
    }
    ASSERT_EQ(handler->keyboardDevice()->getInputAssignmentList().size(), 1);
    // The copy holds the whole mapping with the good key too, byte for byte, and not just the key
    // that was refused.
    EXPECT_EQ(readAll(file + ".broken"), mapping) << "no copy of what the user had";
    EXPECT_EQ(readAll(file + ".broken.1"), QByteArray("an older damaged one"));

    // Said once, when there is a window to say it in: which key, and where it was kept.
    QList<QPair<QString, QString>> shown;
    handler->setNoticeBoxMaker([&](const QString& title, const QString& text) { shown.append({title, text}); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).first, "Keys left out of the keyboard mapping");
    const QString said = shown.at(0).second;
    EXPECT_TRUE(said.contains("Line 3, Deck B Play: KeyValue1=\"nan\"")) << said.toStdString();
    // The notice names the copy, so the user can find the lost key again.
    EXPECT_TRUE(said.contains("\"KeyboardAssignments.xml.broken\"")) << said.toStdString();
    handler->setNoticeBoxMaker([&](const QString& title, const QString& text) { shown.append({title, text}); });
    // Setting a maker a second time shows nothing, since the waiting notice was used up by the
    // first.
    EXPECT_EQ(shown.size(), 1);

    // The next store writes the keys in use; the copy keeps the one left out.
    ASSERT_TRUE(handler->storeKeyboardAssignments(file));
    // The refused key is not among the keys in use, so from here on only the copy still has it.
    EXPECT_FALSE(readAll(file).contains("nan"));
    // The replaced file was readable, so this store puts nothing aside and the copy is not pushed
    // along.
    EXPECT_EQ(readAll(file + ".broken"), mapping);

    // A file loaded from elsewhere is told of, and left as it is.
    const QString elsewhere = scratch("Elsewhere.xml");
    writeAll(elsewhere, mapping);
    {
        LogCapture quiet;
        ASSERT_TRUE(handler->restoreKeyboardAssignments(elsewhere));
    }
    // The maker is still set, so the second notice comes from the restore directly.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.at(1).second.contains("\"Elsewhere.xml\" itself is unchanged"))
        << shown.at(1).second.toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere + ".broken"));
    EXPECT_EQ(readAll(elsewhere), mapping);
    // The maker refers to the local list, so it is taken away before the list goes out of scope.
    handler->setNoticeBoxMaker(nullptr);
}

// The file must be written when learn mode ends. The test makes no store call and does not call
// prepareExit(), so the learn itself has to have caused the write.
TEST_F(MappingFiles, ALearnedKeyIsInTheUserFileAsSoonAsTheLearnEndsWithoutAQuit)
{
    const QString play = QStringLiteral("/Engine/Deck1/Deck/Play");
    ports.rig.makeTwoState(play);
    ports.learner->setRootPath(controllerstest::shippedAssignmentFolder());
    start();
    const QString file = user("KeyboardAssignments.xml");
    // With no file beforehand, whatever is found at the end was written by the learn.
    ASSERT_FALSE(QFileInfo::exists(file));

    // The skin names the control to the learner, the user presses Q, learn mode goes off.
    ports.rig.translator<StringTranslator>("/Engine/AssignmentLearner/LearnPath")->setString(play);
    // Both halves of the keystroke are sent, as a keyboard would do it.
    for (const std::int32_t type : {KeyPressEvent::Press, KeyPressEvent::Release}) {
        KeyPressEvent event;
        event.type = type;
        event.key = Qt::Key_Q;
        event.scanCode = 12;
        handler->handleKeyPressEvent(&event);
    }
    ports.rig.translator<StringTranslator>("/Engine/AssignmentLearner/LearnPath")->setString(QString());
    // Checked before the file, to tell a key that was not learned from one that was learned but
    // not stored.
    ASSERT_EQ(handler->keyboardDevice()->getInputAssignmentList().size(), 1) << "Q was not learned";

    QDomDocument stored;
    ASSERT_TRUE(stored.setContent(readAll(file))) << "nothing written before a quit";
    const QDomNodeList keys = stored.elementsByTagName("KeyAssignment");
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys.at(0).toElement().attribute("DestinationPath"), play);
    // The place of the key is stored, 12 as in the event, and not Qt's code for Q, which is 81.
    EXPECT_EQ(keys.at(0).toElement().attribute("Key"), "12");
    EXPECT_FALSE(QFileInfo::exists(file + ".temp"));
}

TEST_F(MappingFiles, ADamagedKeyboardFileIsKeptAsTheNewestBrokenOneAndSaidOnce)
{
    writeAll(preset("KeyboardAssignments.xml"),
             "<PellorKeyboardAssignments><KeyAssignment Key=\"49\"/></PellorKeyboardAssignments>");
    const QString file = user("KeyboardAssignments.xml");
    // Two damaged files from earlier starts, older and older.
    writeAll(file + ".broken", "second");
    writeAll(file + ".broken.1", "first");
    // The file breaks off inside a tag, so it cannot be parsed at all. This differs from a
    // readable file with a few bad keys, of which the good ones are used.
    writeAll(file, "<PellorKeyboardAssignments><KeyAssignment Key=\"65\"");
    {
        LogCapture quiet;
        start();
    }
    QList<int> keys;
    for (KeyInputAssignment* a : handler->keyboardDevice()->getInputAssignmentList())
        keys << a->getAssignmentKey();
    // 49 is the key of the preset file; the damaged user file had 65, so nothing was salvaged from
    // it.
    EXPECT_EQ(keys, QList<int> {49}) << "the factory keys are in use";
    // The damaged file is moved and not copied, so there is no user file until the next store.
    EXPECT_FALSE(QFileInfo::exists(file));
    // Each kept file moves up by one: "second" goes from .broken to .broken.1 and "first" from
    // .broken.1 to .broken.2, which leaves .broken free for the newest.
    EXPECT_EQ(readAll(file + ".broken"), QByteArray("<PellorKeyboardAssignments><KeyAssignment Key=\"65\""));
    EXPECT_EQ(readAll(file + ".broken.1"), QByteArray("second"));
    EXPECT_EQ(readAll(file + ".broken.2"), QByteArray("first"));

    // Said once, when there is a window to say it in.
    QList<QPair<QString, QString>> shown;
    handler->setNoticeBoxMaker([&](const QString& title, const QString& text) { shown.append({title, text}); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).first, "Keyboard mapping damaged");
    EXPECT_TRUE(shown.at(0).second.contains("factory keys")) << shown.at(0).second.toStdString();
    EXPECT_TRUE(shown.at(0).second.contains("\"KeyboardAssignments.xml.broken\"")) << shown.at(0).second.toStdString();
    // A new maker gets no repeat of a notice that has been shown.
    handler->setNoticeBoxMaker([&](const QString& title, const QString& text) { shown.append({title, text}); });
    EXPECT_EQ(shown.size(), 1);

    // The next store writes the factory keys afresh and keeps every damaged file.
    ASSERT_TRUE(handler->storeKeyboardAssignments(file));
    EXPECT_TRUE(readAll(file).contains("Key=\"49\""));
    // There was no file left to replace, so the store moves none of the kept ones along.
    EXPECT_EQ(readAll(file + ".broken.2"), QByteArray("first"));
}

TEST_F(MappingFiles, DamagedFilesKeptAsideAreBoundedAndTheOldestGoesFirst)
{
    ports.addController("Pad");
    start();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    device->createInputAssignment(100, nullptr, QString())->setMsgIndex(9);
    const QString path = scratch("Pad.xml");
    // Seven damaged versions in a row, each kept as the store replaces it.
    for (int version = 1; version <= 7; ++version) {
        // Written over the good file that the store of the round before left there, so every round
        // finds a damaged file to put aside.
        writeAll(path, "<damaged " + QByteArray::number(version));
        LogCapture quiet;
        ASSERT_TRUE(handler->storeMIDIAssignments(device, path));
    }
    EXPECT_EQ(readAll(path + ".broken"), QByteArray("<damaged 7"));
    // Generation n holds version 7 - n: .broken.1 has version 6 and .broken.4 has version 3. With
    // .broken itself that makes five kept files, and versions 1 and 2 are gone.
    for (int generation = 1; generation <= 4; ++generation)
        EXPECT_EQ(readAll(path + ".broken." + QString::number(generation)),
                  "<damaged " + QByteArray::number(7 - generation));
    EXPECT_FALSE(QFileInfo::exists(path + ".broken.5"));
}

TEST_F(MappingFiles, OutputControlOfTheDeviceFileSetsUpAnOutputAssignment)
{
    // Written before the start, since the device information is looked up for the controller
    // analysed there. It lists one name twice with different data, so that the choice between the
    // two can be seen.
    ports.writeFile(QStringLiteral("factory/DeviceInfoFiles/Alpha.xml"),
                    "<DeviceInfo><OutputMIDIMessage Name=\"Play Lamp\" MsgType=\"Note\" Index=\"11\" Channel=\"2\"/>"
                    "<OutputMIDIMessage Name=\"Tempo\" MsgType=\"Time\" Index=\"3\"/>"
                    "<OutputMIDIMessage Name=\"Play Lamp\" MsgType=\"CC\" Index=\"99\"/></DeviceInfo>");
    ports.addController("Alpha", controllerstest::alphaAnswer());
    ports.addController("Pad");
    start();
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    ASSERT_NE(device, nullptr);
    // The list begins with an empty name and then follows the file, duplicates included, so an
    // entry's position is its position in the file plus one.
    EXPECT_EQ(handler->getMIDIDeviceOutputClearNames(device), (QStringList {"", "Play Lamp", "Tempo", "Play Lamp"}));
    EXPECT_EQ(handler->getMIDIDeviceOutputClearNames(handler->midiDeviceOfInput(1)), QStringList {""})
        << "no device information";
    EXPECT_EQ(handler->getMIDIDeviceInputClearNames(device), QStringList {""}) << "no input controls";

    MIDIOutputAssignment* lamp = device->createOutputAssignment(400, nullptr);
    // The assignment is passed by the path of its property and not by pointer, so the handler has
    // to find it from that path.
    handler->setupMIDIOutputAssignmentFromControlName(device, "Play Lamp", lamp->getPathToProperty());
    EXPECT_EQ(lamp->getAssignmentType(), MIDIOutputAssignment::NoteVelocity) << "the first control of the name";
    // The second "Play Lamp" has index 99, so 11 confirms the choice of the first.
    EXPECT_EQ(lamp->getAssignmentIndex(), 11);
    EXPECT_EQ(lamp->getAssignmentChannel(), 2) << "the device file and the record both count from 0";

    // No channel in the file: channel 0.
    handler->setupMIDIOutputAssignmentFromControlName(device, "Tempo", lamp->getPathToProperty());
    EXPECT_EQ(lamp->getAssignmentType(), MIDIOutputAssignment::Time);
    // The channel was 2 from the step before, so it is really set to 0 and not just left alone.
    EXPECT_EQ(lamp->getAssignmentChannel(), 0);
    EXPECT_EQ(lamp->getAssignmentIndex(), 3);

    // Unknown names and paths change nothing.
    handler->setupMIDIOutputAssignmentFromControlName(device, "play lamp", lamp->getPathToProperty());
    // Here the name is right and the path leads nowhere; the line above has a path that exists and
    // a name that differs in case only.
    handler->setupMIDIOutputAssignmentFromControlName(device, "Play Lamp", "/Engine/Nowhere");
    // A match would have turned the type back to NoteVelocity.
    EXPECT_EQ(lamp->getAssignmentType(), MIDIOutputAssignment::Time);

    // One assignment made on the device of an input, with its path.
    handler->createMIDIAssignment(0, true, nullptr, "/Engine/Deck1/Deck/Play");
    // The flag chooses the kind: true makes an input assignment with the path as destination,
    // false an output assignment with the path as source.
    handler->createMIDIAssignment(0, false, nullptr, "/Engine/Deck2/Deck/Play");
    // No device belongs to input 7, so the call must do nothing; the count of one input below
    // confirms it.
    handler->createMIDIAssignment(7, true, nullptr, "/Engine/Deck1/Deck/Play");
    ASSERT_EQ(device->getInputAssignmentList().size(), 1);
    EXPECT_EQ(device->getInputAssignmentList().at(0)->getDestinationPath(), "/Engine/Deck1/Deck/Play");
    // The lamp made earlier is the first, so the new assignment is at position 1.
    ASSERT_EQ(device->getOutputAssignmentList().size(), 2);
    EXPECT_EQ(device->getOutputAssignmentList().at(1)->getSourcePath(), "/Engine/Deck2/Deck/Play");
}

/** A learn of a key with a modifier held beside a factory key, on the mapping the program
    comes with or on one written before the factory keys had modifier conditions. */
struct FactoryKeyCase
{
    const char* what;
    // True puts a user file without conditions in place before start-up; false leaves only the
    // preset file.
    bool writtenBefore;
    // The Qt key code of the modifier; the place next to it is sent as the scan code of the same
    // event.
    int modifier;
    int modifierPlace;
    int keyWithModifier; ///< what Qt calls the 1 key with the modifier held
};

// Adds to the mapping fixture what is needed to play real keystrokes and to see which controls
// they switch. Each case runs with a rig of its own.
class FactoryKeysAndModifiers : public MappingFiles, public ::testing::WithParamInterface<FactoryKeyCase>
{
protected:
    /** The shipped keyboard mapping, or as mappings written before had it: without conditions. */
    static QByteArray shippedKeyboardMapping(bool writtenBefore)
    {
        const QByteArray shipped =
            readAll(QDir(controllerstest::shippedAssignmentFolder())
                        .filePath(QStringLiteral("PresetAssignmentFiles/KeyboardAssignments.xml")));
        if (!writtenBefore)
            return shipped;
        QDomDocument doc;
        if (!doc.setContent(shipped))
            return QByteArray();
        const QDomNodeList conditions = doc.elementsByTagName(QStringLiteral("Condition"));
        // The node list is live and shrinks as nodes are removed, so the first entry is taken
        // until none is left. Counting up an index would skip every second condition.
        while (!conditions.isEmpty())
            conditions.at(0).parentNode().removeChild(conditions.at(0));
        // A key of the user's own, written then too: it stays as it was.
        QDomElement own = doc.createElement(QStringLiteral("KeyAssignment"));
        own.setAttribute(QStringLiteral("DestinationPath"), QStringLiteral("/Engine/Deck2/Deck/Play"));
        // A place and not a key code, as the UseScanCode attribute below says.
        own.setAttribute(QStringLiteral("Key"), 38);
        own.setAttribute(QStringLiteral("KeyInteraction"), QStringLiteral("ToggleValues"));
        own.setAttribute(QStringLiteral("UseScanCode"), QStringLiteral("True"));
        doc.documentElement().appendChild(own);
        // Indented by one space for each level, as a stored mapping is.
        return doc.toByteArray(1);
    }
    void key(std::int32_t type, int qtKey, int place)
    {
        KeyPressEvent event;
        event.type = type;
        event.key = qtKey;
        event.scanCode = place;
        handler->handleKeyPressEvent(&event);
    }
    // Press and release of one key. A modifier is held by calling key() for its press before and
    // its release after a tap.
    void tap(int qtKey, int place)
    {
        key(KeyPressEvent::Press, qtKey, place);
        key(KeyPressEvent::Release, qtKey, place);
    }
    // The control must have been made with makeTwoState() for this path before it is asked for its
    // state.
    bool on(const char* path) { return ports.rig.translator<TwoStateTranslator>(QLatin1String(path))->state(); }
    void off(const char* path) { ports.rig.translator<TwoStateTranslator>(QLatin1String(path))->setValue(0.0f); }
    /** The keyboard's assignment to destination, or null. */
    KeyInputAssignment* keyOf(const char* destination)
    {
        // Gives the first match in list order. The pointer belongs to the keyboard, so after a
        // learn it is looked up afresh and not kept.
        for (KeyInputAssignment* a : handler->keyboardDevice()->getInputAssignmentList())
            if (a->getDestinationPath() == QLatin1String(destination))
                return a;
        return nullptr;
    }
};

// Learns the 1 key with a modifier held, then plays 1 alone and the modifier with 1. The two must
// stay apart: neither may take the other's key nor switch the other's control.
TEST_P(FactoryKeysAndModifiers, AFactoryKeyWithShiftOrCtrlHeldIsLearnedAsAKeyOfItsOwnAndBothWork)
{
    const FactoryKeyCase& c = GetParam();
    constexpr const char* load = "/Engine/Deck1/Deck/LoadTrackToDeck";
    constexpr const char* target = "/Engine/Deck1/Deck/KeyTempoLock";
    // The same place is sent with and without the modifier, so the two uses differ in the modifier
    // held and, with Shift, in the key code, but not in the physical key.
    constexpr int place1 = 18;
    for (const char* path : {load, target, "/Engine/Deck2/Deck/Play"})
        ports.rig.makeTwoState(QLatin1String(path));
    ports.learner->setRootPath(controllerstest::shippedAssignmentFolder());
    // The preset file has its conditions in every case. In the older cases the user's file is read
    // instead of it, as it comes first.
    writeAll(preset("KeyboardAssignments.xml"), shippedKeyboardMapping(false));
    if (c.writtenBefore)
        writeAll(user("KeyboardAssignments.xml"), shippedKeyboardMapping(true));
    start();
    ASSERT_NE(keyOf(load), nullptr) << "the factory's 1 was not read";
    // Reading the older file gives the factory's 1 the missing condition, by which it can be told
    // from 1 with Shift. The key added by the user has none and must get none, as it is not a
    // factory key.
    if (c.writtenBefore) {
        EXPECT_EQ(keyOf(load)->getConditionState("Shift"), "Released") << "the factory's 1 kept no condition";
        ASSERT_NE(keyOf("/Engine/Deck2/Deck/Play"), nullptr);
        EXPECT_TRUE(keyOf("/Engine/Deck2/Deck/Play")->getConditionList()->empty()) << "the user's own key changed";
    }

    // The modifier held, 1 learned for the key lock.
    ports.rig.translator<StringTranslator>("/Engine/AssignmentLearner/LearnPath")->setString(QLatin1String(target));
    // The modifier goes down first and comes up last, so it is held during the whole tap, as it is
    // when a user presses both.
    key(KeyPressEvent::Press, c.modifier, c.modifierPlace);
    tap(c.keyWithModifier, place1);
    key(KeyPressEvent::Release, c.modifier, c.modifierPlace);
    EXPECT_EQ(ports.text("/Engine/AssignmentLearner/LearnOutcome"), "Learned");
    EXPECT_EQ(ports.text("/Engine/AssignmentLearner/LearnKeyMovedFrom"), "") << "a key was taken";
    ASSERT_NE(keyOf(load), nullptr) << "learning took the factory's 1";
    ASSERT_NE(keyOf(target), nullptr);
    // The control is set to off first, so that being on later can only come from the keystrokes
    // that follow.
    off(target);

    // 1 alone loads deck A, the modifier with 1 switches the key lock.
    tap(Qt::Key_1, place1);
    EXPECT_TRUE(on(load)) << "1 no longer loads";
    EXPECT_FALSE(on(target)) << "1 alone switched the learned control";
    // Cleared after the first tap, or the last check could not tell whether the modifier with 1
    // had loaded as well.
    off(load);
    key(KeyPressEvent::Press, c.modifier, c.modifierPlace);
    tap(c.keyWithModifier, place1);
    key(KeyPressEvent::Release, c.modifier, c.modifierPlace);
    EXPECT_TRUE(on(target)) << "the modifier with 1 did not act";
    EXPECT_FALSE(on(load)) << "the modifier with 1 loaded too";

    // The user's mapping now holds the factory's 1 with its conditions.
    const QString stored = QString::fromUtf8(readAll(user("KeyboardAssignments.xml")));
    // No store is called for here, so the file is the one the learn wrote. The factory's 1 is in
    // it by its place, 18, with the Shift condition, also when the file read at start-up had no
    // conditions.
    EXPECT_TRUE(stored.contains(QLatin1String("DestinationPath=\"/Engine/Deck1/Deck/LoadTrackToDeck\" Key=\"18\" "
                                              "KeyInteraction=\"TriggerAction\" UseScanCode=\"True\">\n"
                                              "  <Condition Name=\"Shift\" Value=\"Released\"/>")))
        << stored.toStdString();
}

// Shift changes the key code that arrives, from 1 to the exclamation mark, while Ctrl leaves it at
// 1. Both are run, since a comparison by key code alone would treat them differently.
const FactoryKeyCase kFactoryKeyCases[] = {
    {"Shift, the factory's mapping", false, Qt::Key_Shift, 56, Qt::Key_Exclam},
    {"Ctrl, the factory's mapping", false, Qt::Key_Control, 59, Qt::Key_1},
    {"Shift, a mapping written before", true, Qt::Key_Shift, 56, Qt::Key_Exclam},
    {"Ctrl, a mapping written before", true, Qt::Key_Control, 59, Qt::Key_1},
};
// Runs the test once for each case and builds the test names from the descriptions, which must
// therefore stay different from each other once blanks and punctuation are gone.
INSTANTIATE_TEST_SUITE_P(Cases, FactoryKeysAndModifiers, ::testing::ValuesIn(kFactoryKeyCases),
                         [](const ::testing::TestParamInfo<FactoryKeyCase>& info) {
                             std::string name = info.param.what;
                             // GoogleTest accepts only letters, digits and underscores in such a
                             // name, so "Shift, the factory's mapping" becomes
                             // "Shiftthefactorysmapping". The cast is needed because
                             // std::isalnum() is undefined for negative values, which a plain char
                             // can have.
                             name.erase(
                                 std::remove_if(name.begin(), name.end(),
                                                [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }),
                                 name.end());
                             return name;
                         });

} // namespace MappingFilesTest_cpp
