/*
 * Playlist bytes go through feed(), which gathers them in m_line until a line end; endLine() then
 * trims the line, decodes a file URL, settles the encoding and appends the entry. The line in
 * progress, its number and the CR flag are members, so a chunk may end anywhere, even between CR
 * and LF. finish() has to follow the last feed(), since a last line without a line end still waits
 * in m_line. The first damage is final. For writers, lineForEntry() proves its result by running
 * it through a fresh reader.
 */
#include "platform/fmod/M3uEntryReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zem {
namespace fmod {

namespace {

bool isValidUtf8(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned int code;
        // 0xC0 and 0xC1 could start only overlong two-byte forms, so the range begins at 0xC2 and
        // the check after the loop needs no two-byte case.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07u;
        } else
            return false;
        // A character takes more + 1 bytes; text that breaks off inside one is refused here,
        // before p[i] could run past the end.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

// Latin-1 byte values are the code points themselves, so a byte from 0x80 up becomes two: 0xE9
// gives C3 A9.
std::string latin1ToUtf8(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            text.push_back(char(c));
        else {
            text.push_back(char(0xC0 | (c >> 6)));
            text.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// "file://host/path" and "file:///path" give the path, its %XX escapes decoded (but for
// control characters other than the tab: an entry never holds a NUL or a line end). Other
// texts stay as they are.
std::string pathOfFileUrl(const std::string& entry)
{
    static const char kScheme[] = "file://";
    const size_t schemeLength = sizeof kScheme - 1;
    if (entry.size() < schemeLength)
        return entry;
    for (size_t i = 0; i < schemeLength; ++i)
        if (char(std::tolower(static_cast<unsigned char>(entry[i]))) != kScheme[i])
            return entry;
    const size_t slash = entry.find('/', schemeLength);
    if (slash == std::string::npos)
        return entry;
    std::string path;
    path.reserve(entry.size() - slash);
    for (size_t i = slash; i < entry.size(); ++i) {
        if (entry[i] == '%' && i + 2 < entry.size()) {
            const int high = hexValue(entry[i + 1]);
            const int low = hexValue(entry[i + 2]);
            const int code = high * 16 + low;
            // "%2F" gives 2 * 16 + 15 = 47, a slash. Both digits are tested because hexValue()
            // gives -1 for a non-digit: "%3G" would come out as 47 too. A refused escape is copied
            // as it stands.
            if (high >= 0 && low >= 0 && (code >= 0x20 || code == '\t')) {
                path.push_back(char(code));
                i += 2;
                continue;
            }
        }
        path.push_back(entry[i]);
    }
    return path;
}

} // namespace

bool M3uEntryReader::fail(const char* why)
{
    // endLine() has already counted the finished lines, so m_lineNumber is the line being
    // gathered.
    m_damagedLine = m_lineNumber;
    m_damage = why;
    m_line.clear();
    return false;
}

void M3uEntryReader::endLine()
{
    // The swap empties m_line ahead of the early returns, so a skipped line leaves nothing behind
    // for the next one.
    std::string line;
    line.swap(m_line);
    // A byte order mark counts only on the first line. It goes before the '#' test, which would
    // otherwise take a marked "#EXTM3U" for an entry.
    if (m_lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
    ++m_lineNumber;
    size_t first = 0;
    size_t last = line.size();
    while (first < last && isBlank(line[first]))
        ++first;
    while (last > first && isBlank(line[last - 1]))
        --last;
    if (first == last || line[first] == '#')
        return;
    // Trimming comes before decoding, so a "%20" at the end of a URL survives as a blank;
    // lineForEntry() relies on this order.
    std::string entry = pathOfFileUrl(line.substr(first, last - first));
    if (entry.empty())
        return;
    // The check sees the decoded text, so a lone "%E9" in a URL is taken as Latin-1 as well.
    m_entries.push_back(isValidUtf8(entry) ? std::move(entry) : latin1ToUtf8(entry));
}

bool M3uEntryReader::feed(const char* data, size_t size)
{
    // Bytes that come after finish() are ignored, and the result is still true.
    if (m_damagedLine != 0 || m_finished)
        return m_damagedLine == 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            // The LF of a CR LF pair ended its line at the CR already.
            if (!m_afterCr)
                endLine();
            m_afterCr = false;
            continue;
        }
        m_afterCr = false;
        if (c == '\r') {
            endLine();
            m_afterCr = true;
            continue;
        }
        if (c == '\0')
            return fail("NUL byte");
        // The test comes before the byte is added: 4096 bytes pass, the 4097th damages the line.
        if (m_line.size() >= kMostLineBytes)
            return fail("line longer than 4096 bytes");
        m_line.push_back(c);
    }
    return true;
}

bool M3uEntryReader::finish()
{
    if (m_damagedLine != 0)
        return false;
    if (!m_finished && !m_line.empty())
        endLine();
    m_finished = true;
    return true;
}

bool M3uEntryReader::lineForEntry(const std::string& entry, std::string& line)
{
    // What this reader makes of a line is the judge: a line is offered only when it reads back
    // as exactly the entry.
    const auto readsBackAs = [&entry](const std::string& candidate) {
        if (candidate.size() > kMostLineBytes)
            return false;
        M3uEntryReader reader;
        return reader.feed(candidate.data(), candidate.size()) && reader.finish() && reader.entries().size() == 1
            && reader.entries().front() == entry;
    };
    // An entry such as "#a" or " a" fails here, since the reader would skip or trim it.
    if (readsBackAs(entry)) {
        line = entry;
        return true;
    }
    // Blanks and tabs at the end of an absolute path survive as a URL, where they are escaped.
    if (entry.empty() || entry.front() != '/')
        return false;
    std::string url = "file://";
    url.reserve(url.size() + entry.size() + 8);
    // '%' must be escaped too, or the reader would decode a "%41" in the path to "A".
    for (char c : entry) {
        if (c == '%')
            url += "%25";
        else if (c == ' ')
            url += "%20";
        else if (c == '\t')
            url += "%09";
        else
            url.push_back(c);
    }
    if (!readsBackAs(url))
        return false;
    line = std::move(url);
    return true;
}

std::string M3uEntryReader::commentLine(const std::string& text)
{
    std::string line;
    line.reserve(std::min(text.size(), kMostLineBytes));
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF is one break.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            line.push_back(' ');
        } else if (c != '\0')
            line.push_back(c);
    }
    if (line.size() > kMostLineBytes) {
        // Cut before a UTF-8 continuation byte, never inside a character.
        size_t end = kMostLineBytes;
        // line[end] is the first byte to go. If a three-byte character starts at 4095, line[4096]
        // is a continuation byte, so end steps back to 4095 and the whole character is dropped.
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        line.resize(end);
    }
    return line;
}

bool M3uEntryReader::readFile(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        m_damage = "cannot be read";
        return false;
    }
    char buffer[65536];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (got > 0 && !feed(buffer, got))
            return false;
        // A short read means end of file or an error, and only ferror() tells them apart. Bytes
        // read before an error have been fed already, so entries() may hold some.
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) {
                m_damage = "cannot be read";
                return false;
            }
            break;
        }
    }
    return finish();
}

} // namespace fmod
} // namespace zem
