// The browser's background jobs: one job of a name at a time, a stopped job's result thrown
// away while a new job of its name runs, ten threads at most, and the busy counter in the
// property tree that counts every job object from its making to its deletion.
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/providers/IDataProvider.h"
#include "library/workers/DataProviderWorker.h"
#include "library/workers/DataProviderWorkerPool.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/EmptyDataProvider.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace DataProviderWorkerPoolTest_cpp {

using librarytest::TypedLogCapture;
using testsupport::processEventsUntil;

/** A provider whose clones remember who they were cloned from. */
class ClonedProvider : public librarytest::EmptyDataProvider
{
public:
    explicit ClonedProvider(ClonedProvider* origin = nullptr)
        : origin(origin)
    {
    }
    IDataProvider* clone() override { return new ClonedProvider(this); }

    // Null in the provider a test makes itself, so a job handed that provider instead of a clone
    // of it fails the check in GateJob::proc.
    ClonedProvider* origin;
};

/** Holds jobs inside proc until it is opened; counts the jobs inside. */
class Gate
{
public:
    // Called on a pool thread. The wait lets go of the mutex, so further jobs can enter and the
    // GUI thread can call inside() meanwhile. If the gate is already open the condition holds at
    // once and the job passes straight through.
    void enter()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counted before the wait, so a test that sees inside() == 1 knows that the job has
        // reached proc and is held there.
        ++m_inside;
        m_changed.wait(lock, [this] { return m_open; });
        --m_inside;
    }
    // The gate never closes again. Several jobs may be waiting, hence notify_all.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int inside()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inside;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_inside = 0;
};

/** What the jobs of a test did, as the GUI thread sees it. */
struct Outcome
{
    // Needs no lock: postrun fills it and the tests read it, both on the GUI thread.
    QStringList handedOver; // postrun, with what proc found
    // Atomic, so the count holds whichever thread deletes a job.
    std::atomic<int> deleted {0};
};

// A job that ends when the test lets it. proc leaves its result in m_found on the pool thread, and
// postrun passes it on. The gate and the outcome are held by reference and must outlive the job,
// so the tests declare them before the pool, which is then destroyed first.
class GateJob : public DataProviderWorker
{
public:
    GateJob(zem::refptr<Property> busy, Gate& gate, Outcome& outcome, QString tag, bool fail = false)
        : DataProviderWorker(busy)
        , m_gate(gate)
        , m_outcome(outcome)
        , m_tag(std::move(tag))
        , m_fail(fail)
    {
    }
    // Runs for refused, stopped and finished jobs alike, so the tests wait for this count to learn
    // that jobs are completely over.
    ~GateJob() override { m_outcome.deleted.fetch_add(1); }

    void proc() override
    {
        m_gate.enter();
        // Written on the pool thread, read by postrun on the GUI thread.
        auto* cloned = dynamic_cast<ClonedProvider*>(clone());
        m_found = cloned != nullptr && cloned->origin == provider() ? m_tag : QStringLiteral("wrong clone");
        // Clearing the flag is how proc reports failure; postrun is then left out.
        // DataProviderWorkerPool::stop() clears the same flag.
        if (m_fail)
            setInitialised(false);
    }
    void postrun() override { m_outcome.handedOver.append(m_found); }

private:
    Gate& m_gate;
    Outcome& m_outcome;
    QString m_tag;
    QString m_found;
    bool m_fail;
};

/** A property tree with the browser's busy counter. */
class BusyRig
{
public:
    // The range is that of int with a start at 0, so negative values are allowed and a counter
    // lowered once too often can show up as -1.
    BusyRig()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , busy(map->registerProperty("/Engine/Browser/Busy", IntegerTranslator::createInitialState(0, INT_MIN, INT_MAX),
                                     true))
    {
    }
    int value() { return qobject_cast<IntegerTranslator*>(busy->translator())->value(); }

    // Declared before busy, which is registered in this map while the rig is being constructed.
    zem::refptr<StateMap> map;
    zem::refptr<Property> busy;
};

/** Makes a job named name on provider. */
GateJob* makeJob(BusyRig& rig, Gate& gate, Outcome& outcome, ClonedProvider& provider, const QString& name,
                 const QString& tag, bool fail = false)
{
    // The test never deletes the job once it is passed to start(): the pool does so whether it
    // accepts or refuses it. After a refusal the pointer is no longer valid.
    auto* job = new GateJob(rig.busy, gate, outcome, tag, fail);
    job->init(name, &provider);
    return job;
}

