#include "foundation/thread/PellorThread.h"

#include "foundation/base/FatalError.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

/** A worker whose body is given by the test. */
class LambdaThread : public PellorThread
{
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body, int priority = -1)
        : PellorThread(priority, -1)
        , m_body(std::move(body))
    {
    }
    ~LambdaThread() { stopThread(-1); }

    std::atomic<int> runs{0};

protected:
    void run() override
    {
        ++runs;
        m_body(*this);
    }

private:
    std::function<void(LambdaThread&)> m_body;
};

/** Spins until predicate holds; a bound keeps a broken test from hanging. */
bool eventually(const std::function<bool()>& predicate)
{
    for (int i = 0; i < 5000; ++i) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

struct PriorityCase
{
    int priority;
    int expected;
};

class PellorThreadPriority : public ::testing::TestWithParam<PriorityCase>
{
};

/** A worker body that lets an exception escape, and the fatal text it must cause. */
struct EscapingException
{
    const char* name;
    std::function<void(LambdaThread&)> body;
    const char* message;
};

std::vector<EscapingException> escapingExceptions()
{
    return {
        {"std::exception", [](LambdaThread&) { throw std::runtime_error("boom"); }, "Exception thrown in thread: boom"},
        {"other", [](LambdaThread&) { throw 42; }, "Exception thrown in thread!"},
    };
}

} // namespace

TEST_P(PellorThreadPriority, MapsToSchedulingPriority)
{
    EXPECT_EQ(PellorThread::schedulingPriority(GetParam().priority), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PellorThreadPriority,
                         ::testing::Values(PriorityCase{-1, 1}, PriorityCase{0, 1}, PriorityCase{1, 12},
                                           PriorityCase{5, 58}, PriorityCase{6, 69}, PriorityCase{8, 92},
                                           PriorityCase{10, 115}, PriorityCase{11, 127}, PriorityCase{12, 127},
                                           PriorityCase{1000, 127}, PriorityCase{-100, 1},
                                           PriorityCase{2147483647, 127}));

TEST(PellorThread, StopOfNeverStartedWorkerOnlyLogsTheRequest)
{
    LambdaThread worker([](LambdaThread&) {});
    LogCapture log;
    EXPECT_TRUE(worker.stopThread(100));
    EXPECT_EQ(log.count("Stopping thread:"), 1);
    EXPECT_EQ(log.count("Thread stopped:"), 0);
    EXPECT_FALSE(worker.isThreadRunning());
}

TEST(PellorThread, StopReachesWorkersWhereverTheyWait)
{
    // Each worker is parked a different way; one stop must end all of them.
    const std::vector<std::pair<const char*, std::function<void(LambdaThread&)>>> bodies = {
        {"polling", [](LambdaThread& t) { while (!t.threadShouldStop()) std::this_thread::yield(); }},
        {"sleeping", [](LambdaThread& t) { t.sleep(60000); }},
        {"waiting", [](LambdaThread& t) { for (;;) t.wait(); }},
        {"waiting with time-out", [](LambdaThread& t) { for (;;) t.wait(60000); }},
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.first);
        LambdaThread worker(body.second);
        worker.startThread(-1);
        EXPECT_TRUE(worker.isThreadRunning());
        ASSERT_TRUE(eventually([&] { return worker.runs.load() == 1; }));
        LogCapture log;
        EXPECT_TRUE(worker.stopThread(5000));
        EXPECT_FALSE(worker.isThreadRunning());
        EXPECT_TRUE(log.contains("Thread stopped:"));
        EXPECT_TRUE(log.contains("LambdaThread"));
    }
}

TEST(PellorThread, TimedOutStopKeepsTheThreadForALaterJoin)
{
    std::atomic<bool> release{false};
    // Neither polls nor reaches an interruption point until released.
    LambdaThread worker([&](LambdaThread&) {
        while (!release.load())
            std::this_thread::yield();
    });
    worker.startThread(-1);
    ASSERT_TRUE(eventually([&] { return worker.runs.load() == 1; }));

    LogCapture log;
    EXPECT_FALSE(worker.stopThread(0));
    EXPECT_TRUE(log.contains("Thread stopped:"));
    EXPECT_TRUE(worker.isThreadRunning());
    EXPECT_TRUE(worker.threadShouldStop());

    release = true;
    EXPECT_TRUE(worker.stopThread(-1));
    EXPECT_FALSE(worker.isThreadRunning());
}

