/*
 * Presents the folders of several data providers as one tree: each provider's root is a top-level
 * row, and sub-folders are loaded below it when a view asks. A load is a pool job that marks the
 * node when it is made and delivers through addMediaItem; one the pool refuses waits in
 * m_refusedLoads for nameFreed. Row changes run under m_changing, because index() and parent()
 * otherwise record persistent indexes by path as a side effect. Clicks, drops and renames go to a
 * provider or its clone, and itemChanged turns device messages into tree changes.
 */
#include "browser/tree/PellorBrowserModel.h"

#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/CheckFolderWorker.h"
#include "browser/tree/FeatchMoreWorker.h"
#include "browser/tree/RemoveFolderWorker.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "library/LibraryBusy.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/spider/DataSpider.h"
#include "library/watch/DataProviderStateWatch.h"
#include "library/workers/DataProviderWorkerPool.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QVector>

#include <iterator>
#include <memory>
#include <utility>

namespace PellorBrowserModel_cpp {

// A provider's type is also the path of its root folder, so these constants are compared with
// types and with paths alike.
const QString kCratesRoot = QLatin1String(CRATES_DATA_PROVIDER_TYPE);
const QString kPlaylistsRoot = QLatin1String(PLAYLISTS_DATA_PROVIDER_TYPE);
const QString kDatabaseRoot = QLatin1String(DB_DATA_PROVIDER_TYPE);

/** True when a node of folder and song would be a duplicate of node (the rule of MediaItem::appendChild). */
bool sameNode(const MediaItem* node, const FolderPtr& folder, const SongPtr& song)
{
    // One match is enough, and a null folder or song never counts as one.
    return (folder && MediaItem::folder_equivalence(node, folder->path()))
        || (song && MediaItem::song_equivalence(node, song->fullPath()));
}

/** True when parent already has a child of the same folder or song path. */
bool hasSibling(const MediaItem* parent, const FolderPtr& folder, const SongPtr& song)
{
    for (int row = 0; row < parent->childCount(); ++row)
        if (sameNode(parent->child(row), folder, song))
            return true;
    return false;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace PellorBrowserModel_cpp

namespace ptm = PellorBrowserModel_cpp;

void preparePath(QString& path)
{
    // Works in place and takes off one trailing slash at most: "/FileSystem/" becomes
    // "/FileSystem", and a lone "/" becomes empty.
    path = QDir::fromNativeSeparators(path);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
}

PellorBrowserModel::PellorBrowserModel(zem::refptr<StateMap> stateMap, QList<IDataProvider*> providers,
                                       PellorAudioDataTableModel* fileList, DataSpider* spider, QStringList nameFilters,
                                       QObject* parent)
    : QAbstractItemModel(parent)
    , m_workerPool(new DataProviderWorkerPool(this))
    , m_rootItem(new MediaItem(FolderPtr(), SongPtr()))
    , m_nameFilters(std::move(nameFilters))
    , m_fileList(fileList)
    , m_spider(spider)
{
    if (stateMap)
        m_busy = stateMap->getProperty("/Engine/Browser/Busy");
    // A load refused because a job of its name was running gets its second chance through this
    // signal.
    connect(m_workerPool, &DataProviderWorkerPool::nameFreed, this, &PellorBrowserModel::_retryRefusedLoads);
    // Signals carrying these types can cross threads through a queued connection only once the
    // types are registered.
    qRegisterMetaType<QVector<QString>>("QVector<QString>");
    qRegisterMetaType<DeviceMonitor::eStatus>("DeviceMonitor::eStatus");
    for (IDataProvider* provider : qAsConst(providers)) {
        if (!provider)
            continue;
        // A root without its folder (its store could not be read) would be a blank row that
        // leads nowhere: it is left out.
        const FolderPtr root = provider->rootFolder();
        if (!root) {
            qWarning().noquote() << "PellorBrowserModel: no root folder for" << ptm::quoted(provider->type())
                                 << "- left out of the tree";
            continue;
        }
        // The child count before the append is the row the node is about to get. Providers left
        // out leave no gap: if the second of three has no root folder, the others get rows 0 and
        // 1.
        m_providerRows.insert(provider, m_rootItem->childCount());
        m_rootItem->appendChild(new MediaItem(root, SongPtr(), provider, m_rootItem));
        if (DataProviderStateWatch* watch = provider->stateWatch())
            connect(watch, &DataProviderStateWatch::dataUpdated, this, &PellorBrowserModel::itemChanged);
    }
}

// As a QObject child the pool would otherwise be deleted only by the base class, after the nodes.
// The persistent indexes are dropped before the nodes they point at.
PellorBrowserModel::~PellorBrowserModel()
{
    // Jobs still running end before the nodes they point at go.
    delete m_workerPool;
    m_workerPool = nullptr;
    m_pathCache.clear();
    m_currentLocation = QPersistentModelIndex();
    delete m_rootItem;
}

zem::refptr<Property> PellorBrowserModel::busyCounter() const
{
    return m_busy;
}

MediaItem* PellorBrowserModel::itemFromIndex(const QModelIndex& index) const
{
    // The index carries the node's pointer, so it is good only while that node lives. An invalid
    // or foreign index gives the root instead of null; callers that must not touch the root test
    // the index first.
    if (index.isValid() && index.model() == this)
        return static_cast<MediaItem*>(index.internalPointer());
    return m_rootItem;
}

QModelIndex PellorBrowserModel::indexForProviderType(const QString& root) const
{
    for (int row = 0; row < m_rootItem->childCount(); ++row) {
        IDataProvider* provider = m_rootItem->child(row)->provider();
        if (provider && provider->type() == root)
            return index(row, 0);
    }
    return QModelIndex();
}

QModelIndex PellorBrowserModel::providerIndex(IDataProvider* provider) const
{
    // Not the first root for one left out: what its callers add must not land below another.
    const auto row = m_providerRows.constFind(provider);
    // The stored row numbers stay right because removeRows leaves the top level alone and new
    // nodes are appended.
    return row == m_providerRows.cend() ? QModelIndex() : index(row.value(), 0);
}

void PellorBrowserModel::addMediaItem(const QModelIndex& parent, QList<MediaItem*> nodes)
{
    if (nodes.isEmpty())
        return;
    // The caller has handed the nodes over, so without a parent to hold them they are deleted
    // here.
    if (!parent.isValid()) {
        qDeleteAll(nodes);
        return;
    }
    MediaItem* parentNode = itemFromIndex(parent);
    // Duplicates go first, so the views hear of exactly the rows appended.
    const QList<MediaItem*> fresh = parentNode->newChildrenOf(nodes);
    if (fresh.isEmpty())
        return;
    const int first = parentNode->childCount();
    // Until endInsertRows, views may ask for indexes; the flag keeps _remember from making
    // persistent ones meanwhile.
    m_changing = true;
    // With three children and two fresh nodes the views are told of rows 3 to 4.
    beginInsertRows(parent, first, first + fresh.size() - 1);
    parentNode->appendChildren(fresh);
    endInsertRows();
    m_changing = false;
}

// Appends a single node and returns it, or null when there is neither folder nor song or a sibling
// already has the same path. A parentNode given by the caller must be the node of parent: the
// views are told about the one while the node is added to the other.
MediaItem* PellorBrowserModel::addMediaItem(const QModelIndex& parent, int row, FolderPtr folder, SongPtr song,
                                            IDataProvider* provider, MediaItem* parentNode)
{
    Q_UNUSED(row); // a node is always appended: the views are told where it really lands
    if (!parentNode)
        parentNode = itemFromIndex(parent);
    if ((!folder && !song) || ptm::hasSibling(parentNode, folder, song))
        return nullptr;
    auto* node = new MediaItem(std::move(folder), std::move(song), provider, parentNode);
    const int at = parentNode->childCount();
    m_changing = true;
    beginInsertRows(parent, at, at);
    parentNode->appendChild(node);
    endInsertRows();
    m_changing = false;
    return node;
}

// Finds a node by its full path among the nodes loaded so far; nothing is fetched for it. "/A/b/"
// is split into "A" and "b", and the children of the node reached last are compared with "/A",
// then with "/A/b".
QModelIndex PellorBrowserModel::index(const QString& path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return QModelIndex();
    QString prepared = path;
    preparePath(prepared);
    const QStringList parts = prepared.mid(1).split(QLatin1Char('/'), Qt::KeepEmptyParts);

    const MediaItem* reached = m_rootItem;
    QModelIndex result;
    QString accumulated;
    bool found = false;
    for (const QString& part : parts) {
        // The path grows even when no child matched, so a node spanning two components is still
        // found: with "/A/b/c" directly below "/A", the step "/A/b" matches nothing and the next
        // one matches.
        accumulated += QLatin1Char('/') + part;
        for (int row = 0; row < reached->childCount(); ++row) {
            const MediaItem* child = reached->child(row);
            QString childPath = child->mediaPath();
            preparePath(childPath);
            found = childPath == accumulated;
            if (found) {
                result = index(row, 0, result);
                reached = child;
                break;
            }
        }
    }
    if (found)
        return result;
    qWarning("%s",
             qPrintable(QStringLiteral("PellorBrowserModel::index(). Can't find media item: ") + ptm::quoted(path)));
    return QModelIndex();
}

// Walks down from the provider's root by folder path, again through loaded nodes only, but without
// a warning when a step fails. The provider's own root folder gives an invalid index, as nothing
// is left to walk.
QModelIndex PellorBrowserModel::indexForFolder(FolderPtr folder) const
{
    if (!folder)
        return QModelIndex();
    const QString path = folder->path();
    const int second = path.indexOf(QLatin1Char('/'), 1);
    if (path.size() <= 2 || !path.startsWith(QLatin1Char('/')) || second <= 1)
        return QModelIndex();
    // The root keeps its closing slash, as provider types do: "/FileSystem/home/x" splits into
    // "/FileSystem/" and "home/x".
    const QString root = path.left(second + 1);
    QModelIndex current = indexForProviderType(root);
    if (!current.isValid())
        return QModelIndex();
    const QString rest = path.mid(second + 1);
    if (rest.isEmpty())
        return QModelIndex();

    int from = 0;
    while (true) {
        const int slash = rest.indexOf(QLatin1Char('/'), from);
        const int end = slash < 0 ? rest.size() : slash;
        // An empty component ("/FileSystem//home") names no node of its own.
        if (end > from || slash < 0) {
            // Each candidate is the path from the root up to the current component, here
            // "/FileSystem/home" and then "/FileSystem/home/x".
            const QString candidate = root + rest.left(end);
            const MediaItem* node = itemFromIndex(current);
            int match = -1;
            for (int row = 0; row < node->childCount() && match < 0; ++row)
                if (MediaItem::folder_equivalence(node->child(row), candidate))
                    match = row;
            if (match < 0)
                return QModelIndex();
            current = index(match, 0, current);
        }
        if (slash < 0)
            return current;
        from = slash + 1;
    }
}

bool PellorBrowserModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    // The node's own flag decides, not its child count: a folder not loaded yet must show an
    // expander, or no view would ever ask for its children.
    return itemFromIndex(parent)->hasChildren();
}

void PellorBrowserModel::setHasChildren(const QModelIndex& index, bool hasChildren)
{
    if (!index.isValid())
        return;
    itemFromIndex(index)->setHasChildren(hasChildren);
    emit dataChanged(index, index);
    // No row moves; the pair makes tree views lay out their items again and ask hasChildren anew.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

// Drops a node's children and marks it as not loaded. It starts no load itself: the layout signals
// bring the views back, and they find canFetchMore true again.
void PellorBrowserModel::rereadFolder(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    MediaItem* node = itemFromIndex(index);
    const int count = node->childCount();
    if (count > 0) {
        // The pointers are collected first, since the node no longer gives them after
        // removeChildren. They are deleted only after endRemoveRows, when no index of the model
        // refers to them.
        QList<MediaItem*> gone;
        for (int row = 0; row < count; ++row)
            gone.append(node->child(row));
        m_changing = true;
        beginRemoveRows(index, 0, count - 1);
        node->removeChildren(0, count);
        endRemoveRows();
        m_changing = false;
        qDeleteAll(gone);
    }
    node->setFetched(false);
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

int PellorBrowserModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return itemFromIndex(parent)->childCount();
}

int PellorBrowserModel::columnCount(const QModelIndex& parent) const
{
    return parent.column() <= 0 ? 1 : 0;
}

QVariant PellorBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QAbstractItemModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole && section == 0)
        return QCoreApplication::translate("Browser", "INDEX");
    return QVariant();
}

