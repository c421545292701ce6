/*
 * Offers a media file or a playlist as a seekable sound. open() prepares the packet source and the
 * decoder and measures the length by decoding both ends of the stream. readData() then calls
 * fill(), which copies from the batch of decoded frames in m_pending and gets more through
 * decodeNext(), or through reposition() when a jump is needed; both collect output with
 * takeOutput(). Callers count frames from 0, while everything from fill() inwards uses the
 * stream's raw sample scale, which is m_origin higher. A playlist has no stream, only tags.
 */
#include "platform/fmod/FmodSound.h"
#include "platform/fmod/M3uEntryReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace zem {
namespace fmod {

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "zorvane.platform")

bool isPlaylistPath(const std::string& path)
{
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".m3u") == 0;
}

// How far ahead of a jump target decoding starts, so that the codec's state (MPEG bit
// reservoir and overlap, transform overlap of other codecs) is the linear decode's.
constexpr int kMpegPrerollPackets = 3;
// For MPEG, both this and the packet count have to be reached, as the bit reservoir is measured in
// bytes and small packets hold little of it.
constexpr int kMpegPrerollBytes = 2048;
constexpr int kOtherPrerollPackets = 2;
constexpr int kOtherPrerollSamples = 8192;
// Opus carries filter and energy-prediction state from packet to packet that settles
// only slowly after a jump: it takes about half a second to match a linear decode.
constexpr int kOpusPrerollSeconds = 1;
// Packets decoded forward, beyond the pre-roll, before a jump is cheaper.
constexpr long kForwardSlack = 4;

bool isIntraCodec(AVCodecID id)
{
    // FFmpeg numbers its PCM codecs from the first audio value up to the ADPCM group, which does
    // carry state from sample to sample.
    if (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT)
        return true; // plain PCM
    switch (id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_TTA: return true;
    default: return false;
    }
}

bool isMpegCodec(AVCodecID id)
{
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_MP3ADU
        || id == AV_CODEC_ID_MP3ON4;
}

SoundType soundTypeFor(const std::string& format)
{
    // Decided by the demuxer's name alone, without a look at the codec; a name such as
    // "mov,mp4,m4a,3gp,3g2,mj2" gives SoundTypeOther.
    if (format == "mp3")
        return SoundTypeMpeg;
    if (format == "ogg")
        return SoundTypeOggVorbis;
    if (format == "flac")
        return SoundTypeFlac;
    if (format == "wav")
        return SoundTypeWav;
    if (format == "aiff")
        return SoundTypeAiff;
    return SoundTypeOther;
}

SoundFormat soundFormatFor(ffmpeg::PcmLayout layout)
{
    switch (layout) {
    case ffmpeg::PcmLayout::Int8: return SoundFormatPcm8;
    case ffmpeg::PcmLayout::Int16: return SoundFormatPcm16;
    case ffmpeg::PcmLayout::Int24: return SoundFormatPcm24;
    case ffmpeg::PcmLayout::Int32: return SoundFormatPcm32;
    case ffmpeg::PcmLayout::Float32: return SoundFormatPcmFloat;
    }
    return SoundFormatNone;
}

} // namespace

FmodSound::FmodSound() = default;

FmodSound::~FmodSound()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
}

Result FmodSound::release()
{
    // The object has to come from new, and no pointer to it may be used after this call.
    delete this;
    return Ok;
}

Result FmodSound::open(const std::string& path)
{
    m_path = path;
    if (access(path.c_str(), R_OK) != 0)
        return ErrFileNotFound;
    if (isPlaylistPath(path))
        return openPlaylist();
    if (!m_source.open(path))
        return ErrFormat;
    if (!openDecoder())
        return ErrFormat;

    // The end: decode the last packets; the start: the first output of a linear decode.
    const auto& packets = m_source.packets();
    int64_t end = -1;
    // scan() refuses a stream without packets, so size() - 1 does not wrap.
    if (reposition(packets.size() - 1)) {
        // reposition() may already have left output pending, so that is measured before more is
        // decoded. The frames drained at the end count as well, because decodeNext() returns true
        // once more for them.
        do {
            if (m_pendingFrames > 0)
                end = std::max(end, m_pendingStart + m_pendingFrames);
        } while (decodeNext());
    }
    invalidate();
    if (!reposition(0))
        return ErrFormat;
    // A decoder may take several packets before it gives its first output.
    while (m_pendingFrames == 0 && !m_drained)
        if (!decodeNext())
            break;
    if (m_pendingFrames == 0 || end < 0)
        return ErrFormat;
    // The first output becomes frame 0 for callers: if it starts at raw sample 1105 and the end is
    // 50000, the length is 48895. The decoder stays where it is, so reading from the start needs
    // no jump.
    m_origin = m_pendingStart;
    m_validFrom = m_origin;
    m_length = std::max<int64_t>(0, end - m_origin);
    m_position = 0;
    return Ok;
}

