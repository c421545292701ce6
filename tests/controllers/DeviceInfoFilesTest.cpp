// The device description files read by the controller device handler: the known-devices
// file (identity requests and known models) and a model's device info file (messages to
// send, controls, jog settings, translator library), from small files written here, and
// what damaged or missing files leave.
#include "controllers/devices/ControllerDeviceHandler.h"

#include "tests/common/LogCapture.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DeviceInfoFilesTest_cpp {

using Handler = ControllerDeviceHandler;

/** A message list as text: "sysex <text>" / "cc <text>" in order, or "none". */
std::string describe(const QList<Handler::SysexMsg>* messages)
{
    // A missing list gives "none" and an empty list gives "", so a group absent from the file can
    // be told from a group that holds no messages.
    if (messages == nullptr)
        return "none";
    std::string text;
    for (const Handler::SysexMsg& message : *messages) {
        // The text is empty only before the first message, since each message adds at least its
        // type prefix. Two SysEx messages without text therefore still show as "sysex  | sysex ",
        // with the separator between them.
        text += text.empty() ? "" : " | ";
        text += message.type == Handler::SysexMsg::SysEx       ? "sysex "
            : message.type == Handler::SysexMsg::ControlChange ? "cc "
                                                               : "type" + std::to_string(message.type) + " ";
        text += message.text.toStdString();
    }
    return text;
}

/** A control list as its names and isInput flags, "Name/1 | Name/0", or "none". */
std::string describe(const QList<Handler::MessageInfo>* controls)
{
    if (controls == nullptr)
        return "none";
    std::string text;
    // A control without a name still adds its flag, so a named output followed by a nameless one
    // reads "Play Lamp/0 | /0" and the nameless one is not lost from the comparison.
    for (const Handler::MessageInfo& control : *controls)
        text += (text.empty() ? "" : " | ") + control.name.toStdString() + "/" + std::to_string(control.isInput);
    return text;
}

// The brackets keep empty fields in place: a device with just a name reads "Bare [] [] []", so a
// value stored in the wrong field changes the text.
std::string describe(const Handler::KnownDevice& device)
{
    return device.name.toStdString() + " [" + device.idRequestAnswer.toStdString() + "] ["
        + device.driverNameContains.toStdString() + "] [" + device.deviceInfo.toStdString() + "]";
}

// Turns the handler's list into plain strings in its own order, so that one comparison checks the
// number, the order and the fields of the devices, and a failure prints readable text.
std::vector<std::string> knownDevicesOf(const Handler& handler)
{
    std::vector<std::string> devices;
    for (const auto& device : handler.knownDevices())
        devices.push_back(describe(*device));
    return devices;
}

// Keeps the order and any duplicates of the handler's requests, so a comparison with the expected
// vector also fails on a request that is repeated or out of place.
std::vector<std::string> requestsOf(const Handler& handler)
{
    std::vector<std::string> requests;
    for (const QString& request : handler.idRequests())
        requests.push_back(request.toStdString());
    return requests;
}

/** The whole device-information cache is empty: what a fresh handler and a failed read
    leave. */
void expectEmptyCache(const Handler& handler)
{
    // Null, not an empty list, is the unset state of the six lists. An empty list means that the
    // file had the group but no messages in it.
    EXPECT_EQ(handler.deviceInitMessages(), nullptr);
    EXPECT_EQ(handler.deviceReleaseMessages(), nullptr);
    EXPECT_EQ(handler.deviceSynchronizeMessages(), nullptr);
    EXPECT_EQ(handler.deviceLearnIgnoreMessages(), nullptr);
    EXPECT_EQ(handler.deviceInputControls(), nullptr);
    EXPECT_EQ(handler.deviceOutputControls(), nullptr);
    // The unset number is -1 because 0 is a real result: a tolerance of "low" reads 0, and so does
    // a wheel time that is no number.
    EXPECT_EQ(handler.devicePlatterSpeedTolerance(), -1);
    EXPECT_EQ(handler.deviceWheelStoppedTime(), -1);
    // Qt compares a null string equal to an empty one, so this check passes for a name never read
    // as well as for one read as "".
    EXPECT_EQ(handler.deviceTranslatorName(), QString());
}

