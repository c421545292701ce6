#pragma once
// The packets of one audio stream of a media file, indexed by one linear read,
// so that any packet can be found again by its number whatever the container's
// own seeking would do. The decoding layers build frame-exact reading on it.
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVDictionary;
struct AVFormatContext;
struct AVPacket;

namespace zem {
namespace ffmpeg {

/** What the linear read of a file told about one packet of its audio stream. */
struct PacketInfo
{
    int64_t position = 0;   ///< byte position the demuxer reported
    int64_t start = 0;      ///< first sample of its output, on the stream's raw sample scale
    int64_t timestamp = 0;  ///< its presentation time in the stream's own time base
    int32_t size = 0;       ///< bytes
    int32_t duration = 0;   ///< samples
    int32_t skipStart = 0;  ///< samples a linear decode drops from the start of its output
    int32_t discardEnd = 0; ///< samples a linear decode drops from the end of its output
    bool discard = false;   ///< a linear decode drops its whole output
};

/**
    One audio stream of a media file and the index of its packets.

    After open() the stream is positioned at its first packet. readPacket() hands
    out packets with the timing and trimming the linear read saw, also after a
    seek, so a decoder fed from here behaves as in a plain linear decode.
*/
class PacketSource
{
public:
    PacketSource();
    ~PacketSource();
    PacketSource(const PacketSource&) = delete;
    PacketSource& operator=(const PacketSource&) = delete;

    /** Opens the file's best audio stream and indexes its packets; false when it holds none or is
        refused as damaged (openLocalInput). */
    bool open(const std::string& path);
    /** Closes the file; the source is empty afterwards. */
    void close();
    bool isOpen() const { return m_format != nullptr; }

    /** Codec parameters of the audio stream (null when closed). */
    const AVCodecParameters* codecParameters() const;
    /** Samples per second and channel count of the stream. */
    int sampleRate() const;
    int channels() const;
    /** The demuxer's short name ("mp3", "ogg", "mov,mp4,m4a,3gp,3g2,mj2" ...). */
    std::string formatName() const;
    /** Container and stream metadata (either may be null). */
    const AVDictionary* formatMetadata() const;
    const AVDictionary* streamMetadata() const;
    /** The stream's duration in samples as the container declares it, or -1. */
    int64_t declaredDuration() const;

    /** Every packet of the stream, in file order. */
    const std::vector<PacketInfo>& packets() const { return m_packets; }
    /** Index of the packet whose raw samples hold `sample` (the last one starting at or before it). */
    size_t packetForSample(int64_t sample) const;

    /**
        Positions the stream so that the next readPacket() returns the packet numbered
        `index` or an earlier one. False when the demuxer refused.
    */
    bool seekToPacket(size_t index);

    /**
        Reads the next packet of the stream into `packet`, with its time stamps (in
        samples) and trimming side data as the linear read saw them. Returns its
        number, -1 at the end of the stream and -2 when it cannot be identified.
    */
    long readPacket(AVPacket* packet);

    /** Copies the raw bytes of packet `index` from the file into dest (room for its size); false on error. */
    bool readPacketBytes(size_t index, uint8_t* dest);

private:
    bool scan();
    bool countSamples();
    long identify(int64_t position) const;

    AVFormatContext* m_format = nullptr;
    int m_stream = -1;
    std::vector<PacketInfo> m_packets;
    std::vector<std::pair<int64_t, size_t>> m_byPosition;
    bool m_byteSeekable = false;
    long m_next = 0;
};

} // namespace ffmpeg
} // namespace zem
