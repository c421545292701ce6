#pragma once
#include "library/items/Folder.h"
#include "library/items/Song.h"
#include <QIcon>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVector>

#include <memory>

class IDataProvider;

/**
    What the browser shows: a node of the location tree over a Folder, or a row
    of the file list over a Song, with its per-column display values. Lives on
    the GUI thread. An item owns its children: destroying it destroys them.
*/
class MediaItem : public QObject
{
    Q_OBJECT

public:
    /** The columns of a song row. */
    enum Column
    {
        ArtistColumn = 0,
        TitleColumn = 1,
        AlbumColumn = 2,
        TrackColumn = 3,
        BpmColumn = 4,
        KeyColumn = 5,
        GenreColumn = 6,
        LengthColumn = 7,
        Custom1Column = 8,
        Custom2Column = 9,
        Custom3Column = 10,
        TypeColumn = 11,
        BitrateColumn = 12,
        YearColumn = 13,
        LabelColumn = 14,
        FileNameColumn = 15,
        SongColumnCount = 16
    };

    /**
        An item over folder or song (one of them, normally) of provider, the
        parent's provider when none is given. It does not add itself to the
        parent's children: the creator calls parent->appendChild.
    */
    MediaItem(FolderPtr folder, SongPtr song, IDataProvider* provider = nullptr, MediaItem* parent = nullptr);
    ~MediaItem() override;

    /**
        Fills the display values from the folder or the song; empty BPM, length and bit rate
        keep the old value. A song row shows its song's texts as they are between two calls:
        the browser calls this whenever it changed them.
    */
    void updateItemData();
    /** Replaces a column's value and, for columns 0 to 14 of a song row, the song's field. */
    void setData(int column, const QVariant& value);
    /** A column's display value; invalid beyond the columns. */
    QVariant data(int column) const;
    /** Every column's display value, in order. */
    QVector<QVariant> itemData() const;
    int columnCount() const { return m_song ? int(SongColumnCount) : m_itemData.size(); }

    /** The folder's name, or the song's file name (the song wins). */
    QString mediaName() const;
    /** The folder's path, or the song's full path (the song wins). */
    QString mediaPath() const;
    // By reference: a copy counts the shared record up and down again, a locked operation each,
    // for every row a list indexes, sorts or searches.
    const FolderPtr& folder() const { return m_folder; }
    const SongPtr& song() const { return m_song; }
    IDataProvider* provider() const { return m_provider; }

    bool hasChildren() const;
    void setHasChildren(bool hasChildren);

    /** The node's children have been listed, or it has none. */
    bool fetched() const { return m_flags & Fetched; }
    void setFetched(bool on) { setFlag(Fetched, on); }
    /** The song row was loaded onto a deck. */
    bool played() const { return m_flags & Played; }
    void setPlayed(bool on) { setFlag(Played, on); }
    /** A listing of the node's children is under way. */
    bool fetching() const { return m_flags & Fetching; }
    void setFetching(bool on) { setFlag(Fetching, on); }

    /**
        Adopts item as the last child. An item showing a folder path, or a song
        full path, that a child already shows is destroyed instead (false).
    */
    bool appendChild(MediaItem* item);
    /** Adopts items as the last children, as appendChild does each. */
    void appendChildren(const QList<MediaItem*>& items);
    /**
        The items, in order, that show no folder path or song full path a child or
        an item before them shows; the others, and null ones, are destroyed.
    */
    QList<MediaItem*> newChildrenOf(const QList<MediaItem*>& items) const;
    static bool folder_equivalence(const MediaItem* item, const QString& path);
    static bool song_equivalence(const MediaItem* item, const QString& path);

    /** Takes count children from first out of the list (not destroyed); false when out of range. */
    bool removeChildren(int first, int count);
    /** Takes the child at row out of the list (not destroyed); the last one leaves the node childless and unfetched. */
    void removeChild(int row);

    /** The child at row, or null out of range. */
    MediaItem* child(int row) const;
    int childCount() const { return m_children.size(); }
    MediaItem* parent() const { return m_parent; }
    /** Position among the parent's children: 0 without parent, -1 when the parent does not list it. */
    int row() const;

    /** The folder's icon; an empty icon for a song row. */
    QIcon getIcon() const;

private:
    enum Flag
    {
        Fetched = 1 << 0,
        Played = 1 << 1,
        Fetching = 1 << 2
    };
    void setFlag(Flag flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }

    /** Column values set through setData that the song's texts do not give back. */
    struct SetValues
    {
        QVariant values[SongColumnCount];
        quint32 columns = 0;
    };
    /** The index into m_heldTexts of a column whose empty text keeps the old one; -1 for others. */
    static int heldIndex(int column);
    void clearSetValue(int column);

    FolderPtr m_folder;
    SongPtr m_song;
    IDataProvider* m_provider = nullptr;
    MediaItem* m_parent = nullptr;
    QList<MediaItem*> m_children;
    // A folder node's display values; a song row has none (see the class comment).
    QVector<QVariant> m_itemData;
    // A song row's BPM, length and bit rate as last shown; null while never shown.
    QString m_heldTexts[3];
    std::unique_ptr<SetValues> m_setValues;
    unsigned m_flags = 0;
};