/** A device info file that fills every part of the cache. */
const char* const kFullDeviceInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<DeviceInfo>
  <InitialisationMessage><Sysex>00 20 6B 7F 42 02 00 40</Sysex><CC>B0 07 7F</CC></InitialisationMessage>
  <ReleaseMessage><Sysex>00 20 6B 7F 42 02 00 41</Sysex><CC>B0 07 00</CC></ReleaseMessage>
  <SynchronizeMessage><CC>B0 10 01</CC></SynchronizeMessage>
  <LearnIgnoreMessage MsgType="CC" Index="120"/>
  <InputMIDIMessage Name="Play" MsgType="Note" Index="11" Channel="0" FeedbackIndex="11" Deck="Left"/>
  <OutputMIDIMessage Name="Play Lamp" MsgType="Note" Index="11" Channel="0"/>
  <WheelStoppedTime time="120"/>
  <PlatterSpeedTolerance tolerance="Medium"/>
  <TranslatorDLL name="libalpha.so"/>
</DeviceInfo>
)";

// Each test gets its own scratch folder and a fresh handler. Within a test the handler stays the
// same from read to read, which lets the tests see whether values of an earlier file survive a
// later one.
class DeviceInfoFiles : public ::testing::Test
{
protected:
    /** Writes bytes to a file of the scratch folder and returns its path. */
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("file.xml"))
    {
        // Calls that leave out the name share file.xml, and each overwrites the one before. Give a
        // name when two files must exist at the same time.
        const QString path = m_folder.filePath(name);
        QFile file(path);
        // EXPECT is used here because the ASSERT macros return without a value and so do not
        // compile in a function that returns a QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes may still sit in the file's buffer at this point. The QFile closes and flushes
        // when it goes out of scope at the return, so the caller can read the complete file
        // through the path.
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    /** Reads a device info file holding body below its root. */
    bool readDeviceInfo(const std::string& body)
    {
        // The wrapper supplies the single root that XML requires, so body may hold several sibling
        // elements or none. An empty body still makes a well-formed file.
        return m_handler._readDeviceInfoFile(
            write(QByteArray("<DeviceInfo>") + QByteArray::fromStdString(body) + "</DeviceInfo>"));
    }

    // The folder and the files in it are deleted with the fixture. As m_handler is declared after
    // it, the handler is destroyed first, while the folder still exists.
    QTemporaryDir m_folder;
    Handler m_handler;
};

