/*
 * Wraps one AudioToolbox converter that decodes a block of packets in a single call. initialize()
 * must come first, since the setters, reset() and convert() do nothing without a converter; the
 * cookie and prime info follow, then reset() and convert() for each block. convert() works out how
 * many frames to ask for and passes the input to the converter through a callback that supplies it
 * exactly once. The frame counts depend on the prime info read back in setPrimeInfo().
 */
#include "audiofiles/decoding/OSXAudioConverter.h"
#include "audiofiles/decoding/OSXAudioData.h"

#include <algorithm>

using namespace zem::at;

namespace {

// Lives on convert()'s stack for one call, so each conversion offers its input afresh.
struct InputState
{
    OSXAudioData* input;
    bool consumed;
};

// Hands the whole input over once, then reports that there is no more.
Status supplyInput(AudioConverterRef, uint32_t* ioNumberDataPackets, BufferList* ioData,
                   PacketDescription** outDataPacketDescription, void* userData)
{
    auto* state = static_cast<InputState*>(userData);
    // Zero packets together with StatusConverterDone tells the converter that the input has ended.
    // An input with a description array but no packets counts as ended from the start.
    if (!state || state->consumed || !state->input || !state->input->data()
        || (state->input->packetDescriptions() && state->input->packetCount() == 0)) {
        *ioNumberDataPackets = 0;
        return StatusConverterDone;
    }
    OSXAudioData& input = *state->input;
    uint32_t packets = 0;
    uint64_t bytes = 0;
    if (const PacketDescription* descriptions = input.packetDescriptions()) {
        // As many packets as keep the 32-bit byte count from wrapping.
        for (uint64_t i = 0; i < input.packetCount() && i < 0xFFFFFFFFull; ++i) {
            const uint64_t next = bytes + descriptions[i].dataByteSize;
            if (next > 0xFFFFFFFFull)
                break;
            bytes = next;
            ++packets;
        }
        // Only pointers are handed over here and below; the arrays stay owned by the input, which
        // must not be changed until the conversion returns.
        if (outDataPacketDescription)
            *outDataPacketDescription = input.packetDescriptions();
    } else {
        // Without descriptions the whole buffer is passed as one packet.
        bytes = std::min<uint64_t>(input.dataByteCount(), 0xFFFFFFFFull);
        packets = 1;
    }
    *ioNumberDataPackets = packets;
    ioData->numberBuffers = 1;
    ioData->buffers[0].numberChannels = input.format().channelsPerFrame;
    // The sizes in the descriptions may add up to more than the buffer holds, so the held byte
    // count limits them.
    ioData->buffers[0].dataByteSize = uint32_t(std::min<uint64_t>(bytes, input.dataByteCount()));
    ioData->buffers[0].data = input.data();
    state->consumed = true;
    return StatusOk;
}

} // namespace

OSXAudioConverter::~OSXAudioConverter()
{
    dispose();
}

bool OSXAudioConverter::initialize(const StreamDescription& input, const StreamDescription& output)
{
    dispose();
    m_lastError = audioConverterNew(&input, &output, &m_converter);
    if (m_lastError != StatusOk) {
        // Null marks the absence of a converter for all the other methods, whatever the failed
        // call left in the handle.
        m_converter = nullptr;
        return false;
    }
    uint32_t size = sizeof m_inputFormat;
    audioConverterGetProperty(m_converter, PropertyCurrentInputStreamDescription, &size, &m_inputFormat);
    size = sizeof m_outputFormat;
    audioConverterGetProperty(m_converter, PropertyCurrentOutputStreamDescription, &size, &m_outputFormat);
    return true;
}

void OSXAudioConverter::dispose()
{
    if (m_converter)
        audioConverterDispose(m_converter);
    m_converter = nullptr;
    m_encodeBitRate = 0;
    m_lastError = 0;
    m_inputFormat = StreamDescription();
    m_outputFormat = StreamDescription();
}

void OSXAudioConverter::reset()
{
    if (m_converter)
        audioConverterReset(m_converter);
}

void OSXAudioConverter::setMagicCookie(const void* data, uint32_t size)
{
    if (m_converter)
        m_lastError = audioConverterSetProperty(m_converter, PropertyDecompressionMagicCookie, size, data);
}

