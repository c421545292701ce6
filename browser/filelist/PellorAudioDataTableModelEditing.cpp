// Replacing, inserting, removing and moving the file list's rows, and its drag and drop.
#include "browser/filelist/PellorAudioDataTableModel.h"

#include "browser/filelist/RemoveSongsWorker.h"
#include "library/LibraryBusy.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/spider/DataSpider.h"
#include "library/tags/TagReader.h"
#include "library/workers/DataProviderWorkerPool.h"

#include <QDataStream>
#include <QDebug>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>

#include <mutex>

namespace PellorAudioDataTableModelEditing_cpp {

/** The row of the very item in list; -1 when it is not there. */
int rowOfItem(const HashedMediaList& list, const MediaItem* item)
{
    if (item == nullptr)
        return -1;
    // The path index finds it at once unless the item has no song or shares its path.
    const int indexed = list.keyToIndex(item->mediaPath());
    if (indexed >= 0 && list[indexed].data() == item)
        return indexed;
    for (int row = 0; row < list.size(); ++row)
        if (list[row].data() == item)
            return row;
    return -1;
}

} // namespace PellorAudioDataTableModelEditing_cpp

using namespace PellorAudioDataTableModelEditing_cpp;

// --- Installing and moving ------------------------------------------------------------------

bool PellorAudioDataTableModel::showsFullList() const
{
    // Equal vectors of one storage compare at once; others row by row, which is still far cheaper
    // than the copies it saves.
    return !isFilterActive() && m_fullList.items() == m_shownList.items();
}

template <typename Change>
void PellorAudioDataTableModel::changeFullList(Change change)
{
    std::lock_guard<std::shared_mutex> lock(m_listMutex);
    // The shown list lets go of the storage it shares with the full list first: changed while
    // shared, the full list would copy all its rows and its path index, and the shown list
    // would then make the same change once more.
    m_shownList = HashedMediaList();
    change();
    m_shownList = m_fullList;
    fullListChanged();
}

void PellorAudioDataTableModel::setMediaList(const HashedMediaList* fullList, const HashedMediaList* shownList)
{
    QString currentPath;
    if (m_selectionModel) {
        const QModelIndex current = m_selectionModel->currentIndex();
        if (current.isValid() && current.row() < m_shownList.size() && m_shownList[current.row()])
            currentPath = m_shownList[current.row()]->mediaPath();
    }
    if (shownList != nullptr)
        m_shownBasis.valid = false;
    beginResetModel();
    assignLists(fullList, shownList);
    endResetModel();
    if (currentPath.isEmpty() || !m_selectionModel)
        return;
    const int row = m_shownList.keyToIndex(currentPath);
    const QModelIndex current = row < 0 ? QModelIndex() : index(row, 0);
    m_selectionModel->setCurrentIndex(current, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
}

bool PellorAudioDataTableModel::reorderItem(HashedMediaList& list, MediaItem* target, MediaItem* item)
{
    if (item == target)
        return false;
    int destination = 0;
    if (target != nullptr) {
        const int targetRow = rowOfItem(list, target);
        if (targetRow < 0)
            return false;
        const int itemRow = rowOfItem(list, item);
        if (itemRow < 0)
            return false;
        destination = itemRow < targetRow ? targetRow : targetRow + 1;
        list.move(itemRow, destination);
        return true;
    }
    const int itemRow = rowOfItem(list, item);
    if (itemRow < 0)
        return false;
    list.move(itemRow, destination);
    return true;
}

bool PellorAudioDataTableModel::reorderItem(MediaItem* target, MediaItem* item)
{
    if (showsFullList()) {
        const int from = rowOfItem(m_shownList, item);
        const int targetRow = target != nullptr ? rowOfItem(m_shownList, target) : -1;
        if (item == target || from < 0 || (target != nullptr && targetRow < 0))
            return false;
        const int to = target == nullptr ? 0 : (from < targetRow ? targetRow : targetRow + 1);
        if (from != to)
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        changeFullList([&] { reorderItem(m_fullList, target, item); });
        if (from != to)
            endMoveRows();
        return true;
    }
    bool movedInFull = false;
    {
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        movedInFull = reorderItem(m_fullList, target, item);
        fullListChanged();
    }
    if (!movedInFull)
        return false;
    // The view sees the shown list: tell it about the move.
    const int from = rowOfItem(m_shownList, item);
    const int targetRow = target != nullptr ? rowOfItem(m_shownList, target) : -1;
    if (from < 0 || (target != nullptr && targetRow < 0) || item == target)
        return false;
    const int to = target == nullptr ? 0 : (from < targetRow ? targetRow : targetRow + 1);
    if (from == to)
        return reorderItem(m_shownList, target, item);
    // Qt names the destination as the row the item goes before, counted before the move.
    const int qtDestination = to > from ? to + 1 : to;
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), qtDestination);
    const bool moved = reorderItem(m_shownList, target, item);
    endMoveRows();
    return moved;
}

