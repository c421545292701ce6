#pragma once
// Puts JUCE's own readers (WAV, AIFF) behind the program's reader base.
#include "audiofiles/decoding/PellorAudioFormatReader.h"

#include <memory>

/**
    A PellorAudioFormatReader that passes every read to a reader of JUCE's own and
    takes its format, rate, length and channels. setMaxReadingBufferSize does nothing:
    JUCE's readers read straight from their streams.
*/
class ForwardingAudioFormatReader : public PellorAudioFormatReader
{
public:
    /** Takes ownership of the reader; null gives a reader of nothing. */
    explicit ForwardingAudioFormatReader(juce::AudioFormatReader* reader);
    ~ForwardingAudioFormatReader() override;

    /**
        Opens a file with the given format's reader; null when the format refuses it, or
        (with one logged line) when the file is a WAV whose header JUCE's reader cannot
        take safely. The FMOD layer reads such files.
    */
    static ForwardingAudioFormatReader* createForFile(juce::AudioFormat& format, const juce::File& file);

    /**
        False for a WAV stream whose format chunk JUCE's WAV reader mishandles: a speaker
        mask with bits that name no speaker (bit 31 among them, which JUCE negates as a
        signed number), or so many channels that JUCE's channel types cannot number them.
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
