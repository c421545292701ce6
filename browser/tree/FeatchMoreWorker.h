#pragma once
#include "library/items/Folder.h"
#include "library/workers/DataProviderWorker.h"

#include <QPersistentModelIndex>
#include <QVector>

class PellorBrowserModel;

/**
    Loads the sub-folders of a location node the first time the view wants
    them: the provider is read on a pool thread, the nodes are appended on the
    GUI thread. The node is marked loaded and loading from construction, so a
    second load is never asked for; a node gone by the end gets nothing.
*/
class FeatchMoreWorker : public DataProviderWorker
{
    Q_OBJECT

public:
    /** Stays uninitialised (the pool drops it) for an invalid index or a node already loaded. */
    FeatchMoreWorker(zem::refptr<Property> busy, QPersistentModelIndex index, PellorBrowserModel* model);
    ~FeatchMoreWorker() override;

    void proc() override;
    void postrun() override;

private:
    PellorBrowserModel* m_model;
    QPersistentModelIndex m_index;
    FolderPtr m_folder;
    QVector<FolderPtr> m_children;
};