void OSXAudioConverter::setPrimeInfo(int leadingFrames, int trailingFrames)
{
    if (!m_converter || (leadingFrames <= 0 && trailingFrames <= 0))
        return;
    PrimeInfo info;
    info.leadingFrames = uint32_t(std::max(leadingFrames, 0));
    info.trailingFrames = uint32_t(std::max(trailingFrames, 0));
    m_lastError = audioConverterSetProperty(m_converter, PropertyPrimeInfo, sizeof info, &info);
    uint32_t size = sizeof m_primeInfo;
    // The values are read back because convert() must reckon with the leading frames the converter
    // really uses.
    audioConverterGetProperty(m_converter, PropertyPrimeInfo, &size, &m_primeInfo);
}

void OSXAudioConverter::setEncodeBitRate(uint32_t bitsPerSecond)
{
    if (!m_converter || bitsPerSecond == m_encodeBitRate)
        return;
    // The rate read back below is the one compared on the next call, so a rate the converter
    // adjusted is requested again.
    m_lastError = audioConverterSetProperty(m_converter, PropertyEncodeBitRate, sizeof bitsPerSecond, &bitsPerSecond);
    uint32_t size = sizeof m_encodeBitRate;
    audioConverterGetProperty(m_converter, PropertyEncodeBitRate, &size, &m_encodeBitRate);
}

bool OSXAudioConverter::convert(OSXAudioData* in, OSXAudioData* out)
{
    if (!m_converter || !in || !out || !out->data())
        return false;
    // Ten packets of 1024 frames hold 10240 frames; with one frame per output packet that makes
    // 10240 output packets. The division rounds up so that a last partial packet still counts, and
    // the minimum of 1 avoids dividing by zero.
    const uint64_t inFrames = in->packetCount() * in->format().framesPerPacket;
    const uint32_t outFramesPerPacket = std::max<uint32_t>(out->format().framesPerPacket, 1);
    uint64_t outPackets = (inFrames + outFramesPerPacket - 1) / outFramesPerPacket;

    uint32_t maximumSize = 0;
    uint32_t size = sizeof maximumSize;
    audioConverterGetProperty(m_converter, PropertyMaximumOutputPacketSize, &size, &maximumSize);
    // A failed query that leaves the initial 0 ends here too, which also protects the division by
    // maximumSize below.
    if (maximumSize == 0)
        return false;
    uint64_t bytes = std::min<uint64_t>(out->dataByteCount(), outPackets * maximumSize);
    // The wanted size goes in and the converter's own figure comes back. If they differ, that
    // figure, limited to the buffer, sets both bytes and packets: 4000 bytes at 4 per packet give
    // 1000 packets. A product beyond 32 bits never equals the capped answer and so takes that
    // branch as well.
    uint32_t answer = uint32_t(std::min<uint64_t>(outPackets * maximumSize, 0xFFFFFFFFull));
    size = sizeof answer;
    audioConverterGetProperty(m_converter, PropertyCalculateOutputBufferSize, &size, &answer);
    if (outPackets * maximumSize != answer) {
        bytes = std::min<uint64_t>(answer, out->dataByteCount());
        outPackets = bytes / maximumSize;
    }

    BufferList list;
    list.numberBuffers = 1;
    list.buffers[0].numberChannels = out->format().channelsPerFrame;
    list.buffers[0].dataByteSize = uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFull));
    list.buffers[0].data = out->data();
    const uint64_t wanted = outPackets * outFramesPerPacket;
    const uint64_t leading = m_primeInfo.leadingFrames;
    // The converter drops the leading frames, so they are not asked for: 10240 wanted with 2112
    // leading requests 8128, and adding 2112 back afterwards gives 10240 again. The floor of 0
    // keeps the unsigned difference from wrapping.
    uint32_t frames = uint32_t(std::min<uint64_t>(wanted > leading ? wanted - leading : 0, 0xFFFFFFFFull));

    InputState state {in, false};
    const Status status = audioConverterFillComplexBuffer(m_converter, supplyInput, &state, &frames, &list, nullptr);
    // StatusConverterDone is an ordinary end here, since supplyInput returns it once the input is
    // used up; frames then holds what was written.
    if (status != StatusOk && status != StatusConverterDone) {
        m_lastError = status;
        return false;
    }
    // PCM needs no packet descriptions; the count is what a full block would report.
    out->setUniformPacketCount(uint64_t(frames) + leading);
    out->setStartFrameOffset(in->startFrameOffset());
    m_lastError = 0;
    return true;
}
