#pragma once
// Two copies of a small record: writers change one under a mutex, the audio thread
// reads the other and swaps to the newest publication with one compare-and-swap.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zem {
namespace thread {

/**
    Hands a small value record T from any number of writer threads to one reader (the
    audio thread) without the reader ever waiting.

    A writer locks the exchange (lockWritePayload), changes the writer copy in place and
    unlocks; the outermost unlock after a change publishes the copy. The reader calls
    takeReadPayload(), which switches to the latest publication with one compare-and-swap
    and returns the reader's copy, valid until the reader's next take.

    T is copied by assignment when a writer continues from the copy the reader took, so
    counted references inside T are shared, never duplicated; the reader's copy keeps
    what it refers to alive, and whatever a writer removes is released on a writer's
    thread when a later writer overwrites the last copy that held it.

    The writer mutex is recursive: a thread holding the exchange may lock it again, and
    nested changes are published together when the outermost writer unlocks.
*/
template <typename T>
class MultipleWriterSingleReaderPingPong
{
public:
    /** Both copies value-initialised; nothing published. */
    MultipleWriterSingleReaderPingPong() = default;
    /** Both copies start as initial. */
    explicit MultipleWriterSingleReaderPingPong(const T& initial)
        : m_copies {initial, initial}
    {
    }
    MultipleWriterSingleReaderPingPong(const MultipleWriterSingleReaderPingPong&) = delete;
    MultipleWriterSingleReaderPingPong& operator=(const MultipleWriterSingleReaderPingPong&) = delete;

    /** Writer: locks the exchange and returns the writer copy, to be changed in place.
        End it with unlockWritePayloadAfterChange() or unlockWritePayloadWithoutChange(). */
    T& lockWritePayload()
    {
        m_mutex.lock();
        if (m_writerDepth == 0) {
            int expected = Published;
            if (m_state.compare_exchange_strong(expected, Idle, std::memory_order_acq_rel)) {
                // The reader has not taken the last publication: take it back and publish it
                // again, with whatever changes now, when this writer leaves.
                m_publishPending = true;
            } else {
                expected = Taken;
                if (m_state.compare_exchange_strong(expected, Idle, std::memory_order_acq_rel)) {
                    // The reader now reads the copy we published last; continue from it in the
                    // other copy. (The published copy is ours to know: the reader's own index
                    // is never read here.)
                    const std::uint8_t taken = m_writeIndex;
                    m_writeIndex = std::uint8_t(taken ^ 1u);
                    m_copies[m_writeIndex] = m_copies[taken];
                }
            }
        }
        ++m_writerDepth;
        return m_copies[m_writeIndex];
    }

    /** Writer: ends a lockWritePayload() that changed the copy; the outermost unlock
        publishes it. */
    void unlockWritePayloadAfterChange()
    {
        m_publishPending = true;
        _leave();
    }

    /** Writer: ends a lockWritePayload() that only read the copy; publishes only what
        an earlier nested change left pending. */
    void unlockWritePayloadWithoutChange() { _leave(); }

    /** Reader (one thread only): the reader's copy, switching first to the newest
        publication if there is one. fresh tells whether the copy was published since
        the previous take. Never waits, never allocates. */
    const T& takeReadPayload(bool& fresh)
    {
        int expected = Published;
        fresh = m_state.compare_exchange_strong(expected, Taken, std::memory_order_acq_rel);
        if (fresh)
            m_readIndex = std::uint8_t(m_readIndex ^ 1u);
        return m_copies[m_readIndex];
    }

    /** Reader: the reader's copy as of the last take, without taking. */
    const T& readPayload() const { return m_copies[m_readIndex]; }

    /** Writer-side helper: locks in its constructor and unlocks in its destructor,
        after a change unless markUnchanged() was called. */
    class WriteScope
    {
    public:
        explicit WriteScope(MultipleWriterSingleReaderPingPong& exchange)
            : m_exchange(exchange)
            , m_payload(exchange.lockWritePayload())
        {
        }
        ~WriteScope()
        {
            if (m_changed)
                m_exchange.unlockWritePayloadAfterChange();
            else
                m_exchange.unlockWritePayloadWithoutChange();
        }
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;

        T& payload() { return m_payload; }
        T* operator->() { return &m_payload; }
        /** Unlock without publishing a change of this scope. */
        void markUnchanged() { m_changed = false; }

    private:
        MultipleWriterSingleReaderPingPong& m_exchange;
        T& m_payload;
        bool m_changed = true;
    };

private:
    enum : int
    {
        Idle = 0,
        Published = 1,
        Taken = 2
    };

    void _leave()
    {
        if (--m_writerDepth == 0 && m_publishPending) {
            m_publishPending = false;
            int expected = Idle;
            m_state.compare_exchange_strong(expected, Published, std::memory_order_acq_rel);
        }
        m_mutex.unlock();
    }

    // A standard mutex rather than Qt's, so that ThreadSanitizer sees the writers'
    // hand-over.
    std::recursive_mutex m_mutex;
    std::atomic<int> m_state {Idle};
    int m_writerDepth = 0;
    T m_copies[2] {};
    std::uint8_t m_readIndex = 1;
    std::uint8_t m_writeIndex = 0;
    bool m_publishPending = false;
};

} // namespace thread
} // namespace zem
