/*
 * Spreads interleaved PCM over separate 32-bit integer channels, one destination channel at a
 * time, stepping through the source by one whole frame per sample. Every layout is widened to the
 * top of the 32-bit range, so full scale is the same for all. Nothing is kept between calls and no
 * buffer length is checked, so the caller must size source and destination for the frames it asks
 * for.
 */
#include "audiofiles/decoding/InterleavedPcm.h"

#include <cstring>

namespace {

inline int toInt32(const uint8_t* p, InterleavedPcm::Layout layout)
{
    switch (layout) {
    // The shift is done unsigned because the byte may stand for a negative sample: 0x80 becomes
    // INT32_MIN.
    case InterleavedPcm::Layout::Int8: return int(uint32_t(uint8_t(p[0])) << 24);
    case InterleavedPcm::Layout::Int16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return int(uint32_t(uint16_t(v)) << 16);
    }
    case InterleavedPcm::Layout::Int24:
        return int((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24));
    case InterleavedPcm::Layout::Int32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case InterleavedPcm::Layout::Float32: {
        float v;
        std::memcpy(&v, p, 4);
        // Double keeps the limits below exact, which float cannot: 0.5 gives 1073741824, while 1.0
        // reaches 2147483648 and is clamped.
        const double scaled = double(v) * 2147483648.0;
        // Written as a negation so that NaN, which fails every ordering comparison, lands here
        // too.
        if (!(scaled > -2147483648.0))
            return v != v ? 0 : INT32_MIN; // NaN reads as silence
        if (scaled >= 2147483647.0)
            return INT32_MAX;
        return int(scaled);
    }
    }
    return 0;
}

} // namespace

int InterleavedPcm::bytesPerSample(Layout layout)
{
    switch (layout) {
    case Layout::Int8: return 1;
    case Layout::Int16: return 2;
    case Layout::Int24: return 3;
    case Layout::Int32: return 4;
    case Layout::Float32: return 4;
    }
    return 2;
}

void InterleavedPcm::copyToChannels(const uint8_t* src, Layout layout, int srcChannels, int frames, int* const* dest,
                                    int numDest, int destOffset)
{
    if (!dest || frames <= 0 || srcChannels <= 0)
        return;
    const int bytes = bytesPerSample(layout);
    const size_t stride = size_t(bytes) * size_t(srcChannels);
    for (int c = 0; c < numDest; ++c) {
        int* out = dest[c];
        if (!out)
            continue;
        out += destOffset;
        if (c >= 2) {
            std::memset(out, 0, sizeof(int) * size_t(frames));
            continue;
        }
        // With a mono source, c = 1 gives channel 0 again.
        const int channel = c < srcChannels ? c : srcChannels - 1;
        const uint8_t* in = src + size_t(channel) * size_t(bytes);
        if (layout == Layout::Int16) {
            for (int i = 0; i < frames; ++i, in += stride) {
                int16_t v;
                std::memcpy(&v, in, 2);
                out[i] = int(uint32_t(uint16_t(v)) << 16);
            }
        } else {
            for (int i = 0; i < frames; ++i, in += stride)
                out[i] = toInt32(in, layout);
        }
    }
}

void InterleavedPcm::zeroChannels(int* const* dest, int numDest, int destOffset, int count)
{
    if (!dest || count <= 0)
        return;
    for (int c = 0; c < numDest; ++c)
        if (dest[c])
            std::memset(dest[c] + destOffset, 0, sizeof(int) * size_t(count));
}
