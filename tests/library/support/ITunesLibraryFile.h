#pragma once
// iTunes library files as iTunes writes them (an XML property list: each key directly
// followed by its value, entries on lines of their own), built from a few tracks and
// playlists so that a test shows exactly what its file holds.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QString>
#include <QVector>

namespace librarytest {

/** One track "dict": its id and its entries in order, each a key and a whole value element. */
struct LibraryTrack
{
    int id = 0;
    QVector<QPair<QByteArray, QByteArray>> entries;

    /** Adds a "string" entry (the text is escaped; bytes are written as given). */
    LibraryTrack& text(const char* key, const QByteArray& value)
    {
        QByteArray escaped = value;
        escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
        entries.append({key, "<string>" + escaped + "</string>"});
        return *this;
    }
    LibraryTrack& number(const char* key, qint64 value)
    {
        entries.append({key, "<integer>" + QByteArray::number(value) + "</integer>"});
        return *this;
    }
    /** Adds an entry with a value element as written. */
    LibraryTrack& raw(const char* key, const QByteArray& element)
    {
        entries.append({key, element});
        return *this;
    }
};

/** A track with the entries every iTunes track has: id, name, kind "MPEG audio file", a file location. */
inline LibraryTrack libraryTrack(int id, const QByteArray& name, const QByteArray& location)
{
    LibraryTrack track;
    track.id = id;
    track.number("Track ID", id)
        .text("Name", name)
        .text("Kind", "MPEG audio file")
        .raw("Track Type", "<string>File</string>");
    track.text("Location", location);
    return track;
}

/** One playlist "dict": a name (none when unnamed), further entries, its track ids in order. */
struct LibraryPlaylist
{
    LibraryPlaylist(const QByteArray& name, const QVector<int>& trackIds, bool named = true)
        : name(name)
        , trackIds(trackIds)
        , named(named)
    {
    }

    QByteArray name;
    QVector<int> trackIds;
    bool named = true;
    /** Entries written before the items, as iTunes writes its marks ("Master", "Smart Info"). */
    QVector<QPair<QByteArray, QByteArray>> entries;
};

/** The whole file. padding, when not empty, goes into a comment right after the document type. */
inline QByteArray libraryXml(const QVector<LibraryTrack>& tracks, const QVector<LibraryPlaylist>& playlists,
                             const QByteArray& padding = QByteArray())
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    if (!padding.isEmpty())
        xml += "<!--" + padding + "-->\n";
    xml += "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Major Version</key><integer>1</integer>\n"
           "\t<key>Application Version</key><string>12.9.5.5</string>\n"
           "\t<key>Date</key><date>2026-12-01T20:15:00Z</date>\n"
           "\t<key>Library Persistent ID</key><string>2C8A5E3D1F00B7A4</string>\n"
           "\t<key>Tracks</key>\n\t<dict>\n";
    for (const LibraryTrack& track : tracks) {
        xml += "\t\t<key>" + QByteArray::number(track.id) + "</key>\n\t\t<dict>\n";
        for (const auto& entry : track.entries)
            xml += "\t\t\t<key>" + entry.first + "</key>" + entry.second + "\n";
        xml += "\t\t</dict>\n";
    }
    xml += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    int playlistId = 1000;
    for (const LibraryPlaylist& playlist : playlists) {
        xml += "\t\t<dict>\n";
        if (playlist.named)
            xml += "\t\t\t<key>Name</key><string>" + playlist.name + "</string>\n";
        xml += "\t\t\t<key>Playlist ID</key><integer>" + QByteArray::number(++playlistId) + "</integer>\n";
        for (const auto& entry : playlist.entries)
            xml += "\t\t\t<key>" + entry.first + "</key>" + entry.second + "\n";
        xml += "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        for (int id : playlist.trackIds)
            xml += "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" + QByteArray::number(id)
                + "</integer>\n\t\t\t\t</dict>\n";
        xml += "\t\t\t</array>\n\t\t</dict>\n";
    }
    xml += "\t</array>\n</dict>\n</plist>\n";
    return xml;
}

/** Writes bytes to path whole; false when that failed. */
inline bool writeLibraryFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace librarytest
