#pragma once
// The controller layer over fake MIDI ports, as the engine root runs it: the state map
// with the engine node and its control-state nodes, a learner, the clock, a device host
// whose MIDI callback hands every packet to the controller device handler's entry, the
// handler with its folders and a known-devices file, and fake controllers that answer
// identity requests (or stay silent).
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/DelayedReactivate.h"
#include "controls/base/PellorNode.h"
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "devices/midi/zemMidiMessage.h"
#include "engine/clock/MidiBeatClockHandler.h"
#include "engine/clock/Sequencer.h"
#include "engine/core/PellorTimer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/devices/support/DeviceWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace controllerstest {

/** The engine root's MIDI callback: every packet of every input goes to the handler. */
class HandlerMidiClient : public zemClient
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

/** The sequencer as clock handler, with a count of the clocks the inputs fed it. */
class CountingClockHandler : public MidiBeatClockHandler
{
public:
    explicit CountingClockHandler(Sequencer* sequencer)
        : m_sequencer(sequencer)
    {
    }
    void midiBeatClockStatus(Status status) override
    {
        if (status == HandlerReplaced)
            replaced.fetch_add(1);
        m_sequencer->midiBeatClockStatus(status);
    }
    void midiBeatClock(double time, double extra) override
    {
        clocks.fetch_add(1);
        m_sequencer->midiBeatClock(time, extra);
    }
    void setMidiBeatClockSender(MidiBeatClockSender* sender) override
    {
        senderChanges.fetch_add(1);
        currentSender.store(sender);
        m_sequencer->setMidiBeatClockSender(sender);
    }

    std::atomic<int> clocks {0};
    std::atomic<int> replaced {0};
    std::atomic<int> senderChanges {0};
    std::atomic<MidiBeatClockSender*> currentSender {nullptr};

private:
    zem::refptr<Sequencer> m_sequencer;
};

/** A controller on the fake MIDI world: one unit with a source and a destination. */
struct FakeController
{
    std::string name;
    zem::midi::DeviceRef unit = 0;
    zem::midi::EndpointRef source = 0;
    zem::midi::EndpointRef destination = 0;
    /** What it answers to an identity request; empty for a silent one. */
    std::vector<uint8_t> answer;
};

const char* const kKnownDevicesXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<KnownMIDIDevices>
  <IdRequest message="7E 7F 06 01"/>
  <Device name="Alpha Mixer" IdRequestAnswer="7E ?? 06 02 00 20 6B" deviceInfo="Alpha.xml"/>
  <Device name="Beta Pads" DriverNameContains="Beta+!Gamma"/>
</KnownMIDIDevices>
)";

const char* const kAlphaDeviceInfoXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<DeviceInfo>
  <InitialisationMessage><Sysex>00 20 6B 7F 42 02 00 40</Sysex><CC>B0 07 7F</CC></InitialisationMessage>
</DeviceInfo>
)";

/** The identity answer of an "Alpha Mixer". */
inline std::vector<uint8_t> alphaAnswer()
{
    return {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x6B, 0x01, 0x02, 0xF7};
}

class MidiPortsRig
{
public:
    MidiPortsRig()
    {
        world.hal.setDefaultDevices(0, world.addAudio("Speakers", 2));
        timer->captureOwnerThreadId();
        timer->updateTime(0.001);
        addNode(controlStates, "ControlStates");
        addNode(controlStatesForFaders, "ControlStatesForFaders");
        engine->addChildNode(learner.get());

        QDir factory(folder.path());
        factory.mkpath(QStringLiteral("factory/DeviceInfoFiles"));
        factory.mkpath(QStringLiteral("user"));
        factory.mkpath(QStringLiteral("logs"));
        writeFile(QStringLiteral("factory/KnownMIDIDevices.xml"), kKnownDevicesXml);
        writeFile(QStringLiteral("factory/DeviceInfoFiles/Alpha.xml"), kAlphaDeviceInfoXml);
        rig.property("/Engine/Locations/LogPath")
            ->replace(StringTranslator::createInitialState(logFolder().toStdString(), false), true);
        setWriteLog("1");
    }

    ~MidiPortsRig()
    {
        stopResponder();
        if (handler)
            handler->prepareExit();
        if (client)
            client->handler = nullptr;
        world.midi.waitUntilDelivered();
        LogCapture quiet;
        host.reset();
        client.reset();
        // Devices that switched on left their switch locks to the event loop: lifted now,
        // so that none keeps a property past the state map.
        DelayedReactivate::finishAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        handler = nullptr;
    }

    void writeFile(const QString& relative, const char* text)
    {
        QFile file(QDir(folder.path()).filePath(relative));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }

