// A map whose own thread pumps incoming streams, at most 100 messages per
// handler per cycle, and whose owner applies the collected changes.
#include "foundation/state/MessageHandler.h"
#include "foundation/state/MessageHandlerRegularProtocol.h"
#include "foundation/state/PropertyPipeMeter.h"
#include "foundation/state/ThreadedStateMap.h"

#include "tests/foundation/support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ThreadedStateMapTest_cpp {

using namespace testsupport;

/** Frames messages into the byte stream of a message handler. */
class Peer : public StateChannel, public PipeWriterInterface
{
public:
    // The peer is its own pipe writer: the send calls of the channel frame a message and hand the
    // bytes to write(), which passes them on to the target. The target is held by plain pointer
    // and must outlive the peer.
    explicit Peer(MessageHandler* target)
        : StateChannel(nullptr)
        , m_target(target)
    {
        setPipeWriter(this);
    }
    void write(const char* data, int length) override { m_target->write(data, length); }
    // The peer only sends, so the receiving side of the channel is stubbed out.
    bool stateReplace(const char*, const State&) override { return true; }
    bool stateModify(const char*, const State&) override { return true; }
    void stateRequest(const char*, State&) override {}
    void stateInfo(const char*, const State&) override {}

private:
    MessageHandler* m_target;
};

/** Counts what the pump delivers per path prefix ("/a..." or "/b..."). */
class CountingMap : public ThreadedStateMap
{
public:
    using ThreadedStateMap::ThreadedStateMap;
    void stateInfo(const char* path, const State& state) override
    {
        // Any path whose second character is not 'a' lands in the second slot. The count is raised
        // before the base class handles the message.
        ++received[path[1] == 'a' ? 0 : 1];
        ThreadedStateMap::stateInfo(path, state);
    }
    // The pump thread raises these counters, so they are atomic.
    std::array<std::atomic<int>, 2> received {};
};

/** Notes, at the start of each pump cycle, how much had arrived; lets the
    test go on after a given number of cycles. */
class CycleRecorder : public ThreadedStateMap::DataProvider
{
public:
    void provideData() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The map is optional: tests that need only the cycle count leave it null and record no
        // snapshots.
        if (map != nullptr)
            seen.push_back({map->received[0].load(), map->received[1].load()});
        // The equality wakes the waiter once, at the cycle asked for. If that cycle begins before
        // anyone waits, the predicate in waitForCycles() sees it and returns without a wake-up.
        if (++started == cycles)
            condition.notify_all();
    }
    void waitForCycles()
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return started >= cycles; });
    }
    // This is never reset, so a recorder serves a single pump run; on a second run the old count
    // could end the wait at once.
    int started = 0;
    CountingMap* map = nullptr;
    int cycles = 0;
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::array<int, 2>> seen;
};

std::unique_ptr<MessageHandler> regularHandler()
{
    std::unique_ptr<MessageHandler> handler(new MessageHandler);
    handler->setProtocol(new Pellor::MessageHandlerRegularProtocol);
    return handler;
}

/** Runs the pump until the given number of cycles have begun. */
void pump(ThreadedStateMap& map, CycleRecorder& recorder, int cycles)
{
    // The count is written without the lock, so it has to be set before the thread starts.
    recorder.cycles = cycles;
    map.start();
    // The wait ends when the last requested cycle begins, not when it is done. Asking for two
    // cycles therefore guarantees one complete cycle, which is why the tests below use 2.
    recorder.waitForCycles();
    map.stop();
}

TEST(ThreadedStateMap, AtMostOneHundredMessagesPerHandlerPerCycle)
{
    auto a = regularHandler();
    auto b = regularHandler();
    Peer toA(a.get());
    Peer toB(b.get());
    for (int i = 0; i < 250; ++i)
        toA.sendStateInfo(("/a" + std::to_string(i)).c_str(), intState(i));
    for (int i = 0; i < 30; ++i)
        toB.sendStateInfo(("/b" + std::to_string(i)).c_str(), intState(i));
    // The messages are queued before the pump starts, so the counts per cycle do not depend on
    // timing.
    a->collectMessages();
    b->collectMessages();

    CycleRecorder recorder;
    // The map gets plain pointers to the handlers and the recorder. They are declared before it
    // and so are destroyed after it.
    zem::refptr<CountingMap> map(new CountingMap(new TestFactory, nullptr, &recorder, {a.get(), b.get()}));
    recorder.map = map.get();
    pump(*map, recorder, 5);
    ASSERT_GE(recorder.seen.size(), 5u);
    using Counts = std::vector<std::array<int, 2>>;
    // A snapshot is taken before the deliveries of its cycle, hence the leading zeros. The 250
    // messages arrive as 100, 100 and 50, while the 30 of the other handler fit into the first
    // cycle, so the limit is not shared between handlers.
    const Counts expected = {{0, 0}, {100, 30}, {200, 30}, {250, 30}, {250, 30}};
    // The pump may begin further cycles before it is stopped, so only the first five are compared.
    const Counts firstFive(recorder.seen.begin(), recorder.seen.begin() + 5);
    EXPECT_EQ(firstFive, expected);

    // Nothing was applied on the pump thread; the owner applies it all.
    EXPECT_FALSE(map->propertyExists("/a0"));
    map->flushBuffer();
    EXPECT_EQ(intOf(map->getProperty("/a249")->state()), 249);
    EXPECT_EQ(intOf(map->getProperty("/b29")->state()), 29);
}

