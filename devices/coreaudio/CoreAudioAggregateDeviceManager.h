#pragma once
#include "platform/coreaudio/CoreAudioTypes.h"

#include <string>

class CoreAudioAggregateDevice;
class CoreAudioAggregateDeviceManagerPrivate;
class CoreAudioInDevice;
class CoreAudioOutDevice;
class zemDeviceCallback;

/**
    Owns one private aggregate device of the audio hardware for its whole life: fills it
    with an output and an input device on request (the output's parts first and as the
    clock, then the input's), and tells which of its input channels are the input device's.
*/
class CoreAudioAggregateDeviceManager
{
public:
    /** Creates the aggregate at once; a failure is logged and later calls on it fail. */
    CoreAudioAggregateDeviceManager(const std::string& name, const std::string& uid, bool isPrivate);
    /** Destroys the aggregate. */
    virtual ~CoreAudioAggregateDeviceManager();
    CoreAudioAggregateDeviceManager(const CoreAudioAggregateDeviceManager&) = delete;
    CoreAudioAggregateDeviceManager& operator=(const CoreAudioAggregateDeviceManager&) = delete;

    /** Makes the aggregate out + in and returns a new device that runs it through callback
        (the caller counts it); null, with a logged line, when the hardware refused the pair. */
    CoreAudioAggregateDevice* getAggregateDevice(CoreAudioOutDevice* out, CoreAudioInDevice* in,
                                                 zemDeviceCallback* callback);
    /** The aggregate's object id; 0 when it could not be created. */
    zem::coreaudio::AudioObjectID getAudioDeviceID();
    /** The aggregate's input channels that belong to the input device, as [first, last). */
    bool getInputChannelRanges(int* first, int* last);

private:
    friend class CoreAudioAggregateDeviceManagerPrivate;
    CoreAudioAggregateDeviceManagerPrivate* d;
};
