// The engine's notification interface: observers in registration order, muting, and
// notifications raised on the audio thread, which reach the observers only at the next
// idle tick, on the idle thread, in order, with their arguments copied.
#include "tests/engine/support/RecordingObserver.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/core/PellorTimer.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace EngineListenerTest_cpp {

using namespace enginetest;

class EngineListenerTest : public ::testing::Test
{
protected:
    EngineListenerTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
        , m_listener(new EngineListener(m_map.get()))
        , m_timer(new PellorTimer(m_map.get()))
    {
        m_timer->setEngine(nullptr);
        m_timer->captureOwnerThreadId();
        m_listener->attachTimer(m_timer.get());
    }

    /** Runs f on a thread marked as the audio thread, with the allocation counter armed
        there; returns what it counted. */
    template <typename F>
    AllocationCounter::Counts onAudioThread(F&& f)
    {
        return testsupport::runOnRealTimeThread(std::forward<F>(f));
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<PellorTimer> m_timer;
};

/** Observes and counts one notification only. */
class EndOfFileCounter : public EngineObserver
{
public:
    explicit EndOfFileCounter(std::vector<std::string>& log, const char* name)
        : m_log(log)
        , m_name(name)
    {
    }
    void endOfFile(int deck) override { m_log.push_back(m_name + ":" + std::to_string(deck)); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST_F(EngineListenerTest, CallsObserversInRegistrationOrderOncePerEntry)
{
    std::vector<std::string> log;
    EndOfFileCounter a(log, "a");
    EndOfFileCounter b(log, "b");
    m_listener->addObserver(&a);
    m_listener->addObserver(&b);
    m_listener->addObserver(&a);

    m_listener->endOfFile(2);
    EXPECT_EQ(log, (std::vector<std::string> {"a:2", "b:2", "a:2"}));

    log.clear();
    m_listener->removeObserver(&a); // the first entry only
    m_listener->endOfFile(3);
    EXPECT_EQ(log, (std::vector<std::string> {"b:3", "a:3"}));
}

TEST_F(EngineListenerTest, ObserverWithoutOverridesAndNoObserversAtAll)
{
    RaiseArguments arguments;
    raiseAll(*m_listener, 0, arguments); // no observers: nothing happens

    EngineObserver silent; // every notification has an empty default
    RecordingObserver recorder;
    m_listener->addObserver(&silent);
    m_listener->addObserver(&recorder);
    raiseAll(*m_listener, 0, arguments);
    EXPECT_EQ(recorder.calls().size(), 57u);
}

TEST_F(EngineListenerTest, CarriesTheMapAndTheCommandInterface)
{
    EXPECT_EQ(m_listener->stateMap(), m_map.get());
    EXPECT_EQ(m_listener->engineWrapper(), nullptr);
    zem::refptr<EngineWrapper> wrapper(new EngineWrapper);
    m_listener->setEngineWrapper(wrapper.get());
    EXPECT_EQ(m_listener->engineWrapper(), wrapper.get());
}

TEST_F(EngineListenerTest, MutedListenerDropsEverythingFromEveryThread)
{
    RecordingObserver recorder;
    m_listener->addObserver(&recorder);
    RaiseArguments arguments;

    onAudioThread([&] { m_listener->endOfFile(1); }); // queued before muting
    m_listener->setMuted(true);
    raiseAll(*m_listener, 0, arguments);
    onAudioThread([&] { m_listener->markersChanged(1); });
    m_timer->process();

    EXPECT_TRUE(recorder.calls().empty());
}

// The observers write properties and touch Qt objects: on the audio thread they would
// allocate, lock and race the GUI. There the listener only copies the notification.
TEST_F(EngineListenerTest, AudioThreadNotificationsArriveAtTheNextTickOnTheIdleThreadInOrder)
{
    RecordingObserver recorder;
    m_listener->addObserver(&recorder);

    const AllocationCounter::Counts counts = onAudioThread([&] {
        m_listener->endOfFile(0);
        m_listener->markersChanged(1);
        m_listener->setSpeed(2, 1.0625, true, -0.5);
        m_listener->setMasterSyncInfo(1, 3, 128.0, 0.75);
        m_listener->setMasterDeck(Deck2);
        m_listener->setMasterTempo(127.5);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    EXPECT_TRUE(recorder.calls().empty()) << "delivered on the audio thread";

    m_timer->process();

    EXPECT_EQ(recorder.calls(),
              (std::vector<std::string> {
                  "endOfFile(0)",
                  "markersChanged(1)",
                  "setSpeed(2, 1.0625, true, -0.5)",
                  "setMasterSyncInfo(1, 3, 128, 0.75)",
                  "setMasterDeck(EDeck(1))",
                  "setMasterTempo(127.5)",
              }));
    for (std::thread::id thread : recorder.threads())
        EXPECT_EQ(thread, std::this_thread::get_id());

    recorder.clear();
    m_timer->process();
    EXPECT_TRUE(recorder.calls().empty()) << "delivered twice";
}

// Every notification, raised on the audio thread and delivered later, reaches the
// observers exactly as it would have been delivered at once: arguments, texts and
// arrays are copied, not borrowed, since the caller's storage is gone by then.
TEST_F(EngineListenerTest, EveryNotificationSurvivesTheDetourUnchanged)
{
    RecordingObserver recorder;
    m_listener->addObserver(&recorder);

    RaiseArguments direct;
    raiseAll(*m_listener, 100, direct);
    const std::vector<std::string> expected = recorder.calls();
    ASSERT_EQ(expected.size(), 57u);
    recorder.clear();

    const AllocationCounter::Counts counts = onAudioThread([&] {
        RaiseArguments deferred;
        raiseAll(*m_listener, 100, deferred);
        // The caller's storage changes right after the calls.
        std::memset(deferred.waveform, 0, sizeof(deferred.waveform));
        std::memset(deferred.markers, 0, sizeof(deferred.markers));
        std::memset(deferred.midi, 0, sizeof(deferred.midi));
    });
    // (The arguments' label is short enough for std::string's inline buffer.)
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    EXPECT_TRUE(recorder.calls().empty());

    m_timer->process();
    EXPECT_EQ(recorder.calls(), expected);
}

TEST_F(EngineListenerTest, LongTextsAreCutAtACharacterBoundaryAndOversizedArraysDropped)
{
    RecordingObserver recorder;
    m_listener->addObserver(&recorder);
    // 300 bytes of two-byte characters: cut before 256 without splitting one.
    std::string longText;
    for (int i = 0; i < 150; ++i)
        longText += "\xC3\xA9";
    std::vector<float> bigBlock(1000, 0.5f);
    const unsigned char unterminatedSysEx[300] = {0xF0};

    LogCapture log;
    onAudioThread([&] {
        m_listener->setParameterKnobToolTip(0, 1, longText);
        m_listener->sendWaveformData(0, bigBlock.data(), int(bigBlock.size()));
        m_listener->sendMidiMessage(0, unterminatedSysEx);
        m_listener->loadingFile(1, nullptr, false);
        m_listener->endOfFile(3);
    });
    m_timer->process();

    const std::vector<std::string> calls = recorder.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "setParameterKnobToolTip(0, 1, \"" + longText.substr(0, 254) + "\")");
    EXPECT_EQ(calls[1], "loadingFile(1, null, false)");
    EXPECT_EQ(calls[2], "endOfFile(3)");
    EXPECT_EQ(log.count("2 notification(s) raised on the audio thread were dropped"), 1)
        << log.messages().join("\n").toStdString();
}

TEST_F(EngineListenerTest, AFullQueueDropsTheSurplusCountsItAndRecovers)
{
    RecordingObserver recorder;
    m_listener->addObserver(&recorder);
    const int capacity = int(DeferredNotificationQueue::defaultCapacity);

    LogCapture log;
    const AllocationCounter::Counts counts = onAudioThread([&] {
        for (int i = 0; i < capacity + 10; ++i)
            m_listener->setDeckVolumeMeter(i % 4, double(i));
    });
    EXPECT_TRUE(counts.none());
    m_timer->process();

    const std::vector<std::string> calls = recorder.calls();
    ASSERT_EQ(int(calls.size()), capacity);
    EXPECT_EQ(calls.front(), "setDeckVolumeMeter(0, 0)");
    EXPECT_EQ(calls.back(), "setDeckVolumeMeter(3, " + std::to_string(capacity - 1) + ")");
    EXPECT_EQ(log.count("10 notification(s) raised on the audio thread were dropped"), 1);

    recorder.clear();
    log.clear();
    onAudioThread([&] { m_listener->endOfFile(1); });
    m_timer->process();
    EXPECT_EQ(recorder.calls(), std::vector<std::string> {"endOfFile(1)"});
    EXPECT_FALSE(log.contains("dropped"));
}

// Two marked threads at once (should a second device ever call back) must not lose or
// tear records: each producer's notifications arrive complete and in its order.
TEST_F(EngineListenerTest, SeveralMarkedThreadsKeepTheirOwnOrder)
{
    RecordingObserver recorder;
    m_listener->addObserver(&recorder);
    const int perThread = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            zem::thread::RealTimeThread::Scope realTime;
            for (int i = 0; i < perThread; ++i)
                m_listener->setLoopIn(t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    m_timer->process();

    int next[2] = {0, 0};
    for (const std::string& call : recorder.calls()) {
        int deck = -1;
        int position = -1;
        ASSERT_EQ(std::sscanf(call.c_str(), "setLoopIn(%d, %d)", &deck, &position), 2) << call;
        ASSERT_TRUE(deck == 0 || deck == 1);
        EXPECT_EQ(position, next[deck]++);
    }
    EXPECT_EQ(next[0], perThread);
    EXPECT_EQ(next[1], perThread);
}

TEST_F(EngineListenerTest, NotificationsFromOtherThreadsArriveAtOnceOnTheirThread)
{
    RecordingObserver recorder;
    m_listener->addObserver(&recorder);
    std::thread::id loader;
    std::thread thread([&] {
        loader = std::this_thread::get_id();
        m_listener->fileLoaded(2);
    });
    thread.join();
    EXPECT_EQ(recorder.calls(), std::vector<std::string> {"fileLoaded(2)"});
    EXPECT_EQ(recorder.threads(), std::vector<std::thread::id> {loader});
}

// Control objects come and go on their threads while loaders notify and the audio thread
// queues: every notification walks a whole list that stays valid, the audio thread never
// allocates for it, and an observer present throughout hears everything once.
TEST_F(EngineListenerTest, ObserversComeAndGoWhileOtherThreadsNotify)
{
    class Counter : public EngineObserver
    {
    public:
        void endOfFile(int deck) override { (deck == 1 ? fromWorker : fromAudio).fetch_add(1); }
        std::atomic<int> fromWorker {0};
        std::atomic<int> fromAudio {0};
    };
    Counter steady;
    m_listener->addObserver(&steady);
    std::vector<Counter> passing(6);
    const int fromWorker = 20000;
    const int fromAudio = 3000;
    std::atomic<int> running {3};

    std::thread control([&] {
        for (int round = 0; round < 1500; ++round) {
            for (Counter& observer : passing)
                m_listener->addObserver(&observer);
            for (Counter& observer : passing)
                m_listener->removeObserver(&observer);
        }
        --running;
    });
    std::thread worker([&] {
        for (int i = 0; i < fromWorker; ++i)
            m_listener->endOfFile(1);
        --running;
    });
    AllocationCounter::Counts audio;
    std::thread audioThread([&] {
        audio = onAudioThread([&] {
            for (int i = 0; i < fromAudio; ++i)
                m_listener->endOfFile(2);
        });
        --running;
    });
    while (running.load() > 0)
        m_timer->process(); // the idle tick delivers the queued ones meanwhile
    control.join();
    worker.join();
    audioThread.join();
    m_timer->process();

    EXPECT_TRUE(audio.none()) << audio.allocations << " allocation(s), " << audio.frees << " free(s)";
    EXPECT_EQ(steady.fromWorker.load(), fromWorker);
    EXPECT_EQ(steady.fromAudio.load(), fromAudio);
    m_listener->removeObserver(&steady);
}

TEST_F(EngineListenerTest, ARemovalWaitsForANotificationUnderWayOnAnotherThread)
{
    // A control removes itself and is destroyed while a loader thread may be calling it:
    // the removal has to outlast the call.
    class Blocking : public EngineObserver
    {
    public:
        void fileLoaded(int) override
        {
            entered = true;
            while (!released.load())
                std::this_thread::yield();
            finished = true;
        }
        std::atomic<bool> entered {false};
        std::atomic<bool> released {false};
        std::atomic<bool> finished {false};
    };
    Blocking observer;
    m_listener->addObserver(&observer);
    std::thread loader([&] { m_listener->fileLoaded(0); });
    while (!observer.entered.load())
        std::this_thread::yield();

    std::atomic<bool> removed {false};
    bool finishedWhenRemoved = false;
    std::thread remover([&] {
        m_listener->removeObserver(&observer);
        finishedWhenRemoved = observer.finished.load();
        removed = true;
    });
    // Give a removal that does not wait every chance to return early.
    for (int i = 0; i < 200 && !removed.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    observer.released = true;
    remover.join();
    loader.join();
    EXPECT_TRUE(finishedWhenRemoved);

    // The notification on the thread of the walk itself does not wait for itself.
    class RemovesItself : public EngineObserver
    {
    public:
        explicit RemovesItself(EngineListener& listener)
            : m_listener(listener)
        {
        }
        void fileLoaded(int) override
        {
            m_listener.removeObserver(this);
            ++calls;
        }
        int calls = 0;

    private:
        EngineListener& m_listener;
    };
    RemovesItself once(*m_listener);
    m_listener->addObserver(&once);
    m_listener->fileLoaded(1);
    m_listener->fileLoaded(1);
    EXPECT_EQ(once.calls, 1);
}

} // namespace EngineListenerTest_cpp
