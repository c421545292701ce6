#pragma once
#include "library/items/Folder.h"
#include "library/workers/DataProviderWorker.h"

#include <QVector>

#include <memory>
#include <vector>

class IDataProvider;
class PellorBrowserModel;
class QItemSelectionModel;

/**
    Removes the selected crates, playlists or database folders: each from its
    own node's store (a crate by the crates store with its rules, whatever
    location is current), on a pool thread; then takes every folder a store
    reports removed out of the tree, and moves the current location (and the
    file list) to the parent when it was among them.

    Nothing is done while no location was ever chosen. Jobs are named
    "Remove folders 1", "Remove folders 2", ... in the order they are made.
*/
class RemoveFolderWorker : public DataProviderWorker
{
    Q_OBJECT

public:
    RemoveFolderWorker(PellorBrowserModel* model, QItemSelectionModel* selection, zem::refptr<Property> busy);
    ~RemoveFolderWorker() override;

    void proc() override;
    void postrun() override;

private:
    /** The selected folders of one provider, with the clone its store is asked through. */
    struct StoreShare
    {
        IDataProvider* provider = nullptr;
        std::unique_ptr<IDataProvider> clone;
        QVector<FolderPtr> folders;
    };

    PellorBrowserModel* m_model;
    QVector<FolderPtr> m_toRemove;
    QVector<FolderPtr> m_removed;
    std::vector<StoreShare> m_shares;
};
