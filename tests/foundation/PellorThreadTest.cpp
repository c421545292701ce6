#include "foundation/thread/PellorThread.h"

#include "foundation/base/FatalError.h"
#include "foundation/utils/PellorUtils.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PellorThreadTest_cpp {

/** Counts events from any thread; waitFor() blocks until enough happened. */
class EventCount
{
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    void waitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

/** A worker whose body is given by the test; entries counts the runs begun. */
class LambdaThread : public PellorThread
{
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body, int priority = -1)
        : PellorThread(priority, -1)
        , m_body(std::move(body))
    {
    }
    ~LambdaThread() { stopThread(-1); }

    EventCount entries;

protected:
    void run() override
    {
        entries.add();
        m_body(*this);
    }

private:
    std::function<void(LambdaThread&)> m_body;
};

/** Counts the exits of the threads that armed it, after their last code has run. */
struct ThreadExitCounter
{
    EventCount* exits = nullptr;
    ~ThreadExitCounter()
    {
        if (exits)
            exits->add();
    }
};
thread_local ThreadExitCounter t_exitCounter;

struct PriorityCase
{
    int priority;
    int expected;
};

class PellorThreadPriority : public ::testing::TestWithParam<PriorityCase>
{};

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

/** What the stand-in for pthread_setschedparam saw and answers. */
struct SchedulingCalls
{
    std::mutex mutex;
    std::vector<pthread_t> threads;
    std::vector<int> policies;
    std::vector<int> priorities;
    std::atomic<int> answer {0};
};
SchedulingCalls g_calls;

int recordingSchedulingCall(pthread_t thread, int policy, const sched_param* param)
{
    std::lock_guard<std::mutex> lock(g_calls.mutex);
    g_calls.threads.push_back(thread);
    g_calls.policies.push_back(policy);
    g_calls.priorities.push_back(param->sched_priority);
    return g_calls.answer.load();
}

/** Puts the stand-in in place for one test, answering with the given result. */
class SchedulingStandIn
{
public:
    explicit SchedulingStandIn(int answer)
    {
        std::lock_guard<std::mutex> lock(g_calls.mutex);
        g_calls.threads.clear();
        g_calls.policies.clear();
        g_calls.priorities.clear();
        g_calls.answer = answer;
        m_previous = PellorThread::setSchedulingCall(&recordingSchedulingCall);
    }
    ~SchedulingStandIn() { PellorThread::setSchedulingCall(m_previous); }

    std::vector<int> priorities()
    {
        std::lock_guard<std::mutex> lock(g_calls.mutex);
        return g_calls.priorities;
    }

private:
    PellorThread::SchedulingCall m_previous;
};

TEST_P(PellorThreadPriority, MapsToSchedulingPriority)
{
    EXPECT_EQ(PellorThread::schedulingPriority(GetParam().priority), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PellorThreadPriority,
                         ::testing::Values(PriorityCase {-1, 1}, PriorityCase {0, 1}, PriorityCase {1, 12},
                                           PriorityCase {5, 58}, PriorityCase {6, 69}, PriorityCase {8, 92},
                                           PriorityCase {10, 115}, PriorityCase {11, 127}, PriorityCase {12, 127},
                                           PriorityCase {1000, 127}, PriorityCase {-100, 1},
                                           PriorityCase {2147483647, 127}));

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
    // A stop that does not reach the worker hangs here.
    const std::vector<std::pair<const char*, std::function<void(LambdaThread&)>>> bodies = {
        {"polling",
         [](LambdaThread& t) {
             while (!t.threadShouldStop())
                 std::this_thread::yield();
         }},
        {"sleeping", [](LambdaThread& t) { t.sleep(60000); }},
        {"waiting",
         [](LambdaThread& t) {
             for (;;)
                 t.wait();
         }},
        {"waiting with time-out",
         [](LambdaThread& t) {
             for (;;)
                 t.wait(60000);
         }},
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.first);
        LambdaThread worker(body.second);
        worker.startThread(-1);
        EXPECT_TRUE(worker.isThreadRunning());
        worker.entries.waitFor(1);
        LogCapture log;
        EXPECT_TRUE(worker.stopThread(-1));
        EXPECT_FALSE(worker.isThreadRunning());
        EXPECT_TRUE(log.contains("Thread stopped:"));
        EXPECT_TRUE(log.contains("LambdaThread"));
    }
}

