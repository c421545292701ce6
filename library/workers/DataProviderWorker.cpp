#include "library/workers/DataProviderWorker.h"
#include "foundation/state/Property.h"
#include "library/LibraryBusy.h"
#include "library/LibraryLog.h"
#include "library/providers/IDataProvider.h"

#include <QDateTime>

namespace {
// Jobs inside run, over every pool: for the log lines only.
std::atomic<int> g_workingThreads {0};
} // namespace

DataProviderWorker::DataProviderWorker(zem::refptr<Property> busy)
{
    setAutoDelete(false);
    if (busy && busy->translator() != nullptr) {
        m_busy = busy;
        _count(1);
    }
}

DataProviderWorker::~DataProviderWorker()
{
    m_clone.reset();
    _count(-1);
    m_busy = nullptr;
}

void DataProviderWorker::_count(int amount)
{
    if (m_busy && !changeLibraryBusy(m_busy, amount) && amount > 0)
        qCWarning(lcLibrary) << "DataProviderWorker: the busy property holds no integer:"
                             << QString::fromStdString(m_busy->path());
}

IDataProvider* DataProviderWorker::init(const QString& name, IDataProvider* provider)
{
    m_name = name;
    debugMessage(QStringLiteral("Task initialized"));
    m_provider = provider;
    if (provider == nullptr) {
        // Left uninitialised: the pool refuses to start a job with nothing to work on.
        qCCritical(lcLibrary).noquote() << "DataProviderWorker::init(). No data provider for"
                                        << QLatin1Char('"') + name + QLatin1Char('"');
        m_clone.reset();
        return nullptr;
    }
    m_clone.reset(provider->clone());
    m_initialised.store(true);
    return m_clone.get();
}

void DataProviderWorker::debugMessage(const QString& text) const
{
    if (!lcLibrary().isDebugEnabled())
        return;
    const QDateTime now = libraryLocalNow();
    qCDebug(lcLibrary).noquote() << text << QLatin1Char('"') + m_name + QLatin1Char('"')
                                 << now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

void DataProviderWorker::run()
{
    // The flag is read first so that what init wrote is ordered before this thread's
    // reads in a way the thread sanitizer sees too (the pool's hand-over is not).
    (void)m_initialised.load(std::memory_order_acquire);
    debugMessage(QStringLiteral("Task started. Working threads: %1").arg(g_workingThreads.fetch_add(1) + 1));
    proc();
    debugMessage(QStringLiteral("Task finished. Working threads: %1").arg(g_workingThreads.fetch_sub(1) - 1));
    m_ran.store(true, std::memory_order_release);
    emit done(this);
    // The last touch of this object on the pool thread: the pool deletes it only after this.
    m_left.store(true, std::memory_order_release);
}

void DataProviderWorker::onFinished()
{
    (void)m_ran.load(std::memory_order_acquire);
    if (isInitialised())
        postrun();
}
