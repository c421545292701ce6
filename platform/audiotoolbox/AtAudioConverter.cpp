/*
 * Turns compressed packets, pulled from a caller's procedure, into interleaved 16-bit PCM through
 * an FFmpeg decoder. A fill call first hands out frames kept in a pending buffer, and asks for
 * more input only when that is empty; each packet is decoded whole, so what does not fit waits for
 * the next call. The decoder is opened on the first decode, after the cookie and the prime info
 * can have been set. A reset, or a new cookie, leads to a fresh decoder and to the leading frames
 * being dropped again.
 */
#include "platform/audiotoolbox/AtAudioConverter.h"
#include "platform/ffmpeg/SampleWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace zem {
namespace at {

/** One converter: an FFmpeg decoder and the decoded frames not yet handed out. */
class AtAudioConverter
{
public:
    // The FFmpeg free functions accept pointers to null, so this also cleans up a converter whose
    // packet or frame could not be allocated.
    ~AtAudioConverter()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    bool restart();
    Status decode(const uint8_t* data, uint32_t size);

    StreamDescription input;
    StreamDescription output;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    // Handed to the decoder as its extradata when restart opens it; kept over restarts.
    std::vector<uint8_t> cookie;
    PrimeInfo prime;
    // Null until the first decode or reset, and again after a new cookie: null tells decode to
    // call restart.
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> pending; // decoded interleaved frames
    size_t pendingRead = 0;       // bytes of pending already handed out
    uint32_t toDrop = 0;          // leading frames still to drop
};

// Called by decode when no decoder is open, and by audioConverterReset. The formats, cookie and
// prime info survive it; decoded frames not yet handed out do not.
bool AtAudioConverter::restart()
{
    // A new decoder each time, so that every block decodes as from a fresh start.
    avcodec_free_context(&codec);
    pending.clear();
    pendingRead = 0;
    toDrop = prime.leadingFrames;
    const AVCodec* decoder = avcodec_find_decoder(codecId);
    if (!decoder)
        return false;
    codec = avcodec_alloc_context3(decoder);
    if (!codec)
        return false;
    // The decoder starts from the declared rate and channel count; decode checks the channel count
    // of what really comes out.
    codec->sample_rate = int(input.sampleRate);
    av_channel_layout_default(&codec->ch_layout, int(input.channelsPerFrame));
    if (!cookie.empty()) {
        // The codec context owns this block and frees it with FFmpeg's allocator, so the cookie
        // has to be copied into av_mallocz memory. The zeroed padding is there because FFmpeg's
        // bit readers may read past the end of the data.
        codec->extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codec->extradata)
            return false;
        std::memcpy(codec->extradata, cookie.data(), cookie.size());
        codec->extradata_size = int(cookie.size());
    }
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        return false;
    }
    return true;
}

// Appends the PCM of one packet to pending. A packet may give no frame at all, so StatusOk does
// not mean that pending has grown.
Status AtAudioConverter::decode(const uint8_t* data, uint32_t size)
{
    if (!codec && !restart())
        return StatusUnsupportedDataFormat;
    // The packet only borrows the caller's bytes for the send. It carries no reference-counted
    // buffer, so FFmpeg makes its own copy if it needs the data longer, and the pointer is cleared
    // straight afterwards.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = int(size);
    // A damaged packet decodes to nothing; the stream goes on with the next one.
    avcodec_send_packet(codec, packet);
    packet->data = nullptr;
    packet->size = 0;
    const size_t bytesPerFrame = output.bytesPerFrame;
    while (avcodec_receive_frame(codec, frame) == 0) {
        // bytesPerFrame was fixed from the output format, so a frame with another channel count
        // would not match the size reserved for it below.
        if (frame->ch_layout.nb_channels != int(output.channelsPerFrame)) {
            av_frame_unref(frame);
            return StatusUnsupportedDataFormat;
        }
        // The drop can span several frames: with toDrop at 2112 and frames of 1024, two frames go
        // entirely, the third loses its first 64 and adds 960 to pending.
        const int drop = int(std::min<uint32_t>(toDrop, uint32_t(frame->nb_samples)));
        toDrop -= uint32_t(drop);
        const int count = frame->nb_samples - drop;
        if (count > 0) {
            // Once everything has been handed out the buffer starts again from zero, which keeps
            // it from growing over the whole stream. With frames still unread the new ones are
            // appended behind them.
            if (pendingRead > 0 && pendingRead == pending.size()) {
                pending.clear();
                pendingRead = 0;
            }
            const size_t offset = pending.size();
            pending.resize(offset + size_t(count) * bytesPerFrame);
            ffmpeg::writeInterleaved(frame, drop, count, ffmpeg::PcmLayout::Int16, pending.data() + offset);
        }
        av_frame_unref(frame);
    }
    return StatusOk;
}