// --- Inserting and removing rows ------------------------------------------------------------

bool PellorAudioDataTableModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || count < 1 || row < 0 || row > m_shownList.size())
        return false;
    int position = row;
    if (isFilterActive()) {
        if (row < m_shownList.size()) {
            // The shown list is an ordered subset of the full list: the anchor cannot stand earlier.
            const MediaItem* anchor = m_shownList[row].data();
            position = -1;
            for (int candidate = row; candidate < m_fullList.size(); ++candidate)
                if (m_fullList[candidate].data() == anchor) {
                    position = candidate;
                    break;
                }
            if (position < 0) {
                qCritical() << "GUI(Browser):" << Q_FUNC_INFO << "insertRows: couldn't find an item in medialist";
                return false;
            }
        } else {
            // Rows added after the last shown row go after the last row of the whole list too.
            position = m_fullList.size();
        }
    } else if (position > m_fullList.size()) {
        position = m_fullList.size();
    }
    beginInsertRows(QModelIndex(), row, row + count - 1);
    {
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        m_fullList.suspend();
        m_shownList.suspend();
        for (int i = 0; i < count; ++i) {
            const HashedMediaList::Item empty(new MediaItem(FolderPtr(), SongPtr()));
            m_fullList.insert(position + i, empty);
            m_shownList.insert(row + i, empty);
        }
        m_fullList.resume();
        m_shownList.resume();
        fullListChanged();
    }
    if (m_expectedRowCount.load() > 0)
        m_expectedRowCount.fetch_add(count);
    endInsertRows();
    return true;
}

bool PellorAudioDataTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || count < 1 || row < 0 || row + count > m_shownList.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    if (showsFullList()) {
        changeFullList([&] { m_fullList.removeRange(row, count); });
        if (m_expectedRowCount.load() > 0)
            m_expectedRowCount.store(qMax(0, m_expectedRowCount.load() - count));
        endRemoveRows();
        return true;
    }
    {
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        // Taken by identity unless the full list holds the very same rows there: the flag may
        // already have changed while the shown list still awaits its filter result.
        bool sameRows = !isFilterActive() && row + count <= m_fullList.size();
        for (int i = 0; sameRows && i < count; ++i)
            sameRows = m_fullList[row + i] == m_shownList[row + i];
        if (sameRows) {
            m_fullList.removeRange(row, count);
        } else {
            m_fullList.suspend();
            for (int i = 0; i < count; ++i)
                m_fullList.removeAll(m_shownList[row + i]);
            m_fullList.resume();
        }
        fullListChanged();
    }
    if (m_expectedRowCount.load() > 0)
        m_expectedRowCount.store(qMax(0, m_expectedRowCount.load() - count));
    m_shownList.removeRange(row, count);
    endRemoveRows();
    return true;
}

void PellorAudioDataTableModel::removeSelectedIndexes(QItemSelectionModel* selectionModel)
{
    m_workerPool->start(new RemoveSongsWorker(this, selectionModel, m_busyProperty));
}

// --- Drag and drop --------------------------------------------------------------------------

QStringList PellorAudioDataTableModel::mimeTypes() const
{
    return {QString::fromLatin1(kTextListMimeType), QString::fromLatin1(kUriListMimeType)};
}

