/*
 * Converts ranges of decoded frames to interleaved PCM. writeInterleaved() checks the format and
 * the range, then lets writeFast() handle the common pairs of format and layout; for the others
 * each sample goes through fetch() onto a common scale and from there into the layout.
 * layoutForDecoderOutput() picks the layout and bytesPerSample() gives its size. Nothing is kept
 * between calls, and dest must have room for count times channels times that size.
 */
#include "platform/ffmpeg/SampleWriter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zem {
namespace ffmpeg {

namespace {

// One source sample on the 32-bit integer scale, or as float for float sources.
struct Sample
{
    // Set for integer sources, with real left at 0; float sources do the reverse, and isFloat
    // tells which one to use.
    int64_t integer; // full 32-bit scale
    double real;     // -1..1 scale
    bool isFloat;
};

Sample fetch(const AVFrame* frame, AVSampleFormat format, int channels, int channel, int index)
{
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* base = planar ? frame->extended_data[channel] : frame->extended_data[0];
    // Planar data has one plane per channel, packed data has all channels in turn in plane 0: in
    // packed stereo, channel 1 of frame 3 is at 3 * 2 + 1 = 7.
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    // Unsigned 8-bit silence is 128, so it is centred before scaling: 200 becomes 72 * 2^24, and a
    // later shift right by 24 gives 72 again.
    case AV_SAMPLE_FMT_U8: return {int64_t(int(base[at]) - 128) * (int64_t(1) << 24), 0.0, false};
    case AV_SAMPLE_FMT_S16: return {int64_t(reinterpret_cast<const int16_t*>(base)[at]) * 65536, 0.0, false};
    case AV_SAMPLE_FMT_S32: return {reinterpret_cast<const int32_t*>(base)[at], 0.0, false};
    // Only the upper 32 bits are kept.
    case AV_SAMPLE_FMT_S64: return {reinterpret_cast<const int64_t*>(base)[at] >> 32, 0.0, false};
    case AV_SAMPLE_FMT_FLT: return {0, reinterpret_cast<const float*>(base)[at], true};
    case AV_SAMPLE_FMT_DBL: return {0, reinterpret_cast<const double*>(base)[at], true};
    default: return {0, 0.0, false};
    }
}

// Rounds a float sample onto an integer scale of `bits`, as FFmpeg's resampler does.
int64_t quantize(double value, int bits, bool singlePrecision)
{
    // The positive end is one step shorter than the negative: with 16 bits the scale is 32768, so
    // 1.0 is clipped to 32767 while -1.0 gives -32768.
    const double scale = double(int64_t(1) << (bits - 1));
    const double maxValue = scale - 1.0;
    double scaled = singlePrecision ? double(float(value) * float(scale)) : value * scale;
    // Written as a negated comparison so that NaN, which fails every ordered comparison, enters
    // this branch too.
    if (!(scaled > -scale))
        return scaled != scaled ? 0 : -int64_t(scale); // NaN reads as silence
    if (scaled > maxValue)
        return int64_t(maxValue);
    // Both calls follow the current rounding mode, by default nearest with ties to even: 2.5
    // becomes 2 and 3.5 becomes 4.
    return singlePrecision ? int64_t(std::lrintf(float(scaled))) : int64_t(std::llrint(scaled));
}

// Rounds to nearest (ties to even) and clips, as FFmpeg's resampler turns floats into 16 bits.
inline int16_t floatToInt16(float value)
{
    float scaled = value * 32768.0f;
    // Clipping comes before the conversion because a value outside the 16-bit range would not
    // survive the cast: 1.5 scales to 49152 and is held at 32767.
    scaled = scaled < 32767.0f ? scaled : 32767.0f;
    scaled = scaled > -32768.0f ? scaled : -32768.0f;
#if defined(__SSE2__)
    return int16_t(_mm_cvtss_si32(_mm_set_ss(scaled)));
#else
    return int16_t(std::lrintf(scaled));
#endif
}

// Two planar float channels into interleaved 16-bit frames.
void stereoFloatToInt16(const float* left, const float* right, int count, int16_t* out)
{
    // Shared by both loops: the vector loop takes groups of four and the scalar loop the rest.
    // With count 10 the first writes frames 0 to 7 and the second 8 and 9.
    int i = 0;
#if defined(__SSE2__)
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 scale = _mm_set1_ps(32768.0f);
    for (; i + 4 <= count; i += 4) {
        // The order of the operands matters: min returns its second operand when the first is NaN,
        // which gives 32767, the same as floatToInt16() gives in the scalar loop.
        const __m128 l = _mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_loadu_ps(left + i), scale), high), low);
        const __m128 r = _mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_loadu_ps(right + i), scale), high), low);
        // Packing leaves the four samples in the low half of the register; unpacking then
        // interleaves left and right into four stereo frames, 16 bytes in all.
        const __m128i l16 = _mm_packs_epi32(_mm_cvtps_epi32(l), _mm_setzero_si128());
        const __m128i r16 = _mm_packs_epi32(_mm_cvtps_epi32(r), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l16, r16));
    }