QModelIndex PellorBrowserModel::index(int row, int column, const QModelIndex& parent) const
{
    // Checks the row and column against rowCount and columnCount, so child() is asked only for
    // rows that exist.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    MediaItem* child = itemFromIndex(parent)->child(row);
    if (!child)
        return QModelIndex();
    const QModelIndex made = createIndex(row, column, child);
    _remember(child, made);
    return made;
}

QModelIndex PellorBrowserModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    MediaItem* up = itemFromIndex(child)->parent();
    // The root item is never shown, so its children report no parent.
    if (!up || up == m_rootItem)
        return QModelIndex();
    // Parents are given in column 0, the column that has children, so the index equals the one
    // made by index().
    const QModelIndex made = createIndex(up->row(), 0, up);
    _remember(up, made);
    return made;
}

void PellorBrowserModel::_remember(const MediaItem* node, const QModelIndex& index) const
{
    // While rows come or go Qt walks its persistent indexes: adding one then would disturb that walk.
    if (m_changing || !node->folder())
        return;
    const QString& path = node->folder()->path();
    const auto known = m_pathCache.constFind(path);
    // index() and parent() run very often, so a new persistent index is made only when the cached
    // one is missing or points elsewhere.
    if (known == m_pathCache.constEnd() || *known != index)
        m_pathCache.insert(path, QPersistentModelIndex(index));
}

