#pragma once
// The audio hardware's object model, in the shape the device layer uses.
#include <cstdint>
#include <string>

namespace zem::coreaudio {
using OSStatus = std::int32_t;
using UInt32 = std::uint32_t;
using Float64 = double;
using AudioObjectID = std::uint32_t;
using AudioObjectPropertySelector = std::uint32_t;
using AudioObjectPropertyScope = std::uint32_t;
using AudioObjectPropertyElement = std::uint32_t;

constexpr UInt32 fourCC(const char (&c)[5])
{
    return (UInt32(std::uint8_t(c[0])) << 24) | (UInt32(std::uint8_t(c[1])) << 16) | (UInt32(std::uint8_t(c[2])) << 8)
        | UInt32(std::uint8_t(c[3]));
}

constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCC("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCC("who?"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCC("!obj"));
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCC("nope"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(fourCC("!siz"));
constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(fourCC("stop"));

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr AudioObjectPropertyScope kAudioDevicePropertyScopeInput = fourCC("inpt");
constexpr AudioObjectPropertyScope kAudioDevicePropertyScopeOutput = fourCC("outp");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeWildcard = fourCC("****");
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMaster = 0;
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementWildcard = 0xFFFFFFFFu;
constexpr AudioObjectPropertySelector kAudioObjectPropertySelectorWildcard = fourCC("****");

// System object.
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCC("dev#");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultInputDevice = fourCC("dIn ");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut");
// Any object: the name as zero-terminated UTF-8 (the layer's stand-in for a string object).
constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCC("lnam");
// Devices.
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceName = fourCC("name");
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCC("uid ");
constexpr AudioObjectPropertySelector kAudioDevicePropertyAvailableNominalSampleRates = fourCC("nsr#");
constexpr AudioObjectPropertySelector kAudioDevicePropertyNominalSampleRate = fourCC("nsrt");
constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSizeRange = fourCC("fsz#");
constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSize = fourCC("fsiz");
constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferSize = fourCC("bsiz");
constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferSizeRange = fourCC("bsz#");
constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamConfiguration = fourCC("slay");
// Devices, written with an AudioHardwareIOProcStreamUsage in the input or output scope: which of that
// direction's streams one procedure uses. All are on when a procedure is made; a stream no started
// procedure uses is not opened when the device starts.
constexpr AudioObjectPropertySelector kAudioDevicePropertyIOProcStreamUsage = fourCC("suse");
// Devices, 32-bit: whether the device is still there (0 once unplugged), and whether its stream runs.
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsAlive = fourCC("livn");
/** UInt32: the stream's dropouts (under-runs and over-runs recovered) since the device was found. Ours: the
    hardware's own interface reports overloads only as they happen. */
constexpr AudioObjectPropertySelector kZemAudioDevicePropertyDropoutCount = fourCC("zdrp");
/** Three UInt32s: the same dropouts by cause (DropoutCause's order: the program late, the sound server
    stalled, the sound server gone). Ours. */
constexpr AudioObjectPropertySelector kZemAudioDevicePropertyDropoutCauses = fourCC("zdrc");
/** UInt32. Written while the device runs: the buffer size its next start asks for; the device opens
    that stream beside the running one where it can (kAudioHardwareIllegalOperationError where it
    cannot), so that the restart finds it playing. Read: that size once its stream plays, else 0. Ours. */
constexpr AudioObjectPropertySelector kZemAudioDevicePropertyUpcomingBufferFrameSize = fourCC("zubf");
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsRunning = fourCC("goin");
// Aggregate devices: active sub-devices as AudioObjectIDs; the full list as UIDs, each zero-terminated UTF-8.
constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyActiveSubDeviceList = fourCC("agrp");
constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyFullSubDeviceList = fourCC("grup");
// The clock sub-device's UID, zero-terminated UTF-8.
constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyMasterSubDevice = fourCC("amst");
// System object, read with an AudioValueTranslation: a bundle id to the plug-in, a UID to its device.
constexpr AudioObjectPropertySelector kAudioHardwarePropertyPlugInForBundleID = fourCC("pibi");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDeviceForUID = fourCC("duid");
// Plug-in: create (qualifier: one AudioAggregateDeviceDescription pointer; out: the new id) and destroy
// (data: the aggregate's id) a private or public aggregate device.
constexpr AudioObjectPropertySelector kAudioPlugInCreateAggregateDevice = fourCC("cagg");
constexpr AudioObjectPropertySelector kAudioPlugInDestroyAggregateDevice = fourCC("dagg");

/** Where a property lives. */
struct AudioObjectPropertyAddress
{
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
};

/** One buffer of interleaved float32 samples. */
struct AudioBuffer
{
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

/** A count and that many buffers; mBuffers runs on past its declared length. */
struct AudioBufferList
{
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

/** Byte size of a list of n buffers. */
constexpr UInt32 audioBufferListSize(UInt32 n)
{
    return UInt32(sizeof(AudioBufferList) + (n > 1 ? n - 1 : 0) * sizeof(AudioBuffer));
}

struct AudioValueRange
{
    Float64 mMinimum;
    Float64 mMaximum;
};

/** A lookup: the input (bytes, a zero-terminated string for text) to the output (an object id). */
struct AudioValueTranslation
{
    void* mInputData;
    UInt32 mInputDataSize;
    void* mOutputData;
    UInt32 mOutputDataSize;
};

/** What a new aggregate device is called and whether other programs may list it. */
struct AudioAggregateDeviceDescription
{
    std::string name;
    std::string uid;
    bool isPrivate = false;
};

/** A procedure (its AudioDeviceIOProcID) and, for each stream of one direction, whether it uses it. */
struct AudioHardwareIOProcStreamUsage
{
    void* mIOProc;
    UInt32 mNumberStreams;
    UInt32 mStreamIsOn[1]; // runs on past its declared length
};

struct AudioTimeStamp
{
    Float64 mSampleTime;
    std::uint64_t mHostTime;
};

struct OpaqueIOProc;
/** A registered I/O procedure; null when none. */
using AudioDeviceIOProcID = OpaqueIOProc*;

using AudioDeviceIOProc = OSStatus (*)(AudioObjectID device, const AudioTimeStamp* now,
                                       const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                                       AudioBufferList* outputData, const AudioTimeStamp* outputTime, void* clientData);
using AudioObjectPropertyListenerProc = OSStatus (*)(AudioObjectID object, UInt32 numberAddresses,
                                                     const AudioObjectPropertyAddress* addresses, void* clientData);
} // namespace zem::coreaudio
