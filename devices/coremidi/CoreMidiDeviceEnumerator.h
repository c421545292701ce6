#pragma once
#include "devices/coremidi/CoreMidiClient.h"
#include "devices/model/zemDeviceEnumerator.h"
#include "devices/model/zemDeviceInfo.h"
#include "platform/coremidi/MidiTypes.h"

#include <list>
#include <string>

class CoreMidiDeviceEnumeratorPrivate;
class zemTimerSource;

/**
    The MIDI back end of the device layer: one input port object per MIDI
    source and one output port object per destination, each named by its
    direction's prefix and a readable name built from its unit and port
    names. CoreMIDI's notifications of added or removed objects start a
    300 ms single-shot timer on the creating thread; the rescan that follows
    raises device-list event 6 when a port came or went.
*/
class CoreMidiDeviceEnumerator : public zemDeviceEnumerator
{
public:
    /** "Midi::" */
    static const std::string s_devicePrefix;
    /** "Midi::In::" */
    static const std::string s_devicePrefixIn;
    /** "Midi::Out::" */
    static const std::string s_devicePrefixOut;
    /** Milliseconds from the first notification of a burst to the rescan. */
    static constexpr int kRescanDelay = 300;

    /** Creates the client and scans once, so the lists are filled on return; observers added
        later hear nothing of this scan. timers null: Qt's. */
    explicit CoreMidiDeviceEnumerator(zemTimerSource* timers = nullptr);
    ~CoreMidiDeviceEnumerator() override;

    std::list<zem::refptr<zemDevice>> devices() override;
    /** kCoreMidiEnumerator (1). */
    int enumeratorType() override;
    /** Always null: MIDI has no default port. */
    zemDevice* getDefaultDevice(zemDevice::Type type) override;
    /** The port object whose internal name is name (borrowed); null for a name without "Midi::" or no such port. */
    virtual zemDevice* createDevice(std::string name);
    /** What is known of the unit of the port named name; three empty texts for an unknown name. */
    virtual zemDeviceInfo deviceInfo(std::string name);

    /** The client the port objects create their ports on; 0 when there is none. */
    zem::midi::ClientRef midiClient() const;
    /** The client, counted; output port objects keep it alive. */
    zem::refptr<CoreMidiClient> client() const;

    /** True when status is 0; otherwise logs "CoreMidi error occured:", the status in hexadecimal,
        "on line:" and line, and returns false. */
    static bool checkError(int status, int line);

private:
    CoreMidiDeviceEnumeratorPrivate* d;
};
