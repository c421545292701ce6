#pragma once
// A buffer of compressed or decoded packets with their descriptions and format.
#include "platform/audiotoolbox/AtTypes.h"

#include <cstdint>

/**
    Packets of one stream format: the bytes, one description per packet (for formats
    whose packets vary in size) and the frames to skip in the first packet. Owns both
    arrays (allocated with new[]).
*/
class OSXAudioData
{
public:
    /** Empty, of the given format. */
    explicit OSXAudioData(const zem::at::StreamDescription& format);
    /** Takes ownership of both arrays (either may be null). */
    OSXAudioData(const zem::at::StreamDescription& format, uint8_t* data, uint64_t byteCount,
                 zem::at::PacketDescription* descriptions, uint64_t packetCount);
    ~OSXAudioData();
    OSXAudioData(const OSXAudioData&) = delete;
    OSXAudioData& operator=(const OSXAudioData&) = delete;

    /** Frees the old data and takes the new. */
    void setPacketsData(uint8_t* data, uint64_t byteCount);
    /** Frees the old descriptions and takes the new; the packet count becomes their count. */
    void setPacketsDescription(zem::at::PacketDescription* descriptions, uint64_t count);
    /** Drops the descriptions and sets the packet count of data whose packets all have one size (PCM). */
    void setUniformPacketCount(uint64_t count);

    /** Adds packets after (or before) the ones held; the data and descriptions are copied. */
    void appendPackets(uint64_t count, const zem::at::PacketDescription* descriptions, const uint8_t* data,
                       uint64_t byteCount);
    void prependPackets(uint64_t count, const zem::at::PacketDescription* descriptions, const uint8_t* data,
                        uint64_t byteCount);
    void addPackets(bool prepend, uint64_t count, const zem::at::PacketDescription* descriptions, const uint8_t* data,
                    uint64_t byteCount);
    /** Adds bytes after (or before) the data held. */
    void appendPacketsData(const uint8_t* data, uint64_t byteCount);
    void prependPacketsData(const uint8_t* data, uint64_t byteCount);
    void addPacketsData(bool prepend, const uint8_t* data, uint64_t byteCount);

    /** Replaces its own arrays by copies of the other's. */
    void copyFrom(const OSXAudioData& other);
    /** Zeroes the data bytes and the descriptions. */
    void zeroBuffers();

    uint64_t packetCount() const { return m_packetCount; }
    uint64_t dataByteCount() const { return m_dataByteCount; }
    uint64_t startFrameOffset() const { return m_startFrameOffset; }
    void setStartFrameOffset(uint64_t frames) { m_startFrameOffset = frames; }
    uint8_t* data() const { return m_data; }
    zem::at::PacketDescription* packetDescriptions() const { return m_descriptions; }
    const zem::at::StreamDescription& format() const { return m_format; }

private:
    uint64_t m_packetCount = 0;
    uint64_t m_descriptionCount = 0;
    uint64_t m_dataByteCount = 0;
    uint64_t m_startFrameOffset = 0;
    uint8_t* m_data = nullptr;
    zem::at::PacketDescription* m_descriptions = nullptr;
    zem::at::StreamDescription m_format;
};