TEST(DataProviderWorkerPool, ASecondJobOfARunningNameIsRefusedAndCountsNoLonger)
{
    BusyRig rig;
    Gate gate;
    Outcome outcome;
    ClonedProvider provider;
    DataProviderWorkerPool pool;
    TypedLogCapture log;

    EXPECT_TRUE(pool.start(makeJob(rig, gate, outcome, provider, "Read songs from /a", "first")));
    EXPECT_EQ(rig.value(), 1);
    EXPECT_FALSE(pool.start(makeJob(rig, gate, outcome, provider, "Read songs from /a", "second")));
    // Checked with no event processing in between: the refused job is deleted within start()
    // itself, which brings the counter from 2 back to 1.
    EXPECT_EQ(outcome.deleted.load(), 1);
    EXPECT_EQ(rig.value(), 1);
    EXPECT_EQ(
        log.of(QtWarningMsg),
        QStringList {"DataProviderWorkerPool::start(). Data provider reader task was rejected \"Read songs from /a\""});
    // Another name runs beside it.
    EXPECT_TRUE(pool.start(makeJob(rig, gate, outcome, provider, "Read songs from /b", "other")));
    EXPECT_EQ(rig.value(), 2);

    gate.open();
    // Three deletions: the refused job and the two that ran.
    ASSERT_TRUE(processEventsUntil([&] { return outcome.deleted.load() == 3; }));
    // The two jobs run side by side and may finish in either order.
    outcome.handedOver.sort();
    EXPECT_EQ(outcome.handedOver, (QStringList {"first", "other"}));
    EXPECT_EQ(rig.value(), 0);
    EXPECT_TRUE(pool.runningNames().isEmpty());
}

TEST(DataProviderWorkerPool, AfterStopANewJobOfTheNameRunsAndTheStoppedOneHandsNothingOver)
{
    BusyRig rig;
    Gate gate;
    Outcome outcome;
    ClonedProvider provider;
    DataProviderWorkerPool pool;
    TypedLogCapture log;

    auto* stopped = makeJob(rig, gate, outcome, provider, "Check folder", "stopped");
    ASSERT_TRUE(pool.start(stopped));
    // Makes sure the job is inside proc, so that stop() meets a running job and not one still
    // waiting for a thread.
    ASSERT_TRUE(processEventsUntil([&] { return gate.inside() == 1; }));
    pool.stop(stopped);
    EXPECT_FALSE(stopped->isInitialised());
    EXPECT_TRUE(pool.start(makeJob(rig, gate, outcome, provider, "Check folder", "successor")));
    // While the successor runs, its name is taken.
    EXPECT_FALSE(pool.start(makeJob(rig, gate, outcome, provider, "Check folder", "third")));
    // The name appears once although two jobs hold a thread: stop() gave it up for the stopped
    // job, and the successor took it.
    EXPECT_EQ(pool.runningNames(), QStringList {"Check folder"});
    // The stopped job still counts, as its object lives until proc returns; the refused third is
    // already gone.
    EXPECT_EQ(rig.value(), 2);

    gate.open();
    ASSERT_TRUE(processEventsUntil([&] { return outcome.deleted.load() == 3; }));
    EXPECT_EQ(outcome.handedOver, QStringList {"successor"});
    // The one warning is for the third job. The successor was accepted without any.
    EXPECT_EQ(log.of(QtWarningMsg).size(), 1);
    EXPECT_EQ(rig.value(), 0);
}

TEST(DataProviderWorkerPool, AStoppedJobEndingDoesNotFreeTheNameOfItsSuccessor)
{
    BusyRig rig;
    // Separate gates let the stopped job end while its successor is still held.
    Gate first;
    Gate second;
    Outcome outcome;
    ClonedProvider provider;
    DataProviderWorkerPool pool;
    TypedLogCapture log;

    auto* stopped = makeJob(rig, first, outcome, provider, "Remove songs", "stopped");
    ASSERT_TRUE(pool.start(stopped));
    pool.stop(stopped);
    ASSERT_TRUE(pool.start(makeJob(rig, second, outcome, provider, "Remove songs", "successor")));
    first.open();
    ASSERT_TRUE(processEventsUntil([&] { return outcome.deleted.load() == 1; }));
    // The successor still runs: a duplicate of it stays refused.
    EXPECT_FALSE(pool.start(makeJob(rig, second, outcome, provider, "Remove songs", "duplicate")));
    // The end of the stopped job must release its own entry, not whatever now runs under that
    // name. Otherwise the duplicate would have been accepted beside the successor.
    EXPECT_EQ(pool.runningNames(), QStringList {"Remove songs"});

    second.open();
    ASSERT_TRUE(processEventsUntil([&] { return outcome.deleted.load() == 3; }));
    EXPECT_EQ(outcome.handedOver, QStringList {"successor"});
    EXPECT_EQ(rig.value(), 0);
}

TEST(DataProviderWorkerPool, TenJobsRunAtOnceAndEveryJobObjectCountsAsBusy)
{
    BusyRig rig;
    Gate gate;
    Outcome outcome;
    ClonedProvider provider;
    DataProviderWorkerPool pool;

    // Eleven different names, so none is refused as a duplicate and the thread limit alone holds a
    // job back.
    for (int n = 0; n < 11; ++n)
        ASSERT_TRUE(pool.start(makeJob(rig, gate, outcome, provider, QStringLiteral("job %1").arg(n), "done")));
    ASSERT_TRUE(processEventsUntil([&] { return gate.inside() == 10; }));
    EXPECT_EQ(pool.threadPool()->activeThreadCount(), 10);
    // Ten jobs are inside proc and the eleventh waits for a thread, but it counts too, because the
    // counter rises when the object is made.
    EXPECT_EQ(rig.value(), 11);

    gate.open();
    ASSERT_TRUE(processEventsUntil([&] { return outcome.deleted.load() == 11; }));
    EXPECT_EQ(outcome.handedOver.size(), 11);
    EXPECT_EQ(rig.value(), 0);
}