TEST(PellorThread, TimedOutStopKeepsTheThreadForALaterJoin)
{
    std::atomic<bool> release {false};
    // Neither polls nor reaches an interruption point until released, so the
    // join cannot succeed before the release.
    LambdaThread worker([&](LambdaThread&) {
        while (!release.load())
            std::this_thread::yield();
    });
    worker.startThread(-1);
    worker.entries.waitFor(1);

    LogCapture log;
    const bool stopped = worker.stopThread(0);
    const bool running = worker.isThreadRunning();
    const bool shouldStop = worker.threadShouldStop();
    release = true;
    EXPECT_TRUE(worker.stopThread(-1));
    EXPECT_FALSE(worker.isThreadRunning());

    EXPECT_FALSE(stopped);
    EXPECT_TRUE(log.contains("Thread stopped:"));
    EXPECT_TRUE(running);
    EXPECT_TRUE(shouldStop);
}

TEST(PellorThread, RunEndingByItselfStaysRunningUntilStopped)
{
    EventCount exits;
    LambdaThread worker([&](LambdaThread&) { t_exitCounter.exits = &exits; });
    worker.startThread(-1);
    exits.waitFor(1); // the worker thread has ended
    EXPECT_TRUE(worker.isThreadRunning());
    EXPECT_TRUE(worker.stopThread(-1));
    EXPECT_FALSE(worker.isThreadRunning());
}

TEST(PellorThread, StartingAStartedWorkerRestartsIt)
{
    LambdaThread worker([](LambdaThread& t) { t.sleep(60000); });
    worker.startThread(-1);
    worker.entries.waitFor(1);
    worker.startThread(-1);
    worker.entries.waitFor(2);
    EXPECT_FALSE(worker.threadShouldStop());
    EXPECT_TRUE(worker.stopThread(-1));
}

TEST(PellorThread, APassThatRestartsItsWorkerEndsAndIsJoinedByTheNextStop)
{
    // A load whose failure notice asks for another load restarts the loader from its own
    // run(): the first pass must neither run on unseen nor outlive the owner's stop.
    std::atomic<int> running {0};
    std::atomic<int> passes {0};
    std::atomic<bool> firstSawItsStop {false};
    LambdaThread worker([&](LambdaThread& t) {
        ++running;
        if (++passes == 1) {
            t.startThread(-2);
            while (!t.threadShouldStop())
                std::this_thread::yield();
            firstSawItsStop = true;
            // Still busy a moment after the request, as a decoder finishing a block is.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            try {
                t.sleep(60000);
            } catch (...) {
                --running;
                throw;
            }
        }
        --running;
    });
    worker.startThread(-1);
    worker.entries.waitFor(2);
    EXPECT_TRUE(worker.stopThread(-1));
    EXPECT_TRUE(firstSawItsStop.load());
    EXPECT_EQ(running.load(), 0) << "a pass still runs after the stop returned";
}

TEST(PellorThread, PriorityIsStoredAndMinusTwoKeepsIt)
{
    SchedulingStandIn standIn(0);
    LambdaThread worker([](LambdaThread&) {}, 3);
    EXPECT_TRUE(worker.setPriority(7)); // stopped: only stored
    EXPECT_TRUE(standIn.priorities().empty());
    EXPECT_EQ(worker.priority(), 7);
    worker.startThread(-2);
    EXPECT_EQ(worker.priority(), 7);
    worker.entries.waitFor(1);
    EXPECT_TRUE(worker.stopThread(-1));
    worker.startThread(5);
    EXPECT_EQ(worker.priority(), 5);
    worker.entries.waitFor(2);
    EXPECT_TRUE(worker.stopThread(-1));
    EXPECT_EQ(standIn.priorities(), (std::vector<int> {81, 58}));
}

