/*
 * Reads an iTunes library file once on a thread of its own and then answers lookups from memory.
 * run() claims the only read, readLibrary() makes a sanitised temporary copy, and parseLibrary()
 * walks that copy token by token, handing tracks and playlists to their own readers. Playlist
 * items are looked up among the tracks kept so far, so the tracks have to come first in the
 * document. One mutex is held for the whole read, which makes track(), readPlaylists() and
 * readSongs() wait for it; the state and the playlist flag are atomics and need no lock.
 */
#include "library/itunes/iTunesLibraryReader.h"

#include "library/LibraryBusy.h"
#include "library/LibraryLog.h"
#include "library/providers/IDataProvider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <exception>

namespace {

// The marks iTunes writes for U+FFFF, U+FFFE and U+FFFD, which the XML reader refuses,
// and what they become: the UTF-8 byte order mark, padded to the same length.
const QByteArray itunesBOM16("\xEF\xBF\xBF\xEF\xBF\xBE", 6);
const QByteArray utf16BOM("\xEF\xBB\xBF\x20\x20\x20", 6);
const QByteArray itunesBOM("\xEF\xBF\xBE", 3);
const QByteArray utf8BOM("\xEF\xBB\xBF", 3);
const QByteArray itunesBOM1("\xEF\xBF\xBD", 3);
const QByteArray utf8BOM1("\xEF\xBB\xBF", 3);

constexpr int itlBlockSize = 8192;
// One byte less than the longest mark: the tail that may begin a mark the next block ends.
constexpr int itlCarrySize = 5;
// From this length on a song shows its hours, as the spider writes it.
constexpr qint32 itlHoursFrom = 3599001;

// Moves the reader on by count tokens, white space and closings included; false as soon as one is
// invalid. Callers count tokens by the layout of the file, so a changed count puts them on the
// wrong element.
bool itlStep(QXmlStreamReader& xml, int count = 1)
{
    for (int i = 0; i < count; ++i)
        if (xml.readNext() == QXmlStreamReader::Invalid)
            return false;
    return true;
}

bool itlIsStart(const QXmlStreamReader& xml, const char* name)
{
    return xml.isStartElement() && xml.name() == QLatin1String(name);
}

bool itlIsEnd(const QXmlStreamReader& xml, const char* name)
{
    return xml.isEndElement() && xml.name() == QLatin1String(name);
}

/** The text of the element whose opening the reader stands at; empty at any other token. */
QString itlText(QXmlStreamReader& xml)
{
    // readElementText() leaves the reader at the element's closing. A child element makes it raise
    // an error on the reader, which callers notice through hasError() or atEnd().
    return xml.isStartElement() ? xml.readElementText() : QString();
}

// Text outside the 32-bit range counts as unparsable too, so "3000000000" gives 0.
qint32 itlNumber(const QString& text)
{
    return text.toInt(nullptr, 10); // 0 when it does not parse
}

/** A file URL as its local path ("localhost" is this machine); any other URL as decoded text. */
QString itlDecodeLocation(const QString& text)
{
    QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode);
    if (!url.isLocalFile())
        return url.toString();
    // With the host left in, toLocalFile() would put it in front like a network share:
    // "//localhost/Music/a.mp3" instead of "/Music/a.mp3".
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    return url.toLocalFile();
}

/** "mm:ss", or "hh:mm:ss" for an hour or more; past a day it wraps. */
QString itlLength(qint32 milliseconds)
{
    // A negative time counts as 0, and whole days drop out: 90061000 ms are 90061 s, less 86400
    // leaves 3661, shown as "01:01:01".
    const qint64 seconds = (milliseconds > 0 ? milliseconds : 0) / 1000 % 86400;
    const int h = int(seconds / 3600);
    const int m = int(seconds / 60 % 60);
    const int s = int(seconds % 60);
    // The form is chosen by the raw milliseconds, not by h: 3599000 gives "59:59", 3599001 already
    // gives "00:59:59", and exactly one day gives "00:00:00".
    if (milliseconds >= itlHoursFrom)
        return QString::asprintf("%02d:%02d:%02d", h, m, s);
    return QString::asprintf("%02d:%02d", m, s);
}

enum class TrackField
{
    TrackId,
    Location,
    Name,
    Artist,
    Album,
    Genre,
    Comments,
    PersistentId,
    Kind,
    TrackType,
    SampleRate,
    BitRate,
    TotalTime,
    Bpm,
    Year,
    PlayCount,
    Rating,
    PlayDate,
    ArtworkCount,
    TrackNumber
};

struct TrackKey
{
    const char* key;
    TrackField field;
};