#endif
    for (; i < count; ++i) {
        out[2 * i] = floatToInt16(left[i]);
        out[2 * i + 1] = floatToInt16(right[i]);
    }
}

// The common decoder outputs, written without the per-sample dispatch of the general path.
bool writeFast(const AVFrame* frame, int first, int count, PcmLayout layout, uint8_t* dest)
{
    const int channels = frame->ch_layout.nb_channels;
    const AVSampleFormat format = AVSampleFormat(frame->format);
    // False is returned only before anything has been written, so the general path can start
    // afresh on the same dest.
    if (layout == PcmLayout::Int16) {
        int16_t* out = reinterpret_cast<int16_t*>(dest);
        switch (format) {
        case AV_SAMPLE_FMT_S16:
            // Offsets count samples of all channels: for stereo with first 100 and count 50, 200
            // samples are skipped and 200 bytes copied.
            std::memcpy(out, reinterpret_cast<const int16_t*>(frame->extended_data[0]) + size_t(first) * channels,
                        size_t(count) * channels * 2);
            return true;
        case AV_SAMPLE_FMT_S16P:
            for (int c = 0; c < channels; ++c) {
                const int16_t* in = reinterpret_cast<const int16_t*>(frame->extended_data[c]) + first;
                for (int i = 0; i < count; ++i)
                    out[size_t(i) * channels + c] = in[i];
            }
            return true;
        case AV_SAMPLE_FMT_FLTP:
            if (channels == 2) {
                stereoFloatToInt16(reinterpret_cast<const float*>(frame->extended_data[0]) + first,
                                   reinterpret_cast<const float*>(frame->extended_data[1]) + first, count, out);
                return true;
            }
            for (int c = 0; c < channels; ++c) {
                const float* in = reinterpret_cast<const float*>(frame->extended_data[c]) + first;
                for (int i = 0; i < count; ++i)
                    out[size_t(i) * channels + c] = floatToInt16(in[i]);
            }
            return true;
        case AV_SAMPLE_FMT_FLT: {
            const float* in = reinterpret_cast<const float*>(frame->extended_data[0]) + size_t(first) * channels;
            for (size_t i = 0; i < size_t(count) * channels; ++i)
                out[i] = floatToInt16(in[i]);
            return true;
        }
        default: return false;
        }
    }
    if (layout == PcmLayout::Int24 && (format == AV_SAMPLE_FMT_S32P || format == AV_SAMPLE_FMT_S32)) {
        const bool planar = format == AV_SAMPLE_FMT_S32P;
        for (int c = 0; c < channels; ++c) {
            const int32_t* in = reinterpret_cast<const int32_t*>(frame->extended_data[planar ? c : 0]);
            for (int i = 0; i < count; ++i) {
                // Drops the lowest 8 of 32 bits: 0x12345678 becomes 0x123456 and is stored as the
                // bytes 56 34 12.
                const int32_t v = (planar ? in[first + i] : in[size_t(first + i) * channels + c]) >> 8;
                uint8_t* out = dest + (size_t(i) * channels + c) * 3;
                out[0] = uint8_t(v);
                out[1] = uint8_t(v >> 8);
                out[2] = uint8_t(v >> 16);
            }
        }
        return true;
    }
    return false;
}

} // namespace

