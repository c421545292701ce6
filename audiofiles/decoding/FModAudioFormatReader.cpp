/*
 * Opens a file as a stream of the FMOD layer and spreads its interleaved PCM over separate channel
 * buffers. Construction ends in a playlist that offers only tags, a reader with sample rate 0, or
 * a playable stream whose layout and frame size are recorded. The public reads all pass through
 * readRange, which cuts a request into pieces that fit the buffer and has readChunk fetch each
 * one. They share m_position, the frame the stream will deliver next, so that consecutive reads
 * need no seek. setMaxReadingBufferSize has to run after construction and before the first read,
 * while tag lookups need only the open stream.
 */
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/DecodedAudio.h"
#include "audiofiles/decoding/FModImp.h"
#include "platform/fmod/FmodSound.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/utils/PellorUtils.h"
#include "audiofiles/AudioFilesLog.h"

#include <QTextCodec>
#include <QtDebug>

#include <cstring>

using namespace zem::fmod;
using Pellor::Utils::fromJuceString;
using Pellor::Utils::juceStringFromUtf8;
using Pellor::Utils::toJuceString;

namespace {

// Accurate time matters because the PCM length reported by the stream becomes lengthInSamples,
// which bounds every later read.
constexpr unsigned int kStreamMode = ModeCreateStream | ModeOpenOnly | ModeAccurateTime | ModeMpegSearch;
// The most bytes the read buffer takes: larger requests of many-channel files are read
// in turns, so their buffer does not grow with the channel count.
constexpr size_t kMostBufferBytes = size_t(4) << 20;

// Formats without a case of their own are treated as 16-bit. The frame size is computed from the
// layout chosen here, not from the bit count the stream reports, so both must describe the same
// bytes.
InterleavedPcm::Layout layoutFor(SoundFormat format)
{
    switch (format) {
    case SoundFormatPcm8: return InterleavedPcm::Layout::Int8;
    case SoundFormatPcm24: return InterleavedPcm::Layout::Int24;
    case SoundFormatPcm32: return InterleavedPcm::Layout::Int32;
    case SoundFormatPcmFloat: return InterleavedPcm::Layout::Float32;
    default: return InterleavedPcm::Layout::Int16;
    }
}

// UTF-16 code units of [begin, end) up to the first zero unit; a leading byte-order
// mark gives the byte order, little-endian (or big-endian when asked) without one.
juce::String utf16Text(const uint8_t* begin, const uint8_t* end, bool bigEndian = false)
{
    // The mark overrides the caller's choice and is not part of the text: FF FE 41 00 and FE FF 00
    // 41 both give "A".
    if (end - begin >= 2 && ((begin[0] == 0xFF && begin[1] == 0xFE) || (begin[0] == 0xFE && begin[1] == 0xFF))) {
        bigEndian = begin[0] == 0xFE;
        begin += 2;
    }
    QString text;
    // Each turn needs two bytes, so an odd last byte is dropped rather than read past the end.
    for (const uint8_t* p = begin; end - p >= 2; p += 2) {
        const ushort unit = bigEndian ? ushort((p[0] << 8) | p[1]) : ushort(p[0] | (p[1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return toJuceString(text);
}

// Bytes up to the first zero byte or the end.
int textLength(const char* data, unsigned int length)
{
    const void* zero = std::memchr(data, 0, length);
    return zero ? int(static_cast<const char*>(zero) - data) : int(length);
}

// The text of an ID3v2 comment frame as stored: encoding byte, three language bytes,
// a description ended by a zero (two zero bytes in the UTF-16 encodings), then the text
// in the same encoding. Unknown encodings give nothing.
juce::String commentText(const uint8_t* bytes, unsigned int length)
{
    // The encoding byte and the language take four bytes, so a frame this short has no room for a
    // description or text.
    if (length <= 4)
        return {};
    const uint8_t* const end = bytes + length;
    const uint8_t* text = bytes + 4;
    switch (bytes[0]) {
    case 0:   // Latin-1
    case 3: { // UTF-8
        const void* zero = std::memchr(text, 0, size_t(end - text));
        if (!zero)
            return {};
        const char* chars = static_cast<const char*>(zero) + 1;
        const int size = textLength(chars, unsigned(reinterpret_cast<const char*>(end) - chars));
        return bytes[0] == 0 ? toJuceString(QString::fromLatin1(chars, size)) : juceStringFromUtf8(chars, size);
    }
    case 1: // UTF-16 with a byte-order mark
    case 2: // UTF-16 big-endian
        // Stepping by whole units keeps the search aligned. In little-endian 41 00 00 01 the two
        // middle bytes are zero but belong to different characters, so they do not end the
        // description.
        while (end - text >= 2 && (text[0] != 0 || text[1] != 0))
            text += 2;
        if (end - text < 2)
            return {};
        // In encoding 1 the text carries its own byte-order mark after the description's, and
        // utf16Text reads it afresh; encoding 2 asks for big-endian.
        return utf16Text(text + 2, end, bytes[0] == 2);
    default: return {};
    }
}

} // namespace

FModAudioFormatReader::FModAudioFormatReader(const juce::File& file, juce::InputStream* stream)
    : PellorAudioFormatReader(stream, "FMOD FILE")
{
    // Stays 0 until the last statement of the constructor, so each early return leaves the reader
    // marked as not playable.
    sampleRate = 0;
    usesFloatingPointData = false;
    FModImp* imp = Pellor::Singleton<FModImp>::theInstance_;
    FmodSystem* system = imp ? imp->getSystem() : nullptr;
    if (!system) {
        qCWarning(lcAudioFiles).noquote()
            << Q_FUNC_INFO << "No FMOD system to open" << fromJuceString(file.getFullPathName());
        return;
    }
    const Result opened = system->createStream(file.getFullPathName().toRawUTF8(), kStreamMode, nullptr, &m_sound);
    if (opened != Ok) {
        m_sound = nullptr;
        // A damaged playlist has been named, with its line, by the layer itself.
        if (opened != ErrFileBad)
            qCWarning(lcAudioFiles).noquote() << Q_FUNC_INFO << "Cannot decode"
                                              << fromJuceString(file.getFullPathName()) << "FMOD result" << int(opened);
        return;
    }
    unsigned int length = 0;
    SoundType type = SoundTypeUnknown;
    SoundFormat format = SoundFormatNone;
    int channels = 0;
    int bits = 0;
    float frequency = 0;
    // A playlist has tags (its entries) and no PCM: kept open for them, with no sample rate.
    if (m_sound->getFormat(&type, nullptr, nullptr, nullptr) == Ok && type == SoundTypePlaylist) {
        m_playlist = true;
        return;
    }
    if (m_sound->getLength(&length, TimeUnitPcm) != Ok || m_sound->getFormat(nullptr, &format, &channels, &bits) != Ok
        || m_sound->getDefaults(&frequency, nullptr) != Ok || channels <= 0 || bits <= 0) {
        qCWarning(lcAudioFiles).noquote()
            << Q_FUNC_INFO << "No length or format in" << fromJuceString(file.getFullPathName());
        return;
    }
    if (!DecodedAudio::isPlayableFormat(channels, frequency)) {
        closeStream();
        qCWarning(lcAudioFiles).noquote() << Q_FUNC_INFO << channels << "channels at" << frequency << "Hz refused in"
                                          << fromJuceString(file.getFullPathName());
        return;
    }
    // The stream must deliver data from frame 1 on, or there is nothing to play.
    uint8_t probe[16];
    unsigned int probed = 0;
    // Only ErrFileEof counts as having no data; other results of the seek or the read do not
    // refuse the file.
    if (length == 0 || m_sound->seekData(1) == ErrFileEof
        || m_sound->readData(probe, sizeof probe, &probed) == ErrFileEof) {
        closeStream();
        qCWarning(lcAudioFiles).noquote()
            << Q_FUNC_INFO << "No audio data in" << fromJuceString(file.getFullPathName());
        return;
    }
    // The probe moved the stream. It must be back at frame 0 to agree with m_position, or a first
    // read from frame 0 would skip its seek and deliver later audio.
    m_sound->seekData(0);
    m_position = 0;
    m_layout = layoutFor(format);
    // The full channel count is kept although at most two are handed out: the copy has to step
    // over every interleaved channel to find the next frame.
    m_sourceChannels = channels;
    m_bytesPerFrame = channels * InterleavedPcm::bytesPerSample(m_layout);
    lengthInSamples = length;
    numChannels = unsigned(juce::jmin(channels, 2));
    bitsPerSample = unsigned(bits);
    sampleRate = frequency;
}

FModAudioFormatReader::~FModAudioFormatReader()
{
    closeStream();
}

// May run more than once, from a read that hits the end and again from the destructor: clearing
// m_sound prevents a second release. The rate of 0 makes the reader look unopened from then on.
void FModAudioFormatReader::closeStream()
{
    if (m_sound)
        m_sound->release();
    m_sound = nullptr;
    sampleRate = 0;
}

// The frame limit follows from the frame size: with 24 bytes per frame, 4194304 / 24 allows 174762
// frames. At least one frame is kept, however wide it is. Without a known frame size, as for a
// playlist or a refused file, the buffer size becomes 0, which makes readRange report failure. The
// old buffer's contents are dropped, which loses nothing because no decoded frames are held there
// between reads.
void FModAudioFormatReader::setMaxReadingBufferSize(int frames)
{
    m_bufferSize = juce::jmax(frames, 0);
    if (m_bytesPerFrame > 0)
        m_bufferSize =
            int(juce::jmin(size_t(m_bufferSize), juce::jmax(kMostBufferBytes / size_t(m_bytesPerFrame), size_t(1))));
    m_buffer.free();
    if (m_bufferSize > 0 && m_bytesPerFrame > 0)
        m_buffer.malloc(size_t(m_bufferSize) * size_t(m_bytesPerFrame));
    else
        m_bufferSize = 0;
}

// Fetches one piece, with count no larger than m_bufferSize, since the bytes go straight into
// m_buffer. Returns the frames delivered, or -1 when the stream ended and was closed. Whatever was
// not delivered is zeroed in all cases.
int FModAudioFormatReader::readChunk(int* const* dest, int numDest, int destOffset, juce::int64 start, int count)
{
    // A read that continues where the last one stopped skips the seek. A failed seek leaves
    // m_position as it was.
    if (start != m_position && m_sound->seekData(unsigned(start)) != Ok) {
        InterleavedPcm::zeroChannels(dest, numDest, destOffset, count);
        return 0;
    }
    unsigned int bytes = 0;
    const Result result = m_sound->readData(m_buffer.get(), unsigned(count) * unsigned(m_bytesPerFrame), &bytes);
    // readRange asks only from frames before lengthInSamples, so this end comes earlier than the
    // length the stream stated.
    if (result == ErrFileEof) {
        closeStream();
        InterleavedPcm::zeroChannels(dest, numDest, destOffset, count);
        return -1;
    }
    // Any other error counts as zero frames, and a partial last frame is discarded: 4098 bytes at
    // 4 bytes per frame give 1024 frames.
    const int frames = result == Ok ? juce::jmin(count, int(bytes / unsigned(m_bytesPerFrame))) : 0;
    InterleavedPcm::copyToChannels(m_buffer.get(), m_layout, m_sourceChannels, frames, dest, numDest, destOffset);
    InterleavedPcm::zeroChannels(dest, numDest, destOffset + frames, count - frames);
    m_position = start + frames;
    return frames;
}

// Fills all `count` frames of the destination, with audio or zeros, and returns how many are
// audio. With a length of 1000 and a buffer of 512, a request for 600 frames from 600 asks for
// 512; if the stream delivers the 400 that remain, the other 200 are zeroed and 400 is returned
// with ok still true.
int FModAudioFormatReader::readRange(int* const* dest, int numDest, int destOffset, juce::int64 start, int count,
                                     bool& ok)
{
    ok = true;
    if (!m_sound || m_bufferSize <= 0) {
        InterleavedPcm::zeroChannels(dest, numDest, destOffset, count);
        ok = false;
        return 0;
    }
    int done = 0;
    while (done < count) {
        // Past the end there is nothing to ask the stream for.
        if (start + done >= lengthInSamples)
            break;
        const int chunk = juce::jmin(count - done, m_bufferSize);
        const int frames = readChunk(dest, numDest, destOffset + done, start + done, chunk);
        // readChunk has already zeroed this piece, so it is counted as done only to make the final
        // zeroing start behind it; the return value is 0 regardless.
        if (frames < 0) {
            ok = false;
            done += chunk;
            break;
        }
        done += frames;
        // A short piece ends the request without another try, and ok stays true.
        if (frames < chunk) {
            InterleavedPcm::zeroChannels(dest, numDest, destOffset + done, count - done);
            return done;
        }
    }
    InterleavedPcm::zeroChannels(dest, numDest, destOffset + done, count - done);
    return ok ? done : 0;
}

bool FModAudioFormatReader::readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    if (startSampleInFile < 0 || numSamples <= 0)
        return true;
    bool ok = true;
    readRange(destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, ok);
    return ok;
}

bool FModAudioFormatReader::read(int** dest, juce::int64 start, int count)
{
    // Without a stream the destination is left untouched here, whereas readRange would zero it.
    if (!m_sound)
        return false;
    if (start < 0 || count <= 0)
        return true;
    bool ok = true;
    readRange(dest, 2, 0, start, count, ok);
    return ok;
}

int FModAudioFormatReader::readSamples(int** dest, int count)
{
    if (!m_sound || count <= 0)
        return 0;
    bool ok = true;
    // The position is shared with the random-access reads, so a call to read() changes where this
    // one continues.
    const int frames = readRange(dest, 2, 0, m_position, count, ok);
    return ok ? frames : 0;
}

juce::String FModAudioFormatReader::getTagValue(const char* name, int index)
{
    Tag tag;
    if (!m_sound || !name || m_sound->getTag(name, index, &tag) != Ok || !tag.data)
        return {};
    const char* data = static_cast<const char*>(tag.data);
    const unsigned int length = tag.dataLength;
    switch (tag.dataType) {
    case TagDataBinary:
        // Only the ID3v2 comment frame.
        if (tag.type != TagTypeId3v2 || std::strcmp(tag.name, "COMM") != 0)
            return {};
        return commentText(reinterpret_cast<const uint8_t*>(data), length);
    case TagDataInt: {
        if (length < 4)
            return {};
        int32_t value;
        // Copied rather than cast, because the tag's bytes need not be aligned for an int; the
        // float case does the same.
        std::memcpy(&value, data, 4);
        return juce::String(value);
    }
    case TagDataFloat: {
        if (length < 4)
            return {};
        float value;
        std::memcpy(&value, data, 4);
        return juce::String(value);
    }
    case TagDataString: {
        // Text ends at the first zero byte, so padding after it does not reach the result. The tag
        // names no encoding, so the system locale's codec decodes it, with Latin-1 as the
        // fallback.
        const int size = textLength(data, length);
        if (QTextCodec* codec = QTextCodec::codecForLocale())
            return toJuceString(codec->toUnicode(data, size));
        return toJuceString(QString::fromLatin1(data, size));
    }
    case TagDataStringUtf16:
        return utf16Text(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + length);
    case TagDataStringUtf8: return juceStringFromUtf8(data, textLength(data, length));
    default: return {};
    }
}

// Relies on the lookup by name instead of comparing with "COMM" as getTagValue does, so the
// three-letter id works too.
juce::String FModAudioFormatReader::getCommentValue(const char* name)
{
    Tag tag;
    if (!m_sound || !name || m_sound->getTag(name, 0, &tag) != Ok || !tag.data || tag.type != TagTypeId3v2
        || tag.dataType != TagDataBinary)
        return {};
    return commentText(static_cast<const uint8_t*>(tag.data), tag.dataLength);
}
