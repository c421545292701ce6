/*
 * Holds a byte buffer and an optional array of packet descriptions, and grows both by building new
 * arrays and swapping them in. Every replacement goes through setPacketsData() and
 * setPacketsDescription(), which free the old array and keep its count in step with the pointer.
 * Two packet counts exist because data of uniform packets has a count but no descriptions:
 * m_packetCount is the one reported, m_descriptionCount the real length of the array.
 */
#include "audiofiles/decoding/OSXAudioData.h"

#include <algorithm>
#include <cstring>

using zem::at::PacketDescription;

OSXAudioData::OSXAudioData(const zem::at::StreamDescription& format)
    : m_format(format)
{
}

// A null array forces its count to 0 whatever was passed. Data given without descriptions
// therefore has no packets until a later setter supplies a count.
OSXAudioData::OSXAudioData(const zem::at::StreamDescription& format, uint8_t* data, uint64_t byteCount,
                           PacketDescription* descriptions, uint64_t packetCount)
    : m_packetCount(descriptions ? packetCount : 0)
    , m_descriptionCount(descriptions ? packetCount : 0)
    , m_dataByteCount(data ? byteCount : 0)
    , m_data(data)
    , m_descriptions(descriptions)
    , m_format(format)
{
}

OSXAudioData::~OSXAudioData()
{
    delete[] m_data;
    delete[] m_descriptions;
}

void OSXAudioData::setPacketsData(uint8_t* data, uint64_t byteCount)
{
    // The old array is freed before the new one is stored, so the pointer passed in must not be
    // the one already held.
    delete[] m_data;
    m_data = data;
    m_dataByteCount = data ? byteCount : 0;
}

void OSXAudioData::setPacketsDescription(PacketDescription* descriptions, uint64_t count)
{
    delete[] m_descriptions;
    m_descriptions = descriptions;
    m_packetCount = m_descriptionCount = descriptions ? count : 0;
}

void OSXAudioData::setUniformPacketCount(uint64_t count)
{
    // This has to come first, because it also sets m_packetCount to 0.
    setPacketsDescription(nullptr, 0);
    m_packetCount = count;
}

void OSXAudioData::appendPackets(uint64_t count, const PacketDescription* descriptions, const uint8_t* data,
                                 uint64_t byteCount)
{
    addPackets(false, count, descriptions, data, byteCount);
}

void OSXAudioData::prependPackets(uint64_t count, const PacketDescription* descriptions, const uint8_t* data,
                                  uint64_t byteCount)
{
    addPackets(true, count, descriptions, data, byteCount);
}

