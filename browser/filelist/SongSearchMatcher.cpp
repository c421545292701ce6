#include "browser/filelist/SongSearchMatcher.h"

#include <QStringRef>
#include <QStringView>

#include <utility>

namespace {

// A field's text without copying it (Song::get returns by value); the file name is not stored apart.
const QString* songSearchFieldText(const Song& song, int field)
{
    switch (field) {
    case Song::Title: return &song.title();
    case Song::Artist: return &song.artist();
    case Song::Album: return &song.album();
    case Song::Year: return &song.year();
    case Song::Track: return &song.track();
    case Song::Genre: return &song.genre();
    case Song::Custom1: return &song.custom1();
    case Song::Custom2: return &song.custom2();
    case Song::Custom3: return &song.custom3();
    case Song::Type: return &song.type();
    case Song::Label: return &song.label();
    case Song::Length: return &song.length();
    case Song::Bitrate: return &song.bitrate();
    case Song::Key: return &song.key();
    case Song::Bpm: return &song.bpm();
    default: return nullptr;
    }
}

/** The word in lower case when it is all ASCII (compared the fast way); empty otherwise. */
QString asciiLowerOf(const QString& word)
{
    QString lower = word;
    for (QChar& c : lower) {
        const ushort u = c.unicode();
        if (u >= 0x80)
            return QString();
        if (u >= 'A' && u <= 'Z')
            c = QChar(ushort(u + ('a' - 'A')));
    }
    return lower;
}

/**
    Whether an all-ASCII text contains the ASCII word given in lower case,
    ignoring case: 1 or 0. -1 for a text with other characters, which only
    the word's pattern judges rightly (some of them fold onto ASCII letters).
*/
int containsIgnoringCase(QStringView text, const QString& lowerAscii)
{
    const int n = int(text.size());
    const int m = lowerAscii.size();
    const ushort* h = reinterpret_cast<const ushort*>(text.data());
    const ushort* w = lowerAscii.utf16();
    for (int i = 0; i < n; ++i)
        if (h[i] >= 0x80)
            return -1;
    for (int i = 0; i + m <= n; ++i) {
        int j = 0;
        for (; j < m; ++j) {
            ushort c = h[i + j];
            if (c >= 'A' && c <= 'Z')
                c = ushort(c + ('a' - 'A'));
            if (c != w[j])
                break;
        }
        if (j == m)
            return 1;
    }
    return 0;
}
} // namespace

QList<QRegExp> SongSearchMatcher::patternsOf(const QString& term)
{
    QList<QRegExp> patterns;
    const QStringList parts = term.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        patterns.append(QRegExp(QLatin1Char('*') + part + QLatin1Char('*'), Qt::CaseInsensitive, QRegExp::Wildcard));
    return patterns;
}

SongSearchMatcher::SongSearchMatcher(const QList<QRegExp>& search, const QList<QRegExp>& ignore, QVector<int> fields)
    : m_search(wordsOf(search))
    , m_ignore(wordsOf(ignore))
    , m_fields(std::move(fields))
{
}

QVector<SongSearchMatcher::Word> SongSearchMatcher::wordsOf(const QList<QRegExp>& patterns)
{
    QVector<Word> words;
    words.reserve(patterns.size());
    for (const QRegExp& pattern : patterns) {
        Word word;
        const QString text = pattern.pattern();
        // Only patterns made by patternsOf ("*word*", case-insensitive wildcard) may take the short way.
        const bool made = pattern.patternSyntax() == QRegExp::Wildcard
            && pattern.caseSensitivity() == Qt::CaseInsensitive && text.size() > 2 && text.startsWith(QLatin1Char('*'))
            && text.endsWith(QLatin1Char('*'));
        const QString inner = made ? text.mid(1, text.size() - 2) : QString();
        if (made && !inner.contains(QLatin1Char('*')) && !inner.contains(QLatin1Char('?'))
            && !inner.contains(QLatin1Char('['))) {
            word.plain = inner;
            word.lowerAscii = asciiLowerOf(inner);
        }
        word.pattern = pattern;
        words.append(std::move(word));
    }
    return words;
}

bool SongSearchMatcher::contains(QStringView text, const Word& word)
{
    const int found = word.lowerAscii.isEmpty() ? -1 : containsIgnoringCase(text, word.lowerAscii);
    // Other characters take the pattern itself: its case rules are not those of QString's folding.
    return found < 0 ? word.pattern.exactMatch(text.toString()) : found == 1;
}

bool SongSearchMatcher::occursIn(const Word& word, const Song& song) const
{
    for (const int field : m_fields) {
        if (!word.plain.isEmpty()) {
            const QString* text = songSearchFieldText(song, field);
            bool found = false;
            if (text != nullptr) {
                found = contains(*text, word);
            } else if (field == Song::Path) { // the file name, looked at in place
                const QStringView path = song.pathView();
                found = contains(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), word);
            } else {
                found = word.pattern.exactMatch(song.get(field));
            }
            if (found)
                return true;
        } else if (word.pattern.exactMatch(song.get(field))) {
            return true;
        }
    }
    return false;
}

bool SongSearchMatcher::matches(const Song& song) const
{
    for (const Word& word : m_search)
        if (!occursIn(word, song))
            return false;
    for (const Word& word : m_ignore)
        if (occursIn(word, song))
            return false;
    return true;
}
