#pragma once
// Fuzz target: what MIDI ports tell the controller device handler. One process-wide
// world (fake MIDI ports, a device host, the handler) holds a controller that echoes what
// it is sent, so the identity request text of the input comes back as the identity
// answer; the input's answer pattern and name rule decide the identification. Each run
// analyses the ports again, which switches the controller on, gives its device a few
// assignments and feeds the rest of the input through the port, the handler's entry and
// its listener into the device.
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/DelayedReactivate.h"
#include "controllers/devices/MIDIDevice.h"
#include "controls/base/PellorNode.h"
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "devices/midi/zemMidiMessage.h"
#include "engine/core/PellorTimer.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/devices/support/DeviceWorld.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <memory>
#include <vector>

namespace fuzztargets {

/** What one run ended with. */
struct DeviceHandlerOutcome
{
    int packets = 0;
    /** The analysis kept its promises: one input, paired with the one output or with
        none, switched on; request texts gave framed SysEx no longer than their tokens;
        a made-unique name is not shown yet. */
    bool consistent = true;
};

/** The engine root's MIDI callback: every packet to the handler's entry. */
class DeviceHandlerFuzzClient : public zemClient
{
public:
    using zemClient::zemClient;
    void audio(zemAudioDevice*, int, float**, int, float**, int) override {}
    void midi(zemMidiInDevice* port, int count, zemMidiMessage* messages) override
    {
        if (ControllerDeviceHandler* target = handler.load())
            target->handleIncomingMidiMessage(port, messages, count);
    }
    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>>) override {}
    std::atomic<ControllerDeviceHandler*> handler {nullptr};
};

/** The world of every run; made once, kept to the end of the process. */
struct DeviceHandlerFuzzWorld
{
    explicit DeviceHandlerFuzzWorld(const QString& folder)
        : factory(folder + QStringLiteral("/handler-factory"))
    {
        world.hal.setDefaultDevices(0, world.addAudio("Speakers", 2));
        const auto unit = world.midi.addUnit("Echo Pads");
        const auto entity = world.midi.addEntity(unit, "Echo Pads");
        source = world.midi.addSource(entity, "Echo Pads");
        world.midi.loop(world.midi.addDestination(entity, "Echo Pads"), source);
        timer->captureOwnerThreadId();
        for (const char* id : {"ControlStates", "ControlStatesForFaders"}) {
            zem::refptr<PellorNode> node(new PellorNode(engine.get(), id, rig.map(), nullptr));
            engine->addChildNode(node.get());
            nodes.push_back(node);
        }
        rig.makeFader("/Engine/Fuzz/Fader", 0.5f);
        rig.makeTwoState("/Engine/Fuzz/Button");
        QDir().mkpath(factory);
        host = std::make_unique<zemHost>(
            std::map<std::string, std::string> {{"UserDataDir", folder.toStdString()}, {"KnownDeviceList", ""}},
            rig.map(), &world.timers);
        client = std::make_unique<DeviceHandlerFuzzClient>(host.get());
        host->init();
        handler =
            new ControllerDeviceHandler(engine.get(), rig.map(), nullptr, nullptr, timer.get(), host->deviceManager());
        engine->addChildNode(handler.get());
        handler->setAssignmentPath(factory);
        handler->setIdentityWaits(20, 0);
        client->handler = handler.get();
    }

    devicetest::DeviceWorld world;
    controllerstest::AssignmentRig rig;
    QString factory;
    zem::midi::EndpointRef source = 0;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    std::vector<zem::refptr<PellorNode>> nodes;
    zem::refptr<PellorTimer> timer {new PellorTimer(rig.map())};
    std::unique_ptr<zemHost> host;
    std::unique_ptr<DeviceHandlerFuzzClient> client;
    zem::refptr<ControllerDeviceHandler> handler;
};

/** How many controller types an input assignment knows. */
constexpr int kControllerTypes = 6;

/** Up to 47 characters of the input as text fit for an XML attribute. */
inline QString deviceHandlerText(InputCursor& input)
{
    return QString::fromLatin1(input.take(input.byte() % 48)).toHtmlEscaped();
}

inline DeviceHandlerOutcome runDeviceHandler(const QByteArray& bytes, const QString& folder)
{
    static DeviceHandlerFuzzWorld* shared = new DeviceHandlerFuzzWorld(folder);
    DeviceHandlerFuzzWorld& w = *shared;
    DeviceHandlerOutcome outcome;
    InputCursor input(bytes);

    const QString request = deviceHandlerText(input);
    const QString pattern = deviceHandlerText(input);
    const QString rule = deviceHandlerText(input);
    const QByteArray known = "<KnownMIDIDevices><IdRequest message=\"" + request.toUtf8()
        + "\"/><Device name=\"Model\" IdRequestAnswer=\"" + pattern.toUtf8() + "\" DriverNameContains=\""
        + rule.toUtf8() + "\"/></KnownMIDIDevices>";
    if (!writeFile(w.factory + QStringLiteral("/KnownMIDIDevices.xml"), known))
        return outcome;

    ControllerDeviceHandler& handler = *w.handler;
    for (const QString& text : handler.idRequests()) {
        const zemMidiMessage message = ControllerDeviceHandler::_getSysexMessageFromSysexString(text);
        outcome.consistent = outcome.consistent && message.length() >= 2 && message.data()[0] == 0xF0
            && message.data()[message.length() - 1] == 0xF7 && message.length() <= text.length() / 3 + 3;
    }
    handler.re_init();
    const std::map<int, int> pairs = handler.pairs();
    outcome.consistent = outcome.consistent && handler.getConnectedMidiDeviceNameList().size() == 1
        && (pairs.empty() || pairs == std::map<int, int> {{0, 0}}) && handler.activeMidiDeviceCount() == 1;
    const QString unique = handler._getIndexedDeviceName(pattern);
    outcome.consistent = outcome.consistent && !handler.getConnectedMidiDeviceNameList().contains(unique);

    if (MIDIDevice* device = handler.midiDeviceOfInput(0)) {
        const MIDIInputAssignment::MIDI_ASSIGNMENT_TYPE kinds[] = {
            MIDIInputAssignment::ControlChange, MIDIInputAssignment::Note, MIDIInputAssignment::PitchWheel};
        for (int i = 0; i < 3; ++i) {
            MIDIInputAssignment* assignment = device->createInputAssignment(10 + i, nullptr, QString());
            assignment->setDestinationPath(i == 1 ? "/Engine/Fuzz/Button" : "/Engine/Fuzz/Fader");
            assignment->setInputMessage(kinds[i], input.byte() % 128, input.byte() % 17 - 1, -1);
            assignment->setControllerType(MIDIInputAssignment::CTRL_TYPE(input.byte() % kControllerTypes));
        }
        device->inputAssignmentInputChanged();
    }

    while (!input.atEnd()) {
        const QByteArray packet = input.take(1 + input.byte() % 24);
        const std::vector<uint8_t> data(packet.begin(), packet.end());
        const devicetest::PacketListBuffer list({{0, data}});
        w.world.midi.receive(w.source, list.list());
        ++outcome.packets;
    }
    w.world.midi.waitUntilDelivered();
    // The switch locks of the devices switched on would wait 3 s for an event loop: lifted
    // now, so that none is left over when the process ends.
    DelayedReactivate::finishAll();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return outcome;
}

} // namespace fuzztargets
