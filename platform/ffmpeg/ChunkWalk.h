#pragma once
// The chunks of a WAV or AIFF file, walked to the end of the file and checked against
// its size before any reader of the file's bytes is given it.
#include <cstdint>
#include <string>

namespace zem {
namespace ffmpeg {

/**
    The chunks of a WAV file (RIFF, RIFX, RF64 or BW64 holding WAVE) or an AIFF file (FORM
    holding AIFF or AIFC), walked from the first to the end of the file.

    The readers the program hands such files to believe a chunk's stated size: FFmpeg
    allocates some chunks by it and walks a LIST to its stated end, allocating each entry
    it finds there, so a 376-byte WAV whose LIST claims 2 GB costs it close to a gigabyte
    at every open; JUCE sizes allocations and text reads by it. A chunk that runs past
    the end of the file makes the file damaged (isDamaged()), with two exceptions that
    files DJs play really have:
    - the sound chunk ("data", "SSND") may state more than the file holds (a cut copy or
      download), or, in a WAV, 0 or 0xFFFFFFFF as streaming writers leave it: the rest of
      the file is sound, and the walk ends there, as FFmpeg's does;
    - a chunk after the whole sound (its format and sound chunks) may be cut short by the
      end of the file, as an interrupted copy leaves it: readers are then given the file
      up to that chunk (readableSize()), so the sound plays and no reader meets the chunk.
      The same holds for what follows the sound where the chunk list stops making sense
      (a chunk of odd size without its pad byte), and for a sound that the end of the
      file cuts inside a frame: readers are given its whole frames.
    An AIFF category chunk ("cate") is damaged where JUCE's reader, which walks its fields
    without looking where the chunk ends, would read past it; after the whole sound it is
    left out of the readers' view as a cut chunk is. Where a chunk before the sound claims
    too much after the chunk list stopped making sense, the report names that place, not
    the chunk a misread header seems to name.

    A file is damaged too when its sound holds not one whole frame (an RF64 whose ds64
    chunk gives the sound 0 bytes, an AIFF whose sound starts past the end of its SSND
    chunk): every reader would open it as a track of no length. (A WAV with a streaming
    writer's size may hold no sound yet, as a recording just begun: it is opened as empty.)
    And a file of more chunks
    than any music file has for its size (a million empty chunks in 8 MB) is damaged:
    TagLib keeps a record of every chunk, some hundred bytes each.

    The walk reads chunk headers, the format chunk's layout and a category chunk's fields
    through a small buffer of its own and allocates nothing but its reports. Any thread.
*/
class ChunkWalk
{
public:
    /** The bytes of a file as the walk reads them. */
    class Source
    {
    public:
        virtual ~Source() = default;
        /** The file's size in bytes. */
        virtual int64_t size() = 0;
        /** Copies up to count bytes at offset into dest; the number copied, 0 at the end or on an error. */
        virtual int64_t read(int64_t offset, uint8_t* dest, int64_t count) = 0;
    };

    enum class Kind
    {
        None, ///< neither WAV nor AIFF: nothing of it is walked
        Wave,
        Aiff
    };

    /**
        Walks the file at path (after a leading "file:", as FFmpeg names local files). A
        file that cannot be opened or is not a regular file is walked as Kind::None: its
        readers find that out themselves. Never blocks on a named pipe.
    */
    static ChunkWalk ofFile(const std::string& path);
    /** Walks the bytes a source gives. */
    static ChunkWalk of(Source& source);

    Kind kind() const { return m_kind; }
    /** "WAV" or "AIFF" for messages; empty for Kind::None. */
    const char* kindName() const;

    /** True when no reader may be given the file; problem() says why. */
    bool isDamaged() const { return !m_problem.empty(); }
    /** Why the file is damaged, as the end of a sentence ("its LIST chunk at byte 60 claims ..."). */
    const std::string& problem() const { return m_problem; }

    int64_t fileSize() const { return m_fileSize; }
    /** The bytes from the start that readers may be given: the whole file, or up to a
        chunk after the sound that the end of the file cuts short, or up to the last whole
        frame of a sound the end of the file cuts. */
    int64_t readableSize() const { return m_readable; }
    /** True when readableSize() leaves the end of the file out. */
    bool isCutShort() const { return m_readable < m_fileSize; }

    /**
        The whole frames of sound the file holds (no more than an AIFF's COMM chunk
        declares), for uncompressed samples and AIFF-C's A-law, mu-law and IMA4; -1 where
        the walk cannot tell (other compressed samples, no format or sound chunk, a
        damaged file). What a track's length is to be taken from, whatever a header claims.
    */
    int64_t soundFrames() const { return m_soundFrames; }

    /** The most chunks a file of the given size may hold: far more than music files have. */
    static int64_t mostChunks(int64_t fileSize);

private:
    class Window;
    struct Sound;

    ChunkWalk() = default;
    void walk(Window& window, bool bigEndian, bool sizesInDs64);
    void walkChunks(Window& window, bool bigEndian, bool sizesInDs64, Sound& sound);
    void readLayout(Window& window, int64_t body, uint32_t stated, bool bigEndian, Sound& sound) const;
    void countChunksFrom(Window& window, int64_t offset, bool bigEndian, int64_t chunks);
    void judgeSound(const Sound& sound);
    void refuseTooManyChunks();
    bool categoryFits(Window& window, int64_t body, int64_t size) const;
    void refuse(const std::string& why);

    Kind m_kind = Kind::None;
    std::string m_problem;
    int64_t m_fileSize = 0;
    int64_t m_readable = 0;
    int64_t m_soundFrames = -1;
};

} // namespace ffmpeg
} // namespace zem
