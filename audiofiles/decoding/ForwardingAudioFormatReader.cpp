#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "foundation/utils/PellorUtils.h"

#include <QtDebug>

#include <cstring>

using Pellor::Utils::fromJuceString;

namespace {

// Speakers a WAVE_FORMAT_EXTENSIBLE mask can name: bits 0 (front left) to 17 (top back right).
constexpr juce::uint32 kKnownSpeakers = 0x3FFFF;
// JUCE numbers the channels its mask does not name from 128 up, in an enumeration that
// ends at 255.
constexpr int kMostChannels = 127;
// How many chunks are looked through for the format chunk.
constexpr int kMostChunks = 256;

} // namespace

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
    if (!juceCanReadSafely(*stream)) {
        qWarning().noquote() << Q_FUNC_INFO << "WAV speaker layout left to the FMOD layer:"
                             << fromJuceString(file.getFullPathName());
        return nullptr;
    }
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

bool ForwardingAudioFormatReader::juceCanReadSafely(juce::InputStream& stream)
{
    const juce::int64 start = stream.getPosition();
    char header[12];
    bool safe = true;
    if (stream.read(header, 12) == 12 && (std::memcmp(header, "RIFF", 4) == 0 || std::memcmp(header, "RF64", 4) == 0)
        && std::memcmp(header + 8, "WAVE", 4) == 0) {
        // The chunks as JUCE walks them: id, little-endian size, body padded to an even size.
        for (int chunk = 0; chunk < kMostChunks && !stream.isExhausted(); ++chunk) {
            char id[4];
            if (stream.read(id, 4) != 4)
                break;
            const juce::int64 size = juce::int64(juce::uint32(stream.readInt()));
            const juce::int64 body = stream.getPosition();
            if (std::memcmp(id, "fmt ", 4) == 0) {
                const int format = juce::uint16(stream.readShort());
                const int channels = juce::uint16(stream.readShort());
                if (format == 0xFFFE && size >= 40) {
                    stream.skipNextBytes(16); // rate, byte rate, block align, bits, extension size, valid bits
                    const juce::uint32 mask = juce::uint32(stream.readInt());
                    safe = (mask & ~kKnownSpeakers) == 0 && channels <= kMostChannels;
                }
                break;
            }
            if (!stream.setPosition(body + size + (size & 1)))
                break;
        }
    }
    stream.setPosition(start);
    return safe;
}
