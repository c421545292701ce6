#pragma once
// Reader of the files the FMOD layer decodes.
#include "audiofiles/decoding/InterleavedPcm.h"
#include "audiofiles/decoding/PellorAudioFormatReader.h"

namespace zem {
namespace fmod {
class FmodSound;
}
} // namespace zem

/**
    Decodes one file through a stream of the FMOD layer, as JUCE integer samples (a
    16-bit sample s reads as s * 65536). It hands out the first two channels of the
    file. Reads go through a buffer sized by setMaxReadingBufferSize; until then reads
    fail. A sample rate of 0 marks a reader that could not open its file, or refused it
    for a channel count or rate no track has (DecodedAudio).
*/
class FModAudioFormatReader : public PellorAudioFormatReader
{
public:
    /** Opens the file; the stream is handed to the base and never read. */
    FModAudioFormatReader(const juce::File& file, juce::InputStream* stream);
    ~FModAudioFormatReader() override;

    /** Sizes the buffer for reads of up to `frames` frames (a few megabytes at most:
        larger reads of many-channel files are made in turns). */
    void setMaxReadingBufferSize(int frames) override;

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;
    using juce::AudioFormatReader::read;

    /**
        Decodes `count` frames from frame `start` into dest[0] and dest[1] (either may be
        null; a mono file fills both). Frames past the end read as zero. False when the
        reader has no stream or its stream ended under the read, which closes it.
    */
    bool read(int** dest, juce::int64 start, int count);

    /**
        Reads `count` frames from the reader's position into dest[0] and dest[1] (dest
        holds two pointers, either may be null) and advances the position. Returns the
        frames delivered: fewer at the end, 0 when the read failed.
    */
    int readSamples(int** dest, int count);

    /** The text of the file's index-th tag with that name (the first by default), or an empty string. */
    juce::String getTagValue(const char* name, int index = 0);

    /** True for a reader of an ".m3u" playlist: no PCM, its entries as the tags "FILE" 0, 1, ... */
    bool isPlaylist() const { return m_playlist; }

    /**
        The text of the file's first ID3v2 comment frame with that id ("COMM", or "COM" in
        a version 2.2 tag), or an empty string.
    */
    juce::String getCommentValue(const char* name);

private:
    int readChunk(int* const* dest, int numDest, int destOffset, juce::int64 start, int count);
    int readRange(int* const* dest, int numDest, int destOffset, juce::int64 start, int count, bool& ok);
    void closeStream();

    zem::fmod::FmodSound* m_sound = nullptr;
    juce::int64 m_position = 0;
    int m_bufferSize = 0;
    juce::HeapBlock<uint8_t> m_buffer;
    InterleavedPcm::Layout m_layout = InterleavedPcm::Layout::Int16;
    int m_sourceChannels = 0;
    int m_bytesPerFrame = 0;
    bool m_playlist = false;
};
