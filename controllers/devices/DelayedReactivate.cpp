/*
 * Makes a locked property's controller translator editable again after a delay that runs on the
 * main thread's event loop. On the main thread schedule() creates the waiting object directly;
 * from another thread the request goes into the starter's list, an eventfd wakes the main thread
 * and drain() creates the object there. A queued start() then arms the timer that ends in
 * reactivate(). The objects waiting are also listed in one process-wide set, which lets
 * finishAll() end the waits early.
 */
#include "controllers/devices/DelayedReactivate.h"

#include "foundation/translators/ExternalControllerTranslator.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

std::mutex& pendingMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<DelayedReactivate*>& pendingReactivations()
{
    static std::set<DelayedReactivate*> pending;
    return pending;
}

DelayedReactivateStarter& delayedReactivateStarter()
{
    // Lives to the end of the process, on the thread that first asked for it.
    static DelayedReactivateStarter* const starter = new DelayedReactivateStarter;
    return *starter;
}

} // namespace

DelayedReactivateStarter::DelayedReactivateStarter()
    : m_wakeUp(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // Without a descriptor there is no notifier and drain() never runs; add() tests for this and
    // unlocks directly.
    if (m_wakeUp < 0)
        return;
    auto* notifier = new QSocketNotifier(m_wakeUp, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &DelayedReactivateStarter::drain);
}

DelayedReactivateStarter::~DelayedReactivateStarter()
{
    if (m_wakeUp >= 0)
        ::close(m_wakeUp);
}

void DelayedReactivateStarter::add(Property* property, double delayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.emplace_back(zem::refptr<Property>(property), delayMs);
    }
    const std::uint64_t one = 1;
    if (m_wakeUp < 0 || ::write(m_wakeUp, &one, sizeof one) != ssize_t(sizeof one)) {
        // No way to wake the main thread: unlock at once rather than never.
        if (auto* translator = dynamic_cast<ExternalControllerTranslator*>(property->translator()))
            translator->setEditable(true);
    }
}

void DelayedReactivateStarter::drain()
{
    std::uint64_t count = 0;
    // The read resets the eventfd's counter to zero; left unread, the descriptor would stay
    // readable and the notifier would fire again and again.
    if (::read(m_wakeUp, &count, sizeof count) < 0)
        count = 0;
    std::vector<std::pair<zem::refptr<Property>, double>> requests;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Several add() calls may share one wake-up, so the whole list is taken. Swapping keeps
        // the lock short and lets the objects be created outside it.
        requests.swap(m_requests);
    }
    for (const auto& request : requests)
        new DelayedReactivate(request.first.get(), request.second);
}

DelayedReactivate::DelayedReactivate(Property* property, double delayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_property = property;
        // The fraction is cut off: 1500.9 becomes 1500 ms.
        m_delayMs = static_cast<int>(delayMs);
    }
    {
        std::lock_guard<std::mutex> lock(pendingMutex());
        pendingReactivations().insert(this);
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    // Qt lets an object be moved only from the thread it lives in, so the creating thread has to
    // do it here.
    if (thread() != application->thread())
        moveToThread(application->thread());
    // Started from the main thread's event loop, where the timer then fires.
    QMetaObject::invokeMethod(this, "start", Qt::QueuedConnection);
}

void DelayedReactivate::start()
{
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        delay = m_delayMs;
    }
    // Qt makes a timer of 2 s or more coarse, and a coarse one may fire 5 % early: the
    // switch would unlock before its full lock time.
    QTimer::singleShot(delay, Qt::PreciseTimer, this, &DelayedReactivate::reactivate);
}

DelayedReactivate::~DelayedReactivate()
{
    std::lock_guard<std::mutex> lock(pendingMutex());
    pendingReactivations().erase(this);
}

void DelayedReactivate::finishAll()
{
    std::set<DelayedReactivate*> pending;
    {
        std::lock_guard<std::mutex> lock(pendingMutex());
        // The set is emptied before any object is called, so reactivate() runs without the lock
        // and the later destructors erase an entry that is already gone, which does nothing.
        pending.swap(pendingReactivations());
    }
    for (DelayedReactivate* reactivation : pending)
        reactivation->reactivate();
}

int DelayedReactivate::pendingCount()
{
    std::lock_guard<std::mutex> lock(pendingMutex());
    return int(pendingReactivations().size());
}

void DelayedReactivate::reactivate()
{
    zem::refptr<Property> property;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the property out makes a second call harmless: a timer that fires after
        // finishAll() finds null here and only asks for deletion again.
        property.swap(m_property);
    }
    if (property) {
        if (auto* translator = dynamic_cast<ExternalControllerTranslator*>(property->translator()))
            translator->setEditable(true);
    }
    deleteLater();
}

void DelayedReactivate::prepareMainThread()
{
    delayedReactivateStarter();
}

void DelayedReactivate::schedule(Property* property, double delayMs)
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        if (QThread::currentThread() == application->thread())
            new DelayedReactivate(property, delayMs);
        else
            delayedReactivateStarter().add(property, delayMs);
        return;
    }
    if (property == nullptr)
        return;
    if (auto* translator = dynamic_cast<ExternalControllerTranslator*>(property->translator()))
        translator->setEditable(true);
}
