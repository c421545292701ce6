// A controller translator library for the tests: one source, built in variants that
// export different sets of functions (ZT_* definitions from the CMake file). Its
// rewrites are simple enough for a test to predict:
//   incoming: a channel message comes back with its second byte plus one; note on 100
//             asks for a resynchronisation and gives nothing; anything else passes;
//   outgoing: the message with its second byte plus one, then the marker F0 7D 01 F7;
//   setText:  F0 7D channel index <text bytes> F7; setNumber: CC (channel, index, value);
//   setTime:  F0 7D t1 t2 t3 t4 F7.
// The zt_* functions let a test look inside (it opens the module itself, which keeps
// the counts alive across the program's own loading and unloading).
#include "controllers/devices/MIDITranslatorInterface.h"
#include "devices/midi/zemMidiMessage.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#define ZT_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(ZT_V199)
#define ZT_VERSION 199
#else
#define ZT_VERSION 200
#endif

#if defined(ZT_DISPLAY_ONLY)
#define ZT_HAS_MIDI 0
#define ZT_HAS_NUMBER_AND_TIME 0
#else
#define ZT_HAS_MIDI 1
#define ZT_HAS_NUMBER_AND_TIME 1
#endif

#if defined(ZT_NO_VERSION)
#define ZT_HAS_VERSION 0
#else
#define ZT_HAS_VERSION 1
#endif

namespace {

constexpr std::int32_t kHandle = 42;

std::atomic<int> s_newDeviceCalls {0};
std::atomic<int> s_closeDeviceCalls {0};
std::atomic<int> s_lastClosedHandle {-1};
std::atomic<int> s_claimedCount {INT_MIN};
std::mutex s_nameMutex;
std::string s_lastDeviceName;

// The messages handed back stay ours until the caller's next call on its thread.
thread_local zemMidiMessage t_messages[kMIDITranslatorMaxMessages];

#if ZT_HAS_MIDI
/** Fills every entry and claims the count a test asked for, when it asked. */
bool claimOverride(zemMidiMessage** out, std::int32_t* count, const zemMidiMessage* message)
{
    const int claimed = s_claimedCount.load();
    if (claimed == INT_MIN)
        return false;
    for (int i = 0; i < kMIDITranslatorMaxMessages; ++i) {
        t_messages[i] = *message;
        if (t_messages[i].length() > 1)
            t_messages[i].data()[1] = static_cast<unsigned char>(i);
        out[i] = &t_messages[i];
    }
    *count = claimed;
    return true;
}

zemMidiMessage withSecondBytePlusOne(const zemMidiMessage& message)
{
    zemMidiMessage copy(message);
    if (copy.length() > 1)
        copy.data()[1] = static_cast<unsigned char>((copy.data()[1] + 1) & 0x7F);
    return copy;
}
#endif

} // namespace

ZT_EXPORT void newDevice(const char* name, std::int32_t* handle)
{
    {
        std::lock_guard<std::mutex> lock(s_nameMutex);
        s_lastDeviceName = name != nullptr ? name : "(null)";
    }
    ++s_newDeviceCalls;
    *handle = kHandle;
}

#if ZT_HAS_MIDI
ZT_EXPORT void closeDevice(std::int32_t handle)
{
    s_lastClosedHandle.store(handle);
    ++s_closeDeviceCalls;
}

ZT_EXPORT void handleIncomingMidi(std::int32_t, const zemMidiMessage* message, zemMidiMessage** out,
                                  std::int32_t* count, std::int32_t* resync)
{
    if (claimOverride(out, count, message))
        return;
    if (message->isNoteOn() && message->noteNumber() == 100) {
        // Only the lowest byte counts: the rest is left dirty on purpose.
        *resync = 0x7F01;
        return;
    }
    t_messages[0] = message->data()[0] < 0xF0 ? withSecondBytePlusOne(*message) : *message;
    out[0] = &t_messages[0];
    *count = 1;
}

