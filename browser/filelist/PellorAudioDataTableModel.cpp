#include "browser/filelist/PellorAudioDataTableModel.h"

#include "browser/filelist/SortJob.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "library/LibraryMetaTypes.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/FSDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/spider/DataSpider.h"
#include "library/workers/DataProviderWorkerPool.h"

#include <QDebug>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace PellorAudioDataTableModel_cpp {

const char* const kResetSearchPath = "/Engine/Browser/ResetSearch";
const char* const kSearchTermPath = "/Engine/Browser/SearchTerm";
const char* const kIgnoreTermPath = "/Engine/Browser/IgnoreTerm";
const char* const kBusyPath = "/Engine/Browser/Busy";
const char* const kChangedMetaDataFilePath = "/Engine/Master/ChangedMetaDataFile";

/** The property at path of map; null without a map. */
zem::refptr<Property> propertyOf(StateMap* map, const char* path)
{
    return map != nullptr ? zem::refptr<Property>(map->getProperty(path)) : zem::refptr<Property>();
}

/** The roots whose song paths the list keeps as they are; every other list is keyed by file system paths. */
bool keepsOwnRoot(const QString& root)
{
    return root == QLatin1String(IPOD_DATA_PROVIDER_TYPE) || root == QLatin1String(ITUNES_DATA_PROVIDER_TYPE)
        || root == QLatin1String(PLAYLISTS_DATA_PROVIDER_TYPE) || root == QLatin1String(CRATES_DATA_PROVIDER_TYPE);
}

} // namespace PellorAudioDataTableModel_cpp

using namespace PellorAudioDataTableModel_cpp;

const char* const PellorAudioDataTableModel::kTextListMimeType = "application/vnd.text.list";
const char* const PellorAudioDataTableModel::kUriListMimeType = "text/uri-list";

PellorAudioDataTableModel::PellorAudioDataTableModel(const QStringList& nameFilters, zem::refptr<StateMap> stateMap,
                                                     QObject* parent)
    : QAbstractTableModel(parent)
    , m_stateMap(std::move(stateMap))
    , m_nameFilters(nameFilters)
{
    m_sortPool = new QThreadPool(this);
    m_sortPool->setMaxThreadCount(1);
    m_workerPool = new DataProviderWorkerPool(this);

    registerLibraryMetaTypes();
    qRegisterMetaType<MediaItemsVector>("MediaItemsVector");

    m_filterRetryTimer.setSingleShot(true);
    m_filterRetryTimer.setInterval(1000);
    connect(&m_filterRetryTimer, &QTimer::timeout, this, &PellorAudioDataTableModel::applyFilters,
            Qt::QueuedConnection);

    for (int type = 0; type < Song::MetainfoCount; ++type)
        m_metainfoTable.insert(QString::fromLatin1(Song::nameOf(type)), Song::MetainfoType(type));
    m_metainfoTable.insert(QString::fromLatin1(Song::nameOf(Song::Path)), Song::Path);

    StateMap* map = m_stateMap.get();
    m_searchTermProperty = propertyOf(map, kSearchTermPath);
    m_ignoreTermProperty = propertyOf(map, kIgnoreTermPath);
    m_resetSearchProperty = propertyOf(map, kResetSearchPath);
    m_changedMetaDataFileProperty = propertyOf(map, kChangedMetaDataFilePath);
    m_busyProperty = propertyOf(map, kBusyPath);
    // A value already set is reported at once (so search terms of the start apply): the
    // handles must be in place before the first notification.
    for (const zem::refptr<Property>& property :
         {m_searchTermProperty, m_ignoreTermProperty, m_resetSearchProperty, m_changedMetaDataFileProperty})
        if (property)
            property->addObserver(this);
}

PellorAudioDataTableModel::~PellorAudioDataTableModel()
{
    // No notification may reach a model that is going away, from any thread.
    for (const zem::refptr<Property>& property :
         {m_searchTermProperty, m_ignoreTermProperty, m_resetSearchProperty, m_changedMetaDataFileProperty})
        if (property)
            property->removeObserver(this);
    // The filter and sort jobs read the model's search state while they run.
    m_filterFuture.waitForFinished();
    (void)m_filterJobsEnded.load(std::memory_order_acquire);
    m_sortPool->waitForDone();
    (void)m_sortJobsEnded.load(std::memory_order_acquire);
    delete m_workerPool;
    m_workerPool = nullptr;
    delete m_dataProvider;
    m_dataProvider = nullptr;
}