Result FmodSound::openPlaylist()
{
    M3uEntryReader reader;
    if (!reader.readFile(m_path)) {
        if (reader.damagedLine() == 0)
            return ErrFileNotFound;
        qCWarning(lcPlatform).noquote() << QStringLiteral("Damaged playlist \"%1\", line %2: %3")
                                               .arg(QString::fromUtf8(m_path.c_str()))
                                               .arg(reader.damagedLine())
                                               .arg(QString::fromUtf8(reader.damage().c_str()));
        return ErrFileBad;
    }
    m_playlist = true;
    m_tags.setPlaylistEntries(reader.entries());
    // Keeps getTag() from collecting tags from m_source, which is not opened for a playlist.
    m_tagsRead = true;
    return Ok;
}

bool FmodSound::openDecoder()
{
    const AVCodecParameters* parameters = m_source.codecParameters();
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame || !restartDecoder())
        return false;

    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    // A codec counts as lossless only when FFmpeg marks it as that and not also as lossy; an
    // unknown one counts as lossy.
    const bool lossy =
        !descriptor || (descriptor->props & AV_CODEC_PROP_LOSSY) || !(descriptor->props & AV_CODEC_PROP_LOSSLESS);
    // The format the opened decoder reports stands in when the stream parameters name none, so
    // restartDecoder() has to run before this.
    const int sampleFormat = parameters->format >= 0 ? parameters->format : m_codec->sample_fmt;
    m_layout = ffmpeg::layoutForDecoderOutput(sampleFormat, parameters->bits_per_raw_sample, lossy);
    m_channels = m_source.channels();
    m_sampleRate = m_source.sampleRate();
    // For example 2 channels of Int24 make 6 bytes.
    m_bytesPerFrame = m_channels * ffmpeg::bytesPerSample(m_layout);
    m_preroll = isIntraCodec(parameters->codec_id) ? Preroll::None
        : isMpegCodec(parameters->codec_id)        ? Preroll::Mpeg
        : parameters->codec_id == AV_CODEC_ID_OPUS ? Preroll::Opus
                                                   : Preroll::Other;
    if (parameters->frame_size > 0)
        m_pending.reserve(size_t(parameters->frame_size) * size_t(m_bytesPerFrame));
    return m_bytesPerFrame > 0;
}

bool FmodSound::restartDecoder()
{
    // A new decoder rather than a flushed one: some decoders keep state across a flush
    // that a decoder at the start of the file does not have.
    avcodec_free_context(&m_codec);
    const AVCodecParameters* parameters = m_source.codecParameters();
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return false;
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec || avcodec_parameters_to_context(m_codec, parameters) < 0) {
        avcodec_free_context(&m_codec);
        return false;
    }
    // readPacket() stamps packets in samples, and with this time base the frames come out stamped
    // in samples too, as takeOutput() expects.
    m_codec->pkt_timebase = AVRational {1, m_source.sampleRate()};
    if (avcodec_open2(m_codec, codec, nullptr) < 0) {
        avcodec_free_context(&m_codec);
        return false;
    }
    return true;
}

// Steps back from a packet until both the packet count and the amount are reached, or the stream
// begins. With MP3 packets of 417 bytes, packet 100 gives 95, since four packets hold 1668 bytes
// and five hold 2085. Opus packets of 960 samples at 48000 Hz take 50 steps.
size_t FmodSound::prerollStart(size_t packet) const
{
    const auto& packets = m_source.packets();
    size_t first = packet;
    int count = 0;
    int64_t amount = 0;
    switch (m_preroll) {
    case Preroll::None: break;
    case Preroll::Mpeg:
        while (first > 0 && (count < kMpegPrerollPackets || amount < kMpegPrerollBytes)) {
            --first;
            ++count;
            amount += packets[first].size;
        }
        break;
    case Preroll::Opus:
    case Preroll::Other: {
        const int64_t samples =
            m_preroll == Preroll::Opus ? int64_t(kOpusPrerollSeconds) * m_sampleRate : kOtherPrerollSamples;
        while (first > 0 && (count < kOtherPrerollPackets || amount < samples)) {
            --first;
            ++count;
            amount += packets[first].duration;
        }
        break;
    }
    }
    return first;
}

void FmodSound::invalidate()
{
    // A negative number marks the decoding state as unknown: decodeNext() then refuses to run and
    // fill() has to jump.
    m_nextPacket = -1;
    m_jumpTarget = -1;
    m_pendingFrames = 0;
    m_drained = false;
}

