#pragma once
// The juce::AudioFormat of the AAC family, decoded through the AudioToolbox layer.
#include <juce_audio_formats/juce_audio_formats.h>

class OSXAudioFormatReader;

/** ".aac", ".m4a" and ".mp4" files (any case). Readers are made from files only. */
class OSXAudioFormat : public juce::AudioFormat
{
public:
    OSXAudioFormat();
    ~OSXAudioFormat() override;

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

    /** A reader for the file, or null when it cannot be opened (logged). The caller owns the reader. */
    OSXAudioFormatReader* createReaderForFile(const juce::File& file);
};