// Reads three known-devices files in a row with one handler: a mixed one for the filtering and the
// order, a short one to show replacement, and an empty root to show that the list is cleared.
TEST_F(DeviceInfoFiles, KnownDevicesFileGivesRequestsAndModelsInFileOrder)
{
    // The capture has to exist before the read, because the line it looks for is logged during the
    // read.
    LogCapture log;
    // Any root, any nesting; requests of 2 characters or fewer are ignored.
    const QString path = write(R"(<?xml version="1.0"?>
<Anything>
  <IdRequest message="7E 7F 06 01"/>
  <IdRequest message="7E"/>
  <IdRequest message="ABC"/>
  <IdRequest/>
  <Device name="Alpha Mixer" IdRequestAnswer="7E ?? 06 02 00 20 6B" DriverNameContains="Alpha+!Beta" deviceInfo="Alpha.xml"/>
  <Device name="Bare"/>
  <Group>
    <IdRequest message="7E 00 06 01"/>
    <Device name="Nested" DriverNameContains="Nest" deviceInfo="Nested.xml" unknown="x"/>
  </Group>
  <Device idrequestanswer="7E" DeviceInfo="Wrong case.xml"/>
</Anything>
)");
    ASSERT_TRUE(m_handler._readKnownDevicesFile(path));
    // "7E" has 2 characters and is dropped, "ABC" has 3 and is kept without a check that it is
    // hexadecimal, and the request without a message counts as empty. The nested request comes
    // last, as it does in the file.
    EXPECT_EQ(requestsOf(m_handler), (std::vector<std::string> {"7E 7F 06 01", "ABC", "7E 00 06 01"}));
    // The last device has its attributes in the wrong case. They are not matched, so its four
    // fields are empty, but the element still yields an entry. The unknown attribute of "Nested"
    // is ignored.
    EXPECT_EQ(knownDevicesOf(m_handler),
              (std::vector<std::string> {
                  "Alpha Mixer [7E ?? 06 02 00 20 6B] [Alpha+!Beta] [Alpha.xml]",
                  "Bare [] [] []",
                  "Nested [] [Nest] [Nested.xml]",
                  " [] [] []",
              }));
    EXPECT_TRUE(log.contains(QStringLiteral("read known devices file: \"") + path + QStringLiteral("\"")));

    // A second read replaces what the first found.
    ASSERT_TRUE(m_handler._readKnownDevicesFile(
        write(R"(<KnownMIDIDevices><Device name="Only"/><IdRequest message="7E 7F 06 02"/></KnownMIDIDevices>)")));
    EXPECT_EQ(requestsOf(m_handler), (std::vector<std::string> {"7E 7F 06 02"}));
    EXPECT_EQ(knownDevicesOf(m_handler), (std::vector<std::string> {"Only [] [] []"}));

    // Copies stand alone: the identified-devices table keeps them past the next read.
    const Handler::KnownDevice copy = *m_handler.knownDevices().front();
    // A root without children is a valid file: the read returns true and leaves an empty list,
    // unlike a damaged file, where it returns false.
    ASSERT_TRUE(m_handler._readKnownDevicesFile(write("<KnownMIDIDevices/>")));
    EXPECT_TRUE(m_handler.knownDevices().empty());
    EXPECT_EQ(copy.name, QStringLiteral("Only"));
}

// The default paths point into Qt's resource system, at ":/". Both readers must fail there with a
// logged reason and leave the handler as it was when new.
TEST_F(DeviceInfoFiles, NothingIsReadBeforeTheFoldersAreSet)
{
    EXPECT_EQ(m_handler.knownDevicesFile(), QStringLiteral(":/KnownMIDIDevices.xml"));
    EXPECT_EQ(m_handler.deviceInfoFolder(), QStringLiteral(":/"));
    // Here -1 stands for no input, since no device info has been loaded for one yet.
    EXPECT_EQ(m_handler.loadedDeviceInfoInput(), -1);
    expectEmptyCache(m_handler);

    LogCapture log;
    EXPECT_FALSE(m_handler._readKnownDevicesFile(m_handler.knownDevicesFile()));
    // The folder already ends in a slash, so the file name is appended as it is and the path
    // becomes ":/Alpha.xml", the one expected in the log below.
    EXPECT_FALSE(m_handler._readDeviceInfoFile(m_handler.deviceInfoFolder() + QStringLiteral("Alpha.xml")));
    EXPECT_TRUE(m_handler.knownDevices().empty());
    EXPECT_TRUE(m_handler.idRequests().isEmpty());
    expectEmptyCache(m_handler);
    EXPECT_TRUE(log.contains(QStringLiteral("DeviceHandler: Cannot open assignment file :/KnownMIDIDevices.xml !")));
    EXPECT_TRUE(log.contains(QStringLiteral("DeviceHandler: Cannot open DeviceInfoFile :/Alpha.xml !")));
}

/** The first line logged that holds text followed by a blank; empty for none. */
QString lineWith(const LogCapture& log, const char* text)
{
    // The blank makes sure that the message text has ended and that something follows it. The
    // whole line is returned, so a caller can check that the path stands in that same line and not
    // in some other one.
    const QString start = QLatin1String(text) + QLatin1Char(' ');
    for (const QString& line : log.messages())
        if (line.contains(start))
            return line;
    // An empty result makes the caller's contains(path) false, so a message that was not logged
    // fails the test just as a message without the path does.
    return QString();
}