// --- The table ------------------------------------------------------------------------------

int PellorAudioDataTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    const int expected = m_expectedRowCount.load();
    // A counting provider shows all its rows at once; rows installed without a fetch still show.
    const int rows = !isFilterActive() && expected != -1 ? qMax(expected, m_shownList.size()) : m_shownList.size();
    // While lists of another length are installed as a change of layout, the view counts the
    // rows it had until the rows that came or went are announced.
    return m_rowCountCap >= 0 ? m_rowCountCap : rows;
}

int PellorAudioDataTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_headerTitles.size();
}

QVariant PellorAudioDataTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0)
        return QVariant();
    const HashedMediaList::Item& row =
        index.row() < m_shownList.size() ? m_shownList[index.row()] : unloadedRow(index.row());
    if (!row)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::UserRole: {
        if (index.column() >= row->columnCount())
            return QVariant();
        const QVariant value = row->data(index.column());
        return value.isValid() ? value : QVariant();
    }
    case Qt::ForegroundRole: {
        const SongPtr song = row->song();
        if (song && !song->fileFound())
            return m_invalidTextColor;
        if (row->played())
            return m_playedTextColor;
        return QVariant();
    }
    default: return QVariant();
    }
}

bool PellorAudioDataTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_shownList.size())
        return false;
    const HashedMediaList::Item row = m_shownList[index.row()];
    if (!row)
        return false;
    {
        // Jobs take their snapshots of the rows under this lock.
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        row->setData(index.column(), value);
    }
    ++m_tagsVersion;
    m_shownList.replace(index.row(), row);
    emit dataChanged(index, index);
    emit itemEdited(row.data());
    return true;
}

QVariant PellorAudioDataTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headerTitles.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_headerTitles.at(section);
    if (role == Qt::ForegroundRole && m_selectedColumns.contains(section))
        return m_selectedHeaderTextColor;
    return QVariant();
}

Qt::ItemFlags PellorAudioDataTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        Qt::SortOrder order = Qt::AscendingOrder;
        int column = -1;
        getSortParams(order, column);
        const bool writable = dynamic_cast<IDataStore*>(m_dataProvider) != nullptr;
        // Only the empty area below the rows takes drops, and only where a drop can reorder.
        return column < 0 && writable && !isFilterActive() ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

QHash<int, QByteArray> PellorAudioDataTableModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (const PellorBrowserColumn& column : kPellorBrowserColumns)
        names.insert(column.role, QByteArray(column.roleName));
    return names;
}

void PellorAudioDataTableModel::setHeader(const QStringList& titles)
{
    const int before = m_headerTitles.size();
    if (titles.size() > before) {
        beginInsertColumns(QModelIndex(), before, titles.size() - 1);
        m_headerTitles = titles;
        endInsertColumns();
    } else if (titles.size() < before) {
        beginRemoveColumns(QModelIndex(), titles.size(), before - 1);
        m_headerTitles = titles;
        endRemoveColumns();
    } else {
        m_headerTitles = titles;
    }
    if (!titles.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, titles.size() - 1);
}

void PellorAudioDataTableModel::setSelectionModel(QItemSelectionModel* selectionModel)
{
    m_selectionModel = selectionModel;
}

void PellorAudioDataTableModel::setInvalidTextColor(const QVariant& color)
{
    m_invalidTextColor = color;
}

void PellorAudioDataTableModel::setPlayedTextColor(const QVariant& color)
{
    m_playedTextColor = color;
}

void PellorAudioDataTableModel::setSelectedHeaderTextColor(const QVariant& color)
{
    m_selectedHeaderTextColor = color;
    if (!m_headerTitles.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, m_headerTitles.size() - 1);
}

// --- Rows -----------------------------------------------------------------------------------

MediaItem* PellorAudioDataTableModel::item(const QModelIndex& index) const
{
    const int row = index.row();
    if (row < 0 || row >= m_shownList.size())
        return nullptr;
    return m_shownList[row].data();
}

MediaItem* PellorAudioDataTableModel::item(const QString& fullPath) const
{
    return m_shownList.at(fullPath).data();
}

QModelIndex PellorAudioDataTableModel::indexByPath(const QString& fullPath) const
{
    const int row = m_shownList.keyToIndex(fullPath);
    return row < 0 ? QModelIndex() : index(row, 0);
}

