#pragma once
#include "devices/model/zemDeviceEnumerator.h"

class CoreAudioEnumeratorPrivate;

/**
    The audio devices of the hardware, found at construction: each device with a name
    and channels is published as its input face, its output face, or both (input
    first). Faces are never taken back (a device that went away reads as such); a
    device that turns up later (a sound server started after the program) is added
    when publishNewDevices() is called. The enumerator raises no event itself.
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

    /** Publishes the faces of devices the hardware lists now that were not published yet, after
        the others; returns how many faces were added. The thread that reads the list (main). */
    int publishNewDevices();

private:
    /** Publishes the devices not published yet; the number of faces added. */
    int enumerateDevices();
    CoreAudioEnumeratorPrivate* d;
};