// One damaged file is given to both readers. There are two expected lines because each reader
// words a failed open differently, while a failed parse is reported with the same text by both.
struct DamagedFile
{
    const char* what;
    QByteArray bytes; // null: no file at all
    const char* knownDevicesLine;
    const char* deviceInfoLine;
};

// Several rows carry elements that the readers would normally pick up, such as a Device or a
// WheelStoppedTime. If such a file were accepted, or read up to its damage, the result would not
// be empty.
std::vector<DamagedFile> damagedFiles()
{
    const char* const dom = "DeviceHandler: Cannot init dom document!";
    // This file is well-formed: 300 opening tags are matched by 300 closing ones. What gets it
    // refused is its nesting depth, and the elements in the middle would show up if it were read
    // after all.
    QByteArray deep;
    for (int i = 0; i < 300; ++i)
        deep += "<Group>";
    deep += "<Device name=\"Deep\"/><InitialisationMessage><CC>B0 07 7F</CC></InitialisationMessage>";
    for (int i = 0; i < 300; ++i)
        deep += "</Group>";
    // Also well-formed. The 4 * 1024 * 1024 = 4194304 filler bytes sit in a comment, so it is the
    // size of the file that gets it refused, not the number of its elements.
    QByteArray huge = "<DeviceInfo><!--";
    huge += QByteArray(4 * 1024 * 1024, 'x');
    huge += "--><Device name=\"Huge\"/><WheelStoppedTime time=\"5\"/></DeviceInfo>";
    // QByteArray() is null and QByteArray("") is empty but not null. The test below uses that
    // difference to tell "no file at all" from "a file of 0 bytes", which fail at different steps:
    // opening and parsing.
    return {
        {"missing", QByteArray(), "DeviceHandler: Cannot open assignment file",
         "DeviceHandler: Cannot open DeviceInfoFile"},
        {"empty", QByteArray(""), dom, dom},
        {"not XML", "Device name=Alpha", dom, dom},
        {"unclosed", "<Devices><Device name=\"Alpha\"><WheelStoppedTime time=\"5\"/>", dom, dom},
        {"two roots", "<A><Device name=\"Alpha\"/></A><B/>", dom, dom},
        {"entities", "<!DOCTYPE d [<!ENTITY e \"Alpha\">]><d><Device name=\"&e;\"/><TranslatorDLL name=\"&e;\"/></d>",
         dom, dom},
        {"too deep", deep, dom, dom},
        {"too large", huge, dom, dom},
    };
}

// For each kind of damage, fills the handler from good files, reads the bad one with each reader,
// and checks that the old values are gone and that the log names the file.
TEST_F(DeviceInfoFiles, DamagedOrMissingFilesLeaveEmptyResultsAndSayWhy)
{
    // The good files have names of their own, because damaged.xml is rewritten in each round while
    // these two must stay intact for the next refill.
    const QString known = write(R"(<K><IdRequest message="7E 7F 06 01"/><Device name="Alpha"/></K>)", "known.xml");
    const QString full = write(kFullDeviceInfo, "full.xml");
    for (const DamagedFile& damaged : damagedFiles()) {
        SCOPED_TRACE(damaged.what);
        // No file called absent.xml is written in this test, so this path leads to a failed open.
        const QString path = damaged.bytes.isNull() ? m_folder.filePath(QStringLiteral("absent.xml"))
                                                    : write(damaged.bytes, QStringLiteral("damaged.xml"));
        // The failed reads of the previous round emptied the handler. Without this refill, the
        // checks for emptiness would pass from the second row on even if a failed read left old
        // values standing.
        ASSERT_TRUE(m_handler._readKnownDevicesFile(known));
        ASSERT_TRUE(m_handler._readDeviceInfoFile(full));
        ASSERT_NE(m_handler.deviceInitMessages(), nullptr);

        // The capture starts after the good reads, so nothing they log can be taken for a report
        // about the damaged file.
        LogCapture log;
        EXPECT_FALSE(m_handler._readKnownDevicesFile(path));
        EXPECT_TRUE(m_handler.knownDevices().empty());
        EXPECT_TRUE(m_handler.idRequests().isEmpty());
        // The line names the file, so a user knows which one to mend.
        EXPECT_TRUE(lineWith(log, damaged.knownDevicesLine).contains(path)) << qPrintable(log.messages().join('\n'));

        // Most rows expect the same parse message from both readers. Without the clear, the line
        // logged by the first reader would satisfy the check of the second.
        log.clear();
        EXPECT_FALSE(m_handler._readDeviceInfoFile(path));
        expectEmptyCache(m_handler);
        EXPECT_TRUE(lineWith(log, damaged.deviceInfoLine).contains(path)) << qPrintable(log.messages().join('\n'));
    }
}

