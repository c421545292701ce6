#include "library/workers/DataProviderWorkerPool.h"
#include "library/LibraryLog.h"
#include "library/workers/DataProviderWorker.h"

#include <QThread>
#include <QThreadPool>

namespace {
constexpr int kDataProviderWorkerThreads = 10;
} // namespace

DataProviderWorkerPool::DataProviderWorkerPool(QObject* parent)
    : QObject(parent)
    , m_threadPool(new QThreadPool(this))
{
    m_threadPool->setMaxThreadCount(kDataProviderWorkerThreads);
}

DataProviderWorkerPool::~DataProviderWorkerPool()
{
    delete m_threadPool;
    m_threadPool = nullptr;
    // Their hand-back calls die with this object: nobody wants their results now.
    const QSet<DataProviderWorker*> left = m_started;
    m_started.clear();
    for (DataProviderWorker* worker : left)
        _delete(worker);
}

void DataProviderWorkerPool::_delete(DataProviderWorker* worker)
{
    // done is queued while the pool thread may still be inside its emission, which reads
    // the job: the job goes only once that thread has let go of it (a moment at most).
    while (!worker->m_left.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
    delete worker;
}

bool DataProviderWorkerPool::start(DataProviderWorker* worker)
{
    if (worker == nullptr)
        return false;
    if (!worker->isInitialised()) {
        delete worker;
        return false;
    }
    const QString& name = worker->name();
    if (!name.isEmpty() && m_running.contains(name)) {
        qCWarning(lcLibrary).noquote() << "DataProviderWorkerPool::start(). Data provider reader task was rejected"
                                       << QLatin1Char('"') + name + QLatin1Char('"');
        delete worker;
        return false;
    }
    connect(worker, &DataProviderWorker::done, this, &DataProviderWorkerPool::taskFinished);
    // An empty name is never refused, so it is never held either.
    if (!name.isEmpty())
        m_running.insert(name, worker);
    m_started.insert(worker);
    m_threadPool->start(worker, 0);
    return true;
}

void DataProviderWorkerPool::stop(DataProviderWorker* worker)
{
    if (worker == nullptr)
        return;
    const auto held = m_running.constFind(worker->name());
    if (held != m_running.constEnd() && held.value() == worker)
        m_running.erase(held);
    worker->m_initialised.store(false);
}

QStringList DataProviderWorkerPool::runningNames() const
{
    return m_running.keys();
}

void DataProviderWorkerPool::taskFinished(DataProviderWorker* worker)
{
    // Only jobs this pool started are handed back and deleted here.
    if (worker == nullptr || !m_started.remove(worker))
        return;
    const QString name = worker->name();
    const auto held = m_running.constFind(name);
    const bool freed = held != m_running.constEnd() && held.value() == worker;
    if (freed)
        m_running.erase(held);
    worker->onFinished();
    _delete(worker);
    if (freed)
        emit nameFreed(name);
}
