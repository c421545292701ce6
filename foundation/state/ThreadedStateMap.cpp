/*
 * Splits the handling of received changes between two threads. The pump thread in run() lets the
 * provider feed the handlers and processes their messages; the state calls this causes on that
 * thread are only collected, under m_pendingMutex. The thread owning the properties later applies
 * them in flushBuffer(). The same calls made from another thread go straight to StateMap.
 */
#include "foundation/state/ThreadedStateMap.h"

#include "foundation/state/PropertyPipeMeter.h"

#include <utility>

ThreadedStateMap::StackState::StackState(int kind_, State state_)
    : kind(kind_)
    , state(std::move(state_))
{
}

ThreadedStateMap::ThreadedStateMap(TranslatorFactory* factory, PipeWriterInterface* writer, DataProvider* provider,
                                   const QList<MessageHandler*>& handlers)
    : QThread(nullptr)
    , StateMap(factory, writer, true)
    , m_provider(provider)
    , m_handlers(handlers)
{
    // Qt lists share their data until written to; this gives the pump a list with storage of its
    // own.
    m_handlers.detach();
}

ThreadedStateMap::~ThreadedStateMap()
{
    // The pump must have ended first, since _collect() uses the meter deleted next.
    stop();
    delete m_meter;
    m_handlers.clear();
}

void ThreadedStateMap::stop()
{
    // The exchange lets one call do the waiting; later calls return at once.
    if (!m_running.exchange(false))
        return;
    // A thread that was never started would never set m_finished, so waiting for it would not end.
    if (isRunning()) {
        std::unique_lock<std::mutex> locker(m_finishMutex);
        m_finishedCondition.wait(locker, [this] { return m_finished; });
    }
    // run() sets m_finished just before it returns; this waits for the thread itself to end.
    wait();
}

void ThreadedStateMap::setPropertyPipeMeter(PropertyPipeMeter* meter)
{
    // The pump calls the meter under this same lock, so it cannot be deleted in the middle of a
    // call.
    std::lock_guard<std::mutex> locker(m_pendingMutex);
    if (m_meter != meter)
        delete m_meter;
    m_meter = meter;
}

void ThreadedStateMap::run()
{
    const QList<MessageHandler*> handlers = m_handlers;
    while (m_running.load()) {
        if (m_provider != nullptr)
            m_provider->provideData();
        for (MessageHandler* handler : handlers)
            processMessageHandler(handler, MessagesPerCycle);
        // With 100 messages per cycle and at most about 100 cycles a second, one handler gets
        // through up to 10,000 messages a second.
        QThread::msleep(10);
    }
    std::lock_guard<std::mutex> locker(m_finishMutex);
    m_finished = true;
    m_finishedCondition.notify_all();
}

void ThreadedStateMap::_collect(int kind, const char* path, const State& state)
{
    std::lock_guard<std::mutex> locker(m_pendingMutex);
    // The meter counts each message as it arrives, including those superseded before the next
    // flush.
    if (m_meter != nullptr) {
        switch (kind) {
        case ReplaceKind: m_meter->stateReplace(path, state); break;
        case InfoKind: m_meter->stateInfo(path, state); break;
        default: m_meter->stateModify(path, state); break;
        }
    }
    std::list<StackState>& entries = m_pendingChanges[path];
    // Modify A, replace B, modify C leaves B and C: a modify builds on what is queued, while a
    // replace or info makes it pointless.
    if (kind != ModifyKind)
        entries.clear(); // what came before is superseded
    entries.emplace_back(kind, state);
}

bool ThreadedStateMap::stateReplace(const char* path, const State& state)
{
    if (!_fromPump())
        return StateMap::stateReplace(path, state);
    _collect(ReplaceKind, path, state);
    // True means collected; whether the change applies shows only at the flush.
    return true;
}

bool ThreadedStateMap::stateModify(const char* path, const State& change)
{
    if (!_fromPump())
        return StateMap::stateModify(path, change);
    _collect(ModifyKind, path, change);
    return true;
}

void ThreadedStateMap::stateInfo(const char* path, const State& state)
{
    if (!_fromPump()) {
        StateMap::stateInfo(path, state);
        return;
    }
    _collect(InfoKind, path, state);
}

void ThreadedStateMap::stateInfo(const char* path, State& state)
{
    // Without the cast this overload would call itself endlessly.
    stateInfo(path, static_cast<const State&>(state));
}

void ThreadedStateMap::stateRequest(const char* path, State& out)
{
    if (!_fromPump()) {
        StateMap::stateRequest(path, out);
        return;
    }
    // The table belongs to the properties' thread; the answer leaves from there.
    std::lock_guard<std::mutex> locker(m_pendingMutex);
    // A set, so repeated requests for one path before a flush get a single reply; out stays
    // untouched.
    m_pendingRequests.insert(path);
}

void ThreadedStateMap::flushBuffer()
{
    // Held for the whole pass, so the pump waits in _collect() until the flush is done.
    std::lock_guard<std::mutex> locker(m_pendingMutex);
    for (auto& item : m_pendingChanges) {
        zem::refptr<Property> property = getProperty(item.first.c_str());
        for (const StackState& entry : item.second) {
            switch (entry.kind) {
            case InfoKind:
                if (property->remoteUsageCount() == -1)
                    property->incRemoteUsage();
                property->set(entry.state, true);
                break;
            case ModifyKind:
                // Without a translator to apply it, the change is dropped.
                if (property->translator() != nullptr)
                    property->modify(entry.state, property->hasLocalFilter());
                break;
            default: property->replace(entry.state, property->hasLocalFilter()); break;
            }
        }
    }
    m_pendingChanges.clear();
    // Answered after the changes above, so replies carry the state just applied.
    const std::set<std::string> requests = std::move(m_pendingRequests);
    // A moved-from set has no guaranteed content, so it is emptied explicitly.
    m_pendingRequests.clear();
    for (const std::string& path : requests) {
        State reply;
        StateMap::stateRequest(path.c_str(), reply);
        if (!reply.isUnset())
            send(StateChannel::Info, path.c_str(), reply);
    }
}
