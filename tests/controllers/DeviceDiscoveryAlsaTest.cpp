// The port analysis on the system's ALSA sequencer: the test's own sequencer port plays a
// controller that answers the identity request; it is paired, identified, switched on, and
// a note from it moves an assigned property. Skipped where the machine has no sequencer.
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/MIDIDevice.h"
#include "devices/model/zemMidiDevice.h"

#include "tests/controllers/support/MidiPortsRig.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace DeviceDiscoveryAlsaTest_cpp {

using controllerstest::MidiPortsRig;

// Names both the client and its port. The test builds the expected Midi::In:: and Midi::Out::
// names from it.
const char* const kPortName = "Zorvane Test Pads";

/** A sequencer client with one port that answers identity requests like an "Alpha Mixer". */
class SequencerController
{
public:
    // Returns false if the sequencer or the port can't be had. In the first case m_seq is null and
    // there is nothing to close; in the second the destructor closes the client. In both, no
    // thread has been started.
    bool open()
    {
        // Duplex, because the client receives requests and sends answers. Non-blocking, so that
        // reading an empty queue returns an error at once and answer() gets back to its stop flag.
        if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            m_seq = nullptr;
            return false;
        }
        snd_seq_set_client_name(m_seq, kPortName);
        // The read pair lets others subscribe to what the port sends, the write pair lets them
        // send to it. With both, this one port shows up as an input and as an output, which
        // pairing needs.
        m_port = snd_seq_create_simple_port(m_seq, kPortName,
                                            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE
                                                | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (m_port < 0)
            return false;
        // Started last, because the thread uses m_seq and m_port without a lock.
        m_thread = std::thread([this] { answer(); });
        return true;
    }
    // The order matters: raise the flag, wait for the thread, then close. Closing first would take
    // the handle away from a thread that may still be polling it. Without a successful open() the
    // thread is not joinable, and joining it would throw.
    ~SequencerController()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_seq != nullptr)
            snd_seq_close(m_seq);
    }

    void sendNoteOn(int note, int velocity)
    {
        snd_seq_event_t event;
        // Has to come first, since it zeroes the whole event and would wipe out the fields set
        // below.
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, m_port);
        // Addresses the event to the subscribers of the port, so the sender needs no knowledge of
        // who has connected. Direct delivery bypasses the sequencer queues, and output_direct
        // needs no drain call afterwards.
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        snd_seq_ev_set_noteon(&event, 0, note, velocity);
        snd_seq_event_output_direct(m_seq, &event);
    }

    // Counted on the answering thread and read by the test, hence atomic.
    std::atomic<int> requests {0};

private:
    void answer()
    {
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(std::size_t(count > 0 ? count : 1));
        snd_seq_poll_descriptors(m_seq, fds.data(), unsigned(fds.size()), POLLIN);
        while (!m_stop) {
            // The 20 ms limit how long the destructor waits for the thread: after a timeout the
            // loop looks at m_stop again.
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            snd_seq_event_t* event = nullptr;
            // Empties the queue before polling again. The non-blocking read returns a negative
            // value once nothing is left.
            while (snd_seq_event_input(m_seq, &event) >= 0 && event != nullptr) {
                // The type is tested first because data.ext holds a valid pointer only for
                // variable-length events such as SysEx. Five bytes are needed since index 4 is
                // read below.
                if (event->type != SND_SEQ_EVENT_SYSEX || event->data.ext.len < 5)
                    continue;
                const auto* bytes = static_cast<const unsigned char*>(event->data.ext.ptr);
                // Bytes 0 and 2 are not looked at. The request F0 7E 7F 06 01 F7 passes with 7E at
                // 1, 06 at 3 and 01 at 4.
                if (bytes[1] != 0x7E || bytes[3] != 0x06 || bytes[4] != 0x01)
                    continue;
                ++requests;
                // An identity reply carries 06 02 where the request has 06 01, so this message
                // would not be taken for a request if it came back here.
                unsigned char reply[] = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x6B, 0x01, 0x02, 0xF7};
                snd_seq_event_t out;
                snd_seq_ev_clear(&out);
                snd_seq_ev_set_source(&out, m_port);
                snd_seq_ev_set_subs(&out);
                snd_seq_ev_set_direct(&out);
                // The event stores a pointer to reply, not a copy, so the array has to live until
                // the event has been sent.
                snd_seq_ev_set_sysex(&out, sizeof reply, reply);
                snd_seq_event_output_direct(m_seq, &out);
            }
        }
    }

    snd_seq_t* m_seq = nullptr;
    int m_port = -1;
    // Set by the destructor on the test's thread and read in the loop of answer().
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

TEST(DeviceDiscoveryAlsa, TheTestsOwnSequencerPortIsPairedIdentifiedAndPlayed)
{
    if (!QFile::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
    // Declared before the rig and therefore destroyed after it, so the port still exists while the
    // handler shuts down.
    SequencerController controller;
    if (!controller.open())
        GTEST_SKIP() << "the ALSA sequencer refused a client";

    MidiPortsRig ports;
    ports.useSystemMidi();
    ControllerDeviceHandler* handler = ports.start(500, 200);
    handler->init(true);

    const QString input = QStringLiteral("Midi::In::") + kPortName;
    // The machine may have other MIDI ports, so the index is looked up and not assumed. indexOf
    // gives -1 if the controller was not identified, and the message then lists what was.
    const int index = handler->getConnectedMidiDeviceNameList().indexOf(QStringLiteral("Alpha Mixer"));
    ASSERT_GE(index, 0) << "not identified; shown: "
                        << handler->getConnectedMidiDeviceNameList().join(", ").toStdString();
    EXPECT_EQ(QString::fromStdString(handler->_getOpenedMidiInputFromInIndex(index)->name()), input);
    EXPECT_GE(controller.requests.load(), 1);
    // Maps input index to output index. The count is asserted because at() would throw on a
    // missing key.
    const auto pairs = handler->pairs();
    ASSERT_EQ(pairs.count(index), 1u);
    EXPECT_EQ(handler->outputPortNames().at(pairs.at(index)), std::string("Midi::Out::") + kPortName);
    EXPECT_EQ(ports.text("/Engine/ControllerDevicesControl/MIDIDevices/Alpha Mixer"), QStringLiteral("Active"));

    MIDIDevice* device = handler->midiDeviceOfInput(index);
    ASSERT_NE(device, nullptr);
    ports.rig.makeFader("/Engine/Test/Pad", 0.0f);
    MIDIInputAssignment* pad = device->createInputAssignment(11, nullptr, QString());
    pad->setDestinationPath("/Engine/Test/Pad");
    pad->setInputMessage(MIDIInputAssignment::Note, 36, -1, -1);
    // Called once path and message are set and before the note is played, so that the device works
    // with the finished assignment.
    device->inputAssignmentInputChanged();
    controller.sendNoteOn(36, 127);
    auto* destination = ports.rig.controller("/Engine/Test/Pad");
    // The note comes back through the sequencer, so the value changes some time after the send.
    // The full velocity of 127 has to lift the fader from 0 past the middle.
    EXPECT_TRUE(MidiPortsRig::processEventsUntil([&] { return destination->value() > 0.5f; }, 5000));
}

} // namespace DeviceDiscoveryAlsaTest_cpp