Qt::ItemFlags PellorBrowserModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const MediaItem* node = itemFromIndex(index);
    IDataProvider* provider = node->provider();
    if (!provider)
        return result;
    const QString type = provider->type();
    const QString path = node->folder() ? node->folder()->path() : QString();
    // Crate and playlist folders can be renamed and dropped on, but the two roots themselves
    // cannot. Database nodes, the root included, take drops but no new name.
    if ((type == ptm::kCratesRoot || type == ptm::kPlaylistsRoot) && path != ptm::kCratesRoot
        && path != ptm::kPlaylistsRoot)
        result |= Qt::ItemIsEditable | Qt::ItemIsDropEnabled;
    else if (type == ptm::kDatabaseRoot)
        result |= Qt::ItemIsDropEnabled;
    return result;
}

QVariant PellorBrowserModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const MediaItem* node = itemFromIndex(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    // Display, edit and user role give the same value, so an editor opens with the text shown.
    case Qt::UserRole: return node->data(index.column());
    case Qt::DecorationRole: return index.column() == 0 ? QVariant(node->getIcon()) : QVariant();
    case Qt::ForegroundRole: {
        const FolderPtr folder = node->folder();
        if (folder && folder->hasMissingSongs() && folder->providerName() == ptm::kPlaylistsRoot)
            return m_invalidTextColor;
        return QVariant();
    }
    default: return QVariant();
    }
}

