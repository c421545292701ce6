#pragma once
#include "devices/identification/zemIdentifiedDevice.h"
#include "foundation/base/refptr.h"

#include <vector>

class zemAudioDevice;
class zemHost;
class zemMidiInDevice;
class zemMidiMessage;

/**
    What the application implements to receive the host's audio slices, MIDI
    messages and identified device lists. Constructing it registers it with
    the host; the host must be destroyed first.
*/
class zemClient
{
public:
    /** Registers with host (replacing an earlier client). */
    explicit zemClient(zemHost* host);
    /** Does not unregister: the host is gone by then. */
    virtual ~zemClient();
    zemClient(const zemClient&) = delete;
    zemClient& operator=(const zemClient&) = delete;

    /** One slice of at most the host's largest block, on the audio thread; the outputs come
        zeroed, and no pointer may be kept after the call. */
    virtual void audio(zemAudioDevice* device, int inputChannels, float** inputs, int outputChannels, float** outputs,
                       int frames) = 0;
    /** Messages from a started MIDI input, on the MIDI read thread. */
    virtual void midi(zemMidiInDevice* device, int count, zemMidiMessage* messages) = 0;
    /** The identified units, after each rebuild of the audio list (main thread). */
    virtual void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>> devices) = 0;

protected:
    zemHost* _host;
};
