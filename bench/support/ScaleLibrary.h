#pragma once
// A library at a DJ's scale, built through the library's own database code: 100,000 songs in
// 2,000 folders of "/Database/", one more child of the root that holds all of them, a
// 100,000-song crate and a crate with 10,000 sub-crates (every tenth with one of its own);
// and 10,000 small tagged files in 100 folders for a spider to add.
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/providers/DBDataProvider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <fileref.h>
#include <tag.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace benchsupport::scale {

constexpr int kFolders = 2000;
constexpr int kSongsPerFolder = 50;
constexpr int kSongs = kFolders * kSongsPerFolder;
constexpr int kSubFolders = 10000;
constexpr int kAddFolders = 100;
constexpr int kAddFilesPerFolder = 100;
constexpr int kAddFiles = kAddFolders * kAddFilesPerFolder;

inline const QString kAllFolder = QStringLiteral("/Database/All songs");
inline const QString kBigCrate = QStringLiteral("/Crates/Big");
inline const QString kParentCrate = QStringLiteral("/Crates/Parent");

inline SongPtr fixtureSong(int n)
{
    const int folder = n / kSongsPerFolder;
    SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE),
                          QStringLiteral("/music/Artist %1/Track %2.mp3").arg(folder, 4, 10, QLatin1Char('0')).arg(n)));
    song->setTitle(QStringLiteral("Track %1").arg(n));
    song->setArtist(QStringLiteral("Artist %1").arg(folder));
    song->setAlbum(QStringLiteral("Album %1").arg(n / 10));
    song->setGenre(QStringLiteral("House"));
    song->setBpm(QString::number(100 + n % 60));
    song->setLength(QStringLiteral("05:%1").arg(n % 60, 2, 10, QLatin1Char('0')));
    return song;
}

/** The library in folder: songs by folder as an add stores them, then the crates. */
inline bool buildLibrary(const QString& folder)
{
    DatabaseController database;
    if (!database.setDatabasePath(folder))
        return false;
    DBDataProvider provider(database);
    const FolderPtr root = provider.rootFolder();
    SongsVector everything;
    everything.reserve(kSongs);
    for (int f = 0; f < kFolders; ++f) {
        provider.cd(root);
        const FolderPtr child =
            provider.addFolder(QStringLiteral("/Database//music/Artist %1").arg(f, 4, 10, QLatin1Char('0')));
        if (!child || !provider.cd(child))
            return false;
        QVector<SongPtr> songs;
        for (int n = 0; n < kSongsPerFolder; ++n)
            songs.append(fixtureSong(f * kSongsPerFolder + n));
        provider.addSongs(songs);
        everything += songs;
    }
    provider.cd(root);
    const FolderPtr all = provider.addFolder(kAllFolder);
    if (!all || !provider.cd(all))
        return false;
    provider.addSongs(everything);

    const QSharedPointer<DatabaseEngine> engine = database.transaction();
    engine->insertFolder(QStringLiteral("/Crates/"), 0);
    const int crates = engine->getFolderId(QStringLiteral("/Crates/"));
    engine->insertFolder(kBigCrate, crates);
    engine->insertRelations(engine->folder(kBigCrate), everything);
    engine->insertFolder(kParentCrate, crates);
    const int parent = engine->getFolderId(kParentCrate);
    for (int i = 0; i < kSubFolders; ++i) {
        const QString sub = QStringLiteral("%1/Crate %2").arg(kParentCrate).arg(i, 5, 10, QLatin1Char('0'));
        engine->insertFolder(sub, parent);
        if (i % 10 == 0)
            engine->insertFolder(sub + QStringLiteral("/Inner"), engine->getFolderId(sub));
    }
    return engine->commit() && provider.cd(root) && provider.songsCount() == kSongs;
}

/** The files below tree: 100 folders of 100 one-second files, tagged, made with the ffmpeg tool and TagLib. */
inline bool makeFiles(const QString& tree)
{
    const char* const kinds[] = {"wav", "mp3", "flac"};
    const QString sources = QDir(tree).filePath(QStringLiteral(".sources"));
    if (!QDir().mkpath(sources))
        return false;
    for (const char* kind : kinds) {
        const QString command = QStringLiteral("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                               "\"sine=frequency=440:sample_rate=44100:duration=1\" \"%1\"")
                                    .arg(QDir(sources).filePath(QStringLiteral("source.%1").arg(QLatin1String(kind))));
        if (std::system(command.toLocal8Bit().constData()) != 0)
            return false;
    }
    for (int f = 0; f < kAddFolders; ++f) {
        const QString folder = QDir(tree).filePath(QStringLiteral("New %1").arg(f));
        if (!QDir().mkpath(folder))
            return false;
        for (int n = 0; n < kAddFilesPerFolder; ++n) {
            const QLatin1String kind(kinds[(f * kAddFilesPerFolder + n) % 3]);
            const QString file = QDir(folder).filePath(QStringLiteral("%1 Track %2.%3").arg(f).arg(n).arg(kind));
            if (!QFile::copy(QDir(sources).filePath(QStringLiteral("source.%1").arg(kind)), file))
                return false;
            TagLib::FileRef ref(QFile::encodeName(file).constData(), false);
            if (ref.isNull() || !ref.tag())
                return false;
            ref.tag()->setArtist(
                TagLib::String(QStringLiteral("New Artist %1").arg(f).toStdString(), TagLib::String::UTF8));
            ref.tag()->setTitle(TagLib::String(QStringLiteral("Track %1").arg(n).toStdString(), TagLib::String::UTF8));
            ref.tag()->setGenre("Techno");
            ref.tag()->setTrack(static_cast<unsigned>(n + 1));
            if (!ref.save())
                return false;
        }
    }
    return QDir(sources).removeRecursively();
}

/**
    The library in <dir>/library and the files in <dir>/tree, built on the first run and
    found again by later ones (the stamp "complete" is written last).
*/
inline bool prepareCache(const QString& dir)
{
    const QString stamp = QDir(dir).filePath(QStringLiteral("complete"));
    if (QFile::exists(stamp))
        return true;
    QDir(dir).removeRecursively();
    const QString library = QDir(dir).filePath(QStringLiteral("library"));
    if (!QDir().mkpath(library))
        return false;
    std::fprintf(stderr, "Building the 100,000-song library and 10,000 files in %s (once)...\n", qPrintable(dir));
    QElapsedTimer clock;
    clock.start();
    if (!buildLibrary(library) || !makeFiles(QDir(dir).filePath(QStringLiteral("tree"))))
        return false;
    std::fprintf(stderr, "Built in %.1f s\n", double(clock.elapsed()) / 1000.0);
    QFile done(stamp);
    return done.open(QIODevice::WriteOnly);
}

/**
    Whether the file is on disk now. A copy is used as a user's library, which is on disk: unsynced,
    the first sync of the work timed on it writes the whole copy out, in the process's own time.
*/
inline bool writtenOut(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ::fsync(file.handle()) == 0;
}

/** A fresh copy of the library cached in dir, in a new folder of work; empty on failure. */
inline QString copyLibrary(const QString& dir, const QString& work)
{
    static int copies = 0;
    const QString folder = QDir(work).filePath(QStringLiteral("library%1").arg(++copies));
    if (!QDir().mkpath(folder))
        return QString();
    // The cache was closed cleanly, so its whole content is in the main file.
    const QString copy = QDir(folder).filePath(QStringLiteral("Pellor.db"));
    if (!QFile::copy(QDir(dir).filePath(QStringLiteral("library/Pellor.db")), copy))
        return QString();
    return writtenOut(copy) ? folder : QString();
}

} // namespace benchsupport::scale
