// What a MIDI device sends to its controller without a translator library: the
// device file's messages and their text forms, the send operations with their bounds and
// activity reports, and the order of initialisation, synchronisation and release.
#include "controllers/devices/MIDIDevice.h"
#include "devices/midi/zemMidiMessage.h"

#include "tests/controllers/support/RecordingMidiOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace MidiOutputTest_cpp {

using controllerstest::OutputRig;
using controllerstest::RecordingMidiOutput;
using Bytes = std::vector<std::uint8_t>;
using SysexMsg = ControllerDeviceHandler::SysexMsg;

// Copies the raw bytes, so the result stays valid after a temporary message is gone and can be
// compared with a literal byte list.
Bytes bytesOf(const zemMidiMessage& message)
{
    return Bytes(message.data(), message.data() + message.length());
}

// The type is a plain integer here, not an enumerator, so the table can also pass types that no
// entry may have, such as 2 and -1. Latin-1 gives one character per byte, which keeps the text's
// length equal to that of the literal; several cases depend on that length.
SysexMsg entry(std::int32_t type, const char* text)
{
    SysexMsg message;
    message.type = type;
    message.text = QString::fromLatin1(text);
    return message;
}

struct TextCase
{
    std::int32_t type;
    const char* text;
    // Complete wire bytes, with the F0 and F7 that the text itself leaves out for a SysEx entry.
    Bytes expected;
};

class DeviceFileMessageText : public ::testing::TestWithParam<TextCase>
{};

TEST_P(DeviceFileMessageText, BuildsTheMessage)
{
    const TextCase& c = GetParam();
    const SysexMsg message = entry(c.type, c.text);
    EXPECT_EQ(bytesOf(MIDIDevice::_getMidiMessageFromSysexMsg(&message)), c.expected)
        << "type " << c.type << " \"" << c.text << "\"";
}

// Rejected text gives this, and so does empty SysEx text, so a caller cannot tell the two apart
// from the result.
const Bytes kEmptySysEx {0xF0, 0xF7};

// The two types treat bad text differently. In a SysEx one bad field discards the whole message. A
// control change needs exactly eight characters but does not check its separators, and an
// unreadable field counts as 0, so "B1 XX 7F" gives B1 00 7F. Its status is B0 plus the low four
// bits of the first field: C5 gives B5. Data bytes are clamped, not masked: 90 becomes 7F, where
// masking would give 10.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceFileMessageText,
    ::testing::Values(TextCase {SysexMsg::SysEx, "7E 7F 06 01", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
                      TextCase {SysexMsg::SysEx, "47", {0xF0, 0x47, 0xF7}},
                      TextCase {SysexMsg::SysEx, "00 20 29 02 11", {0xF0, 0x00, 0x20, 0x29, 0x02, 0x11, 0xF7}},
                      TextCase {SysexMsg::SysEx, "", kEmptySysEx}, TextCase {SysexMsg::SysEx, "7E 7G 06", kEmptySysEx},
                      TextCase {SysexMsg::SysEx, "7E  06", kEmptySysEx},
                      // More fields than the text's length allows for two-digit fields.
                      TextCase {SysexMsg::SysEx, "7 7 7 7 7", kEmptySysEx},
                      // A byte with its top bit set would end the message early on the wire.
                      TextCase {SysexMsg::SysEx, "7E F7 01", kEmptySysEx},
                      TextCase {SysexMsg::ControlChange, "B1 10 7F", {0xB1, 0x10, 0x7F}},
                      TextCase {SysexMsg::ControlChange, "00 07 40", {0xB0, 0x07, 0x40}},
                      TextCase {SysexMsg::ControlChange, "B1-10:7F", {0xB1, 0x10, 0x7F}},
                      TextCase {SysexMsg::ControlChange, "B1 XX 7F", {0xB1, 0x00, 0x7F}},
                      TextCase {SysexMsg::ControlChange, "B1 10 7", kEmptySysEx},
                      TextCase {SysexMsg::ControlChange, "B1 10 7F ", kEmptySysEx},
                      // A first field of another kind keeps its channel; data bytes stay data bytes.
                      TextCase {SysexMsg::ControlChange, "C5 90 FF", {0xB5, 0x7F, 0x7F}},
                      TextCase {2, "B1 10 7F", kEmptySysEx}, TextCase {-1, "7E", kEmptySysEx}));

TEST(DeviceFileMessageTextNull, IsTheEmptySysEx)
{
    EXPECT_EQ(bytesOf(MIDIDevice::_getMidiMessageFromSysexMsg(nullptr)), kEmptySysEx);
}

