#pragma once
// Copying of interleaved PCM into JUCE's integer channels, shared by the decoders.
#include <cstdint>

/**
    Interleaved PCM of one sample layout, copied into JUCE's integer channels on the
    scale the decks use: a 16-bit sample s becomes s * 65536, wider samples keep their
    extra bits below that, floats map -1..1 onto the full 32-bit range.
*/
class InterleavedPcm
{
public:
    /** Sample layouts of interleaved PCM (signed, little-endian). */
    enum class Layout
    {
        Int8,
        Int16,
        Int24,
        Int32,
        Float32
    };

    /** Bytes one sample of the layout takes. */
    static int bytesPerSample(Layout layout);

    /**
        Writes `frames` frames of src (srcChannels interleaved channels) to
        dest[c][destOffset ...] for each non-null channel below numDest: channel 0 from
        the first source channel, channel 1 from the second (a mono source is copied to
        both), further channels zero.
    */
    static void copyToChannels(const uint8_t* src, Layout layout, int srcChannels, int frames, int* const* dest,
                               int numDest, int destOffset);

    /** Zeroes `count` samples from destOffset of each non-null channel below numDest. */
    static void zeroChannels(int* const* dest, int numDest, int destOffset, int count);
};
