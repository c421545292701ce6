/*
 * Presents the audio files of one folder as a flat list model for QML, backed by a
 * QFileSystemModel. Setting the path picks the folder, whose index is kept as a persistent root;
 * row counts and data are then read straight from the file system model below that root. Changes
 * in the folder are passed on as full resets rather than single row changes. Without a valid root
 * the list is empty.
 */
#include "browser/qml/BrowserItemsModel.h"

#include "browser/qml/QmlModelsLog.h"

#include <QFileInfo>
#include <QFileSystemModel>

BrowserItemsModel::BrowserItemsModel()
    : QAbstractListModel(nullptr)
    , m_files(new QFileSystemModel(this))
{
    m_files->setFilter(QDir::Files);
    // Files that do not match the name filters are hidden; by default the model would show them
    // greyed out.
    m_files->setNameFilterDisables(false);
    m_files->setNameFilters(audioNameFilters());
    connect(m_files, &QFileSystemModel::rowsInserted, this, &BrowserItemsModel::onRowsInserted);
    // The file system model also drops rows (files deleted, the folder gone with its volume) and sorts the
    // rows it has read: row numbers change under the views, which must re-read them.
    connect(m_files, &QFileSystemModel::rowsRemoved, this,
            [this](const QModelIndex& parent) { onFolderRowsChanged(parent); });
    // This signal is taken to concern the shown folder, so the root itself is passed and meets the
    // parent test.
    connect(m_files, &QFileSystemModel::layoutChanged, this, [this] { onFolderRowsChanged(m_root); });
}

QStringList BrowserItemsModel::audioNameFilters()
{
    return {QStringLiteral("*.mp3"),  QStringLiteral("*.wav"), QStringLiteral("*.aiff"), QStringLiteral("*.wma"),
            QStringLiteral("*.flac"), QStringLiteral("*.ogg"), QStringLiteral("*.oga"),  QStringLiteral("*.aac"),
            QStringLiteral("*.m4a"),  QStringLiteral("*.mp4")};
}

void BrowserItemsModel::setPath(const QString& path)
{
    // Only the signal depends on a changed path: setting the same path again still resets the list
    // and reads the folder anew.
    const bool changed = path != m_path;
    m_path = path;
    beginResetModel();
    m_resetting = true;
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        // The file system model would keep showing its former folder, or the working directory.
        qCWarning(lcBrowserQmlModels) << "GUI(Browser):"
                                      << "BrowserItemsModel::setPath(const QString&)"
                                      << "folder not found:" << path;
        m_root = QPersistentModelIndex();
    } else {
        // The file system model reads folders in the background, so rows may arrive after this
        // call, through onRowsInserted().
        m_root = m_files->setRootPath(path);
        if (m_files->canFetchMore(m_root))
            m_files->fetchMore(m_root);
    }
    // Remembers that a folder was shown, so onFolderRowsChanged() can later tell a vanished folder
    // from one never set.
    m_listing = m_root.isValid();
    m_resetting = false;
    endResetModel();
    if (changed)
        emit pathChanged();
}

int BrowserItemsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_root.isValid())
        return 0;
    return m_files->rowCount(m_root);
}

int BrowserItemsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_files->columnCount(m_root);
}

QModelIndex BrowserItemsModel::index(int row, int column, const QModelIndex& parent) const
{
    return parent.isValid() ? QModelIndex() : createIndex(row, column);
}

QModelIndex BrowserItemsModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

QVariant BrowserItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_root.isValid())
        return QVariant();
    // Rows and columns match those below the root one to one, so only the parent is swapped.
    return m_files->data(m_files->index(index.row(), index.column(), m_root), role);
}

// Two names are computed: for row 3, "index" gives 3 and "index2" gives 6. Others are looked up
// among the role names; an unknown one gives an invalid QVariant.
QVariant BrowserItemsModel::dataByRoleName(int rowIndex, QString roleName) const
{
    if (roleName == QLatin1String("index"))
        return rowIndex;
    if (roleName == QLatin1String("index2"))
        return rowIndex * 2;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (QString::fromUtf8(it.value()) == roleName)
            return data(index(rowIndex, 0), it.key());
    }
    return QVariant();
}

void BrowserItemsModel::onRowsInserted(const QModelIndex& parent, int, int)
{
    onFolderRowsChanged(parent);
}

void BrowserItemsModel::onFolderRowsChanged(const QModelIndex& parent)
{
    // Inside setPath's own reset the views re-read everything anyway.
    if (m_resetting)
        return;
    // The file system model also reports other folders, which are ignored here. Once the root has
    // become invalid, m_listing allows one last reset.
    if (m_root.isValid()) {
        if (parent != m_root)
            return;
    } else {
        // The folder itself went (its volume was unmounted): its rows went with it.
        if (!m_listing)
            return;
        m_listing = false;
    }
    beginResetModel();
    endResetModel();
}
