#pragma once
#include "devices/model/zemDevice.h"
#include "devices/model/zemObserver.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <list>

class zemCombinedDevicePrivate;
class zemDeviceCallback;

/**
    The audio device the rest of the program drives: a set of member devices that start,
    stop and take a sample rate or buffer size together, and a master device whose rate
    and buffer size the set reports. Shared through zem::refptr.
*/
class zemCombinedDevice : public zem::refcounted, public zemDeviceObserver
{
public:
    /** No members, no master, not running; callback is where members deliver audio (not owned). */
    explicit zemCombinedDevice(zemDeviceCallback* callback);
    ~zemCombinedDevice() override;
    zemCombinedDevice(const zemCombinedDevice&) = delete;
    zemCombinedDevice& operator=(const zemCombinedDevice&) = delete;

    /** The output members, in order. */
    virtual std::list<zem::refptr<zemDevice>> outputDevices();
    /** The input members, in order. */
    virtual std::list<zem::refptr<zemDevice>> inputDevices();
    /** Not supported: the master is chosen with addDevice. Always false. */
    virtual bool setMasterDevice(zemDevice* device);
    /** Removes device from the members (and as master); true when it was a member. Nothing is stopped. */
    virtual bool removeDevice(zemDevice* device);
    /** Gives every audio member rate, stopping and restarting around it when running. False when the
        rate is not supported or a member refused it. */
    virtual bool setSampleRate(unsigned int rate);
    /** As setSampleRate, for the buffer size in frames. */
    virtual bool setBufferSize(unsigned int frames);
    /** The master's rate; 44100 without master. */
    virtual unsigned int sampleRate();
    /** The master's buffer size; 512 without master. */
    virtual unsigned int bufferSize();
    virtual std::list<unsigned int> supportedSampleRates() = 0;
    virtual std::list<unsigned int> supportedBufferSizes() = 0;
    virtual bool isSupportedSampleRate(unsigned int rate);
    virtual bool isSupportedBufferSize(unsigned int frames);
    /** Members raise no events worth acting on. */
    void notifyObserver(zemDeviceObserverEventType event, zemObservable<zemDeviceObserverEventType>* source) override;
    /** Starts every member; true when running already. False, with nothing left running, when one fails. */
    virtual bool start();
    /** Stops every member. */
    virtual void stop();
    /** Makes device the only member (stopping and restarting around it), and the master when master is
        set; false when it is a member already. */
    virtual bool addDevice(zemDevice* device, bool master);
    /** The members of one kind, in order. */
    std::list<zem::refptr<zemDevice>> devicesByType(zemDevice::Type type);

    /** Whether start() succeeded last and no stop() came since. */
    bool isRunning() const;

protected:
    zemDeviceCallback* callback() const { return deviceCallback; }
    /** The members, in order (the private part's list). */
    std::list<zem::refptr<zemDevice>>& members();
    void setMaster(zemDevice* device);

private:
    /** Applies one setting to every audio member: false when one refused. */
    template <typename Apply>
    bool applyToMembers(Apply apply);

    zemDeviceCallback* deviceCallback;
    zemCombinedDevicePrivate* d;
};