ZT_EXPORT void handleOutcomingMidi(std::int32_t, const zemMidiMessage* message, zemMidiMessage** out,
                                   std::int32_t* count)
{
    if (claimOverride(out, count, message))
        return;
    t_messages[0] = withSecondBytePlusOne(*message);
    unsigned char marker = 0x7D;
    unsigned char payload[] = {marker, 0x01};
    t_messages[1] = zemMidiMessage::createSysEx(payload, 2);
    out[0] = &t_messages[0];
    out[1] = &t_messages[1];
    *count = 2;
}
#endif

ZT_EXPORT void setText(std::int32_t, std::int32_t channel, std::int32_t index, const char* text, zemMidiMessage** out,
                       std::int32_t* count)
{
    std::string payload;
    payload.push_back(0x7D);
    payload.push_back(char(channel & 0x7F));
    payload.push_back(char(index & 0x7F));
    for (const char* c = text; *c != '\0'; ++c)
        payload.push_back(char(*c & 0x7F));
    t_messages[0] = zemMidiMessage::createSysEx(reinterpret_cast<unsigned char*>(payload.data()),
                                                static_cast<unsigned int>(payload.size()));
    out[0] = &t_messages[0];
    *count = 1;
}

#if ZT_HAS_NUMBER_AND_TIME
ZT_EXPORT void setNumber(std::int32_t, std::int32_t channel, std::int32_t index, float value, zemMidiMessage** out,
                         std::int32_t* count)
{
    t_messages[0] = zemMidiMessage::createControlChange(static_cast<unsigned char>(channel & 0x0F),
                                                        static_cast<unsigned char>(index & 0x7F),
                                                        static_cast<unsigned char>(int(value) & 0x7F));
    out[0] = &t_messages[0];
    *count = 1;
}

ZT_EXPORT void setTime(std::int32_t, std::int32_t, std::int32_t, std::int32_t t1, std::int32_t t2, std::int32_t t3,
                       std::int32_t t4, zemMidiMessage** out, std::int32_t* count)
{
    unsigned char payload[] = {0x7D, static_cast<unsigned char>(t1 & 0x7F), static_cast<unsigned char>(t2 & 0x7F),
                               static_cast<unsigned char>(t3 & 0x7F), static_cast<unsigned char>(t4 & 0x7F)};
    t_messages[0] = zemMidiMessage::createSysEx(payload, sizeof payload);
    out[0] = &t_messages[0];
    *count = 1;
}
#endif

#if ZT_HAS_VERSION
ZT_EXPORT std::int32_t getVersion()
{
    return ZT_VERSION;
}
#endif

// What the tests look at.
ZT_EXPORT int zt_newDeviceCalls()
{
    return s_newDeviceCalls.load();
}

ZT_EXPORT int zt_closeDeviceCalls()
{
    return s_closeDeviceCalls.load();
}

ZT_EXPORT int zt_lastClosedHandle()
{
    return s_lastClosedHandle.load();
}

/** Copies the name the last newDevice got into buffer (NUL-terminated, cut to size). */
ZT_EXPORT void zt_lastDeviceName(char* buffer, int size)
{
    std::lock_guard<std::mutex> lock(s_nameMutex);
    std::strncpy(buffer, s_lastDeviceName.c_str(), std::size_t(size));
    buffer[size - 1] = '\0';
}

/** From now on the MIDI rewrites fill all entries and claim count; INT_MIN ends that. */
ZT_EXPORT void zt_setClaimedCount(int count)
{
    s_claimedCount.store(count);
}

ZT_EXPORT void zt_reset()
{
    s_newDeviceCalls.store(0);
    s_closeDeviceCalls.store(0);
    s_lastClosedHandle.store(-1);
    s_claimedCount.store(INT_MIN);
    std::lock_guard<std::mutex> lock(s_nameMutex);
    s_lastDeviceName.clear();
}
