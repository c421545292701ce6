#pragma once
// The entries of an M3U playlist, read as the FMOD layer serves them ("FILE" tags).
#include <cstddef>
#include <string>
#include <vector>

namespace zem {
namespace fmod {

/**
    Reads an M3U playlist's bytes, in one piece or in any number of pieces, into its
    entries in file order: one per line that is neither blank nor a "#" line (comments
    and "#EXTINF:" lines). Lines end in LF, CR LF or CR; blanks and tabs around an entry
    are trimmed; a "file://" URL becomes its path (host dropped, %XX decoded but for
    control characters other than the tab). Each
    line is read as UTF-8 when it is valid UTF-8, else as Latin-1; entries are UTF-8.

    A NUL byte or a line longer than kMostLineBytes marks the file as damaged: reading
    stops, and damagedLine() and damage() tell where and why.
*/
class M3uEntryReader
{
public:
    /** The longest line a playlist may have, in bytes without its line end. */
    static constexpr size_t kMostLineBytes = 4096;

    /** Reads the next bytes; false once the playlist is damaged. */
    bool feed(const char* data, size_t size);
    /** Ends the input (the last line may lack its line end); false when damaged. */
    bool finish();

    /** The entries read so far. */
    const std::vector<std::string>& entries() const { return m_entries; }
    /** The 1-based number of the damaged line, 0 while not damaged. */
    size_t damagedLine() const { return m_damagedLine; }
    /** Why the playlist is damaged; empty while it is not. */
    const std::string& damage() const { return m_damage; }

    /**
        Reads the playlist file at path. False when it cannot be read (damage() then
        says so, with damagedLine() 0) or is damaged.
    */
    bool readFile(const std::string& path);

    /**
        For a writer: the line that this reader reads back as exactly entry (UTF-8), the
        entry itself where it can stand as it is, else a "file://" URL of it (blanks or a
        tab at its end). False when no line does: a line end or a NUL in it, a relative
        entry that would not read back plainly, or a line longer than kMostLineBytes.
    */
    static bool lineForEntry(const std::string& entry, std::string& line);
    /**
        For a writer: text (UTF-8, such as "#EXTINF:...") as one line: each line break (LF,
        CR LF or CR) folded into one blank, NULs dropped, cut to kMostLineBytes at a
        character boundary, so it can never split into a second line or damage the file.
    */
    static std::string commentLine(const std::string& text);

private:
    void endLine();
    bool fail(const char* why);

    std::vector<std::string> m_entries;
    std::string m_line;
    size_t m_lineNumber = 1;
    size_t m_damagedLine = 0;
    std::string m_damage;
    bool m_afterCr = false;
    bool m_finished = false;
};

} // namespace fmod
} // namespace zem
