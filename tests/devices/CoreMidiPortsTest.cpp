// The MIDI port objects on the fake MIDI world: starting and stopping inputs,
// sending from outputs, notes travelling from an output to an input, and the
// failures of the platform calls.
#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "devices/coremidi/CoreMidiInDevice.h"
#include "devices/coremidi/CoreMidiOutDevice.h"
#include "platform/coremidi/FakeMidiBackEnd.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/MidiTestSupport.h"

#include <gtest/gtest.h>

namespace CoreMidiPortsTest_cpp {

using devicetest::Bytes;
using devicetest::RecordingCallback;
using zem::midi::FakeMidiBackEnd;

// Each test gets one input and one output port over a fresh fake world. The fixture holds its own
// references to both, so a port can outlive the enumerator's list, which some tests depend on.
class CoreMidiPortsTest : public ::testing::Test
{
protected:
    // The cable has to be complete before the enumerator is made, as its constructor scans. Unit
    // and endpoints share one name, so both ports are simply called "Loop" after their prefixes. A
    // failed assertion here keeps the test body from running with null ports.
    void SetUp() override
    {
        // A loop-back cable: what goes out of "Loop" comes back in on "Loop".
        const auto entity = fake.addEntity(fake.addUnit("Loop"), "Loop");
        source = fake.addSource(entity, "Loop");
        destination = fake.addDestination(entity, "Loop");
        fake.loop(destination, source);
        enumerator = new CoreMidiDeviceEnumerator(&timers);
        // The cast gives null both for an unknown name and for a device of another class; the
        // assertions below catch either.
        input = dynamic_cast<CoreMidiInDevice*>(enumerator->createDevice("Midi::In::Loop"));
        output = dynamic_cast<CoreMidiOutDevice*>(enumerator->createDevice("Midi::Out::Loop"));
        ASSERT_TRUE(input);
        ASSERT_TRUE(output);
    }

    // Lets the ports go first and the enumerator last, all while the fake back end is still
    // installed.
    void TearDown() override
    {
        input.reset();
        output.reset();
        enumerator.reset();
    }

    std::vector<FakeMidiBackEnd::SentPacket> sent() const { return fake.sentPackets(); }

    FakeMidiBackEnd fake;
    zem::midi::ScopedBackEnd useFake {&fake};
    devicetest::ManualTimerSource timers;
    // 0 stands for no endpoint until SetUp() has run.
    zem::midi::EndpointRef source = 0;
    zem::midi::EndpointRef destination = 0;
    zem::refptr<CoreMidiDeviceEnumerator> enumerator;
    zem::refptr<CoreMidiInDevice> input;
    zem::refptr<CoreMidiOutDevice> output;
};

// Sends through the whole loop: output, fake cable, input, callback. The long SysEx in the middle
// shows that order and message borders hold for lengths from 3 to 302 bytes.
TEST_F(CoreMidiPortsTest, NotesSentToAnOutputArriveAtTheInputWithTheirBytes)
{
    RecordingCallback callback;
    ASSERT_TRUE(input->start(&callback));

    unsigned char payload[300];
    // Data bytes inside a SysEx must stay below 0x80, so the index is masked: 200 becomes 72.
    for (int i = 0; i < 300; ++i)
        payload[i] = (unsigned char)(i & 0x7F);
    output->sendMessage(zemMidiMessage::createNoteOn(0, 60, 100));
    output->sendMessage(zemMidiMessage::createControlChange(3, 7, 64));
    output->sendMessage(zemMidiMessage::createSysEx(payload, 300));
    output->sendMessage(zemMidiMessage::createNoteOff(0, 60));
    // Delivery runs on another thread, so the recorded messages are complete only after this wait.
    fake.waitUntilDelivered();

    const std::vector<devicetest::Received> received = callback.received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].bytes, (Bytes {0x90, 60, 100}));
    // Channels count from 0: channel 3 gives the status byte 0xB3.
    EXPECT_EQ(received[1].bytes, (Bytes {0xB3, 7, 64}));
    // The 300 payload bytes plus the F0 and F7 that createSysEx() puts around them.
    EXPECT_EQ(received[2].bytes.size(), 302u);
    EXPECT_EQ(received[2].bytes.front(), 0xF0);
    EXPECT_EQ(received[2].bytes.back(), 0xF7);
    EXPECT_EQ(received[3].bytes, (Bytes {0x80, 60, 0x40}));
    for (const devicetest::Received& r : received) {
        EXPECT_EQ(r.device, input.get());
        EXPECT_GT(r.time, 0.0); // stamped with the clock when it arrived
    }
    // Two messages may get the same clock reading, so equal times are allowed.
    EXPECT_LE(received[0].time, received[3].time);
}