// Renames a folder in its store first and changes the tree only after the store agreed. Providers
// that are no IDataStore, and nodes without a folder, refuse the edit.
bool PellorBrowserModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    MediaItem* node = itemFromIndex(index);
    IDataProvider* provider = node->provider();
    auto* store = dynamic_cast<IDataStore*>(provider);
    if (!store || !node->folder())
        return false;
    const FolderPtr folder = provider->folder(node->folder()->path());
    if (!folder)
        return false;
    const QString name = value.toString();
    // The name is one component of the folder's path: "AC/DC" would become "DC" below a folder "AC",
    // and a playlist's file "DC.M3U" that another playlist owns.
    if (name.contains(QLatin1Char('/'))) {
        qWarning("%s", qPrintable(QStringLiteral("name refused, it holds \"/\": ") + ptm::quoted(name)));
        emit nameRefused(name);
        return false;
    }
    folder->setName(name);
    const QString path = folder->path();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // Only the last component is replaced: "/R/old" with the name "new" gives "/R/new". A path
    // without any slash is put below the provider's type.
    const QString newPath = slash >= 0 ? path.left(slash + 1) + name : provider->type() + name;
    if (!store->renameFolder(folder, newPath)) {
        qWarning("%s", qPrintable(QStringLiteral("error renaming folder to ") + ptm::quoted(name)));
        return false;
    }
    // The node keeps its record (views and jobs share it) and takes the store's path and name;
    // the loaded nodes below follow, as the store moved their folders along.
    const QString oldPrefix = node->folder()->path() + QLatin1Char('/');
    // Both prefixes end in a slash so that whole components are compared: "/R/a/" fits "/R/a/c"
    // but not "/R/ab/c".
    const QString newPrefix = folder->path() + QLatin1Char('/');
    // The old prefix had to be read before this line, which overwrites the path it came from.
    node->folder()->setPath(folder->path());
    node->folder()->setName(folder->name());
    QList<MediaItem*> below;
    for (int row = 0; row < node->childCount(); ++row)
        below.append(node->child(row));
    // Goes through the loaded descendants level by level, using the list as a queue. Folders not
    // loaded yet need nothing, as they will be read with their new paths.
    while (!below.isEmpty()) {
        MediaItem* child = below.takeFirst();
        const FolderPtr childFolder = child->folder();
        if (childFolder && childFolder->path().startsWith(oldPrefix)) {
            const QString name = childFolder->name();
            // Renaming "/R/a" to "/R/b" turns "/R/a/c" into "/R/b/c". The name is saved before and
            // set again after, so a new path cannot alter it.
            childFolder->setPath(newPrefix + childFolder->path().mid(oldPrefix.size()));
            childFolder->setName(name);
        }
        for (int row = 0; row < child->childCount(); ++row)
            below.append(child->child(row));
    }
    node->setData(index.column(), value);
    emit dataChanged(index, index);
    return true;
}