// One body is compared with three expected texts in the notation of describe(): "none" for a group
// the file lacks, "" for a group without messages.
struct MessageOrder
{
    const char* what;
    std::string body;
    std::string init;
    std::string release;
    std::string synchronize;
};

// The order of sending depends on the kind of group, not on the file. Initialisation and
// synchronize groups put SysEx before control changes, and release groups put control changes
// before SysEx.
TEST_F(DeviceInfoFiles, MessagesKeepTheOrderTheirGroupSendsThemIn)
{
    // SysEx A and control change B, in both orders, in each kind of group.
    const std::string a = "<Sysex>00 20 6B 7F 42</Sysex>";
    const std::string b = "<CC>B0 07 7F</CC>";
    const std::string aThenB = "sysex 00 20 6B 7F 42 | cc B0 07 7F";
    const std::string bThenA = "cc B0 07 7F | sysex 00 20 6B 7F 42";
    // Puts the same content in the three kinds of group, so any difference between the three
    // results comes from the kind of group alone.
    auto everyGroup = [](const std::string& content) {
        return "<InitialisationMessage>" + content + "</InitialisationMessage><ReleaseMessage>" + content
            + "</ReleaseMessage><SynchronizeMessage>" + content + "</SynchronizeMessage>";
    };
    // The sorting works within one group element. In the row with two groups, the first gives "cc
    // 1" and the second, written as CC 3 then Sysex 2, gives "sysex 2 | cc 3", so "cc 1" stays
    // ahead of the later SysEx. In the text row, a Sysex that starts with a child element reads as
    // empty and the 7E after it is ignored, but the message is still listed.
    const std::vector<MessageOrder> cases = {
        {"A, B in each group", everyGroup(a + b), aThenB, bThenA, aThenB},
        {"B, A in each group", everyGroup(b + a), aThenB, bThenA, aThenB},
        {"no group", "<LearnIgnoreMessage Index=\"1\"/>", "none", "none", "none"},
        {"empty groups",
         "<InitialisationMessage/><ReleaseMessage></ReleaseMessage><SynchronizeMessage> </SynchronizeMessage>", "", "",
         ""},
        {"two groups append one after the other",
         "<InitialisationMessage><CC>1</CC></InitialisationMessage>"
         "<InitialisationMessage><CC>3</CC><Sysex>2</Sysex></InitialisationMessage>",
         "cc 1 | sysex 2 | cc 3", "none", "none"},
        {"descendants at any depth",
         "<ReleaseMessage><Group><Block>" + a + "</Block>" + b + "</Group></ReleaseMessage>", "none", bThenA, "none"},
        {"text only from a first text child",
         "<InitialisationMessage><Sysex><b>00</b>7E</Sysex><Sysex/><CC><![CDATA[40 05 "
         "7F]]></CC></InitialisationMessage>",
         "sysex  | sysex  | cc 40 05 7F", "none", "none"},
        {"messages outside a group are not sent", a + b, "none", "none", "none"},
    };
    for (const MessageOrder& c : cases) {
        SCOPED_TRACE(c.what);
        // The same handler reads one case after another, so a "none" here also shows that the
        // lists of the case before were dropped.
        ASSERT_TRUE(readDeviceInfo(c.body));
        EXPECT_EQ(describe(m_handler.deviceInitMessages()), c.init);
        EXPECT_EQ(describe(m_handler.deviceReleaseMessages()), c.release);
        EXPECT_EQ(describe(m_handler.deviceSynchronizeMessages()), c.synchronize);
    }
}

