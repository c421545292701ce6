// Properties the real-time thread owns: changes from other threads wait for
// its cycle, it never waits or locks, and outgoing messages of other threads
// are sent coalesced by the idle thread.
#include "foundation/state/RealTimeThreadStateMap.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/foundation/support/StateTestSupport.h"

#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RealTimeThreadStateMapTest_cpp {

using namespace testsupport;

/** A thread that runs the closures handed to it, one at a time. */
class Worker
{
public:
    // The thread starts right here and uses the mutex, the condition and the queue. It may do so
    // because m_thread is declared after them and therefore built last.
    Worker()
        : m_thread([this] { loop(); })
    {
    }
    // An empty function is the signal to end. It joins the back of the queue, so closures posted
    // earlier still run before the join returns.
    ~Worker()
    {
        post(nullptr);
        m_thread.join();
    }
    /** Runs f on the worker and waits for it. */
    void run(const std::function<void()>& f)
    {
        // The closure refers to these locals, so run must not return before the worker has
        // finished with them. Calling run from the worker itself would wait forever, as the
        // closure could not start.
        std::mutex doneMutex;
        std::condition_variable doneCondition;
        bool done = false;
        post([&] {
            f();
            // Setting done under the lock makes what f wrote visible to the caller. Notifying
            // before the lock is released keeps the caller from returning and destroying the
            // condition while it is still in use.
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
            doneCondition.notify_all();
        });
        std::unique_lock<std::mutex> lock(doneMutex);
        doneCondition.wait(lock, [&] { return done; });
    }

private:
    void post(std::function<void()> f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(f));
        m_condition.notify_all();
    }
    void loop()
    {
        for (;;) {
            std::function<void()> f;
            {
                // The lock covers only the queue; the closure runs outside it, so others can post
                // meanwhile.
                std::unique_lock<std::mutex> lock(m_mutex);
                m_condition.wait(lock, [this] { return !m_queue.empty(); });
                f = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (!f)
                return;
            f();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_queue;
    std::thread m_thread;
};

/** Writes down every frame as "<type> <path>" plus the int payload, if any. */
class FrameLog : public PipeWriterInterface
{
public:
    // Reads the type at byte 4, the path length at 8 and the path from 12. An int payload starts
    // at 20 plus the path length and needs 4 bytes: for /x it sits at 22, so the frame must have
    // at least 26 bytes. Requests are logged without a number.
    void write(const char* data, int length) override
    {
        const qint32 type = qFromLittleEndian<qint32>(data + 4);
        const qint32 pathLength = qFromLittleEndian<qint32>(data + 8);
        std::string entry = std::to_string(type) + " " + std::string(data + 12, std::size_t(pathLength));
        if (type != StateChannel::Request && length >= 24 + pathLength)
            entry += " " + std::to_string(qFromLittleEndian<qint32>(data + 20 + pathLength));
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(entry);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(frames);
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> frames;
};

/** Folds consecutive "add n" changes into one. */
class MergingTranslator : public IntTranslator
{
public:
    explicit MergingTranslator(Property* property)
        : IntTranslator(property)
    {
    }
    // Puts the sum into later and returns true, so that the earlier change can be dropped. Changes
    // of 1, 2 and 3 become 3 and then 6. If either is not an add change, it returns false and
    // leaves later as it was.
    bool merge(const State& earlier, State& later) override
    {
        if (earlier.type() != AddChange || later.type() != AddChange)
            return false;
        later = addChange(intOf(earlier) + intOf(later));
        return true;
    }
};

class MergingFactory : public TestFactory
{
public:
    // Ints get the merging translator, other types whatever TestFactory makes. The choice goes by
    // the current state, so the property must have its value beforehand.
    Translator* createTranslator(Property* property) override
    {
        if (property->state().type() == IntType)
            return new MergingTranslator(property);
        return TestFactory::createTranslator(property);
    }
};

class RealTimeThreadStateMapTest : public ::testing::Test
{
protected:
    // The test's own thread becomes the idle thread and the worker the real-time thread; each id
    // is captured on the thread it belongs to. Only /critical is handed to the real-time thread,
    // with /plain as the contrast. Frames written during the set-up are thrown away.
    RealTimeThreadStateMapTest()
        : map(new RealTimeThreadStateMap(new MergingFactory, &wire, true))
    {
        map->captureIdleThreadId();
        rt.run([this] { map->captureRTThreadId(); });
        critical = map->registerProperty("/critical", intState(0), true);
        plain = map->registerProperty("/plain", intState(0), true);
        map->setPropertyRealTimeCritical(critical.get());
        wire.take();
    }

    // Declared before map, which writes to it through a pointer, and so destroyed after it.
    FrameLog wire;
    Worker rt;
    zem::refptr<RealTimeThreadStateMap> map;
    zem::refptr<Property> critical;
    zem::refptr<Property> plain;
};

// The replace by 5 and the change by 2 wait in order while 0 still stands, and the cycle makes 7
// of them. The unmarked property changes at once.
TEST_F(RealTimeThreadStateMapTest, CriticalChangesWaitForTheRealTimeCycle)
{
    map->stateReplace("/critical", intState(5));
    map->stateModify("/critical", addChange(2));
    map->stateReplace("/plain", intState(6));
    EXPECT_EQ(intOf(critical->state()), 0);
    EXPECT_EQ(intOf(plain->state()), 6);

    rt.run([this] { map->updateRealTimeOnlyProperties(); });
    EXPECT_EQ(intOf(critical->state()), 7);

    // The real-time thread's own changes take effect without waiting for a cycle.
    rt.run([this] { map->stateReplace("/critical", intState(8)); });
    EXPECT_EQ(intOf(critical->state()), 8);

    map->stateInfo("/critical", intState(9)); // infos wait as well
    EXPECT_EQ(intOf(critical->state()), 8);
    rt.run([this] { map->updateRealTimeOnlyProperties(); });
    EXPECT_EQ(intOf(critical->state()), 9);
}

TEST_F(RealTimeThreadStateMapTest, RealTimeCycleAllocatesNothing)
{
    const State next = intState(11);
    const State old = critical->state(); // held here, so replacing it frees nothing
    map->stateReplace("/critical", next);
    rt.run([&] {
        EXPECT_NO_ALLOCATION(map->updateRealTimeOnlyProperties()); // applies the command
        EXPECT_NO_ALLOCATION(map->updateRealTimeOnlyProperties()); // nothing waiting
        // Messages from this thread are only queued here, which must not allocate either; they
        // reach the wire with the drain below.
        EXPECT_NO_ALLOCATION(map->remoteStateReplace("/critical", next));
        EXPECT_NO_ALLOCATION(map->remoteStateInfo("/plain", next));
    });
    EXPECT_EQ(intOf(critical->state()), 11);
    EXPECT_EQ(old.type(), IntType);
    map->sendQueuedRemoteStateChanges();
    EXPECT_EQ(wire.take(), (std::vector<std::string> {"1 /critical 11", "4 /plain 11"}));
}

TEST_F(RealTimeThreadStateMapTest, AppenderDuringTheCycleIsAppliedNextCycle)
{
    // An observer running inside the real-time cycle starts an appender; it
    // must wait for the cycle to end, not block it, and its command survives.
    std::thread appender;
    struct StartAppender : Property::Observer
    {
        std::function<void()> onChange;
        bool armed = false;
        void stateChanged(Property*) override
        {
            // addObserver reports the current value at once, so the observer is armed only after
            // it has been added. Disarming before the call limits it to one thread; the later
            // change to 42 must not start another that nobody joins.
            if (armed) {
                armed = false;
                onChange();
            }
        }
    } observer;
    observer.onChange = [&] { appender = std::thread([this] { map->stateReplace("/critical", intState(42)); }); };
    critical->addObserver(&observer);
    observer.armed = true;
    map->stateReplace("/critical", intState(1));
    rt.run([this] { map->updateRealTimeOnlyProperties(); });
    // The command for 42 is queued by now, but the value stays 1 until the next cycle.
    appender.join();
    EXPECT_EQ(intOf(critical->state()), 1);
    rt.run([this] { map->updateRealTimeOnlyProperties(); });
    EXPECT_EQ(intOf(critical->state()), 42);
    critical->removeObserver(&observer);
}

TEST_F(RealTimeThreadStateMapTest, ConcurrentAppendersNeverDeadlockNorLoseCommands)
{
    constexpr int Appenders = 4;
    constexpr int PerAppender = 300;
    std::vector<zem::refptr<Property>> targets;
    for (int a = 0; a < Appenders; ++a) {
        targets.push_back(map->registerProperty("/rt" + std::to_string(a), intState(0), true));
        map->setPropertyRealTimeCritical(targets.back().get());
    }
    std::atomic<int> finished {0};
    std::atomic<bool> outOfOrder {false};
    std::vector<std::thread> appenders;
    for (int a = 0; a < Appenders; ++a) {
        appenders.emplace_back([&, a] {
            const std::string path = "/rt" + std::to_string(a);
            for (int i = 1; i <= PerAppender; ++i)
                map->stateReplace(path.c_str(), intState(i));
            ++finished;
        });
    }
    // The real-time thread loops its cycle until every appender is done and
    // everything they queued was applied.
    rt.run([&] {
        std::vector<int> last(Appenders, 0);
        for (;;) {
            // Read before the cycle on purpose: if all appenders had finished by then, the cycle
            // finds everything they queued. Read afterwards, it could cover commands the cycle has
            // not seen.
            const bool allQueued = finished.load() == Appenders;
            map->updateRealTimeOnlyProperties();
            bool allApplied = true;
            for (int a = 0; a < Appenders; ++a) {
                const int value = intOf(targets[std::size_t(a)]->state());
                // One cycle may apply several commands, so values can jump ahead. A step back
                // would mean that commands were applied out of order.
                if (value < last[std::size_t(a)])
                    outOfOrder = true;
                last[std::size_t(a)] = value;
                allApplied = allApplied && value == PerAppender;
            }
            if (allQueued && allApplied)
                break;
            std::this_thread::yield();
        }
    });
    for (std::thread& t : appenders)
        t.join();
    EXPECT_FALSE(outOfOrder.load());
    for (int a = 0; a < Appenders; ++a)
        EXPECT_EQ(intOf(targets[std::size_t(a)]->state()), PerAppender);
}

// On the idle thread nothing is queued or merged. In the entries 1 marks a replace, 2 a modify and
// 4 an info.
TEST_F(RealTimeThreadStateMapTest, IdleThreadSendsAtOnce)
{
    map->remoteStateReplace("/x", intState(1));
    map->remoteStateModify("/x", addChange(1));
    map->remoteStateInfo("/y", intState(2));
    EXPECT_EQ(wire.take(), (std::vector<std::string> {"1 /x 1", "2 /x 1", "4 /y 2"}));
}

// For /b the replace by 10 makes the earlier change pointless, so that one is dropped, while the
// change after it is kept. /plain folds 1, 2 and 3 into 6, and of the two infos for /rt only the
// last remains. The paths come out sorted across the queues of both threads.
TEST_F(RealTimeThreadStateMapTest, DrainCoalescesPerPathInPathOrder)
{
    Worker other;
    other.run([this] {
        map->remoteStateModify("/b", addChange(1));
        map->remoteStateReplace("/b", intState(10));
        map->remoteStateModify("/b", addChange(2));
        map->remoteStateInfo("/a", intState(3));
        map->remoteStateModify("/plain", addChange(1));
        map->remoteStateModify("/plain", addChange(2));
        map->remoteStateModify("/plain", addChange(3));
    });
    rt.run([this] {
        map->remoteStateInfo("/rt", intState(1));
        map->remoteStateInfo("/rt", intState(2));
    });
    EXPECT_TRUE(wire.take().empty());
    map->sendQueuedRemoteStateChanges();
    EXPECT_EQ(wire.take(),
              (std::vector<std::string> {"4 /a 3", "1 /b 10", "2 /b 2", // /b has no property: nothing merges
                                         "2 /plain 6",                  // merged by its translator
                                         "4 /rt 2"}));
    // The first drain emptied the queues, so a second has nothing to send.
    map->sendQueuedRemoteStateChanges();
    EXPECT_TRUE(wire.take().empty());
}

TEST_F(RealTimeThreadStateMapTest, ThreadQueuesCanBeDiscarded)
{
    Worker other;
    Qt::HANDLE otherId = nullptr;
    other.run([&] {
        // A queue is found by the id of the thread that filled it, so the id has to be taken on
        // the worker.
        otherId = QThread::currentThreadId();
        map->remoteStateInfo("/gone", intState(1));
    });
    map->removeFromThreadedQueues(reinterpret_cast<void*>(0x1)); // no such queue: nothing happens
    map->removeFromThreadedQueues(otherId);
    map->sendQueuedRemoteStateChanges();
    EXPECT_TRUE(wire.take().empty());
    // Discarding a queue does not shut its thread out: the next message is queued and sent as
    // usual.
    other.run([this] { map->remoteStateInfo("/again", intState(2)); });
    map->sendQueuedRemoteStateChanges();
    EXPECT_EQ(wire.take(), std::vector<std::string> {"4 /again 2"});
}

TEST_F(RealTimeThreadStateMapTest, DrainOnlyOnAnIdleThread)
{
    Worker other;
    other.run([this] { map->remoteStateInfo("/q", intState(1)); });
    LogCapture log;
    // On the wrong thread the drain logs its refusal and must leave the queue as it is: /q still
    // goes out when the idle thread drains.
    other.run([this] { map->sendQueuedRemoteStateChanges(); });
    EXPECT_TRUE(log.contains("Not called on an idle thread"));
    map->sendQueuedRemoteStateChanges();
    EXPECT_EQ(wire.take(), std::vector<std::string> {"4 /q 1"});
}

} // namespace RealTimeThreadStateMapTest_cpp
