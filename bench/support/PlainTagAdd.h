/*
 * Walks exactly one folder level below the tree, turns each readable file's tags and audio
 * properties into text, and inserts them as one row. Files lying directly in the tree or in deeper
 * folders are not visited. The result counts the rows that went in, and it stands only if the
 * final commit succeeds.
 */
#pragma once
// The peer of the library benchmarks' adds: TagLib reads every file of a tree's sub-folders
// and one prepared statement stores each, in one transaction, into a bare SQLite file.
#include <QDir>
#include <QFile>
#include <QString>

#include <fileref.h>
#include <sqlite3.h>
#include <tag.h>

#include <string>

namespace benchsupport {

/** The songs stored into a new database file from the files below tree; -1 when it was not committed. */
inline int plainTagAdd(const QString& databaseFile, const QString& tree)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(databaseFile).constData(), &db) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, so it is closed here too.
        sqlite3_close(db);
        return -1;
    }
    sqlite3_exec(db,
                 "create table Songs (idSong integer primary key, path text unique, title text, artist text, "
                 "album text, year text, track text, genre text, comment text, length text, bitrate text)",
                 nullptr, nullptr, nullptr);
    // Without this, every insert would be a transaction of its own and wait for the disk.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Preparing resolves the table's name and columns, so the table has to exist by now.
    sqlite3_prepare_v2(db,
                       "insert into Songs (path, title, artist, album, year, track, genre, comment, length, "
                       "bitrate) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    int stored = 0;
    const QDir top(tree);
    for (const QString& folder : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(top.filePath(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            const QByteArray path = QFile::encodeName(dir.filePath(name));
            TagLib::FileRef ref(path.constData());
            if (ref.isNull() || !ref.tag())
                continue;
            const TagLib::Tag* tag = ref.tag();
            // The order follows the insert's columns after path: index 0 (title) binds to
            // parameter 2, index 8 (bitrate) to 10.
            const std::string texts[] = {
                tag->title().to8Bit(true),
                tag->artist().to8Bit(true),
                tag->album().to8Bit(true),
                std::to_string(tag->year()),
                std::to_string(tag->track()),
                tag->genre().to8Bit(true),
                tag->comment().to8Bit(true),
                std::to_string(ref.audioProperties() ? ref.audioProperties()->lengthInMilliseconds() : 0),
                std::to_string(ref.audioProperties() ? ref.audioProperties()->bitrate() : 0)};
            sqlite3_bind_text(insert, 1, path.constData(), path.size(), SQLITE_TRANSIENT);
            for (int i = 0; i < 9; ++i)
                sqlite3_bind_text(insert, i + 2, texts[i].c_str(), static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
            // A repeated path breaks the unique constraint and is not counted.
            if (sqlite3_step(insert) == SQLITE_DONE)
                ++stored;
            // A stepped statement must be reset before it takes new values.
            sqlite3_reset(insert);
        }
    }
    // An unfinalized statement would make sqlite3_close refuse with SQLITE_BUSY.
    sqlite3_finalize(insert);
    const bool committed = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return committed ? stored : -1;
}

} // namespace benchsupport