// Builds the joined arrays completely before either setter runs, as the setters free the arrays
// being copied from. A call lacking descriptions or bytes changes nothing.
void OSXAudioData::addPackets(bool prepend, uint64_t count, const PacketDescription* descriptions, const uint8_t* data,
                              uint64_t byteCount)
{
    if (!descriptions || count == 0 || !data || byteCount == 0)
        return;
    // With no data held, adding before and after are the same, and any descriptions still held are
    // replaced.
    if (!m_data) {
        uint8_t* newData = new uint8_t[byteCount];
        std::memcpy(newData, data, byteCount);
        auto* newDescriptions = new PacketDescription[count];
        std::copy(descriptions, descriptions + count, newDescriptions);
        setPacketsData(newData, byteCount);
        setPacketsDescription(newDescriptions, count);
        return;
    }
    // The new packets end where their last description says, never past the bytes given.
    const PacketDescription& last = descriptions[count - 1];
    // If the last packet starts at 300 and is 100 bytes long, 400 of 512 given bytes are taken.
    const uint64_t newBytes = std::min<uint64_t>(byteCount, uint64_t(last.startOffset) + last.dataByteSize);
    // m_packetCount would be wrong here, since it can be a uniform count with no array behind it.
    const uint64_t oldCount = m_descriptions ? m_descriptionCount : 0;
    auto* combined = new uint8_t[m_dataByteCount + newBytes];
    auto* combinedDescriptions = new PacketDescription[oldCount + count];
    const uint8_t* firstData = prepend ? data : m_data;
    const uint64_t firstBytes = prepend ? newBytes : m_dataByteCount;
    std::memcpy(combined, firstData, firstBytes);
    std::memcpy(combined + firstBytes, prepend ? m_data : data, prepend ? m_dataByteCount : newBytes);
    // The second list's offsets move onto the combined buffer.
    const PacketDescription* firstList = prepend ? descriptions : m_descriptions;
    const uint64_t firstCount = prepend ? count : oldCount;
    const PacketDescription* secondList = prepend ? m_descriptions : descriptions;
    const uint64_t secondCount = prepend ? oldCount : count;
    if (firstCount)
        std::copy(firstList, firstList + firstCount, combinedDescriptions);
    for (uint64_t i = 0; i < secondCount; ++i) {
        combinedDescriptions[firstCount + i] = secondList[i];
        // Appending to 400 held bytes moves a new packet from offset 0 to 400. When prepending,
        // the held packets move instead, by the size of the new bytes; the first list keeps its
        // offsets in both cases.
        combinedDescriptions[firstCount + i].startOffset += int64_t(firstBytes);
    }
    setPacketsData(combined, m_dataByteCount + newBytes);
    setPacketsDescription(combinedDescriptions, oldCount + count);
}

void OSXAudioData::appendPacketsData(const uint8_t* data, uint64_t byteCount)
{
    addPacketsData(false, data, byteCount);
}

void OSXAudioData::prependPacketsData(const uint8_t* data, uint64_t byteCount)
{
    addPacketsData(true, data, byteCount);
}

// Changes the bytes alone: the descriptions, their offsets and the packet count stay as they were.
void OSXAudioData::addPacketsData(bool prepend, const uint8_t* data, uint64_t byteCount)
{
    if (!data || byteCount == 0)
        return;
    auto* combined = new uint8_t[m_dataByteCount + byteCount];
    if (prepend) {
        std::memcpy(combined, data, byteCount);
        if (m_data)
            std::memcpy(combined + byteCount, m_data, m_dataByteCount);
    } else {
        if (m_data)
            std::memcpy(combined, m_data, m_dataByteCount);
        std::memcpy(combined + m_dataByteCount, data, byteCount);
    }
    const uint64_t total = m_dataByteCount + byteCount;
    setPacketsData(combined, total);
}

void OSXAudioData::copyFrom(const OSXAudioData& other)
{
    // Copying from itself would free the source arrays in the next step.
    if (&other == this)
        return;
    setPacketsData(nullptr, 0);
    setPacketsDescription(nullptr, 0);
    if (other.m_data) {
        auto* data = new uint8_t[other.m_dataByteCount];
        std::memcpy(data, other.m_data, other.m_dataByteCount);
        setPacketsData(data, other.m_dataByteCount);
    }
    if (other.m_descriptions) {
        auto* descriptions = new PacketDescription[other.m_descriptionCount];
        std::copy(other.m_descriptions, other.m_descriptions + other.m_descriptionCount, descriptions);
        setPacketsDescription(descriptions, other.m_descriptionCount);
    }
    // Set after the description setter, which overwrites the count; this is what carries over a
    // uniform count without descriptions. The object's own format is left unchanged.
    m_packetCount = other.m_packetCount;
    m_startFrameOffset = other.m_startFrameOffset;
}

// Sizes and counts stay, so the same allocation can be filled again, as OSXAudioFileReader::read()
// does.
void OSXAudioData::zeroBuffers()
{
    if (m_data)
        std::memset(m_data, 0, m_dataByteCount);
    if (m_descriptions)
        std::fill(m_descriptions, m_descriptions + m_descriptionCount, PacketDescription());
}
