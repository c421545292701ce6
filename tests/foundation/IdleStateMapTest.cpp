// A map owned by one thread: changes from other threads wait for the owner's
// idle(), hold their property meanwhile and cost no allocation; the metered
// map counts what its owner sends.
#include "foundation/state/IdleStateMap.h"
#include "foundation/state/MeteredIdleStateMap.h"
#include "foundation/state/PropertyPipeMeter.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/foundation/support/StateTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace IdleStateMapTest_cpp {

using namespace testsupport;

/** Runs f on a thread of its own and waits for it. */
void onOtherThread(const std::function<void()>& f)
{
    std::thread thread(f);
    thread.join();
}

/** Records the value and the notifying thread of every change it hears of. */
class ValueObserver : public Property::Observer
{
public:
    void stateChanged(Property* property) override
    {
        values.push_back(intOf(property->state()));
        threads.push_back(QThread::currentThreadId());
    }
    std::vector<int> values;
    std::vector<Qt::HANDLE> threads;
};

class IdleStateMapTest : public ::testing::Test
{
protected:
    IdleStateMapTest()
        : map(new IdleStateMap(new TestFactory, nullptr))
    {
        property = map->registerProperty("/p", intState(0), true);
    }

    zem::refptr<IdleStateMap> map;
    zem::refptr<Property> property;
};

TEST_F(IdleStateMapTest, OwnerChangesGoThroughAtOnceForeignOnesAtIdle)
{
    ValueObserver observer;
    property->addObserver(&observer);
    observer.values.clear();
    observer.threads.clear();

    map->sendStateReplace(property.get(), intState(1));
    EXPECT_EQ(intOf(property->state()), 1);

    onOtherThread([&] {
        map->sendStateReplace(property.get(), intState(2));
        map->sendStateModify(property.get(), addChange(5));
    });
    EXPECT_EQ(intOf(property->state()), 1);
    map->idle();
    EXPECT_EQ(intOf(property->state()), 7);
    EXPECT_EQ(observer.values, (std::vector<int> {1, 2, 7}));
    for (Qt::HANDLE thread : observer.threads)
        EXPECT_EQ(thread, QThread::currentThreadId());
    property->removeObserver(&observer);
}

TEST_F(IdleStateMapTest, ForeignRemovalsRunAtIdleBeforeParkedMessages)
{
    onOtherThread([&] {
        map->sendStateReplace(property.get(), intState(3));
        map->removeProperty("/p");
        map->sendStateDying("/q");
    });
    map->getProperty("/q");
    EXPECT_TRUE(map->propertyExists("/p"));
    EXPECT_TRUE(map->propertyExists("/q"));

    // The replace was parked first, yet the removal runs first; the replace
    // still reaches the property object it was sent for.
    ValueObserver observer;
    property->addObserver(&observer);
    observer.values.clear();
    map->idle();
    EXPECT_FALSE(map->propertyExists("/p"));
    EXPECT_FALSE(map->propertyExists("/q"));
    EXPECT_EQ(observer.values, std::vector<int> {3}); // still delivered to the object
    property->removeObserver(&observer);
}

TEST_F(IdleStateMapTest, ParkedMessageKeepsItsPropertyAlive)
{
    zem::weakptr<Property> watched(property.get());
    onOtherThread([&] { map->sendStateReplace(property.get(), intState(4)); });
    map->removeProperty("/p");
    property.reset();
    ASSERT_NE(watched.get(), nullptr); // only the parked message holds it now
    map->idle();
    EXPECT_EQ(watched.get(), nullptr);
}

TEST_F(IdleStateMapTest, DestroyingTheMapReleasesParkedMessages)
{
    zem::weakptr<Property> watched(property.get());
    onOtherThread([&] { map->sendStateInfo(property.get(), intState(4)); });
    map->removeProperty("/p");
    property.reset();
    ASSERT_NE(watched.get(), nullptr);
    map.reset();
    EXPECT_EQ(watched.get(), nullptr);
}

TEST_F(IdleStateMapTest, ForeignSendAllocatesNothing)
{
    const State value = intState(9);
    onOtherThread([&] {
        for (int i = 0; i < 10; ++i) {
            EXPECT_NO_ALLOCATION(map->sendStateReplace(property.get(), value));
            EXPECT_NO_ALLOCATION(map->sendStateModify(property.get(), value));
            EXPECT_NO_ALLOCATION(map->sendStateInfo(property.get(), value));
        }
    });
    map->idle();
    EXPECT_EQ(intOf(property->state()), 9);
}

TEST_F(IdleStateMapTest, MessagesBeyondTheRingAreDroppedAndReported)
{
    onOtherThread([&] {
        for (int i = 1; i <= int(IdleStateMap::RingSlots) + 1; ++i)
            map->sendStateReplace(property.get(), intState(i));
    });
    LogCapture log;
    map->idle();
    EXPECT_EQ(intOf(property->state()), int(IdleStateMap::RingSlots));
    EXPECT_TRUE(log.contains("lost, ring full: 1"));
    onOtherThread([&] { map->sendStateReplace(property.get(), intState(-1)); });
    map->idle();
    EXPECT_EQ(intOf(property->state()), -1);
}