int bytesPerSample(PcmLayout layout)
{
    switch (layout) {
    case PcmLayout::Int8: return 1;
    case PcmLayout::Int16: return 2;
    case PcmLayout::Int24: return 3;
    case PcmLayout::Int32: return 4;
    case PcmLayout::Float32: return 4;
    }
    // Reached only by a value outside the enumeration.
    return 2;
}

PcmLayout layoutForDecoderOutput(int sampleFormat, int bitsPerRawSample, bool lossyCodec)
{
    // The packed form of the format is compared, so planar and interleaved output of one type get
    // the same layout.
    switch (av_get_packed_sample_fmt(AVSampleFormat(sampleFormat))) {
    case AV_SAMPLE_FMT_U8: return PcmLayout::Int8;
    case AV_SAMPLE_FMT_S16: return PcmLayout::Int16;
    case AV_SAMPLE_FMT_S32:
    // 20 raw bits fit into Int24; an unknown depth, given as 0, keeps the full 32 bits.
    case AV_SAMPLE_FMT_S64: return bitsPerRawSample > 0 && bitsPerRawSample <= 24 ? PcmLayout::Int24 : PcmLayout::Int32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
        // Lossy decoders compute in float; their output is handed out as 16-bit PCM.
        return lossyCodec ? PcmLayout::Int16 : PcmLayout::Float32;
    default: return PcmLayout::Int16;
    }
}

bool writeInterleaved(const AVFrame* frame, int first, int count, PcmLayout layout, uint8_t* dest)
{
    const AVSampleFormat format = AVSampleFormat(frame->format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    // These are the types fetch() can read; for another one it would deliver zeros, which would
    // pass for silence.
    if (packed != AV_SAMPLE_FMT_U8 && packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32
        && packed != AV_SAMPLE_FMT_S64 && packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL)
        return false;
    if (first < 0 || count < 0 || first + count > frame->nb_samples)
        return false;
    const int channels = frame->ch_layout.nb_channels;
    if (writeFast(frame, first, count, layout, dest))
        return true;
    const bool singlePrecision = packed == AV_SAMPLE_FMT_FLT;
    uint8_t* out = dest;
    // Frames outside, channels inside: out only moves forward, and this order is what interleaves
    // the samples.
    for (int i = first; i < first + count; ++i) {
        for (int c = 0; c < channels; ++c) {
            const Sample s = fetch(frame, format, channels, c, i);
            switch (layout) {
            // Integer samples are shifted down without rounding, here and in the narrower layouts
            // below.
            case PcmLayout::Int8:
                *out++ = uint8_t(int8_t(s.isFloat ? quantize(s.real, 8, singlePrecision) : s.integer >> 24));
                break;
            case PcmLayout::Int16: {
                const int16_t v = int16_t(s.isFloat ? quantize(s.real, 16, singlePrecision) : s.integer >> 16);
                std::memcpy(out, &v, 2);
                out += 2;
                break;
            }
            case PcmLayout::Int24: {
                const int32_t v = int32_t(s.isFloat ? quantize(s.real, 24, singlePrecision) : s.integer >> 8);
                out[0] = uint8_t(v);
                out[1] = uint8_t(v >> 8);
                out[2] = uint8_t(v >> 16);
                out += 3;
                break;
            }
            case PcmLayout::Int32: {
                const int32_t v = int32_t(s.isFloat ? quantize(s.real, 32, false) : s.integer);
                std::memcpy(out, &v, 4);
                out += 4;
                break;
            }
            case PcmLayout::Float32: {
                // Dividing by 2^31 maps the 32-bit scale onto -1 to just under 1: 2^30 becomes
                // 0.5.
                const float v = s.isFloat ? float(s.real) : float(double(s.integer) / 2147483648.0);
                std::memcpy(out, &v, 4);
                out += 4;
                break;
            }
            }
        }
    }
    return true;
}

} // namespace ffmpeg
} // namespace zem
