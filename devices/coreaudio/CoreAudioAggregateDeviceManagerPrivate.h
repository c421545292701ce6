#pragma once
#include "platform/coreaudio/CoreAudioTypes.h"

#include <string>
#include <vector>

class CoreAudioAggregateDeviceManager;

/** The hardware side of CoreAudioAggregateDeviceManager: creation, sub-devices, clock, teardown. */
class CoreAudioAggregateDeviceManagerPrivate
{
public:
    using AudioObjectID = zem::coreaudio::AudioObjectID;
    using OSStatus = zem::coreaudio::OSStatus;
    /** A list of device UIDs, in order. */
    using UidList = std::vector<std::string>;

    CoreAudioAggregateDeviceManagerPrivate(CoreAudioAggregateDeviceManager* owner, const std::string& name,
                                           const std::string& uid, bool isPrivate);

    OSStatus initializeAggregateDevice(const std::string& name, const std::string& uid);
    OSStatus destroyAggregateDevice();
    /** The aggregate becomes first's parts (less those of second) and second's parts; first's clock. */
    OSStatus setDevices(AudioObjectID first, AudioObjectID second);
    /** Appends device's UID, or an aggregate's sub-device UIDs, that list lacks; sets master to its clock
        (empty when an aggregate's clock cannot be read). */
    OSStatus addDeviceToArray(AudioObjectID device, UidList& list, std::string& master);
    /** Whether a is b or one of b's sub-devices, by UID. */
    static bool isOrContainsSameDevice(AudioObjectID a, AudioObjectID b);
    OSStatus getInputChannelRanges(int* first, int* last);

    CoreAudioAggregateDeviceManager* owner;
    AudioObjectID aggregateId = zem::coreaudio::kAudioObjectUnknown;
    AudioObjectID firstDevice = 0xFFFFFFFFu;
    AudioObjectID secondDevice = 0xFFFFFFFFu;
    bool isPrivate;

private:
    OSStatus findPlugIn(AudioObjectID& plugIn);
};
