#include "browser/tree/RemoveFolderWorker.h"

#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/PellorBrowserModel.h"
#include "foundation/state/Property.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/workers/CleanUpSongsWorker.h"

#include <QItemSelectionModel>

#include <algorithm>
#include <iterator>

namespace RemoveFolderWorker_cpp {

/** The path a lookup result must show to be the removed folder's own node. */
QString preparedPath(QString path)
{
    preparePath(path);
    return path;
}

/** The node of a removed folder: the lookup's node only when it is that very folder, not an ancestor. */
QModelIndex nodeOfRemoved(PellorBrowserModel* model, const FolderPtr& folder)
{
    const QModelIndex found = model->index(folder->path());
    if (!found.isValid() || preparedPath(model->itemFromIndex(found)->mediaPath()) != preparedPath(folder->path()))
        return QModelIndex();
    return found;
}

} // namespace RemoveFolderWorker_cpp

RemoveFolderWorker::RemoveFolderWorker(PellorBrowserModel* model, QItemSelectionModel* selection,
                                       zem::refptr<Property> busy)
    : DataProviderWorker(std::move(busy))
    , m_model(model)
{
    if (!m_model || !m_model->currentLocation().isValid())
        return;
    static int removeId = 0;
    ++removeId;
    if (selection) {
        const QItemSelection selected = selection->selection();
        for (const QItemSelectionRange& range : selected) {
            for (const QModelIndex& index : range.indexes()) {
                const MediaItem* node = m_model->itemFromIndex(index);
                if (!index.isValid() || !node->folder())
                    continue;
                m_toRemove.append(node->folder());
                // Each folder goes to its own provider's store, never the current location's.
                auto share = std::find_if(m_shares.begin(), m_shares.end(), [node](const StoreShare& known) {
                    return known.provider == node->provider();
                });
                if (share == m_shares.end()) {
                    StoreShare made;
                    made.provider = node->provider();
                    made.clone.reset(made.provider ? made.provider->clone() : nullptr);
                    m_shares.push_back(std::move(made));
                    share = std::prev(m_shares.end());
                }
                share->folders.append(node->folder());
            }
        }
    }
    // Last: what the job's thread reads must be written before the job counts as ready.
    init(QStringLiteral("Remove folders %1").arg(removeId),
         m_model->itemFromIndex(m_model->currentLocation())->provider());
}

RemoveFolderWorker::~RemoveFolderWorker() = default;

void RemoveFolderWorker::proc()
{
    bool refused = false;
    for (StoreShare& share : m_shares) {
        auto* store = dynamic_cast<IDataStore*>(share.clone.get());
        if (!store) {
            qWarning("%s",
                     qPrintable(QStringLiteral("Data provider does not support delete operation \"%1\"")
                                    .arg(share.clone ? share.clone->type() : QString())));
            continue;
        }
        if (!store->removeFolders(share.folders, m_removed)) {
            qWarning("RemoveFolderWorker::proc() was unsuccessful");
            refused = true;
        }
    }
    // A refusal (or a cancel by the user) with nothing removed leaves the tree as it is.
    if (refused && m_removed.isEmpty())
        setInitialised(false);
}

void RemoveFolderWorker::postrun()
{
    namespace rfw = RemoveFolderWorker_cpp;
    // The library's sweep of unplaced songs goes after the folders, off the removal's path.
    for (const StoreShare& share : m_shares)
        CleanUpSongsWorker::startIfDue(m_model->workerPool(), m_model->busyCounter(), share.provider);
    QPersistentModelIndex newLocation;
    const QModelIndex current = m_model->currentLocation();
    for (const FolderPtr& folder : qAsConst(m_removed)) {
        const QModelIndex found = rfw::nodeOfRemoved(m_model, folder);
        if (found.isValid() && found == current) {
            newLocation = found.parent();
            break;
        }
    }
    for (const FolderPtr& folder : qAsConst(m_removed)) {
        const QModelIndex found = rfw::nodeOfRemoved(m_model, folder);
        if (found.isValid())
            m_model->removeRows(found.row(), 1, found.parent());
    }
    if (!newLocation.isValid())
        return;
    const MediaItem* node = m_model->itemFromIndex(newLocation);
    if (!node->provider())
        return;
    IDataProvider* clone = node->provider()->clone();
    if (clone) {
        clone->cd(node->folder());
        if (PellorAudioDataTableModel* fileList = m_model->fileListModel())
            fileList->setDataProvider(clone);
        else
            delete clone;
    }
    m_model->setCurrentLocation(newLocation);
}
