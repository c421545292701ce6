#pragma once
// The juce::AudioFormat of the files the FMOD layer decodes.
#include <juce_audio_formats/juce_audio_formats.h>

class FModAudioFormatReader;

/**
    MP3, WMA, Ogg, FLAC and WAV files (".mp3", ".wma", ".m3u", ".wav", ".ogg", ".oga",
    ".flac", any case), decoded through the FMOD layer. Readers are made from files
    only: streams are not supported.
*/
class FModAudioFormat : public juce::AudioFormat
{
public:
    FModAudioFormat();
    ~FModAudioFormat() override;

    /** The extensions handled, each with its dot. */
    static const char* const supportedFileExtensions[];

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    /** Null: streams are not supported (the stream is deleted when asked to). */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    /** Null: this format does not write. */
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                             unsigned int numberOfChannels, int bitsPerSample,
                                             const juce::StringPairArray& metadataValues,
                                             int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;

    /** Null: streams are not supported. */
    virtual juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream);
    /** A reader for the file, or null when the FMOD layer cannot decode it. The caller owns the reader. */
    virtual FModAudioFormatReader* createReaderFor(const juce::File& file);
    /** A reader of the ".m3u" playlist's entries (isPlaylist()), or null when the file is no
        readable playlist. The caller owns the reader. */
    FModAudioFormatReader* createPlaylistReaderFor(const juce::File& file);
    /** Null: this format does not write. */
    virtual juce::AudioFormatWriter* createWriterFor(juce::FileOutputStream* streamToWriteTo, double sampleRateToUse,
                                                     unsigned int numberOfChannels, int bitsPerSample,
                                                     const juce::StringPairArray& metadataValues,
                                                     int qualityOptionIndex);
};
