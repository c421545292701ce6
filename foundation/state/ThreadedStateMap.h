#pragma once
#include "foundation/state/StateMap.h"

#include <QList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>

class MessageHandler;
class PropertyPipeMeter;

/**
    A state map that is also a thread: the thread pumps the incoming messages
    of a fixed list of message handlers, at most 100 per handler per cycle and
    about a hundred cycles a second, so a flood on one stream cannot starve
    the others. The changes they carry are collected per path and applied by
    the thread that owns the properties, with flushBuffer(): per path the last
    replace or info, followed by the modifies received after it.
*/
class ThreadedStateMap : public QThread, public StateMap
{
public:
    /** Feeds the handlers with received bytes, once per pump cycle. */
    class DataProvider
    {
    public:
        virtual ~DataProvider() = default;
        virtual void provideData() = 0;
    };

    /** One received change. */
    struct StackState
    {
        StackState(int kind, State state);
        int kind;
        State state;
    };

    /** Kinds of a received change. */
    enum Kind
    {
        ModifyKind = 0,
        ReplaceKind = 1,
        InfoKind = 2
    };

    /** The most messages taken from one handler in one cycle. */
    static constexpr int MessagesPerCycle = 100;

    /** The thread is not started; the owner starts it. provider and the
        handlers are not owned. */
    ThreadedStateMap(TranslatorFactory* factory, PipeWriterInterface* writer, DataProvider* provider,
                     const QList<MessageHandler*>& handlers);
    /** Stops the pump; changes not yet applied are dropped. */
    ~ThreadedStateMap() override;

    /** Ends the pump and waits for it; nothing when it is not running. */
    void stop();

    /** Counts the incoming messages from now on; the map owns the meter. */
    void setPropertyPipeMeter(PropertyPipeMeter* meter);

    bool stateReplace(const char* path, const State& state) override;
    bool stateModify(const char* path, const State& change) override;
    /** Incoming infos are collected like replaces. */
    void stateInfo(const char* path, const State& state) override;
    /** Same as the const overload. */
    virtual void stateInfo(const char* path, State& state);
    /** Requests from the pump are answered at the next flushBuffer(), on the
        properties' thread. */
    void stateRequest(const char* path, State& out) override;

    /** Applies and forgets every collected change, in path order; on the
        thread that owns the properties. */
    void flushBuffer();

protected:
    void run() override;

private:
    /** Whether a received message comes from the pump (else it is a local
        loopback and goes through at once). */
    bool _fromPump() const { return QThread::currentThread() == this; }
    void _collect(int kind, const char* path, const State& state);

    std::map<std::string, std::list<StackState>> m_pendingChanges;
    std::set<std::string> m_pendingRequests;
    std::mutex m_pendingMutex;
    DataProvider* m_provider;
    std::atomic<bool> m_running {true};
    // The pump's end, told in so many words so that race detectors see it too.
    std::mutex m_finishMutex;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
    PropertyPipeMeter* m_meter = nullptr;
    QList<MessageHandler*> m_handlers;
};