QStringList PellorBrowserModel::mimeTypes() const
{
    return {QStringLiteral("application/vnd.text.list"), QStringLiteral("text/uri-list")};
}

Qt::DropActions PellorBrowserModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions PellorBrowserModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// Adds dropped files and folders to the folder of the node dropped on; the position between rows
// does not matter. Once the target is accepted the result is true, even if none of the files
// passed the name filters.
bool PellorBrowserModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent)
{
    Q_UNUSED(row);
    Q_UNUSED(column);
    if (action == Qt::IgnoreAction)
        return true;
    if (!data || !data->hasUrls() || !parent.isValid())
        return false;
    const MediaItem* target = itemFromIndex(parent);
    IDataProvider* provider = target->provider();
    if (!provider || !dynamic_cast<IDataStore*>(provider))
        return false;

    // Lives until the function returns, so it spans the adding of all dropped items.
    const LibraryBusyScope busy(m_busy);
    // The clone can change its folder without moving the provider that the tree's nodes share.
    const std::unique_ptr<IDataProvider> clone(provider->clone());
    if (!clone)
        return false;
    clone->cd(target->folder());
    auto* store = dynamic_cast<IDataStore*>(clone.get());
    const QString targetPath = target->mediaPath();
    // flags offers no drop on these two roots, and a drop that reaches them anyway ends here.
    if (!store || targetPath == ptm::kCratesRoot || targetPath == ptm::kPlaylistsRoot)
        return false;

    const bool databaseSubFolder = targetPath.startsWith(ptm::kDatabaseRoot) && targetPath != ptm::kDatabaseRoot;
    const QString filesRoot = QLatin1String(FS_DATA_PROVIDER_TYPE);
    for (const QUrl& url : data->urls()) {
        const QFileInfo dropped(url.toLocalFile());
        if (dropped.isDir()) {
            // Folder adding walks and counts the whole tree; the database's own folders take files only.
            if (!databaseSubFolder && m_spider)
                m_spider->addFolder(QSharedPointer<IDataProvider>(clone->clone()), clone->pwd(),
                                    dropped.absoluteFilePath(), true);
        } else if (dropped.isFile()) {
            // "Song.MP3" gives "*.mp3", which must stand in the name filters exactly so; filters
            // therefore have to be lower case. Files with other endings are skipped without a
            // message.
            const QString pattern = QStringLiteral("*.") + dropped.suffix().toLower();
            if (m_nameFilters.contains(pattern))
                store->addSong(filesRoot + dropped.absoluteFilePath());
        }
    }
    // The file list is read again only when it shows the folder that was dropped on.
    if (m_fileList && m_fileList->currentFolder() && m_fileList->currentFolder() == clone->pwd())
        m_fileList->updateDataProvider();
    return true;
}

bool PellorBrowserModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (count <= 0)
        return true;
    m_changing = true;
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    m_changing = false;
    return true;
}

bool PellorBrowserModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (!parent.isValid())
        return true;
    MediaItem* node = itemFromIndex(parent);
    // A range outside the children is refused before the views hear of it.
    if (row < 0 || count <= 0 || row + count > node->childCount())
        return false;
    QList<MediaItem*> gone;
    for (int at = row; at < row + count; ++at)
        gone.append(node->child(at));
    m_changing = true;
    beginRemoveRows(parent, row, row + count - 1);
    const bool removed = node->removeChildren(row, count);
    // Set before endRemoveRows, so views reacting to that signal already see the expander go with
    // the last child. rereadFolder leaves this flag alone, because its node is to be loaded again.
    node->setHasChildren(node->childCount() > 0);
    endRemoveRows();
    m_changing = false;
    // Their indexes, persistent ones included, are gone with the rows.
    qDeleteAll(gone);
    // Removed rows, and everything below them, left invalid persistent indexes in the cache; they
    // are swept out here.
    for (auto it = m_pathCache.begin(); it != m_pathCache.end();)
        it = it->isValid() ? std::next(it) : m_pathCache.erase(it);
    return removed;
}

