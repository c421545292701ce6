/*
 * Turns ranges of frames into 16-bit samples by reading the covering packets, converting them and
 * copying the wanted slice out. The constructor opens the file and sets up the converter, but the
 * packet buffers exist only after setMaxReadingBufferSize, and m_maxRequest holds reads back until
 * then. All the read paths end in readBlock, which needs a count no larger than m_maxRequest. The
 * tag getters go to the file reader and touch none of the decoding state.
 */
#include "audiofiles/decoding/OSXAudioFormatReader.h"
#include "audiofiles/decoding/DecodedAudio.h"
#include "audiofiles/decoding/InterleavedPcm.h"
#include "audiofiles/decoding/OSXAudioConverter.h"
#include "audiofiles/decoding/OSXAudioData.h"
#include "audiofiles/decoding/OSXAudioFileReader.h"
#include "foundation/utils/PellorUtils.h"
#include "audiofiles/AudioFilesLog.h"

#include <QtDebug>

#include <cmath>
#include <new>

using namespace zem::at;
using Pellor::Utils::fromJuceString;
using Pellor::Utils::toJuceString;

namespace {

// Division rounded up, with 0 for a zero divisor: 4096 / 1024 gives 4 and 4097 / 1024 gives 5.
juce::uint64 ceilDiv(juce::uint64 a, juce::uint64 b)
{
    return b ? (a + b - 1) / b : 0;
}

} // namespace

OSXAudioFormatReader::OSXAudioFormatReader(const juce::File& file, juce::InputStream* stream)
    : PellorAudioFormatReader(stream, "OSX Audio Format")
{
    try {
        m_fileReader = std::make_shared<OSXAudioFileReader>(std::string(file.getFullPathName().toRawUTF8()));
    } catch (const std::bad_alloc&) {
        qCWarning(lcAudioFiles).noquote() << Q_FUNC_INFO << "Cannot decode" << fromJuceString(file.getFullPathName());
        throw;
    }
    qCDebug(lcAudioFiles).noquote() << Q_FUNC_INFO
                                    << "Creating OSXAudioFormateReader for file:" << fromJuceString(file.getFileName());

    const StreamDescription& fileFormat = m_fileReader->dataFormat();
    if (!DecodedAudio::isPlayableFormat(fileFormat.channelsPerFrame, fileFormat.sampleRate)) {
        qCWarning(lcAudioFiles).noquote()
            << Q_FUNC_INFO << fileFormat.channelsPerFrame << "channels at" << fileFormat.sampleRate << "Hz refused in"
            << fromJuceString(file.getFullPathName());
        throw std::bad_alloc();
    }
    m_sourceChannels = int(fileFormat.channelsPerFrame);
    sampleRate = fileFormat.sampleRate;
    // At most two channels are announced, but m_sourceChannels keeps the file's full count because
    // the decoded frames stay interleaved with all of them.
    numChannels = unsigned(juce::jmin(m_sourceChannels, 2));
    lengthInSamples = juce::int64(m_fileReader->totalFramesInFile());
    usesFloatingPointData = false;
    bitsPerSample = 16 * numChannels;

    StreamDescription client;
    client.sampleRate = fileFormat.sampleRate;
    client.formatId = FormatLinearPcm;
    client.formatFlags = PcmFlagIsSignedInteger | PcmFlagIsPacked;
    client.channelsPerFrame = fileFormat.channelsPerFrame;
    client.bitsPerChannel = 16;
    client.framesPerPacket = 1;
    // Packed 16-bit frames take 2 bytes per channel, so 4 for stereo. With one frame per packet, a
    // packet count of the output is also a frame count, which readBlock relies on.
    client.bytesPerFrame = client.bytesPerPacket = 2 * fileFormat.channelsPerFrame;

    m_converter = std::make_shared<OSXAudioConverter>();
    if (!m_converter->initialize(fileFormat, client)) {
        qCWarning(lcAudioFiles).noquote() << Q_FUNC_INFO << "No decoder for" << fromJuceString(file.getFullPathName())
                                          << "status" << m_converter->lastError();
        throw std::bad_alloc();
    }
    uint32_t cookieSize = 0;
    if (uint8_t* cookie = m_fileReader->magicCookie(&cookieSize)) {
        m_converter->setMagicCookie(cookie, cookieSize);
        // The cookie is a new[] copy owned by this code, hence delete[].
        delete[] cookie;
    }
    m_packetTable = m_fileReader->packetTable();
    m_converter->setPrimeInfo(m_packetTable.primingFrames, m_packetTable.remainderFrames);
    m_inputData = std::make_shared<OSXAudioData>(fileFormat);
    m_outputData = std::make_shared<OSXAudioData>(m_converter->outputFormat());
}

