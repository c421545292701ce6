/*
 * Holds the display values of a browser node and keeps its tree of children. A folder node stores
 * its column values itself, while a song row reads most of them from its song on request and
 * stores only what the song cannot give back. For a song row, setData writes the song first and
 * then keeps a separate value only if reading the column back gives something else; data looks in
 * those separate values before anything else. Children are raw pointers owned by their node, and
 * the adopting methods destroy duplicates by path instead of returning them.
 */
#include "library/items/MediaItem.h"

#include <QSet>

namespace {
// The song field each of a song row's first fifteen columns shows.
constexpr Song::MetainfoType kColumnField[MediaItem::FileNameColumn] = {
    Song::Artist,  Song::Title,   Song::Album,   Song::Track, Song::Bpm,     Song::Key,  Song::Genre, Song::Length,
    Song::Custom1, Song::Custom2, Song::Custom3, Song::Type,  Song::Bitrate, Song::Year, Song::Label,
};

// The platform's icons, looked up once and shared by every item.
struct FolderIcons
{
    QIcon folder = QIcon::fromTheme(QStringLiteral("folder"));
    QIcon drive = QIcon::fromTheme(QStringLiteral("drive-harddisk"));
};

const FolderIcons& folderIcons()
{
    // Built on the first call rather than at program start, because theme icons need a running GUI
    // application.
    static const FolderIcons icons;
    return icons;
}

/** The song's text of a held column, read in place: a list's rows share these texts between threads. */
const QString& heldText(const Song& song, int held)
{
    // The numbers are those heldIndex gives, so the two switches must change together.
    switch (held) {
    case 0: return song.bpm();
    case 1: return song.length();
    default: return song.bitrate();
    }
}
} // namespace

MediaItem::MediaItem(FolderPtr folder, SongPtr song, IDataProvider* provider, MediaItem* parent)
    : m_folder(std::move(folder))
    , m_song(std::move(song))
    , m_provider(provider)
    , m_parent(parent)
{
    if (!m_provider && m_parent)
        m_provider = m_parent->provider();
    updateItemData();
    // A folder known to have no children counts as listed from the start.
    if (m_folder && !m_song && !m_folder->hasChildren())
        m_flags |= Fetched;
}

MediaItem::~MediaItem()
{
    m_itemData.clear();
    m_setValues.reset();
    // The list is emptied before the children go, so while they are being destroyed this node no
    // longer lists a half-deleted child.
    const QList<MediaItem*> children = std::move(m_children);
    m_children.clear();
    for (MediaItem* child : children)
        delete child;
    m_song.reset();
    m_folder.reset();
}

int MediaItem::heldIndex(int column)
{
    switch (column) {
    case BpmColumn: return 0;
    case LengthColumn: return 1;
    case BitrateColumn: return 2;
    default: return -1;
    }
}

void MediaItem::clearSetValue(int column)
{
    if (!m_setValues || !(m_setValues->columns & (1u << column)))
        return;
    // One bit per column marks which values are set; BpmColumn, for example, is bit 4, mask 16.
    // The block is freed with its last bit, so a row showing just its song's texts carries only a
    // null pointer.
    m_setValues->columns &= ~(1u << column);
    m_setValues->values[column] = QVariant();
    if (m_setValues->columns == 0)
        m_setValues.reset();
}

void MediaItem::updateItemData()
{
    if (m_song) {
        const Song& song = *m_song;
        clearSetValue(FileNameColumn);
        for (int column = 0; column < FileNameColumn; ++column) {
            const int held = heldIndex(column);
            if (held < 0) {
                clearSetValue(column);
                continue;
            }
            // A song whose tags are read again may come back without these: keep what was shown.
            const QString& text = heldText(song, held);
            // If "128" was shown as BPM and the song now has an empty one, both the held text and
            // any separately set value stay, and the row still shows "128".
            if (!text.isEmpty()) {
                m_heldTexts[held] = text;
                clearSetValue(column);
            }
        }
    } else if (m_folder) {
        m_itemData.append(m_folder->name());
    }
}

void MediaItem::setData(int column, const QVariant& value)
{
    if (column < 0 || column >= columnCount())
        return;
    if (!m_song) {
        m_itemData[column] = value;
        return;
    }
    if (column < FileNameColumn)
        m_song->set(kColumnField[column], value.toString());
    // Most edits show just what the song now says: only other values are kept apart.
    clearSetValue(column);
    // The old set value had to be cleared first: data prefers it, so the comparison below would
    // otherwise read that value and not the song's text.
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        const int held = heldIndex(column);
        // A null text is not held, since that would read as never shown; it goes to the set values
        // below, which take precedence over the older held text.
        if (held >= 0 && !text.isNull()) {
            m_heldTexts[held] = text;
            return;
        }
        if (held < 0) {
            const QString shown = data(column).toString();
            // QString treats null and empty as equal, so the null state is compared separately to
            // keep that difference.
            if (shown == text && shown.isNull() == text.isNull())
                return;
        }
    }
    if (!m_setValues)
        m_setValues.reset(new SetValues);
    m_setValues->values[column] = value;
    m_setValues->columns |= 1u << column;
}