namespace {

// The AAC variants share one FFmpeg codec id; AV_CODEC_ID_NONE makes audioConverterNew refuse the
// format.
AVCodecID codecFor(uint32_t formatId)
{
    switch (formatId) {
    case FormatAac:
    case FormatAacHighEfficiency:
    case FormatAacLowDelay: return AV_CODEC_ID_AAC;
    case fourCharCode("alac"): return AV_CODEC_ID_ALAC;
    default: return AV_CODEC_ID_NONE;
    }
}

// Copies a property value out and sets the size to the bytes written. A larger buffer is accepted;
// a smaller one fails with buffer and size unchanged.
template <typename T>
Status put(const T& value, uint32_t* ioDataSize, void* outData)
{
    if (!ioDataSize || !outData || *ioDataSize < sizeof(T))
        return StatusBadPropertySize;
    std::memcpy(outData, &value, sizeof(T));
    *ioDataSize = sizeof(T);
    return StatusOk;
}

} // namespace

// Only checks the formats and allocates; no decoder is opened here, so one that is missing or
// refuses to open shows up at the first decode or reset. The output handle is null after every
// failure that follows the first check.
Status audioConverterNew(const StreamDescription* input, const StreamDescription* output,
                         AudioConverterRef* outConverter)
{
    if (!outConverter)
        return StatusUnspecified;
    *outConverter = nullptr;
    if (!input || !output)
        return StatusUnspecified;
    const AVCodecID codecId = codecFor(input->formatId);
    // Neither rate nor channel count is ever converted, so both must match the input. The frame
    // size must be exact as well: 4 bytes for stereo, 2 for mono.
    const bool pcm16 = output->formatId == FormatLinearPcm && output->bitsPerChannel == 16
        && (output->formatFlags & PcmFlagIsSignedInteger) && !(output->formatFlags & PcmFlagIsFloat)
        && !(output->formatFlags & PcmFlagIsBigEndian) && output->framesPerPacket == 1
        && output->channelsPerFrame == input->channelsPerFrame && output->channelsPerFrame > 0
        && output->bytesPerFrame == 2 * output->channelsPerFrame && output->sampleRate == input->sampleRate;
    if (codecId == AV_CODEC_ID_NONE || !pcm16)
        return StatusUnsupportedDataFormat;
    AtAudioConverter* converter = new (std::nothrow) AtAudioConverter;
    if (!converter)
        return StatusUnspecified;
    converter->input = *input;
    converter->output = *output;
    // A linear PCM packet here is one frame. This value is also the answer for
    // PropertyMaximumOutputPacketSize.
    converter->output.bytesPerPacket = output->bytesPerFrame;
    converter->codecId = codecId;
    converter->packet = av_packet_alloc();
    converter->frame = av_frame_alloc();
    if (!converter->packet || !converter->frame) {
        delete converter;
        return StatusUnspecified;
    }
    *outConverter = converter;
    return StatusOk;
}

Status audioConverterDispose(AudioConverterRef converter)
{
    delete converter;
    return StatusOk;
}

Status audioConverterReset(AudioConverterRef converter)
{
    if (!converter)
        return StatusUnspecified;
    // Opens the new decoder at once, so a failure is reported here and not at the next fill.
    return converter->restart() ? StatusOk : StatusUnsupportedDataFormat;
}

Status audioConverterGetPropertyInfo(AudioConverterRef converter, PropertyId property, uint32_t* outSize)
{
    if (!converter || !outSize)
        return StatusUnspecified;
    switch (property) {
    case PropertyCurrentInputStreamDescription:
    case PropertyCurrentOutputStreamDescription: *outSize = sizeof(StreamDescription); return StatusOk;
    case PropertyPrimeInfo: *outSize = sizeof(PrimeInfo); return StatusOk;
    case PropertyMaximumOutputPacketSize:
    case PropertyCalculateOutputBufferSize: *outSize = sizeof(uint32_t); return StatusOk;
    case PropertyDecompressionMagicCookie: *outSize = uint32_t(converter->cookie.size()); return StatusOk;
    default: return StatusUnsupportedProperty;
    }
}

Status audioConverterGetProperty(AudioConverterRef converter, PropertyId property, uint32_t* ioDataSize, void* outData)
{
    if (!converter)
        return StatusUnspecified;
    switch (property) {
    case PropertyCurrentInputStreamDescription: return put(converter->input, ioDataSize, outData);
    case PropertyCurrentOutputStreamDescription: return put(converter->output, ioDataSize, outData);
    case PropertyPrimeInfo: return put(converter->prime, ioDataSize, outData);
    case PropertyMaximumOutputPacketSize: return put(converter->output.bytesPerPacket, ioDataSize, outData);
    case PropertyCalculateOutputBufferSize: {
        // Any output size can be filled: the answer is the question.
        if (!ioDataSize || !outData || *ioDataSize < sizeof(uint32_t))
            return StatusBadPropertySize;
        *ioDataSize = sizeof(uint32_t);
        return StatusOk;
    }
    default: return StatusUnsupportedProperty;
    }
}