QVariant PellorAudioDataTableModel::getCellData(int rowIndex, QString columnKey)
{
    if (rowIndex < 0 || rowIndex >= m_shownList.size() || !m_shownList[rowIndex])
        return QVariant();
    const SongPtr song = m_shownList[rowIndex]->song();
    if (!song)
        return QVariant();
    if (columnKey == QLatin1String("fileName"))
        return song->get(Song::Path);
    if (columnKey == QLatin1String("filePath"))
        return song->path();
    if (columnKey == QLatin1String("index"))
        return rowIndex;
    if (columnKey == QLatin1String("title"))
        return song->title();
    if (columnKey == QLatin1String("artist"))
        return song->artist();
    if (columnKey == QLatin1String("length"))
        return song->length();
    if (columnKey == QLatin1String("genre"))
        return song->genre();
    if (columnKey == QLatin1String("bpm"))
        return song->bpm();
    return QVariant();
}

void PellorAudioDataTableModel::emitRowChanged(int row)
{
    const int columns = columnCount();
    if (row < 0 || row >= rowCount() || columns == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columns - 1));
}

void PellorAudioDataTableModel::emitRowsChanged(QVector<int> rows)
{
    const int columns = columnCount();
    const int count = rowCount();
    if (rows.isEmpty() || columns == 0)
        return;
    // The view works through a change row by row, and every column of a lone row: a run of
    // neighbours costs it little more than one row does.
    std::sort(rows.begin(), rows.end());
    int first = -1;
    int last = -1;
    const auto flush = [&] {
        if (first >= 0)
            emit dataChanged(index(first, 0), index(last, columns - 1));
    };
    for (const int row : qAsConst(rows)) {
        if (row < 0 || row >= count || row == last)
            continue;
        if (first >= 0 && row == last + 1) {
            last = row;
            continue;
        }
        flush();
        first = row;
        last = row;
    }
    flush();
}

QString PellorAudioDataTableModel::keyRoot() const
{
    if (m_fullList.isEmpty() || !m_fullList[0] || !m_fullList[0]->song())
        return QString();
    const QString root = getType(m_fullList[0]->song()->fullPath(), true);
    return keepsOwnRoot(root) ? root : QString(FS_DATA_PROVIDER_TYPE);
}

void PellorAudioDataTableModel::typeSubstitute(QString& path) const
{
    substituteRoot(path, keyRoot());
}

void PellorAudioDataTableModel::substituteRoot(QString& path, const QString& root)
{
    if (root.isEmpty())
        return;
    const int ownRoot = getType(path, false).size();
    QString keyed;
    keyed.reserve(root.size() + path.size() - ownRoot);
    keyed.append(root).append(path.midRef(ownRoot));
    path = keyed;
}

void PellorAudioDataTableModel::setPlayed(const QString& path)
{
    QString key = path;
    typeSubstitute(key);
    const int row = m_shownList.keyToIndex(key);
    if (row < 0 || !m_shownList[row] || !m_shownList[row]->song())
        return;
    m_shownList[row]->setPlayed(true);
    emitRowChanged(row);
}

void PellorAudioDataTableModel::setPlayed(const QSet<QString>& paths)
{
    for (const QString& path : paths)
        setPlayed(path);
}

FolderPtr PellorAudioDataTableModel::currentFolder() const
{
    return m_dataProvider != nullptr ? m_dataProvider->pwd() : FolderPtr();
}

void PellorAudioDataTableModel::setDataProvider(IDataProvider* provider)
{
    if (provider == nullptr || provider == m_dataProvider)
        return;
    emit mediaListChanged();
    delete m_dataProvider;
    m_dataProvider = provider;
    fetchSongs(SongPtr());
}

void PellorAudioDataTableModel::updateDataProvider()
{
    if (m_dataProvider == nullptr)
        return;
    fetchSongs(SongPtr());
}

void PellorAudioDataTableModel::clear()
{
    beginResetModel();
    {
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        stopCurrentTask();
        m_expectedRowCount.store(0);
        m_fullList.clear();
        m_shownList.clear();
        fullListChanged();
    }
    endResetModel();
}

bool PellorAudioDataTableModel::replaceSong(const QString& oldPath, const QString& newPath)
{
    const HashedMediaList::Item row = m_fullList.at(oldPath);
    if (!row || !row->song())
        return false;
    {
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        row->song()->setPath(newPath);
        m_fullList.onSongChanged(oldPath);
    }
    ++m_tagsVersion;
    m_shownList.onSongChanged(oldPath);
    return true;
}

