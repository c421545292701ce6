#pragma once
#include "devices/model/zemDeviceEnumerator.h"

class CoreAudioEnumeratorPrivate;

/**
    The audio devices of the hardware, found once at construction: each device with
    a name and channels is published as its input face, its output face, or both
    (input first). The list never changes and no event is raised.
*/
class CoreAudioEnumerator : public zemDeviceEnumerator
{
public:
    CoreAudioEnumerator();
    ~CoreAudioEnumerator() override;

    std::list<zem::refptr<zemDevice>> devices() override;
    int enumeratorType() override { return kCoreAudioEnumerator; }
    /** The first published face of type that is the system's default; null when none. */
    zemDevice* getDefaultDevice(zemDevice::Type type) override;

private:
    void enumerateDevices();
    CoreAudioEnumeratorPrivate* d;
};
