#pragma once
// The whole device world of a test: fake audio hardware, a fake MIDI world,
// a fake USB bus and a clock moved by hand, installed for the object's life.
// Declare it before anything that uses the devices, so it outlives them.
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/FakeHalBackEnd.h"
#include "platform/coremidi/FakeMidiBackEnd.h"
#include "platform/coremidi/MidiBackEnd.h"
#include "platform/iokit/FakeUsbBackEnd.h"
#include "platform/iokit/UsbBackEnd.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/MidiTestSupport.h"

#include <string>

namespace devicetest {

struct DeviceWorld
{
    /** A fake audio device with out output and in input channels. */
    zem::coreaudio::AudioObjectID addAudio(const std::string& name, zem::coreaudio::UInt32 out,
                                           zem::coreaudio::UInt32 in = 0)
    {
        zem::coreaudio::FakeDevice device;
        device.name = name;
        device.outputChannels = out;
        device.inputChannels = in;
        return hal.addFakeDevice(device);
    }

    /** A MIDI unit with one entity; returns the entity. */
    zem::midi::EntityRef addMidiUnit(const std::string& name) { return midi.addEntity(midi.addUnit(name), name); }

    /** Delivers the MIDI notifications and lets the clock run past the coalesced rescan. */
    void rescanMidi()
    {
        deliverQueuedCalls();
        timers.advance(300);
    }

    zem::coreaudio::FakeHalBackEnd hal;
    zem::coreaudio::ScopedBackEnd useHal {&hal};
    zem::midi::FakeMidiBackEnd midi;
    zem::midi::ScopedBackEnd useMidi {&midi};
    zem::iokit::FakeUsbBackEnd usb;
    zem::iokit::ScopedBackEnd useUsb {&usb};
    ManualTimerSource timers;
};

} // namespace devicetest