TEST_F(CoreMidiPortsTest, MessagesGoOutAsOnePacketEachStampedToSendAtOnce)
{
    // 298 bytes plus F0 and F7 make the 300 expected in the second packet.
    unsigned char payload[298] = {};
    output->sendMessage(zemMidiMessage::createNoteOn(2, 60, 127));
    output->sendMessage(zemMidiMessage::createSysEx(payload, sizeof payload));
    const std::vector<FakeMidiBackEnd::SentPacket> packets = sent();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].bytes, (Bytes {0x92, 60, 127}));
    // In CoreMIDI a time stamp of 0 means now.
    EXPECT_EQ(packets[0].timeStamp, 0u);
    EXPECT_EQ(packets[0].destination, destination);
    EXPECT_EQ(packets[0].port, output->port());
    EXPECT_EQ(packets[1].bytes.size(), 300u);
}

// A CoreMIDI packet keeps its length in 16 bits, so 65535 bytes is the most one can hold. The test
// sends exactly that and then one byte more, which must be refused whole and not cut short.
TEST_F(CoreMidiPortsTest, MessagesTooLongForOnePacketAreRefused)
{
    LogCapture log;
    Bytes largest(65535, 0x01);
    largest.front() = 0xF0;
    largest.back() = 0xF7;
    output->sendMessage(zemMidiMessage(largest.data(), unsigned(largest.size()), 0.0));
    // Grows the same buffer to 65536 bytes.
    largest.push_back(0xF7);
    output->sendMessage(zemMidiMessage(largest.data(), unsigned(largest.size()), 0.0));
    const std::vector<FakeMidiBackEnd::SentPacket> packets = sent();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes.size(), 65535u);
    // sendMessage() returns nothing, so the refusal shows in the log alone, with the length and
    // the port's name.
    EXPECT_EQ(log.count("Refused to send a MIDI message of 65536 bytes"), 1);
    EXPECT_TRUE(log.contains("Midi::Out::Loop"));
}

// Both messages are built before the measured calls, so that only the sending is counted. The
// SysEx of 254 + 2 bytes lies exactly on the limit.
TEST_F(CoreMidiPortsTest, SendingUpTo256BytesAllocatesNothing)
{
    unsigned char payload[254] = {};
    const zemMidiMessage note = zemMidiMessage::createNoteOn(0, 64, 90);
    const zemMidiMessage sysex = zemMidiMessage::createSysEx(payload, sizeof payload);
    ASSERT_EQ(sysex.length(), 256);
    EXPECT_NO_ALLOCATION(output->sendMessage(note));
    EXPECT_NO_ALLOCATION(output->sendMessage(sysex));
    EXPECT_EQ(sent().size(), 2u);
    fake.waitUntilDelivered();
}

TEST_F(CoreMidiPortsTest, AnInputStartsOnceAndStopsQuietly)
{
    RecordingCallback first;
    RecordingCallback second;
    // A baseline and not 0, because the output already has a port of its own.
    const int portsBefore = fake.portCount();
    LogCapture log;
    EXPECT_TRUE(input->stop()); // stopped: nothing to do
    EXPECT_EQ(fake.portCount(), portsBefore);

    ASSERT_TRUE(input->start(&first));
    EXPECT_NE(input->port(), 0u);
    EXPECT_EQ(fake.connectionCount(input->port()), 1);
    // A second start is refused without touching the running one: still one more port than before,
    // and the clock message below reaches the first callback alone.
    EXPECT_FALSE(input->start(&second)); // keeps the first callback
    EXPECT_EQ(fake.portCount(), portsBefore + 1);

    output->sendMessage(zemMidiMessage::createMidiClock());
    fake.waitUntilDelivered();
    EXPECT_EQ(first.received().size(), 1u);
    EXPECT_TRUE(second.received().empty());

    EXPECT_TRUE(input->stop());
    EXPECT_EQ(input->port(), 0u);
    EXPECT_EQ(fake.portCount(), portsBefore);
    // The output still sends, but with the input's port gone nothing more reaches the callback,
    // whose count stays at 1.
    output->sendMessage(zemMidiMessage::createMidiClock());
    fake.waitUntilDelivered();
    EXPECT_EQ(first.received().size(), 1u);
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
    EXPECT_TRUE(input->transformMessages());
}

