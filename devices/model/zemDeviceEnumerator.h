#pragma once
#include "devices/model/zemDevice.h"
#include "devices/model/zemObserver.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <list>

/**
    A back end's list of devices. It raises device-list events when its list
    changes; receivers recover the enumerator from the event's source with a
    dynamic cast.
*/
class zemDeviceEnumerator : public zem::refcounted, public virtual zemDeviceListObservable
{
public:
    /** enumeratorType() of the CoreAudio and the CoreMIDI back ends. */
    enum : int
    {
        kCoreAudioEnumerator = 0,
        kCoreMidiEnumerator = 1
    };

    /** A copy of the back end's current device list, every kind. */
    virtual std::list<zem::refptr<zemDevice>> devices() = 0;
    virtual int enumeratorType() = 0;
    /** The back end's default device of a kind (borrowed); null when it has none. */
    virtual zemDevice* getDefaultDevice(zemDevice::Type type) = 0;
};
