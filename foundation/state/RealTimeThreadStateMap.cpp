/*
 * Routes state changes by the calling thread, in both directions. Incoming ones pass through
 * _receive, which applies them directly or, for a critical property off the real-time thread,
 * appends a command that updateRealTimeOnlyProperties applies later. Outgoing ones pass through
 * _route, which sends on an idle thread and queues elsewhere until sendQueuedRemoteStateChanges
 * drains the queues. The command lists are guarded by m_busy, a counter that grants access to
 * whoever sees it at 1 after adding itself; m_queueMutex guards the per-thread queues.
 */
#include "foundation/state/RealTimeThreadStateMap.h"

#include "foundation/state/RealTimePingPongQueue.h"
#include "foundation/utils/zemUtils.h"
#include "foundation/base/FoundationLog.h"

#include <QThread>
#include <QtDebug>

#include <utility>

RealTimeThreadStateMap::Command::Command(zem::refptr<Property> property_, State state_, int kind_)
    : property(std::move(property_))
    , state(std::move(state_))
    , kind(kind_)
{
}

RealTimeThreadStateMap::RealTimeThreadStateMap(TranslatorFactory* factory, PipeWriterInterface* writer,
                                               bool notifyTranslatorsOnStateChange)
    : StateMap(factory, writer, notifyTranslatorsOnStateChange)
    , m_rtQueue(new RealTimePingPongQueue(this))
{
}

RealTimeThreadStateMap::~RealTimeThreadStateMap()
{
    delete m_rtQueue;
    {
        std::lock_guard<std::mutex> locker(m_queueMutex);
        for (auto& entry : m_threadQueues)
            delete entry.second;
        m_threadQueues.clear();
    }
    m_commands.clear();
    m_retired.clear();
    m_critical.clear();
}

void RealTimeThreadStateMap::setPropertyRealTimeCritical(Property* property)
{
    m_critical.append(zem::refptr<Property>(property));
}

bool RealTimeThreadStateMap::_isCritical(Property* property) const
{
    // Compares addresses. The references held in this list keep the properties alive, so an
    // address cannot be reused by another one.
    for (const zem::refptr<Property>& critical : m_critical) {
        if (critical.get() == property)
            return true;
    }
    return false;
}

bool RealTimeThreadStateMap::_apply(Property* property, const State& state, int kind)
{
    switch (kind) {
    case ReplaceKind: return property->replace(state, property->hasLocalFilter());
    case ModifyKind: return property->modify(state, property->hasLocalFilter());
    case InfoKind: property->set(state, true); return true;
    default: return false;
    }
}

bool RealTimeThreadStateMap::_receive(const char* path, const State& state, int kind)
{
    zem::refptr<Property> property = getProperty(path);
    if (QThread::currentThreadId() == rtThreadId() || !_isCritical(property.get()))
        return _apply(property.get(), state, kind);
    _queueCommand(property.get(), state, kind);
    // True here means the command was accepted; the result of applying it later is not reported
    // back.
    return true;
}

bool RealTimeThreadStateMap::stateReplace(const char* path, const State& state)
{
    return _receive(path, state, ReplaceKind);
}

bool RealTimeThreadStateMap::stateModify(const char* path, const State& change)
{
    return _receive(path, change, ModifyKind);
}

void RealTimeThreadStateMap::stateInfo(const char* path, const State& state)
{
    _receive(path, state, InfoKind);
}

void RealTimeThreadStateMap::stateInfo(const char* path, State& state)
{
    _receive(path, state, InfoKind);
}

void RealTimeThreadStateMap::_queueCommand(Property* property, const State& state, int kind)
{
    std::lock_guard<std::mutex> appenders(m_appendMutex);
    // Announcing itself first makes the real-time thread back off: its own add then gives 2 and it
    // skips the cycle. If that thread was already applying, the count reads 2 here and the loop
    // below waits until it drops to 1.
    m_busy.fetch_add(1);
    // Only the real-time thread can hold the counter now, and only briefly.
    while (m_busy.load() >= 2)
        zemUtils::thread::msleep(1);
    // Frees the applied commands on this thread and leaves the list empty for the next swap, which
    // would otherwise hand old commands back to be applied again.
    m_retired.clear();
    m_commands.append(Command(zem::refptr<Property>(property), state, kind));
    m_busy.fetch_sub(1);
}

