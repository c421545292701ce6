/*
 * Indexes the packets of one audio stream by reading the file to its end, then serves packets with
 * the timing and trimming kept in that index. open() runs scan(), which hands over to
 * countSamples() when the time stamps are too coarse, and then returns to the first packet. After
 * a seek the place in the stream is unknown until readPacket() recognises the next packet by its
 * byte position. From there m_next carries the expected number from read to read, so whatever
 * moves the file position has to reset it.
 */
#include "platform/ffmpeg/PacketSource.h"
#include "platform/ffmpeg/LocalInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>

namespace zem {
namespace ffmpeg {

namespace {

// Byte layout of FFmpeg's skip-samples side data: skip (LE32), discard (LE32), two reason bytes.
constexpr int kSkipSideDataSize = 10;

// Both values are 0 when the packet has no such side data or fewer than the 8 bytes that hold
// them.
void readSkipSideData(const AVPacket* packet, int32_t& skip, int32_t& discard)
{
    size_t size = 0;
    const uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    skip = discard = 0;
    if (data && size >= 8) {
        skip = int32_t(AV_RL32(data));
        discard = int32_t(AV_RL32(data + 4));
    }
}

// Side data already on the packet is overwritten even with zeros, so that values the demuxer
// attached after a seek give way to the indexed ones. A new block is added only when there is
// something to trim.
void writeSkipSideData(AVPacket* packet, int32_t skip, int32_t discard)
{
    size_t size = 0;
    uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!data || size < kSkipSideDataSize) {
        if (skip == 0 && discard == 0)
            return;
        data = av_packet_new_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, kSkipSideDataSize);
        if (!data)
            return;
    }
    AV_WL32(data, uint32_t(skip));
    AV_WL32(data + 4, uint32_t(discard));
    data[8] = data[9] = 0;
}

} // namespace

PacketSource::PacketSource() = default;

PacketSource::~PacketSource()
{
    close();
}

bool PacketSource::open(const std::string& path)
{
    close();
    if (openLocalInput(&m_format, path) < 0)
        return false;
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        close();
        return false;
    }
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // The test of m_stream has to come first, since sampleRate() and channels() use it as an index
    // into the streams.
    if (m_stream < 0 || sampleRate() <= 0 || channels() <= 0) {
        close();
        return false;
    }
    // Lets the demuxer drop the packets of the other streams. The read loops still compare
    // stream_index, as discarding is only a request.
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (int(i) != m_stream)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    // scan() leaves the file at its end, so going back to packet 0 is part of opening.
    if (!scan() || !seekToPacket(0)) {
        close();
        return false;
    }
    return true;
}

void PacketSource::close()
{
    if (m_format)
        avformat_close_input(&m_format);
    m_format = nullptr;
    m_stream = -1;
    m_packets.clear();
    m_byPosition.clear();
    m_byteSeekable = false;
    m_next = 0;
}

const AVCodecParameters* PacketSource::codecParameters() const
{
    return m_format ? m_format->streams[m_stream]->codecpar : nullptr;
}

int PacketSource::sampleRate() const
{
    return m_format ? m_format->streams[m_stream]->codecpar->sample_rate : 0;
}

int PacketSource::channels() const
{
    return m_format ? m_format->streams[m_stream]->codecpar->ch_layout.nb_channels : 0;
}

std::string PacketSource::formatName() const
{
    return m_format ? std::string(m_format->iformat->name) : std::string();
}

const AVDictionary* PacketSource::formatMetadata() const
{
    return m_format ? m_format->metadata : nullptr;
}

const AVDictionary* PacketSource::streamMetadata() const
{
    return m_format ? m_format->streams[m_stream]->metadata : nullptr;
}

int64_t PacketSource::declaredDuration() const
{
    if (!m_format)
        return -1;
    const AVStream* stream = m_format->streams[m_stream];
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return -1;
    // Converts from the stream's time base to samples: 3000 ticks of 1/1000 s at 44100 Hz give
    // 132300.
    return av_rescale_q(stream->duration, stream->time_base, AVRational {1, sampleRate()});
}

size_t PacketSource::packetForSample(int64_t sample) const
{
    // Finds the first packet that starts after the sample and steps back one, which needs starts
    // that never decrease. With starts 0, 1152 and 2304, sample 1200 stops at packet 2 and gives
    // 1. A sample before the first start gives 0, and of several packets with the same start the
    // last is chosen.
    auto it = std::upper_bound(m_packets.begin(), m_packets.end(), sample,
                               [](int64_t s, const PacketInfo& p) { return s < p.start; });
    return it == m_packets.begin() ? 0 : size_t(it - m_packets.begin()) - 1;
}