Status audioConverterSetProperty(AudioConverterRef converter, PropertyId property, uint32_t dataSize, const void* data)
{
    if (!converter)
        return StatusUnspecified;
    switch (property) {
    case PropertyDecompressionMagicCookie:
        // Null data with a size of zero is allowed and empties the cookie.
        if (!data && dataSize)
            return StatusBadPropertySize;
        converter->cookie.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
        // Extradata is read when a decoder is opened, so the old decoder is closed and the next
        // decode opens one with the new cookie. That restart also sets toDrop from the prime info
        // again.
        avcodec_free_context(&converter->codec);
        return StatusOk;
    case PropertyPrimeInfo:
        if (!data || dataSize < sizeof(PrimeInfo))
            return StatusBadPropertySize;
        std::memcpy(&converter->prime, data, sizeof(PrimeInfo));
        // Applies to the frames decoded from now on, without a reset; frames already in pending
        // are kept.
        converter->toDrop = converter->prime.leadingFrames;
        return StatusOk;
    default:
        // Bit rates and the like belong to encoders.
        return StatusUnsupportedProperty;
    }
}

// Alternates between emptying pending and decoding more input until the buffer is full or the
// input ends. Frames left over stay for the next call: if 600 frames are asked for and a packet
// gives 1024, the other 424 open the next buffer.
Status audioConverterFillComplexBuffer(AudioConverterRef converter, InputDataProc inputProc, void* userData,
                                       uint32_t* ioOutputDataPacketSize, BufferList* outOutputData,
                                       PacketDescription* /*outPacketDescription*/)
{
    if (!converter || !inputProc || !ioOutputDataPacketSize || !outOutputData || outOutputData->numberBuffers < 1)
        return StatusUnspecified;
    Buffer& out = outOutputData->buffers[0];
    const size_t bytesPerFrame = converter->output.bytesPerFrame;
    // Limited by the frames asked for and by the room in the first buffer: 4096 bytes of stereo
    // hold 1024 frames.
    const uint32_t capacity = std::min<uint32_t>(*ioOutputDataPacketSize, uint32_t(out.dataByteSize / bytesPerFrame));
    uint8_t* dest = static_cast<uint8_t*>(out.data);
    uint32_t written = 0;
    Status ending = StatusOk;
    *ioOutputDataPacketSize = 0;
    while (written < capacity) {
        const size_t available = (converter->pending.size() - converter->pendingRead) / bytesPerFrame;
        if (available > 0) {
            const uint32_t n = uint32_t(std::min<size_t>(available, capacity - written));
            // With a null output buffer the frames are still consumed and counted, just not
            // copied.
            if (dest)
                std::memcpy(dest + size_t(written) * bytesPerFrame, converter->pending.data() + converter->pendingRead,
                            n * bytesPerFrame);
            converter->pendingRead += n * bytesPerFrame;
            written += n;
            continue;
        }
        // Sets no limit on the packets the procedure may hand over; it replaces the value with the
        // real count.
        uint32_t packets = 0xFFFFFFFFu;
        BufferList input;
        PacketDescription* descriptions = nullptr;
        ending = inputProc(converter, &packets, &input, &descriptions, userData);
        // Frames already written are still reported: the loop ends, and the procedure's status is
        // returned together with the count.
        if (ending != StatusOk || packets == 0)
            break;
        const Buffer& in = input.buffers[0];
        const uint8_t* data = static_cast<const uint8_t*>(in.data);
        if (!data)
            break;
        for (uint32_t p = 0; p < packets; ++p) {
            const uint64_t offset = descriptions ? uint64_t(descriptions[p].startOffset) : 0;
            const uint64_t size = descriptions ? descriptions[p].dataByteSize : in.dataByteSize;
            if (offset + size > in.dataByteSize)
                break; // a description pointing outside the buffer ends the input
            const Status status = converter->decode(data + offset, uint32_t(size));
            if (status != StatusOk)
                return status;
            // Without descriptions the whole buffer is decoded as a single packet, whatever packet
            // count was given.
            if (!descriptions)
                break;
        }
    }
    // Linear PCM packets all have one size: outPacketDescription is left alone.
    *ioOutputDataPacketSize = written;
    return ending;
}

} // namespace at
} // namespace zem
