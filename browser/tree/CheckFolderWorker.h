#pragma once
#include "library/items/Folder.h"
#include "library/workers/DataProviderWorker.h"

#include <QPersistentModelIndex>
#include <QVector>

class MediaItem;
class PellorBrowserModel;

/**
    Compares a loaded location node's children with the folders its provider
    lists now (read on a pool thread) and has the node loaded again when they
    differ. A node never loaded, or still loading, is not checked.
*/
class CheckFolderWorker : public DataProviderWorker
{
    Q_OBJECT

public:
    CheckFolderWorker(zem::refptr<Property> busy, QPersistentModelIndex index, PellorBrowserModel* model);
    ~CheckFolderWorker() override;

    void proc() override;
    void postrun() override;

    /** True when the folders found are not the node's children by count or by path (in any order). */
    static bool isFoldersChanged(const QVector<FolderPtr>& found, const MediaItem* node);

private:
    QVector<FolderPtr> m_found;
    PellorBrowserModel* m_model;
    QPersistentModelIndex m_index;
    FolderPtr m_folder;
};
