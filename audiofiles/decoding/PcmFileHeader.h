#pragma once
// What the header of a WAV, RF64 or AIFF file claims, checked against its bytes.
#include <juce_core/juce_core.h>

/**
    The header of a WAV, RF64, AIFF or AIFF-C stream, walked chunk by chunk the way
    JUCE's own WAV and AIFF readers walk it, and judged before those readers see it.

    JUCE's readers believe what a header says: a channel count sizes their frames, a
    chunk length sizes an allocation, a data size becomes the track's length. A header
    of a few dozen bytes can thus ask for gigabytes, send a read into an endless loop or
    make a track minutes long that holds six frames. The screening refuses what JUCE
    would mishandle (problem() says why) and gives the length that the file's bytes
    actually hold, so that a reader can be capped to it.

    The walk reads the stream through the same calls JUCE makes, so both see the same
    chunks; it stays within the file and allocates nothing. The stream's position is
    restored afterwards.
*/
class PcmFileHeader
{
public:
    /** The walk of JUCE's WAV reader (RIFF and RF64 streams). */
    static PcmFileHeader ofWave(juce::InputStream& stream);
    /** The walk of JUCE's AIFF reader (FORM streams holding AIFF or AIFC). */
    static PcmFileHeader ofAiff(juce::InputStream& stream);

    /** True when the stream starts like the container at all (else JUCE refuses it by
        itself, harmlessly). */
    bool isContainer() const { return m_container; }
    /** True when JUCE's reader may be given the stream. */
    bool isReadable() const { return m_problem.isEmpty(); }
    /** Why JUCE's reader must not be given the stream; empty when it may. */
    const juce::String& problem() const { return m_problem; }

    /** For a readable container: the layout its format chunk declares. */
    int channels() const { return m_channels; }
    double sampleRate() const { return m_sampleRate; }
    int bitsPerSample() const { return m_bits; }
    bool isFloat() const { return m_float; }
    /** Frames both declared and present in the file: what a reader may hand out. */
    juce::int64 frames() const { return m_frames; }

private:
    PcmFileHeader() = default;
    void refuse(const juce::String& why);
    bool checkLayout(long long channels, double sampleRate, int bits, bool isFloat);
    void setFrames(juce::int64 declaredBytes, juce::int64 dataStart, juce::int64 declaredFrames);
    void walkWave(juce::InputStream& stream);
    void walkAiff(juce::InputStream& stream);

    bool m_container = false;
    juce::String m_problem;
    int m_channels = 0;
    double m_sampleRate = 0.0;
    int m_bits = 0;
    bool m_float = false;
    juce::int64 m_fileSize = 0;
    juce::int64 m_frames = 0;
};
