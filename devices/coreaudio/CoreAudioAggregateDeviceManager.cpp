/*
 * Creates, fills and destroys one aggregate audio device through property calls to the hardware
 * layer. Construction asks the hardware plug-in for the aggregate, setDevices() writes its
 * sub-device list and then its clock, and destruction hands the id back to the plug-in. Sub-device
 * lists travel as zero-terminated UIDs packed into bytes, which the helpers in the unnamed
 * namespace convert in both directions. The private object keeps the aggregate's id and the last
 * pair requested; getInputChannelRanges() uses that pair to tell the input's parts from the rest,
 * so setDevices() has to come first.
 */
#include "devices/coreaudio/CoreAudioAggregateDeviceManager.h"

#include "devices/coreaudio/CoreAudioAggregateDevice.h"
#include "devices/coreaudio/CoreAudioAggregateDeviceManagerPrivate.h"
#include "devices/coreaudio/CoreAudioHelper.h"
#include "devices/coreaudio/CoreAudioInDevice.h"
#include "devices/coreaudio/CoreAudioOutDevice.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"

#include <QString>

#include <algorithm>
#include <cstring>

using namespace zem::coreaudio;

// The hardware layer here tells its listeners synchronously, inside the call that changed
// something: no notification is still pending after a call, so no settling wait follows one.

namespace {
AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector)
{
    return AudioObjectPropertyAddress {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMaster};
}

/** A variable-length property: the size, then the bytes; an empty property is a success. */
OSStatus readBytes(AudioObjectID object, AudioObjectPropertySelector selector, std::vector<char>& bytes)
{
    // The property is asked for twice, first for its size and then for its bytes, and a non-zero
    // status from either call is returned as it came.
    const AudioObjectPropertyAddress address = globalAddress(selector);
    UInt32 size = 0;
    if (const OSStatus status = AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size))
        return status;
    bytes.assign(size, 0);
    if (const OSStatus status = AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, bytes.data()))
        return status;
    // The second call may report fewer bytes than the first promised, so the tail is cut; the
    // minimum keeps a larger answer from growing the vector with bytes nobody wrote.
    bytes.resize(std::min<size_t>(size, bytes.size()));
    return kAudioHardwareNoError;
}

/** The zero-terminated texts one after another in bytes. */
std::vector<std::string> textsOf(const std::vector<char>& bytes)
{
    std::vector<std::string> texts;
    for (size_t at = 0; at < bytes.size();) {
        // The search is bounded by the bytes left, so a last text without its zero ends with the
        // vector. For the five bytes of "a" and "bc" with their zeros, at goes 0, 2, 5 and two
        // texts come out.
        const size_t length = strnlen(bytes.data() + at, bytes.size() - at);
        texts.emplace_back(bytes.data() + at, length);
        at += length + 1;
    }
    return texts;
}

// Leaves uid untouched on failure. A property that reads well but is empty counts as a failure
// too, because an empty UID would compare equal to another empty one.
bool readUid(AudioObjectID device, std::string& uid)
{
    std::vector<char> bytes;
    if (readBytes(device, kAudioDevicePropertyDeviceUID, bytes) != 0 || bytes.empty())
        return false;
    uid.assign(bytes.data(), strnlen(bytes.data(), bytes.size()));
    return true;
}

// Replaces list only when the read succeeds; an empty property gives true and an empty list.
bool readUidList(AudioObjectID device, AudioObjectPropertySelector selector, std::vector<std::string>& list)
{
    std::vector<char> bytes;
    if (readBytes(device, selector, bytes) != 0)
        return false;
    list = textsOf(bytes);
    return true;
}

OSStatus translate(AudioObjectPropertySelector selector, const std::string& key, AudioObjectID& id)
{
    // Reset first, so that a caller who does not look at the status starts from "no object" and
    // not from an old id.
    id = kAudioObjectUnknown;
    // The key goes in with its terminating zero, and the answer comes back through the pointer to
    // id inside t, not through t's own bytes. Both key and id must therefore outlive the call.
    AudioValueTranslation t {const_cast<char*>(key.c_str()), UInt32(key.size() + 1), &id, sizeof id};
    const AudioObjectPropertyAddress address = globalAddress(selector);
    UInt32 size = sizeof t;
    return AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, &t);
}