// Forgets the cached indexes of a path and of everything below it; the nodes stay in the tree. A
// path not in the cache ends the call at once.
void PellorBrowserModel::clearChilds(const QString& path)
{
    const auto cached = m_pathCache.constFind(path);
    if (cached == m_pathCache.constEnd() || !cached->isValid())
        return;
    // A copy, because the calls below add to the hash and remove from it, which would invalidate
    // the iterator.
    const QModelIndex at = *cached;
    if (hasChildren(at)) {
        for (int d = 0;; ++d) {
            // Making the index also caches the child's path, so the recursive call finds its entry
            // even if no view had asked for that child before. The first row that does not exist
            // ends the loop.
            const QModelIndex child = index(d, 0, at);
            if (!child.isValid())
                break;
            if (const FolderPtr folder = itemFromIndex(child)->folder())
                clearChilds(folder->path());
        }
    }
    m_pathCache.remove(path);
}

void PellorBrowserModel::itemClicked(const QModelIndex& index)
{
    // Kept as a persistent index so it follows row changes; the unmount case later walks up from
    // it.
    m_currentLocation = index;
    if (!index.isValid())
        return;
    const MediaItem* node = itemFromIndex(index);
    IDataProvider* provider = node->provider();
    if (!provider)
        return;
    // The file list gets a provider of its own, so moving about there does not disturb the tree.
    IDataProvider* clone = provider->clone();
    if (!clone)
        return;
    clone->cd(node->folder());
    if (m_fileList)
        m_fileList->setDataProvider(clone);
    else
        delete clone;
}

void PellorBrowserModel::itemChanged(DeviceMonitor::eStatus status, QString path)
{
    // Handled first because this status may name a node at any depth, while the others work on a
    // provider's root. Clearing the loaded mark lets the views ask for the children again.
    if (status == DeviceMonitor::ChildrenFound) {
        const QModelIndex found = index(path);
        if (found.isValid()) {
            MediaItem* node = itemFromIndex(found);
            node->setHasChildren(true);
            node->setFetched(false);
            emit layoutAboutToBeChanged();
            emit layoutChanged();
        }
        return;
    }

    qDebug().noquote() << "item changed" << int(status) << ptm::quoted(path);
    const QModelIndex rootIndex = indexForProviderType(getType(path, true));
    if (!rootIndex.isValid()) {
        qCritical("%s",
                  qPrintable(QStringLiteral("PellorBrowserModel::itemChanged(). Invalid path ") + ptm::quoted(path)));
        return;
    }
    MediaItem* rootNode = itemFromIndex(rootIndex);
    IDataProvider* provider = rootNode->provider();
    const int row = m_providerRows.value(provider, 0);
    qDebug().noquote() << "searching for changed items" << row
                       << ptm::quoted(rootNode->folder() ? rootNode->folder()->path() : QString());

    switch (status) {
    case DeviceMonitor::Mounted: {
        if (provider) {
            qDebug().noquote() << "appending data from" << ptm::quoted(rootNode->mediaPath());
            if (!provider->cd(rootNode->folder()))
                return;
            QVector<FolderPtr> found;
            provider->folders(found);
            qDebug().noquote() << found.size();
            for (const FolderPtr& folder : qAsConst(found)) {
                qDebug().noquote() << ptm::quoted(folder->path());
                // Of all folders listed, only the one just mounted is added. A repeated message
                // adds nothing, as addMediaItem refuses a sibling with the same path.
                if (folder->path() == path)
                    addMediaItem(rootIndex, rootNode->childCount(), folder, SongPtr(), provider, rootNode);
            }
        }
        rootNode->setFetched(true);
        rootNode->setHasChildren(true);
        break;
    }
    case DeviceMonitor::LocationChanged: {
        if (!rootNode->folder())
            break;
        // The root now stands for another place, so its old children are dropped and it counts as
        // not loaded; the views then fetch from the new path.
        rootNode->folder()->setPath(path);
        const int count = rootNode->childCount();
        if (count > 0) {
            QList<MediaItem*> gone;
            for (int at = 0; at < count; ++at)
                gone.append(rootNode->child(at));
            m_changing = true;
            beginRemoveRows(rootIndex, 0, count - 1);
            rootNode->removeChildren(0, count);
            endRemoveRows();
            m_changing = false;
            qDeleteAll(gone);
        }
        rootNode->setFetched(false);
        rootNode->setHasChildren(true);
        emit dataChanged(rootIndex, rootIndex);
        emit layoutAboutToBeChanged();
        emit layoutChanged();
        break;
    }
    case DeviceMonitor::Unmounted: {
        qDebug().noquote() << rootIndex << rootNode->childCount() << rootIndex.parent();
        int mountRow = -1;
        // Only direct children of the root are looked at, and the path must match exactly;
        // mountRow stays -1 when there is none.
        for (int at = 0; at < rootNode->childCount() && mountRow < 0; ++at)
            if (rootNode->child(at)->mediaPath() == path)
                mountRow = at;
        if (mountRow >= 0)
            qDebug().noquote() << "found mount point" << ptm::quoted(path) << "at" << mountRow;
        // Climbs from the clicked node to see whether it lies below this root, in which case the
        // file list is emptied. This must come before removeRows, which could invalidate
        // m_currentLocation and leave nothing to climb.
        for (QModelIndex up = m_currentLocation; up.isValid(); up = up.parent()) {
            qDebug().noquote() << up;
            if (up == rootIndex) {
                if (m_fileList)
                    m_fileList->clear();
                m_currentLocation = QPersistentModelIndex();
                break;
            }
        }
        if (mountRow >= 0)
            removeRows(mountRow, 1, rootIndex);
        emit dataChanged(rootIndex, rootIndex);
        emit layoutAboutToBeChanged();
        emit layoutChanged();
        break;
    }
    default: break;
    }
}

