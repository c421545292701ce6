/*
 * Describes the AAC family to JUCE through three file extensions and fixed lists of rates and
 * depths. Readers come only from createReaderForFile, while the stream and writer hooks answer
 * null.
 */
#include "audiofiles/decoding/OSXAudioFormat.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"

#include <new>

OSXAudioFormat::OSXAudioFormat()
    : juce::AudioFormat("OSX Audio Format", juce::StringArray(".aac", ".m4a", ".mp4"))
{
}

OSXAudioFormat::~OSXAudioFormat() = default;

juce::Array<int> OSXAudioFormat::getPossibleSampleRates()
{
    return {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000};
}

juce::Array<int> OSXAudioFormat::getPossibleBitDepths()
{
    return {8, 16, 24, 32};
}

bool OSXAudioFormat::canDoStereo()
{
    return true;
}

bool OSXAudioFormat::canDoMono()
{
    return false;
}

juce::AudioFormatReader* OSXAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                         bool deleteStreamIfOpeningFails)
{
    // With the flag false the stream stays with the caller, although no reader is made.
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* OSXAudioFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                         const juce::StringPairArray&, int)
{
    return nullptr;
}

OSXAudioFormatReader* OSXAudioFormat::createReaderForFile(const juce::File& file)
{
    try {
        // The constructor throws std::bad_alloc for an unopened file, a refused layout or a
        // missing decoder alike, so one catch covers them.
        return new OSXAudioFormatReader(file, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