TEST(PellorThread, WorkerAppliesMappedPriorityToItselfKeepingItsPolicy)
{
    SchedulingStandIn standIn(0);
    int policy = 0;
    sched_param param {};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);

    std::atomic<pthread_t> workerThread {};
    LambdaThread worker([&](LambdaThread&) { workerThread = pthread_self(); });
    worker.startThread(5);
    worker.entries.waitFor(1); // the priority is applied before run()
    EXPECT_TRUE(worker.stopThread(-1));

    std::lock_guard<std::mutex> lock(g_calls.mutex);
    ASSERT_EQ(g_calls.priorities, std::vector<int> {58});
    EXPECT_TRUE(pthread_equal(g_calls.threads.front(), workerThread.load()));
    EXPECT_EQ(g_calls.policies.front(), policy); // new threads inherit the creator's policy
}

TEST(PellorThread, RealTimeWorkerGetsTheMappedPriority)
{
    // Where real-time scheduling is allowed the system itself is asked; the
    // stand-in above covers machines without the rights.
    int oldPolicy = 0;
    sched_param oldParam {};
    pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam);
    sched_param fifo {};
    fifo.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0)
        GTEST_SKIP()
            << "no real-time scheduling rights here; covered by WorkerAppliesMappedPriorityToItselfKeepingItsPolicy";

    std::atomic<int> seenPolicy {-1};
    std::atomic<int> seenPriority {-1};
    LambdaThread worker([&](LambdaThread&) {
        int policy = 0;
        sched_param param {};
        pthread_getschedparam(pthread_self(), &policy, &param);
        seenPriority = param.sched_priority;
        seenPolicy = policy;
    });
    worker.startThread(5);
    worker.entries.waitFor(1);
    worker.stopThread(-1);
    pthread_setschedparam(pthread_self(), oldPolicy, &oldParam);

    EXPECT_EQ(seenPolicy.load(), SCHED_FIFO);
    EXPECT_EQ(seenPriority.load(), 58);
}

TEST(PellorThread, RefusedPriorityIsReportedAndLoggedOncePerProcess)
{
    SchedulingStandIn standIn(EPERM);
    LogCapture log;
    LambdaThread worker([](LambdaThread& t) { t.sleep(60000); });
    worker.startThread(5);
    worker.entries.waitFor(1); // the worker met the first refusal
    EXPECT_FALSE(worker.setPriority(6));
    EXPECT_FALSE(worker.setPriority(10));
    EXPECT_EQ(worker.priority(), 10); // stored all the same
    EXPECT_TRUE(worker.stopThread(-1));

    EXPECT_EQ(log.count("Thread priority refused:"), 1);
    EXPECT_TRUE(log.contains("LambdaThread priority 5 (scheduling priority 58)"));
    EXPECT_EQ(standIn.priorities(), (std::vector<int> {58, 69, 115}));

    // Every worker is refused for the same reason: one line says it for all.
    LambdaThread other([](LambdaThread&) {});
    other.startThread(1);
    other.entries.waitFor(1);
    EXPECT_TRUE(other.stopThread(-1));
    EXPECT_EQ(log.count("Thread priority refused:"), 1);
}

/** The Qt messages of one type or more while in scope. */
class TypedMessages
{
public:
    TypedMessages() { m_previous = qInstallMessageHandler(&TypedMessages::keep); }
    ~TypedMessages() { qInstallMessageHandler(m_previous); }
    static std::vector<std::pair<QtMsgType, QString>> taken()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return std::exchange(kept(), {});
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> lock(mutex());
        kept().emplace_back(type, message);
    }
    static std::mutex& mutex()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::pair<QtMsgType, QString>>& kept()
    {
        static std::vector<std::pair<QtMsgType, QString>> messages;
        return messages;
    }
    QtMessageHandler m_previous;
};