Qt::DropActions PellorAudioDataTableModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions PellorAudioDataTableModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QMimeData* PellorAudioDataTableModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    QByteArray paths;
    QDataStream stream(&paths, QIODevice::WriteOnly);
    // The payload keeps the byte layout other copies of the program read.
    stream.setVersion(QDataStream::Qt_4_8);
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || index.row() >= m_shownList.size() || !m_shownList[index.row()])
            continue;
        const SongPtr song = m_shownList[index.row()]->song();
        if (!song)
            continue;
        const QUrl url = QUrl::fromLocalFile(song->path());
        const bool exists = QFileInfo::exists(song->path());
        if (exists && !urls.contains(url)) {
            urls.append(url);
            stream << song->fullPath();
        }
        // A song whose tags were never read would wipe its side file's tags and BPM.
        if (exists && isSongFilled(song))
            TagReader::updateTqd(song);
    }
    if (urls.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setData(QString::fromLatin1(kTextListMimeType), paths);
    return data;
}

QStringList PellorAudioDataTableModel::readTextList(const QByteArray& payload)
{
    QStringList paths;
    QDataStream stream(payload);
    stream.setVersion(QDataStream::Qt_4_8);
    while (!stream.atEnd()) {
        QString path;
        stream >> path;
        if (stream.status() != QDataStream::Ok)
            break;
        paths.append(path);
    }
    return paths;
}

bool PellorAudioDataTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                             const QModelIndex& parent)
{
    Q_UNUSED(column)
    Q_UNUSED(parent)
    if (action == Qt::IgnoreAction)
        return true;
    auto* store = dynamic_cast<IDataStore*>(m_dataProvider);
    if (store == nullptr || data == nullptr)
        return false;
    const LibraryBusyScope busy(m_busyProperty);

    // The drop lands after the row above the drop position; none above the first row.
    const int shownRows = m_shownList.size();
    MediaItem* target = nullptr;
    if (row >= 1 && row <= shownRows)
        target = m_shownList[row - 1].data();
    else if (row == -1 && shownRows > 0)
        target = m_shownList[shownRows - 1].data();

    if (data->hasFormat(QString::fromLatin1(kTextListMimeType))) {
        const QStringList paths = readTextList(data->data(QString::fromLatin1(kTextListMimeType)));
        Qt::SortOrder order = Qt::AscendingOrder;
        int sortColumn = -1;
        getSortParams(order, sortColumn);
        if (paths.isEmpty() || sortColumn >= 0 || isFilterActive())
            return false;
        // The rows move as the store moves the songs, so the list shows the store's order without
        // reading the folder again; only a move the rows could not follow, or pages still to come
        // (a song moved past the last one read would come again), read it afresh.
        bool readAgain = m_currentFetchWorker != nullptr;
        for (const QString& path : paths) {
            const HashedMediaList::Item dragged = m_shownList.at(path);
            if (!dragged || !dragged->song())
                continue;
            SongPtr targetSong;
            bool up = false;
            if (target != nullptr) {
                targetSong = target->song();
                up = m_shownList.keyToIndex(path) > rowOfItem(m_shownList, target);
            } else if (!m_shownList.isEmpty() && m_shownList[0]) {
                // The first row stands in for a missing target: the song goes first.
                targetSong = m_shownList[0]->song();
            }
            if (!targetSong || !store->reorderSong(targetSong, dragged->song(), up))
                continue;
            if (reorderItem(target, dragged.data()))
                target = dragged.data();
            else if (dragged.data() != target)
                readAgain = true;
        }
        if (readAgain)
            updateDataProvider();
        return true;
    }

    if (data->hasUrls()) {
        int added = 0;
        for (const QUrl& url : data->urls()) {
            const QFileInfo file(url.toLocalFile());
            if (file.filePath().isEmpty() || file.isDir())
                continue;
            if (!m_nameFilters.contains(QStringLiteral("*.") + file.suffix().toLower()))
                continue;
            if (store->addSong(QLatin1String(FS_DATA_PROVIDER_TYPE) + file.absoluteFilePath()))
                ++added;
        }
        if (added > 0)
            updateDataProvider();
        return true;
    }
    return true;
}
