#include "foundation/thread/MultipleProducerLockFreeRingBuffer.h"

#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace RingBufferQueueTest_cpp {

using zemUtils::thread::MultipleProducerLockFreeRingBuffer;

/**
    Where the threads of a test wait for one another: each tells of its progress and the
    others sleep until the progress they need. On a machine with more busy threads than
    cores, a thread that spins with yield gives whole time slices to the others before it
    looks again, and a test of many hand-overs takes minutes instead of a second.
*/
class Baton
{
public:
    /** Tells the waiting threads that something they may wait for has happened. */
    void pass()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_passes;
        }
        m_passed.notify_all();
    }
    /** How often the baton was passed so far. */
    uint64_t passes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_passes;
    }
    /** Sleeps until ready() holds; ready is checked after each pass. */
    template <typename Ready>
    void waitUntil(Ready ready)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_passed.wait(lock, ready);
    }
    /** Sleeps until the baton was passed after it had been passed seen times. */
    void waitPast(uint64_t seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_passed.wait(lock, [&] { return m_passes != seen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_passed;
    uint64_t m_passes = 0;
};

/** A ring with its byte area's start remembered, so blocks can be named by offset. */
class Ring
{
public:
    Ring(uint32_t slotCount, uint32_t capacity)
        : buffer(slotCount, capacity)
    {
        unsigned long slot = 0;
        char* first = buffer.requestBuffer(1, slot);
        base = first;
        buffer.publish(slot);
        std::vector<char> out;
        buffer.takeNext(out); // empty again, cursors back at 0
    }

    /** Reserves size bytes filled with fill and returns the offset; the slot goes to slot. */
    long request(unsigned long size, unsigned long& slot, char fill = 'x')
    {
        char* block = buffer.requestBuffer(size, slot);
        if (!block)
            return -1;
        std::memset(block, fill, size);
        return long(block - base);
    }

    /** The next record's bytes, or an empty vector. */
    std::vector<char> take()
    {
        std::vector<char> out;
        if (!buffer.takeNext(out))
            out.clear();
        return out;
    }

    MultipleProducerLockFreeRingBuffer buffer;
    const char* base = nullptr;
};

TEST(MultipleProducerLockFreeRingBuffer, OversizedRequestIsRefusedAndChangesNothing)
{
    Ring ring(4, 100);
    unsigned long slot = 99;
    EXPECT_EQ(ring.request(101, slot), -1);
    EXPECT_EQ(slot, 99u);
    EXPECT_EQ(ring.request(10, slot), 0);
}

TEST(MultipleProducerLockFreeRingBuffer, EmptyRequestIsRefused)
{
    Ring ring(4, 100);
    LogCapture log;
    unsigned long slot = 0;
    EXPECT_EQ(ring.request(0, slot), -1);
    EXPECT_TRUE(log.contains("Empty block requested"));
}

TEST(MultipleProducerLockFreeRingBuffer, RecordsComeOutWithTheirBytes)
{
    Ring ring(4, 100);
    unsigned long a = 0, b = 0;
    EXPECT_EQ(ring.request(3, a, 'a'), 0);
    EXPECT_EQ(ring.request(2, b, 'b'), 3);
    ring.buffer.publish(a);
    ring.buffer.publish(b);
    EXPECT_EQ(ring.take(), (std::vector<char> {'a', 'a', 'a'}));
    EXPECT_EQ(ring.take(), (std::vector<char> {'b', 'b'}));
    EXPECT_TRUE(ring.take().empty());
}

TEST(MultipleProducerLockFreeRingBuffer, EmptyBufferStartsOverAtZero)
{
    Ring ring(4, 100);
    unsigned long slot = 0;
    EXPECT_EQ(ring.request(30, slot), 0);
    ring.buffer.publish(slot);
    ASSERT_EQ(ring.take().size(), 30u);
    EXPECT_EQ(ring.request(80, slot), 0); // would not fit after the first block
    ring.buffer.publish(slot);
    ASSERT_EQ(ring.take().size(), 80u);
    EXPECT_EQ(ring.request(100, slot), 0);
}

TEST(MultipleProducerLockFreeRingBuffer, BlockThatDoesNotFitBeforeTheEndWraps)
{
    struct Case
    {
        const char* name;
        unsigned long request;
        long expectedOffset; // -2: std::bad_alloc
    };
    // Blocks at 0..40 (taken) and 40..80 (outstanding): 40 bytes free at the start.
    const std::vector<Case> cases = {
        {"fits before the end", 20, 80},
        {"wraps to the start", 30, 0},
        {"fills the start exactly", 40, 0},
        {"larger than the free start", 41, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(8, 100);
        unsigned long a = 0, b = 0, slot = 0;
        ASSERT_EQ(ring.request(40, a), 0);
        ASSERT_EQ(ring.request(40, b), 40);
        ring.buffer.publish(a);
        ASSERT_EQ(ring.take().size(), 40u);
        if (c.expectedOffset == -2)
            EXPECT_THROW(ring.request(c.request, slot), std::bad_alloc);
        else
            EXPECT_EQ(ring.request(c.request, slot), c.expectedOffset);
    }
}

TEST(MultipleProducerLockFreeRingBuffer, WrappedWriterStopsAtTheReader)
{
    Ring ring(8, 100);
    unsigned long a = 0, b = 0, c = 0, slot = 0;
    ASSERT_EQ(ring.request(40, a), 0);
    ASSERT_EQ(ring.request(40, b), 40);
    ring.buffer.publish(a);
    ASSERT_EQ(ring.take().size(), 40u);
    ASSERT_EQ(ring.request(30, c), 0); // wrapped: writer at 30, reader at 40
    EXPECT_THROW(ring.request(11, slot), std::bad_alloc);
    EXPECT_EQ(ring.request(10, slot), 30);
    // Writer and reader now meet with blocks outstanding: full, not empty.
    EXPECT_THROW(ring.request(1, slot), std::bad_alloc);
}

TEST(MultipleProducerLockFreeRingBuffer, FullBufferIsNotMistakenForEmpty)
{
    Ring ring(8, 100);
    unsigned long a = 0, b = 0, c = 0, slot = 0;
    ASSERT_EQ(ring.request(50, a), 0);
    ASSERT_EQ(ring.request(50, b), 50);
    ring.buffer.publish(a);
    ASSERT_EQ(ring.take().size(), 50u);
    ASSERT_EQ(ring.request(50, c, 'c'), 0); // fills the gap exactly
    EXPECT_THROW(ring.request(1, slot), std::bad_alloc);
    ring.buffer.publish(b);
    ring.buffer.publish(c);
    EXPECT_EQ(ring.take().size(), 50u);
    EXPECT_EQ(ring.take(), std::vector<char>(50, 'c'));
    EXPECT_EQ(ring.request(100, slot), 0);
}

TEST(MultipleProducerLockFreeRingBuffer, RecordsAreTakenStrictlyInSlotOrder)
{
    Ring ring(4, 100);
    unsigned long a = 0, b = 0;
    ring.request(1, a, 'a');
    ring.request(1, b, 'b');
    ring.buffer.publish(b);
    EXPECT_TRUE(ring.take().empty());
    ring.buffer.publish(a);
    EXPECT_EQ(ring.take(), std::vector<char> {'a'});
    EXPECT_EQ(ring.take(), std::vector<char> {'b'});
}

TEST(MultipleProducerLockFreeRingBuffer, RequestBeyondTheSlotCountGetsNull)
{
    Ring ring(2, 100);
    unsigned long a = 0, b = 0, slot = 0;
    ASSERT_EQ(ring.request(1, a), 0);
    ASSERT_EQ(ring.request(1, b), 1);
    EXPECT_EQ(ring.request(1, slot), -1);
    ring.buffer.publish(a);
    ASSERT_EQ(ring.take().size(), 1u);
    // The refused request cost nothing: the freed slot and the next bytes follow on.
    EXPECT_EQ(ring.request(1, slot), 2);
    EXPECT_EQ(slot, a);
}

TEST(MultipleProducerLockFreeRingBuffer, PublishingAnUnknownSlotIsReported)
{
    Ring ring(2, 100);
    LogCapture log;
    ring.buffer.publish(7);
    EXPECT_TRUE(log.contains("No such slot"));
    EXPECT_TRUE(ring.take().empty());
}

TEST(MultipleProducerLockFreeRingBuffer, PublishingAnUnreservedSlotIsReported)
{
    Ring ring(4, 100);
    unsigned long a = 0, b = 0;
    ASSERT_EQ(ring.request(10, a, 'a'), 0);
    ring.buffer.publish(a);
    ASSERT_EQ(ring.take().size(), 10u);
    ASSERT_EQ(ring.request(10, b, 'b'), 0); // the emptied area starts over, in the next slot
    ASSERT_NE(a, b);
    LogCapture log;
    ring.buffer.publish(a); // taken already: publishing it again must not hand out stale bytes
    EXPECT_TRUE(log.contains("Slot not reserved"));
    EXPECT_TRUE(ring.take().empty());
    ring.buffer.publish(b);
    EXPECT_EQ(ring.take(), std::vector<char>(10, 'b'));
}

TEST(MultipleProducerLockFreeRingBuffer, RoomyBufferNeverRefusesConcurrentProducers)
{
    // Each producer keeps at most two blocks outstanding, so slots (8) and
    // bytes (7 others of at most 44, plus at most 43 unused at the end of a
    // lap, leave 161 of 512) always suffice; any refusal would come from a
    // torn view of the cursors. The small area makes the writer wrap and
    // rewind all the time.
    constexpr int Producers = 4;
    constexpr int RecordsPerProducer = 10000;
    constexpr int MaxSize = 44;
    // The torn view needs an unlucky moment; a few rounds make meeting it likely.
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        MultipleProducerLockFreeRingBuffer buffer(8, 512);
        std::atomic<int> refusals {0};
        std::atomic<bool> done {false};
        std::unique_ptr<std::atomic<int>[]> taken(new std::atomic<int>[Producers]);
        for (int p = 0; p < Producers; ++p)
            taken[p] = 0;
        // Passed by the consumer for each record taken, by a producer for each one published.
        Baton baton;

        std::vector<std::thread> producers;
        for (int p = 0; p < Producers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < RecordsPerProducer && !done.load(); ++i) {
                    baton.waitUntil([&] { return taken[p].load() >= i - 1 || done.load(); });
                    const int size = 8 + (i * 7 + p * 13) % (MaxSize - 7);
                    char* block = nullptr;
                    unsigned long slot = 0;
                    try {
                        block = buffer.requestBuffer(size, slot);
                    } catch (const std::bad_alloc&) {
                    }
                    if (!block) {
                        ++refusals;
                        done = true;
                        baton.pass();
                        return;
                    }
                    const int32_t header[2] = {p, i};
                    std::memcpy(block, header, sizeof header);
                    buffer.publish(slot);
                    baton.pass();
                }
            });
        }

        int received = 0;
        std::vector<char> record;
        // Bounded by the record count: producers wait for the consumer, which
        // stops at the first refusal or damaged record.
        while (!done.load() && received < Producers * RecordsPerProducer) {
            const uint64_t seen = baton.passes();
            if (!buffer.takeNext(record)) {
                baton.waitPast(seen);
                continue;
            }
            int32_t header[2] = {-1, -1};
            if (record.size() >= sizeof header)
                std::memcpy(header, record.data(), sizeof header);
            if (header[0] < 0 || header[0] >= Producers || header[1] != taken[header[0]].load()) {
                ADD_FAILURE() << "record " << header[0] << "/" << header[1] << " of " << record.size() << " bytes";
                break; // the producers are released below
            }
            ++taken[header[0]];
            ++received;
            baton.pass();
        }
        done = true;
        baton.pass();
        for (auto& t : producers)
            t.join();
        EXPECT_EQ(refusals.load(), 0);
        EXPECT_EQ(received, Producers * RecordsPerProducer);
    }
}

