// The engine clock and its call queues, driven the way the engine root drives them: an
// audio thread runs the real-time calls and advances the time after each block, the idle
// thread ticks the receivers and runs the idle calls.
#include "tests/engine/support/AudioThread.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refcounted.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PellorTimerTest_cpp {

using enginetest::AudioThread;

/** What a receiver was told at one tick. */
struct Tick
{
    double total;
    double delta;
};

/** Records its ticks; optionally does something inside each. */
class Receiver : public PellorTimer::TimeReceiver
{
public:
    explicit Receiver(PellorTimer* timer, std::vector<Receiver*>* order = nullptr)
        : m_order(order)
    {
        m_timer = timer;
    }
    void registerWithTimer() { m_timer.get()->registerReceiver(this); }
    void unregisterFromTimer() { m_timer.get()->unregisterReceiver(this); }

    void timeUpdate(double total, double delta, PellorTimer*) override
    {
        ticks.push_back({total, delta});
        if (m_order)
            m_order->push_back(this);
        if (onTick)
            onTick();
    }

    std::vector<Tick> ticks;
    std::function<void()> onTick;

private:
    std::vector<Receiver*>* m_order;
};

/**
    Stands for the engine root: hands itself to the timer, registers as a receiver, runs
    each audio block's timer work on the audio thread and the idle work on this thread.
*/
class EngineRootHarness : public zem::refcounted, public PellorTimer::TimeReceiver
{
public:
    EngineRootHarness(StateMap* map, PellorTimer* timer)
        : m_map(map)
    {
        m_timer = timer;
        timer->setEngine(this);
        timer->registerReceiver(this);
    }
    ~EngineRootHarness() override = default;

    /** One audio callback of `frames` frames (on the audio thread). */
    void audio(int frames, double sampleRate)
    {
        m_map->captureRTThreadId();
        zem::thread::RealTimeThread::setCurrent(true);
        PellorTimer* timer = m_timer.get();
        timer->processScheduledRealTimeCalls();
        timer->updateTime(frames / sampleRate);
    }

    /** One run of the 40 ms idle timer (on this thread). */
    void idle()
    {
        PellorTimer* timer = m_timer.get();
        timer->captureOwnerThreadId();
        timer->process();
    }

    void timeUpdate(double total, double delta, PellorTimer*) override { ticks.push_back({total, delta}); }

    std::vector<Tick> ticks;

private:
    StateMap* m_map;
};

// A controllable absolute clock for the timer's exact-time interpolation.
std::atomic<double> g_clock {100.0};
double testClock()
{
    return g_clock.load();
}

class PellorTimerTest : public ::testing::Test
{
protected:
    PellorTimerTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
        , m_timer(new PellorTimer(m_map.get(), &testClock))
    {
        g_clock = 100.0;
        m_root = new EngineRootHarness(m_map.get(), m_timer.get());
    }

    /** n audio blocks of `frames` frames at 44.1 kHz, on the audio thread. */
    void blocks(int n, int frames)
    {
        m_audio.run([&] {
            for (int i = 0; i < n; ++i)
                m_root->audio(frames, 44100.0);
        });
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<PellorTimer> m_timer;
    zem::refptr<EngineRootHarness> m_root;
    AudioThread m_audio;
};

enum class Queue
{
    Idle,
    RealTime
};

class PellorTimerQueueTest : public PellorTimerTest, public ::testing::WithParamInterface<Queue>
{
protected:
    template <typename F>
    void post(F&& call)
    {
        static_assert(PellorTimer::acceptsRenderCall<F>, "the cases post what both queues take");
        if (GetParam() == Queue::Idle)
            m_timer->scheduleCallForIdleThread(std::forward<F>(call));
        else
            m_timer->scheduleCallForRenderThread(std::forward<F>(call));
    }

