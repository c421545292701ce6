// Translator libraries loaded for a MIDI device: which capabilities each set of exported
// functions earns, what the device sends and dispatches through a working library, the
// counts a library claims, and sends from several threads at once. The libraries are
// variants of tests/controllers/modules/TranslatorModule.cpp, whose rewrites are written
// there.
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDITranslator.h"
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/midi/zemMidiMessage.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/DeviceMidiClient.h"
#include "tests/controllers/support/RecordingMidiOutput.h"
#include "tests/devices/support/DeviceWorld.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace MidiTranslatorLibraryTest_cpp {

using controllerstest::OutputRig;
using controllerstest::RecordingMidiOutput;
using Bytes = std::vector<std::uint8_t>;
using MIA = MIDIInputAssignment;
using Translator = MIDIDevice::MIDITranslator;

// The directory macro must expand to a string literal, because it is joined to the file name at
// compile time. For "full" the name is test_translator_full.so.
QString libraryPath(const char* variant)
{
    return QStringLiteral(ZORVANE_TEST_TRANSLATOR_DIR "/test_translator_%1.so").arg(QLatin1String(variant));
}

/** The test's own hold on a library: its counters survive the device's loading and unloading. */
class LibraryProbe
{
public:
    // Opening the same file twice in one process gives the same loaded library, so the probe and
    // the device see the same counters. RTLD_LOCAL keeps the exported names of one variant from
    // being used to resolve those of another. If loading fails the function pointers stay null, so
    // loaded() has to be checked before anything else is called.
    explicit LibraryProbe(const char* variant)
    {
        m_handle = dlopen(libraryPath(variant).toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr)
            return;
        m_newDeviceCalls = reinterpret_cast<int (*)()>(dlsym(m_handle, "zt_newDeviceCalls"));
        m_closeDeviceCalls = reinterpret_cast<int (*)()>(dlsym(m_handle, "zt_closeDeviceCalls"));
        m_lastClosedHandle = reinterpret_cast<int (*)()>(dlsym(m_handle, "zt_lastClosedHandle"));
        m_lastDeviceName = reinterpret_cast<void (*)(char*, int)>(dlsym(m_handle, "zt_lastDeviceName"));
        m_setClaimedCount = reinterpret_cast<void (*)(int)>(dlsym(m_handle, "zt_setClaimedCount"));
        // Resets at once, because the library may still be in memory with counts from an earlier
        // test. It follows that a probe has to be built before the translator it observes, or the
        // opening call would be wiped from the count.
        reinterpret_cast<void (*)()>(dlsym(m_handle, "zt_reset"))();
    }
    ~LibraryProbe()
    {
        // Gives up this hold only; the library stays loaded for as long as a device has it open
        // too.
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    // A copy would close the same handle a second time.
    LibraryProbe(const LibraryProbe&) = delete;
    LibraryProbe& operator=(const LibraryProbe&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    int newDeviceCalls() const { return m_newDeviceCalls(); }
    int closeDeviceCalls() const { return m_closeDeviceCalls(); }
    int lastClosedHandle() const { return m_lastClosedHandle(); }
    std::string lastDeviceName() const
    {
        // The size goes along with the buffer so that the library can keep the name within it.
        char name[64];
        m_lastDeviceName(name, int(sizeof name));
        return name;
    }
    // Const because it changes the library's state, not the probe's.
    void setClaimedCount(int count) const { m_setClaimedCount(count); }

private:
    void* m_handle = nullptr;
    int (*m_newDeviceCalls)() = nullptr;
    int (*m_closeDeviceCalls)() = nullptr;
    int (*m_lastClosedHandle)() = nullptr;
    void (*m_lastDeviceName)(char*, int) = nullptr;
    void (*m_setClaimedCount)(int) = nullptr;
};

// The close count is what the library has seen after the translator is destroyed. Each variant is
// opened once, but only "full" is expected to be closed.
struct VariantCase
{
    const char* variant;
    bool midi;
    bool display;
    int closeDeviceCalls;
};

class TranslatorVariant : public ::testing::TestWithParam<VariantCase>
{};

// The probe is created first and outlives the translator, so it can count both the opening at
// construction and the closing at destruction.
TEST_P(TranslatorVariant, EarnsItsCapabilitiesAndOpensOneDevice)
{
    const VariantCase& c = GetParam();
    LibraryProbe probe(c.variant);
    ASSERT_TRUE(probe.loaded()) << dlerror();
    {
        // Has to exist before the translator, whose constructor loads the library and writes the
        // log line counted below.
        LogCapture log;
        Translator translator(libraryPath(c.variant));
        EXPECT_TRUE(translator.isLoaded());
        EXPECT_EQ(translator.hasMidiCapability(), c.midi);
        EXPECT_EQ(translator.hasDisplayCapability(), c.display);
        // Opened before the version check, also for a library that is then refused.
        EXPECT_EQ(probe.newDeviceCalls(), 1);
        EXPECT_EQ(probe.lastDeviceName(), "None");
        // The number the library gave out when its device was opened; the same one has to come
        // back when it is closed.
        EXPECT_EQ(translator.deviceHandle(), 42);
        EXPECT_EQ(log.count(QStringLiteral(" Translator: Functions found")), 1);
    }
    // The block has ended, so the translator's destructor has run and the count is final.
    EXPECT_EQ(probe.closeDeviceCalls(), c.closeDeviceCalls);
    // Without a close call there is no closed handle to compare.
    if (c.closeDeviceCalls > 0) {
        EXPECT_EQ(probe.lastClosedHandle(), 42);
    }
}

// MIDI and display capability are granted separately, as "displayonly" shows by having just the
// second. The variant doubles as the test's name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, TranslatorVariant,
                         ::testing::Values(VariantCase {"full", true, true, 1}, VariantCase {"v199", false, false, 0},
                                           VariantCase {"displayonly", false, true, 0},
                                           VariantCase {"noversion", false, false, 0}),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                             return std::string(info.param.variant);
                         });

