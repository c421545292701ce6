/*
 * Presents the FMOD-decoded file types to JUCE and builds their readers. The stream and writer
 * entry points answer null, so a reader comes from the two methods that take a juce::File. Both
 * construct the reader first and then ask it what it became, deleting it when the answer does not
 * fit.
 */
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"

// The closing nullptr ends the list: juce::StringArray's constructor reads a bare array until it
// meets a null pointer.
const char* const FModAudioFormat::supportedFileExtensions[] = {".mp3", ".wma", ".m3u",  ".wav",
                                                                ".ogg", ".oga", ".flac", nullptr};

FModAudioFormat::FModAudioFormat()
    : juce::AudioFormat("FMOD FILE", juce::StringArray(supportedFileExtensions))
{
}

FModAudioFormat::~FModAudioFormat() = default;

juce::Array<int> FModAudioFormat::getPossibleSampleRates()
{
    return {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

juce::Array<int> FModAudioFormat::getPossibleBitDepths()
{
    return {8, 16, 24, 32};
}

bool FModAudioFormat::canDoStereo()
{
    return true;
}

bool FModAudioFormat::canDoMono()
{
    return true;
}

juce::AudioFormatReader* FModAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                          bool deleteStreamIfOpeningFails)
{
    // The one-argument overload is virtual, so a derived format could supply a reader here. When
    // the result is null and deletion was not asked for, the stream still belongs to the caller.
    juce::AudioFormatReader* reader = createReaderFor(sourceStream);
    if (!reader && deleteStreamIfOpeningFails)
        delete sourceStream;
    return reader;
}

juce::AudioFormatWriter* FModAudioFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                          const juce::StringPairArray&, int)
{
    return nullptr;
}

juce::AudioFormatReader* FModAudioFormat::createReaderFor(juce::InputStream*)
{
    return nullptr;
}

FModAudioFormatReader* FModAudioFormat::createReaderFor(const juce::File& file)
{
    auto* reader = new FModAudioFormatReader(file, nullptr);
    // A constructor cannot return failure, so a rate of 0 carries it. An opened playlist also
    // keeps rate 0 and is turned away here; createPlaylistReaderFor takes those.
    if (reader->sampleRate == 0) {
        delete reader;
        return nullptr;
    }
    return reader;
}

FModAudioFormatReader* FModAudioFormat::createPlaylistReaderFor(const juce::File& file)
{
    if (!file.hasFileExtension(".m3u"))
        return nullptr;
    auto* reader = new FModAudioFormatReader(file, nullptr);
    if (!reader->isPlaylist()) {
        delete reader;
        return nullptr;
    }
    return reader;
}

juce::AudioFormatWriter* FModAudioFormat::createWriterFor(juce::FileOutputStream*, double, unsigned int, int,
                                                          const juce::StringPairArray&, int)
{
    return nullptr;
}