// Names match exactly, letter case included, and readTrackElement() skips keys that are not
// listed. A new entry also needs its case in itlStore(), or its value is dropped.
const TrackKey itlTrackKeys[] = {
    {"Track ID", TrackField::TrackId},
    {"Location", TrackField::Location},
    {"Name", TrackField::Name},
    {"Artist", TrackField::Artist},
    {"Album", TrackField::Album},
    {"Genre", TrackField::Genre},
    {"Comments", TrackField::Comments},
    {"Persistent ID", TrackField::PersistentId},
    {"Kind", TrackField::Kind},
    {"Track Type", TrackField::TrackType},
    {"Sample Rate", TrackField::SampleRate},
    {"Bit Rate", TrackField::BitRate},
    {"Total Time", TrackField::TotalTime},
    {"BPM", TrackField::Bpm},
    {"Year", TrackField::Year},
    {"Play Count", TrackField::PlayCount},
    {"Rating", TrackField::Rating},
    {"Play Date", TrackField::PlayDate},
    {"Artwork Count", TrackField::ArtworkCount},
    {"Track Number", TrackField::TrackNumber},
};

const TrackKey* itlFindTrackKey(const QString& text)
{
    for (const TrackKey& key : itlTrackKeys)
        if (text == QLatin1String(key.key))
            return &key;
    return nullptr;
}

// A number that does not parse is stored as 0, while a key the file lacks leaves the record's
// default, such as -1 for the year.
void itlStore(iTunesTrackItem& track, TrackField field, const QString& value)
{
    switch (field) {
    case TrackField::TrackId: track.trackId = itlNumber(value); break;
    case TrackField::Location: track.location = value; break;
    case TrackField::Name: track.name = value; break;
    case TrackField::Artist: track.artist = value; break;
    case TrackField::Album: track.album = value; break;
    case TrackField::Genre: track.genre = value; break;
    case TrackField::Comments: track.comments = value; break;
    case TrackField::PersistentId: track.persistentId = value; break;
    case TrackField::Kind: track.kind = value; break;
    // Any other text leaves the default of 2.
    case TrackField::TrackType:
        if (value == QLatin1String("File"))
            track.trackType = 0;
        else if (value == QLatin1String("URL"))
            track.trackType = 1;
        break;
    case TrackField::SampleRate: track.sampleRate = itlNumber(value); break;
    case TrackField::BitRate: track.bitRate = itlNumber(value); break;
    case TrackField::TotalTime: track.totalTime = itlNumber(value); break;
    case TrackField::Bpm: track.bpm = itlNumber(value); break;
    case TrackField::Year: track.year = itlNumber(value); break;
    case TrackField::PlayCount: track.playCount = itlNumber(value); break;
    // Whole-number division: 80 becomes 8, and so does 85.
    case TrackField::Rating: track.rating = itlNumber(value) / 10; break;
    case TrackField::PlayDate: track.playDate = itlNumber(value); break;
    case TrackField::ArtworkCount: track.artworkCount = itlNumber(value); break;
    case TrackField::TrackNumber: track.trackNumber = value; break;
    }
}

} // namespace

iTunesLibraryReader::iTunesLibraryReader(const QString& path, zem::refptr<Property> busy, QObject* parent)
    : QObject(parent)
    , PellorThread(-1, -1)
    , m_path(path)
    , m_busy(std::move(busy))
{
    // readTracks() swaps a kind that matches one of these texts exactly for the short name and
    // keeps any other kind as it is.
    m_kinds.insert(QStringLiteral("MPEG audio file"), QStringLiteral("MP3"));
    m_kinds.insert(QStringLiteral("AAC audio file"), QStringLiteral("AAC"));
    m_kinds.insert(QStringLiteral("WAV audio file"), QStringLiteral("WAV"));
    m_kinds.insert(QStringLiteral("AIFF audio file"), QStringLiteral("AIFF"));
    m_kinds.insert(QStringLiteral("Purchased AAC audio file"), QStringLiteral("AAC"));
}

iTunesLibraryReader::~iTunesLibraryReader()
{
    // The thread has to end before anything is freed, since run() uses these members. It is
    // stopped before the lock is taken because the read holds the mutex throughout: locking first
    // would wait for the whole file instead of cutting the read short.
    stopThread(-1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tracksByLocation.clear();
        m_tracksById.clear();
        // Points at an item that m_playlists owns, so it is reset before the items go.
        m_currentPlaylist = nullptr;
        m_playlists.clear();
    }
    m_busy = nullptr;
}

