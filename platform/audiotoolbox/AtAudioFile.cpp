/*
 * Opens a compressed audio file through an FFmpeg packet source and answers questions about it in
 * the shape of AudioToolbox properties. Opening does the real work: it settles the format, sums up
 * the packet sizes, splits the frames into priming, valid and remainder, and builds the info
 * dictionary. After that the property calls mostly copy stored values, and packet reads fetch
 * bytes by packet index. The offsets in the packet descriptions are relative to the caller's
 * buffer, which is how audioConverterFillComplexBuffer reads them.
 */
#include "platform/audiotoolbox/AtAudioFile.h"
#include "platform/ffmpeg/PacketSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace zem {
namespace at {

/** One open file: its packet index and what the properties report. */
class AtAudioFile
{
public:
    ffmpeg::PacketSource source;
    StreamDescription format;
    PacketTableInfo packetTable;
    // Size of the largest packet in bytes: a buffer of this size holds any one packet.
    uint32_t maxPacketSize = 0;
    uint64_t byteCount = 0;
    InfoDictionary info;
};

namespace {

// Returns 0 for a codec this layer does not offer, which makes audioFileOpen fail. AAC with a
// profile not singled out here counts as plain AAC.
uint32_t formatIdFor(const AVCodecParameters* parameters)
{
    switch (parameters->codec_id) {
    case AV_CODEC_ID_AAC:
        if (parameters->profile == FF_PROFILE_AAC_HE || parameters->profile == FF_PROFILE_AAC_HE_V2)
            return FormatAacHighEfficiency;
        if (parameters->profile == FF_PROFILE_AAC_LD)
            return FormatAacLowDelay;
        return FormatAac;
    case AV_CODEC_ID_ALAC: return fourCharCode("alac");
    default: return 0;
    }
}

// Copies a fixed-size value out. The size must be at least that of the value on entry and holds
// exactly that on success.
template <typename T>
Status put(const T& value, uint32_t* ioDataSize, void* outData)
{
    if (!ioDataSize || !outData)
        return StatusBadPropertySize;
    if (*ioDataSize < sizeof(T))
        return StatusBadPropertySize;
    std::memcpy(outData, &value, sizeof(T));
    *ioDataSize = sizeof(T);
    return StatusOk;
}

// Needs the sample rate and the valid frame count, so audioFileOpen calls it after both are set.
void buildInfo(AtAudioFile& file)
{
    // The first name is FFmpeg's metadata key, the second the key the dictionary reports.
    static const std::pair<const char*, const char*> keys[] = {
        {"title", "title"}, {"artist", "artist"},    {"album", "album"}, {"track", "track number"},
        {"genre", "genre"}, {"comment", "comments"}, {"date", "year"},   {"encoder", "source encoder"}};
    for (const auto& key : keys) {
        // A tag of the container wins over the same tag of the stream. A tag found in neither is
        // left out.
        const AVDictionaryEntry* entry = av_dict_get(file.source.formatMetadata(), key.first, nullptr, 0);
        if (!entry)
            entry = av_dict_get(file.source.streamMetadata(), key.first, nullptr, 0);
        if (!entry)
            continue;
        std::string value = entry->value;
        // The track number is the number alone: FFmpeg writes track 7 of 12 as "7/12".
        if (std::strcmp(key.second, "track number") == 0)
            value = value.substr(0, value.find('/'));
        // Tested after the cut at the slash, so a track tag of "/12" adds no entry.
        if (!value.empty())
            file.info.emplace_back(key.second, value);
    }
    if (file.format.sampleRate > 0) {
        char text[32];
        // Counts valid frames only, without priming and remainder: 441000 frames at 44100 Hz give
        // "10.000".
        std::snprintf(text, sizeof text, "%.3f", double(file.packetTable.validFrames) / file.format.sampleRate);
        file.info.emplace_back("approximate duration in seconds", text);
    }
    // Reported in thousands of bits per second, rounded down: 128000 becomes "128". An unknown
    // rate of 0 adds nothing.
    if (file.source.codecParameters()->bit_rate > 0)
        file.info.emplace_back("nominal bit rate", std::to_string(file.source.codecParameters()->bit_rate / 1000));
}

} // namespace

// On success the caller owns the file and frees it with audioFileClose. On failure the handle is
// null, provided outFile itself was given.
Status audioFileOpen(const char* path, AudioFileId* outFile)
{
    if (!outFile)
        return StatusUnspecified;
    *outFile = nullptr;
    if (!path || !*path)
        return StatusUnspecified;
    AtAudioFile* file = new (std::nothrow) AtAudioFile;
    if (!file)
        return StatusUnspecified;
    if (!file->source.open(path)) {
        delete file;
        return StatusUnsupportedFileType;
    }
    const AVCodecParameters* parameters = file->source.codecParameters();
    const uint32_t formatId = formatIdFor(parameters);
    const auto& packets = file->source.packets();
    if (!formatId) {
        delete file;
        return StatusUnsupportedDataFormat;
    }
    // Uses the codec's fixed frame size, or else the first packet's duration. It is at least 1, so
    // the divisions in audioFileGetProperty cannot divide by zero.
    const int64_t framesPerPacket =
        parameters->frame_size > 0 ? parameters->frame_size : std::max<int32_t>(packets[0].duration, 1);
    file->format.sampleRate = file->source.sampleRate();
    file->format.formatId = formatId;
    file->format.framesPerPacket = uint32_t(framesPerPacket);
    file->format.channelsPerFrame = uint32_t(file->source.channels());

    // One pass over the index gives both the largest packet and the total of packet bytes, without
    // reading audio data.
    for (const ffmpeg::PacketInfo& packet : packets) {
        file->maxPacketSize = std::max(file->maxPacketSize, uint32_t(packet.size));
        file->byteCount += uint64_t(packet.size);
    }

    // Priming: what the container says a linear decode drops; a stream that says
    // nothing is taken to start with one packet of encoder delay (AAC always has one).
    const int64_t total = framesPerPacket * int64_t(packets.size());
    int64_t discarded = 0;
    // Stops at the first packet not marked for discarding, so only an unbroken run at the start
    // counts as priming.
    for (size_t i = 0; i < packets.size() && packets[i].discard; ++i)
        discarded += packets[i].duration;
    // The skip count and the discarded packets both describe the start of the stream, so the
    // larger is taken and not their sum.
    int64_t priming = std::max<int64_t>(packets[0].skipStart, discarded);
    if (priming == 0 && formatId != fourCharCode("alac"))
        priming = framesPerPacket;
    // Keeps the priming within the file when it has fewer frames than the priming claims.
    priming = std::min(priming, total);
    int64_t valid = total - priming - packets.back().discardEnd;
    const int64_t declared = file->source.declaredDuration();
    // A declared duration can only shorten the valid part; what it cuts off becomes remainder. Ten
    // packets of 1024 frames make 10240; with 1024 of priming and no end discard 9216 are valid,
    // and a declared 9000 leaves 9000 valid and 216 of remainder.
    if (declared > 0 && declared < valid)
        valid = declared;
    valid = std::max<int64_t>(valid, 0);
    file->packetTable.validFrames = valid;
    file->packetTable.primingFrames = int32_t(priming);
    // Derived last from the other two, so priming, valid and remainder add up to the total.
    file->packetTable.remainderFrames = int32_t(total - priming - valid);
    buildInfo(*file);
    *outFile = file;
    return StatusOk;
}

Status audioFileClose(AudioFileId file)
{
    delete file;
    return StatusOk;
}

// Gives the size a buffer needs for audioFileGetProperty. Both output pointers may be null, and
// every property is reported as not writable.
Status audioFileGetPropertyInfo(AudioFileId file, PropertyId property, uint32_t* outDataSize, uint32_t* isWritable)
{
    if (!file)
        return StatusFileClosed;
    if (isWritable)
        *isWritable = 0;
    uint32_t size = 0;
    switch (property) {
    case PropertyDataFormat: size = sizeof(StreamDescription); break;
    case PropertyPacketTableInfo: size = sizeof(PacketTableInfo); break;
    case PropertyFrameToPacket:
    case PropertyPacketToFrame: size = sizeof(FramePacketTranslation); break;
    case PropertyPacketSizeUpperBound:
    case PropertyMaximumPacketSize: size = sizeof(uint32_t); break;
    case PropertyAudioDataPacketCount:
    case PropertyAudioDataByteCount: size = sizeof(uint64_t); break;
    // The size of the dictionary object itself, not of the text it holds.
    case PropertyInfoDictionary: size = sizeof(InfoDictionary); break;
    case PropertyMagicCookieData: {
        const AVCodecParameters* parameters = file->source.codecParameters();
        // A file without codec setup data does not have this property at all, rather than having
        // an empty one.
        if (!parameters->extradata || parameters->extradata_size <= 0)
            return StatusUnsupportedProperty;
        size = uint32_t(parameters->extradata_size);
        break;
    }
    default: return StatusUnsupportedProperty;
    }
    if (outDataSize)
        *outDataSize = size;
    return StatusOk;
}

Status audioFileGetProperty(AudioFileId file, PropertyId property, uint32_t* ioDataSize, void* outData)
{
    if (!file)
        return StatusFileClosed;
    const int64_t framesPerPacket = file->format.framesPerPacket;
    switch (property) {
    case PropertyDataFormat: return put(file->format, ioDataSize, outData);
    case PropertyPacketTableInfo: return put(file->packetTable, ioDataSize, outData);
    case PropertyFrameToPacket:
    case PropertyPacketToFrame: {
        // The structure goes both ways: the caller fills in the frame or the packet, and gets the
        // same structure back with the answer added.
        if (!ioDataSize || !outData || *ioDataSize < sizeof(FramePacketTranslation))
            return StatusBadPropertySize;
        FramePacketTranslation translation;
        std::memcpy(&translation, outData, sizeof translation);
        if (property == PropertyFrameToPacket) {
            if (translation.frame < 0)
                return StatusInvalidPacketOffset;
            // With 1024 frames per packet, frame 2500 lies in packet 2 at offset 452. Frames are
            // counted from the start of the first packet, priming included.
            translation.packet = translation.frame / framesPerPacket;
            translation.frameOffsetInPacket = uint32_t(translation.frame % framesPerPacket);
        } else {
            if (translation.packet < 0)
                return StatusInvalidPacketOffset;
            // The reverse gives the packet's first frame, so packet 2 gives 2048; the offset field
            // comes back as the caller passed it.
            translation.frame = translation.packet * framesPerPacket;
        }
        return put(translation, ioDataSize, outData);
    }
    // Both properties give the exact maximum found when the file was opened.
    case PropertyPacketSizeUpperBound:
    case PropertyMaximumPacketSize: return put(file->maxPacketSize, ioDataSize, outData);
    case PropertyAudioDataPacketCount: return put(uint64_t(file->source.packets().size()), ioDataSize, outData);
    case PropertyAudioDataByteCount: return put(file->byteCount, ioDataSize, outData);
    case PropertyMagicCookieData: {
        const AVCodecParameters* parameters = file->source.codecParameters();
        if (!parameters->extradata || parameters->extradata_size <= 0)
            return StatusUnsupportedProperty;
        if (!ioDataSize || !outData || *ioDataSize < uint32_t(parameters->extradata_size))
            return StatusBadPropertySize;
        std::memcpy(outData, parameters->extradata, size_t(parameters->extradata_size));
        *ioDataSize = uint32_t(parameters->extradata_size);
        return StatusOk;
    }
    // The dictionary is assigned and not copied as bytes, so outData must point to a constructed
    // InfoDictionary. The caller gets its own copy.
    case PropertyInfoDictionary:
        if (!ioDataSize || !outData || *ioDataSize < sizeof(InfoDictionary))
            return StatusBadPropertySize;
        *static_cast<InfoDictionary*>(outData) = file->info;
        return StatusOk;
    default: return StatusUnsupportedProperty;
    }
}

// Copies whole packets back to back, starting at startPacket. The two counts carry the buffer size
// and the packets wanted on entry, and the bytes and packets delivered on return.
Status audioFileReadPacketData(AudioFileId file, bool /*useCache*/, uint32_t* ioNumBytes,
                               PacketDescription* outDescriptions, int64_t startPacket, uint32_t* ioNumPackets,
                               void* outBuffer)
{
    if (!file)
        return StatusFileClosed;
    if (!ioNumBytes || !ioNumPackets || !outBuffer || startPacket < 0)
        return StatusUnspecified;
    const auto& packets = file->source.packets();
    const uint32_t capacity = *ioNumBytes;
    const uint32_t wanted = *ioNumPackets;
    *ioNumBytes = 0;
    *ioNumPackets = 0;
    // Both counts are already zero here, so a caller that loops until the end sees no data along
    // with the status.
    if (uint64_t(startPacket) >= packets.size())
        return StatusEndOfFile;
    uint8_t* out = static_cast<uint8_t*>(outBuffer);
    uint32_t used = 0;
    uint32_t count = 0;
    for (size_t p = size_t(startPacket); p < packets.size() && count < wanted; ++p) {
        const uint32_t size = uint32_t(packets[p].size);
        // Packets are never split. With 1000 bytes of room, packets of 400, 400 and 300 give two
        // packets and 800 bytes; if even the first does not fit, the call succeeds with zero
        // packets. Since used never exceeds capacity, the subtraction cannot wrap.
        if (size > capacity - used)
            break;
        if (!file->source.readPacketBytes(p, out + used))
            return count ? StatusOk : StatusInvalidFile;
        // The start offset is the position in outBuffer, not in the file.
        if (outDescriptions)
            outDescriptions[count] = PacketDescription {used, 0, size};
        used += size;
        ++count;
    }
    *ioNumBytes = used;
    *ioNumPackets = count;
    return StatusOk;
}

// Works on a format description alone and needs no open file.
Status audioFormatGetProperty(PropertyId property, uint32_t specifierSize, const void* specifier, uint32_t* ioDataSize,
                              void* outData)
{
    if (property != PropertyFormatIsExternallyFramed)
        return StatusUnsupportedProperty;
    if (!specifier || specifierSize < sizeof(StreamDescription))
        return StatusBadPropertySize;
    StreamDescription format;
    // Copied into a local, so the caller's specifier need not be aligned for the structure.
    std::memcpy(&format, specifier, sizeof format);
    // Packets of varying size need descriptions to be found in a buffer.
    const uint32_t framed = format.formatId != FormatLinearPcm && format.bytesPerPacket == 0 ? 1 : 0;
    return put(framed, ioDataSize, outData);
}

} // namespace at
} // namespace zem