// The full file holds five messages in its groups, two to initialise, two to release and one to
// synchronize. Each is logged with its kind and text.
TEST_F(DeviceInfoFiles, EachMessageFoundIsReported)
{
    LogCapture log;
    ASSERT_TRUE(m_handler._readDeviceInfoFile(write(kFullDeviceInfo)));
    // A count of exactly 1 also catches a message reported twice, which a plain search of the log
    // would miss.
    for (const char* line : {
             "DeviceHandler: found init message for device: sysex-msg: 00 20 6B 7F 42 02 00 40",
             "DeviceHandler: found init message for device: cc-msg: B0 07 7F",
             "DeviceHandler: found release message for device: cc-msg: B0 07 00",
             "DeviceHandler: found release message for device: sysex-msg: 00 20 6B 7F 42 02 00 41",
             "DeviceHandler: found synchronize message for device: cc-msg: B0 10 01",
         })
        EXPECT_EQ(log.count(QLatin1String(line)), 1) << line;
}

// A list is created when the first element of its kind turns up and stays null otherwise. Input
// controls and learn-ignore messages carry the flag 1, output controls 0.
TEST_F(DeviceInfoFiles, ControlListsExistOnlyForTheKindsTheFileHas)
{
    struct Case
    {
        const char* body;
        std::string learnIgnore;
        std::string inputs;
        std::string outputs;
    };
    // In the first row, Cue lies inside a Deck element and still follows Play, as nested controls
    // are found too. In the second, an output element without attributes still becomes an entry,
    // shown as "/0".
    const std::vector<Case> cases = {
        {R"(<InputMIDIMessage Name="Play"/><Deck><InputMIDIMessage Name="Cue"/></Deck>)", "none", "Play/1 | Cue/1",
         "none"},
        {R"(<OutputMIDIMessage Name="Play Lamp"/><LearnIgnoreMessage Name="Clock"/><OutputMIDIMessage/>)", "Clock/1",
         "none", "Play Lamp/0 | /0"},
        {R"(<WheelStoppedTime time="1"/>)", "none", "none", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(readDeviceInfo(c.body));
        EXPECT_EQ(describe(m_handler.deviceLearnIgnoreMessages()), c.learnIgnore);
        EXPECT_EQ(describe(m_handler.deviceInputControls()), c.inputs);
        EXPECT_EQ(describe(m_handler.deviceOutputControls()), c.outputs);
    }
}

// The expected fields of one control. A number that the attributes leave out is expected as -1, a
// text as "", and a message type as CC.
struct ControlCase
{
    const char* attributes;
    int msgType;
    const char* name;
    const char* defSetup;
    int index;
    int channel;
    int feedbackIndex;
    int deck;
};

// This needs no fixture, as the conversion is called on the class and works from a single XML
// element, without a file or a handler.
TEST(DeviceInfoControl, AttributesGiveTheControl)
{
    using Info = Handler::MessageInfo;
    // Numbers are read as decimal int values: "0x10" is not decimal and 99999999999 exceeds
    // 2147483647, so both give 0. An attribute that is present but empty also gives 0. No range is
    // enforced, so a channel of -3 passes through unchanged.
    const std::vector<ControlCase> cases = {
        {R"(MsgType="CC" Name="Volume" DefSetup="Fader" Index="7" Channel="0" FeedbackIndex="7" Deck="Left")", Info::CC,
         "Volume", "Fader", 7, 0, 7, Info::Left},
        {R"(MsgType="Note" Deck="Right" Index="60" Channel="15")", Info::Note, "", "", 60, 15, -1, Info::Right},
        {R"(MsgType="Pitch")", Info::Pitch, "", "", -1, -1, -1, Info::NoDeck},
        {R"(MsgType="Number")", Info::Number, "", "", -1, -1, -1, Info::NoDeck},
        {R"(MsgType="Text")", Info::Text, "", "", -1, -1, -1, Info::NoDeck},
        {R"(MsgType="Time")", Info::Time, "", "", -1, -1, -1, Info::NoDeck},
        // Names are compared exactly: a type or deck in another case is none of them.
        {R"(MsgType="note" Deck="left")", Info::CC, "", "", -1, -1, -1, Info::NoDeck},
        {R"(MsgType="Note " Deck="Both")", Info::CC, "", "", -1, -1, -1, Info::NoDeck},
        {"", Info::CC, "", "", -1, -1, -1, Info::NoDeck},
        // A number that is not one reads 0, a missing one -1.
        {R"(Index="abc" Channel="" FeedbackIndex="0x10")", Info::CC, "", "", 0, 0, 0, Info::NoDeck},
        {R"(Index="99999999999" Channel="-3" FeedbackIndex="4")", Info::CC, "", "", 0, -3, 4, Info::NoDeck},
        {R"(name="lower" defsetup="lower" index="5")", Info::CC, "", "", -1, -1, -1, Info::NoDeck},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QStringLiteral("<InputMIDIMessage %1/>").arg(QLatin1String(c.attributes))));
        const Info info = Handler::_getMessageInfoFromXML(doc.documentElement());
        EXPECT_EQ(info.isInput, 0); // the caller's to set
        EXPECT_EQ(info.msgType, c.msgType);
        EXPECT_EQ(info.name, QLatin1String(c.name));
        EXPECT_EQ(info.defSetup, QLatin1String(c.defSetup));
        EXPECT_EQ(info.index, c.index);
        EXPECT_EQ(info.channel, c.channel);
        EXPECT_EQ(info.feedbackIndex, c.feedbackIndex);
        EXPECT_EQ(info.deck, c.deck);
    }
}

