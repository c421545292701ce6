#pragma once
// The engine root's MIDI callback for tests of one controller without the handler.
#include "controllers/devices/MIDIDevice.h"
#include "devices/host/zemClient.h"

#include <atomic>
#include <vector>

namespace controllerstest {

/** Every message of every input goes to the one device (none while it is null). */
class DeviceMidiClient : public zemClient
{
public:
    using zemClient::zemClient;

    void audio(zemAudioDevice*, int, float**, int, float**, int) override {}
    void midi(zemMidiInDevice* port, int count, zemMidiMessage* messages) override
    {
        if (MIDIDevice* target = device.load())
            for (int i = 0; i < count; ++i)
                target->handleIncomingMidiMessage(port, messages[i]);
    }
    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>>) override {}

    std::atomic<MIDIDevice*> device {nullptr};
};

} // namespace controllerstest
