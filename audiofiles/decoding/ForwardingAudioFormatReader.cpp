#include "audiofiles/decoding/ForwardingAudioFormatReader.h"

ForwardingAudioFormatReader::ForwardingAudioFormatReader(juce::AudioFormatReader* reader)
    : PellorAudioFormatReader(nullptr, reader ? reader->getFormatName() : juce::String())
    , m_source(reader)
{
    if (!reader)
        return;
    sampleRate = reader->sampleRate;
    bitsPerSample = reader->bitsPerSample;
    lengthInSamples = reader->lengthInSamples;
    numChannels = reader->numChannels;
    usesFloatingPointData = reader->usesFloatingPointData;
    metadataValues = reader->metadataValues;
}

ForwardingAudioFormatReader::~ForwardingAudioFormatReader() = default;

ForwardingAudioFormatReader* ForwardingAudioFormatReader::createForFile(juce::AudioFormat& format, const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        return nullptr;
    juce::AudioFormatReader* reader = format.createReaderFor(stream.get(), false);
    if (!reader)
        return nullptr;
    stream.release(); // the reader owns it now
    return new ForwardingAudioFormatReader(reader);
}

bool ForwardingAudioFormatReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                              juce::int64 startSampleInFile, int numSamples)
{
    if (!m_source)
        return false;
    return m_source->readSamples(destChannels, juce::jmin(numDestChannels, int(m_source->numChannels)),
                                 startOffsetInDestBuffer, startSampleInFile, numSamples);
}
