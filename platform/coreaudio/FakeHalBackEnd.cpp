/*
 * Stands in for the audio hardware with devices that run no thread, so a test decides when a cycle
 * happens and with which samples. A started fake device keeps the format and cycle it was given,
 * and runCycle or runCycleInto calls that cycle on the caller's thread until the device stops.
 * Property reads can be overridden and writes refused per selector, while the rest is left to
 * HalSystem. Each write that asks for a refusal is counted, whatever the answer.
 */
#include "platform/coreaudio/FakeHalBackEnd.h"

#include "platform/coreaudio/AggregateDriver.h"

#include <algorithm>
#include <atomic>

namespace zem::coreaudio {
namespace {
/** Runs no thread: the test calls the cycle. */
class FakeDriver : public HalDriver
{
public:
    explicit FakeDriver(const FakeDevice& device)
        : m_device(device)
    {
    }
    std::string name() const override { return m_device.name; }
    // Without a uid of its own, a device named "A" answers "fake:A", so two such devices need
    // different names to be told apart.
    std::string uid() const override { return m_device.uid.empty() ? "fake:" + m_device.name : m_device.uid; }
    UInt32 inputChannels() const override { return m_device.inputChannels; }
    UInt32 outputChannels() const override { return m_device.outputChannels; }
    std::vector<AudioValueRange> sampleRateRanges() const override { return m_device.sampleRates; }
    AudioValueRange frameSizeRange() const override { return m_device.frameSizes; }
    bool start(const HalStreamFormat& f, HalCycle c) override
    {
        // A refused start leaves the format and cycle as they were.
        if (refusesStart.load())
            return false;
        format = f;
        cycle = std::move(c);
        return true;
    }
    // An empty cycle is what marks the device as stopped; the format stays behind but is not used
    // without a cycle.
    void stop() override { cycle = nullptr; }

