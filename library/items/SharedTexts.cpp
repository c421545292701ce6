/*
 * Gives out one QString per field and distinct text, so that equal tags of many songs hold one
 * buffer. Field and text are hashed together and looked up in a linearly probed table that doubles
 * as it fills; byte lookups first try a small cache of places in that table. Bytes and UTF-16 hash
 * alike, so an ASCII text is found again whichever way it came in. Growing moves the entries,
 * which is why it also empties the cache. Once the table is full, unknown texts are returned
 * unshared.
 */
#include "library/items/SharedTexts.h"

#include <QStringView>

#include <array>
#include <cstring>

namespace {

/** Texts kept at most: past it, texts are still found but no longer added. */
constexpr int kMostEntries = 1 << 17;

/** The tags DJs' libraries repeat from song to song; titles and comments are mostly a song's own. */
constexpr Song::MetainfoType kRepeating[] = {
    Song::Artist, Song::Album,  Song::Year, Song::Track,   Song::Genre, Song::Type,
    Song::Label,  Song::Length, Song::Key,  Song::Bitrate, Song::Bpm,
};

constexpr std::array<bool, SharedTexts::kProviderField + 1> repeatingFields()
{
    std::array<bool, SharedTexts::kProviderField + 1> repeating {};
    for (const Song::MetainfoType field : kRepeating)
        repeating[size_t(field)] = true;
    // The provider root is no Song field, so it is missing from kRepeating and gets the extra last
    // slot, 15.
    repeating[SharedTexts::kProviderField] = true;
    return repeating;
}
constexpr std::array<bool, SharedTexts::kProviderField + 1> kIsRepeating = repeatingFields();

constexpr quint32 kHashStart = 2166136261u;

// Unsigned arithmetic wraps on overflow, so the result is the same everywhere.
inline quint32 hashStep(quint32 hash, uint code)
{
    return (hash ^ code) * 16777619u;
}

/** The same number for an ASCII text read as bytes or as a QString. */
quint32 hashOf(int field, QLatin1String bytes)
{
    // The field goes in first: "2001" as a year and as an album start their probing at different
    // hashes.
    quint32 hash = hashStep(kHashStart, uint(field));
    for (const char c : bytes)
        hash = hashStep(hash, uchar(c));
    return hash;
}

quint32 hashOf(int field, QStringView text)
{
    quint32 hash = hashStep(kHashStart, uint(field));
    for (const QChar c : text)
        hash = hashStep(hash, c.unicode());
    return hash;
}

// The range check comes first because field is used as an index; title and the custom fields give
// false.
bool isRepeating(int field)
{
    return field >= 0 && field <= SharedTexts::kProviderField && kIsRepeating[size_t(field)];
}

QString textOf(QLatin1String bytes)
{
    return QString(bytes);
}

QString textOf(QStringView text)
{
    return text.toString();
}

/** Keeps an ASCII text's bytes beside it. */
template <typename Entry>
void keepBytes(Entry& entry, QLatin1String bytes)
{
    // A longer text leaves inlineSize as it was, so it must be -1 beforehand; holds then compares
    // the full text.
    if (bytes.size() > int(sizeof(entry.bytes)))
        return;
    std::memcpy(entry.bytes, bytes.data(), size_t(bytes.size()));
    entry.inlineSize = qint16(bytes.size());
}

// UTF-16 text may hold more than ASCII, so no bytes are kept and inlineSize stays -1.
template <typename Entry>
void keepBytes(Entry&, QStringView)
{
}

/** Whether the bytes kept inline (inlineSize 0 or more) are these. */
template <typename Kept>
bool keptBytesAre(const Kept& kept, QLatin1String bytes)
{
    // Comparing sizes first keeps memcmp within the bytes that were filled in.
    return kept.inlineSize == bytes.size() && std::memcmp(kept.bytes, bytes.data(), size_t(bytes.size())) == 0;
}

template <typename Entry>
bool holds(const Entry& entry, QLatin1String bytes)
{
    if (entry.inlineSize >= 0)
        return keptBytesAre(entry, bytes);
    return entry.text == bytes;
}

template <typename Entry>
bool holds(const Entry& entry, QStringView text)
{
    return entry.text == text;
}

} // namespace