bool FmodSound::reposition(size_t packet)
{
    const size_t first = prerollStart(packet);
    invalidate();
    // A container that cannot land at or before the packet is read from its start.
    for (size_t target : {first, size_t(0)}) {
        if (!m_source.seekToPacket(target) || !restartDecoder())
            continue;
        const long index = m_source.readPacket(m_packet);
        // Landing early only costs extra decoding, but after a landing past the target its samples
        // could not be reached going forward.
        if (index < 0 || size_t(index) > target)
            continue;
        // Output from the packets before the requested one only warms up the decoder, so fill()
        // decodes forward only for samples from here on.
        m_validFrom = m_source.packets()[packet].start;
        // Nothing has been put out yet, so the decoded range ends where the packet it landed on
        // starts.
        m_decodedUntil = m_source.packets()[size_t(index)].start;
        m_pendingStart = m_decodedUntil;
        m_drained = false;
        // The packet read to check the landing is also the first one to decode, so it must not be
        // read again.
        avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        m_nextPacket = index + 1;
        m_jumpTarget = long(packet);
        takeOutput();
        return true;
    }
    invalidate();
    return false;
}

bool FmodSound::takeOutput()
{
    // Output without a time stamp (a decoder's last, drained frame) follows what came before.
    const int64_t next = m_pendingStart + m_pendingFrames;
    // The batch about to be replaced is gone for good; samples before its end can be had again
    // only by a jump.
    if (m_pendingFrames > 0)
        m_decodedUntil = next;
    m_pendingFrames = 0;
    while (avcodec_receive_frame(m_codec, m_frame) == 0) {
        const int frames = m_frame->nb_samples;
        // A frame with another channel count is dropped, since m_pending is laid out for
        // m_channels.
        if (frames > 0 && m_frame->ch_layout.nb_channels == m_channels) {
            const int64_t start = m_frame->pts != AV_NOPTS_VALUE ? m_frame->pts
                : m_pendingFrames > 0                            ? m_pendingStart + m_pendingFrames
                                                                 : next;
            // Only the first frame sets the start of the batch; the others are appended and taken
            // to follow without a gap. Two frames of 1152 samples from 4608 on cover 4608 to 6911.
            if (m_pendingFrames == 0)
                m_pendingStart = start;
            const size_t offset = size_t(m_pendingFrames) * size_t(m_bytesPerFrame);
            m_pending.resize(offset + size_t(frames) * size_t(m_bytesPerFrame));
            // When the conversion fails the count stays as it was, and the next frame overwrites
            // the same place.
            if (ffmpeg::writeInterleaved(m_frame, 0, frames, m_layout, m_pending.data() + offset))
                m_pendingFrames += frames;
        }
        av_frame_unref(m_frame);
    }
    return m_pendingFrames > 0;
}

bool FmodSound::decodeNext()
{
    if (m_drained || m_nextPacket < 0)
        return false;
    const long index = m_source.readPacket(m_packet);
    if (index == -1) {
        // A null packet tells the decoder that the stream has ended, so that it gives out the
        // frames it still holds. It takes no packets after that, which is why m_drained stops
        // further calls until the next reposition().
        avcodec_send_packet(m_codec, nullptr);
        takeOutput();
        m_drained = true;
        m_nextPacket = long(m_source.packets().size());
        return m_pendingFrames > 0;
    }
    if (index < 0) {
        // Without the packet's number its place is unknown, so the state is given up and fill()
        // will jump.
        invalidate();
        return false;
    }
    // A damaged packet decodes to nothing; the samples it stood for read as silence.
    avcodec_send_packet(m_codec, m_packet);
    av_packet_unref(m_packet);
    m_nextPacket = index + 1;
    takeOutput();
    // True even when nothing came out, because a decoder with delay may need more packets first.
    return true;
}

