#pragma once
#include <QList>

namespace Pellor {

/**
    Turns amounts that arrive over time into a rate: the amount per millisecond
    over a sliding window of the most recent chunks.

    The newest chunk always stays, however long it is, so one long gap gives a
    low rate rather than none.
*/
template <typename T>
class SpeedCounter
{
public:
    /** One measured piece: an amount and the milliseconds it took. */
    struct Chunk
    {
        T amount;
        int duration;
    };

    /** An empty history over a window of windowMs milliseconds. */
    explicit SpeedCounter(int windowMs)
        : m_window(windowMs)
    {
    }

    /** Appends a chunk and recomputes the rate. */
    void addChunk(T amount, int durationMs)
    {
        m_chunks.append(Chunk {amount, durationMs});
        m_totalAmount += amount;
        m_totalDuration += durationMs;
        _calculateSpeed();
    }

    /** The window length in milliseconds. */
    int window() const { return m_window; }
    /** Changes the window and recomputes the rate. */
    void setWindow(int windowMs)
    {
        m_window = windowMs;
        _calculateSpeed();
    }

    /** Forgets every chunk; the rate becomes 0. */
    void clear()
    {
        m_chunks.clear();
        m_totalAmount = T();
        m_totalDuration = 0;
        m_speed = 0.0;
    }

    /** Amount per millisecond over the window. */
    double speed() const { return m_speed; }
    /** Number of chunks held. */
    int chunkCount() const { return m_chunks.size(); }
    /** Sum of the held chunks' durations in milliseconds. */
    long long totalDuration() const { return m_totalDuration; }

private:
    void _calculateSpeed()
    {
        if (m_chunks.isEmpty())
            return;
        while (m_totalDuration > m_window && m_chunks.size() > 1) {
            const Chunk oldest = m_chunks.takeFirst();
            m_totalAmount -= oldest.amount;
            m_totalDuration -= oldest.duration;
        }
        m_speed = m_totalDuration != 0 ? double(m_totalAmount) / double(m_totalDuration) : 0.0;
    }

    int m_window;
    QList<Chunk> m_chunks;
    T m_totalAmount = T();
    // Wider than a chunk's duration: a long chunk plus the next must not
    // overflow before the window trims the sum.
    long long m_totalDuration = 0;
    double m_speed = 0.0;
};

} // namespace Pellor
