#include "platform/coreaudio/HalSystem.h"

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

namespace zem::coreaudio
{
namespace
{
enum SlotState : int
{
    kFree = 0,
    kCreated = 1,
    kStarted = 2
};

struct ProcSlot
{
    std::atomic<int> state{kFree};
    std::atomic<AudioDeviceIOProc> proc{nullptr};
    std::atomic<void*> clientData{nullptr};
    std::atomic<bool> inCycle{false};
};

bool matches(const AudioObjectPropertyAddress& listened, AudioObjectPropertySelector selector)
{
    return listened.mSelector == kAudioObjectPropertySelectorWildcard || listened.mSelector == selector;
}

template <typename T>
void appendValue(std::vector<char>& bytes, const T& value)
{
    const char* p = reinterpret_cast<const char*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

void appendText(std::vector<char>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back('\0');
}
} // namespace

struct HalSystem::Device
{
    AudioObjectID id = 0;
    std::unique_ptr<HalDriver> driver;
    double rate = 0.0;
    UInt32 frames = 0;
    std::array<ProcSlot, 8> slots;
    std::mutex runMutex; // orders driver start/stop; never taken on the I/O thread
    bool running = false;

    AudioDeviceIOProcID idOf(ProcSlot& slot) { return reinterpret_cast<AudioDeviceIOProcID>(&slot); }
    ProcSlot* slotOf(AudioDeviceIOProcID id)
    {
        for (ProcSlot& slot : slots)
            if (idOf(slot) == id && slot.state.load() != kFree)
                return &slot;
        return nullptr;
    }
    bool anyStarted()
    {
        for (ProcSlot& slot : slots)
            if (slot.state.load() == kStarted)
                return true;
        return false;
    }
};

namespace
{
// The device whose cycle runs on this thread: calls from inside a procedure must not wait for it.
thread_local const void* cyclingDevice = nullptr;
} // namespace

HalSystem::HalSystem() = default;

HalSystem::~HalSystem()
{
    for (auto& d : devices)
    {
        std::lock_guard<std::mutex> run(d->runMutex);
        for (ProcSlot& slot : d->slots)
            slot.state.store(kFree);
        if (d->running)
            d->driver->stop();
        d->running = false;
    }
}

AudioObjectID HalSystem::addDevice(std::unique_ptr<HalDriver> driver)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto d = std::make_unique<Device>();
    d->id = AudioObjectID(devices.size() + 2);
    const std::vector<AudioValueRange> rates = driver->sampleRateRanges();
    d->rate = 44100.0;
    bool has44100 = false;
    for (const AudioValueRange& r : rates)
        has44100 = has44100 || (r.mMinimum <= 44100.0 && 44100.0 <= r.mMaximum);
    if (!has44100 && !rates.empty())
        d->rate = rates.front().mMinimum;
    const AudioValueRange sizes = driver->frameSizeRange();
    d->frames = 512;
    if (d->frames < UInt32(sizes.mMinimum) || d->frames > UInt32(sizes.mMaximum))
        d->frames = UInt32(sizes.mMinimum);
    d->driver = std::move(driver);
    devices.push_back(std::move(d));
    return devices.back()->id;
}

void HalSystem::setDefaultDevices(AudioObjectID input, AudioObjectID output)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    defaultInput = input;
    defaultOutput = output;
}

HalDriver* HalSystem::driver(AudioObjectID id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Device* d = device(id);
    return d ? d->driver.get() : nullptr;
}

HalSystem::Device* HalSystem::device(AudioObjectID id)
{
    if (id < 2 || id - 2 >= devices.size())
        return nullptr;
    return devices[id - 2].get();
}

HalSystem::Device* HalSystem::lockedDevice(AudioObjectID id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return device(id);
}

void HalSystem::notify(AudioObjectID object, AudioObjectPropertySelector selector)
{
    std::vector<Listener> matching;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        for (const Listener& l : listeners)
            if (l.object == object && matches(l.address, selector))
                matching.push_back(l);
    }
    for (const Listener& l : matching)
    {
        const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMaster};
        l.proc(object, 1, &address, l.clientData);
    }
}

