#pragma once
// Fuzz target: a playlist as the library takes it in and gives it out again. The M3U
// import's entries and a few songs of raw names and tags become one playlist; the
// playlist writer writes it and the entry reader reads it back.
#include "library/items/Song.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/PlayListProvider.h"
#include "platform/fmod/M3uEntryReader.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzztargets {

inline void expectOfRoundTrip(bool kept, const char* promise)
{
    if (kept)
        return;
    std::fprintf(stderr, "M3U round trip broke its promise: %s\n", promise);
    std::abort();
}

/** Whether no M3U line can carry path: a line break or a NUL in it, text that is no clean UTF-16, or too long. */
inline bool unwritablePath(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    if (utf8.contains('\n') || utf8.contains('\r') || utf8.contains('\0') || QString::fromUtf8(utf8) != path)
        return true;
    // The longest form a path takes is a "file://" URL with '%', blanks and tabs escaped.
    const int escaped = int(utf8.count('%') + utf8.count(' ') + utf8.count('\t'));
    return size_t(utf8.size() + 2 * escaped + 7) > zem::fmod::M3uEntryReader::kMostLineBytes;
}

/**
    Input: a count byte (0 to 3 raw songs), per raw song a length byte and that many
    bytes of its file name below "/", then a length byte and that many bytes of its
    title, the same for its artist; the rest is an M3U file, imported as the browser
    imports one from "/base/". Returns the entries read back.
*/
inline QStringList runM3uRoundTrip(const QByteArray& bytes)
{
    InputCursor input(bytes);
    SongsVector songs;
    const int rawCount = input.byte() % 4;
    for (int i = 0; i < rawCount; ++i) {
        const QByteArray name = input.take(input.byte());
        const QByteArray title = input.take(input.byte());
        const QByteArray artist = input.take(input.byte());
        SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QLatin1Char('/') + QString::fromUtf8(name)));
        song->setTitle(QString::fromUtf8(title));
        song->setArtist(QString::fromUtf8(artist));
        songs.append(song);
    }
    const QByteArray playlist = input.rest();
    zem::fmod::M3uEntryReader import;
    import.feed(playlist.constData(), size_t(playlist.size()));
    import.finish();
    const QDir base(QStringLiteral("/base"));
    for (const std::string& entry : import.entries()) {
        const QString text = QString::fromStdString(entry);
        const QString path = QDir::isRelativePath(text) ? QDir::cleanPath(base.absoluteFilePath(text)) : text;
        songs.append(SongPtr(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path)));
    }

    SongsVector written;
    const QByteArray file = PlayListProvider::m3uBytes(songs, &written);
    zem::fmod::M3uEntryReader back;
    const bool read = back.feed(file.constData(), size_t(file.size())) && back.finish();
    expectOfRoundTrip(read, "the written file is never damaged");
    expectOfRoundTrip(back.entries().size() == size_t(written.size()), "one entry per song written");
    QStringList entries;
    for (size_t i = 0; i < back.entries().size(); ++i) {
        entries.append(QString::fromStdString(back.entries()[i]));
        expectOfRoundTrip(i < size_t(written.size()) && entries.last() == written[int(i)]->path(),
                          "every song written reads back as its own path");
    }
    int next = 0;
    for (const SongPtr& song : qAsConst(songs)) {
        if (next < written.size() && written[next] == song)
            ++next;
        else
            expectOfRoundTrip(unwritablePath(song->path()), "a song is left out only when no line can carry its path");
    }
    expectOfRoundTrip(next == written.size(), "the songs written keep their order");
    return entries;
}

} // namespace fuzztargets
