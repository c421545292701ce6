#include "platform/ffmpeg/ChunkWalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zem {
namespace ffmpeg {

namespace {

bool is(const uint8_t* id, const char* name)
{
    return std::memcmp(id, name, 4) == 0;
}

uint32_t littleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

/** Whether four bytes can name a chunk: printable ASCII, as every chunk id is. */
bool isChunkId(const uint8_t* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] >= 0x7F)
            return false;
    return true;
}

/** A chunk id for a message: its four bytes, those that are no printable ASCII as '?'. */
std::string nameOf(const uint8_t* id)
{
    std::string name;
    for (int i = 0; i < 4; ++i)
        name += id[i] >= 0x20 && id[i] < 0x7F ? char(id[i]) : '?';
    return name;
}

/** A file read with pread, opened without blocking (a named pipe would wait for a writer). */
class FileSource : public ChunkWalk::Source
{
public:
    explicit FileSource(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        struct stat info = {};
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_size = m_fd >= 0 ? int64_t(info.st_size) : 0;
    }
    ~FileSource() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int64_t size() override { return m_size; }

    int64_t read(int64_t offset, uint8_t* dest, int64_t count) override
    {
        if (m_fd < 0)
            return 0;
        int64_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(m_fd, dest + done, size_t(count - done), off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

private:
    int m_fd = -1;
    int64_t m_size = 0;
};

// The genres JUCE's AIFF reader knows a category field by: their fields are longer.
const char* const kAppleGenres[] = {"Rock/Blues",   "Electronic/Dance",  "Jazz",       "Urban",
                                    "World/Ethnic", "Cinematic/New Age", "Orchestral", "Country/Folk",
                                    "Experimental", "Other Genre"};

} // namespace

/** A few kilobytes of the file at a time: a walk over many small chunks costs few reads. */
class ChunkWalk::Window
{
public:
    explicit Window(Source& source)
        : m_source(source)
    {
    }

    /** count bytes (at most the window's size) at offset into dest; false when the file holds fewer. */
    bool get(int64_t offset, uint8_t* dest, int count)
    {
        if (offset < m_start || offset + count > m_start + m_length) {
            m_start = offset;
            m_length = std::max<int64_t>(0, m_source.read(offset, m_bytes, int64_t(sizeof m_bytes)));
        }
        if (offset + count > m_start + m_length)
            return false;
        std::memcpy(dest, m_bytes + (offset - m_start), size_t(count));
        return true;
    }