OSStatus writeBytes(AudioObjectID object, AudioObjectPropertySelector selector, const std::vector<char>& bytes)
{
    const AudioObjectPropertyAddress address = globalAddress(selector);
    // data() of an empty vector may be null, so an empty list is sent as size 0 with a valid
    // address.
    const char empty = 0;
    return AudioObjectSetPropertyData(object, &address, 0, nullptr, UInt32(bytes.size()),
                                      bytes.empty() ? &empty : bytes.data());
}

// The reverse of textsOf(): each text is copied with its terminating zero, so "a" and "bc" become
// five bytes.
std::vector<char> bytesOf(const std::vector<std::string>& texts)
{
    std::vector<char> bytes;
    for (const std::string& text : texts)
        bytes.insert(bytes.end(), text.c_str(), text.c_str() + text.size() + 1);
    return bytes;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// CoreAudioAggregateDeviceManagerPrivate

CoreAudioAggregateDeviceManagerPrivate::CoreAudioAggregateDeviceManagerPrivate(CoreAudioAggregateDeviceManager* owner,
                                                                               const std::string& name,
                                                                               const std::string& uid, bool isPrivate)
    : owner(owner)
    , isPrivate(isPrivate)
{
    // A constructor has no status to return, so a failure shows in the log and in aggregateId,
    // which stays kAudioObjectUnknown.
    if (initializeAggregateDevice(name, uid) != 0)
        ZEM_COREAUDIO_LOG(qWarning, 25)
            << "CoreAudioAggregateDeviceManagerPrivate failed to initialized AggregateDevice "
            << QString::fromStdString(name) << " at " << QString::fromStdString(uid);
}

OSStatus CoreAudioAggregateDeviceManagerPrivate::findPlugIn(AudioObjectID& plugIn)
{
    const AudioObjectPropertyAddress address = globalAddress(kAudioHardwarePropertyPlugInForBundleID);
    UInt32 size = 0;
    // Only the status counts here: it ends the search when the property cannot be queried. The
    // size itself is not used, since translate() passes its own.
    if (const OSStatus status = AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size))
        return status;
    return translate(kAudioHardwarePropertyPlugInForBundleID, HalSystem::kPlugInBundleID, plugIn);
}

OSStatus CoreAudioAggregateDeviceManagerPrivate::initializeAggregateDevice(const std::string& name,
                                                                           const std::string& uid)
{
    AudioObjectID plugIn = kAudioObjectUnknown;
    if (const OSStatus status = findPlugIn(plugIn))
        return status;
    // The description goes in as the qualifier, and what is passed is the address of a pointer to
    // it. Both locals have to stay alive until the call below has returned.
    const AudioAggregateDeviceDescription description {name, uid, isPrivate};
    const AudioAggregateDeviceDescription* reference = &description;
    const AudioObjectPropertyAddress address = globalAddress(kAudioPlugInCreateAggregateDevice);
    UInt32 size = 0;
    if (const OSStatus status = AudioObjectGetPropertyDataSize(plugIn, &address, 0, nullptr, &size))
        return status;
    // The size answered above is replaced: the result is one object id, whatever the query said.
    size = sizeof aggregateId;
    // The id lands in a local first, so a failed creation cannot leave a half-valid value in
    // aggregateId.
    AudioObjectID created = kAudioObjectUnknown;
    const OSStatus status = AudioObjectGetPropertyData(plugIn, &address, sizeof reference, &reference, &size, &created);
    if (status == 0)
        aggregateId = created;
    return status;
}

// Undoes initializeAggregateDevice(). Here the id travels in the data buffer instead of a
// qualifier, and it is a copy because that buffer is writable for the call.
OSStatus CoreAudioAggregateDeviceManagerPrivate::destroyAggregateDevice()
{
    AudioObjectID plugIn = kAudioObjectUnknown;
    if (const OSStatus status = findPlugIn(plugIn))
        return status;
    const AudioObjectPropertyAddress address = globalAddress(kAudioPlugInDestroyAggregateDevice);
    UInt32 size = 0;
    if (const OSStatus status = AudioObjectGetPropertyDataSize(plugIn, &address, 0, nullptr, &size))
        return status;
    AudioObjectID id = aggregateId;
    // Never announces more room than the one id that stands behind the pointer.
    size = std::min<UInt32>(size, sizeof id);
    return AudioObjectGetPropertyData(plugIn, &address, 0, nullptr, &size, &id);
}

