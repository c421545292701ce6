/*
 * Builds an iPod track database in memory from the innermost chunk outwards: string objects go
 * into tracks and playlists, these into lists, the lists into two data sets, and the sets into the
 * database chunk. Each builder returns finished bytes that its caller passes on as children, so a
 * parent's length is known when its header is made. Fields particular to one kind of chunk are
 * patched in afterwards at fixed offsets. Playlists refer to tracks by id alone, and nothing here
 * checks that the id exists.
 */
#pragma once
// Writes small iPod track databases for the tests: the chunks the reader walks,
// with the header sizes a real database uses or close to them.
#include <QByteArray>
#include <QList>
#include <QString>

namespace itunesdb_test {

// Stores the low byte first: 108 becomes 6C 00 00 00. The four bytes must already exist in b.
inline void putInt(QByteArray& b, int offset, qint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char((quint32(v) >> (8 * i)) & 0xff);
}

// The word at offset 8 is the total length unless third is given. Lists pass their entry count
// there, and as only negative values mean "not given", an empty list stores 0.
inline QByteArray chunk(const char* name, int headerSize, const QByteArray& children = {}, int third = -1)
{
    QByteArray b(headerSize, '\0');
    // Overwrites four zero bytes, so the name must have exactly four characters or every later
    // offset shifts.
    b.replace(0, 4, name);
    putInt(b, 4, headerSize);
    putInt(b, 8, third >= 0 ? third : headerSize + children.size());
    return b + children;
}

// The recorded header size is 24, yet the text starts at 40. "Intro" takes 10 bytes of UTF-16,
// which makes a total of 50.
inline QByteArray stringObject(int type, const QString& text)
{
    QByteArray utf16;
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xff));
        utf16.append(char(c.unicode() >> 8));
    }
    QByteArray b(40, '\0');
    b.replace(0, 4, "mhod");
    putInt(b, 4, 24);
    putInt(b, 8, 40 + utf16.size());
    putInt(b, 12, type);
    putInt(b, 24, 1);
    putInt(b, 28, utf16.size());
    return b + utf16;
}

struct TrackSpec
{
    int id;
    QString title, artist, album, genre, comment, composer, location;
    int trackNumber = 0, year = 0, bitrate = 0, bpm = 0;
};

inline QByteArray track(const TrackSpec& t)
{
    QByteArray objects;
    int count = 0;
    auto add = [&](int type, const QString& s) {
        // A null string leaves its object out, while an empty one is written with zero length.
        if (!s.isNull()) {
            objects += stringObject(type, s);
            ++count;
        }
    };
    add(1, t.title);
    add(2, t.location);
    add(3, t.album);
    add(4, t.artist);
    add(5, t.genre);
    add(8, t.comment);
    add(12, t.composer);
    QByteArray b = chunk("mhit", 156, objects);
    putInt(b, 12, count);
    putInt(b, 16, t.id);
    putInt(b, 44, t.trackNumber);
    putInt(b, 52, t.year);
    putInt(b, 56, t.bitrate);
    b[122] = char(t.bpm & 0xff);
    b[123] = char((t.bpm >> 8) & 0xff);
    return b;
}

inline QByteArray playListItem(int trackId, int order)
{
    QByteArray orderObject(44, '\0');
    orderObject.replace(0, 4, "mhod");
    putInt(orderObject, 4, 24);
    putInt(orderObject, 8, 44);
    putInt(orderObject, 12, 100);
    putInt(orderObject, 24, order);
    QByteArray b = chunk("mhip", 76, orderObject);
    putInt(b, 12, 1);
    putInt(b, 24, trackId);
    return b;
}

inline QByteArray playList(const QString& name, const QList<int>& trackIds, bool master)
{
    QByteArray children = stringObject(1, name);
    for (int i = 0; i < trackIds.size(); ++i)
        children += playListItem(trackIds[i], i + 1);
    QByteArray b = chunk("mhyp", 108, children);
    putInt(b, 12, 1);
    // Counts the ids only, not the name object that precedes them.
    putInt(b, 16, trackIds.size());
    b[20] = master ? 1 : 0;
    return b;
}

inline QByteArray dataSet(int type, const QByteArray& list)
{
    QByteArray b = chunk("mhsd", 96, list);
    putInt(b, 12, type);
    return b;
}

struct PlayListSpec
{
    QString name;
    QList<int> trackIds;
};

inline QByteArray database(const QList<TrackSpec>& tracks, const QList<PlayListSpec>& playLists)
{
    QByteArray trackChunks;
    for (const TrackSpec& t : tracks)
        trackChunks += track(t);
    QByteArray playListChunks;
    // The first playlist given becomes the master.
    for (int i = 0; i < playLists.size(); ++i)
        playListChunks += playList(playLists[i].name, playLists[i].trackIds, i == 0);
    const QByteArray sets = dataSet(1, chunk("mhlt", 92, trackChunks, tracks.size()))
        + dataSet(2, chunk("mhlp", 92, playListChunks, playLists.size()));
    return chunk("mhbd", 104, sets);
}

inline QList<TrackSpec> sampleTracks()
{
    TrackSpec a {10, "Intro", "Ann", "First", "House", "warm", "Ann B", ":iPod_Control:Music:F01:ABCD.mp3"};
    a.trackNumber = 1;
    a.year = 2009;
    a.bitrate = 192;
    a.bpm = 124;
    TrackSpec b {11, "Outro", "Ann", "First", "House", "", "", ":iPod_Control:Music:F02:EFGH.m4a"};
    b.trackNumber = 2;
    b.year = 2010;
    b.bitrate = 256;
    return {a, b};
}

inline QList<PlayListSpec> samplePlayLists()
{
    // Id 99 belongs to no sample track, so "Set" holds one entry that leads nowhere.
    return {{"MyPod", {10, 11}}, {"Set", {11, 99}}};
}

} // namespace itunesdb_test