// For a song row the order is: set value, file name from the path, held text, song field. A held
// text that is still null gives an invalid QVariant.
QVariant MediaItem::data(int column) const
{
    if (column < 0 || column >= columnCount())
        return QVariant();
    if (!m_song)
        return m_itemData.at(column);
    if (m_setValues && (m_setValues->columns & (1u << column)))
        return m_setValues->values[column];
    if (column == FileNameColumn)
        return mediaName();
    const int held = heldIndex(column);
    if (held >= 0)
        return m_heldTexts[held].isNull() ? QVariant() : QVariant(m_heldTexts[held]);
    return m_song->get(kColumnField[column]);
}

QVector<QVariant> MediaItem::itemData() const
{
    if (!m_song)
        return m_itemData;
    QVector<QVariant> values;
    values.reserve(SongColumnCount);
    for (int column = 0; column < SongColumnCount; ++column)
        values.append(data(column));
    return values;
}

QString MediaItem::mediaName() const
{
    if (m_song) {
        const QString& path = m_song->fullPath();
        // For "/music/a.mp3" the last slash is at 6 and the name starts at 7; without a slash, -1
        // + 1 takes the whole path.
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return m_folder ? m_folder->name() : QString();
}

QString MediaItem::mediaPath() const
{
    if (m_song)
        return m_song->fullPath();
    return m_folder ? m_folder->path() : QString();
}

bool MediaItem::hasChildren() const
{
    return m_folder && !m_song && m_folder->hasChildren();
}

void MediaItem::setHasChildren(bool hasChildren)
{
    if (m_folder && !m_song)
        m_folder->setHasChildren(hasChildren);
}

bool MediaItem::appendChild(MediaItem* item)
{
    if (!item)
        return false;
    item->m_parent = this;
    const FolderPtr folder = item->folder();
    const SongPtr song = item->song();
    for (const MediaItem* child : qAsConst(m_children)) {
        if ((folder && folder_equivalence(child, folder->path()))
            || (song && song_equivalence(child, song->fullPath()))) {
            // The caller's pointer is dangling after a false return here, so it must not be used
            // again.
            delete item;
            return false;
        }
    }
    m_children.append(item);
    setHasChildren(true);
    return true;
}

void MediaItem::appendChildren(const QList<MediaItem*>& items)
{
    // Duplicates are already gone from the returned list, so adopting needs no further check. If
    // nothing is left, the has-children mark stays as it was.
    for (MediaItem* item : newChildrenOf(items)) {
        item->m_parent = this;
        m_children.append(item);
        setHasChildren(true);
    }
}

// Changes no child list and sets no parent: the returned items still belong to the caller, who
// must adopt or delete them.
QList<MediaItem*> MediaItem::newChildrenOf(const QList<MediaItem*>& items) const
{
    // A listing of thousands of folders: one look-up per item, not a walk over every child for each.
    QSet<QString> folderPaths;
    QSet<QString> songPaths;
    for (const MediaItem* child : qAsConst(m_children)) {
        if (child->m_folder)
            folderPaths.insert(child->m_folder->path());
        if (child->m_song)
            songPaths.insert(child->m_song->fullPath());
    }
    QList<MediaItem*> fresh;
    for (MediaItem* item : items) {
        if (!item)
            continue;
        const FolderPtr folder = item->folder();
        const SongPtr song = item->song();
        if ((folder && folderPaths.contains(folder->path())) || (song && songPaths.contains(song->fullPath()))) {
            delete item;
            continue;
        }
        // Recording each kept item also catches repeats within the batch: of two folders at "/a",
        // the first stays and the second is destroyed.
        if (folder)
            folderPaths.insert(folder->path());
        if (song)
            songPaths.insert(song->fullPath());
        fresh.append(item);
    }
    return fresh;
}

bool MediaItem::folder_equivalence(const MediaItem* item, const QString& path)
{
    return item && item->m_folder && item->m_folder->path() == path;
}

bool MediaItem::song_equivalence(const MediaItem* item, const QString& path)
{
    return item && item->m_song && item->m_song->fullPath() == path;
}

bool MediaItem::removeChildren(int first, int count)
{
    // With 5 children, first 3 and count 2 pass, while count 3 reaches 6 and is refused. A count
    // of 0 succeeds and removes nothing.
    if (first < 0 || count < 0 || first + count > m_children.size())
        return false;
    m_children.erase(m_children.begin() + first, m_children.begin() + first + count);
    return true;
}

void MediaItem::removeChild(int row)
{
    if (row < 0 || row >= m_children.size())
        return;
    m_children.removeAt(row);
    if (m_children.isEmpty()) {
        // The mark is written to the Folder, which is shared with whoever else holds it; the
        // fetched flag belongs to this node alone.
        setHasChildren(false);
        setFetched(false);
    }
}

MediaItem* MediaItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int MediaItem::row() const
{
    // A linear search through the siblings, so calling it for each child of a large node takes
    // quadratic time.
    return m_parent ? m_parent->m_children.indexOf(const_cast<MediaItem*>(this)) : 0;
}

QIcon MediaItem::getIcon() const
{
    if (!m_folder || m_song)
        return QIcon();
    switch (m_folder->iconType()) {
    case Folder::FolderIcon: return folderIcons().folder;
    case Folder::DriveIcon: return folderIcons().drive;
    case Folder::NoIcon: break;
    }
    return QIcon();
}
