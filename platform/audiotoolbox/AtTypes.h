#pragma once
// Records, status codes and property codes of our AudioToolbox-shaped decoding layer
// (backed by FFmpeg). Codes are the four characters of their names as big-endian
// 32-bit values, so callers can report them the way the program always has.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zem {
namespace at {

/** Status of every call; 0 is success. */
using Status = int32_t;

/** A four-character code as a 32-bit big-endian value. */
constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8)
        | uint32_t(uint8_t(code[3]));
}

enum : Status
{
    StatusOk = 0,
    StatusFileClosed = -38,
    StatusEndOfFile = -39,
    StatusFilePosition = -40,
    StatusBadPropertySize = Status(fourCharCode("!siz")),
    StatusInvalidChunk = Status(fourCharCode("chk?")),
    StatusInvalidFile = Status(fourCharCode("dta?")),
    StatusUnsupportedDataFormat = Status(fourCharCode("fmt?")),
    StatusFileOffsetTooLarge = Status(fourCharCode("off?")),
    StatusOperationNotSupported = Status(fourCharCode("op??")),
    StatusNotOptimized = Status(fourCharCode("optm")),
    StatusInvalidPacketOffset = Status(fourCharCode("pck?")),
    StatusPermissions = Status(fourCharCode("prm?")),
    StatusUnsupportedProperty = Status(fourCharCode("pty?")),
    StatusUnsupportedFileType = Status(fourCharCode("typ?")),
    StatusUnspecified = Status(fourCharCode("wht?")),
    StatusConverterDone = Status(fourCharCode("done")) ///< an input procedure has no more data
};

/** Format identifiers of stream descriptions. */
enum : uint32_t
{
    FormatLinearPcm = fourCharCode("lpcm"),
    FormatAac = fourCharCode("aac "),
    FormatAacHighEfficiency = fourCharCode("aach"),
    FormatAacLowDelay = fourCharCode("aacl")
};

/** Flags of linear PCM stream descriptions. */
enum : uint32_t
{
    PcmFlagIsFloat = 1,
    PcmFlagIsBigEndian = 2,
    PcmFlagIsSignedInteger = 4,
    PcmFlagIsPacked = 8
};

/** Property codes of audio files, audio formats and converters. */
enum PropertyId : uint32_t
{
    // audio file
    PropertyDataFormat = fourCharCode("dfmt"),
    PropertyPacketTableInfo = fourCharCode("pnfo"),
    PropertyFrameToPacket = fourCharCode("frpk"),
    PropertyPacketToFrame = fourCharCode("pkfr"),
    PropertyPacketSizeUpperBound = fourCharCode("pkub"),
    PropertyMaximumPacketSize = fourCharCode("psze"),
    PropertyAudioDataPacketCount = fourCharCode("pcnt"),
    PropertyAudioDataByteCount = fourCharCode("bcnt"),
    PropertyMagicCookieData = fourCharCode("mgic"),
    PropertyInfoDictionary = fourCharCode("info"),
    // audio format
    PropertyFormatIsExternallyFramed = fourCharCode("fexf"),
    // converter
    PropertyCurrentInputStreamDescription = fourCharCode("acid"),
    PropertyCurrentOutputStreamDescription = fourCharCode("acod"),
    PropertyDecompressionMagicCookie = fourCharCode("dmgc"),
    PropertyPrimeInfo = fourCharCode("prim"),
    PropertyEncodeBitRate = fourCharCode("brat"),
    PropertyMaximumOutputPacketSize = fourCharCode("xops"),
    PropertyCalculateOutputBufferSize = fourCharCode("cobs")
};

/** How a stream's samples are laid out (40 bytes). */
struct StreamDescription
{
    double sampleRate = 0.0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0; ///< 0 for packets of varying size
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};

/** Where one packet lies in a buffer of packets. */
struct PacketDescription
{
    int64_t startOffset = 0;
    uint32_t variableFramesInPacket = 0;
    uint32_t dataByteSize = 0;
};

/** The frames of a file that are real audio: the rest is encoder priming and padding (16 bytes). */
struct PacketTableInfo
{
    int64_t validFrames = 0;
    int32_t primingFrames = 0;
    int32_t remainderFrames = 0;
};

/** A frame-to-packet or packet-to-frame question and its answer. */
struct FramePacketTranslation
{
    int64_t frame = 0;
    int64_t packet = 0;
    uint32_t frameOffsetInPacket = 0;
};

/** Frames a converter drops at the start (after every reset) and at the end of a stream. */
struct PrimeInfo
{
    uint32_t leadingFrames = 0;
    uint32_t trailingFrames = 0;
};

/** One buffer of interleaved data. */
struct Buffer
{
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

/** The buffers a converter reads from or writes to; this layer uses one. */
struct BufferList
{
    uint32_t numberBuffers = 1;
    Buffer buffers[1];
};

/** The text tags of a file by key ("title", "artist", "approximate duration in seconds" ...). */
using InfoDictionary = std::vector<std::pair<std::string, std::string>>;

} // namespace at
} // namespace zem
