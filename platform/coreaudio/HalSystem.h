#pragma once
#include "platform/coreaudio/HalBackEnd.h"
#include "platform/coreaudio/HalDriver.h"

#include <memory>
#include <mutex>
#include <vector>

namespace zem::coreaudio
{
/**
    The audio object model over a list of drivers: the system object (1) and one
    device per driver (ids from 2 on), with properties, listeners and up to eight
    I/O procedures per device. A device runs its driver while a procedure is started.
*/
class HalSystem : public HalBackEnd
{
public:
    HalSystem();
    ~HalSystem() override;

    /** Adds a device; returns its id. */
    AudioObjectID addDevice(std::unique_ptr<HalDriver> driver);
    /** Makes a device the default of one or both directions (0 clears). */
    void setDefaultDevices(AudioObjectID input, AudioObjectID output);
    /** Tells the object's listeners that a property changed, on the calling thread. */
    void notify(AudioObjectID object, AudioObjectPropertySelector selector);
    /** The driver of a device; null when there is none. */
    HalDriver* driver(AudioObjectID device);

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 UInt32& size) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32& size,
                             void* data) override;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 size,
                             const void* data) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 AudioObjectPropertyListenerProc proc, void* clientData) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    AudioObjectPropertyListenerProc proc, void* clientData) override;
    OSStatus createIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                            AudioDeviceIOProcID* id) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id) override;
    OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID id) override;
    OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID id) override;

protected:
    /** Reads a property into bytes; false when the object has none. Subclasses may answer first. */
    virtual bool readProperty(AudioObjectID object, const AudioObjectPropertyAddress& address,
                              std::vector<char>& bytes);
    /** Refuses a write before it is applied (fakes); default accepts. */
    virtual OSStatus writeRefusal(AudioObjectID, const AudioObjectPropertyAddress&) { return 0; }

private:
    struct Device;
    struct Listener
    {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        AudioObjectPropertyListenerProc proc;
        void* clientData;
    };
    Device* device(AudioObjectID id);
    /** device() under the lock, for callers that must not hold it afterwards. */
    Device* lockedDevice(AudioObjectID id);
    void stopDriverIfIdle(Device& d);

    std::recursive_mutex mutex;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<Listener> listeners;
    AudioObjectID defaultInput = 0;
    AudioObjectID defaultOutput = 0;
};
} // namespace zem::coreaudio