TEST(ThreadedStateMap, FlushAppliesTheLastReplaceAndLaterModifiesInPathOrder)
{
    auto handler = regularHandler();
    Peer peer(handler.get());
    peer.sendStateModify("/p", addChange(100));
    peer.sendStateModify("/p", addChange(100));
    peer.sendStateReplace("/p", intState(10));
    peer.sendStateModify("/p", addChange(1));
    peer.sendStateInfo("/b", intState(2));
    peer.sendStateReplace("/a", intState(1));
    peer.sendStateModify("/untyped", addChange(1)); // no translator: dropped
    handler->collectMessages();

    CycleRecorder recorder;
    zem::refptr<ThreadedStateMap> map(new ThreadedStateMap(new TestFactory, nullptr, &recorder, {handler.get()}));
    PropertyPipeMeter* meter = new PropertyPipeMeter;
    map->setPropertyPipeMeter(meter);
    zem::refptr<Property> p = map->registerProperty("/p", intState(0), true);
    std::vector<std::string> log;
    RecordingObserver observer(&log, "o");
    for (const char* path : {"/a", "/b", "/p"})
        map->getProperty(path)->addObserver(&observer);
    // Adding the observers may have written entries of its own; only what the flush causes should
    // be compared.
    log.clear();

    pump(*map, recorder, 2);
    EXPECT_EQ(intOf(p->state()), 0);
    // The seven messages concern four paths, and the meter shows one row for each path, including
    // the one that is later dropped.
    EXPECT_EQ(meter->rowCount(), 4); // every incoming message was counted
    map->flushBuffer();
    // The replace with 10 discards the two earlier additions of 100, and the later one adds 1.
    EXPECT_EQ(intOf(p->state()), 11);
    // The order is by path, although /p was sent first. /a and /b gain their type here and log an
    // extra entry; /p was registered as an integer and logs only its replace and its modify.
    EXPECT_EQ(log, (std::vector<std::string> {"o:T:/a:Int", "o:S:/a", "o:T:/b:Int", "o:S:/b", "o:S:/p", "o:S:/p"}));
    EXPECT_TRUE(map->getProperty("/untyped")->state().isUnset());
    map->flushBuffer(); // nothing left
    EXPECT_EQ(intOf(p->state()), 11);
    for (const char* path : {"/a", "/b", "/p"})
        map->getProperty(path)->removeObserver(&observer);
}

TEST(ThreadedStateMap, RequestsAreAnsweredFromTheOwnersThread)
{
    auto incoming = regularHandler();
    auto answers = regularHandler();
    Peer peer(incoming.get());
    peer.sendStateRequest("/known");
    incoming->collectMessages();

    Peer back(answers.get());
    CycleRecorder recorder;
    zem::refptr<ThreadedStateMap> map(new ThreadedStateMap(new TestFactory, &back, &recorder, {incoming.get()}));
    map->registerProperty("/known", intState(5), true);
    answers->collectMessages();
    // Draining the queue here means that whatever is taken later can only be an answer to the
    // request.
    answers->takeMessages(-1); // what the registration itself sent

    pump(*map, recorder, 2);
    answers->collectMessages();
    // The pump has read the request by now but must not answer it; the reply is sent only by
    // flushBuffer().
    EXPECT_TRUE(answers->takeMessages(-1).isEmpty());
    map->flushBuffer();
    answers->collectMessages();
    const QList<QByteArray> sent = answers->takeMessages(-1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().left(4), QByteArray("\x04\0\0\0", 4)); // an info
    // Answering the request also registers the asking side as one remote user.
    EXPECT_EQ(map->getProperty("/known")->remoteUsageCount(), 1);
}

TEST(ThreadedStateMap, StopWithoutStartReturnsAtOnce)
{
    zem::refptr<ThreadedStateMap> map(new ThreadedStateMap(new TestFactory, nullptr, nullptr, {}));
    // No thread was ever started, so neither call may wait for one, and the second must be as
    // harmless as the first.
    map->stop();
    map->stop();
    EXPECT_FALSE(map->isRunning());
}

} // namespace ThreadedStateMapTest_cpp
