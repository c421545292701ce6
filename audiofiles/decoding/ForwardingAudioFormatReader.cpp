#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "audiofiles/decoding/DecodedAudio.h"
#include "audiofiles/decoding/PcmFileHeader.h"
#include "foundation/utils/PellorUtils.h"
#include "audiofiles/AudioFilesLog.h"

#include <QtDebug>

#include <cstring>

using Pellor::Utils::fromJuceString;

namespace {

// What the decks take of a file: its first two channels.
constexpr unsigned kChannelsHandedOut = 2;

void zeroChannels(int* const* dest, int numDest, int offset, int count)
{
    for (int c = 0; c < numDest; ++c)
        if (dest[c] != nullptr && count > 0)
            std::memset(dest[c] + offset, 0, sizeof(int) * size_t(count));
}

} // namespace

ForwardingAudioFormatReader::ForwardingAudioFormatReader(juce::AudioFormatReader* reader, juce::int64 framesHeld)
    : PellorAudioFormatReader(nullptr, reader ? reader->getFormatName() : juce::String())
    , m_source(reader)
{
    if (!reader)
        return;
    sampleRate = reader->sampleRate;
    bitsPerSample = reader->bitsPerSample;
    lengthInSamples = framesHeld >= 0 ? juce::jmin(reader->lengthInSamples, framesHeld) : reader->lengthInSamples;
    numChannels = juce::jmin(reader->numChannels, kChannelsHandedOut);
    usesFloatingPointData = reader->usesFloatingPointData;
    metadataValues = reader->metadataValues;
}

ForwardingAudioFormatReader::~ForwardingAudioFormatReader() = default;

ForwardingAudioFormatReader* ForwardingAudioFormatReader::createFor(juce::AudioFormat& format,
                                                                    std::unique_ptr<juce::InputStream>& stream,
                                                                    juce::String* refusal)
{
    if (!stream)
        return nullptr;
    // JUCE's readers believe their headers: a header is screened before they see it.
    juce::int64 framesHeld = -1;
    const bool wav = dynamic_cast<juce::WavAudioFormat*>(&format) != nullptr;
    if (wav || dynamic_cast<juce::AiffAudioFormat*>(&format) != nullptr) {
        const PcmFileHeader header = wav ? PcmFileHeader::ofWave(*stream) : PcmFileHeader::ofAiff(*stream);
        if (!header.isContainer())
            return nullptr;
        if (!header.isReadable()) {
            if (refusal != nullptr)
                *refusal = header.problem();
            return nullptr;
        }
        framesHeld = header.frames();
    }
    juce::AudioFormatReader* reader = format.createReaderFor(stream.get(), false);
    if (!reader)
        return nullptr;
    stream.release(); // the reader owns it now
    return new ForwardingAudioFormatReader(reader, framesHeld);
}

ForwardingAudioFormatReader* ForwardingAudioFormatReader::createForFile(juce::AudioFormat& format,
                                                                        const juce::File& file)
{
    auto fileStream = std::make_unique<juce::FileInputStream>(file);
    if (!fileStream->openedOk())
        return nullptr;
    std::unique_ptr<juce::InputStream> stream(fileStream.release());
    juce::String refusal;
    ForwardingAudioFormatReader* reader = createFor(format, stream, &refusal);
    if (!reader && refusal.isNotEmpty())
        qCWarning(lcAudioFiles).noquote()
            << Q_FUNC_INFO
            << "Header refused (" + fromJuceString(refusal) + "):" << fromJuceString(file.getFullPathName());
    return reader;
}

bool ForwardingAudioFormatReader::juceCanReadSafely(juce::InputStream& stream)
{
    const PcmFileHeader header = PcmFileHeader::ofWave(stream);
    return !header.isContainer() || header.isReadable();
}

bool ForwardingAudioFormatReader::readSamples(int* const* destChannels, int numDestChannels,
                                              int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                              int numSamples)
{
    if (!m_source || destChannels == nullptr)
        return false;
    // Before the start and past what the file holds there is nothing to read.
    if (startSampleInFile < 0) {
        const int silent = int(juce::jmin<juce::int64>(numSamples, -startSampleInFile));
        zeroChannels(destChannels, numDestChannels, startOffsetInDestBuffer, silent);
        startOffsetInDestBuffer += silent;
        numSamples -= silent;
        startSampleInFile = 0;
    }
    clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                      numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;
    const int channels = juce::jmin(numDestChannels, int(numChannels));
    for (int c = channels; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::memset(destChannels[c] + startOffsetInDestBuffer, 0, sizeof(int) * size_t(numSamples));
    const bool ok =
        m_source->readSamples(destChannels, channels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    if (usesFloatingPointData)
        for (int c = 0; c < channels; ++c)
            if (destChannels[c] != nullptr)
                DecodedAudio::repair(reinterpret_cast<float*>(destChannels[c] + startOffsetInDestBuffer), numSamples);
    return ok;
}