bool HalSystem::readProperty(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::vector<char>& bytes)
{
    if (object == kAudioObjectSystemObject)
    {
        switch (address.mSelector)
        {
        case kAudioHardwarePropertyDevices:
            for (auto& d : devices)
                appendValue(bytes, d->id);
            return true;
        case kAudioHardwarePropertyDefaultInputDevice:
            appendValue(bytes, defaultInput);
            return true;
        case kAudioHardwarePropertyDefaultOutputDevice:
            appendValue(bytes, defaultOutput);
            return true;
        default:
            return false;
        }
    }
    Device* d = device(object);
    if (!d)
        return false;
    const bool input = address.mScope == kAudioDevicePropertyScopeInput;
    switch (address.mSelector)
    {
    case kAudioObjectPropertyName:
    case kAudioDevicePropertyDeviceName:
        appendText(bytes, d->driver->name());
        return true;
    case kAudioDevicePropertyDeviceUID:
        appendText(bytes, d->driver->uid());
        return true;
    case kAudioDevicePropertyAvailableNominalSampleRates:
        for (const AudioValueRange& r : d->driver->sampleRateRanges())
            appendValue(bytes, r);
        return true;
    case kAudioDevicePropertyNominalSampleRate:
        appendValue(bytes, d->rate);
        return true;
    case kAudioDevicePropertyBufferFrameSizeRange:
        appendValue(bytes, d->driver->frameSizeRange());
        return true;
    case kAudioDevicePropertyBufferFrameSize:
        appendValue(bytes, d->frames);
        return true;
    case kAudioDevicePropertyStreamConfiguration:
    {
        const UInt32 channels = input ? d->driver->inputChannels() : d->driver->outputChannels();
        AudioBufferList list{};
        list.mNumberBuffers = channels > 0 ? 1 : 0;
        list.mBuffers[0] = AudioBuffer{channels, UInt32(d->frames * channels * sizeof(float)), nullptr};
        appendValue(bytes, list);
        return true;
    }
    default:
        return false;
    }
}

OSStatus HalSystem::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        UInt32& size)
{
    std::vector<char> bytes;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!readProperty(object, address, bytes))
        return object == kAudioObjectSystemObject || device(object) ? kAudioHardwareUnknownPropertyError
                                                                     : kAudioHardwareBadObjectError;
    size = UInt32(bytes.size());
    return kAudioHardwareNoError;
}

OSStatus HalSystem::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    UInt32& size, void* data)
{
    std::vector<char> bytes;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!readProperty(object, address, bytes))
        return object == kAudioObjectSystemObject || device(object) ? kAudioHardwareUnknownPropertyError
                                                                     : kAudioHardwareBadObjectError;
    size = std::min(size, UInt32(bytes.size()));
    if (size > 0)
        std::memcpy(data, bytes.data(), size);
    return kAudioHardwareNoError;
}

OSStatus HalSystem::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    UInt32 size, const void* data)
{
    AudioObjectPropertySelector changed[2] = {0, 0};
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        Device* d = device(object);
        if (!d)
            return kAudioHardwareBadObjectError;
        if (const OSStatus refused = writeRefusal(object, address))
            return refused;
        if (address.mSelector == kAudioDevicePropertyNominalSampleRate)
        {
            if (size != sizeof(Float64))
                return kAudioHardwareBadPropertySizeError;
            Float64 rate;
            std::memcpy(&rate, data, sizeof rate);
            bool accepted = false;
            for (const AudioValueRange& r : d->driver->sampleRateRanges())
                accepted = accepted || (r.mMinimum <= rate && rate <= r.mMaximum);
            if (!accepted)
                return kAudioHardwareIllegalOperationError;
            if (d->rate != rate)
                changed[0] = kAudioDevicePropertyNominalSampleRate;
            d->rate = rate; // a running stream takes it at its next start
        }
        else if (address.mSelector == kAudioDevicePropertyBufferFrameSize)
        {
            if (size != sizeof(UInt32))
                return kAudioHardwareBadPropertySizeError;
            UInt32 frames;
            std::memcpy(&frames, data, sizeof frames);
            const AudioValueRange range = d->driver->frameSizeRange();
            if (frames < range.mMinimum || frames > range.mMaximum)
                return kAudioHardwareIllegalOperationError;
            if (d->frames != frames)
            {
                changed[0] = kAudioDevicePropertyBufferFrameSize;
                changed[1] = kAudioDevicePropertyBufferSize;
            }
            d->frames = frames;
        }
        else
        {
            return kAudioHardwareUnknownPropertyError;
        }
    }
    for (AudioObjectPropertySelector selector : changed)
        if (selector)
            notify(object, selector);
    return kAudioHardwareNoError;
}

OSStatus HalSystem::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        AudioObjectPropertyListenerProc proc, void* clientData)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!proc || (object != kAudioObjectSystemObject && !device(object)))
        return kAudioHardwareBadObjectError;
    listeners.push_back(Listener{object, address, proc, clientData});
    return kAudioHardwareNoError;
}

