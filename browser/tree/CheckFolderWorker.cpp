#include "browser/tree/CheckFolderWorker.h"

#include "browser/tree/PellorBrowserModel.h"
#include "foundation/state/Property.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"

#include <algorithm>

CheckFolderWorker::CheckFolderWorker(zem::refptr<Property> busy, QPersistentModelIndex index, PellorBrowserModel* model)
    : DataProviderWorker(std::move(busy))
    , m_model(model)
    , m_index(std::move(index))
{
    if (!m_model || !m_index.isValid())
        return;
    const MediaItem* node = m_model->itemFromIndex(m_index);
    if (!node->fetched() || node->fetching())
        return;
    m_folder = node->folder();
    // Last: what the job's thread reads must be written before the job counts as ready.
    init(node->mediaPath(), node->provider());
}

CheckFolderWorker::~CheckFolderWorker() = default;

void CheckFolderWorker::proc()
{
    IDataProvider* provider = clone();
    if (!provider)
        return;
    provider->cd(m_folder);
    provider->folders(m_found);
}

void CheckFolderWorker::postrun()
{
    if (!m_index.isValid())
        return;
    MediaItem* node = m_model->itemFromIndex(m_index);
    if (!isFoldersChanged(m_found, node))
        return;
    // A tree view loads only a node that says it has children: a folder whose first
    // sub-folders were found here would otherwise stay empty and without an expander.
    if (!m_found.isEmpty())
        node->setHasChildren(true);
    m_model->rereadFolder(m_index);
}

bool CheckFolderWorker::isFoldersChanged(const QVector<FolderPtr>& found, const MediaItem* node)
{
    if (!node)
        return false;
    if (found.size() != node->childCount())
        return true;
    for (int row = 0; row < node->childCount(); ++row) {
        const FolderPtr child = node->child(row)->folder();
        if (!child)
            continue;
        const bool listed = std::any_of(found.cbegin(), found.cend(), [&child](const FolderPtr& folder) {
            return folder && folder->path() == child->path();
        });
        if (!listed)
            return true;
    }
    return false;
}
