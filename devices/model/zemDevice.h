#pragma once
#include "devices/model/zemObserver.h"
#include "foundation/base/refcounted.h"

#include <boost/any.hpp>

#include <string>

class zemDevicePrivate;

/**
    One audio or MIDI device: a name, a kind and a map of information a back
    end stores at construction. Shared through zem::refptr.
*/
class zemDevice : public zemDeviceObservable, public virtual zem::refcounted
{
public:
    /** The four kinds of devices. */
    enum Type : int
    {
        kAudioIn = 0,
        kAudioOut = 1,
        kMidiIn = 2,
        kMidiOut = 3
    };

    zemDevice();
    ~zemDevice() override;
    zemDevice(const zemDevice&) = delete;
    zemDevice& operator=(const zemDevice&) = delete;

    /** The text shown to the user and the key of every lookup by name. */
    virtual std::string name() = 0;
    /** The back end's key. */
    virtual std::string internalName() = 0;
    /** The kind of device. */
    virtual Type deviceType() = 0;
    /** A copy of the value stored under key; empty when there is none. */
    virtual boost::any deviceInfo(std::string key);

protected:
    /** Stores a value of the information map; back ends call it in their constructors. */
    void setDeviceInfo(const std::string& key, const boost::any& value);

private:
    zemDevicePrivate* d;
};