TEST(TranslatorLoading, AMissingLibraryLeavesMessagesUnchanged)
{
    LogCapture log;
    const QString path = QStringLiteral(ZORVANE_TEST_TRANSLATOR_DIR "/no_such_translator.so");
    Translator translator(path);
    EXPECT_FALSE(translator.isLoaded());
    EXPECT_FALSE(translator.hasMidiCapability());
    EXPECT_FALSE(translator.hasDisplayCapability());
    EXPECT_TRUE(log.contains(QStringLiteral("Translator: Cannot load lib ") + path));

    const zemMidiMessage message = zemMidiMessage::createControlChange(0, 7, 64);
    // Callers provide the full array, whatever number of messages they expect back.
    zemMidiMessage* out[kMIDITranslatorMaxMessages] = {};
    // Starts at a value that no correct result has, so a count the translator forgot to write
    // would be noticed.
    int count = -1;
    int resync = -1;
    translator.handleInComingMidi(&message, out, count, resync);
    EXPECT_EQ(count, 1);
    // The very same pointer comes back, not a copy, so the message has to live as long as the
    // array is in use.
    EXPECT_EQ(out[0], &message);
    EXPECT_EQ(resync, 0);
    // With no library there is nothing to draw with, so the count is set to 0, overwriting the 1
    // left by the call before.
    translator.setText(0, 0, "x", out, count);
    EXPECT_EQ(count, 0);
}

class TranslatedDevice : public ::testing::Test
{
protected:
    // A failed assertion in here leaves only this helper, not the test that called it. The probe
    // comes before the device, so its reset cannot wipe out the device's opening call.
    void attach(const char* variant, const QList<ControllerDeviceHandler::SysexMsg>* init = nullptr)
    {
        probe = std::make_unique<LibraryProbe>(variant);
        ASSERT_TRUE(probe->loaded());
        device = new MIDIDevice(1, "Pads", root.rig.map(), nullptr, root.timer.get(), nullptr, root.handler.get());
        device->setMIDIInputOutputDevice(output, init, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         libraryPath(variant));
        ASSERT_NE(device->midiTranslator(), nullptr);
    }

    // Incoming handling is switched off before the reference is dropped, so no message is
    // dispatched into a device that is going away. The check is needed because some tests release
    // the device themselves.
    ~TranslatedDevice() override
    {
        if (device)
            device->setIncomingMIDIActive(false);
        device = nullptr;
    }

