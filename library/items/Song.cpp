/*
 * Keeps a song's path and metadata texts consistent. A valid path ends up in the setPath that
 * takes a view, which joins root and file path into the full path; pathView cuts the file path out
 * again by the root's length. A full path without a leading slash breaks that link, so the former
 * file path is then kept apart until a valid one arrives. Metadata set by type passes through set,
 * which checks the type and sends Custom1 through its clean-up. An invalid type is logged and
 * changes nothing.
 */
#include "library/items/Song.h"
#include "library/LibraryLog.h"
#include "library/providers/IDataProvider.h"
#include <QDir>

#include <algorithm>
#include <utility>

namespace {
// The type is the index, so the order must follow MetainfoType: 12 is "bitrate", 13 is "key".
// Path, 16, lies outside and is answered by nameOf itself.
const char* const kNames[Song::MetainfoCount] = {
    "title",   "artist", "album", "year",   "track",   "genre", "custom1", "custom2",
    "custom3", "type",   "label", "length", "bitrate", "key",   "bpm",
};
/**
    The one text of a known provider root that every song of that root shares; a null text for
    any other root.
*/
const QString& sharedRoot(const QString& provider)
{
    // Built once, under the runtime's guard of function-local statics; read only afterwards.
    static const QVector<QString> roots = [] {
        QVector<QString> table;
        for (int type = 0; type < IDataProvider::TypeCount; ++type)
            table.append(IDataProvider::nameOf(IDataProvider::DataProviderType(type)));
        return table;
    }();
    // Returns the table's own text rather than the caller's equal one: copying it only counts a
    // reference up, so songs of a root share one buffer.
    for (const QString& root : roots)
        if (root == provider)
            return root;
    static const QString none;
    return none;
}
} // namespace

Song::Song(const QString& fullPath)
{
    init();
    setPath(fullPath);
}

Song::Song(const QString& provider, const QString& path)
{
    init();
    setPath(provider, path);
}

Song::Song(const QString& provider, QStringView path)
{
    init();
    setPath(provider, path);
}

Song::~Song() = default;

// Makes a plain Song even from an object of a derived class.
QSharedPointer<Song> Song::copyOf(const QSharedPointer<Song>& song)
{
    return song ? QSharedPointer<Song>(new Song(*song)) : QSharedPointer<Song>();
}

// Null songs stay in as nulls, so positions match those in songs.
QVector<QSharedPointer<Song>> Song::copiesOf(const QVector<QSharedPointer<Song>>& songs)
{
    QVector<QSharedPointer<Song>> copies;
    copies.reserve(songs.size());
    for (const QSharedPointer<Song>& song : songs)
        copies.append(copyOf(song));
    return copies;
}

// Path, timestamp and metadata are left alone when this is called on a filled song.
void Song::init()
{
    m_id = -1;
    m_fileFound = true;
}

void Song::setPath(const QString& fullPath)
{
    if (!fullPath.startsWith(QLatin1Char('/'))) {
        // Root and file path stay as they were: the file path is no longer read from the full path.
        if (!m_hasPathApart) {
            // Must be read before m_fullPath changes, as path() is cut out of it. A second invalid
            // path in a row skips this and keeps the first saved file path.
            m_pathApart = path();
            m_hasPathApart = true;
        }
        m_fullPath = fullPath;
        qCCritical(lcLibrary) << "Invalid song path:" << fullPath;
        return;
    }
    // In "/Music//home/a.mp3" the second slash is at 6: the root is "/Music/", the file path
    // "/home/a.mp3".
    const int end = fullPath.indexOf(QLatin1Char('/'), 1);
    // A text with one slash only is all root: the full path stays as given.
    if (end < 0)
        setPath(fullPath, QString());
    else
        setPath(fullPath.left(end + 1), fullPath.mid(end + 1));
}

void Song::setPath(const QString& provider, const QString& path)
{
    setPath(provider, QStringView(path));
}

void Song::setPath(const QString& provider, QStringView path)
{
    const QString& root = sharedRoot(provider);
    if (root.isNull())
        qCCritical(lcLibrary).nospace() << "Unknown data provider for " << path;
    m_provider = root.isNull() ? provider : root;
    // Sized exactly: a joined text would keep room to grow in every song of a list.
    QString full;
    // path may be a view into this song's own texts, so the new text is complete before the old
    // ones are replaced.
    full.reserve(m_provider.size() + path.size());
    full.append(m_provider);
    full.append(path);
    const QChar native = QDir::separator();
    // Starts after the root, which keeps its spelling; where the separator is '/' already, nothing
    // needs replacing.
    if (native != QLatin1Char('/'))
        std::replace(full.begin() + m_provider.size(), full.end(), native, QChar(QLatin1Char('/')));
    m_fullPath = std::move(full);
    m_pathApart = QString();
    m_hasPathApart = false;
}

// Relies on m_fullPath beginning with m_provider whenever m_hasPathApart is false.
QStringView Song::pathView() const
{
    if (m_hasPathApart)
        return QStringView(m_pathApart);
    return QStringView(m_fullPath).mid(m_provider.size());
}

void Song::setCustom1(const QString& text)
{
    QString cleaned = text;
    // Carriage returns go first, so "a\r\nb" becomes "a b" with a single blank.
    cleaned.remove(QLatin1Char('\r'));
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_meta[Custom1] = cleaned;
}

// The temporary selects the rvalue overload; passing text itself would call this method again
// without end.
void Song::set(int type, const QString& text)
{
    set(type, QString(text));
}

void Song::set(int type, QString&& text)
{
    if (type < 0 || type >= MetainfoCount) {
        qCCritical(lcLibrary).noquote() << "SongsTable::songSetValue(). Invalid field" << type;
        return;
    }
    if (type == Custom1)
        setCustom1(text);
    else
        m_meta[type] = std::move(text);
}

QString Song::get(int type) const
{
    if (type == Path) {
        const QStringView path = pathView();
        // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole path is the
        // name.
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toString();
    }
    if (type < 0 || type >= MetainfoCount) {
        qCCritical(lcLibrary).noquote() << "SongsTable::songGetValue(). Invalid field" << type;
        return QString();
    }
    return m_meta[type];
}

void Song::mergeMetaInfo(const Song& other)
{
    if (&other == this)
        return;
    for (int type = 0; type < MetainfoCount; ++type)
        set(type, other.m_meta[type]);
}

void Song::mergeMetaInfo(const QSharedPointer<Song>& other)
{
    if (other)
        mergeMetaInfo(*other);
}

const char* Song::nameOf(int type)
{
    if (type == Path)
        return "path";
    if (type < 0 || type >= MetainfoCount) {
        qCCritical(lcLibrary).noquote() << "SongsTable::nameOf(). Invalid field" << type;
        return "";
    }
    return kNames[type];
}

const QString& Song::stringNameOf(int type)
{
    // Built once, under the runtime's guard of function-local statics.
    static const QVector<QString> names = [] {
        QVector<QString> table;
        table.reserve(MetainfoCount);
        for (const char* name : kNames)
            table.append(QString::fromLatin1(name));
        return table;
    }();
    // Path counts as invalid here, unlike in nameOf, because the table holds the metadata fields
    // alone.
    if (type < 0 || type >= MetainfoCount) {
        qCCritical(lcLibrary).noquote() << "Song::stringNameOf(). Invalid field" << type;
        static const QString none;
        return none;
    }
    return names[type];
}
