// A MIDI controller end to end: bytes handed to a fake MIDI source go through the device
// host's read thread and its client to a MIDI device, whose worker moves the destination of
// a fader assignment and echoes the value to the controller's output, while the main
// thread keeps editing the device's assignments and so rebuilding its tables. Built for
// ThreadSanitizer as much as for the values.
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/MIDIDevice.h"
#include "controls/base/PellorNode.h"
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/midi/zemMidiMessage.h"
#include "devices/model/zemMidiDevice.h"
#include "engine/clock/Sequencer.h"
#include "engine/core/PellorTimer.h"
#include "foundation/translators/TwoStateTranslator.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/DeviceMidiClient.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/devices/support/DeviceWorld.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace MidiDeviceEndToEndTest_cpp {

using controllerstest::AssignmentRig;
using MIA = MIDIInputAssignment;

// Each test makes its own device and hands it to the client as the last step of its setup, so that
// bytes from the read thread meet assignments and tables that are already in place.
class MidiDeviceEndToEnd : public ::testing::Test
{
protected:
    MidiDeviceEndToEnd()
    {
        world.hal.setDefaultDevices(0, world.addAudio("Speakers", 2));
        const auto unit = world.addMidiUnit("Pads");
        padsIn = world.midi.addSource(unit, "Pads");
        world.midi.addDestination(unit, "Pads");

        timer->captureOwnerThreadId();
        // The engine's clock has started: exact times count from here.
        timer->updateTime(0.001);
        for (auto* node : {&controlStates, &controlStatesForFaders}) {
            *node = new PellorNode(engine.get(), node == &controlStates ? "ControlStates" : "ControlStatesForFaders",
                                   rig.map(), nullptr);
            engine->addChildNode(node->get());
        }
        handler = new ControllerDeviceHandler(engine.get(), rig.map(), nullptr, sequencer.get(), timer.get(), nullptr);
        engine->addChildNode(handler.get());

        // Lives to the end of the constructor and so covers both the making of the host and its
        // init().
        LogCapture quiet;
        host = std::make_unique<zemHost>(
            std::map<std::string, std::string> {{"UserDataDir", folder.path().toStdString()}, {"KnownDeviceList", ""}},
            rig.map(), &world.timers);
        // The client is given the host's bare pointer, so the host has to exist first. The client
        // is in place before init() runs, and the destructor resets the host before the client.
        client = std::make_unique<controllerstest::DeviceMidiClient>(host.get());
        host->init();
    }

    ~MidiDeviceEndToEnd() override
    {
        // Deactivation: no more input, then the device goes before the ports and the host.
        if (device)
            device->setIncomingMIDIActive(false);
        // The client got the device as a bare pointer, so that pointer is cleared before the
        // fixture drops its reference. The wait between the two lets packets already handed to the
        // source run through.
        client->device = nullptr;
        world.midi.waitUntilDelivered();
        device = nullptr;
        LogCapture quiet;
        host.reset();
        client.reset();
        handler = nullptr;
    }

    // Hands the source one packet. It may hold several messages in a row, as {0xB3, 10, 100, 0xB3,
    // 42, 0} does with two control changes.
    void send(std::vector<uint8_t> bytes)
    {
        const devicetest::PacketListBuffer packets({{0, std::move(bytes)}});
        world.midi.receive(padsIn, packets.list());
    }

    // Takes the first MIDI output of the host's list that really is a zemMidiOutDevice, and gives
    // null when there is none. The caller gets a bare pointer, so it is of use only while the host
    // lives.
    zemMidiOutDevice* padsOut() const
    {
        for (const auto& port : host->deviceManager()->devices(zemDevice::kMidiOut))
            if (auto* out = dynamic_cast<zemMidiOutDevice*>(port.get()))
                return out;
        return nullptr;
    }

    // A path without a two-state translator counts as a lamp that is off, so a wrong name fails
    // the expectation and does not crash the test.
    bool lampOn(const char* name) const
    {
        auto* lamp = rig.translator<TwoStateTranslator>(QStringLiteral("/Engine/ControllerDevicesControl/") + name);
        return lamp != nullptr && lamp->state();
    }

    devicetest::DeviceWorld world;
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-midi-e2e-XXXXXX"};
    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<PellorNode> controlStates;
    zem::refptr<PellorNode> controlStatesForFaders;
    zem::refptr<Sequencer> sequencer {new Sequencer(nullptr, nullptr)};
    zem::refptr<PellorTimer> timer {new PellorTimer(rig.map())};
    zem::refptr<ControllerDeviceHandler> handler;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<controllerstest::DeviceMidiClient> client;
    zem::refptr<MIDIDevice> device;
    zem::midi::EndpointRef padsIn = 0;
};

