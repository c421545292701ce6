#include "controllers/devices/MIDIListener.h"

#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/MIDIDevice.h"
#include "devices/midi/zemMidiMessage.h"

#include <thread>

namespace {

// The listener whose message this thread is handing on now, if any: a detach from
// inside that message must not wait for itself.
thread_local const MIDIListener* t_listenerInMessage = nullptr;

} // namespace

MIDIListener::MIDIListener(ControllerDeviceHandler* handler)
    : m_handler(handler)
{
}

MIDIListener::~MIDIListener() = default;

void MIDIListener::setMode(int mode)
{
    m_mode.store(mode);
}

void MIDIListener::setCurrentSender(int output)
{
    m_currentSender.store(output);
}

void MIDIListener::setMIDIDevice(MIDIDevice* device)
{
    m_device.store(device);
    if (device != nullptr || t_listenerInMessage == this)
        return;
    // Sequentially consistent with the entry's count-then-read: either a message sees
    // the null device, or this sees the message and waits it out.
    while (m_inFlight.load() > 0)
        std::this_thread::yield();
}

void MIDIListener::handleIncomingMidiMessage(zemMidiInDevice* device, const zemMidiMessage& message)
{
    const int mode = m_mode.load();
    if (mode == Normal) {
        m_inFlight.fetch_add(1);
        if (MIDIDevice* target = m_device.load()) {
            const MIDIListener* outer = t_listenerInMessage;
            t_listenerInMessage = this;
            target->handleIncomingMidiMessage(device, message);
            t_listenerInMessage = outer;
        }
        m_inFlight.fetch_sub(1);
        return;
    }
    if (mode != Identification || m_handler == nullptr)
        return;
    if (!message.isSysEx() || m_currentSender.load() < 0)
        return;
    m_handler->_identityAnswer(this, device, message);
}