TEST(MultipleProducerLockFreeRingBuffer, SeveralProducersDeliverIntactRecordsInOrder)
{
    // Blocks of concurrent producers must never overlap a block not yet
    // taken: every record comes out whole, with its own bytes.
    constexpr int Producers = 4;
    constexpr int RecordsPerProducer = 5000;
    MultipleProducerLockFreeRingBuffer buffer(64, 4096);
    std::atomic<bool> stop {false};

    struct Header
    {
        int32_t producer;
        int32_t sequence;
        int32_t size;
    };
    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&buffer, &stop, p] {
            for (int i = 0; i < RecordsPerProducer && !stop.load(); ++i) {
                const int size = int(sizeof(Header)) + (i * 7 + p * 13) % 120;
                char* block = nullptr;
                unsigned long slot = 0;
                // A full buffer refuses; the producer tries again once the consumer caught up.
                while (!block && !stop.load()) {
                    try {
                        block = buffer.requestBuffer(size, slot);
                    } catch (const std::bad_alloc&) {
                    }
                    if (!block)
                        std::this_thread::yield();
                }
                if (!block)
                    return;
                const Header header {p, i, size};
                std::memcpy(block, &header, sizeof header);
                std::memset(block + sizeof header, char('A' + (i + p) % 26), size - sizeof header);
                buffer.publish(slot);
            }
        });
    }

    // Bounded by the record count: it ends when every record came out, or at
    // the first damaged one (the producers are then told to stop).
    std::vector<int> next(Producers, 0);
    int received = 0;
    std::vector<char> record;
    while (received < Producers * RecordsPerProducer && !stop.load()) {
        if (!buffer.takeNext(record)) {
            std::this_thread::yield();
            continue;
        }
        Header header {-1, -1, -1};
        if (record.size() >= sizeof header)
            std::memcpy(&header, record.data(), sizeof header);
        bool intact = header.producer >= 0 && header.producer < Producers && int(record.size()) == header.size
            && header.sequence == next[std::size_t(header.producer)];
        const char fill = char('A' + (header.sequence + header.producer) % 26);
        for (size_t i = sizeof header; intact && i < record.size(); ++i)
            intact = record[i] == fill;
        if (!intact) {
            ADD_FAILURE() << "damaged record " << header.producer << "/" << header.sequence << " of " << record.size()
                          << " bytes after " << received << " good ones";
            stop = true;
            break;
        }
        ++next[std::size_t(header.producer)];
        ++received;
    }
    stop = true;
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(received, Producers * RecordsPerProducer);
    EXPECT_FALSE(buffer.takeNext(record));
}

TEST(MultipleProducerLockFreeRingBuffer, ConsumeNextReadsTheBlockInPlace)
{
    Ring ring(4, 100);
    unsigned long a = 0, b = 0;
    ASSERT_EQ(ring.request(6, a, 'a'), 0);
    ASSERT_EQ(ring.request(4, b, 'b'), 6);
    ring.buffer.publish(b);
    int calls = 0;
    EXPECT_FALSE(ring.buffer.consumeNext([&](char*, uint32_t) { ++calls; })); // slot order: a first
    ring.buffer.publish(a);
    const char* seen = nullptr;
    uint32_t seenSize = 0;
    EXPECT_TRUE(ring.buffer.consumeNext([&](char* data, uint32_t size) {
        seen = data;
        seenSize = size;
        ++calls;
    }));
    EXPECT_EQ(seen, ring.base);
    EXPECT_EQ(seenSize, 6u);
    EXPECT_EQ(ring.take(), std::vector<char>(4, 'b'));
    EXPECT_EQ(calls, 1);
}

} // namespace RingBufferQueueTest_cpp
