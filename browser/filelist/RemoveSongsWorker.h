#pragma once
#include "library/items/Song.h"
#include "library/workers/DataProviderWorker.h"

class PellorAudioDataTableModel;
class QItemSelectionModel;

/**
    Deletes the selected songs of the file list through the provider on a pool
    thread, then takes their rows out of the model on the GUI thread, in as few
    removals as the rows allow. A provider that cannot delete only loses the
    rows from the view; a failed deletion keeps them.
*/
class RemoveSongsWorker : public DataProviderWorker
{
    Q_OBJECT

public:
    /**
        Collects the songs of the selection's shown rows, in selection order.
        Without any song the worker stays uninitialised and the pool refuses it.
    */
    RemoveSongsWorker(PellorAudioDataTableModel* model, QItemSelectionModel* selectionModel,
                      zem::refptr<Property> busy);
    ~RemoveSongsWorker() override;

    void proc() override;
    void postrun() override;

    const SongsVector& songs() const { return m_songs; }

private:
    PellorAudioDataTableModel* m_model;
    SongsVector m_songs;
};
