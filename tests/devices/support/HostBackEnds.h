#pragma once
// What a host under test runs on: the real hardware layer (ALSA and the virtual output)
// with the MIDI world and the USB bus faked, installed for the object's life. A fixture
// derives from it, so the back ends outlive the host and devices it holds as members.
#include "devices/host/zemHost.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coremidi/FakeMidiBackEnd.h"
#include "platform/coremidi/MidiBackEnd.h"
#include "platform/iokit/FakeUsbBackEnd.h"
#include "platform/iokit/UsbBackEnd.h"

#include <chrono>
#include <functional>
#include <thread>

namespace devicetest {

struct HostBackEnds
{
    zem::coreaudio::HalSystem hal;
    zem::coreaudio::ScopedBackEnd useHal {&hal};
    zem::midi::FakeMidiBackEnd midi;
    zem::midi::ScopedBackEnd useMidi {&midi};
    zem::iokit::FakeUsbBackEnd usb;
    zem::iokit::ScopedBackEnd useUsb {&usb};
};

/** Ticks the host as the main thread does until the condition holds; false when it never does
    within a patience meant for a loaded machine. */
inline bool tickUntil(zemHost& host, const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        host.idle();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace devicetest