OSXAudioFormatReader::~OSXAudioFormatReader() = default;

void OSXAudioFormatReader::setMaxReadingBufferSize(int frames)
{
    // Zero until both buffers are in place: if an allocation below throws, later reads fail
    // instead of using a missing buffer.
    m_maxRequest = 0;
    m_inputData->setPacketsData(nullptr, 0);
    m_outputData->setPacketsData(nullptr, 0);
    if (frames <= 0)
        return;
    const StreamDescription& fileFormat = m_fileReader->dataFormat();
    const juce::uint64 framesPerPacket = juce::jmax<juce::uint32>(fileFormat.framesPerPacket, 1);
    // The extra packet is for a start inside a packet: 4096 frames from offset 1 touch five
    // packets of 1024, not four.
    const juce::uint64 packets0 = ceilDiv(juce::uint64(frames), framesPerPacket) + 1;
    const juce::uint64 total = framesPerPacket * packets0 + juce::uint64(juce::jmax(m_packetTable.primingFrames, 0))
        + juce::uint64(juce::jmax(m_packetTable.remainderFrames, 0));
    // Priming and remainder frames need room too. For 4096 frames, 1024 per packet, priming 2112
    // and remainder 448, total is 5120 + 2560 = 7680, which rounds up to 8 packets and a capacity
    // of 8192 frames.
    const juce::uint64 packets = ceilDiv(total, framesPerPacket);
    const juce::uint64 capacity = framesPerPacket * packets;
    // A zero bytesPerPacket marks packets of varying size, so the upper bound of their sizes is
    // used.
    const juce::uint64 inputBytes = fileFormat.bytesPerPacket
        ? fileFormat.bytesPerPacket * capacity
        : juce::uint64(m_fileReader->maxPacketSizeFast()) * packets;
    const juce::uint64 outputBytes = capacity * m_converter->outputFormat().bytesPerFrame;
    m_inputData->setPacketsData(new uint8_t[inputBytes], inputBytes);
    m_outputData->setPacketsData(new uint8_t[outputBytes], outputBytes);
    m_maxRequest = frames;
}

juce::uint64 OSXAudioFormatReader::getMaxReadingBufferSize() const
{
    const juce::uint32 bytesPerFrame = m_converter->outputFormat().bytesPerFrame;
    return bytesPerFrame ? m_outputData->dataByteCount() / bytesPerFrame : 0;
}

bool OSXAudioFormatReader::readBlock(int* const* dest, int numDest, int destOffset, juce::int64 start, int count)
{
    // The m_maxRequest test comes first so that the file reader is never handed an unsized buffer.
    if (m_maxRequest <= 0 || !m_fileReader->read(start, juce::uint64(count), *m_inputData)) {
        InterleavedPcm::zeroChannels(dest, numDest, destOffset, count);
        return false;
    }
    // Blocks may start anywhere in the file, so decoder state from the previous one must not leak
    // into this one.
    m_converter->reset();
    if (!m_converter->convert(m_inputData.get(), m_outputData.get())) {
        InterleavedPcm::zeroChannels(dest, numDest, destOffset, count);
        return false;
    }
    const juce::int64 offset = juce::int64(m_outputData->startFrameOffset());
    juce::int64 available = juce::int64(m_outputData->packetCount()) - offset - m_packetTable.primingFrames;
    // The remainder is taken off only when the request reaches the end of the valid frames;
    // earlier blocks have no padding to drop.
    if (start + count >= m_packetTable.validFrames)
        available -= m_packetTable.remainderFrames;
    // Never past what the output buffer holds.
    available = juce::jmin(available, juce::int64(getMaxReadingBufferSize()) - offset);
    // The clamp turns a negative balance into 0 frames. With count 4096 and 1808 available, 1808
    // are copied and the other 2288 zeroed, and the block still counts as a success.
    const int frames = int(juce::jlimit<juce::int64>(0, count, available));
    const uint8_t* samples = m_outputData->data() + offset * m_converter->outputFormat().bytesPerFrame;
    InterleavedPcm::copyToChannels(samples, InterleavedPcm::Layout::Int16, m_sourceChannels, frames, dest, numDest,
                                   destOffset);
    InterleavedPcm::zeroChannels(dest, numDest, destOffset + frames, count - frames);
    return true;
}

