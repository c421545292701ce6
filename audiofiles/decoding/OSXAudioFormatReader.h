#pragma once
// Reader of AAC-family files through the AudioToolbox layer.
#include "platform/audiotoolbox/AtTypes.h"
#include "audiofiles/decoding/PellorAudioFormatReader.h"

#include <memory>

class OSXAudioConverter;
class OSXAudioData;
class OSXAudioFileReader;

/**
    Decodes an AAC-family file as JUCE integer samples (a 16-bit sample s reads as
    s * 65536), the first two channels of the file. Each read decodes the packets that
    cover it afresh, the encoder's priming removed, so frame N is the same whatever was
    read before. Buffers are sized by setMaxReadingBufferSize; until then reads fail.
    Construction throws std::bad_alloc when the file cannot be opened.
*/
class OSXAudioFormatReader : public PellorAudioFormatReader
{
public:
    /** Opens the file; the stream is handed to the base and never read. */
    OSXAudioFormatReader(const juce::File& file, juce::InputStream* stream);
    ~OSXAudioFormatReader() override;

    /** Sizes the input and output buffers for reads of up to `frames` frames. */
    void setMaxReadingBufferSize(int frames) override;
    /** The output buffer's capacity in frames. */
    juce::uint64 getMaxReadingBufferSize() const;

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;
    using juce::AudioFormatReader::read;

    /**
        Decodes `count` frames from frame `start` into dest[0] and dest[1] (either may be
        null; a mono file fills both). Frames past the valid ones read as zero. False, with
        zeroed destinations, when the packets cannot be read or decoded.
    */
    bool read(int** dest, juce::int64 start, int count);
    /** Reads `count` frames from the reader's position into dest[0] and dest[1] (dest holds two pointers); count, or 0 on failure. */
    int readSamples(int** dest, int count);

    /** Valid frames / sample rate in milliseconds, truncated. */
    juce::uint64 durationMS() const;
    /** The number of valid frames (priming and padding excluded). */
    juce::int64 samples() const;

    /** Tag texts of the file, empty when it has none. */
    juce::String title();
    juce::String artist();
    juce::String album();
    juce::String trackNumber();
    juce::String bpm();
    juce::String key();
    juce::String genre();
    /** In milliseconds: the tag's seconds times 1000, rounded up; -1 above 2^32. */
    juce::String duration();
    /** The conversion of `duration()`: a text of seconds to milliseconds text; empty stays empty. */
    static juce::String millisecondsText(const juce::String& seconds);
    juce::String comment();
    /** "AAC", "HE-AAC" or "AAC-LD" by the data format, else the tag's text. */
    juce::String type();
    juce::String bitrate();
    /** The first four characters of the tag. */
    juce::String year();
    juce::String publisher();
    juce::String fileName();

private:
    bool readBlock(int* const* dest, int numDest, int destOffset, juce::int64 start, int count);

    std::shared_ptr<OSXAudioFileReader> m_fileReader;
    std::shared_ptr<OSXAudioConverter> m_converter;
    std::shared_ptr<OSXAudioData> m_inputData;
    std::shared_ptr<OSXAudioData> m_outputData;
    zem::at::PacketTableInfo m_packetTable;
    juce::int64 m_position = 0;
    int m_maxRequest = 0; // frames the buffers were sized for
    int m_sourceChannels = 0;
};