// Rebuilds the aggregate for one output (first) and one input (second). If first is an aggregate
// of A and B and second is B, then B is dropped from first's share and comes back with second's:
// the list is A, B, and B appears once, at the input end.
OSStatus CoreAudioAggregateDeviceManagerPrivate::setDevices(AudioObjectID first, AudioObjectID second)
{
    // This is the value firstDevice starts with, meaning that no device was chosen.
    if (first == 0xFFFFFFFFu)
        return kAudioHardwareUnspecifiedError;
    // The pair is remembered before the hardware is touched; getInputChannelRanges() later
    // compares each part with secondDevice.
    firstDevice = first;
    secondDevice = second;

    UidList firstList;
    std::string firstMaster;
    if (const OSStatus status = addDeviceToArray(first, firstList, firstMaster))
        return status;
    UidList secondList;
    std::string secondMaster;
    addDeviceToArray(second, secondList, secondMaster);

    // The output's parts first, less any that the input is or holds; then the input's parts.
    UidList finalList;
    for (const std::string& uid : firstList) {
        // The lists hold UIDs, while isOrContainsSameDevice() takes object ids, hence the way back
        // through the hardware.
        AudioObjectID id = kAudioObjectUnknown;
        translate(kAudioHardwarePropertyDeviceForUID, uid, id);
        if (!isOrContainsSameDevice(id, second))
            finalList.push_back(uid);
    }
    // The order matters beyond this method: getInputChannelRanges() counts on the input's parts
    // standing at the end.
    finalList.insert(finalList.end(), secondList.begin(), secondList.end());
    writeBytes(aggregateId, kAudioAggregateDevicePropertyFullSubDeviceList, bytesOf(finalList));

    // addDeviceToArray() leaves the clock empty when an aggregate's clock cannot be read. The
    // sub-device list has already been written by then, so a caller who gets this error must set
    // the former pair again to get it back.
    if (firstMaster.empty())
        return kAudioHardwareUnspecifiedError;
    return writeBytes(aggregateId, kAudioAggregateDevicePropertyMasterSubDevice, bytesOf({firstMaster})) == 0
        ? kAudioHardwareNoError
        : kAudioHardwareUnspecifiedError;
}

// A plain device contributes its own UID and is its own clock; an aggregate contributes its parts
// and the clock it already uses. UIDs are appended in order and never twice.
OSStatus CoreAudioAggregateDeviceManagerPrivate::addDeviceToArray(AudioObjectID device, UidList& list,
                                                                  std::string& master)
{
    const std::vector<char> active = CoreAudioHelper::audioObjectGetPropertyData(
        device, kAudioObjectPropertyScopeGlobal, kAudioAggregateDevicePropertyActiveSubDeviceList);
    // Fewer bytes than one id means no active sub-device, so the device is taken as a plain one.
    // The active list only decides this case; the UIDs of an aggregate come from its full list.
    if (active.size() < sizeof(AudioObjectID)) {
        std::string uid;
        if (!readUid(device, uid))
            return kAudioHardwareUnspecifiedError;
        // When the UID is already listed, master keeps the value the caller passed in.
        if (std::find(list.begin(), list.end(), uid) == list.end()) {
            list.push_back(uid);
            master = uid;
        }
        return kAudioHardwareNoError;
    }
    UidList parts;
    readUidList(device, kAudioAggregateDevicePropertyFullSubDeviceList, parts);
    for (const std::string& uid : parts)
        if (std::find(list.begin(), list.end(), uid) == list.end())
            list.push_back(uid);
    std::vector<char> clock;
    master = readBytes(device, kAudioAggregateDevicePropertyMasterSubDevice, clock) == 0 && !clock.empty()
        ? std::string(clock.data(), strnlen(clock.data(), clock.size()))
        : std::string();
    return kAudioHardwareNoError;
}

