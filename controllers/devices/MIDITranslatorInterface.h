#pragma once
// The calling convention of a controller model's translator library: what it exports
// (with C linkage) and how the program calls it. Libraries include this header only.
#include <cstdint>

class zemMidiMessage;

/**
    A translator library exports any of these names with C linkage. A message crosses
    the boundary as a zemMidiMessage (devices/midi/zemMidiMessage.h, built into the
    library too). Every output array holds kMIDITranslatorMaxMessages pointers; the
    library fills entries from 0 and sets the count, which the program has set to 0
    before the call. The messages it returns stay the library's: the program uses them
    before its next call on the same thread and never frees them. The program may call
    from several threads at once.
*/
extern "C" {
/** name is always "None"; handle receives the library's device handle. */
typedef void (*MIDITranslatorNewDevice)(const char* name, std::int32_t* handle);
typedef void (*MIDITranslatorCloseDevice)(std::int32_t handle);
/** resync: the program reads its lowest byte; non-zero asks for the output assignments
    to send their state again. */
typedef void (*MIDITranslatorHandleIncomingMidi)(std::int32_t handle, const zemMidiMessage* message,
                                                 zemMidiMessage** out, std::int32_t* count, std::int32_t* resync);
typedef void (*MIDITranslatorHandleOutcomingMidi)(std::int32_t handle, const zemMidiMessage* message,
                                                  zemMidiMessage** out, std::int32_t* count);
/** text is NUL-terminated UTF-8. */
typedef void (*MIDITranslatorSetText)(std::int32_t handle, std::int32_t channel, std::int32_t index, const char* text,
                                      zemMidiMessage** out, std::int32_t* count);
typedef void (*MIDITranslatorSetNumber)(std::int32_t handle, std::int32_t channel, std::int32_t index, float value,
                                        zemMidiMessage** out, std::int32_t* count);
typedef void (*MIDITranslatorSetTime)(std::int32_t handle, std::int32_t channel, std::int32_t index, std::int32_t time1,
                                      std::int32_t time2, std::int32_t time3, std::int32_t time4, zemMidiMessage** out,
                                      std::int32_t* count);
/** Must return kMIDITranslatorVersion for the library to be used. */
typedef std::int32_t (*MIDITranslatorGetVersion)();
}

/** The one version of the convention the program speaks. */
constexpr std::int32_t kMIDITranslatorVersion = 200;
/** Entries of every output array. */
constexpr int kMIDITranslatorMaxMessages = 127;