void iTunesLibraryReader::run()
{
    int expected = NotRead;
    // Only the first start gets from NotRead to Reading. A later one leaves here, before the busy
    // count is touched, so the steps up and down stay paired.
    if (!m_state.compare_exchange_strong(expected, Reading)) {
        qCCritical(lcLibrary) << "iTunesLibraryReader can't start reading";
        return;
    }
    changeLibraryBusy(m_busy, 1);
    QElapsedTimer clock;
    clock.start();
    // The final state is stored and the mutex released before the signal goes out, so a directly
    // connected slot can read the state and call readSongs() without a deadlock.
    m_state = readLibrary();
    qCDebug(lcLibrary) << "iTunes library reading finished:" << clock.elapsed();
    emit finishedReadingLibrary();
    changeLibraryBusy(m_busy, -1);
}

bool iTunesLibraryReader::copySanitised(QFile& library, QFile& copy)
{
    // Marks are replaced block by block; the last bytes of a block wait for the next one,
    // so a mark split between two blocks is still found whole.
    QByteArray carry;
    for (;;) {
        QByteArray block = library.read(itlBlockSize);
        if (block.isEmpty())
            break;
        // A mark cut into two bytes and four is whole again once the held bytes stand in front of
        // the new block.
        block.prepend(carry);
        // The six-byte mark goes first: its last three bytes equal itunesBOM, and replacing those
        // first would leave its front half behind.
        block.replace(itunesBOM16, utf16BOM);
        block.replace(itunesBOM, utf8BOM);
        block.replace(itunesBOM1, utf8BOM1);
        // A block of five bytes or fewer is held back whole, and the write below is then empty.
        const int kept = qMin(itlCarrySize, block.size());
        carry = block.right(kept);
        block.chop(kept);
        if (copy.write(block) != block.size())
            return false;
    }
    // The bytes still held contain no whole mark and go out as they are. flush() brings up a write
    // error that buffering had put off.
    return copy.write(carry) == carry.size() && copy.flush();
}

int iTunesLibraryReader::readLibrary()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QFile library(m_path);
    if (m_path.isEmpty() || !library.exists()) {
        qCDebug(lcLibrary) << "COULDN'T FIND DB FILE!";
        return Missing;
    }
    if (!library.open(QIODevice::ReadOnly)) {
        qCDebug(lcLibrary) << "COULDN'T OPEN DB FILE!";
        return Missing;
    }
    QTemporaryFile copy;
    if (!copy.open()) {
        qCCritical(lcLibrary) << "Could not create temporary file!";
        return Missing;
    }
    if (!copySanitised(library, copy)) {
        qCCritical(lcLibrary) << "Could not write temporary file!" << copy.errorString();
        return Missing;
    }
    // Closing and reopening takes the copy back to its start. QTemporaryFile keeps the same file
    // across this and removes it when the object is destroyed.
    copy.close();
    library.close();
    if (!copy.open()) {
        qCCritical(lcLibrary) << "Could not create temporary file!";
        return Missing;
    }
    QXmlStreamReader xml(&copy);
    const int result = parseLibrary(xml);
    // What was read before a stop or an error stays in the maps and can still be asked for; only
    // the pointer used while parsing is reset.
    m_currentPlaylist = nullptr;
    // The replaced marks hold no line breaks, so the line number fits the library file as well as
    // the copy. The path goes in last, so a "%1" inside it is not filled by a later arg().
    if (result == Corrupt)
        qCWarning(lcLibrary).noquote() << QStringLiteral(
                                              "iTunes library not well formed: %1 (%2) at line %3, column %4: %5")
                                              .arg(xml.errorString())
                                              .arg(int(xml.error()))
                                              .arg(xml.lineNumber())
                                              .arg(xml.columnNumber())
                                              .arg(m_path);
    return result;
}

int iTunesLibraryReader::parseLibrary(QXmlStreamReader& xml)
{
    m_currentPlaylist = nullptr;
    for (;;) {
        // A text read that met an element ends the document early, with an error.
        if (xml.hasError())
            return Corrupt;
        // atEnd() is also true after an error, so the error test has to come first, or a damaged
        // file would count as Read.
        if (xml.atEnd())
            return Read;
        if (threadShouldStop())
            return Stopped;
        try {
            if (xml.readNext() == QXmlStreamReader::Invalid)
                return Corrupt;
        } catch (const std::exception&) {
            qCWarning(lcLibrary) << "Insufficient memory for reading iTunes database";
            return OutOfMemory;
        }
        if (!itlIsStart(xml, "key"))
            continue;
        // Leaves the reader at the key's closing, the place from which the section readers count
        // their steps.
        const QString key = xml.readElementText();
        int result = Reading;
        if (key == QLatin1String("Library Persistent ID")) {
            // One step reaches the value's opening when no white space lies between. The id is
            // copied into each track as it is kept, so tracks met before this key would get an
            // empty one.
            if (!itlStep(xml))
                return Corrupt;
            m_libraryPersistentId = itlText(xml);
        } else if (key == QLatin1String("Tracks")) {
            result = readTracks(xml);
        } else if (key == QLatin1String("Playlists")) {
            result = readPlaylistArray(xml);
        }
        if (result != Reading)
            return result;
    }
}

