#pragma once
#include "devices/hotplug/zemDeviceHotPlugger.h"
#include "devices/hotplug/zemDeviceHotPluggerObserver.h"
#include "devices/model/zemDevice.h"
#include "devices/model/zemDeviceEnumerator.h"
#include "foundation/base/refptr.h"
#include "platform/coreaudio/CoreAudioTypes.h"

#include <atomic>
#include <list>
#include <set>

class zemCombinedDevice;
class zemDeviceManager;

/** What a zemDeviceManager owns. */
class zemDeviceManagerPrivate : public zemDeviceHotPluggerObserver
{
public:
    explicit zemDeviceManagerPrivate(zemDeviceManager* owner, zemTimerSource* timers);
    ~zemDeviceManagerPrivate() override;

    /** USB arrivals and removals change nothing here: the MIDI back end rescans on its own. */
    void notifyDeviceChanged(NotificationType) override {}

    /** The device of the same name and another kind, over every back end (borrowed); null when none. */
    zemDevice* getPartnerDevice(zemDevice* device);

    /** What the audio hardware's listeners record, for the main thread to pass on. */
    enum HardwareChange : unsigned int
    {
        kDevicesChanged = 1u,
        kDefaultOutputMoved = 2u,
        kDefaultInputMoved = 4u
    };
    /** The audio hardware's listener (its notification thread): records the change, nothing more. */
    static zem::coreaudio::OSStatus hardwareListener(zem::coreaudio::AudioObjectID object, zem::coreaudio::UInt32 count,
                                                     const zem::coreaudio::AudioObjectPropertyAddress* addresses,
                                                     void* clientData);
    /** Listens on the system object for the device list and the defaults; false when refused. */
    bool listenToHardware(bool listen);
    /** Stops the running device when it plays on a device that went away, and reports each device
        that went away once. Main thread. */
    void letGoOfLostDevices();

    zemDeviceManager* owner;
    zem::refptr<zemCombinedDevice> current;
    std::list<zem::refptr<zemDeviceEnumerator>> enumerators;
    zem::refptr<zemDevice> defaultIn;
    zem::refptr<zemDevice> defaultOut;
    zem::refptr<zemDeviceHotPlugger> hotPlugger;

    std::atomic<unsigned int> hardwareChanges {0};
    /** Audio devices already reported gone (main thread). */
    std::set<zem::coreaudio::AudioObjectID> reportedLost;
};
