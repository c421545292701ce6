#pragma once
#include "foundation/base/refptr.h"
#include "library/items/Folder.h"
#include "library/items/Song.h"
#include "library/monitor/DeviceMonitor.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <QVariant>

class DataProviderWorkerPool;
class DataSpider;
class IDataProvider;
class MediaItem;
class PellorAudioDataTableModel;
class Property;
class QItemSelectionModel;
class QMimeData;
class StateMap;

/**
    The location tree of the browser: one top-level node per library provider,
    in the order given, and below each the provider's folders, loaded one level
    at a time by background jobs on the model's own worker pool.

    The model reacts to the change notices of the providers' state watches (a
    volume came or went, a provider's root moved, a folder turned out to have
    sub-folders), renames crates and playlists in place, takes dropped files
    and folders into the database, crates and playlists, and points the file
    list at the node the user clicks.

    Lives on the GUI thread and is touched only there; jobs reach it through
    their postrun. It does not own the providers.
*/
class PellorBrowserModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    /**
        One top-level node per provider, in order; a provider without a root folder
        is left out (with a warning). fileList (may be null) is told
        which folder to show; spider takes the add-folder jobs of dropped
        directories; nameFilters ("*.mp3", lower case) decide which dropped files
        are music.
    */
    PellorBrowserModel(zem::refptr<StateMap> stateMap, QList<IDataProvider*> providers,
                       PellorAudioDataTableModel* fileList, DataSpider* spider, QStringList nameFilters,
                       QObject* parent = nullptr);
    ~PellorBrowserModel() override;

    /** The first top-level node whose provider's type is root ("/Crates/"); invalid when none. */
    QModelIndex indexForProviderType(const QString& root) const;
    /** The top-level node of provider; invalid when it is not one of the model's. */
    QModelIndex providerIndex(IDataProvider* provider) const;

    /**
        Appends ready-made nodes under parent, leaving out those whose path a
        child already has (they are destroyed), and announces just the rows
        appended. Nothing for an invalid parent (the nodes are destroyed).
    */
    void addMediaItem(const QModelIndex& parent, QList<MediaItem*> nodes);
    /**
        Makes a node of folder or song under parentNode (the node behind parent)
        and appends it. Null, with nothing announced, when parentNode already has
        a child of that path.
    */
    MediaItem* addMediaItem(const QModelIndex& parent, int row, FolderPtr folder, SongPtr song, IDataProvider* provider,
                            MediaItem* parentNode);

    /**
        The node of a location path ("/Crates/House", a trailing "/" ignored).
        A path that runs on below a node whose children are not loaded gives that
        node. Invalid (with a warning) when not found; a path not starting with
        "/" is invalid at once, without a word.
    */
    QModelIndex index(const QString& path) const;
    /** The loaded node of folder, walked from its provider's top-level node; invalid for a root's own folder. */
    QModelIndex indexForFolder(FolderPtr folder) const;

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    /** Sets the node's has-children flag and tells the views. */
    void setHasChildren(const QModelIndex& index, bool hasChildren);
    /** Drops the node's children and marks it unloaded, so that the view loads them afresh. */
    void rereadFolder(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /** Renames a crate, playlist or database folder in its store (Qt::EditRole only). */
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    /** Adds dropped music files and queues dropped directories, by the target's kind. */
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    /** Announces rows without changing any node. */
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    /** Takes rows out of a node (top-level nodes stay: true, nothing removed). */
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    /** Starts loading the node's sub-folders in the background. */
    void fetchMore(const QModelIndex& parent) override;
    /** True while the node's sub-folders are not loaded (and for the invisible root). */
    bool canFetchMore(const QModelIndex& parent) const override;

    /** Forgets the cached index of path and of every loaded node below it. */
    void clearChilds(const QString& path);

    /** The node last clicked, or where a removal moved it; invalid at start. */
    QModelIndex currentLocation() const { return m_currentLocation; }
    void setCurrentLocation(const QModelIndex& index) { m_currentLocation = index; }
    /** The node behind index; the invisible root for an invalid index. */
    MediaItem* itemFromIndex(const QModelIndex& index) const;
    /** The file list told about clicked nodes; may be null. */
    PellorAudioDataTableModel* fileListModel() const { return m_fileList; }
    /** The pool the model's background jobs run on. */
    DataProviderWorkerPool* workerPool() const { return m_workerPool; }
    /** "/Engine/Browser/Busy". */
    zem::refptr<Property> busyCounter() const;
    /** The colour of playlists holding songs with missing files (from the skin). */
    void setInvalidTextColor(const QVariant& color) { m_invalidTextColor = color; }
    QVariant invalidTextColor() const { return m_invalidTextColor; }

signals:
    /** A crate or playlist name typed in place was refused: it holds '/', which would make it a path. */
    void nameRefused(const QString& name);

public slots:
    /** Makes the node the current location and has the file list show its songs. */
    void itemClicked(const QModelIndex& index);
    /** A provider's change notice: a volume came (1) or went (2), a root moved (3), sub-folders found (4). */
    void itemChanged(DeviceMonitor::eStatus status, QString path);
    /** Compares a loaded node's children with the provider's folders in the background; reloads on a difference. */
    void checkFolder(const QModelIndex& index);
    /** Removes the selected crates, playlists or database folders from their stores, then from the tree. */
    void removeSelectedIndexes(QItemSelectionModel* selection);

private:
    /** Records index in the path cache under the node's folder path. */
    void _remember(const MediaItem* node, const QModelIndex& index) const;
    /** A job of name was handed back: makes the loads refused meanwhile for the nodes still waiting for one. */
    void _retryRefusedLoads(const QString& name);

    DataProviderWorkerPool* m_workerPool = nullptr;
    MediaItem* m_rootItem = nullptr;
    QStringList m_nameFilters;
    PellorAudioDataTableModel* m_fileList = nullptr;
    DataSpider* m_spider = nullptr;
    QMap<IDataProvider*, int> m_providerRows;
    // Persistent: the current node may move when rows above it go, and must not dangle when it goes.
    QPersistentModelIndex m_currentLocation;
    zem::refptr<Property> m_busy;
    // Persistent, so a forgotten entry never points at a node already destroyed.
    mutable QHash<QString, QPersistentModelIndex> m_pathCache;
    QVariant m_invalidTextColor;
    // Set while rows are announced: the path cache is left alone then.
    bool m_changing = false;
    // Nodes whose load was refused because a job of their name ran; the view asks only once.
    QList<QPersistentModelIndex> m_refusedLoads;
};

/** Normalises a location path in place: native separators to "/", one trailing "/" dropped. */
void preparePath(QString& path);
