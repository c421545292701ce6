#pragma once
// WAV files with a chosen speaker mask, for the readers' header screening.
#include <juce_core/juce_core.h>

// A 16-bit WAVE_FORMAT_EXTENSIBLE file of `frames` frames (sample i of channel c is
// 100 * c + i) whose speaker mask is `mask`.
inline juce::MemoryBlock extensibleWav(int channels, juce::uint32 mask, int frames)
{
    juce::MemoryOutputStream out;
    const int dataSize = frames * channels * 2;
    out.write("RIFF", 4);
    out.writeInt(4 + 8 + 40 + 8 + dataSize);
    out.write("WAVEfmt ", 8);
    out.writeInt(40);
    out.writeShort(short(0xFFFE));
    out.writeShort(short(channels));
    out.writeInt(44100);
    out.writeInt(44100 * channels * 2);
    out.writeShort(short(channels * 2));
    out.writeShort(16);
    out.writeShort(22);
    out.writeShort(16);
    out.writeInt(int(mask));
    const juce::uint8 pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    out.write(pcm, sizeof pcm);
    out.write("data", 4);
    out.writeInt(dataSize);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.writeShort(short(100 * c + i));
    return out.getMemoryBlock();
}
