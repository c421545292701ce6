// The writer-to-audio-thread exchange: what a take sees after each kind of write,
// where counted references inside the record are released, and a stress run with
// several writers and one reader that must never see a half-written record.
#include "engine/core/MultipleWriterSingleReaderPingPong.h"
#include "foundation/base/RetireList.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace PingPongTest_cpp {

using zem::thread::MultipleWriterSingleReaderPingPong;

struct Pair
{
    int a = 0;
    int b = 0;
};

using Exchange = MultipleWriterSingleReaderPingPong<Pair>;

void write(Exchange& exchange, int a, int b)
{
    Pair& p = exchange.lockWritePayload();
    p.a = a;
    p.b = b;
    exchange.unlockWritePayloadAfterChange();
}

TEST(PingPong, TakeWithNothingPublishedIsNotFreshAndKeepsTheCopy)
{
    Exchange exchange;
    bool fresh = true;
    const Pair& first = exchange.takeReadPayload(fresh);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(first.a, 0);

    write(exchange, 1, 2);
    const Pair& taken = exchange.takeReadPayload(fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(taken.a, 1);
    const Pair& again = exchange.takeReadPayload(fresh);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(&again, &taken);
    EXPECT_EQ(again.b, 2);
}

TEST(PingPong, TwoChangesBeforeATakeArePublishedOnceWithBoth)
{
    Exchange exchange;
    exchange.lockWritePayload().a = 5;
    exchange.unlockWritePayloadAfterChange();
    exchange.lockWritePayload().b = 7; // takes the unread publication back
    exchange.unlockWritePayloadAfterChange();

    bool fresh = false;
    const Pair& p = exchange.takeReadPayload(fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(p.a, 5);
    EXPECT_EQ(p.b, 7);
    exchange.takeReadPayload(fresh);
    EXPECT_FALSE(fresh);
}

TEST(PingPong, LockWithoutChangePublishesNothing)
{
    Exchange exchange;
    exchange.lockWritePayload();
    exchange.unlockWritePayloadWithoutChange();
    bool fresh = true;
    exchange.takeReadPayload(fresh);
    EXPECT_FALSE(fresh);

    // But it does not swallow a publication taken back by it either.
    write(exchange, 3, 4);
    exchange.lockWritePayload();
    exchange.unlockWritePayloadWithoutChange();
    const Pair& p = exchange.takeReadPayload(fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(p.a, 3);
}

TEST(PingPong, NestedChangesArePublishedWhenTheOuterWriterLeaves)
{
    Exchange exchange;
    bool fresh = false;
    exchange.lockWritePayload().a = 1;
    exchange.lockWritePayload().b = 2;
    exchange.unlockWritePayloadAfterChange(); // inner
    exchange.takeReadPayload(fresh);
    EXPECT_FALSE(fresh) << "published by the inner unlock";
    exchange.unlockWritePayloadWithoutChange(); // outer: the inner change is still pending
    const Pair& p = exchange.takeReadPayload(fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(p.a, 1);
    EXPECT_EQ(p.b, 2);
}

TEST(PingPong, WriterAfterATakeContinuesFromTheReadersCopy)
{
    Exchange exchange;
    bool fresh = false;
    write(exchange, 1, 1);
    exchange.takeReadPayload(fresh);
    for (int round = 2; round < 6; ++round) {
        exchange.lockWritePayload().a = round; // b must come forward from the taken copy
        exchange.unlockWritePayloadAfterChange();
        const Pair& p = exchange.takeReadPayload(fresh);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(p.a, round);
        EXPECT_EQ(p.b, 1) << "round " << round;
    }
}

TEST(PingPong, WriteScopePublishesUnlessMarkedUnchanged)
{
    Exchange exchange;
    bool fresh = false;
    {
        Exchange::WriteScope scope(exchange);
        scope->a = 9;
    }
    EXPECT_EQ(exchange.takeReadPayload(fresh).a, 9);
    EXPECT_TRUE(fresh);
    {
        Exchange::WriteScope scope(exchange);
        scope.markUnchanged();
    }
    exchange.takeReadPayload(fresh);
    EXPECT_FALSE(fresh);
}

class Tracked : public zem::refcounted
{
public:
    explicit Tracked(std::atomic<int>& alive)
        : m_alive(alive)
    {
        ++m_alive;
    }
    ~Tracked() override { --m_alive; }

private:
    std::atomic<int>& m_alive;
};

struct Holder
{
    zem::refptr<Tracked> object;
    int value = 0;
};

// The reader's copy keeps what it reads alive; the object a writer removed dies on a
// writer's thread, never on the reader's.
TEST(PingPong, RemovedObjectsDieOnAWriterThreadAfterTheReaderMovedOn)
{
    std::atomic<int> alive {0};
    MultipleWriterSingleReaderPingPong<Holder> exchange;
    auto publish = [&](Tracked* object) {
        exchange.lockWritePayload().object = object;
        exchange.unlockWritePayloadAfterChange();
    };
    publish(new Tracked(alive));
    bool fresh = false;
    const Tracked* first = nullptr;
    AllocationCounter::Counts counts =
        testsupport::runOnRealTimeThread([&] { first = exchange.takeReadPayload(fresh).object.get(); });
    EXPECT_TRUE(counts.none());
    ASSERT_NE(first, nullptr);

    publish(nullptr); // removes it from the writer copy; the reader still holds it
    EXPECT_EQ(alive.load(), 1);
    counts =
        testsupport::runOnRealTimeThread([&] { EXPECT_EQ(exchange.takeReadPayload(fresh).object.get(), nullptr); });
    EXPECT_TRUE(counts.none()) << "the reader let go of the last reference";
    EXPECT_EQ(alive.load(), 1) << "the other copy still holds it";
    EXPECT_TRUE(zem::RetireList::isEmpty());

    exchange.lockWritePayload(); // copies the reader's record over the old one
    exchange.unlockWritePayloadWithoutChange();
    EXPECT_EQ(alive.load(), 0);
}

// Each writer owns one lane of the record and writes its sequence number and a check
// value in two steps, the second inside a nested lock: a reader that ever saw a lane
// with a stale check, or a sequence going back, saw a torn or lost record.
struct Lanes
{
    static constexpr int Count = 4;
    std::uint64_t sequence[Count] = {};
    std::uint64_t check[Count] = {};
    std::uint64_t padding[8] = {};
};

std::uint64_t checkOf(std::uint64_t sequence)
{
    return sequence * 2654435761u + 17u;
}

TEST(PingPong, ReaderNeverSeesATornRecordWhileWritersRace)
{
    constexpr std::uint64_t kWritesPerWriter = 20000;
    Lanes initial;
    for (std::uint64_t& check : initial.check)
        check = checkOf(0);
    MultipleWriterSingleReaderPingPong<Lanes> exchange(initial);

    std::atomic<int> writersDone {0};
    std::vector<std::thread> writers;
    for (int lane = 0; lane < Lanes::Count; ++lane)
        writers.emplace_back([&, lane] {
            for (std::uint64_t n = 1; n <= kWritesPerWriter; ++n) {
                Lanes& outer = exchange.lockWritePayload();
                outer.sequence[lane] = n;
                for (std::uint64_t& word : outer.padding)
                    word = n;
                Lanes& inner = exchange.lockWritePayload();
                inner.check[lane] = checkOf(n);
                exchange.unlockWritePayloadAfterChange();
                exchange.unlockWritePayloadAfterChange();
            }
            ++writersDone;
        });

    std::uint64_t torn = 0;
    std::uint64_t backwards = 0;
    std::uint64_t freshTakes = 0;
    std::uint64_t last[Lanes::Count] = {};
    auto inspect = [&](const Lanes& record) {
        for (int lane = 0; lane < Lanes::Count; ++lane) {
            if (record.check[lane] != checkOf(record.sequence[lane]))
                ++torn;
            if (record.sequence[lane] < last[lane])
                ++backwards;
            last[lane] = record.sequence[lane];
        }
    };
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        bool fresh = false;
        while (writersDone.load() < Lanes::Count) {
            inspect(exchange.takeReadPayload(fresh));
            freshTakes += fresh ? 1 : 0;
        }
        inspect(exchange.takeReadPayload(fresh)); // the last publication
        freshTakes += fresh ? 1 : 0;
    });
    for (std::thread& writer : writers)
        writer.join();

    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_GT(freshTakes, 0u);
    for (int lane = 0; lane < Lanes::Count; ++lane)
        EXPECT_EQ(last[lane], kWritesPerWriter) << "lane " << lane << ": a change was lost";
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s) on the reader";
}

} // namespace PingPongTest_cpp