// The test has a direction: a may be a part of b, but b being a part of a gives false. It looks
// one level deep, at b's own list, and a UID that cannot be read gives false.
bool CoreAudioAggregateDeviceManagerPrivate::isOrContainsSameDevice(AudioObjectID a, AudioObjectID b)
{
    std::string uidA, uidB;
    if (!readUid(a, uidA) || !readUid(b, uidB))
        return false;
    // Decided before the list is read, so a plain device without sub-devices still matches itself.
    if (uidA == uidB)
        return true;
    UidList parts;
    if (!readUidList(b, kAudioAggregateDevicePropertyFullSubDeviceList, parts))
        return false;
    return std::find(parts.begin(), parts.end(), uidA) != parts.end();
}

// Adds up input channels in sub-device order. With an output part that has 2 input channels,
// followed by a microphone with 1, first and last become 2 and 2, then last becomes 3, so the
// microphone is [2, 3). If the output has no input channels, the same microphone is [0, 1).
OSStatus CoreAudioAggregateDeviceManagerPrivate::getInputChannelRanges(int* first, int* last)
{
    *first = 0;
    *last = 0;
    UidList parts;
    if (!readUidList(aggregateId, kAudioAggregateDevicePropertyFullSubDeviceList, parts))
        return kAudioHardwareUnspecifiedError;
    OSStatus status = kAudioHardwareNoError;
    for (const std::string& uid : parts) {
        AudioObjectID id = kAudioObjectUnknown;
        status = translate(kAudioHardwarePropertyDeviceForUID, uid, id);
        // On an early return first and last hold the sums so far, so only the status tells whether
        // they mean anything.
        if (status != 0)
            return status;
        // A lookup can succeed and still find no device for the UID.
        if (id == kAudioObjectUnknown)
            return kAudioHardwareUnspecifiedError;
        const std::vector<char> layout = CoreAudioHelper::audioObjectGetPropertyData(
            id, kAudioDevicePropertyScopeInput, kAudioDevicePropertyStreamConfiguration);
        // A negative count would move the range backwards, so it is raised to 0.
        const int count = std::max(0, CoreAudioHelper::channelCount(layout));
        // A part of the input extends the range at its end. Any other part moves the start and
        // collapses the range there, which is right only while the input's parts come last.
        if (isOrContainsSameDevice(id, secondDevice)) {
            *last += count;
        } else {
            *first += count;
            *last = *first;
        }
    }
    return status;
}

// ---------------------------------------------------------------------------------------------
// CoreAudioAggregateDeviceManager

CoreAudioAggregateDeviceManager::CoreAudioAggregateDeviceManager(const std::string& name, const std::string& uid,
                                                                 bool isPrivate)
    : d(new CoreAudioAggregateDeviceManagerPrivate(this, name, uid, isPrivate))
{
}

CoreAudioAggregateDeviceManager::~CoreAudioAggregateDeviceManager()
{
    // The id needed for the teardown lives in d, so the hardware call comes before the delete.
    d->destroyAggregateDevice();
    delete d;
}

CoreAudioAggregateDevice* CoreAudioAggregateDeviceManager::getAggregateDevice(CoreAudioOutDevice* out,
                                                                              CoreAudioInDevice* in,
                                                                              zemDeviceCallback* callback)
{
    if (!out || !in)
        return nullptr;
    // A pair the hardware refused would run as whatever the aggregate held before: no device then.
    if (const OSStatus status = d->setDevices(out->deviceId(), in->deviceId())) {
        ZEM_COREAUDIO_LOG(qWarning, 140) << "FAILED to combine Output" << QString::fromStdString(out->name())
                                         << "with Input" << QString::fromStdString(in->name()) << "status:" << status;
        return nullptr;
    }
    // Built only once the aggregate holds the new pair, so that getAudioDeviceID() and
    // getInputChannelRanges() already describe it when the new device asks this manager.
    return new CoreAudioAggregateDevice(this, out, in, callback);
}

AudioObjectID CoreAudioAggregateDeviceManager::getAudioDeviceID()
{
    return d->aggregateId;
}

bool CoreAudioAggregateDeviceManager::getInputChannelRanges(int* first, int* last)
{
    // The private method writes through both pointers unconditionally; these locals are what allow
    // a caller to pass null for either one.
    int a = 0, b = 0;
    const bool ok = d->getInputChannelRanges(&a, &b) == 0;
    if (first)
        *first = a;
    if (last)
        *last = b;
    return ok;
}