int iTunesLibraryReader::readTracks(QXmlStreamReader& xml)
{
    // Past the white space, the opening of the tracks dict and the white space after it.
    if (!itlStep(xml, 3))
        return Corrupt;
    for (;;) {
        // A track's own closing is stepped over at the end of the loop, so a closing seen here
        // ends the whole dict. After an error atEnd() holds too, and the main loop then turns it
        // into Corrupt.
        if (xml.atEnd() || itlIsEnd(xml, "dict"))
            return Reading;
        if (threadShouldStop())
            return Stopped;
        if (itlIsStart(xml, "dict")) {
            const QSharedPointer<iTunesTrackItem> track = readTrackElement(xml);
            if (!track)
                return Corrupt;
            // The kind is tested as the file has it, before it is shortened. Tracks left out get
            // no entry in the maps.
            if (track->kind.toLower().contains(QLatin1String("video"))) {
                // Videos do not play on a deck.
            } else if (track->location.toLower().endsWith(QLatin1String(".m4p"))) {
                // Protected files cannot be decoded.
            } else {
                track->kind = m_kinds.value(track->kind, track->kind);
                track->libraryPersistentId = m_libraryPersistentId;
                m_tracksById.insert(track->trackId, track);
                m_tracksByLocation.insert(track->location, track);
            }
        }
        if (!itlStep(xml))
            return Corrupt;
    }
}

int iTunesLibraryReader::readPlaylistArray(QXmlStreamReader& xml)
{
    // Past the white space to the array's opening, which the loop then steps over like any other
    // token.
    if (!itlStep(xml, 2))
        return Corrupt;
    for (;;) {
        // The array's own closing is passed over; the loop ends at the closing of the dict around
        // it.
        if (xml.atEnd() || itlIsEnd(xml, "dict"))
            return Reading;
        if (threadShouldStop())
            return Stopped;
        if (itlIsStart(xml, "dict")) {
            const int result = readPlaylistDict(xml);
            if (result != Reading)
                return result;
        } else if (!itlStep(xml)) {
            return Corrupt;
        }
    }
}

int iTunesLibraryReader::readPlaylistDict(QXmlStreamReader& xml)
{
    for (;;) {
        if (xml.atEnd())
            return Reading;
        // Stepping beyond the closing keeps readPlaylistArray() from taking it for the end of the
        // outer dict.
        if (itlIsEnd(xml, "dict"))
            return itlStep(xml) ? Reading : Corrupt;
        if (threadShouldStop())
            return Stopped;
        if (!itlStep(xml))
            return Corrupt;
        const bool isKey = itlIsStart(xml, "key");
        // The text of a value element is read too, which carries the reader past it, and is then
        // dropped because it is no key.
        const QString text = itlText(xml);
        if (!isKey)
            continue;
        if (text == QLatin1String("Name")) {
            if (!itlStep(xml))
                return Corrupt;
            // The name creates the playlist, so it has to come before the items. A playlist
            // without items stays, with an empty list.
            m_playlists.push_back(std::make_unique<iTunesPlaylistItem>());
            m_currentPlaylist = m_playlists.back().get();
            m_hasPlaylists = true;
            m_currentPlaylist->name = itlText(xml);
        } else if (text == QLatin1String("Playlist Items")) {
            if (!itlStep(xml))
                return Corrupt;
            for (;;) {
                if (xml.atEnd())
                    break;
                if (itlIsEnd(xml, "array")) {
                    // Items after this array belong to no playlist until the next name.
                    m_currentPlaylist = nullptr;
                    break;
                }
                if (!itlStep(xml))
                    return Corrupt;
                if (!itlIsStart(xml, "key") || xml.readElementText() != QLatin1String("Track ID"))
                    continue;
                if (!itlStep(xml))
                    return Corrupt;
                // For an item with the id 1234, the step before went from the key's closing to the
                // number's opening, this reads 1234, and the two steps after it pass the white
                // space and the closing of the item's dict.
                const qint32 id = itlNumber(itlText(xml));
                if (!itlStep(xml, 2))
                    return Corrupt;
                if (!m_currentPlaylist)
                    continue;
                // Ids of tracks that readTracks() left out are not found, and the item is skipped
                // without a warning. A track listed twice is appended twice.
                const auto found = m_tracksById.constFind(id);
                if (found != m_tracksById.constEnd())
                    m_currentPlaylist->tracks.append(found.value());
            }
        }
    }
}

