/*
 * Keeps each device's extra details in a private map, filled by setDeviceInfo() and read by
 * deviceInfo().
 */
#include "devices/model/zemDevice.h"

#include <map>

class zemDevicePrivate
{
public:
    explicit zemDevicePrivate(zemDevice* owner)
        : owner(owner)
    {
    }

    zemDevice* owner;
    std::map<std::string, boost::any> info;
};

zemDevice::zemDevice()
    : d(new zemDevicePrivate(this))
{
}

zemDevice::~zemDevice()
{
    delete d;
}

boost::any zemDevice::deviceInfo(std::string key)
{
    auto it = d->info.find(key);
    // An unknown key gives an empty boost::any, and looking it up adds no entry.
    return it != d->info.end() ? it->second : boost::any();
}

void zemDevice::setDeviceInfo(const std::string& key, const boost::any& value)
{
    d->info[key] = value;
}
