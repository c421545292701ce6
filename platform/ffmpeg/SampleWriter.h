#pragma once
// Turns decoded FFmpeg frames of any sample format into interleaved PCM of one
// of the layouts the decoding layers hand out.
#include <cstdint>

struct AVFrame;

namespace zem {
namespace ffmpeg {

/** Interleaved PCM layouts; integers are signed and little-endian. */
enum class PcmLayout
{
    Int8,
    Int16,
    Int24, ///< three bytes per sample
    Int32,
    Float32
};

/** Bytes one sample of the layout takes. */
int bytesPerSample(PcmLayout layout);

/** The layout that keeps a decoder's samples (sample format and bits of the raw samples) without loss. */
PcmLayout layoutForDecoderOutput(int sampleFormat, int bitsPerRawSample, bool lossyCodec);

/**
    Writes frames [first, first + count) of a decoded frame into dest as interleaved PCM
    in the given layout, all of the frame's channels in order. Float samples become
    integers rounded to nearest and clipped, the way FFmpeg's own resampler does.
    Returns false for a sample format it cannot convert.
*/
bool writeInterleaved(const AVFrame* frame, int first, int count, PcmLayout layout, uint8_t* dest);

} // namespace ffmpeg
} // namespace zem