    FakeDevice m_device;
    HalStreamFormat format;
    HalCycle cycle;
    std::atomic<bool> refusesStart {false};
};
} // namespace

FakeHalBackEnd::FakeHalBackEnd() = default;
FakeHalBackEnd::~FakeHalBackEnd()
{
    // Done here because this class's maps and overriding methods are gone once the body ends,
    // before the base class is destroyed.
    stopNotificationThread();
}

AudioObjectID FakeHalBackEnd::addFakeDevice(const FakeDevice& device)
{
    return addDevice(std::make_unique<FakeDriver>(device));
}

AudioObjectID FakeHalBackEnd::addFakeAggregate(const std::string& name, const std::string& uid,
                                               const std::vector<std::string>& subDeviceUids,
                                               const std::string& clockUid)
{
    const AudioObjectID id = createAggregateDevice(AudioAggregateDeviceDescription {name, uid, false});
    std::vector<char> list;
    // Each uid is copied with its terminating zero, the separator the list needs: "a" and "bc"
    // become the five bytes a, 0, b, c, 0.
    for (const std::string& sub : subDeviceUids)
        list.insert(list.end(), sub.c_str(), sub.c_str() + sub.size() + 1);
    const AudioObjectPropertyAddress full {kAudioAggregateDevicePropertyFullSubDeviceList,
                                           kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMaster};
    setPropertyData(id, full, UInt32(list.size()), list.data());
    // Without a clock uid the property is not written at all, so the aggregate keeps whatever
    // clock it has by itself.
    if (!clockUid.empty()) {
        const AudioObjectPropertyAddress clock {kAudioAggregateDevicePropertyMasterSubDevice,
                                                kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMaster};
        setPropertyData(id, clock, UInt32(clockUid.size() + 1), clockUid.c_str());
    }
    return id;
}

bool FakeHalBackEnd::isRunning(AudioObjectID device)
{
    HalDriver* any = driver(device);
    // Aggregates are asked themselves, as they are not fake drivers. An id without a driver fails
    // both casts and reads as not running.
    if (auto* aggregate = dynamic_cast<AggregateDriver*>(any))
        return aggregate->isRunning();
    auto* d = dynamic_cast<FakeDriver*>(any);
    return d && d->cycle;
}

void FakeHalBackEnd::refuseStart(AudioObjectID device, bool refuse)
{
    // Takes effect at the next start and does not stop a running device. Ids that are not fake
    // devices are ignored.
    if (auto* d = dynamic_cast<FakeDriver*>(driver(device)))
        d->refusesStart.store(refuse);
}

// Returns the samples the cycle wrote, or nothing when the device is not a started fake one. A
// started device without outputs gives an empty result too, so the two look alike.
std::vector<float> FakeHalBackEnd::runCycle(AudioObjectID device, UInt32 frames, const std::vector<float>& input)
{
    auto* d = dynamic_cast<FakeDriver*>(driver(device));
    if (!d || !d->cycle)
        return {};
    std::vector<float> in(size_t(frames) * d->format.inputChannels);
    // A short input is repeated to fill the buffer: 4 frames of 2 channels need 8 samples, and an
    // input of 3 is read as 0, 1, 2, 0, 1, 2, 0, 1. An empty input leaves silence.
    for (size_t i = 0; i < in.size() && !input.empty(); ++i)
        in[i] = input[i % input.size()];
    std::vector<float> out(size_t(frames) * d->format.outputChannels);
    // A direction without channels is passed as null, not as an empty buffer.
    d->cycle(d->format.inputChannels ? in.data() : nullptr, d->format.outputChannels ? out.data() : nullptr, frames);
    return out;
}

// Uses the caller's buffers without copying or allocating here; each must hold frames times the
// started format's channels for its direction. False means that no cycle ran.
bool FakeHalBackEnd::runCycleInto(AudioObjectID device, UInt32 frames, const float* input, float* output)
{
    auto* d = dynamic_cast<FakeDriver*>(driver(device));
    if (!d || !d->cycle)
        return false;
    d->cycle(d->format.inputChannels ? input : nullptr, d->format.outputChannels ? output : nullptr, frames);
    return true;
}

void FakeHalBackEnd::refuseWrites(AudioObjectPropertySelector selector)
{
    refused.insert(selector);
}

void FakeHalBackEnd::refuseWrites(AudioObjectID object, AudioObjectPropertySelector selector)
{
    refusedOn.insert({object, selector});
}

void FakeHalBackEnd::setProperty(AudioObjectID object, AudioObjectPropertySelector selector, std::vector<char> bytes)
{
    // Replaces the whole value for that object and selector, in every scope and element. Empty
    // bytes make the property unreadable, which differs from clearProperty, where the system's
    // answer returns.
    overrides[{object, selector}] = std::move(bytes);
}

void FakeHalBackEnd::clearProperty(AudioObjectID object, AudioObjectPropertySelector selector)
{
    overrides.erase({object, selector});
}

int FakeHalBackEnd::writeCount(AudioObjectID object, AudioObjectPropertySelector selector)
{
    // Looked up with find, so asking about a property never written adds no entry.
    auto it = writes.find({object, selector});
    return it == writes.end() ? 0 : it->second;
}

bool FakeHalBackEnd::readProperty(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                  std::vector<char>& bytes)
{
    auto it = overrides.find({object, address.mSelector});
    if (it != overrides.end()) {
        bytes = it->second;
        return !bytes.empty();
    }
    return HalSystem::readProperty(object, address, bytes);
}

OSStatus FakeHalBackEnd::writeRefusal(AudioObjectID object, const AudioObjectPropertyAddress& address)
{
    // Counted before the decision, so refused writes show in writeCount as well. Scope and element
    // are not told apart.
    ++writes[{object, address.mSelector}];
    // A refusal by selector alone holds for all objects, one with an id for that object only;
    // either is enough.
    return refused.count(address.mSelector) || refusedOn.count({object, address.mSelector})
        ? kAudioHardwareIllegalOperationError
        : kAudioHardwareNoError;
}
} // namespace zem::coreaudio
