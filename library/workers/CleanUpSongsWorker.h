#pragma once
#include "library/workers/DataProviderWorker.h"

class DataProviderWorkerPool;

/**
    Sweeps the library's unplaced songs that removals left due (see
    DatabaseController::setCleanUpDeferred) on a pool thread, once the removal
    has been shown: the sweep reads every song of the library, so it runs where
    nobody waits for it. It counts in the busy property like every job.
*/
class CleanUpSongsWorker : public DataProviderWorker
{
    Q_OBJECT

public:
    /** The job's name: one sweep at a time. */
    static const char* const kName;

    /** A sweep through provider's database; initialised only for a database-backed provider. */
    CleanUpSongsWorker(zem::refptr<Property> busy, IDataProvider* provider);

    /**
        Starts a sweep on pool when provider's database has one due and none of
        pool's runs already. GUI thread.
    */
    static void startIfDue(DataProviderWorkerPool* pool, const zem::refptr<Property>& busy, IDataProvider* provider);

    void proc() override;
    void postrun() override {}
};
