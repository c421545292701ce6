// The MIDI back end on the real ALSA sequencer. Where the machine has one, a
// client of the test's own plays the far end: it echoes what our output sends
// back to our input. Where it has none, the back end must still work: no
// ports, and one line that says why.
#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "devices/coremidi/CoreMidiInDevice.h"
#include "devices/coremidi/CoreMidiOutDevice.h"
#include "platform/coremidi/AlsaMidiBackEnd.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/MidiTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace AlsaSequencerTest_cpp {

using devicetest::Bytes;

const char* const kNoSequencer = "no ALSA sequencer on this machine (/dev/snd/seq)";

TEST(AlsaSequencer, WithoutASequencerThereAreNoPortsAndOneLineSaysSo)
{
    if (zem::midi::AlsaMidiBackEnd::sequencerAvailable())
        GTEST_SKIP() << "this machine has a sequencer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LogCapture log;
            std::size_t ports = 0;
            for (int i = 0; i < 2; ++i) {
                zem::refptr<CoreMidiDeviceEnumerator> enumerator(new CoreMidiDeviceEnumerator);
                ports += enumerator->devices().size();
            }
            std::fprintf(stderr, "ports: %zu lines: %d\n", ports, log.count("no ALSA sequencer"));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "ports: 0 lines: 1");
}

/** A sequencer client of the test's own with one port that echoes what it receives. */
class EchoClient
{
public:
    EchoClient(const char* name)
    {
        if (snd_seq_open(&m_handle, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
            m_handle = nullptr;
            return;
        }
        snd_seq_set_client_name(m_handle, name);
        m_port = snd_seq_create_simple_port(m_handle, "Echo",
                                            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE
                                                | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }

    ~EchoClient()
    {
        if (m_handle != nullptr)
            snd_seq_close(m_handle);
    }

    bool isOpen() const { return m_handle != nullptr && m_port >= 0; }

    /** Waits for one event and sends it back out to the port's subscribers; false when none came
        for a long while (a guard against a hang, not a measure of time). */
    bool echoOne(std::vector<int>* types)
    {
        const int count = snd_seq_poll_descriptors_count(m_handle, POLLIN);
        std::vector<pollfd> fds(std::size_t(count > 0 ? count : 1));
        snd_seq_poll_descriptors(m_handle, fds.data(), unsigned(fds.size()), POLLIN);
        if (snd_seq_event_input_pending(m_handle, 1) == 0 && poll(fds.data(), nfds_t(fds.size()), 20000) <= 0)
            return false;
        snd_seq_event_t* event = nullptr;
        if (snd_seq_event_input(m_handle, &event) < 0 || event == nullptr)
            return false;
        types->push_back(event->type);
        snd_seq_ev_set_source(event, m_port);
        snd_seq_ev_set_subs(event);
        snd_seq_ev_set_direct(event);
        return snd_seq_event_output_direct(m_handle, event) >= 0;
    }

private:
    snd_seq_t* m_handle = nullptr;
    int m_port = -1;
};

/** The port object whose name has the given prefix and contains the given text. */
template <typename T>
zem::refptr<T> findPort(CoreMidiDeviceEnumerator& enumerator, const std::string& prefix, const std::string& text)
{
    for (const zem::refptr<zemDevice>& device : enumerator.devices()) {
        const std::string name = device->name();
        if (name.compare(0, prefix.size(), prefix) == 0 && name.find(text) != std::string::npos)
            return zem::refptr<T>(dynamic_cast<T*>(device.get()));
    }
    return zem::refptr<T>();
}

TEST(AlsaSequencer, NotesAndSystemExclusiveRoundTripThroughOurOwnPorts)
{
    if (!zem::midi::AlsaMidiBackEnd::sequencerAvailable())
        GTEST_SKIP() << kNoSequencer;
    EchoClient echo("ZorvaneTestEcho");
    ASSERT_TRUE(echo.isOpen());

    zem::refptr<CoreMidiDeviceEnumerator> enumerator(new CoreMidiDeviceEnumerator);
    zem::refptr<CoreMidiInDevice> input = findPort<CoreMidiInDevice>(*enumerator, "Midi::In::", "ZorvaneTestEcho");
    zem::refptr<CoreMidiOutDevice> output = findPort<CoreMidiOutDevice>(*enumerator, "Midi::Out::", "ZorvaneTestEcho");
    ASSERT_TRUE(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(enumerator->deviceInfo(input->name()).deviceName, "ZorvaneTestEcho");
    for (const zem::refptr<zemDevice>& device : enumerator->devices())
        EXPECT_EQ(device->name().find("zemDeviceManager"), std::string::npos) << "our own client is listed";

    devicetest::RecordingCallback callback;
    ASSERT_TRUE(input->start(&callback));

    std::vector<int> types;
    output->sendMessage(zemMidiMessage::createNoteOn(0, 60, 100));
    ASSERT_TRUE(echo.echoOne(&types));
    EXPECT_EQ(types, std::vector<int> {SND_SEQ_EVENT_NOTEON});
    ASSERT_TRUE(callback.waitFor(1));
    EXPECT_EQ(callback.messages().front(), (Bytes {0x90, 60, 100}));
    EXPECT_GT(callback.received().front().time, 0.0);

    // 302 bytes leave in two events and come back as one message.
    unsigned char payload[300];
    for (int i = 0; i < 300; ++i)
        payload[i] = (unsigned char)(i % 0x80);
    const zemMidiMessage sysex = zemMidiMessage::createSysEx(payload, 300);
    output->sendMessage(sysex);
    ASSERT_TRUE(echo.echoOne(&types));
    ASSERT_TRUE(echo.echoOne(&types));
    ASSERT_TRUE(callback.waitFor(2));
    const std::vector<Bytes> messages = callback.messages();
    EXPECT_EQ(messages.back(), Bytes(sysex.data(), sysex.data() + sysex.length()));

    EXPECT_TRUE(input->stop());
}

TEST(AlsaSequencer, APortThatAppearsLaterIsFoundAfterTheAnnouncement)
{
    if (!zem::midi::AlsaMidiBackEnd::sequencerAvailable())
        GTEST_SKIP() << kNoSequencer;
    zem::refptr<CoreMidiDeviceEnumerator> enumerator(new CoreMidiDeviceEnumerator);
    struct Counter : zemDeviceListObserver
    {
        void notifyObserver(zemDeviceListObserverEventType event,
                            zemObservable<zemDeviceListObserverEventType>*) override
        {
            if (event == kMidiDeviceListChanged)
                ++events;
        }
        int events = 0;
    } counter;
    enumerator->addObserver(&counter);

    EchoClient late("ZorvaneTestLate");
    ASSERT_TRUE(late.isOpen());
    // A guard against a hang, not a measure of time: the announcement and the
    // 300 ms rescan run through the event loop.
    QElapsedTimer guard;
    guard.start();
    while (counter.events == 0 && guard.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(counter.events, 1);
    EXPECT_TRUE(findPort<CoreMidiInDevice>(*enumerator, "Midi::In::", "ZorvaneTestLate"));
}

} // namespace AlsaSequencerTest_cpp
