#pragma once
#include "devices/model/zemDevice.h"
#include "devices/model/zemDeviceInfo.h"
#include "devices/model/zemObserver.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <list>
#include <string>

class zemCombinedDevice;
class zemDeviceCallback;
class zemDeviceEnumerator;
class zemDeviceManagerPrivate;
class zemMidiInDevice;
class zemMidiOutDevice;
class zemTimerSource;

/**
    The one way into the devices: owns the audio and the MIDI back ends, the
    running audio device (a combined device the chosen output is added to),
    the default audio devices and the USB hot-plug watcher. Device-list events
    of the back ends are passed on to the manager's own observers.

    It also listens to the audio hardware for devices that go away and defaults
    that move. Those notifications come on the hardware's own thread and are
    only recorded there; deliverHardwareEvents() passes them on from the main
    thread, after letting go of a device that went away.
*/
class zemDeviceManager : public zemDeviceListObserver, public zemDeviceListObservable, public zem::refcounted
{
public:
    /** Builds both back ends and the running device with the default output added;
        callback receives the running device's cycles. timers null: Qt's. */
    explicit zemDeviceManager(zemDeviceCallback* callback, zemTimerSource* timers = nullptr);
    /** Stops the running device and releases the back ends. */
    ~zemDeviceManager() override;
    zemDeviceManager(const zemDeviceManager&) = delete;
    zemDeviceManager& operator=(const zemDeviceManager&) = delete;

    /** Takes events 0 to 3 as new defaults, then tells every observer of the event. */
    void notifyObserver(zemDeviceListObserverEventType event,
                        zemObservable<zemDeviceListObserverEventType>* source) override;
    /** Every device of a kind, back end by back end; audio devices that went away are left out. */
    virtual std::list<zem::refptr<zemDevice>> devices(zemDevice::Type type);
    /** The MIDI input of that internal name (borrowed); null for any other name. */
    virtual zemMidiInDevice* midiInDevice(std::string name);
    /** The MIDI output of that internal name (borrowed); null for any other name. */
    virtual zemMidiOutDevice* midiOutDevice(std::string name);
    /** What the MIDI back end knows of the unit of the port of that name; three empty texts when nothing. */
    virtual zemDeviceInfo deviceInfo(const std::string& name);
    /** The running audio device (borrowed). */
    virtual zemCombinedDevice* currentAudioDevice();
    /** Adds device to the running audio device; flag makes it the master. */
    virtual bool addDevice(zemDevice* device, bool flag);
    /** The default audio input (kAudioIn) or output (kAudioOut), borrowed; null for other kinds. */
    virtual zemDevice* defaultDevice(zemDevice::Type type);

    /** Observes e and keeps it alive from now on. */
    void addEnumerator(zemDeviceEnumerator* e);

    /** Passes on what the audio hardware reported since the last call, on the calling (main) thread:
        when a device went away, stops the running device if it played on it and logs the loss once,
        then tells the observers that the audio device list changed (1); a moved default output or
        input follows as event 3 or 2. The host calls it from its idle tick. */
    void deliverHardwareEvents();

private:
    zemDeviceManagerPrivate* d;
};
