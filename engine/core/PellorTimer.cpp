#include "engine/core/PellorTimer.h"

#include "engine/core/BeatAndTempoSyncedStateProxy.h"
#include "engine/core/EngineLog.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"

#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <exception>

namespace {

// The single-precision 0.1 widened to double, as both the block threshold and the
// internal timer's interval.
const double kInternalInterval = double(0.1f);

} // namespace

PellorTimer::TimeReceiver::TimeReceiver() = default;

PellorTimer::TimeReceiver::~TimeReceiver()
{
    if (PellorTimer* timer = m_timer.get())
        timer->unregisterReceiver(this);
    m_timer.reset();
}

PellorTimer::PellorTimer(StateMap* map)
    : PellorTimer(map, nullptr)
{
}

PellorTimer::PellorTimer(StateMap* map, double (*absoluteTime)())
    : m_absoluteTime(absoluteTime)
    , m_stateMap(map)
    , m_internalTimer(new QTimer)
    , m_internalInterval(kInternalInterval)
{
}

PellorTimer::~PellorTimer()
{
    for (std::unique_ptr<BeatAndTempoSyncedStateProxy>& proxy : m_flashStateProxies)
        proxy.reset();
    // Members go in reverse order: the render calls, then the idle calls, are destroyed
    // without running, then the pending registrations, the internal timer, the snapshot
    // and the registry, the map, the clock and the engine pointer; the base then clears
    // the life sign, which turns every receiver's weak pointer null.
}

void PellorTimer::setEngine(zem::refcounted* engine)
{
    m_engine = engine;
    _setupFlashStates();
    _storeTime(0.0, _now());
    m_lastTickTime = 0.0;
    m_internalInterval = kInternalInterval;
    m_internalTimerActive.store(false);
    m_internalTimerRequested.store(false);
    m_registry.clear();
    m_internalTimer->setSingleShot(false);
    m_internalTimer->stop();
    QObject::disconnect(m_internalTimer.get(), &QTimer::timeout, this, &PellorTimer::internalUpdateTime);
    QObject::connect(m_internalTimer.get(), &QTimer::timeout, this, &PellorTimer::internalUpdateTime);
    m_inTick = false;
}

void PellorTimer::updateTime(double delta)
{
    const bool active = m_internalTimerActive.load(std::memory_order_relaxed);
    if (delta > kInternalInterval && !active)
        m_internalTimerRequested.store(true, std::memory_order_relaxed);
    else if (delta <= kInternalInterval && active)
        m_internalTimerRequested.store(false, std::memory_order_relaxed);
    // While the internal timer drives the clock, blocks leave the time alone.
    if (active)
        return;
    _updateTime(delta);
}

void PellorTimer::_updateTime(double delta)
{
    const double instant = _now();
    _storeTime(_totalTime() + delta, instant);
    _advanceFlashStates(delta);
}

void PellorTimer::internalUpdateTime()
{
    _updateTime(m_internalInterval);
}

double PellorTimer::getExactTime() const
{
    double total = 0.0;
    double instant = 0.0;
    _loadTime(total, instant);
    return total + (_now() - instant);
}

void PellorTimer::captureOwnerThreadId()
{
    m_ownerThread.store(QThread::currentThreadId(), std::memory_order_relaxed);
}

void PellorTimer::process()
{
    m_inTick = true;

    processScheduledCallsForQueue(&m_idleCalls);

    // The flash states move on the audio thread; their properties change here, where
    // notifying observers may allocate and reach Qt objects.
    _publishFlashStates();

    const bool requested = m_internalTimerRequested.load(std::memory_order_relaxed);
    const bool active = m_internalTimerActive.load(std::memory_order_relaxed);
    if (requested && !active)
        _setupInternalTimer(true);
    else if (!requested && active)
        _setupInternalTimer(false);

    m_pendingRegistrations.ConsumeAll(
        [this](RegistrationCommand& command) { _applyRegistration(command.operation, command.receiver); });

    m_snapshot = m_registry;
    for (TimeReceiver* receiver : m_snapshot) {
        const double total = _totalTime();
        receiver->timeUpdate(total, total - m_lastTickTime, this);
    }
    m_lastTickTime = _totalTime();

    m_inTick = false;

    if (const std::uint32_t failed = m_failedRealTimeCalls.exchange(0, std::memory_order_relaxed))
        qCWarning(lcEngine).noquote() << Q_FUNC_INFO << failed
                                      << "closure(s) posted to the render thread threw and were dropped";
    // What the audio thread let go of is freed here, away from it.
    zem::RetireList::releaseRetired();
}

