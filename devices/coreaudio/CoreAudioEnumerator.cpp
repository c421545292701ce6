/*
 * Builds the list of audio devices by asking the hardware for its ids and wrapping each usable one
 * in an input face, an output face or both. Construction runs the first pass, and
 * publishNewDevices() repeats the same pass later. The set of published ids is what keeps a
 * repeated pass from adding a device twice. The list only grows, so faces handed out earlier stay
 * in it until the enumerator is destroyed.
 */
#include "devices/coreaudio/CoreAudioEnumerator.h"

#include "devices/coreaudio/CoreAudioHelper.h"
#include "devices/coreaudio/CoreAudioInDevice.h"
#include "devices/coreaudio/CoreAudioOutDevice.h"

#include <cstring>
#include <set>

using namespace zem::coreaudio;

/** The published list of a CoreAudioEnumerator. */
class CoreAudioEnumeratorPrivate
{
public:
    explicit CoreAudioEnumeratorPrivate(CoreAudioEnumerator* owner)
        : owner(owner)
    {
    }

    bool addDevice(CoreAudioDeviceBase* device)
    {
        // The list takes a reference to the new face, which keeps it alive after the caller's raw
        // pointer is gone.
        devices.push_back(zem::refptr<zemDevice>(static_cast<zemDevice*>(device)));
        return true;
    }

    CoreAudioEnumerator* owner;
    std::list<zem::refptr<zemDevice>> devices;
    /** The hardware ids published, each once whatever faces it has. */
    std::set<AudioObjectID> published;
};

namespace {
// Asks for the stream configuration of one direction. Unreadable data counts as no channels, as
// does the -1 that channelCount() gives for data too short to hold a buffer count.
bool hasChannels(AudioObjectID id, AudioObjectPropertyScope scope)
{
    const std::vector<char> bytes =
        CoreAudioHelper::audioObjectGetPropertyData(id, scope, kAudioDevicePropertyStreamConfiguration);
    return !bytes.empty() && CoreAudioHelper::channelCount(bytes) >= 1;
}

/** An aggregate whose full sub-device list is longer than its active one misses a member. */
bool isIncompleteAggregate(AudioObjectID id)
{
    const std::vector<char> active = CoreAudioHelper::audioObjectGetPropertyData(
        id, kAudioObjectPropertyScopeGlobal, kAudioAggregateDevicePropertyActiveSubDeviceList);
    // Less than one whole id means no active member list could be read, as for a plain device, so
    // the id passes this filter.
    if (active.size() < sizeof(AudioObjectID))
        return false;
    const std::vector<char> full = CoreAudioHelper::audioObjectGetPropertyData(
        id, kAudioObjectPropertyScopeGlobal, kAudioAggregateDevicePropertyFullSubDeviceList);
    size_t fullCount = 0;
    for (char c : full)
        fullCount += c == '\0' ? 1 : 0;
    const size_t activeCount =
        CoreAudioHelper::audioObjectGetPropertyData(id, kAudioObjectPropertyScopeGlobal,
                                                    kAudioAggregateDevicePropertyActiveSubDeviceList)
            .size()
        / sizeof(AudioObjectID);
    // An unreadable full list counts as complete: the device still works with what is active.
    return fullCount >= 1 && fullCount != activeCount;
}
} // namespace

CoreAudioEnumerator::CoreAudioEnumerator()
    : d(new CoreAudioEnumeratorPrivate(this))
{
    // Needs d, which the initializer list has already created, and leaves devices() filled when
    // the constructor returns.
    enumerateDevices();
}

CoreAudioEnumerator::~CoreAudioEnumerator()
{
    delete d;
}

std::list<zem::refptr<zemDevice>> CoreAudioEnumerator::devices()
{
    return d->devices;
}

zemDevice* CoreAudioEnumerator::getDefaultDevice(zemDevice::Type type)
{
    for (const zem::refptr<zemDevice>& device : d->devices) {
        auto* audio = dynamic_cast<zemAudioDevice*>(device.get());
        // The type test matters because both faces of one device are in the list. The returned
        // pointer carries no reference of its own; the list holds one.
        if (audio && audio->isDefaultDevice() && device->deviceType() == type)
            return device.get();
    }
    return nullptr;
}

int CoreAudioEnumerator::publishNewDevices()
{
    return enumerateDevices();
}

int CoreAudioEnumerator::enumerateDevices()
{
    const size_t before = d->devices.size();
    const std::vector<char> ids = CoreAudioHelper::audioObjectGetPropertyData(
        kAudioObjectSystemObject, kAudioObjectPropertyScopeGlobal, kAudioHardwarePropertyDevices);
    // The bound drops an incomplete id at the end: with 4-byte ids, 10 bytes yield two ids. An
    // empty reply, as after a failed read, runs no pass and adds nothing.
    for (size_t i = 0; i + sizeof(AudioObjectID) <= ids.size(); i += sizeof(AudioObjectID)) {
        AudioObjectID id;
        std::memcpy(&id, ids.data() + i, sizeof id);
        if (d->published.count(id) != 0)
            continue;
        const std::vector<char> nameBytes =
            CoreAudioHelper::audioObjectGetPropertyData(id, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyName);
        // Ends at the first zero byte or at the end of the data, so a name without a terminator is
        // not read past its buffer.
        const std::string name = nameBytes.empty()
            ? std::string()
            : std::string(nameBytes.data(), strnlen(nameBytes.data(), nameBytes.size()));
        // This and the next two skips leave the id out of published, so a device that is not
        // usable yet is examined again on the next pass.
        if (name.empty())
            continue;
        if (isIncompleteAggregate(id))
            continue;
        if (!hasChannels(id, kAudioDevicePropertyScopeInput) && !hasChannels(id, kAudioDevicePropertyScopeOutput))
            continue;
        // Both faces share this one object. The local reference keeps it alive until they have
        // taken theirs, and releases it at the end of the pass if neither was made.
        zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, nullptr));
        if (device->numberOfInputChannels() != 0)
            d->addDevice(new CoreAudioInDevice(device.get()));
        if (device->numberOfOutputChannels() != 0)
            d->addDevice(new CoreAudioOutDevice(device.get()));
        d->published.insert(id);
    }
    // Counts faces, not devices: with 3 faces before and one new device that has both directions,
    // the result is 5 - 3 = 2.
    return int(d->devices.size() - before);
}
