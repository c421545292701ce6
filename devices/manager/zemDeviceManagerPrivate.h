#pragma once
#include "devices/hotplug/zemDeviceHotPlugger.h"
#include "devices/hotplug/zemDeviceHotPluggerObserver.h"
#include "devices/model/zemDevice.h"
#include "devices/model/zemDeviceEnumerator.h"
#include "foundation/base/refptr.h"

#include <list>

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

    zemDeviceManager* owner;
    zem::refptr<zemCombinedDevice> current;
    std::list<zem::refptr<zemDeviceEnumerator>> enumerators;
    zem::refptr<zemDevice> defaultIn;
    zem::refptr<zemDevice> defaultOut;
    zem::refptr<zemDeviceHotPlugger> hotPlugger;
};
