/*
 * Runs one due sweep of a database-backed provider: startIfDue decides whether to start, and proc
 * sweeps through the worker's clone.
 */
#include "library/workers/CleanUpSongsWorker.h"
#include "library/providers/SqlDataProvider.h"
#include "library/workers/DataProviderWorkerPool.h"

const char* const CleanUpSongsWorker::kName = "Clean up songs";

CleanUpSongsWorker::CleanUpSongsWorker(zem::refptr<Property> busy, IDataProvider* provider)
    : DataProviderWorker(std::move(busy))
{
    if (dynamic_cast<SqlDataProvider*>(provider) != nullptr)
        init(QLatin1String(kName), provider);
}

void CleanUpSongsWorker::startIfDue(DataProviderWorkerPool* pool, const zem::refptr<Property>& busy,
                                    IDataProvider* provider)
{
    auto* sql = dynamic_cast<SqlDataProvider*>(provider);
    // The name check keeps a second sweep from starting while the pool still lists one.
    if (pool == nullptr || sql == nullptr || !sql->cleanUpDue() || pool->runningNames().contains(QLatin1String(kName)))
        return;
    pool->start(new CleanUpSongsWorker(busy, provider));
}

void CleanUpSongsWorker::proc()
{
    // A null clone fails the cast too, and the job ends without sweeping.
    if (auto* sql = dynamic_cast<SqlDataProvider*>(clone()))
        sql->cleanUpDueSongs();
}