    QString logFolder() const { return QDir(folder.path()).filePath(QStringLiteral("logs")); }
    QByteArray devicesLog() const
    {
        QFile file(QDir(logFolder()).filePath(QStringLiteral("MIDIDevices.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool devicesLogExists() const
    {
        return QFile::exists(QDir(logFolder()).filePath(QStringLiteral("MIDIDevices.log")));
    }

    void setWriteLog(const char* value)
    {
        rig.property("/Constants/WriteMIDIDevicesLog")
            ->replace(StringTranslator::createInitialState(value, false), true);
    }

    /** A controller with a source and a destination named name; answer empty: silent. */
    FakeController& addController(const std::string& name, std::vector<uint8_t> answer = {})
    {
        auto controller = std::make_unique<FakeController>();
        controller->name = name;
        controller->unit = world.midi.addUnit(name);
        const auto entity = world.midi.addEntity(controller->unit, name);
        controller->source = world.midi.addSource(entity, name);
        controller->destination = world.midi.addDestination(entity, name);
        controller->answer = std::move(answer);
        std::lock_guard<std::mutex> lock(m_controllersMutex);
        m_controllers.push_back(std::move(controller));
        return *m_controllers.back();
    }

    /** An input port alone. */
    zem::midi::EndpointRef addInput(const std::string& name)
    {
        const auto unit = world.midi.addUnit(name);
        return world.midi.addSource(world.midi.addEntity(unit, name), name);
    }

    /** Runs the device host on the system's MIDI (the ALSA sequencer) instead of the fake
        ports; call before start(). */
    void useSystemMidi() { m_systemMidi = std::make_unique<zem::midi::ScopedBackEnd>(nullptr); }

    /** The device host over the ports made so far, and the handler as the engine root
        makes it; the identity waits shortened to answerMs and pauseMs. */
    ControllerDeviceHandler* start(int answerMs = 300, int pauseMs = 50)
    {
        {
            LogCapture quiet;
            host = std::make_unique<zemHost>(
                std::map<std::string, std::string> {{"UserDataDir", folder.path().toStdString()},
                                                    {"KnownDeviceList", ""}},
                rig.map(), &world.timers);
            client = std::make_unique<HandlerMidiClient>(host.get());
            host->init();
        }
        handler = new ControllerDeviceHandler(engine.get(), rig.map(), learner.get(), clockHandler.get(), timer.get(),
                                              host->deviceManager());
        engine->addChildNode(handler.get());
        handler->setAssignmentPath(QDir(folder.path()).filePath(QStringLiteral("factory")));
        handler->setUserAssignmentPath(QDir(folder.path()).filePath(QStringLiteral("user")));
        handler->setMIDITranslatorPath(QDir(folder.path()).filePath(QStringLiteral("translators")));
        handler->setIdentityWaits(answerMs, pauseMs);
        client->handler = handler.get();
        startResponder();
        return handler.get();
    }

    /** Sends bytes from a source as one packet and waits until they are delivered. */
    void send(zem::midi::EndpointRef source, std::vector<uint8_t> bytes)
    {
        const devicetest::PacketListBuffer packets({{0, std::move(bytes)}});
        world.midi.receive(source, packets.list());
        world.midi.waitUntilDelivered();
    }

    /** The packets sent to destination so far. */
    std::vector<std::vector<uint8_t>> sentTo(zem::midi::EndpointRef destination) const
    {
        std::vector<std::vector<uint8_t>> sent;
        for (const auto& packet : world.midi.sentPackets())
            if (packet.destination == destination)
                sent.push_back(packet.bytes);
        return sent;
    }

    Property* property(const QString& path) const { return rig.property(path); }
    QString text(const QString& path) const
    {
        Translator* t = property(path)->translator();
        return t != nullptr ? t->string() : QStringLiteral("<no translator>");
    }
    QStringList children(const QString& path) const
    {
        auto* list = rig.translator<ChildListTranslator>(path);
        return list != nullptr ? list->children() : QStringList {QStringLiteral("<no list>")};
    }
    TwoStateTranslator* deviceSwitch(const QString& name) const
    {
        return rig.translator<TwoStateTranslator>(QStringLiteral("/Engine/ControllerDevicesControl/MIDIDevices/")
                                                  + name);
    }

    /** Runs the main thread's event loop until done() or timeoutMs. */
    static bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    devicetest::DeviceWorld world;
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-ports-XXXXXX"};
    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<PellorNode> controlStates;
    zem::refptr<PellorNode> controlStatesForFaders;
    zem::refptr<AssignmentLearner> learner {new AssignmentLearner(engine.get(), rig.map())};
    zem::refptr<Sequencer> sequencer {new Sequencer(nullptr, nullptr)};
    zem::refptr<CountingClockHandler> clockHandler {new CountingClockHandler(sequencer.get())};
    zem::refptr<PellorTimer> timer {new PellorTimer(rig.map())};
    std::unique_ptr<zemHost> host;
    std::unique_ptr<HandlerMidiClient> client;
    zem::refptr<ControllerDeviceHandler> handler;

private:
    void addNode(zem::refptr<PellorNode>& node, const char* id)
    {
        node = new PellorNode(engine.get(), id, rig.map(), nullptr);
        engine->addChildNode(node.get());
    }

    /** Answers identity requests the way the fake controllers would, from their sources. */
    void startResponder()
    {
        m_responder = std::thread([this] {
            std::size_t seen = 0;
            while (!m_stop.load()) {
                const auto sent = world.midi.sentPackets();
                for (; seen < sent.size(); ++seen) {
                    const auto& bytes = sent[seen].bytes;
                    const bool identityRequest = bytes.size() >= 5 && bytes[0] == 0xF0 && bytes[1] == 0x7E
                        && bytes[3] == 0x06 && bytes[4] == 0x01;
                    if (!identityRequest)
                        continue;
                    std::lock_guard<std::mutex> lock(m_controllersMutex);
                    for (const auto& controller : m_controllers) {
                        if (controller->destination != sent[seen].destination || controller->answer.empty())
                            continue;
                        const devicetest::PacketListBuffer packets({{0, controller->answer}});
                        world.midi.receive(controller->source, packets.list());
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stopResponder()
    {
        m_stop.store(true);
        if (m_responder.joinable())
            m_responder.join();
    }

    // Declared after the world: it ends after the host and before the fake ports.
    std::unique_ptr<zem::midi::ScopedBackEnd> m_systemMidi;
    std::mutex m_controllersMutex;
    std::vector<std::unique_ptr<FakeController>> m_controllers;
    std::atomic<bool> m_stop {false};
    std::thread m_responder;
};

} // namespace controllerstest