// Writes the requested frames from raw sample raw on. Each round of the loop copies pending
// output, writes silence, decodes one step or jumps, until all frames are written or it gives up.
bool FmodSound::fill(int64_t raw, int64_t frames, uint8_t* out)
{
    const size_t bpf = size_t(m_bytesPerFrame);
    // Limits the jumps of one call, so that a stream which cannot deliver a sample does not keep
    // the loop going for ever.
    int jumps = 0;
    while (frames > 0) {
        const int64_t pendingEnd = m_pendingStart + m_pendingFrames;
        if (m_pendingFrames > 0 && raw >= m_pendingStart && raw < pendingEnd) {
            const int64_t n = std::min(frames, pendingEnd - raw);
            std::memcpy(out, m_pending.data() + size_t(raw - m_pendingStart) * bpf, size_t(n) * bpf);
            out += size_t(n) * bpf;
            raw += n;
            frames -= n;
            continue;
        }
        // Exact output for raw lies ahead when the state is known and has not passed it.
        const bool valid = m_nextPacket >= 0 && raw >= m_validFrom && raw >= m_decodedUntil;
        if (valid && m_pendingFrames > 0 && m_pendingStart > raw) {
            // Nothing decodes to these samples (a damaged packet): silence.
            const int64_t n = std::min(frames, m_pendingStart - raw);
            std::memset(out, 0, size_t(n) * bpf);
            out += size_t(n) * bpf;
            raw += n;
            frames -= n;
            continue;
        }
        const size_t packet = m_source.packetForSample(raw);
        const long distance = long(packet) - m_nextPacket;
        // With a pre-roll of 5 packets the reach is 9: if packet 20 is next, 28 is reached by
        // decoding on, while 35 needs a jump. A distance of -1 is the packet just decoded, whose
        // output the decoder may still hold back. The jump target is exempt, because a container
        // that was read from its start may be hundreds of packets short of it and would otherwise
        // jump again and again.
        const long reach = long(packet - prerollStart(packet)) + kForwardSlack;
        // Forward while that is no dearer than a jump, or to reach the target of the last jump.
        if (valid && distance >= -1 && (distance <= reach || long(packet) <= m_jumpTarget)) {
            if (m_drained) {
                // The stream ended before these samples.
                std::memset(out, 0, size_t(frames) * bpf);
                return true;
            }
            if (decodeNext() || m_drained)
                continue;
        }
        if (jumps++ < 2 && reposition(packet))
            continue;
        // The rest of the buffer is zeroed even on failure, so no old bytes are left in it.
        std::memset(out, 0, size_t(frames) * bpf);
        return false;
    }
    return true;
}

Result FmodSound::getLength(unsigned int* length, TimeUnit unit)
{
    if (!length)
        return ErrInvalidParam;
    switch (unit) {
    case TimeUnitPcm: *length = unsigned(std::min<int64_t>(m_length, 0xFFFFFFFFll)); return Ok;
    case TimeUnitMs: *length = unsigned(m_sampleRate > 0 ? m_length * 1000 / m_sampleRate : 0); return Ok;
    // Held at the largest 32-bit value: 1200000000 frames of 4 bytes would be 4800000000 and are
    // reported as 4294967295.
    case TimeUnitPcmBytes: *length = unsigned(std::min<int64_t>(m_length * m_bytesPerFrame, 0xFFFFFFFFll)); return Ok;
    }
    return ErrInvalidParam;
}

Result FmodSound::getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits)
{
    // A playlist has no stream to describe, so its values are fixed. Here and below, null pointers
    // are skipped.
    if (m_playlist) {
        if (type)
            *type = SoundTypePlaylist;
        if (format)
            *format = SoundFormatNone;
        if (channels)
            *channels = 0;
        if (bits)
            *bits = 0;
        return Ok;
    }
    if (type)
        *type = soundTypeFor(m_source.formatName());
    if (format)
        *format = soundFormatFor(m_layout);
    if (channels)
        *channels = m_channels;
    if (bits)
        *bits = ffmpeg::bytesPerSample(m_layout) * 8;
    return Ok;
}

Result FmodSound::getDefaults(float* frequency, int* priority)
{
    if (frequency)
        *frequency = float(m_sampleRate);
    if (priority)
        *priority = 128;
    return Ok;
}

Result FmodSound::seekData(unsigned int pcm)
{
    // Only the position is stored; the jump is made by the next readData(), which also reports its
    // failure. A position past the end is held at the length, where readData() returns ErrFileEof.
    m_position = std::min<int64_t>(pcm, m_length);
    return Ok;
}

Result FmodSound::readData(void* buffer, unsigned int length, unsigned int* read)
{
    if (read)
        *read = 0;
    if (!buffer || !read)
        return ErrInvalidParam;
    if (m_position >= m_length || m_bytesPerFrame <= 0)
        return ErrFileEof;
    // Only whole frames are handed out: with 4-byte frames a buffer of 10 bytes gets 2 frames and
    // *read is 8. Near the end the count is cut to what remains.
    const int64_t frames = std::min<int64_t>(length / unsigned(m_bytesPerFrame), m_length - m_position);
    // On failure the position does not move and *read stays 0.
    if (!fill(m_position + m_origin, frames, static_cast<uint8_t*>(buffer)))
        return ErrFileBad;
    m_position += frames;
    *read = unsigned(frames) * unsigned(m_bytesPerFrame);
    return Ok;
}

Result FmodSound::getTag(const char* name, int index, Tag* tag)
{
    if (!tag || index < 0)
        return ErrInvalidParam;
    // Tags are collected on the first request and kept, so opening a sound does not wait for them.
    if (!m_tagsRead) {
        m_tags.collect(m_path, m_source);
        m_tagsRead = true;
    }
    return m_tags.find(name, index, tag) ? Ok : ErrTagNotFound;
}

} // namespace fmod
} // namespace zem