// Follows one control through the whole file read, where the test above checks the conversion
// alone.
TEST_F(DeviceInfoFiles, ReadControlsKeepTheirAttributes)
{
    ASSERT_TRUE(m_handler._readDeviceInfoFile(write(kFullDeviceInfo)));
    // Null and size are checked with ASSERT because front() below must not be called on a missing
    // or empty list.
    ASSERT_NE(m_handler.deviceInputControls(), nullptr);
    ASSERT_EQ(m_handler.deviceInputControls()->size(), 1);
    const Handler::MessageInfo& play = m_handler.deviceInputControls()->front();
    // The conversion leaves this flag at 0, so the 1 shows that the file reader set it afterwards.
    EXPECT_EQ(play.isInput, 1);
    EXPECT_EQ(play.msgType, Handler::MessageInfo::Note);
    EXPECT_EQ(play.name, QStringLiteral("Play"));
    EXPECT_EQ(play.index, 11);
    EXPECT_EQ(play.channel, 0);
    EXPECT_EQ(play.feedbackIndex, 11);
    EXPECT_EQ(play.deck, Handler::MessageInfo::Left);
    EXPECT_EQ(describe(m_handler.deviceLearnIgnoreMessages()), "/1");
    EXPECT_EQ(m_handler.deviceLearnIgnoreMessages()->front().index, 120);
    EXPECT_EQ(describe(m_handler.deviceOutputControls()), "Play Lamp/0");
}

// The results expected for one body. For both numbers, -1 means that nothing usable was found.
struct JogCase
{
    const char* body;
    int tolerance;
    int wheelStoppedTime;
    const char* translator;
};

