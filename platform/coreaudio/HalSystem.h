#pragma once
#include "platform/coreaudio/HalBackEnd.h"
#include "platform/coreaudio/HalDriver.h"

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zem::coreaudio {
/**
    The audio object model over a list of drivers: the system object (1) and one
    device per driver (ids from 2 on), with properties, listeners and up to eight
    I/O procedures per device. A device runs its driver while a procedure is started,
    in the directions its started procedures use (all, unless a procedure's stream
    usage says otherwise when it starts).

    A plug-in object creates and destroys aggregate devices, whose sub-devices are
    other devices named by UID. A running aggregate borrows its sub-devices' drivers:
    a device runs either on its own or inside one aggregate, never both at once.

    A device whose driver reports it lost (unplugged) is taken out of service on a
    notification thread of the system's own, never on the I/O thread: its stream
    stops, it reads as not alive and not running and leaves the device list, the
    defaults it held move to the first device still present, and the listeners hear
    of each change. Its id stays valid for stopping and destroying procedures.

    The same thread looks for lost devices again every few seconds (a sound server that
    restarted, or one that was not running when the devices were first read): one that
    answers comes back under its old id, alive and listed, and takes the default output
    back when it held it, with the same notifications as its loss. Its output stream is
    opened before that and the notifications wait until the device plays it (at most
    kReturnWait), so that whoever follows the default output switches to a stream that
    runs, while the output it leaves plays on until then. It also reports the
    dropouts the running streams recovered from, one line per device at most every ten
    seconds, so that the I/O threads never log.
*/
class HalSystem : public HalBackEnd
{
public:
    HalSystem();
    ~HalSystem() override;

    /** Adds a device; returns its id. One not present reads as lost until it answers a probe. */
    AudioObjectID addDevice(std::unique_ptr<HalDriver> driver, bool present = true);
    /** The output the default returns to once it answers again after a loss (or its absence at start). */
    void setPreferredOutput(AudioObjectID output);
    /** Brings a lost device back into service and tells the listeners on the calling thread (the
        loss in reverse); a device not lost changes nothing. Found again by the notification thread.
        A device that takes the default output back has its output stream opened first. */
    void regainDevice(AudioObjectID device);
    /** The longest a returning default output's stream may take to play before the default moves
        to it all the same. */
    static constexpr std::chrono::milliseconds kReturnWait {5000};
    /** How often lost devices are probed again and dropouts reported; tests shorten it. */
    void setWatchInterval(std::chrono::milliseconds interval);
    /** The least time between two dropout reports of one device; tests shorten it. */
    void setDropoutReportGap(std::chrono::milliseconds gap);
    /** Makes a device the default of one or both directions (0 clears). */
    void setDefaultDevices(AudioObjectID input, AudioObjectID output);
    /** Tells the object's listeners that a property changed, on the calling thread. */
    void notify(AudioObjectID object, AudioObjectPropertySelector selector);
    /** The driver of a device; null when there is none. */
    HalDriver* driver(AudioObjectID device);
    /** Creates an aggregate device with no sub-devices; 0 when the UID is empty or taken. */
    AudioObjectID createAggregateDevice(const AudioAggregateDeviceDescription& description);
    /** Stops and removes an aggregate device; its id stays unused. */
    OSStatus destroyAggregateDevice(AudioObjectID aggregate);
    /** Takes a device out of service as if it was unplugged, and tells the listeners on the calling
        thread; a second call changes nothing. Drivers' losses reach it on the notification thread. */
    void loseDevice(AudioObjectID device);

    /** The object that answers for the aggregate-device plug-in. */
    static constexpr AudioObjectID kPlugInObject = 0x7FFF0001u;
    /** The bundle id the plug-in is found by. */
    static constexpr const char* kPlugInBundleID = "com.apple.audio.CoreAudio";

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                 const void* qualifier, UInt32& size) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                             const void* qualifier, UInt32& size, void* data) override;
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
    /** Ends the notification thread; subclasses call it first in their destructor, so that no
        notification reaches them half destroyed. */
    void stopNotificationThread();

private:
    struct Device;
    struct Listener
    {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        AudioObjectPropertyListenerProc proc;
        void* clientData;
    };
    /** A listener being called, so that its removal can wait for the call to end. */
    struct Delivery
    {
        AudioObjectPropertyListenerProc proc;
        void* clientData;
        std::thread::id thread;
    };
    using Change = std::pair<AudioObjectID, AudioObjectPropertySelector>;
    Device* device(AudioObjectID id);
    OSStatus translate(const AudioObjectPropertyAddress& address, UInt32 size, void* data);
    /** Which streams of one direction a procedure uses. Under the lock. */
    OSStatus setStreamUsage(Device& d, const AudioObjectPropertyAddress& address, UInt32 size, const void* data);
    OSStatus setAggregateProperty(Device& d, const AudioObjectPropertyAddress& address, UInt32 size, const void* data,
                                  std::vector<Change>& changes);
    /** Rate and size of an aggregate follow its clock where they can, else stay within its ranges. */
    void adoptClockFormat(Device& d, std::vector<Change>& changes);
    /** Lends an aggregate's sub-devices to it and gives them its rate and size; false when one is busy. */
    bool claimSubDevices(Device& d, std::vector<Change>& changes);
    void releaseSubDevices(Device& d);
    void notifyAll(const std::vector<Change>& changes);
    /** device() under the lock, for callers that must not hold it afterwards. */
    Device* lockedDevice(AudioObjectID id);
    void stopDriverIfIdle(Device& d);
    /** Makes a device's rate and size fit what its driver answers now. Under the lock. */
    void fitFormat(Device& d);
    /** Opens the output stream of a lost device that is to take the default output back, and
        waits until it plays (or kReturnWait passed, or the system quits). Without the lock. */
    void prepareReturn(AudioObjectID id);
    /** Opens the stream a running device's next start asks for, beside the running one: a new
        buffer size then plays on without the wait for the new stream's start. Without the lock. */
    OSStatus prepareFrameSize(AudioObjectID id, const AudioObjectPropertyAddress& address, UInt32 size,
                              const void* data);
    /** The first device still present with channels in that direction; 0 when none. Under the lock. */
    AudioObjectID firstPresentDevice(bool input);
    /** Starts the notification thread unless it runs. Under the lock. */
    void startNotificationThread();
    /** The notification thread: takes the devices that drivers reported lost out of service, and
        now and then probes lost devices and reports dropouts. */
    void watchForLostDevices();
    /** Brings back the lost devices that answer a probe. Notification thread. */
    void probeLostDevices();
    /** Logs the dropouts counted since the last report. Notification thread. */
    void reportDropouts();

    std::recursive_mutex mutex;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<Listener> listeners;
    AudioObjectID defaultInput = 0;
    AudioObjectID defaultOutput = 0;
    AudioObjectID preferredInput = 0;
    AudioObjectID preferredOutput = 0;
    std::atomic<long long> watchIntervalMs {3000};
    std::atomic<long long> dropoutReportGapMs {10000};

    std::mutex deliveryMutex; // after mutex when both are taken
    std::condition_variable delivered;
    std::vector<Delivery> deliveries;

    sem_t lostSignal; // posted from I/O threads: takes no lock, allocates nothing
    std::thread notificationThread;
    std::atomic<bool> quitting {false};
};
} // namespace zem::coreaudio