TEST_F(MidiDeviceEndToEnd, ControlChangeMovesTheFaderWhileTheMainThreadRebuildsTheTables)
{
    device = new MIDIDevice(1, "Pads", rig.map(), nullptr, timer.get(), nullptr, handler.get());
    device->setMIDIOutputDevice(padsOut());
    ASSERT_NE(device->midiOutputDevice(), nullptr);
    device->setMidiBeatClockHandler(sequencer.get());

    rig.makeFader("/Engine/Test/Fader", 0.9f);
    rig.makeFader("/Engine/Test/Other", 0.5f);
    // Numbers from 2 up name soft take-over sources; 1 is a plain controller change.
    MIA* fader = device->createInputAssignment(11, nullptr, QString());
    fader->setDestinationPath("/Engine/Test/Fader");
    fader->setControllerType(MIA::Fader);
    // What comes in on controller 7 goes back out as controller 9, so the echo can be told from
    // the input: {0xB0, 7, 100} in gives {0xB0, 9, 100} out.
    fader->setDirectFeedbackIndex(9);
    fader->setInputMessage(MIA::ControlChange, 7, -1, 0);
    MIA* other = device->createInputAssignment(12, nullptr, QString());
    other->setDestinationPath("/Engine/Test/Other");
    other->setControllerType(MIA::Relative);
    other->setInputMessage(MIA::ControlChange, 20, -1, -1);
    other->addCondition("Shift");
    device->inputAssignmentInputChanged();
    // While the controller is brought in line its faders take over at once, soft take-over or not.
    device->synchronize(false);
    ASSERT_TRUE(device->isSyncronizing());
    client->device = device.get();

    // Each round sends first and edits straight after, without waiting for delivery, so the edits
    // fall while the read thread and the worker are using the tables.
    for (int i = 0; i < 300; ++i) {
        send({0xB0, 7, uint8_t(i % 128)});
        send({0xB0, uint8_t(20 + i % 3), 1});
        switch (i % 4) {
        case 0: device->inputAssignmentInputChanged(); break;
        // Only odd rounds with i % 4 == 1 come here, so i % 8 is 1 or 5 and the state really
        // changes each time: round 1 presses, round 5 releases, round 9 presses again.
        case 1: other->setConditionState("Shift", i % 8 == 1 ? "Pressed" : "Released"); break;
        // The identifiers run from 102 to 398 and so stay clear of 11 and 12. The assignment is
        // made and deleted at once and never gets an input of its own.
        case 2: device->deleteInputAssignment(device->createInputAssignment(100 + i, nullptr, QString())); break;
        // Rounds 3, 7 and 11 give 20, 21 and 22, so the input wanders over the same three
        // controllers that the second send() of each round uses.
        default: other->setMsgIndex(20 + i % 3); break;
        }
    }
    // The loop ends on 299 % 128 = 43, so 100 is a new value, and finding it at the destination
    // proves that the last message came through.
    send({0xB0, 7, 100});
    world.midi.waitUntilDelivered();

    const float expected = fader->getValueFromCC(100);
    auto* destination = rig.controller("/Engine/Test/Fader");
    // Delivery from the source ends before the worker has necessarily dispatched, so the
    // destination is polled, for about 20 seconds at most.
    for (int i = 0; i < 2000 && destination->value() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FLOAT_EQ(destination->value(), expected);

    // The value went back out as the feedback controller, the last one last.
    std::vector<uint8_t> lastFeedback;
    // Only the last echo is kept. Values filed while the worker is busy collapse into the newest,
    // so the number of echoes differs from run to run and is not checked.
    for (const auto& packet : world.midi.sentPackets())
        if (packet.bytes.size() == 3 && packet.bytes[0] == 0xB0 && packet.bytes[1] == 9)
            lastFeedback = packet.bytes;
    EXPECT_EQ(lastFeedback, (std::vector<uint8_t> {0xB0, 9, 100}));
    EXPECT_TRUE(lampOn("MIDIInActivity"));
    EXPECT_TRUE(lampOn("MIDIOutActivity"));
}

TEST_F(MidiDeviceEndToEnd, WithoutSynchronisationASoftFaderWaitsToMeetTheValue)
{
    device = new MIDIDevice(1, "Pads", rig.map(), nullptr, timer.get(), nullptr, handler.get());
    rig.makeFader("/Engine/Test/Fader", 0.9f);
    // Numbers from 2 up name soft take-over sources; 1 is a plain controller change.
    MIA* fader = device->createInputAssignment(11, nullptr, QString());
    fader->setDestinationPath("/Engine/Test/Fader");
    fader->setControllerType(MIA::Fader);
    fader->setInputMessage(MIA::ControlChange, 7, -1, 0);
    device->inputAssignmentInputChanged();
    client->device = device.get();
    auto* destination = rig.controller("/Engine/Test/Fader");

    send({0xB0, 7, 10});
    world.midi.waitUntilDelivered();
    // A change that must not come cannot be waited for. The worker gets 200 ms to make one before
    // the value is read; 10 of 127 is about 0.08, far from 0.9.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FLOAT_EQ(destination->value(), 0.9f) << "far from the value: soft take-over waits";

    // An open window takes over; it closes once the timer passes its end.
    device->synchronize(false);
    send({0xB0, 7, 20});
    world.midi.waitUntilDelivered();
    for (int i = 0; i < 2000 && destination->value() == 0.9f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FLOAT_EQ(destination->value(), fader->getValueFromCC(20));
    // Goes ten seconds beyond the length of the window, which was opened while the timer stood
    // near zero. The device notices the end in process(), so the time has to be moved first.
    timer->updateTime(MIDIDevice::kSyncWindowSeconds + 10.0);
    timer->process();
    EXPECT_FALSE(device->isSyncronizing());
}

TEST_F(MidiDeviceEndToEnd, DirectFeedbackEchoesNotesAndPitchButNotFourteenBitControls)
{
    device = new MIDIDevice(1, "Pads", rig.map(), nullptr, timer.get(), nullptr, handler.get());
    device->setMIDIOutputDevice(padsOut());
    rig.makeTwoState("/Engine/Test/Hold");
    rig.makeFader("/Engine/Test/Pitch", 0.5f);
    rig.makeFader("/Engine/Test/Fine", 0.5f);
    // The channel is -1, so every channel matches and the test can use channels 2, 3 and 1 below.
    // The assignment is returned so that the button can still be given its interaction type.
    auto make = [&](int id, const QString& path, MIA::CTRL_TYPE type, MIA::MIDI_ASSIGNMENT_TYPE kind, int index,
                    int fine, int feedback) {
        MIA* a = device->createInputAssignment(id, nullptr, QString());
        a->setDestinationPath(path);
        a->setControllerType(type);
        a->setSoftTakeOver(false);
        a->setDirectFeedbackIndex(feedback);
        a->setInputMessage(kind, index, fine, -1);
        return a;
    };
    make(11, "/Engine/Test/Hold", MIA::Button, MIA::Note, 60, -1, 61)->setButtonInteractionType(MIA::HoldAction);
    make(12, "/Engine/Test/Pitch", MIA::Fader, MIA::PitchWheel, 0, -1, 0);
    // Controller 42 is the fine half of controller 10, as MIDI pairs 0 to 31 with 32 to 63.
    // Feedback index 5 is set on purpose, to show that it stays without effect here.
    make(13, "/Engine/Test/Fine", MIA::Fader, MIA::ControlChange, 10, 42, 5);
    device->inputAssignmentInputChanged();
    client->device = device.get();

    send({0x92, 60, 100});
    world.midi.waitUntilDelivered();
    auto* hold = rig.controller("/Engine/Test/Hold");
    // The press has to reach the destination before the release is sent. Notes filed while the
    // worker is busy arrive as the newest only, and the press would then be lost together with its
    // echo.
    for (int i = 0; i < 2000 && hold->value() != 1.0f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    send({0x92, 60, 0});
    // Coarse 100 and fine 0 make 100 * 128 + 0 = 12800 of 16383, which is well off the starting
    // value of 0.5.
    send({0xB3, 10, 100, 0xB3, 42, 0});
    // The low seven bits come first: 0 + 96 * 128 = 12288, above the centre of 8192, so the pitch
    // fader leaves 0.5 and the loop below can end.
    send({0xE1, 0, 96});
    world.midi.waitUntilDelivered();
    auto* pitch = rig.controller("/Engine/Test/Pitch");
    for (int i = 0; i < 2000 && pitch->value() == 0.5f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives an unwanted fourth packet time to show up before the packets are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::vector<std::vector<uint8_t>> sent;
    for (const auto& packet : world.midi.sentPackets())
        sent.push_back(packet.bytes);
    // The three are the press, the release and the pitch wheel, in the order sent. The test stops
    // here on any other number, as the lines below index into the list.
    ASSERT_EQ(sent.size(), 3u) << "nothing for the 14-bit control";
    EXPECT_EQ(sent[0], (std::vector<uint8_t> {0x92, 61, 100}));
    // The device layer's note-off may carry a release velocity; the note is what counts.
    ASSERT_GE(sent[1].size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(sent[1].begin(), sent[1].begin() + 2), (std::vector<uint8_t> {0x82, 61}));
    ASSERT_EQ(sent[2].size(), 3u);
    EXPECT_EQ(sent[2][0], 0xE1);
    EXPECT_NE(rig.controller("/Engine/Test/Fine")->value(), 0.5f) << "the 14-bit control itself arrived";
}

} // namespace MidiDeviceEndToEndTest_cpp