// Members are destroyed in reverse order, so the device goes first, while the port it sends its
// release messages to and the rig it was built on still exist. The constructor attaches no port,
// which lets a test start from the unattached state.
class MidiOutput : public ::testing::Test
{
protected:
    MidiOutput()
    {
        device = new MIDIDevice(1, "Pads", root.rig.map(), nullptr, root.timer.get(), nullptr, root.handler.get());
    }

    // The lists default to null so that attaching sends nothing unless a test asks for it; the
    // recording then holds just what the test's own calls produce.
    void attach(const QList<SysexMsg>* init = nullptr, const QList<SysexMsg>* release = nullptr,
                const QList<SysexMsg>* sync = nullptr)
    {
        device->setMIDIInputOutputDevice(output, init, release, sync, nullptr, nullptr, nullptr, QString());
    }

    OutputRig root;
    zem::refptr<RecordingMidiOutput> output {new RecordingMidiOutput};
    zem::refptr<MIDIDevice> device;
};

// Bytes and activity are separate expectations because they can differ: a pitch message is sent
// but reports no activity.
struct SendCase
{
    const char* name;
    std::function<void(MIDIDevice&)> send;
    // An empty list means that nothing may be sent.
    std::vector<Bytes> expected;
    bool activity;
};

TEST_F(MidiOutput, SendOperationsBuildBoundedMessagesAndReportActivity)
{
    attach();
    // Pitch is a 14-bit number sent low seven bits first: 0.5 gives 8192, which is 00 40, and 2.0
    // is held at 16383, which is 7F 7F. Channels are wrapped at the top but held at the bottom: 20
    // becomes 4, while -1 becomes 0 and not the 15 that masking would give. Index 136 and value
    // 200 both end at 127. A controller of -1 is different, as it suppresses the message instead
    // of being raised to 0.
    const std::vector<SendCase> cases {
        {"control change", [](MIDIDevice& d) { d.sendControlChange(0, 7, 64); }, {{0xB0, 7, 64}}, true},
        {"no controller", [](MIDIDevice& d) { d.sendControlChange(0, -1, 64); }, {}, false},
        {"note on", [](MIDIDevice& d) { d.sendNoteOn(1, 60, 100); }, {{0x91, 60, 100}}, true},
        {"note off", [](MIDIDevice& d) { d.sendNoteOff(2, 61); }, {{0x82, 61, 0x40}}, true},
        {"pitch centre", [](MIDIDevice& d) { d.sendPitch(3, 0.5f); }, {{0xE3, 0x00, 0x40}}, false},
        {"pitch past the top", [](MIDIDevice& d) { d.sendPitch(0, 2.0f); }, {{0xE0, 0x7F, 0x7F}}, false},
        {"pitch below the bottom", [](MIDIDevice& d) { d.sendPitch(0, -1.0f); }, {{0xE0, 0x00, 0x00}}, false},
        {"aftertouch", [](MIDIDevice& d) { d.sendAftertouch(4, 60, 50); }, {{0xA4, 60, 50}}, true},
        {"program", [](MIDIDevice& d) { d.sendProgram(5, 10); }, {{0xC5, 10}}, true},
        {"channel pressure", [](MIDIDevice& d) { d.sendChannelPressure(6, 50); }, {{0xD6, 50}}, true},
        {"clock", [](MIDIDevice& d) { d.sendMidiClock(); }, {{0xF8}}, true},
        {"start", [](MIDIDevice& d) { d.sendMidiStart(); }, {{0xFA}}, true},
        {"stop", [](MIDIDevice& d) { d.sendMidiStop(); }, {{0xFC}}, true},
        // Bounds: a channel past 15 would turn a note off into a note on, a data byte
        // past 127 would read as a status byte.
        {"channel 20 note off", [](MIDIDevice& d) { d.sendNoteOff(20, 61); }, {{0x84, 61, 0x40}}, true},
        {"negative channel", [](MIDIDevice& d) { d.sendNoteOn(-1, 60, 100); }, {{0x90, 60, 100}}, true},
        {"index past 127", [](MIDIDevice& d) { d.sendControlChange(0, 36 + 100, 200); }, {{0xB0, 0x7F, 0x7F}}, true},
        {"negative value", [](MIDIDevice& d) { d.sendNoteOn(0, 60, -5); }, {{0x90, 60, 0}}, true},
        {"aftertouch pressure past 127", [](MIDIDevice& d) { d.sendAftertouch(0, 60, 300); }, {{0xA0, 60, 0x7F}}, true},
        // Display output needs a library.
        {"text without library", [](MIDIDevice& d) { d.sendText(0, 1, "Deck A"); }, {}, false},
        {"number without library", [](MIDIDevice& d) { d.sendNumber(0, 1, 3.5f); }, {}, false},
        {"time without library", [](MIDIDevice& d) { d.sendTime(0, 1, 1, 2, 3, 4); }, {}, false},
    };
    for (const SendCase& c : cases) {
        // All cases share one device and one recorder, so the previous case's bytes have to go
        // first.
        output->clear();
        // The send runs inside the call, so the activity it returns belongs to this one operation.
        const bool activity = root.reportsOutput([&] { c.send(*device); });
        EXPECT_EQ(output->sent(), c.expected) << c.name;
        EXPECT_EQ(activity, c.activity) << c.name;
    }
}

