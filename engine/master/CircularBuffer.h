#pragma once
// The ring that carries the master from the audio thread to the recorder's writer thread.
#include <atomic>
#include <cstdint>
#include <vector>

class BackgroundRecorder;

/**
    Hands stereo frames from one producer, the audio thread, to one consumer, the
    recorder's writer thread, without a lock: each side owns its index, and the count of
    frames written and not yet read is the only value they share.

    The producer never waits for the consumer. Frames that find the ring full are dropped
    (the newest ones) and counted; frames that arrive while the ring is closed are ignored.
    The ring is sized and emptied only while it is closed and no consumer runs: close()
    returns once no write is under way, so that nothing can touch the arrays after it.
*/
class CircularBuffer
{
public:
    /** An empty, closed ring of no capacity; writes wake the owner's thread (may be null). */
    explicit CircularBuffer(BackgroundRecorder* owner);
    virtual ~CircularBuffer();
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    /** Replaces the arrays by ones of capacity frames and empties the ring (allocates).
        Only while closed, with no consumer. */
    void allocate(int capacity);
    /** Empties the ring and forgets the dropped frames. Only while closed, with no consumer. */
    void clear();

    /** Lets the producer in. */
    void open();
    /** Shuts the producer out; returns once no write is under way. Not on the audio thread. */
    void close();
    bool isOpen() const { return m_open.load(std::memory_order_acquire); }

    /**
        Producer: copies the n frames of l and r in, as many as fit, counts the rest as
        dropped and wakes the owner's thread. Nothing while closed. Audio thread: no
        allocation, no lock.
    */
    void write(const double* l, const double* r, int n);
    /** Consumer: moves up to maxFrames of the oldest frames into l and r; returns how many. */
    int read(double* l, double* r, int maxFrames);

    /** Frames written and not yet read. */
    int count() const { return m_count.load(std::memory_order_acquire); }
    /** Frames the ring holds at most. */
    int capacity() const { return m_capacity; }
    /** Frames dropped because the ring was full since the last call (consumer side). */
    std::int64_t takeDroppedCount() { return m_dropped.exchange(0, std::memory_order_relaxed); }

private:
    BackgroundRecorder* const m_owner;
    std::vector<double> m_left;
    std::vector<double> m_right;
    int m_writeIndex = 0;
    int m_readIndex = 0;
    std::atomic<int> m_count {0};
    int m_capacity = 0;
    std::atomic<bool> m_open {false};
    // Writes under way; close() waits for none.
    std::atomic<int> m_writers {0};
    std::atomic<std::int64_t> m_dropped {0};
};