bool PacketSource::scan()
{
    AVStream* stream = m_format->streams[m_stream];
    const AVRational samples {1, sampleRate()};
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return false;
    // The Ogg demuxer's time stamps jump where Vorbis changes block size, while the
    // decoder's output runs on without a gap: each packet is placed where the output
    // of those before it ends, by the block sizes the decoder itself goes by.
    AVVorbisParseContext* vorbis = stream->codecpar->codec_id == AV_CODEC_ID_VORBIS
        ? av_vorbis_parse_init(stream->codecpar->extradata, stream->codecpar->extradata_size)
        : nullptr;
    if (stream->codecpar->codec_id == AV_CODEC_ID_VORBIS && !vorbis) {
        av_packet_free(&packet);
        return false;
    }
    int64_t nextStart = 0;
    // Stays true only while positions are known and strictly rising, which lets a byte position
    // stand for exactly one packet.
    bool positionsUnique = true;
    while (av_read_frame(m_format, packet) >= 0) {
        if (packet->stream_index == m_stream && packet->size > 0) {
            PacketInfo info;
            info.position = packet->pos;
            info.size = packet->size;
            info.timestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            info.start =
                info.timestamp != AV_NOPTS_VALUE ? av_rescale_q(info.timestamp, stream->time_base, samples) : nextStart;
            // Seeking by time stamp needs a value for each packet, so a missing one is worked back
            // from the sample position.
            if (info.timestamp == AV_NOPTS_VALUE)
                info.timestamp = av_rescale_q(info.start, samples, stream->time_base);
            info.duration = int32_t(av_rescale_q(packet->duration, stream->time_base, samples));
            // The first Vorbis packet keeps the start its time stamp gives, and the later ones
            // follow on from it. A negative result from the parser counts as 0 samples.
            if (vorbis) {
                if (!m_packets.empty())
                    info.start = nextStart;
                info.duration = std::max(0, av_vorbis_parse_frame(vorbis, packet->data, packet->size));
            }
            readSkipSideData(packet, info.skipStart, info.discardEnd);
            info.discard = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
            if (!m_packets.empty() && info.position <= m_packets.back().position)
                positionsUnique = false;
            if (info.position < 0)
                positionsUnique = false;
            nextStart = info.start + info.duration;
            m_packets.push_back(info);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_vorbis_parse_free(&vorbis);
    if (m_packets.empty())
        return false;

    // Raw parsed streams (MP3, FLAC, WAV ...) are found again by byte position, which
    // lands exactly on a packet; containers whose packets share positions (Ogg pages)
    // or that refuse byte seeks (MP4) are found again by time stamp.
    m_byteSeekable = positionsUnique && !(m_format->iformat->flags & AVFMT_NO_BYTE_SEEK);
    m_byPosition.reserve(m_packets.size());
    for (size_t i = 0; i < m_packets.size(); ++i)
        m_byPosition.emplace_back(m_packets[i].position, i);
    // A stable sort keeps packets that share a position in file order, so identify() finds the
    // first of them.
    std::stable_sort(m_byPosition.begin(), m_byPosition.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Time stamps coarser than a sample (ASF counts milliseconds) cannot place a packet's
    // samples; what each packet decodes to is counted instead.
    if (int64_t(stream->time_base.num) * sampleRate() > int64_t(stream->time_base.den))
        return countSamples();
    return true;
}

// Decodes the whole stream once more and replaces each packet's start and duration by what the
// decoder put out. A packet that yields nothing gets duration 0 and shares its start with the
// next: if packet 0 gives nothing and packet 1 gives 1024 samples, both start at 0 and
// packetForSample(0) picks packet 1.
bool PacketSource::countSamples()
{
    if (!seekToPacket(0))
        return false;
    const AVCodecParameters* parameters = codecParameters();
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = codec && packet && frame && avcodec_parameters_to_context(codec, parameters) >= 0
        && avcodec_open2(codec, decoder, nullptr) >= 0;
    // A packet starts where the output of those before it ends; the decoder's delay
    // shifts output to later packets exactly as in any other decode of the stream.
    int64_t produced = 0;
    size_t expected = 0;
    while (ok) {
        const long index = readPacket(packet);
        if (index == -1)
            break;
        // The starts are a running sum, so this pass has to meet the same packets in the same
        // order as the index; one skipped or repeated would shift the rest.
        if (index < 0 || size_t(index) != expected) {
            ok = false;
            break;
        }
        ++expected;
        PacketInfo& info = m_packets[size_t(index)];
        info.start = produced;
        if (avcodec_send_packet(codec, packet) == 0)
            while (avcodec_receive_frame(codec, frame) == 0) {
                produced += frame->nb_samples;
                av_frame_unref(frame);
            }
        info.duration = int32_t(produced - info.start);
    }
    // A pass that ended early would leave the remaining packets with their coarse starts, so it
    // counts as a failure.
    ok = ok && expected == m_packets.size();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    return ok;
}

bool PacketSource::seekToPacket(size_t index)
{
    if (!m_format || index >= m_packets.size())
        return false;
    int result;
    if (m_byteSeekable)
        result = av_seek_frame(m_format, m_stream, m_packets[index].position, AVSEEK_FLAG_BYTE);
    else
        result = av_seek_frame(m_format, m_stream, m_packets[index].timestamp, AVSEEK_FLAG_BACKWARD);
    // Some demuxers refuse a backward seek to the very first time stamp; this form accepts
    // whatever lies at or before it.
    if (result < 0 && index == 0 && !m_byteSeekable)
        result = avformat_seek_file(m_format, m_stream, INT64_MIN, m_packets[0].timestamp, m_packets[0].timestamp, 0);
    // The seek may have landed on an earlier packet, so the next read has to find its number by
    // position. This holds after a failed seek too.
    m_next = -1;
    return result >= 0;
}

long PacketSource::identify(int64_t position) const
{
    // Looks up the exact byte position by binary search. A position that the linear read did not
    // meet gives -2.
    auto it = std::lower_bound(m_byPosition.begin(), m_byPosition.end(), position,
                               [](const auto& entry, int64_t p) { return entry.first < p; });
    if (it == m_byPosition.end() || it->first != position)
        return -2;
    return long(it->second);
}

long PacketSource::readPacket(AVPacket* packet)
{
    if (!m_format)
        return -1;
    for (;;) {
        av_packet_unref(packet);
        int result = av_read_frame(m_format, packet);
        // Another error still counts as the end of the stream when the input has been read out.
        if (result < 0)
            return result == AVERROR_EOF ? -1 : (avio_feof(m_format->pb) ? -1 : -2);
        if (packet->stream_index != m_stream || packet->size <= 0)
            continue;
        // The expected number is tried first because packets of one Ogg page share a position, and
        // identify() would name the first of them each time. If packets 7, 8 and 9 share a page,
        // m_next tells 8 and 9 from 7. After a seek m_next is -1 and the lookup decides.
        long index =
            (m_next >= 0 && size_t(m_next) < m_packets.size() && m_packets[size_t(m_next)].position == packet->pos)
            ? m_next
            : identify(packet->pos);
        if (index < 0) {
            av_packet_unref(packet);
            return index;
        }
        const PacketInfo& info = m_packets[size_t(index)];
        // Samples are the time base handed to the decoder.
        packet->pts = packet->dts = info.start;
        packet->duration = info.duration;
        packet->time_base = AVRational {1, sampleRate()};
        // Trimming and the discard flag come from the index, since a demuxer may set them
        // differently after a seek than in a linear read.
        writeSkipSideData(packet, info.skipStart, info.discardEnd);
        if (info.discard)
            packet->flags |= AV_PKT_FLAG_DISCARD;
        else
            packet->flags &= ~AV_PKT_FLAG_DISCARD;
        // Only a packet that was identified moves the expectation on.
        m_next = index + 1;
        return index;
    }
}

bool PacketSource::readPacketBytes(size_t index, uint8_t* dest)
{
    if (!m_format || !m_format->pb || index >= m_packets.size())
        return false;
    const PacketInfo& info = m_packets[index];
    if (avio_seek(m_format->pb, info.position, SEEK_SET) < 0)
        return false;
    // The read moves the file position away from where the demuxer stood, so the expected number
    // no longer holds; seek again before the next readPacket().
    m_next = -1;
    // A short read, as at the end of the file, counts as an error, though dest may then be partly
    // written.
    return avio_read(m_format->pb, dest, info.size) == info.size;
}

} // namespace ffmpeg
} // namespace zem