void PellorTimer::registerReceiver(TimeReceiver* receiver)
{
    _register(RegistrationCommand::Add, receiver);
}

void PellorTimer::unregisterReceiver(TimeReceiver* receiver)
{
    _register(RegistrationCommand::Remove, receiver);
}

void PellorTimer::_register(RegistrationCommand::Operation operation, TimeReceiver* receiver)
{
    if (receiver == nullptr)
        return;
    // Only the owner thread reads the tick flag: other threads always queue.
    if (QThread::currentThreadId() == m_ownerThread.load(std::memory_order_relaxed) && !m_inTick) {
        // What was queued before (during a tick, or on another thread) is older than this
        // request: applied first, the last request made is the one that holds.
        m_pendingRegistrations.ConsumeAll(
            [this](RegistrationCommand& command) { _applyRegistration(command.operation, command.receiver); });
        _applyRegistration(operation, receiver);
        return;
    }
    m_pendingRegistrations.Produce(RegistrationCommand {operation, receiver});
}

void PellorTimer::_applyRegistration(RegistrationCommand::Operation operation, TimeReceiver* receiver)
{
    if (operation == RegistrationCommand::Add) {
        if (std::find(m_registry.begin(), m_registry.end(), receiver) == m_registry.end())
            m_registry.push_back(receiver);
        return;
    }
    m_registry.erase(std::remove(m_registry.begin(), m_registry.end(), receiver), m_registry.end());
}

void PellorTimer::scheduleCallForIdleThread(Call call)
{
    m_idleCalls.Produce(std::move(call));
}

void PellorTimer::_scheduleCallForRenderThread(Call call)
{
    m_renderCalls.Produce(std::move(call));
}

void PellorTimer::processScheduledRealTimeCalls()
{
    processScheduledCallsForQueue(&m_renderCalls);
}

void PellorTimer::processScheduledIdleCalls()
{
    processScheduledCallsForQueue(&m_idleCalls);
}

void PellorTimer::processScheduledCallsForQueue(CallQueue* queue)
{
    // A throwing closure must not take the idle loop or the audio callback down; the
    // audio thread cannot log, so it only counts (the idle tick reports the count).
    const bool realTime = zem::thread::RealTimeThread::isCurrent();
    queue->ConsumeAll([this, realTime](Call& call) {
        try {
            call();
        } catch (const std::exception& e) {
            if (realTime)
                m_failedRealTimeCalls.fetch_add(1, std::memory_order_relaxed);
            else
                qCWarning(lcEngine).noquote() << Q_FUNC_INFO << "a posted closure threw:" << e.what();
        } catch (...) {
            if (realTime)
                m_failedRealTimeCalls.fetch_add(1, std::memory_order_relaxed);
            else
                qCWarning(lcEngine).noquote() << Q_FUNC_INFO << "a posted closure threw";
        }
    });
}

void PellorTimer::_setupInternalTimer(bool on)
{
    if (on) {
        m_internalTimer->start(int(m_internalInterval * 1000.0));
        m_internalTimerActive.store(true, std::memory_order_relaxed);
    } else {
        m_internalTimer->stop();
        m_internalTimerActive.store(false, std::memory_order_relaxed);
    }
}

double PellorTimer::_now() const
{
    return m_absoluteTime != nullptr ? m_absoluteTime() : m_clock.getAbsoluteTime();
}

void PellorTimer::_storeTime(double total, double instant)
{
    // Increments, not stores: should the audio thread and the internal timer ever
    // overlap, the version still ends even and readers never spin for good.
    // The values are released (not fenced): a reader that acquires either of them also
    // sees the odd version before it, and ThreadSanitizer understands the pairing.
    m_timeVersion.fetch_add(1, std::memory_order_relaxed);
    m_lastUpdateInstant.store(instant, std::memory_order_release);
    m_totalTime.store(total, std::memory_order_release);
    m_timeVersion.fetch_add(1, std::memory_order_release);
}

void PellorTimer::_loadTime(double& total, double& instant) const
{
    for (;;) {
        const std::uint32_t before = m_timeVersion.load(std::memory_order_acquire);
        instant = m_lastUpdateInstant.load(std::memory_order_acquire);
        total = m_totalTime.load(std::memory_order_acquire);
        // An odd version is a write in progress; a changed one, a write that overlapped.
        if ((before & 1u) == 0 && m_timeVersion.load(std::memory_order_relaxed) == before)
            return;
    }
}

double PellorTimer::_totalTime() const
{
    return m_totalTime.load(std::memory_order_relaxed);
}