HashedMediaList::KeyedRows PellorAudioDataTableModel::keyedRowsOf(const HashedMediaList& rows, int column) const
{
    // A slice at a time: a row written meanwhile is read before or after, never half, and the
    // GUI thread waits for the lock at most one slice long.
    constexpr int kSlice = 2048;
    HashedMediaList::KeyedRows keyed;
    keyed.reserve(rows.size());
    for (int first = 0; first < rows.size(); first += kSlice) {
        std::shared_lock<std::shared_mutex> lock(m_listMutex);
        HashedMediaList::appendKeyed(keyed, rows.items(), first, kSlice, column);
    }
    return keyed;
}

void PellorAudioDataTableModel::listsCopy(HashedMediaList& fullList, HashedMediaList& shownList, int& fullGeneration,
                                          int& shownSearchGeneration) const
{
    std::lock_guard<std::shared_mutex> lock(m_listMutex);
    fullList = m_fullList;
    shownList = m_shownList;
    fullGeneration = m_fullGeneration;
    shownSearchGeneration = m_shownGeneration;
}

namespace PellorAudioDataTableModel_cpp {

/** Frees two lists on the pool thread that runs it; it holds their only references from the start. */
class ListRelease : public QRunnable
{
public:
    ListRelease(HashedMediaList& full, HashedMediaList& shown)
        : m_full(full)
        , m_shown(shown)
    {
        full = HashedMediaList();
        shown = HashedMediaList();
        // The pool hands the job over inside Qt, unseen by the thread sanitizer: this release,
        // acquired in run(), orders the lists' making before their freeing.
        m_ready.store(true, std::memory_order_release);
    }

    void run() override
    {
        (void)m_ready.load(std::memory_order_acquire);
        m_full.clear();
        m_shown.clear();
    }

private:
    HashedMediaList m_full;
    HashedMediaList m_shown;
    std::atomic<bool> m_ready {false};
};

/**
    Lets go of lists the model no longer shows on another thread, leaving full and
    shown empty: freeing a large list's rows and path index would hold up the GUI
    thread for many frames. The rows are shared, so mostly only counts drop; a row
    whose last list this was goes with it, and nothing else can reach it.
*/
void releaseElsewhere(HashedMediaList& full, HashedMediaList& shown)
{
    constexpr int kWorthAThread = 4096;
    if (full.size() < kWorthAThread && shown.size() < kWorthAThread)
        return;
    // The job takes the only references before it starts: woken on this thread's core, it runs
    // at once, and a reference still held here would free the rows here after all.
    QThreadPool::globalInstance()->start(new ListRelease(full, shown));
}

} // namespace PellorAudioDataTableModel_cpp

void PellorAudioDataTableModel::assignLists(const HashedMediaList* fullList, const HashedMediaList* shownList)
{
    HashedMediaList oldFull;
    HashedMediaList oldShown;
    {
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        if (shownList != nullptr) {
            oldShown = m_shownList;
            m_shownList = *shownList;
        }
        if (fullList != nullptr) {
            oldFull = m_fullList;
            m_fullList = *fullList;
            fullListChanged();
        }
    }
    releaseElsewhere(oldFull, oldShown);
}

void PellorAudioDataTableModel::appendToLists(const QVector<HashedMediaList::Item>& rows, bool showAlso)
{
    std::lock_guard<std::shared_mutex> lock(m_listMutex);
    // Two lists sharing their rows and index would make the first append copy them all.
    const bool same = showAlso && m_shownList.items().constData() == m_fullList.items().constData()
        && m_shownList.size() == m_fullList.size();
    if (same)
        m_shownList = HashedMediaList();
    m_fullList.appendRange(rows);
    fullListChanged();
    if (same)
        m_shownList = m_fullList;
    else if (showAlso)
        m_shownList.appendRange(rows);
}