bool OSXAudioFormatReader::readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    if (startSampleInFile < 0 || numSamples <= 0)
        return true;
    if (m_maxRequest <= 0) {
        InterleavedPcm::zeroChannels(destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        return false;
    }
    // Blocks no larger than the buffers were sized for.
    bool ok = true;
    // A request of 10000 with m_maxRequest 4096 runs as blocks of 4096, 4096 and 1808.
    for (int done = 0; done < numSamples;) {
        const juce::int64 start = startSampleInFile + done;
        const int block = juce::jmin(numSamples - done, m_maxRequest);
        // Once a later block would start past the valid frames, the rest is silence and needs no
        // decoding. The first block goes to readBlock wherever it starts.
        if (done > 0 && start > m_packetTable.validFrames) {
            InterleavedPcm::zeroChannels(destSamples, numDestChannels, startOffsetInDestBuffer + done,
                                         numSamples - done);
            break;
        }
        // readBlock stands before "&& ok" so that a failed block does not stop the later ones from
        // being decoded; the failure still shows in the result.
        ok = readBlock(destSamples, numDestChannels, startOffsetInDestBuffer + done, start, block) && ok;
        done += block;
    }
    return ok;
}

// Leaves m_position alone, so it can be mixed with the sequential readSamples. It does not size
// the buffers.
bool OSXAudioFormatReader::read(int** dest, juce::int64 start, int count)
{
    if (count <= 0)
        return true;
    return readSamples(dest, 2, 0, start, count);
}

int OSXAudioFormatReader::readSamples(int** dest, int count)
{
    if (count <= 0)
        return 0;
    // Unlike the other read paths this one grows the buffers itself, and a smaller count later
    // keeps the larger size.
    if (m_maxRequest < count)
        setMaxReadingBufferSize(count);
    // On failure the position stays put, so the next call tries the same frames again.
    if (!readBlock(dest, 2, 0, m_position, count))
        return 0;
    m_position += count;
    return count;
}

juce::uint64 OSXAudioFormatReader::durationMS() const
{
    if (sampleRate <= 0)
        return 0;
    return juce::uint64(double(m_packetTable.validFrames) / sampleRate * 1000.0);
}

juce::int64 OSXAudioFormatReader::samples() const
{
    return m_packetTable.validFrames;
}

// The file reader loads its tags on first use, which is why these getters are not const. Getters
// that alter the text or choose its source are written out below.
#define OSX_PLAIN_TAG(getter)                                                                                          \
    juce::String OSXAudioFormatReader::getter()                                                                        \
    {                                                                                                                  \
        return toJuceString(m_fileReader->getter());                                                                   \
    }

OSX_PLAIN_TAG(title)
OSX_PLAIN_TAG(artist)
OSX_PLAIN_TAG(album)
OSX_PLAIN_TAG(trackNumber)
OSX_PLAIN_TAG(bpm)
OSX_PLAIN_TAG(key)
OSX_PLAIN_TAG(genre)
OSX_PLAIN_TAG(comment)
OSX_PLAIN_TAG(bitrate)
OSX_PLAIN_TAG(publisher)
OSX_PLAIN_TAG(fileName)
#undef OSX_PLAIN_TAG

juce::String OSXAudioFormatReader::duration()
{
    return millisecondsText(toJuceString(m_fileReader->duration()));
}

juce::String OSXAudioFormatReader::millisecondsText(const juce::String& seconds)
{
    if (seconds.isEmpty())
        return {};
    // Rounding up keeps a fraction from vanishing: "1.5" gives 1500 and "0.0004" gives 1. A float
    // holds 24 significant bits, so results above 16777216 may be off by some milliseconds.
    const float milliseconds = std::ceil(seconds.getFloatValue() * 1000.0f);
    if (milliseconds > 4294967296.0f)
        return juce::String(-1);
    // Values up to 2^32 pass the test above and would not fit a 32-bit int.
    return juce::String(juce::int64(milliseconds));
}

juce::String OSXAudioFormatReader::type()
{
    // The format id of the stream takes precedence; the tag is asked only for ids not listed here.
    switch (m_fileReader->dataFormat().formatId) {
    case FormatAacLowDelay: return "AAC-LD";
    case FormatAacHighEfficiency: return "HE-AAC";
    case FormatAac: return "AAC";
    default: return toJuceString(m_fileReader->type());
    }
}

juce::String OSXAudioFormatReader::year()
{
    // A full date such as "2014-05-06" becomes "2014"; a shorter text is returned whole.
    return toJuceString(m_fileReader->year()).substring(0, 4);
}
