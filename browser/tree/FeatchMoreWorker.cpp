/*
 * Reads a node's sub-folders away from the GUI thread and adds them to the tree afterwards. The
 * constructor copies what the job needs and marks the node, proc works only on the cloned provider
 * and the job's own members, and postrun makes the nodes and clears the loading mark.
 */
#include "browser/tree/FeatchMoreWorker.h"

#include "browser/tree/PellorBrowserModel.h"
#include "foundation/state/Property.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"

#include <QDebug>
#include <QList>

FeatchMoreWorker::FeatchMoreWorker(zem::refptr<Property> busy, QPersistentModelIndex index, PellorBrowserModel* model)
    : DataProviderWorker(std::move(busy))
    , m_model(model)
    , m_index(std::move(index))
{
    // itemFromIndex answers the root for an invalid index, so without this test the root would be
    // marked as loaded.
    if (!m_model || !m_index.isValid())
        return;
    MediaItem* node = m_model->itemFromIndex(m_index);
    // Returning before init leaves the job uninitialised, which tells fetchMore that this job
    // marked nothing.
    if (node->fetched())
        return;
    m_folder = node->folder();
    node->setFetched(true);
    node->setFetching(true);
    // Last: what the job's thread reads must be written before the job counts as ready.
    init(node->mediaPath(), node->provider());
}

FeatchMoreWorker::~FeatchMoreWorker() = default;

void FeatchMoreWorker::proc()
{
    IDataProvider* provider = clone();
    if (!provider)
        return;
    provider->cd(m_folder);
    provider->folders(m_children);
    qDebug().noquote() << "FetchMoreWorker."
                       << QLatin1Char('"') + (m_folder ? m_folder->path() : QString()) + QLatin1Char('"') << "has"
                       << m_children.size() << "children";
}

void FeatchMoreWorker::postrun()
{
    if (!m_index.isValid())
        return;
    MediaItem* node = m_model->itemFromIndex(m_index);
    QList<MediaItem*> nodes;
    for (const FolderPtr& folder : qAsConst(m_children))
        nodes.append(new MediaItem(folder, SongPtr(), provider(), node));
    m_model->addMediaItem(m_index, nodes);
    node->setFetching(false);
}
