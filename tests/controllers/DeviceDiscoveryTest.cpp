// The port analysis: identity requests and answers, pairing outputs with inputs by answer
// and by name, identification by answer and by name, the shown names, the device switches
// and clock lists it publishes, MIDIDevices.log, the MIDI entry and the rescan.
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDIListener.h"
#include "devices/midi/zemMidiMessage.h"
#include "foundation/translators/StringListTranslator.h"

#include "tests/controllers/support/MidiPortsRig.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace DeviceDiscoveryTest_cpp {

using controllerstest::MidiPortsRig;
using Bytes = std::vector<uint8_t>;

const QString kNode = QStringLiteral("/Engine/ControllerDevicesControl/");

// Copies the message into a vector, which GoogleTest can compare and print byte by byte.
Bytes bytesOf(const zemMidiMessage& message)
{
    return Bytes(message.data(), message.data() + message.length());
}

// --- tables ---------------------------------------------------------------------------------

TEST(DeviceDiscoveryTables, RequestTextsBecomeSysEx)
{
    struct Case
    {
        const char* text;
        Bytes bytes;
    };
    // Tokens are two hex digits in either case, parted by one blank, and are framed by F0 and F7.
    // One bad token discards the whole text: "ZZ 01" loses its good 01 as well, and two blanks in
    // a row count as malformed.
    const Case cases[] = {
        {"7E 7F 06 01", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"42", {0xF0, 0x42, 0xF7}},
        {"7e 7f", {0xF0, 0x7E, 0x7F, 0xF7}},
        // A trailing single character is no token.
        {"7E 7F 0", {0xF0, 0x7E, 0x7F, 0xF7}},
        // Malformed: no byte at all.
        {"7E7F", {0xF0, 0xF7}},
        {"7E  7F", {0xF0, 0xF7}},
        {"ZZ 01", {0xF0, 0xF7}},
        {"", {0xF0, 0xF7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(ControllerDeviceHandler::_getSysexMessageFromSysexString(c.text)), c.bytes) << c.text;
}

TEST(DeviceDiscoveryTables, DriverNameRulesSplitIntoRequiredAndExcludedParts)
{
    // One rule text yields both lists; the flag of the call chooses which one is returned.
    struct Case
    {
        const char* rule;
        QStringList required;
        QStringList excluded;
    };
    // A plus sign parts the rule and an exclamation mark turns a part into an exclusion: "X+Y+!Z"
    // asks for X and Y and forbids Z. A leading plus ends the reading at once, so "+Alpha" gives
    // two empty lists. In "Ab+C+" the rest after the first plus is "C+", two characters long, and
    // is kept whole.
    const Case cases[] = {
        {"X+Y+!Z", {"X", "Y"}, {"Z"}},
        {"Alpha", {"Alpha"}, {}},
        {"!Gamma", {}, {"Gamma"}},
        {"+Alpha", {}, {}},
        // A rest of at most two characters is one part, "+" or not.
        {"Ab+C+", {"Ab", "C+"}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControllerDeviceHandler::_getMustContainStrings(c.rule, false), c.required) << c.rule;
        EXPECT_EQ(ControllerDeviceHandler::_getMustContainStrings(c.rule, true), c.excluded) << c.rule;
    }
}

// The handler exists once a test has called ports.start(), so knowOnly may be used only after
// that.
class DeviceDiscovery : public ::testing::Test
{
protected:
    /** Replaces the known devices with one whose answer pattern is pattern. */
    void knowOnly(const char* pattern)
    {
        // The pattern goes into the attribute unescaped, so it must not contain quotes, ampersands
        // or angle brackets.
        const QByteArray xml = QByteArray("<KnownMIDIDevices><Device name=\"Model\" IdRequestAnswer=\"") + pattern
            + "\"/></KnownMIDIDevices>";
        ports.writeFile(QStringLiteral("factory/One.xml"), xml.constData());
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(ports.handler->_readKnownDevicesFile(QDir(ports.folder.path()).filePath("factory/One.xml")));
    }

    MidiPortsRig ports;
};

TEST_F(DeviceDiscovery, AnswerPatternsMatchAnswersThatBeginWithThem)
{
    ports.addInput("Pads");
    ports.start();
    ports.handler->init(false);

    struct Case
    {
        const char* pattern;
        Bytes answer; // after F0, F7 included
        bool matches;
    };
    const Bytes full {0x7E, 0x00, 0x06, 0x02, 0x47, 0x11, 0xF7};
    // "7E 01 06 02 47" fails at its second token, 01 against 00, and XX is no wildcard. A single
    // "7" is no complete token, and a pattern without tokens matches nothing, whereas "7E" alone
    // matches on the first byte.
    const Case cases[] = {
        {"7E ?? 06 02 47", full, true},
        {"7E ?? 06", full, true},
        {"7e ?? 06 02 47", full, true},
        {"7E 01 06 02 47", full, false},
        {"7E XX 06", full, false},
        // Shorter than the pattern's tokens: never, even though the bytes agree so far.
        {"7E ?? 06 02 47", {0x7E, 0x00, 0x06, 0x02, 0xF7}, false},
        {"7E ?? 06 02 47", {0x7E, 0x00, 0x06, 0xF7}, false},
        {"7", full, false},
        {"7E", full, true},
    };
    for (const Case& c : cases) {
        knowOnly(c.pattern);
        ports.handler->init(false); // forgets earlier identifications
        // Loaded again so that the check uses this pattern whatever init has done to the known
        // devices.
        knowOnly(c.pattern);
        EXPECT_EQ(ports.handler->_identifyDeviceFromIdRequestAnswer(0, c.answer.data(), int(c.answer.size())),
                  c.matches)
            << c.pattern;
        // The shown name follows the result: the model's name after a match, otherwise the port
        // name. value() gives an empty string for a missing entry, so an empty list fails the
        // comparison without reading out of range.
        EXPECT_EQ(ports.handler->getConnectedMidiDeviceNameList().value(0),
                  c.matches ? QStringLiteral("Model") : QStringLiteral("Midi::In::Pads"))
            << c.pattern;
    }
}

TEST_F(DeviceDiscovery, IdenticalControllersGetNumberedNames)
{
    // Eleven inputs of one model, identified by their port names.
    for (int i = 1; i <= 11; ++i)
        ports.addInput("Beta " + std::string(1, char('a' + i - 1)));
    // The loop above adds "Beta a" to "Beta k". This twelfth name also contains Beta, but the
    // rule's exclusion outweighs the match.
    ports.addInput("Beta Gamma");
    ports.start();
    ports.handler->init(false);

    // The first device keeps the plain name and the next nine count from (2) to (10). The eleventh
    // does not become (11): "Beta Pads (10)" is treated as a name of its own and gets a new (2).
    const QStringList expected {"Beta Pads", "Beta Pads (2)", "Beta Pads (3)", "Beta Pads (4)", "Beta Pads (5)",
                                "Beta Pads (6)", "Beta Pads (7)", "Beta Pads (8)", "Beta Pads (9)", "Beta Pads (10)",
                                "Beta Pads (10) (2)",
                                // Excluded by the rule's "!Gamma": shown under its port name.
                                "Midi::In::Beta Gamma"};
    EXPECT_EQ(ports.handler->getConnectedMidiDeviceNameList(), expected);
    // The switches are published under the same names and in the same order as the list.
    EXPECT_EQ(ports.children(kNode + "MIDIDevices/children"), expected);
    // Shown already: the next name ending in "(2)" counts on from there.
    EXPECT_EQ(ports.handler->_getIndexedDeviceName("Beta Pads (10)"), QStringLiteral("Beta Pads (10) (3)"));
    // A name that is not in use yet comes back unchanged.
    EXPECT_EQ(ports.handler->_getIndexedDeviceName("Unique"), QStringLiteral("Unique"));
}

TEST_F(DeviceDiscovery, PairingByNameSkipsPairedAndThroughPorts)
{
    // Added first on purpose of the "Output" case below: if through ports were allowed, that case
    // would give 0 and not 1.
    ports.addInput("Midi Through Port-0");
    ports.addInput("Deck Control");
    ports.addInput("Pads");
    ports.start();
    ports.handler->init(false);

    struct Case
    {
        const char* output;
        int input;
    };
    // The prefix is left out of the comparison, and so is the case of the letters: PADS finds Pads
    // at input 2. Lights is in no input name and gives -1.
    const Case cases[] = {
        {"Midi::Out::Pads", 2},
        {"Midi::Out::Deck Control", 1},
        {"Midi::Out::PADS", 2},
        // Strips to nothing, which every name contains: the first input that may pair.
        {"Midi::Out::Output", 1},
        {"Midi::Out::Lights", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ports.handler->_findRelatedInputDeviceIndexByName(c.output), c.input) << c.output;
}

// --- the analysis on the fake ports -----------------------------------------------------

TEST_F(DeviceDiscovery, StartUpPairsIdentifiesAndSwitchesOnTheControllers)
{
    // Both references are used after more ports have been added, so addController must not move
    // earlier controllers.
    auto& alpha = ports.addController("Alpha", controllerstest::alphaAnswer());
    auto& silent = ports.addController("Silent");
    ports.addInput("Keys");
    ControllerDeviceHandler* handler = ports.start();
    handler->init(true);

    // Inputs in the device layer's order: Alpha, Silent, Keys; outputs Alpha, Silent.
    EXPECT_EQ(handler->getConnectedMidiDeviceNameList(),
              QStringList({"Alpha Mixer", "Midi::In::Silent", "Midi::In::Keys"}));
    // Input index to output index. Alpha got its pair by its answer, Silent by its name; Keys at
    // input 2 has no output and no entry.
    EXPECT_EQ(handler->pairs(), (std::map<int, int> {{0, 0}, {1, 1}}));
    ControllerDeviceHandler::KnownDevice model;
    // Being paired and being identified are separate: Silent has an output but no known model. The
    // second argument receives the model, and null is accepted when just the result is wanted.
    ASSERT_TRUE(handler->identifiedDevice(0, &model));
    EXPECT_EQ(model.name, QStringLiteral("Alpha Mixer"));
    EXPECT_FALSE(handler->identifiedDevice(1, nullptr));
    EXPECT_FALSE(handler->identifiedDevice(2, nullptr));

    for (const char* name : {"Alpha Mixer", "Midi::In::Keys", "Midi::In::Silent"}) {
        EXPECT_EQ(ports.text(kNode + "MIDIDevices/" + name), QStringLiteral("Active")) << name;
        // Locked while the device starts.
        EXPECT_FALSE(ports.deviceSwitch(name)->editable()) << name;
    }
    EXPECT_EQ(handler->activeMidiDeviceCount(), 3);
    EXPECT_EQ(ports.text(kNode + "FormatedActiveDeviceList"),
              QStringLiteral("Alpha Mixer\nMidi::In::Silent\nMidi::In::Keys\n"));
    // No clock input is chosen at start-up, although the list below offers three.
    EXPECT_EQ(ports.text(kNode + "MCInDevices"), QStringLiteral("None"));
    auto* outputs = ports.rig.translator<StringListTranslator>(kNode + "MCOutDevices");
    // The clock lists show port names, not model names, so Alpha appears here as Midi::Out::Alpha.
    // None takes entry 0 and moves the ports up by one.
    EXPECT_EQ(outputs->getQStringList(), QStringList({"None", "Midi::Out::Alpha", "Midi::Out::Silent"}));
    auto* inputs = ports.rig.translator<StringListTranslator>(kNode + "MCInDevices");
    EXPECT_EQ(inputs->getQStringList(), QStringList({"None", "Midi::In::Alpha", "Midi::In::Silent", "Midi::In::Keys"}));

    // The identity request went to both outputs; the model's initialisation messages to
    // its own output only.
    const Bytes request {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    // Each message is searched for in what the port received, so other messages and their order do
    // not matter to these checks.
    const auto toAlpha = ports.sentTo(alpha.destination);
    const auto toSilent = ports.sentTo(silent.destination);
    EXPECT_NE(std::find(toAlpha.begin(), toAlpha.end(), request), toAlpha.end());
    EXPECT_NE(std::find(toSilent.begin(), toSilent.end(), request), toSilent.end());
    const Bytes init {0xF0, 0x00, 0x20, 0x6B, 0x7F, 0x42, 0x02, 0x00, 0x40, 0xF7};
    EXPECT_NE(std::find(toAlpha.begin(), toAlpha.end(), init), toAlpha.end());
    EXPECT_NE(std::find(toAlpha.begin(), toAlpha.end(), Bytes({0xB0, 0x07, 0x7F})), toAlpha.end());
    // Silent was not identified, so no model's initialisation may reach it.
    EXPECT_EQ(std::find(toSilent.begin(), toSilent.end(), init), toSilent.end());

    const QByteArray log = ports.devicesLog();
    // The beginning of the log is compared exactly. Index and name stand together without a blank,
    // as in "0Midi::In::Alpha".
    EXPECT_TRUE(log.startsWith("Starting Analysis of Connected MIDI Devices\n\nMIDI In Original Names: \n"
                               "Input: 0Midi::In::Alpha\n"))
        << log.constData();
    // Checks that the lines are present, not their order. An output of -1 marks a device without
    // one, as with Keys at input 2.
    for (const char* line :
         {"Output: 1Midi::Out::Silent\n", "Open All Input Devices\n", "DeviceHandler: Device: 0 answered\n",
          "Output: Midi::Out::Alphasuccessfully identified and paired: Alpha Mixer\n",
          "No valid answer from Midi::Out::SilentTry paring from Driver name\n",
          "Pairing by name successful: Midi::Out::Silent paired with input: Midi::In::Silent\n",
          "Unpaired input Midi::In::Keyswas not identified by name\n", "Activating Device In: 0Out: 0\n",
          "Activating Device In: 1Out: 1\n", "Activating Device In: 2Out: -1\n"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.constData();
}

TEST_F(DeviceDiscovery, AControlChangeTravelsFromThePortToAnAssignedDestination)
{
    auto& alpha = ports.addController("Alpha", controllerstest::alphaAnswer());
    ControllerDeviceHandler* handler = ports.start();
    handler->init(true);
    MIDIDevice* device = handler->midiDeviceOfInput(0);
    ASSERT_NE(device, nullptr);
    // The listener of the input has to point to the very device that gets the assignment below,
    // since messages travel from the port through the listener to the device.
    EXPECT_EQ(handler->_getListenerFromInIndex(0)->midiDevice(), device);

    ports.rig.makeFader("/Engine/Test/Fader", 0.0f);
    MIDIInputAssignment* fader = device->createInputAssignment(11, nullptr, QString());
    fader->setDestinationPath("/Engine/Test/Fader");
    // Controller number 7 is the second byte of the message sent below, B0 07 7F.
    fader->setInputMessage(MIDIInputAssignment::ControlChange, 7, -1, -1);
    device->inputAssignmentInputChanged();

    ports.send(alpha.source, {0xB0, 0x07, 0x7F});
    auto* destination = ports.rig.controller("/Engine/Test/Fader");
    // 7F is 127, the highest data value, so the fader should end at its top. The limit of 0.99
    // leaves room for rounding, and the loop runs because the value does not arrive within send().
    EXPECT_TRUE(MidiPortsRig::processEventsUntil([&] { return destination->value() > 0.99f; }, 5000));
}

TEST_F(DeviceDiscovery, WithoutPortsTheListsHoldNoneAlone)
{
    ControllerDeviceHandler* handler = ports.start();
    handler->init(true);
    EXPECT_EQ(ports.text(kNode + "MCInDevices"), QStringLiteral("None"));
    // The one string is None, so the lists are usable even when there is nothing to choose.
    EXPECT_EQ(ports.rig.translator<StringListTranslator>(kNode + "MCInDevices")->numStrings(), 1);
    EXPECT_EQ(ports.rig.translator<StringListTranslator>(kNode + "MCOutDevices")->numStrings(), 1);
    EXPECT_EQ(ports.text(kNode + "FormatedActiveDeviceList"), QString());
    EXPECT_TRUE(ports.children(kNode + "MIDIDevices/children").isEmpty());
    // The whole log is compared, so a stray line for a port, a pair or an activation would fail
    // the test.
    EXPECT_EQ(ports.devicesLog(),
              QByteArray("Starting Analysis of Connected MIDI Devices\n\n"
                         "MIDI In Original Names: \nMIDI Out Original Names: \n"
                         "Open All Input Devices\n"
                         ">>>>> Try identifying unpaired Inputs by name\n"));
}

TEST_F(DeviceDiscovery, TheLogSwitchedOffWritesNoFile)
{
    ports.addController("Alpha", controllerstest::alphaAnswer());
    // Set before start and init, so the setting is in place when the analysis would write its
    // first line.
    ports.setWriteLog("0");
    ports.start()->init(true);
    EXPECT_FALSE(ports.devicesLogExists());
    // Switching the log off must not change the analysis itself: Alpha is still identified and
    // active.
    EXPECT_EQ(ports.text(kNode + "MIDIDevices/Alpha Mixer"), QStringLiteral("Active"));
}

TEST_F(DeviceDiscovery, ThroughPortsAreNeitherProbedNorPairedButCarryClock)
{
    // The ALSA through port echoes whatever it is sent.
    auto& through = ports.addController("Midi Through");
    // Whatever is sent to the destination returns at the source, so a probe would come back at the
    // input like a message from a device.
    ports.world.midi.loop(through.destination, through.source);
    auto& alpha = ports.addController("Alpha", controllerstest::alphaAnswer());
    ControllerDeviceHandler* handler = ports.start();
    handler->init(true);

    EXPECT_TRUE(ports.sentTo(through.destination).empty());
    // The through port holds index 0 on both sides even though it is skipped, so Alpha's pair is 1
    // to 1 and not 0 to 0.
    EXPECT_EQ(handler->pairs(), (std::map<int, int> {{1, 1}}));
    EXPECT_FALSE(ports.sentTo(alpha.destination).empty());
    auto* outputs = ports.rig.translator<StringListTranslator>(kNode + "MCOutDevices");
    EXPECT_EQ(outputs->getQStringList(), QStringList({"None", "Midi::Out::Midi Through", "Midi::Out::Alpha"}));
}

TEST_F(DeviceDiscovery, MidiBeforeTheListenersAreReadyIsDropped)
{
    auto& alpha = ports.addController("Alpha");
    ControllerDeviceHandler* handler = ports.start();
    // start() alone does not open the way for messages; the flag goes up during init and down
    // again when the devices are deleted.
    EXPECT_FALSE(handler->listenersActive());
    // No analysis yet: the entry drops it without looking.
    ports.send(alpha.source, {0xB0, 0x07, 0x7F});
    handler->init(false);
    EXPECT_TRUE(handler->listenersActive());
    handler->_deleteAllMidiDevices();
    EXPECT_FALSE(handler->listenersActive());
    EXPECT_EQ(handler->listenerCount(), 0);
    // Nothing is checked afterwards: the call has to return normally although there is no listener
    // left to take the message.
    ports.send(alpha.source, {0xB0, 0x07, 0x7F});
}

TEST_F(DeviceDiscovery, ARescanOnAPoolThreadBringsTheDevicesBackUnderNewIndexes)
{
    ports.addController("Alpha", controllerstest::alphaAnswer());
    auto& silent = ports.addController("Silent");
    ControllerDeviceHandler* handler = ports.start();
    handler->init(true);
    ASSERT_EQ(handler->activeMidiDeviceCount(), 2);
    // Copied now, because the rescan deletes this device.
    const int firstIndex = handler->midiDeviceOfInput(0)->deviceIndex();
    // Waits until the lock from the start-up is gone. Otherwise the locked switch found after the
    // rescan could still be the old lock.
    ASSERT_TRUE(MidiPortsRig::processEventsUntil([&] { return ports.deviceSwitch("Alpha Mixer")->editable(); }, 5000));

    // Removing the unit changes the fake system; the rescan that follows makes the device layer
    // take note of it.
    ports.world.midi.remove(silent.unit);
    ports.world.rescanMidi();
    // The engine root's reaction to a changed device list.
    std::atomic<bool> done {false};
    // Started before the rescan, so the time measured at the end includes the whole lock.
    QElapsedTimer clock;
    clock.start();
    // The old devices are torn down before the new analysis starts. done is set last, so the test
    // reads the results only after both calls have returned.
    QThreadPool::globalInstance()->start([&] {
        handler->prepareExit();
        handler->refreshDevices();
        done = true;
    });
    // The main thread processes events while it waits and does not block, so work handed over from
    // the pool thread can proceed.
    ASSERT_TRUE(MidiPortsRig::processEventsUntil([&] { return done.load(); }, 10000));

    EXPECT_EQ(handler->getConnectedMidiDeviceNameList(), QStringList({"Alpha Mixer"}));
    ASSERT_EQ(handler->activeMidiDeviceCount(), 1);
    // The rescan goes on counting where the start-up stopped, even for the same controller on the
    // same input.
    EXPECT_GT(handler->midiDeviceOfInput(0)->deviceIndex(), firstIndex);
    EXPECT_EQ(ports.children(kNode + "MIDIDevices/children"), QStringList({"Alpha Mixer"}));
    EXPECT_EQ(ports.text(kNode + "MIDIDevices/Alpha Mixer"), QStringLiteral("Active"));

    // The lock set on the pool thread is lifted by the main thread's event loop, after about 3 s.
    EXPECT_FALSE(ports.deviceSwitch("Alpha Mixer")->editable());
    ASSERT_TRUE(MidiPortsRig::processEventsUntil([&] { return ports.deviceSwitch("Alpha Mixer")->editable(); }, 6000));
    // Shows that the lock was held for its time and not lifted early. The limit is a little under
    // 3 s to allow for timer tolerance.
    EXPECT_GT(clock.elapsed(), 2900);
}

} // namespace DeviceDiscoveryTest_cpp
