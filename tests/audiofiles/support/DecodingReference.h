#pragma once
// Shared by the decoding tests: where the audio fixtures are, and what a plain linear
// FFmpeg decode of a fixture gives, on the 32-bit scale the readers hand out.
#include "tests/common/decoding/ReferenceDecoder.h"

extern "C" {
#include <libavutil/frame.h>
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
    decoding_reference::StreamInfo info;
    SwrContext* resampler = nullptr;
    std::vector<int32_t> buffer;
    const auto convert = [&](const AVFrame& frame) {
        const int channels = info.channels;
        if (out.channels.empty())
            out.channels.resize(size_t(channels));
        const bool wide = av_get_packed_sample_fmt(AVSampleFormat(frame.format)) == AV_SAMPLE_FMT_S32;
        if (!resampler) {
            // FFmpeg 5 takes the layouts by non-const pointer but only reads them.
            AVChannelLayout* layout = const_cast<AVChannelLayout*>(&frame.ch_layout);
            swr_alloc_set_opts2(&resampler, layout, wide ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16, frame.sample_rate,
                                layout, AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
            swr_init(resampler);
        }
        buffer.assign(size_t(frame.nb_samples) * size_t(channels), 0);
        uint8_t* dest = reinterpret_cast<uint8_t*>(buffer.data());
        swr_convert(resampler, &dest, frame.nb_samples, const_cast<const uint8_t**>(frame.extended_data),
                    frame.nb_samples);
        for (int i = 0; i < frame.nb_samples; ++i)
            for (int c = 0; c < channels; ++c) {
                const size_t at = size_t(i) * size_t(channels) + size_t(c);
                const int value =
                    wide ? buffer[at] : int(uint32_t(uint16_t(reinterpret_cast<int16_t*>(dest)[at])) << 16);
                out.channels[size_t(c)].push_back(value);
            }
    };
    const bool decoded = decoding_reference::decodeFile(file.getFullPathName().toRawUTF8(), convert, &info);
    swr_free(&resampler);
    if (!decoded)
        return Decoded();
    out.sampleRate = info.sampleRate;
    out.channels.resize(size_t(info.channels));
    if (truncateToDeclaredDuration && info.declaredFrames > 0) {
        for (auto& channel : out.channels)
            if (channel.size() > size_t(info.declaredFrames))
                channel.resize(size_t(info.declaredFrames));
    }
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