void PellorBrowserModel::fetchMore(const QModelIndex& parent)
{
    auto* job = new FeatchMoreWorker(m_busy, QPersistentModelIndex(parent), this);
    // Read before start, because the pool may drop the job there and the pointer must not be used
    // afterwards.
    const bool marked = job->isInitialised();
    // A job refused because one of its name still runs must not leave the node marked loaded.
    if (!m_workerPool->start(job) && marked && parent.isValid()) {
        MediaItem* node = itemFromIndex(parent);
        // Takes back both marks set by the job's constructor, so canFetchMore is true again for
        // the retry.
        node->setFetched(false);
        node->setFetching(false);
        // A check that listed the folder before the change that asked for this load would
        // leave the node empty for good: the load is made once the name is free.
        if (!m_refusedLoads.contains(parent))
            m_refusedLoads.append(QPersistentModelIndex(parent));
    }
}

void PellorBrowserModel::_retryRefusedLoads(const QString& name)
{
    // The list is emptied before the loop because fetchMore may be refused again and append to it;
    // the loop runs over the old entries.
    const QList<QPersistentModelIndex> refused = std::exchange(m_refusedLoads, {});
    for (const QPersistentModelIndex& index : refused) {
        if (!index.isValid())
            continue;
        // Jobs are named by media path, so only loads of the freed name are tried now and the rest
        // keep waiting. A node loaded in the meantime drops out through canFetchMore.
        if (itemFromIndex(index)->mediaPath() != name)
            m_refusedLoads.append(index);
        else if (canFetchMore(index))
            fetchMore(index);
    }
}

bool PellorBrowserModel::canFetchMore(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    // Turns false as soon as a load job is made, not when it ends, so a view asking again
    // meanwhile starts no second one.
    return !itemFromIndex(parent)->fetched();
}

void PellorBrowserModel::checkFolder(const QModelIndex& index)
{
    // The result of start is not needed: a check leaves no mark on the node when it is made, so a
    // refusal has nothing to undo.
    m_workerPool->start(new CheckFolderWorker(m_busy, QPersistentModelIndex(index), this));
}

void PellorBrowserModel::removeSelectedIndexes(QItemSelectionModel* selection)
{
    // Runs in the same pool as loads and checks, so the destructor also ends this job before the
    // nodes go.
    m_workerPool->start(new RemoveFolderWorker(this, selection, m_busy));
}
