#include "controls/base/TempoTap.h"

#include <algorithm>
#include <cmath>

namespace {

// Slower than this is no tempo: a first tap, or two taps more than 6 s apart.
constexpr double kSlowestTempo = 10.0;
constexpr double kNoTempo = -1.0;

constexpr std::uint64_t kFieldMask = 0xffff;

int countOf(std::uint64_t sequence)
{
    return int(sequence & kFieldMask);
}

int nextSlotOf(std::uint64_t sequence)
{
    return int((sequence >> 16) & kFieldMask);
}

/** The word after a change: the version moves on, count and next slot are replaced. */
std::uint64_t changed(std::uint64_t sequence, int count, int nextSlot)
{
    const std::uint64_t version = (sequence >> 32) + 1;
    return (version << 32) | (std::uint64_t(nextSlot) << 16) | std::uint64_t(count);
}

} // namespace

TempoTap::TempoTapListener::~TempoTapListener() = default;

TempoTap::TempoTap(PellorTimer* timer, TempoTapListener* listener)
    : m_timerRef(timer)
    , m_listener(listener)
{
    m_timer = timer;
    if (timer != nullptr)
        timer->unregisterReceiver(this);
}

TempoTap::~TempoTap()
{
    if (m_timerRef)
        m_timerRef->unregisterReceiver(this);
}

double TempoTap::tap(bool* started)
{
    if (!m_timerRef)
        return kNoTempo;
    const double now = m_timerRef->getExactTime();
    std::uint64_t seen = m_sequence.load(std::memory_order_acquire);
    for (;;) {
        const int count = countOf(seen);
        const int slot = nextSlotOf(seen);
        m_tapTimes[size_t(slot)].store(now, std::memory_order_relaxed);
        const int newCount = std::min(count + 1, maxTaps);
        const double estimate = _estimate(newCount, slot);
        if (!m_sequence.compare_exchange_weak(seen, changed(seen, newCount, (slot + 1) % kRingSize),
                                              std::memory_order_acq_rel, std::memory_order_acquire))
            continue; // a tick closed the sequence, or another tap came first: again, on what is there now
        m_lastEstimate.store(estimate, std::memory_order_relaxed);
        // Registered only once the sequence is open, so that this follows the removal a
        // closing tick made before it closed.
        if (count <= 0) {
            m_timerRef->registerReceiver(this);
            if (started != nullptr)
                *started = true;
        }
        return estimate;
    }
}

void TempoTap::reset()
{
    // Leave first, as the closing tick does: a tap that opens the next sequence after the
    // reset registers after this removal.
    if (m_timerRef)
        m_timerRef->unregisterReceiver(this);
    std::uint64_t seen = m_sequence.load(std::memory_order_acquire);
    while (!m_sequence.compare_exchange_weak(seen, changed(seen, 0, 0), std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {}
}

double TempoTap::calcTempo() const
{
    const std::uint64_t seen = m_sequence.load(std::memory_order_acquire);
    const int count = countOf(seen);
    if (count < 2)
        return kNoTempo;
    return _estimate(count, (nextSlotOf(seen) + kRingSize - 1) % kRingSize);
}

void TempoTap::timeUpdate(double totalTime, double, PellorTimer*)
{
    std::uint64_t seen = m_sequence.load(std::memory_order_acquire);
    const int count = countOf(seen);
    if (count < 2)
        return;
    const int newest = (nextSlotOf(seen) + kRingSize - 1) % kRingSize;
    if (!(totalTime - m_tapTimes[size_t(newest)].load(std::memory_order_relaxed) > closingSilence))
        return;
    // The estimate of exactly the taps this close ends.
    const double estimate = _estimate(count, newest);
    if (m_timerRef)
        m_timerRef->unregisterReceiver(this);
    if (!m_sequence.compare_exchange_strong(seen, changed(seen, 0, 0), std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
        // A tap came in meanwhile: the sequence goes on, and so do its ticks.
        if (m_timerRef)
            m_timerRef->registerReceiver(this);
        return;
    }
    if (m_listener != nullptr)
        m_listener->tapping(estimate, 0, true);
}

double TempoTap::_estimate(int count, int newest) const
{
    const auto instant = [&](int tapsBack) {
        return m_tapTimes[size_t((newest - tapsBack + kRingSize) % kRingSize)].load(std::memory_order_relaxed);
    };
    // The mean of the half newest windows' tempos, each window spanning half the taps.
    const int half = count / 2;
    double sum = 0.0;
    for (int i = 0; i < half; ++i)
        sum += 60.0 / (instant(i) - instant(i + half));
    // Two taps at one instant give an infinite tempo: no tempo either.
    if (!(sum >= kSlowestTempo) || std::isinf(sum))
        return kNoTempo;
    return sum;
}
