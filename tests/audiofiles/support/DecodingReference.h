#pragma once
// Shared by the decoding tests: where the audio fixtures are, and what a plain linear
// FFmpeg decode of a fixture gives, on the 32-bit scale the readers hand out.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace decoding_test {

/** The folder of the committed audio fixtures. */
inline juce::File fixtureDir()
{
    const char* source = std::getenv("ZORVANE_SOURCE_DIR");
    return juce::File(juce::String(source ? source : ".")).getChildFile("tests/fixtures/audio");
}

inline juce::File fixture(const char* name)
{
    return fixtureDir().getChildFile(name);
}

/** A decoded track: one vector per channel, samples on the full 32-bit scale. */
struct Decoded
{
    int sampleRate = 0;
    std::vector<std::vector<int>> channels;
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
    /** Sample of a channel (the last one for channels beyond), zero outside the track. */
    int at(int channel, long long frame) const
    {
        if (channels.empty() || frame < 0 || frame >= (long long)frames())
            return 0;
        return channels[size_t(std::min<int>(channel, int(channels.size()) - 1))][size_t(frame)];
    }
};

/**
    Decodes the whole file linearly with FFmpeg's defaults (its own priming and padding
    trimming), converted by its resampler to 16-bit samples (32-bit for 32-bit decoders)
    and truncated to the container's duration when asked.
*/
inline Decoded referenceDecode(const juce::File& file, bool truncateToDeclaredDuration = false)
{
    Decoded out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    context->pkt_timebase = format->streams[stream]->time_base;
    avcodec_open2(context, codec, nullptr);
    out.sampleRate = context->sample_rate;
    const int channels = context->ch_layout.nb_channels;
    out.channels.resize(size_t(channels));
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int32_t> buffer;
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            const bool wide = av_get_packed_sample_fmt(AVSampleFormat(frame->format)) == AV_SAMPLE_FMT_S32;
            if (!resampler) {
                swr_alloc_set_opts2(&resampler, &frame->ch_layout, wide ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16,
                                    frame->sample_rate, &frame->ch_layout, AVSampleFormat(frame->format),
                                    frame->sample_rate, 0, nullptr);
                swr_init(resampler);
            }
            buffer.assign(size_t(frame->nb_samples) * size_t(channels), 0);
            uint8_t* dest = reinterpret_cast<uint8_t*>(buffer.data());
            swr_convert(resampler, &dest, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < channels; ++c) {
                    const size_t at = size_t(i) * size_t(channels) + size_t(c);
                    const int value = wide ? buffer[at] : int(uint32_t(uint16_t(reinterpret_cast<int16_t*>(dest)[at])) << 16);
                    out.channels[size_t(c)].push_back(value);
                }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(context, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    const AVStream* s = format->streams[stream];
    if (truncateToDeclaredDuration && s->duration > 0) {
        const size_t declared = size_t(av_rescale_q(s->duration, s->time_base, AVRational{1, out.sampleRate}));
        for (auto& channel : out.channels)
            if (channel.size() > declared)
                channel.resize(declared);
    }
    swr_free(&resampler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return out;
}

/** The fixtures' tone of a channel at a frame, on the 16-bit scale: left 0.5 sin 440 Hz, right 0.25 sin 660 Hz. */
inline int toneSample(int channel, long long frame, double sampleRate)
{
    const double pi = 3.14159265358979323846;
    const double t = double(frame) / sampleRate;
    const double value = channel == 0 ? 0.5 * std::sin(2 * pi * 440 * t) : 0.25 * std::sin(2 * pi * 660 * t);
    return int(std::lrint(value * 32768.0));
}

} // namespace decoding_test
