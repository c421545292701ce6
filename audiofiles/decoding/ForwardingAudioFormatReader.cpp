/*
 * Puts a check on both sides of a JUCE reader: the header before JUCE parses it, the samples after
 * it decodes them. createForFile opens the file and hands it to createFor, which walks the chunks
 * of WAV and AIFF data, narrows the stream if needed and lets PcmFileHeader judge it before JUCE
 * creates its reader. The frame count found there replaces the one JUCE worked out. readSamples
 * keeps each request within that length, silences channels the source lacks and repairs
 * floating-point data.
 */
#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "audiofiles/decoding/DecodedAudio.h"
#include "audiofiles/decoding/PcmFileHeader.h"
#include "foundation/utils/PellorUtils.h"
#include "audiofiles/AudioFilesLog.h"
#include "platform/ffmpeg/ChunkWalk.h"

#include <QtDebug>

#include <algorithm>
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

/** A JUCE stream as the chunk walk reads it; its position is put back afterwards. */
class StreamChunks : public zem::ffmpeg::ChunkWalk::Source
{
public:
    explicit StreamChunks(juce::InputStream& stream)
        : m_stream(stream)
        , m_position(stream.getPosition())
    {
    }
    ~StreamChunks() override { m_stream.setPosition(m_position); }
    StreamChunks(const StreamChunks&) = delete;
    StreamChunks& operator=(const StreamChunks&) = delete;

    int64_t size() override { return m_stream.getTotalLength(); }
    int64_t read(int64_t offset, uint8_t* dest, int64_t count) override
    {
        if (!m_stream.setPosition(offset))
            return 0;
        // One call delivers at most 1048576 bytes, which also keeps the count within an int, so a
        // larger request comes back short. A negative result from JUCE is turned into 0.
        return std::max(0, m_stream.read(dest, int(std::min<int64_t>(count, 1 << 20))));
    }

private:
    juce::InputStream& m_stream;
    juce::int64 m_position;
};

} // namespace

// Takes over the reader. A negative framesHeld means that no header was screened and JUCE's own
// length stands. With a null reader m_source stays null and readSamples returns false.
ForwardingAudioFormatReader::ForwardingAudioFormatReader(juce::AudioFormatReader* reader, juce::int64 framesHeld)
    : PellorAudioFormatReader(nullptr, reader ? reader->getFormatName() : juce::String())
    , m_source(reader)
{
    if (!reader)
        return;
    sampleRate = reader->sampleRate;
    bitsPerSample = reader->bitsPerSample;
    // What the screened header says the bytes hold; the reader reads that far, also where it
    // took a streaming writer's data size of 0 for none.
    lengthInSamples = framesHeld >= 0 ? framesHeld : reader->lengthInSamples;
    reader->lengthInSamples = lengthInSamples;
    numChannels = juce::jmin(reader->numChannels, kChannelsHandedOut);
    usesFloatingPointData = reader->usesFloatingPointData;
    metadataValues = reader->metadataValues;
}

ForwardingAudioFormatReader::~ForwardingAudioFormatReader() = default;

// On success the stream passes to the new reader and the caller's pointer is empty. On failure the
// caller still owns a stream, which may by then be a SubregionStream around the original. The
// refusal text is set only for a damaged file or an unreadable header.
ForwardingAudioFormatReader* ForwardingAudioFormatReader::createFor(juce::AudioFormat& format,
                                                                    std::unique_ptr<juce::InputStream>& stream,
                                                                    juce::String* refusal)
{
    if (!stream)
        return nullptr;
    // JUCE's readers believe their headers: a header is screened before they see it.
    juce::int64 framesHeld = -1;
    // Other formats skip the screening, and framesHeld stays -1 for them.
    const bool wav = dynamic_cast<juce::WavAudioFormat*>(&format) != nullptr;
    if (wav || dynamic_cast<juce::AiffAudioFormat*>(&format) != nullptr) {
        juce::int64 readable = -1;
        {
            // Confined to this block so that its destructor restores the position before
            // getPosition() is asked for it below.
            StreamChunks source(*stream);
            const zem::ffmpeg::ChunkWalk chunks = zem::ffmpeg::ChunkWalk::of(source);
            if (chunks.isDamaged()) {
                if (refusal != nullptr)
                    *refusal = "damaged " + juce::String(chunks.kindName()) + " file: " + chunks.problem();
                return nullptr;
            }
            if (chunks.isCutShort())
                readable = chunks.readableSize();
        }
        // A file that ends inside a chunk after its sound: JUCE sees it up to that chunk.
        if (readable >= 0) {
            const juce::int64 start = stream->getPosition();
            // The wrapper owns the original stream and starts at offset 0, so positions keep their
            // meaning: with 900 readable bytes, a 1000-byte file simply looks 900 bytes long. A
            // new SubregionStream begins at its start, hence the position is set again.
            stream = std::make_unique<juce::SubregionStream>(stream.release(), 0, readable, true);
            stream->setPosition(start);
        }
        const PcmFileHeader header = wav ? PcmFileHeader::ofWave(*stream) : PcmFileHeader::ofAiff(*stream);
        // Data of another kind is turned down without a reason, so createForFile logs nothing for
        // it.
        if (!header.isContainer())
            return nullptr;
        if (!header.isReadable()) {
            if (refusal != nullptr)
                *refusal = header.problem();
            return nullptr;
        }
        framesHeld = header.frames();
    }
    // False keeps a failed open from deleting the stream, which the unique_ptr would then delete a
    // second time.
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

// Looks for a WAVE header only; a stream without that container passes, as there is no such header
// to judge.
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
        // A request for 256 frames from -100 gets 100 zeros, then continues 100 places further on
        // with 156 frames from frame 0. One that lies wholly before the start is zeroed and leaves
        // numSamples at 0.
        const int silent = int(juce::jmin<juce::int64>(numSamples, -startSampleInFile));
        zeroChannels(destChannels, numDestChannels, startOffsetInDestBuffer, silent);
        startOffsetInDestBuffer += silent;
        numSamples -= silent;
        startSampleInFile = 0;
    }
    // JUCE's helper zeroes the part beyond the length and lowers numSamples through its reference:
    // with 1000 frames held, 256 from frame 900 become 100.
    clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                      numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;
    const int channels = juce::jmin(numDestChannels, int(numChannels));
    // The source is asked only for channels it has, so the others are silenced here; otherwise
    // they would keep old buffer contents.
    for (int c = channels; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::memset(destChannels[c] + startOffsetInDestBuffer, 0, sizeof(int) * size_t(numSamples));
    const bool ok =
        m_source->readSamples(destChannels, channels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    // Floating-point readers store float bits in the int buffers, hence the cast. Integer samples
    // must not go through it, since their bits would be misread as floats and altered.
    if (usesFloatingPointData)
        for (int c = 0; c < channels; ++c)
            if (destChannels[c] != nullptr)
                DecodedAudio::repair(reinterpret_cast<float*>(destChannels[c] + startOffsetInDestBuffer), numSamples);
    return ok;
}
