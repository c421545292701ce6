#pragma once
// Puts JUCE's own readers (WAV, AIFF) behind the program's reader base.
#include "audiofiles/decoding/PellorAudioFormatReader.h"

#include <memory>

/**
    A PellorAudioFormatReader that passes every read to a reader of JUCE's own and
    takes its format, rate and length. It hands out the first two channels of the
    file, as the other decoders do, and no more frames than the file's bytes hold;
    float samples come out repaired (DecodedAudio::repair), so a damaged file cannot
    put infinities into the engine. setMaxReadingBufferSize does nothing: JUCE's
    readers read straight from their streams.
*/
class ForwardingAudioFormatReader : public PellorAudioFormatReader
{
public:
    /** Takes ownership of the reader; null gives a reader of nothing. framesHeld is the
        length both readers take (what the screened header declares and the file's bytes
        hold), -1 for the reader's own. */
    explicit ForwardingAudioFormatReader(juce::AudioFormatReader* reader, juce::int64 framesHeld = -1);
    ~ForwardingAudioFormatReader() override;

    /**
        Opens a stream with the given format's reader, once its chunks passed the walk of
        zem::ffmpeg::ChunkWalk and its header the screening of PcmFileHeader (for JUCE's
        WAV and AIFF formats). A stream that ends inside a chunk after its sound is first
        replaced by a view of it up to that chunk. On success the reader owns the stream
        (stream is left empty); otherwise the stream (or its view) stays with the caller,
        and refusal (when given) receives why the walk or the screening refused it (empty
        when the format itself refused the stream).
    */
    static ForwardingAudioFormatReader* createFor(juce::AudioFormat& format, std::unique_ptr<juce::InputStream>& stream,
                                                  juce::String* refusal = nullptr);

    /**
        Opens a file with the given format's reader; null when the format refuses it, or
        (with one logged line) when the screening refuses its header. The FMOD layer
        reads such WAV files.
    */
    static ForwardingAudioFormatReader* createForFile(juce::AudioFormat& format, const juce::File& file);

    /**
        False for a WAV stream whose header JUCE's WAV reader mishandles (see
        PcmFileHeader): among them a speaker mask with bits that name no speaker (bit 31
        among them, which JUCE negates as a signed number), more channels than JUCE's
        channel types number, or a channel count, rate or size the file cannot hold.
        True for anything else, including streams that are no WAV. Leaves the stream's
        position where it was.
    */
    static bool juceCanReadSafely(juce::InputStream& stream);

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

    /** The reader all reads go to. */
    juce::AudioFormatReader* source() const { return m_source.get(); }

private:
    std::unique_ptr<juce::AudioFormatReader> m_source;
};