void PellorAudioDataTableModel::installReordered(const HashedMediaList& fullList, const HashedMediaList& shownList)
{
    const int before = rowCount();
    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QStringList paths;
    paths.reserve(from.size());
    for (const QModelIndex& index : from) {
        const MediaItem* row = item(index);
        paths.append(row != nullptr && row->song() ? row->mediaPath() : QString());
    }
    m_rowCountCap = before;
    assignLists(&fullList, &shownList);
    QModelIndexList to;
    to.reserve(from.size());
    for (int n = 0; n < from.size(); ++n) {
        const QModelIndex& old = from.at(n);
        if (paths.at(n).isEmpty()) {
            // A row still waiting for its page stays where it was.
            to.append(old.row() < rowCount() ? index(old.row(), old.column()) : QModelIndex());
            continue;
        }
        const int row = m_shownList.keyToIndex(paths.at(n));
        to.append(row >= 0 && row < before ? index(row, old.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
    m_rowCountCap = -1;
    const int after = rowCount();
    if (after > before) {
        m_rowCountCap = before;
        beginInsertRows(QModelIndex(), before, after - 1);
        m_rowCountCap = -1;
        endInsertRows();
    } else if (after < before) {
        m_rowCountCap = before;
        beginRemoveRows(QModelIndex(), after, before - 1);
        m_rowCountCap = -1;
        endRemoveRows();
    }
}

// --- What the spider reports ----------------------------------------------------------------

void PellorAudioDataTableModel::songMetadataAnalyzed(SongPtr song, int result)
{
    int shownRow = -1;
    const bool refilter = takeSongMetadata(song, result, keyRoot(), shownRow);
    emitRowChanged(shownRow);
    if (refilter)
        applyFilters();
}

void PellorAudioDataTableModel::songsMetadataAnalyzed(QVector<SongPtr> songs, QVector<int> results)
{
    // One filter pass and one repaint per run of neighbouring rows for the whole batch, not one
    // per song: a batch is hundreds of songs, mostly of rows next to each other.
    const QString root = keyRoot();
    QVector<int> changed;
    changed.reserve(songs.size());
    bool refilter = false;
    for (int n = 0; n < songs.size(); ++n) {
        int shownRow = -1;
        refilter = takeSongMetadata(songs.at(n), n < results.size() ? results.at(n) : 0, root, shownRow) || refilter;
        if (shownRow >= 0)
            changed.append(shownRow);
    }
    emitRowsChanged(changed);
    if (refilter)
        applyFilters();
}

bool PellorAudioDataTableModel::takeSongMetadata(const SongPtr& song, int result, const QString& root, int& shownRow)
{
    shownRow = -1;
    if (!song)
        return false;
    QString key = song->fullPath();
    substituteRoot(key, root);
    const int fullRow = m_fullList.keyToIndex(key);
    if (fullRow < 0 || fullRow >= m_fullList.size())
        return false;
    const HashedMediaList::Item row = m_fullList[fullRow];
    if (!row || !row->song())
        return false;
    const SongPtr own = row->song();
    ++m_tagsVersion;
    if (result == 1) {
        {
            // Under the lock the sort and filter jobs take their snapshots of the rows under.
            std::lock_guard<std::shared_mutex> lock(m_listMutex);
            own->setFileFound(false);
            // A row without tags shows what the spider named an unreadable file by: its name,
            // and that it cannot be read.
            if (own != song && !isSongFilled(own) && isSongFilled(song)) {
                own->mergeMetaInfo(song);
                row->updateItemData();
            }
        }
        if (m_dataProvider != nullptr)
            if (const FolderPtr folder = m_dataProvider->pwd())
                folder->setHasMissingSongs(true);
    } else {
        // The spider's record is its own: the row's song takes its tags here, on this thread.
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        if (own != song)
            own->mergeMetaInfo(song);
        own->setFileFound(true);
        row->updateItemData();
    }
    // Lists that share their rows share their places too: one look-up is enough.
    const bool shared =
        m_shownList.items().constData() == m_fullList.items().constData() && m_shownList.size() == m_fullList.size();
    shownRow = shared ? fullRow : m_shownList.keyToIndex(key);
    // New tags may let the song through the search.
    return isFilterActive() && isSongMatch(song);
}

void PellorAudioDataTableModel::metadataReadingFinished()
{
    sort();
    if (m_dataProvider == nullptr)
        return;
    const FolderPtr folder = m_dataProvider->pwd();
    if (!folder || !folder->hasMissingSongs())
        return;
    for (const HashedMediaList::Item& row : m_fullList.items())
        if (row && row->song() && !row->song()->fileFound())
            return;
    folder->setHasMissingSongs(false);
}

void PellorAudioDataTableModel::songTqdAnalyzed(SongPtr song)
{
    if (!song)
        return;
    const QString& key = song->fullPath();
    const int fullRow = m_fullList.keyToIndex(key);
    if (fullRow < 0 || !m_fullList[fullRow])
        return;
    const HashedMediaList::Item old = m_fullList[fullRow];
    ++m_tagsVersion;
    // The row now shows the analysed song object itself; its mark stays with the row.
    HashedMediaList::Item replacement(new MediaItem(old->folder(), song, old->provider()));
    replacement->setPlayed(old->played());
    replacement->updateItemData();
    {
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        m_fullList.replace(fullRow, replacement);
    }
    const int shownRow = m_shownList.keyToIndex(key);
    if (shownRow >= 0 && m_shownList[shownRow] == old) {
        m_shownList.replace(shownRow, replacement);
        emitRowChanged(shownRow);
    }
}

// --- The engine's properties ----------------------------------------------------------------

void PellorAudioDataTableModel::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    if (property == m_changedMetaDataFileProperty.get()) {
        // The engine's loader writes this on its own thread: take the text here, act on the GUI thread.
        Translator* translator = property->translator();
        if (translator == nullptr)
            return;
        const QString text = translator->string();
        if (text.isEmpty())
            return;
        QMetaObject::invokeMethod(this, "applyChangedMetaDataFile", Qt::QueuedConnection, Q_ARG(QString, text));
        return;
    }
    if (property == m_resetSearchProperty.get()) {
        QMetaObject::invokeMethod(this, "resetSearch", Qt::QueuedConnection);
        return;
    }
    if (property == m_searchTermProperty.get() || property == m_ignoreTermProperty.get()) {
        QMetaObject::invokeMethod(this, "searchTermsUpdated", Qt::QueuedConnection);
        return;
    }
    qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "stateChanged"
               << "Unhandled property: " << QString::fromStdString(property->path());
}

void PellorAudioDataTableModel::applyChangedMetaDataFile(const QString& text)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    bool ok = false;
    float bpm = (slash < 0 ? text : text.left(slash)).toFloat(&ok);
    HashedMediaList::Item row;
    QString path;
    if (ok && bpm > 0.0f && slash >= 0) {
        bpm = 0.1f * std::floor(bpm / 0.1f + 0.5f);
        path = text.mid(slash + 1);
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        for (const QLatin1String root : {FS_DATA_PROVIDER_TYPE, ITUNES_DATA_PROVIDER_TYPE, IPOD_DATA_PROVIDER_TYPE}) {
            row = m_shownList.at(root + path);
            if (row)
                break;
        }
    }
    // One decimal, as the tag reader writes every other row's tempo.
    const QString bpmText = QString::number(double(bpm), 'f', 1);
    bool stored = false;
    if (row && row->song()) {
        const SongPtr song = row->song();
        if (bpmText != song->bpm()) {
            {
                // Under the lock the sort and filter jobs take their snapshots under.
                std::lock_guard<std::shared_mutex> lock(m_listMutex);
                song->setBpm(bpmText);
                ++m_tagsVersion;
                // As for tags read by the spider, but on this very row: a lookup by the list's root
                // could land on the same file's row of another root.
                song->setFileFound(true);
                row->updateItemData();
            }
            if (isFilterActive() && isSongMatch(song))
                applyFilters();
            emitRowChanged(m_shownList.keyToIndex(song->fullPath()));
            // Rows read before the last provider change point at a provider that is gone.
            if (row->provider() != nullptr && row->provider() == m_dataProvider) {
                if (auto* store = dynamic_cast<IDataStore*>(row->provider())) {
                    store->updateSong(song);
                    stored = true;
                }
                // A folder of the disk stores nothing itself, but the database views show the file too.
                else if (auto* files = dynamic_cast<FSDataProvider*>(row->provider())) {
                    stored = files->storeSong(song);
                }
            }
        } else {
            stored = true;
        }
    }
    // A file this list does not show keeps its tempo in the library all the same, for the views
    // that show it later.
    if (!stored && !path.isEmpty()) {
        if (auto* files = dynamic_cast<FSDataProvider*>(m_dataProvider))
            files->storeTempo(path, bpmText);
        else if (m_libraryDatabase)
            FSDataProvider::storeTempo(*m_libraryDatabase, path, bpmText);
    }
    // Consumed; a newer message written meanwhile stays for its own turn.
    if (!m_changedMetaDataFileProperty)
        return;
    auto* translator = dynamic_cast<StringTranslator*>(m_changedMetaDataFileProperty->translator());
    if (translator != nullptr && translator->string() == text)
        translator->setString(QString());
}