// Starting takes two platform calls, creating a port and connecting it to the source. Each is made
// to fail once, and the input must end up stopped both times, so that the plain start at the end
// succeeds.
TEST_F(CoreMidiPortsTest, FailedPortCreationOrConnectionLeavesTheInputStopped)
{
    RecordingCallback callback;
    const int portsBefore = fake.portCount();
    {
        LogCapture log;
        fake.failNext(FakeMidiBackEnd::CallInputPortCreate, -5);
        EXPECT_FALSE(input->start(&callback));
        EXPECT_EQ(input->port(), 0u);
        // The pattern stops before the line number, so the test doesn't depend on where the call
        // stands in its source.
        EXPECT_EQ(log.count("CoreMidi error occured: -5 on line:"), 1);
    }
    {
        LogCapture log;
        // Here the port already exists when the connection fails, so it has to be given back. The
        // status 0x10 is logged in hex as 10.
        fake.failNext(FakeMidiBackEnd::CallPortConnectSource, 0x10);
        EXPECT_FALSE(input->start(&callback));
        EXPECT_EQ(input->port(), 0u);
        EXPECT_EQ(fake.portCount(), portsBefore); // the new port was disposed of
        EXPECT_EQ(log.count("CoreMidi error occured: 10 on line:"), 1);
    }
    EXPECT_TRUE(input->start(&callback));
}

// Two holders matter here, the enumerator's list and the fixture's pointer. The rescan drops the
// first and reset() the second, after which the port count is back at its old value without a call
// to stop().
TEST_F(CoreMidiPortsTest, AStartedInputStopsWhenItGoes)
{
    RecordingCallback callback;
    const int portsBefore = fake.portCount();
    ASSERT_TRUE(input->start(&callback));
    EXPECT_EQ(fake.portCount(), portsBefore + 1);
    // The enumerator drops it when its source goes; the last holder here lets go.
    fake.remove(source);
    devicetest::deliverQueuedCalls();
    timers.advance(CoreMidiDeviceEnumerator::kRescanDelay);
    // Starts after the rescan, which logs the removal of the port; what must be silent is the
    // release alone.
    LogCapture log;
    input.reset();
    EXPECT_EQ(fake.portCount(), portsBefore);
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
}

TEST_F(CoreMidiPortsTest, AnOutputWithoutPortSendsNothing)
{
    LogCapture log;
    // Armed before the object is made, as the constructor is what creates the output port.
    fake.failNext(FakeMidiBackEnd::CallOutputPortCreate, -7);
    // Made directly and not through the enumerator, whose own output already has a working port.
    zem::refptr<CoreMidiOutDevice> portless(
        new CoreMidiOutDevice(destination, enumerator.get(), "Midi::Out::Loop", "Midi::Out::Loop"));
    EXPECT_EQ(portless->port(), 0u);
    EXPECT_EQ(log.count("CoreMidi error occured: -7 on line:"), 1);
    // With port 0 the message is dropped before it reaches the platform.
    portless->sendMessage(zemMidiMessage::createMidiStart());
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(portless->stop());
}

// The caller gets no result from sendMessage(), so a failed send leaves its trace in the log.
TEST_F(CoreMidiPortsTest, AFailedSendIsLogged)
{
    LogCapture log;
    fake.failNext(FakeMidiBackEnd::CallSend, -9);
    output->sendMessage(zemMidiMessage::createMidiStop());
    EXPECT_EQ(log.count("CoreMidi error occured: -9 on line:"), 1);
}

// The output shares ownership of the MIDI client. With the input and the enumerator released it is
// the last holder, can still send, and takes client and port with it when it goes.
TEST_F(CoreMidiPortsTest, AnOutputKeepsTheClientAfterTheEnumeratorIsGone)
{
    input.reset();
    enumerator.reset();
    EXPECT_EQ(fake.clientCount(), 1);
    output->sendMessage(zemMidiMessage::createMidiContinue());
    EXPECT_EQ(sent().size(), 1u);
    output.reset();
    EXPECT_EQ(fake.clientCount(), 0);
    EXPECT_EQ(fake.portCount(), 0);
}

// The SysEx begins in the first packet and ends in the second, which also carries a clock byte.
// The joined message keeps the time of the packet it began in, 1000000000 ns or 1.0 s, while the
// clock byte has its own packet's 3.0 s.
TEST_F(CoreMidiPortsTest, PacketsHandedToTheSourceArriveAsMessagesOnTheReadThread)
{
    RecordingCallback callback;
    ASSERT_TRUE(input->start(&callback));
    const devicetest::PacketListBuffer list({{1000000000ull, {0xF0, 0x43}}, {3000000000ull, {0x10, 0xF7, 0xF8}}});
    fake.receive(source, list.list());
    fake.waitUntilDelivered();
    const std::vector<devicetest::Received> received = callback.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].bytes, (Bytes {0xF0, 0x43, 0x10, 0xF7}));
    EXPECT_EQ(received[0].time, 1.0);
    EXPECT_EQ(received[1].bytes, (Bytes {0xF8}));
    EXPECT_EQ(received[1].time, 3.0);
}

} // namespace CoreMidiPortsTest_cpp
