#pragma once
#include <QString>
#include <QtGlobal>

/**
    One track of the iTunes library file as the reader keeps it. Only the
    fields a song shows leave the reader; the others are kept as read.
*/
struct iTunesTrackItem
{
    qint32 trackId = -1;
    /** The file's local path, or the decoded URL when it names no local file. */
    QString location;
    QString name;
    QString artist;
    QString album;
    QString genre;
    QString comments;
    /** The library's "Library Persistent ID", the same for every track. */
    QString libraryPersistentId;
    QString persistentId;
    /** The kind, shortened ("MP3", "AAC", ...) where the reader knows a short name. */
    QString kind;
    /** 0 a file, 1 a URL, 2 unknown. */
    qint32 trackType = 2;
    qint32 sampleRate = -1;
    qint32 bitRate = -1;
    /** Milliseconds. */
    qint32 totalTime = 0;
    qint32 bpm = -1;
    qint32 year = -1;
    qint32 playCount = -1;
    /** The library's rating divided by 10 (0 to 10). */
    qint32 rating = -1;
    qint32 playDate = -1;
    qint32 artworkCount = 0;
    /** The number as written in the file. */
    QString trackNumber;
};