void RealTimeThreadStateMap::updateRealTimeOnlyProperties()
{
    // fetch_add returns the old count, so a sum of 1 means nobody else is in. Otherwise the
    // commands stay for a later cycle. The subtraction below runs in both cases, since the add did
    // too.
    if (m_busy.fetch_add(1) + 1 == 1 && !m_commands.isEmpty()) {
        for (const Command& command : qAsConst(m_commands))
            _apply(command.property.get(), command.state, command.kind);
        // Whoever appended these emptied the retired list first, so this
        // swap is all it takes: no allocation, no free on this thread.
        m_retired.swap(m_commands);
    }
    m_busy.fetch_sub(1);
}

void RealTimeThreadStateMap::_retireApplied()
{
    // Tries rather than waits: a running appender clears the retired list itself.
    if (!m_appendMutex.try_lock())
        return;
    if (m_busy.fetch_add(1) + 1 == 1)
        m_retired.clear();
    m_busy.fetch_sub(1);
    m_appendMutex.unlock();
}

namespace {

void queueIn(PingPongQueue* queue, int kind, const char* path, const State& state)
{
    switch (kind) {
    case RealTimeThreadStateMap::InfoKind: queue->remoteStateInfo(path, state); break;
    case RealTimeThreadStateMap::ReplaceKind: queue->remoteStateReplace(path, state); break;
    default: queue->remoteStateModify(path, state); break;
    }
}

} // namespace

void RealTimeThreadStateMap::_route(int kind, const char* path, const State& state)
{
    const Qt::HANDLE current = QThread::currentThreadId();
    // An additional idle thread also sends directly, but the real-time thread does so only when it
    // is itself the thread idleThreadId() names.
    const bool idle = current == idleThreadId() || (current != rtThreadId() && isIdleThread(current));
    if (idle) {
        switch (kind) {
        case InfoKind: StateMap::remoteStateInfo(path, state); break;
        case ReplaceKind: StateMap::remoteStateReplace(path, state); break;
        default: StateMap::remoteStateModify(path, state); break;
        }
    } else if (current == rtThreadId()) {
        queueIn(m_rtQueue, kind, path, state);
    } else {
        // Held while queueing as well, so that the queue cannot be drained or deleted halfway
        // through. The first message of a thread creates its queue.
        std::lock_guard<std::mutex> locker(m_queueMutex);
        PingPongQueue*& own = m_threadQueues[current];
        if (own == nullptr)
            own = new PingPongQueue(this);
        queueIn(own, kind, path, state);
    }
}

void RealTimeThreadStateMap::remoteStateInfo(const char* path, const State& state)
{
    _route(InfoKind, path, state);
}

void RealTimeThreadStateMap::remoteStateReplace(const char* path, const State& state)
{
    _route(ReplaceKind, path, state);
}

void RealTimeThreadStateMap::remoteStateModify(const char* path, const State& change)
{
    _route(ModifyKind, path, change);
}

void RealTimeThreadStateMap::sendQueuedRemoteStateChanges()
{
    // The drain's sends leave at once only on an idle thread; anywhere else
    // they would be queued again, under the mutex held here.
    if (!isIdleThread(QThread::currentThreadId())) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Not called on an idle thread";
        return;
    }
    {
        std::lock_guard<std::mutex> locker(m_queueMutex);
        // Queues are drained one after another, so the order between messages of different threads
        // is not kept.
        for (auto& entry : m_threadQueues)
            entry.second->sendQueuedRemoteStateChanges();
    }
    m_rtQueue->sendQueuedRemoteStateChanges();
    _retireApplied();
}

void RealTimeThreadStateMap::removeFromThreadedQueues(void* threadId)
{
    std::lock_guard<std::mutex> locker(m_queueMutex);
    auto it = m_threadQueues.find(threadId);
    if (it == m_threadQueues.end())
        return;
    delete it->second;
    m_threadQueues.erase(it);
}
