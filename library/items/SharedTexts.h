#pragma once
#include "library/items/Song.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <vector>

/**
    The short texts a read of songs shares, one copy of each per field: most
    tags repeat across a library (artists, albums, genres, years, keys,
    tempos), and a hundred thousand rows would otherwise hold a copy per song.

    A database read finds a text by its stored bytes before any text is made
    of them, so a repeated tag costs neither an allocation nor a free; a read
    of another provider shares the texts of the songs it made. The table
    lives for one fetch of a list, handed from page to page: one reader at a
    time.
*/
class SharedTexts
{
public:
    /** Field number of the provider root, after the metadata fields. */
    static constexpr int kProviderField = Song::MetainfoCount;

    SharedTexts();

    /**
        The one copy of field's text of these ASCII bytes, made on first sight;
        null for a field whose texts are not shared, such as the title, whose
        texts are mostly a song's own.
    */
    QString fromAscii(int field, QLatin1String bytes);
    /** The same for a text read as UTF-16. */
    QString fromUtf16(int field, QStringView text);
    /** Replaces the texts of the song's repeating tags by their shared copies. */
    void share(Song& song);

private:
    /** Bytes of an ASCII text kept beside it: comparing them reads no memory elsewhere. */
    static constexpr int kInlineBytes = 20;
    struct Entry
    {
        quint32 hash = 0;
        qint16 field = -1;
        // The text's length when its bytes are inline, else -1.
        qint16 inlineSize = -1;
        char bytes[kInlineBytes];
        QString text;
    };
    /** A text given lately: where it stands in the table, and its bytes to find it by. */
    struct Recent
    {
        quint32 hash = 0;
        qint16 field = -1;
        qint16 inlineSize = -1;
        char bytes[kInlineBytes];
        // -1 while it names no entry (the table moved its entries since).
        int entry = -1;
    };
    /** The place in the table of field's text equal to text, added when there is none; -1 when there is no room. */
    template <typename Text>
    int _find(int field, quint32 hash, const Text& text);
    void _grow();

    // Open addressing, a power of two long, at most half full.
    std::vector<Entry> m_entries;
    int m_used = 0;
    // Each field's texts given lately, by hash: songs read in order mostly repeat their neighbours'
    // tags, and these stay in the processor's cache where the table, read between a hundred
    // thousand new songs, does not. They name their entries rather than hold texts of their
    // own: a text given then is counted up once, not once more for the copy kept here.
    static constexpr int kRecentPerField = 64;
    std::vector<Recent> m_recent;
};

/** The tables of a read whose songs are made on up to two threads at once: one each, so none waits. */
using SharedTextTables = std::array<SharedTexts, 2>;
