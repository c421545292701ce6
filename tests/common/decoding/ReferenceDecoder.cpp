/*
 * Opens the container, picks an audio stream with its decoder and feeds it that stream's packets,
 * handing out frames as they become ready. Failures before decoding share one exit that frees
 * whatever was made.
 */
#include "tests/common/decoding/ReferenceDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace decoding_reference {

bool decodeFile(const char* path, const std::function<void(const AVFrame& frame)>& onFrame, StreamInfo* info)
{
    AVFormatContext* format = nullptr;
    if (path == nullptr || avformat_open_input(&format, path, nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    bool opened = context != nullptr;
    if (opened) {
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        // The decoder needs the unit of the packet timestamps to correct them when it trims
        // priming samples.
        context->pkt_timebase = format->streams[stream]->time_base;
        opened = avcodec_open2(context, codec, nullptr) == 0;
    }
    if (!opened) {
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return false;
    }

    const AVStream* audio = format->streams[stream];
    if (info != nullptr) {
        info->sampleRate = context->sample_rate;
        info->channels = context->ch_layout.nb_channels;
        // A duration of 2000 in units of 1/1000 s at 44100 Hz becomes 88200 frames.
        info->declaredFrames = audio->duration > 0 && context->sample_rate > 0
            ? av_rescale_q(audio->duration, audio->time_base, AVRational {1, context->sample_rate})
            : -1;
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            onFrame(*frame);
            // The same frame is reused, so onFrame must copy or reference what it wants to keep.
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            // Emptying the decoder after each packet leaves it room to accept the next one.
            avcodec_send_packet(context, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    // A null packet flushes the decoder, which then gives out the frames it still held back.
    avcodec_send_packet(context, nullptr);
    drain();

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return true;
}

} // namespace decoding_reference