    OutputRig root;
    zem::refptr<RecordingMidiOutput> output {new RecordingMidiOutput};
    std::unique_ptr<LibraryProbe> probe;
    zem::refptr<MIDIDevice> device;
};

// The "full" variant adds this after every outgoing message it rewrites. It shows whether a
// message went through the library: rewritten sends come in pairs, all others alone.
const Bytes kMarker {0xF0, 0x7D, 0x01, 0xF7};

TEST_F(TranslatedDevice, AWorkingLibraryRewritesBothWaysAndDrawsTheDisplays)
{
    ControllerDeviceHandler::SysexMsg hello;
    hello.text = QStringLiteral("7E 7F 06 01");
    const QList<ControllerDeviceHandler::SysexMsg> init {hello};
    attach("full", &init);
    // The entry's type was left at its default, which the F0 and F7 show to be SysEx. The rewrite
    // raises the first payload byte from 7E to 7F.
    EXPECT_EQ(output->sent(), (std::vector<Bytes> {{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, kMarker}))
        << "initialisation goes through the library's outgoing rewrite";

    output->clear();
    EXPECT_TRUE(root.reportsOutput([&] { device->sendControlChange(0, 7, 64); }));
    device->sendNoteOff(1, 60);
    // The rewrite adds one to the controller and to the note, 7 to 8 and 60 to 61, and leaves
    // channel and value alone.
    EXPECT_EQ(output->sent(), (std::vector<Bytes> {{0xB0, 8, 64}, kMarker, {0x81, 61, 0x40}, kMarker}));

    // Display messages go straight to the port, past the outgoing rewrite.
    output->clear();
    EXPECT_TRUE(root.reportsOutput([&] { device->sendText(1, 2, "Hi"); }));
    device->sendNumber(3, 5, 99.0f);
    device->sendTime(0, 0, 1, 2, 3, 4);
    // Each display call gives one message without a marker. The text carries its first two
    // arguments as 1 and 2 ahead of the letters, the number becomes a control change on channel 3,
    // and the time carries only its last four arguments.
    EXPECT_EQ(output->sent(),
              (std::vector<Bytes> {{0xF0, 0x7D, 1, 2, 'H', 'i', 0xF7}, {0xB3, 5, 99}, {0xF0, 0x7D, 1, 2, 3, 4, 0xF7}}));

    // Incoming: controller 7 arrives as controller 8, where the fader listens.
    root.rig.makeFader("/Engine/Test/Fader", 0.0f);
    MIA* fader = device->createInputAssignment(1, nullptr, QString());
    fader->setDestinationPath(QStringLiteral("/Engine/Test/Fader"));
    fader->setControllerType(MIA::Fader);
    // With soft takeover on, a jump from 0 to full scale could be held back until the control had
    // met the current value.
    fader->setSoftTakeOver(false);
    fader->setInputMessage(MIA::ControlChange, 8, -1, -1);
    // Tells the device about the new input message before incoming handling is switched on.
    device->inputAssignmentInputChanged();
    device->setIncomingMIDIActive(true);
    device->handleIncomingMidiMessage(nullptr, zemMidiMessage::createControlChange(0, 7, 127));
    auto* value = root.rig.controller(QStringLiteral("/Engine/Test/Fader"));
    // The value arrives asynchronously, so this polls for at most 2000 times 5 ms, about ten
    // seconds, and leaves a timeout to the comparison below.
    for (int i = 0; i < 2000 && value->value() != 1.0f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(value->value(), 1.0f);

    // Released here and not in the fixture's destructor, so that the probe can still read the
    // counter.
    device = nullptr;
    EXPECT_EQ(probe->closeDeviceCalls(), 1) << "the library's device is closed at teardown";
}

TEST_F(TranslatedDevice, ALibraryAskingForResynchronisationGetsTheOutputStatesAgain)
{
    attach("full");
    root.rig.makeFader("/Engine/Test/Level", 1.0f);
    MIDIOutputAssignment* level = device->createOutputAssignment(2, nullptr);
    ASSERT_NE(level, nullptr);
    level->setOutputMessage(MIDIOutputAssignment::ControlChange, 20, 0);
    level->setSourcePath("/Engine/Test/Level");
    device->setIncomingMIDIActive(true);
    // Counts only the level's own message after its rewrite, so markers and other traffic do not
    // disturb the result.
    auto levelSent = [&] {
        int n = 0;
        for (const Bytes& bytes : output->sent())
            n += bytes.size() == 3 && bytes[0] == 0xB0 && bytes[1] == 21 ? 1 : 0;
        return n;
    };

    // Drops whatever setting up the assignment has already sent.
    output->clear();
    device->handleIncomingMidiMessage(nullptr, zemMidiMessage::createNoteOn(0, 50, 127));
    // The counter-check: an ordinary note must not bring the state out again.
    EXPECT_EQ(levelSent(), 0);
    // Note 100 is the library's request; the state goes out through its rewrite (20 to 21).
    device->handleIncomingMidiMessage(nullptr, zemMidiMessage::createNoteOn(0, 100, 127));
    // Read without waiting, so the states have to be sent before the incoming call returns.
    EXPECT_EQ(levelSent(), 1);
}

TEST_F(TranslatedDevice, ADisplayOnlyLibraryPassesMidiUnchanged)
{
    attach("displayonly");
    device->sendControlChange(0, 7, 64);
    device->sendText(0, 1, "A");
    // The library has no setNumber: nothing is sent, but the attempt still shows.
    EXPECT_TRUE(root.reportsOutput([&] { device->sendNumber(0, 1, 2.0f); }));
    // The control change keeps its 7 and has no marker after it, so it did not pass through the
    // library.
    EXPECT_EQ(output->sent(), (std::vector<Bytes> {{0xB0, 7, 64}, {0xF0, 0x7D, 0, 1, 'A', 0xF7}}));
}

TEST_F(TranslatedDevice, ARefusedLibraryPassesMidiAndDrawsNothing)
{
    for (const char* variant : {"v199", "noversion"}) {
        output->clear();
        attach(variant);
        device->sendControlChange(0, 7, 64);
        device->sendText(0, 1, "A");
        EXPECT_EQ(output->sent(), (std::vector<Bytes> {{0xB0, 7, 64}})) << variant;
        // Released inside the loop, so that the close count is final before it is read and the
        // next variant gets a fresh device on the same recorder.
        device = nullptr;
        EXPECT_EQ(probe->closeDeviceCalls(), 0) << variant;
    }
}

TEST_F(TranslatedDevice, ALibrarysCountIsBoundedByItsArray)
{
    attach("full");
    // Makes the library claim more messages than the array it was given can hold.
    probe->setClaimedCount(200);
    device->sendControlChange(0, 7, 64);
    const auto sent = output->sent();
    ASSERT_EQ(sent.size(), std::size_t(kMIDITranslatorMaxMessages));
    // The last message sent is the array's last entry, so the limit cuts nothing off early.
    EXPECT_EQ(sent.back(), (Bytes {0xB0, kMIDITranslatorMaxMessages - 1, 64}));
    // Incoming: every one of the 127 is filed and dispatched without reading past the array.
    device->setIncomingMIDIActive(true);
    device->handleIncomingMidiMessage(nullptr, zemMidiMessage::createControlChange(0, 7, 64));

    output->clear();
    // A negative claim counts as none: nothing goes out, not even the original message.
    probe->setClaimedCount(-5);
    device->sendControlChange(0, 7, 64);
    device->handleIncomingMidiMessage(nullptr, zemMidiMessage::createControlChange(0, 7, 64));
    EXPECT_TRUE(output->sent().empty());
    probe->setClaimedCount(INT_MIN);
}

TEST_F(TranslatedDevice, ThreadsSendThroughTheLibraryAtOnce)
{
    attach("full");
    constexpr int kThreads = 4;
    constexpr int kSends = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kSends; ++i) {
                // The thread number is the channel, and the remainder keeps the controller at 99
                // or below, so the library's step of one stays inside the data range.
                device->sendControlChange(t, i % 100, 1);
                device->sendText(t, 0, "abc");
                device->sendMidiClock();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Read only after all threads have been joined, when no send can still be under way.
    const auto sent = output->sent();
    // Each control change and clock comes with its marker; each text is one message.
    EXPECT_EQ(sent.size(), std::size_t(kThreads * kSends * 5));
    int texts = 0;
    for (const Bytes& bytes : sent)
        texts += bytes.size() == 8 ? 1 : 0;
    EXPECT_EQ(texts, kThreads * kSends);
}

// Runs the whole path: a packet enters the simulated MIDI system, the host passes it through the
// client to the device, and the echo leaves through the host's real output port instead of a
// recorder.
TEST(TranslatedHostRoad, DirectFeedbackGoesThroughTheLibraryToTheController)
{
    devicetest::DeviceWorld world;
    world.hal.setDefaultDevices(0, world.addAudio("Speakers", 2));
    const auto unit = world.addMidiUnit("Pads");
    // The source is what the host listens to and the destination below is what it sends to; both
    // belong to one unit, like a controller with two directions.
    const zem::midi::EndpointRef padsIn = world.midi.addSource(unit, "Pads");
    world.midi.addDestination(unit, "Pads");
    QTemporaryDir folder(QDir::tempPath() + "/zorvane-translator-XXXXXX");
    OutputRig root;
    LibraryProbe probe("full");
    ASSERT_TRUE(probe.loaded());

    std::unique_ptr<zemHost> host;
    {
        LogCapture quiet;
        host = std::make_unique<zemHost>(
            std::map<std::string, std::string> {{"UserDataDir", folder.path().toStdString()}, {"KnownDeviceList", ""}},
            root.rig.map(), &world.timers);
    }
    auto client = std::make_unique<controllerstest::DeviceMidiClient>(host.get());
    host->init();
    zem::refptr<zemMidiOutDevice> padsOut;
    for (const auto& port : host->deviceManager()->devices(zemDevice::kMidiOut))
        if (auto* out = dynamic_cast<zemMidiOutDevice*>(port.get()))
            padsOut = out;
    ASSERT_TRUE(padsOut);

    zem::refptr<MIDIDevice> device =
        new MIDIDevice(1, "Pads", root.rig.map(), nullptr, root.timer.get(), nullptr, root.handler.get());
    device->setMIDIInputOutputDevice(padsOut, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     libraryPath("full"));
    root.rig.makeTwoState("/Engine/Test/Hold");
    MIA* hold = device->createInputAssignment(1, nullptr, QString());
    hold->setDestinationPath(QStringLiteral("/Engine/Test/Hold"));
    hold->setControllerType(MIA::Button);
    hold->setButtonInteractionType(MIA::HoldAction);
    // Asks for an echo of the incoming note on index 61, different from the input note so that the
    // two cannot be confused.
    hold->setDirectFeedbackIndex(61);
    hold->setInputMessage(MIA::Note, 60, -1, -1);
    device->inputAssignmentInputChanged();
    device->setIncomingMIDIActive(true);
    // Connected last, so no message reaches the device before its assignment is ready.
    client->device = device.get();

    // The controller's note 59 reaches the assignment as 60; its echo on 61 leaves as 62.
    const devicetest::PacketListBuffer packets({{0, {0x90, 59, 100}}});
    world.midi.receive(padsIn, packets.list());
    world.midi.waitUntilDelivered();
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 2000 && sent.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The list is rebuilt on each pass, as every call returns all packets sent so far and
        // adding them up would count the first ones again.
        sent.clear();
        for (const auto& packet : world.midi.sentPackets())
            sent.push_back(packet.bytes);
    }
    EXPECT_EQ(root.rig.controller(QStringLiteral("/Engine/Test/Hold"))->value(), 1.0f);
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>> {{0x90, 62, 100}, kMarker}));

    // The order matters from here on: stop incoming handling, cut the client's raw pointer, then
    // wait for deliveries already under way, and only then release the device.
    device->setIncomingMIDIActive(false);
    client->device = nullptr;
    world.midi.waitUntilDelivered();
    device = nullptr;
    // The port reference goes before the host that provided it.
    padsOut = nullptr;
    LogCapture quiet;
    // The client is kept until the host it was registered with is gone.
    host.reset();
    client.reset();
}

} // namespace MidiTranslatorLibraryTest_cpp
