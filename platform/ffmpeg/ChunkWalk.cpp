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

// The whole file, not only what the RIFF or FORM size claims: FFmpeg reads WAV chunks up
// to the end of the file, whatever the RIFF size says.
void ChunkWalk::walk(Window& window, bool bigEndian, bool sizesInDs64)
{
    const bool wave = m_kind == Kind::Wave;
    const char* const formatId = wave ? "fmt " : "COMM";
    const char* const soundId = wave ? "data" : "SSND";
    bool haveFormat = false;
    bool haveSound = false;
    int64_t ds64SoundSize = -1;
    int64_t offset = 12;
    while (offset < m_fileSize) {
        uint8_t header[8];
        if (!window.get(offset, header, 8)) {
            // Less than a chunk header at the end: nothing a reader could take.
            m_readable = offset;
            return;
        }
        const uint32_t stated = bigEndian ? bigEndian32(header + 4) : littleEndian32(header + 4);
        const int64_t body = offset + 8;
        const int64_t left = m_fileSize - body;
        if (is(header, soundId)) {
            haveSound = true;
            // RF64 and BW64 take the sound's size from their ds64 chunk, whatever the chunk states.
            const int64_t size = sizesInDs64 ? ds64SoundSize : int64_t(stated);
            const bool streamed = wave && !sizesInDs64 && (stated == 0 || stated == 0xFFFFFFFF);
            if (streamed || size < 0 || size > left)
                return; // the rest of the file is sound
            offset = body + size + (size & 1);
            continue;
        }
        if (int64_t(stated) > left) {
            if (haveFormat && haveSound) {
                m_readable = offset;
                return;
            }
            refuse("its " + nameOf(header) + " chunk at byte " + std::to_string(offset) + " claims "
                   + std::to_string(stated) + " bytes, " + std::to_string(int64_t(stated) - left)
                   + " more than the file holds");
            return;
        }
        if (is(header, formatId))
            haveFormat = true;
        if (sizesInDs64 && is(header, "ds64") && stated >= 16) {
            uint8_t size[8];
            if (window.get(body + 8, size, 8)) {
                const uint64_t value = uint64_t(littleEndian32(size)) | uint64_t(littleEndian32(size + 4)) << 32;
                ds64SoundSize = value > uint64_t(INT64_MAX) ? -1 : int64_t(value);
            }
        }
        if (!wave && is(header, "cate") && !categoryFits(window, body, stated)) {
            refuse("its cate chunk at byte " + std::to_string(offset) + " ends inside a category field");
            return;
        }
        offset = body + int64_t(stated) + (stated & 1);
    }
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