TEST(DataProviderWorkerPool, JobsWithoutNameAreNeverRefused)
{
    BusyRig rig;
    Gate gate;
    Outcome outcome;
    ClonedProvider provider;
    DataProviderWorkerPool pool;

    EXPECT_TRUE(pool.start(makeJob(rig, gate, outcome, provider, QString(), "a")));
    // Both jobs carry the same empty name and are still both accepted: an empty name is not
    // treated as one already running.
    EXPECT_TRUE(pool.start(makeJob(rig, gate, outcome, provider, QString(), "b")));
    gate.open();
    ASSERT_TRUE(processEventsUntil([&] { return outcome.deleted.load() == 2; }));
    EXPECT_EQ(outcome.handedOver.size(), 2);
}

TEST(DataProviderWorkerPool, AJobWithoutInitOrProviderOrWhoseProcFailedHandsNothingOver)
{
    BusyRig rig;
    Gate gate;
    // Opened in advance, so that the job that does reach proc runs through without being held.
    gate.open();
    Outcome outcome;
    ClonedProvider provider;
    DataProviderWorkerPool pool;
    TypedLogCapture log;

    auto* uninitialised = new GateJob(rig.busy, gate, outcome, "never");
    EXPECT_EQ(rig.value(), 1);
    // init was never called, so start() refuses the job and deletes it at once, and the counter
    // falls from 1 to 0.
    EXPECT_FALSE(pool.start(uninitialised));
    EXPECT_EQ(outcome.deleted.load(), 1);
    EXPECT_EQ(rig.value(), 0);

    // start() accepts this job, since the failure comes later, in proc. It is deleted as usual,
    // with nothing handed over.
    EXPECT_TRUE(pool.start(makeJob(rig, gate, outcome, provider, "Fetch", "failed", true)));
    ASSERT_TRUE(processEventsUntil([&] { return outcome.deleted.load() == 2; }));
    EXPECT_TRUE(outcome.handedOver.isEmpty());
    EXPECT_EQ(rig.value(), 0);
    // Checked before the next job is made, because init without a provider does log a critical
    // line.
    EXPECT_TRUE(log.problems().isEmpty());

    auto* withoutProvider = new GateJob(rig.busy, gate, outcome, "nothing to read");
    // init returns null and leaves the job uninitialised, so start() turns it away like the first
    // one.
    EXPECT_EQ(withoutProvider->init("Read songs", nullptr), nullptr);
    EXPECT_FALSE(pool.start(withoutProvider));
    EXPECT_EQ(outcome.deleted.load(), 3);
    EXPECT_EQ(log.critical(), QStringList {"DataProviderWorker::init(). No data provider for \"Read songs\""});
    EXPECT_EQ(rig.value(), 0);
}

TEST(DataProviderWorkerPool, ABusyPropertyWithoutIntegerTranslatorOrNoneCountsNothing)
{
    BusyRig rig;
    Gate gate;
    Outcome outcome;
    ClonedProvider provider;
    // This path was not registered, so the property comes without a translator and cannot hold a
    // count.
    zem::refptr<Property> unset = rig.map->getProperty("/Engine/Browser/Unset");
    ASSERT_EQ(unset->translator(), nullptr);
    {
        // These jobs live on the stack and are not given to a pool, so the end of the block
        // destroys them. Construction and destruction must both cope with such a property.
        GateJob none(zem::refptr<Property>(), gate, outcome, "none");
        GateJob untranslated(unset, gate, outcome, "unset");
        EXPECT_EQ(rig.value(), 0);
        EXPECT_TRUE(unset->state().isUnset());
    }
    EXPECT_EQ(outcome.deleted.load(), 2);
}

TEST(DataProviderWorkerPool, JobsNotHandedBackWhenThePoolGoesAreDeletedWithoutPostrun)
{
    BusyRig rig;
    Gate gate;
    // An open gate lets proc finish, so the job does not hold up the pool's destruction.
    gate.open();
    Outcome outcome;
    ClonedProvider provider;
    {
        // No events are processed inside this block, so the GUI thread never gets the finished job
        // back. The pool must delete it while being destroyed, and the counts are right as soon as
        // the block ends.
        DataProviderWorkerPool pool;
        EXPECT_TRUE(pool.start(makeJob(rig, gate, outcome, provider, "Fetch more", "late")));
    }
    EXPECT_EQ(outcome.deleted.load(), 1);
    EXPECT_TRUE(outcome.handedOver.isEmpty());
    EXPECT_EQ(rig.value(), 0);
}

} // namespace DataProviderWorkerPoolTest_cpp