OSStatus HalSystem::removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           AudioObjectPropertyListenerProc proc, void* clientData)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (auto it = listeners.begin(); it != listeners.end(); ++it)
    {
        if (it->object == object && it->address.mSelector == address.mSelector && it->proc == proc &&
            it->clientData == clientData)
        {
            listeners.erase(it);
            return kAudioHardwareNoError;
        }
    }
    return kAudioHardwareIllegalOperationError;
}

OSStatus HalSystem::createIOProcID(AudioObjectID id, AudioDeviceIOProc proc, void* clientData,
                                   AudioDeviceIOProcID* procId)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Device* d = device(id);
    if (!d || !proc || !procId)
        return kAudioHardwareBadObjectError;
    for (ProcSlot& slot : d->slots)
    {
        int expected = kFree;
        if (slot.state.load() == kFree && !slot.inCycle.load())
        {
            slot.proc.store(proc);
            slot.clientData.store(clientData);
            if (slot.state.compare_exchange_strong(expected, kCreated))
            {
                *procId = d->idOf(slot);
                return kAudioHardwareNoError;
            }
        }
    }
    return kAudioHardwareIllegalOperationError;
}

OSStatus HalSystem::destroyIOProcID(AudioObjectID id, AudioDeviceIOProcID procId)
{
    Device* d = lockedDevice(id);
    ProcSlot* slot = d ? d->slotOf(procId) : nullptr;
    if (!slot)
        return kAudioHardwareBadObjectError;
    if (slot->state.load() == kStarted)
        deviceStop(id, procId);
    slot->state.store(kFree);
    return kAudioHardwareNoError;
}

OSStatus HalSystem::deviceStart(AudioObjectID id, AudioDeviceIOProcID procId)
{
    Device* d = lockedDevice(id);
    ProcSlot* slot = d ? d->slotOf(procId) : nullptr;
    if (!slot)
        return kAudioHardwareBadObjectError;
    if (cyclingDevice == d)
    {
        // From inside a cycle the stream already runs.
        slot->state.store(kStarted);
        return kAudioHardwareNoError;
    }
    std::lock_guard<std::mutex> run(d->runMutex);
    slot->state.store(kStarted);
    if (d->running)
        return kAudioHardwareNoError;
    HalStreamFormat format;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        format = HalStreamFormat{d->rate, d->frames, d->driver->inputChannels(), d->driver->outputChannels()};
    }
    const HalCycle cycle = [d, format](const float* input, float* output, UInt32 frames) {
        cyclingDevice = d;
        AudioBufferList in{};
        in.mNumberBuffers = input && format.inputChannels ? 1 : 0;
        in.mBuffers[0] = AudioBuffer{format.inputChannels, UInt32(frames * format.inputChannels * sizeof(float)),
                                     const_cast<float*>(input)};
        AudioBufferList out{};
        out.mNumberBuffers = output && format.outputChannels ? 1 : 0;
        out.mBuffers[0] = AudioBuffer{format.outputChannels, UInt32(frames * format.outputChannels * sizeof(float)),
                                      output};
        if (output)
            std::memset(output, 0, size_t(frames) * format.outputChannels * sizeof(float));
        AudioTimeStamp now{};
        for (ProcSlot& s : d->slots)
        {
            if (s.state.load() != kStarted)
                continue;
            s.inCycle.store(true);
            if (s.state.load() == kStarted)
                s.proc.load()(d->id, &now, &in, &now, &out, &now, s.clientData.load());
            s.inCycle.store(false);
        }
        cyclingDevice = nullptr;
    };
    d->running = true;
    if (!d->driver->start(format, cycle))
    {
        d->running = false;
        slot->state.store(kCreated);
        return kAudioHardwareNotRunningError;
    }
    return kAudioHardwareNoError;
}

OSStatus HalSystem::deviceStop(AudioObjectID id, AudioDeviceIOProcID procId)
{
    Device* d = lockedDevice(id);
    ProcSlot* slot = d ? d->slotOf(procId) : nullptr;
    if (!slot)
        return kAudioHardwareBadObjectError;
    int expected = kStarted;
    slot->state.compare_exchange_strong(expected, kCreated);
    if (cyclingDevice == d)
        return kAudioHardwareNoError; // the stream idles on until a stop from outside
    while (slot->inCycle.load())
        std::this_thread::yield();
    stopDriverIfIdle(*d);
    return kAudioHardwareNoError;
}

void HalSystem::stopDriverIfIdle(Device& d)
{
    std::lock_guard<std::mutex> run(d.runMutex);
    if (d.running && !d.anyStarted())
    {
        d.driver->stop();
        d.running = false;
    }
}
} // namespace zem::coreaudio