// 1024 is a power of two, as the mask in _find needs. m_recent is never resized, so a reference
// into it outlasts _grow.
SharedTexts::SharedTexts()
    : m_entries(1024)
    , m_recent(size_t(kProviderField + 1) * kRecentPerField)
{
}

QString SharedTexts::fromAscii(int field, QLatin1String bytes)
{
    if (!isRepeating(field))
        return QString();
    const quint32 hash = hashOf(field, bytes);
    // Each field owns 64 neighbouring places: field 1 has 64 to 127. Folding the upper half of the
    // hash in lets those bits choose the place too.
    Recent& recent = m_recent[size_t(field) * kRecentPerField + ((hash ^ (hash >> 16)) % kRecentPerField)];
    if (recent.entry >= 0 && recent.hash == hash && recent.field == field) {
        const Entry& known = m_entries[size_t(recent.entry)];
        if (recent.inlineSize >= 0 ? keptBytesAre(recent, bytes) : holds(known, bytes))
            return known.text;
    }
    const int entry = _find(field, hash, bytes);
    if (entry < 0)
        return textOf(bytes);
    // Written after _find, since growing there sets the entry of every Recent to -1.
    recent.hash = hash;
    recent.field = qint16(field);
    recent.entry = entry;
    recent.inlineSize = -1;
    keepBytes(recent, bytes);
    return m_entries[size_t(entry)].text;
}

QString SharedTexts::fromUtf16(int field, QStringView text)
{
    if (!isRepeating(field))
        return QString();
    const int entry = _find(field, hashOf(field, text), text);
    return entry < 0 ? textOf(text) : m_entries[size_t(entry)].text;
}

void SharedTexts::share(Song& song)
{
    for (const Song::MetainfoType field : kRepeating) {
        const QString text = song.get(field);
        // Empty texts take no place in the table.
        if (text.isEmpty())
            continue;
        const int entry = _find(int(field), hashOf(int(field), QStringView(text)), QStringView(text));
        if (entry >= 0)
            song.set(field, m_entries[size_t(entry)].text);
    }
}

// At least half the places are free, so the probing ends at a match or a free place.
template <typename Text>
int SharedTexts::_find(int field, quint32 hash, const Text& text)
{
    const size_t mask = m_entries.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Entry& entry = m_entries[at];
        if (entry.field < 0) {
            if (m_used >= kMostEntries)
                return -1;
            entry.hash = hash;
            entry.field = qint16(field);
            entry.text = textOf(text);
            keepBytes(entry, text);
            ++m_used;
            // With 1024 places the 513th text triggers growth. At the limit of 131072 texts the
            // table has 262144 places and grows no further.
            if (size_t(m_used) * 2 <= m_entries.size())
                return int(at);
            _grow();
            // The place found before is stale after growing; the second search finds the text just
            // added, so it does not recurse again.
            return _find(field, hash, text);
        }
        if (entry.hash == hash && entry.field == field && holds(entry, text))
            return int(at);
    }
}

void SharedTexts::_grow()
{
    std::vector<Entry> old(m_entries.size() * 2);
    old.swap(m_entries);
    const size_t mask = m_entries.size() - 1;
    for (Entry& entry : old) {
        if (entry.field < 0)
            continue;
        // The stored hash gives the new place without reading the text, and as entries are
        // distinct, a free place is all that is sought.
        size_t at = entry.hash & mask;
        while (m_entries[at].field >= 0)
            at = (at + 1) & mask;
        m_entries[at] = std::move(entry);
    }
    // The entries stand elsewhere now.
    for (Recent& recent : m_recent)
        recent.entry = -1;
}
