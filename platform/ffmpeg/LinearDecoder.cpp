/*
 * Decodes one audio stream of a local file, front to back, into interleaved PCM. open() sets up
 * the demuxer and decoder and fixes the output layout, and has to succeed before read() gives
 * frames. read() copies out of m_pending and, whenever that runs dry, has decodeMore() feed the
 * decoder a packet, whose frames takeOutput() converts and appends there. m_pendingOffset marks
 * how far into that buffer read() has come.
 */
#include "platform/ffmpeg/LinearDecoder.h"
#include "platform/ffmpeg/LocalInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace zem {
namespace ffmpeg {

LinearDecoder::LinearDecoder() = default;

LinearDecoder::~LinearDecoder()
{
    close();
}

// Also clears up after an open() that failed halfway: the FFmpeg free calls accept null pointers
// and leave their pointers null, so a second call does no harm.
void LinearDecoder::close()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    if (m_format)
        avformat_close_input(&m_format);
    m_format = nullptr;
    m_stream = -1;
    m_ended = false;
    m_pending.clear();
    m_pendingOffset = 0;
}

bool LinearDecoder::open(const std::string& path)
{
    close();
    if (openLocalInput(&m_format, path) < 0)
        return false;
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        close();
        return false;
    }
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_stream < 0) {
        close();
        return false;
    }
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (int(i) != m_stream)
            m_format->streams[i]->discard = AVDISCARD_ALL;

    const AVStream* stream = m_format->streams[m_stream];
    const AVCodecParameters* parameters = stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    m_codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_codec || !m_packet || !m_frame || avcodec_parameters_to_context(m_codec, parameters) < 0) {
        close();
        return false;
    }
    // The copied parameters carry no time base, so the decoder needs it here to interpret packet
    // timestamps.
    m_codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(m_codec, codec, nullptr) < 0) {
        close();
        return false;
    }

    // The same layout the frame-exact layers choose for this stream, so both hand out
    // the same bytes for the same frame.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    // Only a codec flagged lossless and not lossy counts as lossless; one with both flags, or
    // without a descriptor, is treated as lossy.
    const bool lossy =
        !descriptor || (descriptor->props & AV_CODEC_PROP_LOSSY) || !(descriptor->props & AV_CODEC_PROP_LOSSLESS);
    const int sampleFormat = parameters->format >= 0 ? parameters->format : m_codec->sample_fmt;
    m_layout = layoutForDecoderOutput(sampleFormat, parameters->bits_per_raw_sample, lossy);
    m_sampleRate = parameters->sample_rate;
    m_channels = parameters->ch_layout.nb_channels;
    m_bytesPerFrame = m_channels * bytesPerSample(m_layout);
    if (m_sampleRate <= 0 || m_channels <= 0) {
        close();
        return false;
    }
    // Converts stream ticks to frames: 2500 ticks of 1/1000 s at 44100 Hz give 110250.
    m_declaredFrames = stream->duration != AV_NOPTS_VALUE && stream->duration > 0
        ? av_rescale_q(stream->duration, stream->time_base, AVRational {1, m_sampleRate})
        : -1;
    return true;
}

// One packet may yield no frame or several, so this receives until the decoder has no more to
// give, which also leaves it ready to accept the next packet.
void LinearDecoder::takeOutput()
{
    while (avcodec_receive_frame(m_codec, m_frame) == 0) {
        const int frames = m_frame->nb_samples;
        // Output of another channel count cannot be placed in this stream's frames.
        if (frames > 0 && m_frame->ch_layout.nb_channels == m_channels) {
            const size_t offset = m_pending.size();
            m_pending.resize(offset + size_t(frames) * size_t(m_bytesPerFrame));
            // When conversion fails, the buffer shrinks back so that read() never hands out
            // unwritten bytes.
            if (!writeInterleaved(m_frame, 0, frames, m_layout, m_pending.data() + offset))
                m_pending.resize(offset);
        }
        av_frame_unref(m_frame);
    }
}

// True means progress, not necessarily new frames: a packet may decode to nothing. The call that
// meets the end or a read error still returns true after flushing; the next one returns false.
bool LinearDecoder::decodeMore()
{
    if (m_ended || !m_format)
        return false;
    for (;;) {
        const int result = av_read_frame(m_format, m_packet);
        if (result < 0) {
            // The decoder's last, delayed output.
            avcodec_send_packet(m_codec, nullptr);
            takeOutput();
            m_ended = true;
            return true;
        }
        // An empty packet would tell the decoder that the stream is over, so it is skipped.
        const bool ours = m_packet->stream_index == m_stream && m_packet->size > 0;
        if (ours)
            avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        if (ours) {
            takeOutput();
            return true;
        }
    }
}

int LinearDecoder::read(uint8_t* dest, int frames)
{
    if (!dest || frames <= 0 || m_bytesPerFrame <= 0)
        return 0;
    int done = 0;
    while (done < frames) {
        // With 1152 frames pending and 1000 asked for, 152 stay for the next call, which takes
        // them before decoding more.
        const size_t available = (m_pending.size() - m_pendingOffset) / size_t(m_bytesPerFrame);
        if (available == 0) {
            m_pending.clear();
            m_pendingOffset = 0;
            if (!decodeMore())
                break;
            continue;
        }
        const size_t n = std::min(available, size_t(frames - done));
        const size_t bytes = n * size_t(m_bytesPerFrame);
        std::memcpy(dest + size_t(done) * size_t(m_bytesPerFrame), m_pending.data() + m_pendingOffset, bytes);
        m_pendingOffset += bytes;
        done += int(n);
    }
    return done;
}

} // namespace ffmpeg
} // namespace zem