TEST(PellorThread, RunEndingByItselfStaysRunningUntilStopped)
{
    LambdaThread worker([](LambdaThread&) {});
    worker.startThread(-1);
    ASSERT_TRUE(eventually([&] { return worker.runs.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(worker.isThreadRunning());
    EXPECT_TRUE(worker.stopThread(1000));
    EXPECT_FALSE(worker.isThreadRunning());
}

TEST(PellorThread, StartingAStartedWorkerRestartsIt)
{
    LambdaThread worker([](LambdaThread& t) { t.sleep(60000); });
    worker.startThread(-1);
    ASSERT_TRUE(eventually([&] { return worker.runs.load() == 1; }));
    worker.startThread(-1);
    ASSERT_TRUE(eventually([&] { return worker.runs.load() == 2; }));
    EXPECT_FALSE(worker.threadShouldStop());
    EXPECT_TRUE(worker.stopThread(5000));
}

TEST(PellorThread, PriorityIsStoredAndMinusTwoKeepsIt)
{
    LambdaThread worker([](LambdaThread&) {}, 3);
    worker.setPriority(7); // stopped: only stored
    EXPECT_EQ(worker.priority(), 7);
    worker.startThread(-2);
    EXPECT_EQ(worker.priority(), 7);
    EXPECT_TRUE(worker.stopThread(1000));
    worker.startThread(5);
    EXPECT_EQ(worker.priority(), 5);
    EXPECT_TRUE(worker.stopThread(1000));
}

TEST(PellorThread, WorkerAppliesMappedPriorityKeepingItsPolicy)
{
    // Only observable where real-time scheduling is allowed; new threads
    // inherit the creating thread's policy.
    int oldPolicy = 0;
    sched_param oldParam{};
    pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam);
    sched_param fifo{};
    fifo.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0)
        GTEST_SKIP() << "no real-time scheduling rights here";

    std::atomic<int> seenPolicy{-1};
    std::atomic<int> seenPriority{-1};
    LambdaThread worker([&](LambdaThread&) {
        int policy = 0;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        seenPriority = param.sched_priority;
        seenPolicy = policy;
    });
    worker.startThread(5);
    const bool seen = eventually([&] { return seenPolicy.load() != -1; });
    worker.stopThread(1000);
    pthread_setschedparam(pthread_self(), oldPolicy, &oldParam);

    ASSERT_TRUE(seen);
    EXPECT_EQ(seenPolicy.load(), SCHED_FIFO);
    EXPECT_EQ(seenPriority.load(), 58);
}

TEST(PellorThread, RefusedThreadLeavesTheWorkerStopped)
{
    // New threads get a stack no system can map, so creating one fails.
    pthread_attr_t previous;
    ASSERT_EQ(pthread_getattr_default_np(&previous), 0);
    pthread_attr_t impossible;
    pthread_attr_init(&impossible);
    ASSERT_EQ(pthread_attr_setstacksize(&impossible, std::numeric_limits<size_t>::max() / 2), 0);
    ASSERT_EQ(pthread_setattr_default_np(&impossible), 0);

    LambdaThread worker([](LambdaThread&) {});
    bool refused = false;
    try {
        worker.startThread(-1);
    } catch (const boost::thread_resource_error&) {
        refused = true;
    }
    pthread_setattr_default_np(&previous);
    pthread_attr_destroy(&impossible);
    pthread_attr_destroy(&previous);
    if (!refused) {
        worker.stopThread(-1);
        GTEST_SKIP() << "the system created the thread after all";
    }

    EXPECT_FALSE(worker.isThreadRunning());
    EXPECT_TRUE(worker.stopThread(0)); // would wait forever on a half-started worker
    worker.startThread(-1);            // and it can be started again
    EXPECT_TRUE(eventually([&] { return worker.runs.load() == 1; }));
    EXPECT_TRUE(worker.stopThread(1000));
}

TEST(PellorThread, WaitTimesOutWithoutNotify)
{
    LambdaThread idle([](LambdaThread&) {});
    EXPECT_FALSE(idle.wait(20));
}

TEST(PellorThread, NotifyWakesAWaitingWorker)
{
    std::atomic<int> result{-1};
    LambdaThread worker([&](LambdaThread& t) { result = t.wait(60000) ? 1 : 0; });
    worker.startThread(-1);
    // A notify with nobody waiting is lost, so repeat it until it lands.
    EXPECT_TRUE(eventually([&] {
        worker.notify();
        return result.load() != -1;
    }));
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(worker.stopThread(1000));
}

TEST(PellorThread, ExceptionsEscapingRunAreFatal)
{
    const std::vector<EscapingException> cases = escapingExceptions();
    const bool previous = Pellor::setFatalErrorsAbort(false);
    for (const EscapingException& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        LambdaThread worker(c.body);
        worker.startThread(-1);
        EXPECT_TRUE(eventually([&] { return log.contains(c.message); }));
        EXPECT_TRUE(worker.stopThread(1000));
    }
    Pellor::setFatalErrorsAbort(previous);
}

TEST(PellorThreadDeathTest, ExceptionEscapingRunEndsTheProgram)
{
    // The check above runs with the abort switched off; this one lets the
    // fatal report take its real course.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<EscapingException> cases = escapingExceptions();
    for (const EscapingException& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                LambdaThread worker(c.body);
                worker.startThread(-1);
                std::this_thread::sleep_for(std::chrono::seconds(5));
            },
            c.message);
    }
}