// When an element is repeated, the first one decides even if its value is empty: a first
// TranslatorDLL with name="" gives "", not the "libbeta.so" of the second.
TEST_F(DeviceInfoFiles, JogSettingsAndTranslatorLibraryComeFromTheFirstElement)
{
    // The tolerance is found by searching the text, ignoring case. "Very High" contains "High", so
    // it must be tried first or it would read 2 instead of 3. "High, not Low" gives 0 because Low
    // is tried before either. For the wheel time, no element gives -1, while an element with a
    // missing or non-numeric time gives 0.
    const std::vector<JogCase> cases = {
        {"", -1, -1, ""},
        {R"(<PlatterSpeedTolerance tolerance="Very High"/>)", 3, -1, ""},
        {R"(<PlatterSpeedTolerance tolerance="very high"/>)", 3, -1, ""},
        {R"(<PlatterSpeedTolerance tolerance="High"/>)", 2, -1, ""},
        {R"(<PlatterSpeedTolerance tolerance="MEDIUM"/>)", 1, -1, ""},
        {R"(<PlatterSpeedTolerance tolerance="low"/>)", 0, -1, ""},
        // The names are searched in the order Low, Medium, Very High, High.
        {R"(<PlatterSpeedTolerance tolerance="High, not Low"/>)", 0, -1, ""},
        {R"(<PlatterSpeedTolerance tolerance="extreme"/>)", -1, -1, ""},
        {R"(<PlatterSpeedTolerance/>)", -1, -1, ""},
        {R"(<PlatterSpeedTolerance tolerance="High"/><PlatterSpeedTolerance tolerance="Low"/>)", 2, -1, ""},
        {R"(<WheelStoppedTime time="250"/><WheelStoppedTime time="10"/>)", -1, 250, ""},
        {R"(<WheelStoppedTime time="fast"/>)", -1, 0, ""},
        {R"(<WheelStoppedTime/>)", -1, 0, ""},
        {R"(<TranslatorDLL name="libalpha.so"/><TranslatorDLL name="libbeta.so"/>)", -1, -1, "libalpha.so"},
        {R"(<TranslatorDLL name=""/><TranslatorDLL name="libbeta.so"/>)", -1, -1, ""},
        {R"(<Jog><PlatterSpeedTolerance tolerance="Medium"/><WheelStoppedTime time="80"/></Jog>)", 1, 80, ""},
    };
    for (const JogCase& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(readDeviceInfo(c.body));
        EXPECT_EQ(m_handler.devicePlatterSpeedTolerance(), c.tolerance);
        EXPECT_EQ(m_handler.deviceWheelStoppedTime(), c.wheelStoppedTime);
        EXPECT_EQ(m_handler.deviceTranslatorName(), QLatin1String(c.translator));
    }
}

TEST_F(DeviceInfoFiles, ReadingAnotherFileReplacesTheWholeCache)
{
    // Stored under its own name, so the second read below comes from another path as well as with
    // other content.
    ASSERT_TRUE(m_handler._readDeviceInfoFile(write(kFullDeviceInfo, QStringLiteral("alpha.xml"))));
    EXPECT_EQ(describe(m_handler.deviceSynchronizeMessages()), "cc B0 10 01");
    EXPECT_EQ(m_handler.devicePlatterSpeedTolerance(), 1);
    EXPECT_EQ(m_handler.deviceWheelStoppedTime(), 120);
    EXPECT_EQ(m_handler.deviceTranslatorName(), QStringLiteral("libalpha.so"));

    // The root holds nothing but a comment, so the read succeeds without finding a value. The
    // cache must then look like that of a fresh handler, with nothing left from alpha.xml.
    ASSERT_TRUE(readDeviceInfo("<!-- a model without anything to tell -->"));
    expectEmptyCache(m_handler);
}

} // namespace DeviceInfoFilesTest_cpp