    /** The byte at offset, or -1 past the end of the file. */
    int byteAt(int64_t offset)
    {
        uint8_t byte = 0;
        return get(offset, &byte, 1) ? byte : -1;
    }

private:
    Source& m_source;
    uint8_t m_bytes[4096];
    int64_t m_start = 0;
    int64_t m_length = 0;
};

ChunkWalk ChunkWalk::ofFile(const std::string& path)
{
    FileSource source(path.compare(0, 5, "file:") == 0 ? path.substr(5) : path);
    return of(source);
}

ChunkWalk ChunkWalk::of(Source& source)
{
    ChunkWalk walk;
    walk.m_fileSize = std::max<int64_t>(0, source.size());
    walk.m_readable = walk.m_fileSize;
    Window window(source);
    uint8_t head[12];
    if (!window.get(0, head, 12))
        return walk;
    const bool riff = is(head, "RIFF") || is(head, "RIFX");
    const bool riff64 = is(head, "RF64") || is(head, "BW64");
    if ((riff || riff64) && is(head + 8, "WAVE")) {
        walk.m_kind = Kind::Wave;
        walk.walk(window, is(head, "RIFX"), riff64);
    } else if (is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC"))) {
        walk.m_kind = Kind::Aiff;
        walk.walk(window, true, false);
    }
    return walk;
}

const char* ChunkWalk::kindName() const
{
    switch (m_kind) {
    case Kind::Wave: return "WAV";
    case Kind::Aiff: return "AIFF";
    case Kind::None: break;
    }
    return "";
}

void ChunkWalk::refuse(const std::string& why)
{
    if (m_problem.empty())
        m_problem = why;
}

/** What the walk learns of the sound: its layout and where its bytes lie. */
struct ChunkWalk::Sound
{
    bool haveFormat = false;
    bool haveSound = false;
    int64_t at = -1;             ///< the sound chunk's header
    int64_t bytes = 0;           ///< bytes of sound the file holds
    int64_t end = 0;             ///< where they end
    int64_t declaredFrames = -1; ///< an AIFF's COMM count (IMA4: its blocks)
    int blockBytes = 0;          ///< bytes of one block of frames; 0 when unknown
    int framesPerBlock = 1;      ///< IMA4 packs 64 frames into each block
    bool streamed = false;       ///< a streaming writer's size: the sound may still be growing
};

int64_t ChunkWalk::mostChunks(int64_t fileSize)
{
    // Music files hold a few dozen chunks; a thousand more, and one for each 64 KB.
    return 1024 + std::max<int64_t>(0, fileSize) / 65536;
}

void ChunkWalk::refuseTooManyChunks()
{
    refuse("it holds more than " + std::to_string(mostChunks(m_fileSize)) + " chunks in its "
           + std::to_string(m_fileSize) + " bytes");
}

void ChunkWalk::walk(Window& window, bool bigEndian, bool sizesInDs64)
{
    Sound sound;
    walkChunks(window, bigEndian, sizesInDs64, sound);
    if (!isDamaged())
        judgeSound(sound);
}

// The whole file, not only what the RIFF or FORM size claims: FFmpeg reads WAV chunks up
// to the end of the file, whatever the RIFF size says.
void ChunkWalk::walkChunks(Window& window, bool bigEndian, bool sizesInDs64, Sound& sound)
{
    const bool wave = m_kind == Kind::Wave;
    const char* const formatId = wave ? "fmt " : "COMM";
    const char* const soundId = wave ? "data" : "SSND";
    const int64_t most = mostChunks(m_fileSize);
    int64_t ds64SoundSize = -1;
    int64_t chunks = 0;
    // The chunk before the one walked, and where the chunk list first stopped making sense.
    int64_t previousAt = -1;
    uint8_t previousId[4] = {};
    bool previousOdd = false;
    std::string lost;
    int64_t offset = 12;
    while (offset < m_fileSize) {
        uint8_t header[8];
        if (!window.get(offset, header, 8)) {
            // Less than a chunk header at the end: nothing a reader could take.
            m_readable = offset;
            return;
        }
        if (++chunks > most) {
            refuseTooManyChunks();
            return;
        }
        if (lost.empty() && !isChunkId(header)) {
            // After the whole sound readers are shown nothing from here on; before it, the
            // walk goes on as theirs do, and names this place if a chunk then claims too much.
            if (sound.haveFormat && sound.haveSound) {
                m_readable = offset;
                return;
            }
            lost = "its chunk list stops making sense at byte " + std::to_string(offset);
            if (previousAt >= 0) {
                lost += ", after its " + nameOf(previousId) + " chunk at byte " + std::to_string(previousAt);
                uint8_t unpadded[4];
                if (previousOdd && window.get(offset - 1, unpadded, 4) && isChunkId(unpadded))
                    lost += ", whose pad byte is missing";
            }
        }
        const uint32_t stated = bigEndian ? bigEndian32(header + 4) : littleEndian32(header + 4);
        const int64_t body = offset + 8;
        const int64_t left = m_fileSize - body;
        if (is(header, soundId)) {
            sound.haveSound = true;
            sound.at = offset;
            // RF64 and BW64 take the sound's size from their ds64 chunk, whatever the chunk states.
            const int64_t size = sizesInDs64 ? ds64SoundSize : int64_t(stated);
            const bool streamed = wave && !sizesInDs64 && (stated == 0 || stated == 0xFFFFFFFF);
            const bool restOfFile = streamed || size < 0 || size > left;
            int64_t start = body;
            uint8_t field[4];
            const bool offsetRead = !wave && window.get(body, field, 4);
            // An AIFF's sound starts where its offset field says, after it and the block size.
            if (!wave)
                start = offsetRead ? body + 8 + int64_t(bigEndian32(field)) : m_fileSize;
            const int64_t end = restOfFile ? m_fileSize : body + size;
            sound.bytes = std::max<int64_t>(0, end - start);
            sound.end = end;
            sound.streamed = streamed;
            // A streaming writer's file may hold no sound yet; a header that gives it none is damaged.
            if (sound.bytes == 0 && !streamed) {
                std::string why =
                    "its " + nameOf(header) + " chunk at byte " + std::to_string(offset) + " holds no sound";
                if (sizesInDs64 && ds64SoundSize == 0)
                    why += ": its ds64 chunk gives it 0 bytes";
                else if (offsetRead && start > body + 8)
                    why += ": its offset puts the sound at byte " + std::to_string(start) + ", and the "
                        + (restOfFile ? "file" : "chunk") + " ends at byte " + std::to_string(end);
                refuse(why);
                return;
            }
            if (restOfFile) {
                // TagLib takes a data size of 0 at its word and walks on behind it: whatever
                // it would find there counts.
                if (streamed && stated == 0)
                    countChunksFrom(window, body, bigEndian, chunks);
                return;
            }
            offset = body + size + (size & 1);
            previousAt = sound.at;
            std::memcpy(previousId, header, 4);
            previousOdd = (size & 1) != 0;
            continue;
        }
        if (int64_t(stated) > left) {
            if (sound.haveFormat && sound.haveSound) {
                m_readable = offset;
                return;
            }
            if (!lost.empty())
                refuse(lost);
            else
                refuse("its " + nameOf(header) + " chunk at byte " + std::to_string(offset) + " claims "
                       + std::to_string(stated) + " bytes, " + std::to_string(int64_t(stated) - left)
                       + " more than the file holds");
            return;
        }
        if (is(header, formatId)) {
            sound.haveFormat = true;
            readLayout(window, body, stated, bigEndian, sound);
        }
        if (sizesInDs64 && is(header, "ds64") && stated >= 16) {
            uint8_t size[8];
            if (window.get(body + 8, size, 8)) {
                const uint64_t value = uint64_t(littleEndian32(size)) | uint64_t(littleEndian32(size + 4)) << 32;
                ds64SoundSize = value > uint64_t(INT64_MAX) ? -1 : int64_t(value);
            }
        }
        if (!wave && is(header, "cate") && !categoryFits(window, body, stated)) {
            // After the whole sound, readers are not shown it, as a chunk the file cuts short.
            if (sound.haveFormat && sound.haveSound) {
                m_readable = offset;
                return;
            }
            refuse("its cate chunk at byte " + std::to_string(offset) + " ends inside a category field");
            return;
        }
        previousAt = offset;
        std::memcpy(previousId, header, 4);
        previousOdd = (stated & 1) != 0;
        offset = body + int64_t(stated) + (stated & 1);
    }
}

/**
    Goes on counting chunk headers from offset on as TagLib walks them: up to the first one
    that names no chunk (sound, silence among it, mostly) or claims more than the file holds.
*/
void ChunkWalk::countChunksFrom(Window& window, int64_t offset, bool bigEndian, int64_t chunks)
{
    const int64_t most = mostChunks(m_fileSize);
    uint8_t header[8];
    while (window.get(offset, header, 8) && isChunkId(header)) {
        if (++chunks > most) {
            refuseTooManyChunks();
            return;
        }
        const uint32_t stated = bigEndian ? bigEndian32(header + 4) : littleEndian32(header + 4);
        if (int64_t(stated) > m_fileSize - offset - 8)
            return;
        offset += 8 + int64_t(stated) + (stated & 1);
    }
}

/** The layout a format chunk (WAV's "fmt ", AIFF's COMM) gives the sound's frames. */
void ChunkWalk::readLayout(Window& window, int64_t body, uint32_t stated, bool bigEndian, Sound& sound) const
{
    auto number16 = [&](const uint8_t* p) { return bigEndian ? int(p[0]) << 8 | p[1] : int(p[1]) << 8 | p[0]; };
    if (m_kind == Kind::Wave) {
        uint8_t format[16];
        if (stated < 16 || !window.get(body, format, 16))
            return;
        int tag = number16(format);
        const int channels = number16(format + 2);
        const int bits = number16(format + 14);
        uint8_t subFormat[2];
        if (tag == 0xFFFE && stated >= 26 && window.get(body + 24, subFormat, 2))
            tag = number16(subFormat);
        // Uncompressed integers and floats; other codecs' frames are not counted here.
        if ((tag == 1 || tag == 3) && channels > 0 && bits > 0)
            sound.blockBytes = channels * ((bits + 7) / 8);
        return;
    }
    uint8_t comm[22];
    if (stated < 18 || !window.get(body, comm, 18))
        return;
    const int channels = int(int16_t(uint16_t(number16(comm))));
    sound.declaredFrames = int64_t(bigEndian32(comm + 2));
    const int bits = int(int16_t(uint16_t(number16(comm + 6))));
    const char* compression = "NONE";
    if (stated >= 22 && window.get(body + 18, comm + 18, 4))
        compression = reinterpret_cast<const char*>(comm + 18);
    const uint8_t* type = reinterpret_cast<const uint8_t*>(compression);
    int sampleBytes = 0;
    if (is(type, "NONE") || is(type, "twos") || is(type, "sowt") || is(type, "raw "))
        sampleBytes = bits > 0 ? (bits + 7) / 8 : 0; // AIFF pads samples to whole bytes
    else if (is(type, "in24"))
        sampleBytes = 3;
    else if (is(type, "in32") || is(type, "fl32") || is(type, "FL32"))
        sampleBytes = 4;
    else if (is(type, "fl64") || is(type, "FL64"))
        sampleBytes = 8;
    else if (is(type, "alaw") || is(type, "ALAW") || is(type, "ulaw") || is(type, "ULAW"))
        sampleBytes = 1;
    if (channels <= 0)
        return;
    if (is(type, "ima4")) {
        // 34 bytes of each channel carry 64 frames; COMM counts these blocks.
        sound.blockBytes = 34 * channels;
        sound.framesPerBlock = 64;
    } else if (sampleBytes > 0) {
        sound.blockBytes = channels * sampleBytes;
    }
}

void ChunkWalk::judgeSound(const Sound& sound)
{
    if (!sound.haveSound || sound.blockBytes <= 0)
        return;
    int64_t frames = sound.bytes / sound.blockBytes * sound.framesPerBlock;
    if (frames == 0 && !sound.streamed) {
        refuse("its " + std::string(m_kind == Kind::Wave ? "data" : "SSND") + " chunk at byte "
               + std::to_string(sound.at) + " holds " + std::to_string(sound.bytes) + " bytes of sound, less than "
               + (sound.framesPerBlock > 1 ? "one block of " : "one frame of ") + std::to_string(sound.blockBytes));
        return;
    }
    if (sound.declaredFrames >= 0)
        frames = std::min(frames, sound.declaredFrames * sound.framesPerBlock);
    m_soundFrames = frames;
    // A copy cut inside a frame: readers are shown the whole frames (FFmpeg refuses a track
    // whose last packet holds part of one).
    const int64_t part = sound.bytes % sound.blockBytes;
    if (part > 0 && sound.end == m_fileSize && m_readable == m_fileSize)
        m_readable = m_fileSize - part;
}

/**
    Whether JUCE's AIFF reader stays within a category chunk of size bytes at body. It
    skips a 4-byte head (a chunk shorter than that makes it read the rest of the file),
    then takes the rest as fields of text: a field whose first three bytes are a capital
    and two small letters is a category, then the next field starts 50 bytes on (118
    after a genre); an empty field may be followed by a category 50, 118 or 168 bytes on.
    It tests a field's bytes one by one without looking where the chunk ends: the steps
    here are its own, and fail where it would read past the chunk.
*/
bool ChunkWalk::categoryFits(Window& window, int64_t body, int64_t size) const
{
    if (size < 4)
        return false;
    const int64_t start = body + 4;
    const int64_t end = size - 4; // the chunk lies within the file: JUCE reads all of it
    auto at = [&](int64_t i) { return i < end ? window.byteAt(start + i) : 0; };
    bool past = false;
    auto isCategory = [&](int64_t i) {
        for (int k = 0; k < 3; ++k) {
            if (i + k >= end) {
                past = true;
                return false;
            }
            const int c = window.byteAt(start + i + k);
            if (!(k == 0 ? c >= 'A' && c <= 'Z' : c >= 'a' && c <= 'z'))
                return false;
        }
        return true;
    };
    // A category is a genre when its text, decoded as JUCE decodes UTF-8 up to the
    // first zero or the end of the chunk, is one of the genres.
    auto isGenre = [&](int64_t i) {
        for (const char* genre : kAppleGenres) {
            int64_t p = i;
            bool same = true;
            for (const char* g = genre;; ++g) {
                uint32_t c = uint32_t(at(p++));
                if (c >= 0x80) {
                    uint32_t mask = 0x7F;
                    uint32_t bit = 0x40;
                    int extra = 0;
                    while ((c & bit) != 0 && bit > 0x8) {
                        mask >>= 1;
                        ++extra;
                        bit >>= 1;
                    }
                    c &= mask;
                    while (--extra >= 0 && (uint32_t(at(p)) & 0xC0) == 0x80)
                        c = (c << 6) | (uint32_t(at(p++)) & 0x3F);
                }
                if (c != uint32_t(uint8_t(*g))) {
                    same = false;
                    break;
                }
                if (c == 0)
                    break;
            }
            if (same)
                return true;
        }
        return false;
    };
    int64_t i = 0;
    while (i < end) {
        const bool genre = isCategory(i) && isGenre(i);
        if (past)
            return false;
        i += genre ? 118 : 50;
        if (i < end && at(i) == 0) {
            // Each test is guarded by the reader itself: none of these reads past the chunk.
            if (i + 52 < end && isCategory(i + 50))
                i += 50;
            else if (i + 120 < end && isCategory(i + 118))
                i += 118;
            else if (i + 170 < end && isCategory(i + 168))
                i += 168;
        }
    }
    return true;
}

} // namespace ffmpeg
} // namespace zem