QSharedPointer<iTunesTrackItem> iTunesLibraryReader::readTrackElement(QXmlStreamReader& xml)
{
    QSharedPointer<iTunesTrackItem> track(new iTunesTrackItem);
    QString location;
    for (;;) {
        if (xml.atEnd() || itlIsEnd(xml, "dict"))
            break;
        // A failed step is the only way to a null result, which readTracks() turns into Corrupt.
        if (!itlStep(xml))
            return QSharedPointer<iTunesTrackItem>();
        const bool isKey = itlIsStart(xml, "key");
        const QString text = itlText(xml);
        // A value that holds elements: what was read so far is kept, and the caller's next
        // step ends the read as not well formed.
        if (xml.hasError())
            break;
        if (!isKey)
            continue;
        const TrackKey* key = itlFindTrackKey(text);
        // The next round reads the value of an unknown key as an element that is no key, and drops
        // it.
        if (!key)
            continue;
        // The value's opening must follow the key's closing directly: with white space between,
        // itlText() would find no opening and the value would be stored empty.
        if (!itlStep(xml))
            return QSharedPointer<iTunesTrackItem>();
        const QString value = itlText(xml);
        // Held back so that it is decoded once, after the loop; a track without this key ends up
        // with an empty location.
        if (key->field == TrackField::Location)
            location = value;
        else
            itlStore(*track, key->field, value);
    }
    track->location = itlDecodeLocation(location);
    return track;
}

QSharedPointer<const iTunesTrackItem> iTunesLibraryReader::track(qint32 id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The record is shared, so a caller may keep it after the reader is gone.
    return m_tracksById.value(id);
}

bool iTunesLibraryReader::readPlaylists(QVector<FolderPtr>& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Playlists of the same name give folders with the same path, and readSongs() finds only the
    // first of them.
    for (const auto& playlist : m_playlists) {
        FolderPtr folder(new Folder(QString()));
        folder->setPath(QLatin1String(ITUNES_DATA_PROVIDER_TYPE) + playlist->name);
        folder->setName(playlist->name);
        out.append(folder);
    }
    return true;
}

bool iTunesLibraryReader::readSongs(QVector<SongPtr>& out, const QString& playlist, SongPtr start, int count) const
{
    Q_UNUSED(count);
    std::lock_guard<std::mutex> lock(m_mutex);
    const iTunesPlaylistItem* found = nullptr;
    // The name is looked up before start is tested, so an unknown playlist fails for later pages
    // as well.
    for (const auto& item : m_playlists) {
        if (item->name == playlist) {
            found = item.get();
            break;
        }
    }
    if (!found) {
        qCWarning(lcLibrary) << "iTunes. Can't find playlist" << playlist;
        return false;
    }
    // The whole playlist goes out with the first page.
    if (start)
        return true;
    for (const auto& track : found->tracks) {
        SongPtr song(new Song(QLatin1String(ITUNES_DATA_PROVIDER_TYPE), track->location));
        fillMetaInfo(song, *track);
        // Compared without the dot and in any letter case. Such a track stays in the playlist's
        // record but gives no song.
        if (!song->fullPath().endsWith(QLatin1String("mpg"), Qt::CaseInsensitive))
            out.append(song);
    }
    return true;
}

void iTunesLibraryReader::fillMetaInfo(const SongPtr& song, const iTunesTrackItem& track) const
{
    song->setTitle(track.name);
    song->setArtist(track.artist);
    song->setAlbum(track.album);
    // A missing year is -1 and an unreadable one 0; neither is passed on.
    if (track.year > 0)
        song->setYear(QString::number(track.year));
    song->setTrack(track.trackNumber);
    song->setGenre(track.genre);
    const QString& fullPath = song->fullPath();
    const int dot = fullPath.lastIndexOf(QLatin1Char('.'));
    // The type is what follows the last dot, in capitals: "/Music/a.mp3" gives "MP3". Without a
    // dot it is the whole path in capitals.
    song->setType((dot < 0 ? fullPath : fullPath.mid(dot + 1)).toUpper());
    song->setLabel(QString());
    song->setCustom1(track.comments);
    song->setLength(itlLength(track.totalTime));
    song->setBitRate(QString::number(track.bitRate));
    // The bpm read from the library stays in the record; the song gets an empty one.
    song->setBpm(QString());
    song->setKey(QString());
}