// Covers both ways of having no port: before the first attachment and after the port has been
// taken away. The fixture keeps its own reference to the recorder, so it can still be read once
// the device has let go of it.
TEST_F(MidiOutput, WithoutAPortNothingIsSent)
{
    device->sendControlChange(0, 7, 64);
    device->sendMidiClock();
    attach();
    device->setMIDIOutputDevice(nullptr);
    device->sendNoteOn(0, 60, 1);
    device->synchronize(true);
    EXPECT_TRUE(output->sent().empty());
}

TEST_F(MidiOutput, DeviceFileMessagesGoOutInOrderInitSyncRelease)
{
    const QList<SysexMsg> init {entry(SysexMsg::SysEx, "7E 7F 06 01"), entry(SysexMsg::ControlChange, "B0 01 02")};
    const QList<SysexMsg> release {entry(SysexMsg::ControlChange, "B0 03 00"), entry(SysexMsg::SysEx, "bad")};
    const QList<SysexMsg> sync {entry(SysexMsg::ControlChange, "B2 04 7F")};
    ControllerDeviceHandler::MessageInfo control;
    control.name = QStringLiteral("Crossfader");
    control.index = 8;
    const QList<ControllerDeviceHandler::MessageInfo> controls {control};
    // Called directly because attach() passes no control lists. The last three lists are input
    // controls, output controls and messages to ignore while learning; the middle one is null on
    // purpose.
    device->setMIDIInputOutputDevice(output, &init, &release, &sync, &controls, nullptr, &controls, QString());

    // Attaching alone sends the initialisation list, in file order; the synchronisation and
    // release lists are still waiting.
    EXPECT_EQ(output->sent(), (std::vector<Bytes> {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xB0, 1, 2}}));
    ASSERT_EQ(device->inputControls().size(), 1);
    EXPECT_EQ(device->inputControls().front().name, QStringLiteral("Crossfader"));
    EXPECT_TRUE(device->outputControls().isEmpty()) << "a null list leaves the device's list empty";
    EXPECT_EQ(device->learnIgnoreMessages().size(), 1);
    // The malformed entry is counted too: it is kept, not dropped, when the list is taken over.
    EXPECT_EQ(device->releaseMessages().size(), 2);

    output->clear();
    device->synchronize(true);
    EXPECT_FALSE(device->isSyncronizing()) << "a forced synchronisation opens no window";
    device->synchronize(false);
    EXPECT_TRUE(device->isSyncronizing());
    // Both calls send the list, forced or not, hence two copies; only the unforced one opens the
    // window.
    EXPECT_EQ(output->sent(), (std::vector<Bytes> {{0xB2, 4, 0x7F}, {0xB2, 4, 0x7F}}));

    output->clear();
    // Drops the last reference, so the device's destructor runs here, while the recorder is still
    // alive to take the release messages.
    device = nullptr;
    EXPECT_EQ(output->sent(), (std::vector<Bytes> {{0xB0, 3, 0}, {0xF0, 0xF7}}))
        << "release messages at teardown, a malformed one as the empty SysEx";
}

TEST_F(MidiOutput, AControllerAnsweringWhileBeingSentToDoesNotBlockTheSender)
{
    // The controller answers at once, on the sending thread, while the device is sending
    // its initialisation: no lock of the output side may be held across the send.
    device->setIncomingMIDIActive(true);
    // A raw pointer, so that the callback stored in the recorder does not keep the device alive.
    MIDIDevice* d = device.get();
    int answers = 0;
    output->onSend = [d, &answers](const zemMidiMessage& sent) {
        // Limits the answer to the SysEx from the initialisation list; other traffic gets none.
        if (!sent.isSysEx())
            return;
        unsigned char answer[] = {0x7E, 0x00, 0x06, 0x02, 0x47};
        d->handleIncomingMidiMessage(nullptr, zemMidiMessage::createSysEx(answer, sizeof answer));
        ++answers;
    };
    const QList<SysexMsg> init {entry(SysexMsg::SysEx, "7E 7F 06 01")};
    attach(&init);
    // A lock held across the send would show as a hang inside attach(), not as a failed comparison
    // here.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(output->sent().size(), 1u);
    // The callback refers to a local counter, while the device and recorder live on until the
    // fixture is torn down and could still send.
    output->onSend = nullptr;
}

} // namespace MidiOutputTest_cpp
