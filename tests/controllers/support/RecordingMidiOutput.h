#pragma once
// An output port that keeps what it is sent, for the MIDI device's output tests, and
// the small engine root those tests give a device (a handler with its activity lamps).
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controls/base/PellorNode.h"
#include "devices/midi/zemMidiMessage.h"
#include "devices/model/zemMidiDevice.h"
#include "engine/core/PellorTimer.h"
#include "foundation/translators/TwoStateTranslator.h"

#include "tests/controllers/support/AssignmentRig.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace controllerstest {

/** Records every message, from any thread; onSend (set before sending starts) runs after each. */
class RecordingMidiOutput : public zemMidiOutDevice
{
public:
    std::string name() override { return "Recorder"; }
    std::string internalName() override { return "Recorder"; }
    bool stop() override { return true; }
    void sendMessage(const zemMidiMessage& message) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.emplace_back(message.data(), message.data() + message.length());
        }
        if (onSend)
            onSend(message);
    }

    std::vector<std::vector<std::uint8_t>> sent() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
    }

    std::function<void(const zemMidiMessage&)> onSend;

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_sent;
};

/** The engine root's part a MIDI device reports to: the handler and its lamps. */
class OutputRig
{
public:
    OutputRig()
    {
        timer->captureOwnerThreadId();
        timer->updateTime(0.001);
        for (auto* node : {&controlStates, &controlStatesForFaders}) {
            *node = new PellorNode(engine.get(), node == &controlStates ? "ControlStates" : "ControlStatesForFaders",
                                   rig.map(), nullptr);
            engine->addChildNode(node->get());
        }
        handler = new ControllerDeviceHandler(engine.get(), rig.map(), nullptr, nullptr, timer.get(), nullptr);
        engine->addChildNode(handler.get());
    }

    /** Whether call reported output activity: the lamp is put out and its hold run down first. */
    bool reportsOutput(const std::function<void()>& call)
    {
        auto* lamp = rig.translator<TwoStateTranslator>("/Engine/ControllerDevicesControl/MIDIOutActivity");
        handler->timeUpdate(0.0, 1.0, nullptr);
        lamp->toggle(false);
        call();
        return lamp->state();
    }

    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<PellorNode> controlStates;
    zem::refptr<PellorNode> controlStatesForFaders;
    zem::refptr<PellorTimer> timer {new PellorTimer(rig.map())};
    zem::refptr<ControllerDeviceHandler> handler;
};

} // namespace controllerstest
