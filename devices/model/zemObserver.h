#pragma once
// The small observer framework of the device layer and the events it carries.
#include <list>

/** The kinds of device-list events (int-sized). */
enum zemDeviceListObserverEventType : int
{
    /** The audio device list changed; handled like kAudioDeviceListChanged. */
    kAudioDevicesChanged = 0,
    /** The audio device list changed. */
    kAudioDeviceListChanged = 1,
    /** The default audio input device changed. */
    kDefaultAudioInputChanged = 2,
    /** The default audio output device changed. */
    kDefaultAudioOutputChanged = 3,
    /** A MIDI port came or went. */
    kMidiDeviceListChanged = 6
};

/** The kinds of changes on one device (int-sized); no device raises one in this system. */
enum zemDeviceObserverEventType : int
{
    kDeviceChanged = 0
};

template <typename T>
class zemObservable;

/** Told of the events of type T raised by the observables it was added to. */
template <typename T>
class zemObserver
{
public:
    virtual ~zemObserver() = default;
    /** Called synchronously, on the thread that raised the event; source is the raising observable. */
    virtual void notifyObserver(T event, zemObservable<T>* source) = 0;
};

/**
    Keeps a list of observers (not owned), in registration order, and tells each
    of an event. The list only grows: an observer must outlive the observable,
    or the observable must stop raising events before the observer goes.
*/
template <typename T>
class zemObservable
{
public:
    virtual ~zemObservable() = default;

    /** Appends observer; one added twice is told twice. */
    void addObserver(zemObserver<T>* observer) { observers.push_back(observer); }

    /** Tells every observer, in list order, on the calling thread. */
    void notifyObservers(T event)
    {
        for (zemObserver<T>* observer : observers)
            observer->notifyObserver(event, this);
    }

protected:
    std::list<zemObserver<T>*> observers;
};

/** Observer of device-list events. */
class zemDeviceListObserver : public zemObserver<zemDeviceListObserverEventType>
{};

/** Observer of device events. */
class zemDeviceObserver : public zemObserver<zemDeviceObserverEventType>
{};

/** Raises device events. */
class zemDeviceObservable : public zemObservable<zemDeviceObserverEventType>
{};

/** Raises device-list events. */
class zemDeviceListObservable : public zemObservable<zemDeviceListObserverEventType>
{};