    /** One drain of the queue under test; returns what the draining thread allocated
        and freed meanwhile. */
    AllocationCounter::Counts drain()
    {
        AllocationCounter::Counts counts;
        if (GetParam() == Queue::Idle) {
            m_root->idle();
            return counts; // the idle thread may allocate
        }
        m_audio.run([&] {
            AllocationCounter::Scope scope;
            m_root->audio(256, 44100.0);
            counts = scope.finish();
        });
        return counts;
    }
};

TEST_P(PellorTimerQueueTest, ClosuresFromSeveralThreadsRunOnceEachInProducerOrderAtTheNextDrain)
{
    constexpr int producers = 4;
    constexpr int perProducer = 500;
    struct Ran
    {
        int producer;
        int index;
    };
    std::vector<Ran> ran;
    ran.reserve(producers * perProducer); // the drain itself must not allocate

    std::atomic<bool> go {false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < perProducer; ++i)
                post([&ran, p, i] { ran.push_back({p, i}); });
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(ran.empty()) << "a closure ran when it was posted";

    const AllocationCounter::Counts counts = drain();
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";

    ASSERT_EQ(ran.size(), size_t(producers * perProducer));
    int next[producers] = {};
    for (const Ran& r : ran)
        EXPECT_EQ(r.index, next[r.producer]++) << "producer " << r.producer;

    drain();
    EXPECT_EQ(ran.size(), size_t(producers * perProducer)) << "a closure ran twice";
}

TEST_P(PellorTimerQueueTest, AClosurePostedByAClosureWaitsForTheNextDrain)
{
    std::vector<int> ran;
    ran.reserve(8);
    post([&] {
        ran.push_back(1);
        post([&] { ran.push_back(2); });
    });
    drain();
    EXPECT_EQ(ran, std::vector<int> {1});
    drain();
    EXPECT_EQ(ran, (std::vector<int> {1, 2}));
}

INSTANTIATE_TEST_SUITE_P(BothQueues, PellorTimerQueueTest, ::testing::Values(Queue::Idle, Queue::RealTime),
                         [](const ::testing::TestParamInfo<Queue>& info) {
                             return info.param == Queue::Idle ? "Idle" : "RealTime";
                         });

// What a closure holds is freed where the closure is destroyed: the render queue refuses,
// at compile time, closures whose captures need a destructor; the idle queue takes them
// and frees what they hold on the idle thread.
TEST_F(PellorTimerTest, OnlyTheIdleQueueTakesClosuresThatFreeWhatTheyHold)
{
    struct Payload : zem::refcounted
    {
        explicit Payload(std::atomic<std::thread::id>* freedOn)
            : freedOn(freedOn)
        {
        }
        ~Payload() override { *freedOn = std::this_thread::get_id(); }
        std::atomic<std::thread::id>* freedOn;
    };
    std::atomic<std::thread::id> freedOn {};
    {
        zem::refptr<Payload> payload(new Payload(&freedOn));
        const auto holding = [payload] {};
        static_assert(!PellorTimer::acceptsRenderCall<decltype(holding)>, "a counted capture");
        m_timer->scheduleCallForIdleThread(holding);
    }
    const auto text = [name = std::string("deck")] { return name.size(); };
    static_assert(!PellorTimer::acceptsRenderCall<decltype(text)>, "a string capture");
    static_assert(!PellorTimer::acceptsRenderCall<PellorTimer::Call>, "a Call hides what its closure holds");
    int sum = 0;
    const auto plain = [&sum, step = 3] { sum += step; };
    static_assert(PellorTimer::acceptsRenderCall<decltype(plain)>, "plain values and pointers");
    plain();
    EXPECT_EQ(sum + int(text()), 7);

    m_root->idle();
    EXPECT_EQ(freedOn.load(), std::this_thread::get_id());
}

TEST_F(PellorTimerTest, ReceiversGetTheEngineTimeAndTheTimeSinceThePreviousTick)
{
    blocks(3, 512);
    m_root->idle(); // the first tick: the registration queued before it applies first
    blocks(2, 512);
    m_root->idle();
    m_root->idle(); // no audio in between

    ASSERT_EQ(m_root->ticks.size(), 3u);
    EXPECT_DOUBLE_EQ(m_root->ticks[0].total, 3 * 512 / 44100.0);
    EXPECT_DOUBLE_EQ(m_root->ticks[0].delta, 3 * 512 / 44100.0); // the whole time so far
    EXPECT_DOUBLE_EQ(m_root->ticks[1].total, 5 * 512 / 44100.0);
    EXPECT_NEAR(m_root->ticks[1].delta, 2 * 512 / 44100.0, 1e-15);
    EXPECT_DOUBLE_EQ(m_root->ticks[2].total, 5 * 512 / 44100.0);
    EXPECT_EQ(m_root->ticks[2].delta, 0.0);
}

TEST_F(PellorTimerTest, TheClockStepAllocatesAndFreesNothing)
{
    m_root->idle();
    m_audio.run([&] {
        EXPECT_NO_ALLOCATION(for (int i = 0; i < 100; ++i) m_root->audio(64, 48000.0));
        EXPECT_NO_ALLOCATION(m_timer->updateTime(0.5)); // one that asks for the internal timer
        EXPECT_NO_ALLOCATION(m_timer->getExactTime());
    });
}

TEST_F(PellorTimerTest, ExactTimeMovesOnWithTheClockBetweenBlocks)
{
    g_clock = 200.0;
    m_timer->setEngine(m_root.get());
    g_clock = 200.25;
    m_audio.run([&] { m_timer->updateTime(0.5); });
    EXPECT_DOUBLE_EQ(m_timer->getExactTime(), 0.5);
    g_clock = 200.375;
    EXPECT_DOUBLE_EQ(m_timer->getExactTime(), 0.625);
    m_audio.run([&] { m_timer->updateTime(0.0625); });
    EXPECT_DOUBLE_EQ(m_timer->getExactTime(), 0.5625); // falls back to the block time
}

// Without audio blocks of 0.1 s or less the engine time would stall; the internal timer
// then advances it from the main thread until short blocks come back.
TEST_F(PellorTimerTest, LongBlocksHandTheClockToTheInternalTimerUntilShortOnesReturn)
{
    const double interval = double(0.1f);
    m_root->idle();

    m_audio.run([&] { m_timer->updateTime(0.1); }); // exactly 0.1 s: no request
    m_root->idle();
    m_audio.run([&] { m_timer->updateTime(0.05); });
    EXPECT_NEAR(m_timer->getExactTime(), 0.15, 1e-12);

    m_audio.run([&] { m_timer->updateTime(0.25); }); // too long: advances, then asks
    EXPECT_NEAR(m_timer->getExactTime(), 0.4, 1e-12);
    m_root->idle();                                  // starts the internal timer
    m_audio.run([&] { m_timer->updateTime(0.25); }); // ignored while it runs
    EXPECT_NEAR(m_timer->getExactTime(), 0.4, 1e-12);
    m_timer->internalUpdateTime(); // what its timeout does
    EXPECT_NEAR(m_timer->getExactTime(), 0.4 + interval, 1e-12);

    m_audio.run([&] { m_timer->updateTime(0.01); }); // short again: withdraws, still ignored
    EXPECT_NEAR(m_timer->getExactTime(), 0.4 + interval, 1e-12);
    m_root->idle(); // stops the internal timer
    m_audio.run([&] { m_timer->updateTime(0.01); });
    EXPECT_NEAR(m_timer->getExactTime(), 0.41 + interval, 1e-12);
}

TEST_F(PellorTimerTest, RegistrationEdgeCases)
{
    m_root->idle(); // the owner thread is known from here on
    std::vector<Receiver*> order;
    Receiver twice(m_timer.get(), &order);
    Receiver late(m_timer.get(), &order);
    Receiver leaving(m_timer.get(), &order);
    Receiver gone(m_timer.get(), &order);

    twice.registerWithTimer();
    twice.registerWithTimer();
    m_timer->registerReceiver(nullptr);
    m_timer->unregisterReceiver(nullptr);
    leaving.registerWithTimer();
    // Registered from inside a tick: ticked from the following tick on.
    twice.onTick = [&] {
        if (twice.ticks.size() == 1)
            late.registerWithTimer();
    };
    // Unregisters itself inside its first tick: no further tick.
    leaving.onTick = [&] { leaving.unregisterFromTimer(); };

    m_root->idle();
    EXPECT_EQ(order, (std::vector<Receiver*> {&twice, &leaving}));
    order.clear();
    m_root->idle();
    EXPECT_EQ(order, (std::vector<Receiver*> {&twice, &late}));

    twice.unregisterFromTimer(); // once removes every entry
    order.clear();
    m_root->idle();
    EXPECT_EQ(order, std::vector<Receiver*> {&late});

    // A receiver that dies unregisters itself; from another thread the removal waits
    // for the next tick, before the receivers are walked.
    auto* dying = new Receiver(m_timer.get(), &order);
    dying->registerWithTimer();
    std::thread([dying] { delete dying; }).join();
    order.clear();
    m_root->idle();
    EXPECT_EQ(order, std::vector<Receiver*> {&late});
}

TEST_F(PellorTimerTest, RegistrationsFromOtherThreadsBeforeTheFirstTickApplyInOrder)
{
    std::vector<Receiver*> order;
    Receiver first(m_timer.get(), &order);
    Receiver second(m_timer.get(), &order);
    std::thread([&] {
        first.registerWithTimer();
        second.registerWithTimer();
    }).join();
    m_root->idle();
    EXPECT_EQ(order, (std::vector<Receiver*> {&first, &second}));
    ASSERT_EQ(m_root->ticks.size(), 1u) << "the root's own registration was lost";
}

TEST_F(PellorTimerTest, TheLastRegistrationRequestHoldsWhateverWasQueuedBeforeIt)
{
    m_root->idle();
    std::vector<Receiver*> order;
    Receiver receiver(m_timer.get(), &order);
    receiver.registerWithTimer();
    // Leaves inside a tick (queued), comes back right after it on the idle thread (at once).
    receiver.onTick = [&] { receiver.unregisterFromTimer(); };
    m_root->idle();
    receiver.onTick = nullptr;
    receiver.registerWithTimer();
    order.clear();
    m_root->idle();
    EXPECT_EQ(order, std::vector<Receiver*> {&receiver}) << "the older removal won";

    // The same with the removal queued from another thread.
    std::thread([&] { receiver.unregisterFromTimer(); }).join();
    receiver.registerWithTimer();
    order.clear();
    m_root->idle();
    EXPECT_EQ(order, std::vector<Receiver*> {&receiver});
}

TEST_F(PellorTimerTest, ClosuresStillQueuedWhenTheTimerGoesAreDestroyedUnrun)
{
    auto token = std::make_shared<int>(0);
    bool ran = false;
    m_timer->scheduleCallForIdleThread([token, &ran] { ran = true; });
    m_timer->scheduleCallForRenderThread([&ran] { ran = true; });
    EXPECT_EQ(token.use_count(), 2);
    m_root.reset();
    m_timer.reset();
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(PellorTimerTest, AThrowingIdleClosureIsReportedAndTheOthersStillRun)
{
    LogCapture log;
    bool after = false;
    m_timer->scheduleCallForIdleThread([] { throw std::runtime_error("broken closure"); });
    m_timer->scheduleCallForIdleThread([&] { after = true; });
    m_root->idle();
    EXPECT_TRUE(after);
    EXPECT_TRUE(log.contains("broken closure"));
}

TEST_F(PellorTimerTest, ReceiversLoseTheTimerWhenItGoes)
{
    Receiver receiver(m_timer.get());
    receiver.registerWithTimer();
    m_root.reset();
    m_timer.reset(); // the receiver's destructor must then not touch it
    SUCCEED();
}

} // namespace PellorTimerTest_cpp
