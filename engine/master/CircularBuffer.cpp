/*
 * Carries stereo frames through two parallel arrays used as a ring: write() fills at one index,
 * read() empties at the other, and m_count tells each side how far it may go. The indices are
 * plain integers, so allocate() and clear() need close() first and no reader running.
 */
#include "engine/master/CircularBuffer.h"

#include "engine/master/BackgroundRecorder.h"

#include <algorithm>
#include <thread>

CircularBuffer::CircularBuffer(BackgroundRecorder* owner)
    : m_owner(owner)
{
}

CircularBuffer::~CircularBuffer() = default;

void CircularBuffer::allocate(int capacity)
{
    capacity = std::max(0, capacity);
    // Swapping in a new vector also frees the old storage, which resize() to a smaller size would
    // keep.
    std::vector<double>(size_t(capacity)).swap(m_left);
    std::vector<double>(size_t(capacity)).swap(m_right);
    m_capacity = capacity;
    clear();
}

void CircularBuffer::clear()
{
    m_writeIndex = 0;
    m_readIndex = 0;
    m_count.store(0, std::memory_order_release);
    m_dropped.store(0, std::memory_order_relaxed);
}

void CircularBuffer::open()
{
    m_open.store(true, std::memory_order_seq_cst);
}

void CircularBuffer::close()
{
    // Paired with write(): a producer either sees the ring closed or is seen here.
    m_open.store(false, std::memory_order_seq_cst);
    while (m_writers.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void CircularBuffer::write(const double* l, const double* r, int n)
{
    if (n <= 0 || l == nullptr || r == nullptr)
        return;
    // Announced before m_open is tested: the other way round, close() could count no writer and
    // return while this one went on to the arrays.
    m_writers.fetch_add(1, std::memory_order_seq_cst);
    if (m_open.load(std::memory_order_seq_cst) && m_capacity > 0) {
        const int k = std::min(n, m_capacity - m_count.load(std::memory_order_acquire));
        // With capacity 10, write index 8 and k 5, two frames go to the end, three to the start,
        // and the index becomes 3.
        const int first = std::min(k, m_capacity - m_writeIndex);
        std::copy(l, l + first, m_left.data() + m_writeIndex);
        std::copy(r, r + first, m_right.data() + m_writeIndex);
        std::copy(l + first, l + k, m_left.data());
        std::copy(r + first, r + k, m_right.data());
        m_writeIndex = (m_writeIndex + k) % m_capacity;
        if (k > 0)
            m_count.fetch_add(k, std::memory_order_release);
        if (k < n)
            m_dropped.fetch_add(n - k, std::memory_order_relaxed);
        if (m_owner != nullptr)
            m_owner->wakeWriter();
    }
    m_writers.fetch_sub(1, std::memory_order_release);
}

int CircularBuffer::read(double* l, double* r, int maxFrames)
{
    // The acquire pairs with the release in write(), so the samples counted here are already
    // visible.
    const int k = std::min(std::max(0, maxFrames), m_count.load(std::memory_order_acquire));
    if (k == 0)
        return 0;
    const int first = std::min(k, m_capacity - m_readIndex);
    const double* left = m_left.data();
    const double* right = m_right.data();
    std::copy(left + m_readIndex, left + m_readIndex + first, l);
    std::copy(right + m_readIndex, right + m_readIndex + first, r);
    std::copy(left, left + (k - first), l + first);
    std::copy(right, right + (k - first), r + first);
    m_readIndex = (m_readIndex + k) % m_capacity;
    // Given back only after the copy; any earlier, the producer could overwrite frames still being
    // read.
    m_count.fetch_sub(k, std::memory_order_release);
    return k;
}