TEST(PellorThread, ARefusedPriorityWarnsOnlyWhereTheThreadRunsInRealTime)
{
    // Workers take their creator's policy: time-sharing ones cannot take a priority at all,
    // which is how every worker runs here; a real-time one refused its priority is a fault.
    struct Case
    {
        const char* name;
        int policy;
        QtMsgType expected;
    };
    for (const Case c :
         {Case {"time-sharing", SCHED_OTHER, QtDebugMsg}, Case {"real-time", SCHED_FIFO, QtWarningMsg}}) {
        SCOPED_TRACE(c.name);
        int oldPolicy = 0;
        sched_param oldParam {};
        pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam);
        sched_param param {};
        param.sched_priority = c.policy == SCHED_FIFO ? 1 : 0;
        if (pthread_setschedparam(pthread_self(), c.policy, &param) != 0) {
            std::printf("no rights to run a thread with the %s policy here: case left out\n", c.name);
            continue;
        }
        std::vector<std::pair<QtMsgType, QString>> refusals;
        {
            SchedulingStandIn standIn(EPERM);
            TypedMessages messages;
            LambdaThread worker([](LambdaThread&) {});
            worker.startThread(5);
            worker.entries.waitFor(1);
            EXPECT_TRUE(worker.stopThread(-1));
            for (const auto& message : TypedMessages::taken())
                if (message.second.contains(QLatin1String("Thread priority refused:")))
                    refusals.push_back(message);
        }
        pthread_setschedparam(pthread_self(), oldPolicy, &oldParam);
        ASSERT_EQ(refusals.size(), size_t(1));
        EXPECT_EQ(refusals.front().first, c.expected) << qPrintable(refusals.front().second);
    }
}

TEST(PellorThread, AcceptedPriorityOnARunningWorkerIsReported)
{
    SchedulingStandIn standIn(0);
    LogCapture log;
    LambdaThread worker([](LambdaThread& t) { t.sleep(60000); });
    worker.startThread(-1);
    worker.entries.waitFor(1);
    EXPECT_TRUE(worker.setPriority(8));
    EXPECT_TRUE(worker.stopThread(-1));
    EXPECT_EQ(standIn.priorities(), (std::vector<int> {1, 92}));
    EXPECT_FALSE(log.contains("Thread priority refused:"));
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
    worker.entries.waitFor(1);
    EXPECT_TRUE(worker.stopThread(-1));
}

TEST(PellorThread, WaitTimesOutWithoutNotify)
{
    LambdaThread idle([](LambdaThread&) {});
    EXPECT_FALSE(idle.wait(20));
}

/** What /proc says a thread of this process is called; the process itself without tid. */
std::string procName(long tid = 0)
{
    const std::string path = tid == 0 ? "/proc/self/comm" : "/proc/self/task/" + std::to_string(tid) + "/comm";
    std::ifstream file(path);
    std::string name;
    std::getline(file, name);
    return name;
}

/** The names of all threads of the process. */
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                names.push_back(procName(std::stol(entry->d_name)));
        closedir(tasks);
    }
    return names;
}

TEST(PellorThread, WorkersAreNamedAfterTheirClassAndTheProcessKeepsItsName)
{
    const std::string process = procName();
    ASSERT_FALSE(process.empty());
    // The program's start names its main thread: that must not rename the process.
    Pellor::Utils::setCurrentThreadName("Pellor Main Thread");
    EXPECT_EQ(procName(), process);

    std::atomic<long> tid {0};
    EventCount named;
    // The worker stays until stopped, so that its entry in /proc is there to be read.
    const auto body = [&](LambdaThread& self) {
        tid = long(::syscall(SYS_gettid));
        named.add();
        self.wait();
    };
    LambdaThread worker(body);
    worker.startThread(-2);
    named.waitFor(1);
    EXPECT_EQ(procName(tid.load()), "LambdaThread") << "not " << process;
    worker.stopThread(-1);

    for (const std::string& name : threadNames())
        EXPECT_NE(name, "Pellor Main Thr");
}

TEST(PellorThread, NotifyWakesAWaitingWorker)
{
    std::atomic<int> result {-1};
    LambdaThread worker([&](LambdaThread& t) { result = t.wait(60000) ? 1 : 0; });
    worker.startThread(-1);
    // A notify with nobody waiting is lost, so repeat it until it lands.
    while (result.load() == -1) {
        worker.notify();
        std::this_thread::yield();
    }
    EXPECT_TRUE(worker.stopThread(-1));
    EXPECT_EQ(result.load(), 1);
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
        worker.entries.waitFor(1);
        EXPECT_TRUE(worker.stopThread(-1)); // the report is made before the worker ends
        EXPECT_TRUE(log.contains(c.message));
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
                // Only the worker's fatal report ends this wait.
                EventCount never;
                never.waitFor(1);
            },
            c.message);
    }
}

} // namespace PellorThreadTest_cpp
