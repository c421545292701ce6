#pragma once
// A controller model's translator library, loaded for one MIDIDevice.
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/MIDITranslatorInterface.h"

#include <QString>

#include <cstdint>

/**
    A loaded translator library and the device it opened for us. It sits between the
    program and the controller: with the MIDI capability it rewrites each incoming and
    outgoing message into any number of messages; with the display capability it turns
    text, numbers and times into messages of the controller's own protocol.

    The capabilities are fixed once the constructor has run, so the operations may be
    called from several threads at once (the library must allow that). A library that
    does not load, lacks functions or speaks another version leaves the object without
    capabilities: messages then pass unchanged and display output makes nothing.

    Every operation clears count first, then leaves at most kMIDITranslatorMaxMessages
    entries of out in use whatever the library claims (a negative count gives none).
*/
class MIDIDevice::MIDITranslator
{
public:
    /** Loads the library at path, checks it and, when it is usable, opens its device. */
    explicit MIDITranslator(const QString& path);
    /** Closes the library's device (when one of the capabilities was granted) and unloads it. */
    virtual ~MIDITranslator();
    MIDITranslator(const MIDITranslator&) = delete;
    MIDITranslator& operator=(const MIDITranslator&) = delete;

    /** Incoming rewrite; without the MIDI capability message itself is the one result.
        resync is set when the library asks the output assignments to send again. */
    void handleInComingMidi(const zemMidiMessage* message, zemMidiMessage** out, int& count, int& resync);
    /** Outgoing rewrite; without the MIDI capability message itself is the one result. */
    void handleOutComingMidi(const zemMidiMessage* message, zemMidiMessage** out, int& count);
    /** Display output; count stays 0 without the display capability or the function. */
    void setText(int channel, int index, const char* text, zemMidiMessage** out, int& count);
    void setNumber(int channel, int index, float value, zemMidiMessage** out, int& count);
    void setTime(int channel, int index, int time1, int time2, int time3, int time4, zemMidiMessage** out, int& count);

    bool isLoaded() const { return m_library != nullptr; }
    bool hasMidiCapability() const { return m_midiCapability; }
    bool hasDisplayCapability() const { return m_displayCapability; }
    /** The handle the library's newDevice gave; 0 until then. */
    std::int32_t deviceHandle() const { return m_handle; }

private:
    static int _usableCount(std::int32_t count);

    MIDITranslatorNewDevice m_newDevice = nullptr;
    MIDITranslatorCloseDevice m_closeDevice = nullptr;
    MIDITranslatorHandleIncomingMidi m_handleIncomingMidi = nullptr;
    MIDITranslatorHandleOutcomingMidi m_handleOutcomingMidi = nullptr;
    MIDITranslatorSetText m_setText = nullptr;
    MIDITranslatorSetNumber m_setNumber = nullptr;
    MIDITranslatorSetTime m_setTime = nullptr;
    MIDITranslatorGetVersion m_getVersion = nullptr;
    // The dlopen handle; null when the library did not load.
    void* m_library = nullptr;
    std::int32_t m_handle = 0;
    bool m_midiCapability = false;
    bool m_displayCapability = false;
};