TEST_F(IdleStateMapTest, ConcurrentForeignSendersWhileTheOwnerDrains)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 200; // all of them fit the ring: nothing is dropped
    std::vector<zem::refptr<Property>> properties;
    std::vector<std::unique_ptr<ValueObserver>> observers;
    for (int t = 0; t < Threads; ++t) {
        properties.push_back(map->registerProperty("/t" + std::to_string(t), intState(0), true));
        observers.emplace_back(new ValueObserver);
        properties.back()->addObserver(observers.back().get());
        observers.back()->values.clear();
    }
    std::atomic<int> finished {0};
    std::vector<std::thread> senders;
    for (int t = 0; t < Threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 1; i <= PerThread; ++i)
                map->sendStateReplace(properties[std::size_t(t)].get(), intState(i));
            ++finished;
        });
    }
    while (finished.load() < Threads)
        map->idle();
    for (std::thread& sender : senders)
        sender.join();
    map->idle();
    for (int t = 0; t < Threads; ++t) {
        SCOPED_TRACE(t);
        std::vector<int> expected(PerThread);
        for (int i = 0; i < PerThread; ++i)
            expected[std::size_t(i)] = i + 1;
        EXPECT_EQ(observers[std::size_t(t)]->values, expected);
        properties[std::size_t(t)]->removeObserver(observers[std::size_t(t)].get());
    }
}

TEST(MeteredIdleStateMap, CountsOnlyWhatTheOwnerSends)
{
    EXPECT_FALSE(meterStateMap());
    zem::refptr<MeteredIdleStateMap> map(new MeteredIdleStateMap(new TestFactory, nullptr));
    zem::refptr<Property> p = map->registerProperty("/p", intState(0), true);
    zem::refptr<Property> q = map->registerProperty("/q", intState(0), true);
    PropertyPipeMeter* meter = map->meter();
    qint64 now = 0;
    meter->setClock([&now] { return now; });
    meter->reset(); // the registrations' echoes were counted too

    map->sendStateReplace(p.get(), intState(1));
    map->sendStateModify(p.get(), addChange(1));
    map->sendStateInfo(q.get(), intState(5));
    onOtherThread([&] {
        map->sendStateReplace(q.get(), intState(7));
        map->sendStateInfo(q.get(), intState(8));
    });
    map->idle();
    EXPECT_EQ(intOf(q->state()), 7); // the info only announced 8 to the other side

    now = 1000; // the next message closes the period
    map->sendStateInfo(p.get(), intState(2));
    ASSERT_EQ(meter->rowCount(), 2);
    EXPECT_EQ(meter->entry(0, 0).toString(), QString("/p"));
    EXPECT_EQ(meter->entry(0, 1).toString(), QString("/q"));
    // /p: replace, modify and info in the period (3 messages, 12 bytes); /q: one info.
    EXPECT_EQ(meter->entry(2, 0).toInt(), 2); // trunc(0.75 * 3)
    EXPECT_EQ(meter->entry(1, 0).toInt(), 9); // trunc(0.75 * 12)
    EXPECT_EQ(meter->entry(2, 1).toInt(), 0); // trunc(0.75 * 1)
    EXPECT_EQ(meter->entry(1, 1).toInt(), 3); // trunc(0.75 * 4)
}

TEST(PropertyPipeMeter, PeriodsSmoothAndSignal)
{
    PropertyPipeMeter meter;
    qint64 now = 0;
    meter.setClock([&now] { return now; });
    int entries = 0;
    int updates = 0;
    QObject::connect(&meter, &PropertyPipeMeter::numEntriesChanged, [&entries] { ++entries; });
    QObject::connect(&meter, &PropertyPipeMeter::dataUpdated, [&updates] { ++updates; });
    const State fourBytes = intState(1);

    // Two periods of 100 messages on /a; the 100th of each closes it.
    for (int period = 1; period <= 2; ++period) {
        for (int i = 0; i < 99; ++i)
            meter.stateModify("/a", fourBytes);
        now = 1000 * period;
        meter.stateModify("/a", fourBytes);
        if (period == 1) {
            EXPECT_EQ(meter.entry(2, 0).toInt(), 75);
            EXPECT_EQ(meter.entry(1, 0).toInt(), 300);
        }
    }
    EXPECT_EQ(meter.entry(2, 0).toInt(), 93);
    EXPECT_EQ(meter.entry(1, 0).toInt(), 375); // trunc(0.25 * 300 + 0.75 * 400)
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(updates, 2);

    meter.stateInfo("/b", fourBytes);
    meter.stateReplace("/c", fourBytes);
    EXPECT_EQ(entries, 3);
    now = 3000;
    meter.stateReplace("/c", fourBytes);
    EXPECT_EQ(updates, 3); // once per period, whatever the number of paths

    EXPECT_EQ(meter.entry(0, -1), QVariant(QString()));
    EXPECT_EQ(meter.entry(0, meter.rowCount()), QVariant(QString()));
    EXPECT_FALSE(meter.entry(3, 0).isValid());

    meter.setRecording(false);
    meter.stateInfo("/d", fourBytes);
    EXPECT_EQ(meter.rowCount(), 3);
    meter.setRecording(true); // starts from an empty table
    EXPECT_EQ(meter.rowCount(), 0);
    meter.stateInfo("/d", fourBytes);
    EXPECT_EQ(meter.entry(0, 0).toString(), QString("/d"));
}

} // namespace IdleStateMapTest_cpp
