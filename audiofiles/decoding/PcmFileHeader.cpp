#include "audiofiles/decoding/PcmFileHeader.h"
#include "audiofiles/decoding/DecodedAudio.h"

#include <algorithm>
#include <cstring>

namespace {

int chunkName(const char* name)
{
    return int(juce::ByteOrder::littleEndianInt(name));
}

// Speakers a WAVE_FORMAT_EXTENSIBLE mask can name: bits 0 (front left) to 17 (top back right).
constexpr juce::uint32 kKnownSpeakers = 0x3FFFF;
// JUCE numbers the channels an extensible mask does not name from 128 up, in an
// enumeration that ends at 255.
constexpr int kMostMaskedChannels = 127;
// No file is this large; a size beyond it would make JUCE's position arithmetic wrap.
constexpr juce::int64 kLargestDataSize = juce::int64(1) << 62;

// The sub-formats of WAVE_FORMAT_EXTENSIBLE JUCE reads, as the bytes stand in the file.
const juce::uint8 kPcmFormat[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
const juce::uint8 kFloatFormat[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
const juce::uint8 kAmbisonicFormat[16] = {1, 0, 0, 0, 0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0, 0, 0};

juce::String nameOf(int id)
{
    char text[5] = {};
    for (int i = 0; i < 4; ++i) {
        const char c = char((juce::uint32(id) >> (8 * i)) & 0xFF);
        text[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return juce::String(text);
}

/** Restores a stream's position when the walk ends, however it ends. */
class PositionKeeper
{
public:
    explicit PositionKeeper(juce::InputStream& stream)
        : m_stream(stream)
        , m_position(stream.getPosition())
    {
    }
    ~PositionKeeper() { m_stream.setPosition(m_position); }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    juce::InputStream& m_stream;
    juce::int64 m_position;
};

} // namespace

PcmFileHeader PcmFileHeader::ofWave(juce::InputStream& stream)
{
    PcmFileHeader header;
    const PositionKeeper keeper(stream);
    header.m_fileSize = stream.getTotalLength();
    header.walkWave(stream);
    return header;
}

PcmFileHeader PcmFileHeader::ofAiff(juce::InputStream& stream)
{
    PcmFileHeader header;
    const PositionKeeper keeper(stream);
    header.m_fileSize = stream.getTotalLength();
    header.walkAiff(stream);
    return header;
}

void PcmFileHeader::refuse(const juce::String& why)
{
    if (m_problem.isEmpty())
        m_problem = why;
}

bool PcmFileHeader::checkLayout(long long channels, double sampleRate, int bits, bool isFloat)
{
    if (!DecodedAudio::isPlayableFormat(channels, sampleRate)) {
        refuse(juce::String(channels) + " channels at " + juce::String(sampleRate) + " Hz");
        return false;
    }
    // JUCE's readers convert these sample sizes only; any other leaves the buffer as it was.
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || (isFloat && bits != 32)) {
        refuse(juce::String(bits) + (isFloat ? "-bit float samples" : "-bit samples"));
        return false;
    }
    m_channels = int(channels);
    m_sampleRate = sampleRate;
    m_bits = bits;
    m_float = isFloat;
    return true;
}

void PcmFileHeader::setFrames(juce::int64 declaredBytes, juce::int64 dataStart, juce::int64 declaredFrames)
{
    const juce::int64 bytesPerFrame = juce::int64(m_channels) * m_bits / 8;
    const juce::int64 present = std::max<juce::int64>(0, m_fileSize - dataStart);
    juce::int64 frames = std::min(std::max<juce::int64>(declaredBytes, 0), present) / bytesPerFrame;
    if (declaredFrames >= 0)
        frames = std::min(frames, declaredFrames);
    m_frames = frames;
}

// Mirrors WavAudioFormatReader's constructor: the same reads in the same order, so that
// the chunks judged here are the chunks JUCE acts on.
void PcmFileHeader::walkWave(juce::InputStream& in)
{
    const int first = in.readInt();
    bool rf64 = false;
    juce::uint64 end = 0;
    if (first == chunkName("RF64")) {
        in.skipNextBytes(4);
        rf64 = true;
    } else if (first == chunkName("RIFF")) {
        const juce::uint64 length = juce::uint32(in.readInt());
        end = length + juce::uint64(in.getPosition());
    } else {
        return;
    }
    m_container = true;
    const juce::int64 startOfRiff = in.getPosition();
    if (in.readInt() != chunkName("WAVE"))
        return refuse("no WAVE form");

    juce::int64 rf64DataSize = 0;
    if (rf64) {
        // JUCE reads the chunk id after WAVE in any case: anything but ds64 misaligns it.
        if (in.readInt() != chunkName("ds64"))
            return refuse("an RF64 file without its ds64 chunk");
        const juce::uint32 length = juce::uint32(in.readInt());
        const juce::int64 body = in.getPosition();
        if (length < 28 || body + 28 > m_fileSize)
            return refuse("a cut ds64 chunk");
        end = juce::uint64(in.readInt64()) + juce::uint64(startOfRiff);
        rf64DataSize = in.readInt64();
        if (rf64DataSize < 0 || rf64DataSize > kLargestDataSize)
            return refuse("an RF64 data size of " + juce::String(rf64DataSize) + " bytes");
        in.setPosition(body + juce::int64(length) + (length & 1));
    }

    bool haveFormat = false;
    bool haveData = false;
    while (juce::uint64(in.getPosition()) < end && !in.isExhausted()) {
        const juce::int64 header = in.getPosition();
        if (m_fileSize - header < 8) {
            // JUCE reads what is missing as zeros: a cut format or data chunk would
            // replace the one it had with nothing.
            if (m_fileSize - header >= 4) {
                const int id = in.readInt();
                if (id == chunkName("fmt ") || id == chunkName("data"))
                    refuse("a cut " + nameOf(id) + " chunk header");
            }
            break;
        }
        const int id = in.readInt();
        const juce::uint32 length = juce::uint32(in.readInt());
        const juce::int64 body = in.getPosition();
        juce::int64 chunkEnd = body + juce::int64(length) + (length & 1);

        if (id == chunkName("fmt ")) {
            if (haveFormat || haveData)
                return refuse(haveData ? "a format chunk after the data" : "two format chunks");
            if (length < 16 || body + 16 > m_fileSize)
                return refuse("a cut format chunk");
            const int format = juce::uint16(in.readShort());
            const int channels = in.readShort(); // as JUCE reads it: a count above 32767 is negative
            const int rate = in.readInt();
            in.readInt();
            in.skipNextBytes(2);
            const int bits = in.readShort();
            bool isFloat = false;
            if (format == 3) {
                isFloat = true;
            } else if (format == 0xFFFE) {
                if (length < 40 || body + 40 > m_fileSize)
                    return refuse("a cut extensible format chunk");
                in.skipNextBytes(4);
                const juce::uint32 mask = juce::uint32(in.readInt());
                juce::uint8 subFormat[16];
                in.read(subFormat, 16);
                if ((mask & ~kKnownSpeakers) != 0 || channels > kMostMaskedChannels)
                    return refuse("a speaker layout JUCE mishandles");
                if (std::memcmp(subFormat, kFloatFormat, 16) == 0)
                    isFloat = true;
                else if (std::memcmp(subFormat, kPcmFormat, 16) != 0
                         && std::memcmp(subFormat, kAmbisonicFormat, 16) != 0)
                    return refuse("compressed samples");
            } else if (format != 1) {
                return refuse("compressed samples (format " + juce::String(format) + ")");
            }
            if (!checkLayout(channels, double(rate), bits, isFloat))
                return;
            haveFormat = true;
        } else if (id == chunkName("data")) {
            if (haveData || !haveFormat)
                return refuse(haveData ? "two data chunks" : "data before the format chunk");
            juce::int64 declared = juce::int64(length);
            // A streaming writer leaves the size 0 (JUCE then plays nothing): the sound runs
            // to the end of the file, as FFmpeg reads it.
            if (!rf64 && length == 0)
                declared = m_fileSize - body;
            if (rf64) {
                // JUCE takes the size from ds64 and, when that is 0, plays nothing.
                declared = rf64DataSize;
                if (rf64DataSize > 0)
                    chunkEnd = body + rf64DataSize + (rf64DataSize & 1);
            }
            setFrames(declared, body, -1);
            haveData = true;
        } else if (id == chunkName("bext") || id == chunkName("smpl") || id == chunkName("inst")
                   || id == chunkName("INST") || id == chunkName("cue ") || id == chunkName("LIST")) {
            // JUCE allocates these by their stated length, and walks a list to its stated
            // end: both must lie within the file.
            if (body + juce::int64(length) > m_fileSize)
                return refuse("a " + nameOf(id) + " chunk that runs past the end of the file");
            if (id == chunkName("LIST") && in.readInt() == chunkName("adtl")) {
                while (in.getPosition() < chunkEnd) {
                    // At the end of the file JUCE's list walk stands still for ever.
                    if (m_fileSize - in.getPosition() < 8)
                        return refuse("a cue list that ends with the file");
                    const int type = in.readInt();
                    const juce::uint32 size = juce::uint32(in.readInt());
                    const juce::int64 entry = in.getPosition();
                    // A label shorter than its fixed fields makes JUCE read the rest of
                    // the file for its text, once per label.
                    const bool label = type == chunkName("labl") || type == chunkName("note");
                    if ((label && size < 4) || (type == chunkName("ltxt") && size < 20)
                        || entry + juce::int64(size) > m_fileSize)
                        return refuse("a damaged cue label");
                    in.setPosition(entry + juce::int64(juce::uint32(size + (size & 1))));
                }
            }
        } else if (id != chunkName("axml") && id != chunkName("iXML") && id != chunkName("Trkn")
                   && id != chunkName("acid") && chunkEnd <= body) {
            break; // an empty chunk of a kind JUCE does not read ends its walk
        }
        in.setPosition(chunkEnd);
    }
    if (!haveFormat)
        return refuse("no format chunk");
    if (!haveData)
        return refuse("no data chunk");
}

// Mirrors AiffAudioFormatReader's constructor in the same way.
void PcmFileHeader::walkAiff(juce::InputStream& in)
{
    if (in.readInt() != chunkName("FORM"))
        return;
    m_container = true;
    const int length = in.readIntBigEndian();
    const juce::int64 end = in.getPosition() + length;
    const int form = in.readInt();
    if (form != chunkName("AIFF") && form != chunkName("AIFC"))
        return refuse("no AIFF form");

    bool hasVersion = false;
    bool hasData = false;
    bool hasType = false;
    juce::int64 declaredFrames = 0;
    while (in.getPosition() < end) {
        const juce::int64 header = in.getPosition();
        if (header >= m_fileSize)
            break; // JUCE reads an empty chunk there and stops
        if (m_fileSize - header < 8) {
            if (m_fileSize - header >= 4) {
                const int id = in.readInt();
                if (id == chunkName("COMM") || id == chunkName("SSND"))
                    refuse("a cut " + nameOf(id) + " chunk header");
            }
            break;
        }
        const int id = in.readInt();
        const juce::uint32 size = juce::uint32(in.readIntBigEndian());
        const juce::int64 body = in.getPosition();
        const juce::int64 chunkEnd = body + juce::int64(size);

        if (id == chunkName("FVER")) {
            hasVersion = true;
            const int version = in.readIntBigEndian();
            if (version != 0 && version != int(0xa2805140))
                break;
        } else if (id == chunkName("COMM")) {
            if (hasType || hasData)
                return refuse(hasData ? "a COMM chunk after the sound data" : "two COMM chunks");
            if (size < 18 || body + 18 > m_fileSize)
                return refuse("a cut COMM chunk");
            const int channels = in.readShortBigEndian(); // as JUCE reads it: above 32767 is negative
            // Unsigned: a count of 2^32-1 is no refusal but a claim the sound's bytes cut down.
            declaredFrames = juce::int64(juce::uint32(in.readIntBigEndian()));
            const int bits = in.readShortBigEndian();
            juce::uint8 rateBytes[10];
            in.read(rateBytes, 10);
            const int byte0 = rateBytes[0];
            if ((byte0 & 0x80) != 0 || byte0 <= 0x3F || byte0 > 0x40 || (byte0 == 0x40 && rateBytes[1] > 0x1C))
                return refuse("a sample rate out of range");
            juce::uint32 rate = juce::ByteOrder::bigEndianInt(rateBytes + 2);
            rate >>= (16414 - juce::ByteOrder::bigEndianShort(rateBytes));
            bool isFloat = false;
            if (size > 18) {
                if (body + 22 > m_fileSize)
                    return refuse("a cut COMM chunk");
                const int compression = in.readInt();
                if (compression == chunkName("fl32") || compression == chunkName("FL32"))
                    isFloat = true;
                else if (compression != chunkName("NONE") && compression != chunkName("twos")
                         && compression != chunkName("sowt"))
                    return refuse("compressed samples (" + nameOf(compression) + ")");
            }
            if (!checkLayout(channels, double(int(rate)), bits, isFloat))
                return;
            hasType = true;
        } else if (id == chunkName("SSND")) {
            if (hasData || !hasType)
                return refuse(hasData ? "two SSND chunks" : "sound data before the COMM chunk");
            if (body + 8 > m_fileSize)
                return refuse("a cut SSND chunk");
            const int offset = in.readIntBigEndian();
            if (offset < 0)
                return refuse("a negative sound data offset");
            // The sound lies between the offset and the chunk's end (JUCE counts the offset
            // and block-size fields in); the bytes present may cut it shorter still.
            setFrames(juce::int64(size) - 8 - offset, body + 8 + offset, declaredFrames);
            hasData = true;
        } else if (id == chunkName("INST")) {
            if (chunkEnd > m_fileSize)
                return refuse("an INST chunk that runs past the end of the file");
        } else if (id == chunkName("cate")) {
            // Shorter than its fixed field, JUCE reads the rest of the file for its text.
            if (size < 4)
                return refuse("a damaged category chunk");
        } else if (id != chunkName("MARK") && id != chunkName("COMT") && id != chunkName("basc")) {
            if ((hasVersion && hasData && hasType) || in.isExhausted())
                break;
        }
        in.setPosition(chunkEnd + (chunkEnd & 1));
    }
    if (!hasType)
        return refuse("no COMM chunk");
    if (!hasData)
        return refuse("no sound data");
}
