#pragma once
#include "platform/coreaudio/HalSystem.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zem::coreaudio {
/** A device of the fake: what it reports. */
struct FakeDevice
{
    std::string name = "Fake Device";
    /** Empty: "fake:" and the name. */
    std::string uid;
    UInt32 inputChannels = 0;
    UInt32 outputChannels = 2;
    std::vector<AudioValueRange> sampleRates = {AudioValueRange {44100, 44100}, AudioValueRange {48000, 48000}};
    AudioValueRange frameSizes = AudioValueRange {32, 4096};
};

/**
    The audio hardware under a test's exact control: devices from descriptions, cycles run
    on the calling thread by runCycle, writes refused and properties replaced on request,
    listener events raised by notify. Install it with ScopedBackEnd.

    An aggregate runs through its sub-devices: a cycle of the clock sub-device runs the
    aggregate's cycle; a cycle of another sub-device hands its input to the aggregate's next
    cycles and takes its share of the aggregate's earlier output.
*/
class FakeHalBackEnd : public HalSystem
{
public:
    FakeHalBackEnd();
    ~FakeHalBackEnd() override;

    AudioObjectID addFakeDevice(const FakeDevice& device);
    /** A public aggregate of the devices with these UIDs, clocked by clockUid (none when empty). */
    AudioObjectID addFakeAggregate(const std::string& name, const std::string& uid,
                                   const std::vector<std::string>& subDeviceUids, const std::string& clockUid);
    /** Whether the device's stream runs (a procedure is started, or an aggregate runs it). */
    bool isRunning(AudioObjectID device);
    /** From now on the device's stream refuses to start (or starts again when refuse is false). */
    void refuseStart(AudioObjectID device, bool refuse = true);
    /** Runs one cycle of a running device on this thread with frames frames of interleaved input
        (repeated or cut to fit); returns the interleaved output, empty when the device is not running. */
    std::vector<float> runCycle(AudioObjectID device, UInt32 frames, const std::vector<float>& input = {});
    /** The same cycle over the caller's buffers (frames × channels floats each); allocates nothing.
        False when the device is not running. */
    bool runCycleInto(AudioObjectID device, UInt32 frames, const float* input, float* output);
    /** Writes of selector on any object fail from now on. */
    void refuseWrites(AudioObjectPropertySelector selector);
    /** Writes of selector on one object fail from now on. */
    void refuseWrites(AudioObjectID object, AudioObjectPropertySelector selector);
    /** Replaces a property's bytes (scope-independent); an empty vector makes the read fail. */
    void setProperty(AudioObjectID object, AudioObjectPropertySelector selector, std::vector<char> bytes);
    /** Returns a property to its computed value. */
    void clearProperty(AudioObjectID object, AudioObjectPropertySelector selector);
    /** Number of writes made to selector of object. */
    int writeCount(AudioObjectID object, AudioObjectPropertySelector selector);

protected:
    bool readProperty(AudioObjectID object, const AudioObjectPropertyAddress& address,
                      std::vector<char>& bytes) override;
    OSStatus writeRefusal(AudioObjectID object, const AudioObjectPropertyAddress& address) override;

private:
    std::set<AudioObjectPropertySelector> refused;
    std::set<std::pair<AudioObjectID, AudioObjectPropertySelector>> refusedOn;
    std::map<std::pair<AudioObjectID, AudioObjectPropertySelector>, std::vector<char>> overrides;
    std::map<std::pair<AudioObjectID, AudioObjectPropertySelector>, int> writes;
};
} // namespace zem::coreaudio
