#pragma once
// The sequencer's tempo, bar phase and the time of that phase: one record that every
// thread reads and changes without a lock, the audio thread among them.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/**
    The sequencer's clock: tempo, bar phase and the time the phase was set, read and
    changed as one, so that nobody extrapolates the phase of one change with the time
    or tempo of another.

    Any number of threads read and change it at once, and none ever waits for another:
    a change is computed from a whole reading into a slot of the writer's own, which
    becomes the record with one compare-and-swap; when another change came first, it is
    computed again from the newer reading. A reader copies the current slot and copies
    again if it was replaced or rewritten meanwhile. A writer descheduled half-way holds
    up nobody, since its slot is not the record until it is complete.

    Guaranteed: readings are whole, and each change applies to the reading it was
    computed from; none is lost. Not guaranteed: fairness. A thread may compute a change
    again or copy again while others keep changing the record; with changes some hundred
    times a second (audio blocks, MIDI quarters, commands) that is rare. More than
    slotCount - 1 writers inside update() at the same instant would make one of them spin
    until a slot is free.
*/
class SequencerClock
{
public:
    /** Slots to write into; one is always the record. */
    static constexpr int slotCount = 8;

    /** What the clock says. */
    struct Reading
    {
        double tempo = 0.0;        ///< beats per minute
        double barPhase = 0.0;     ///< 0 <= phase < 1
        double barPhaseTime = 0.0; ///< milliseconds of the sequencer's counter
    };

    explicit SequencerClock(const Reading& initial) noexcept
    {
        _write(m_slots[0], initial);
        m_record.store(0, std::memory_order_release);
    }
    SequencerClock(const SequencerClock&) = delete;
    SequencerClock& operator=(const SequencerClock&) = delete;

    /** The current reading; never blocks, allocates or locks. */
    Reading read() const noexcept
    {
        Reading reading;
        for (;;) {
            const std::uint64_t record = m_record.load(std::memory_order_acquire);
            if (_copy(record, reading))
                return reading;
        }
    }

    /**
        Changes the clock: change(Reading&) edits a copy of the current reading and
        returns false to leave the clock as it is. It may run more than once (each time
        on a newer reading), so it only computes from its argument and may write down what
        it saw for the caller. Returns the reading the clock holds afterwards (the one
        change left alone, when it declined). Never blocks, allocates or locks.
    */
    template <typename Change>
    Reading update(Change&& change) noexcept
    {
        const int own = _claim();
        Slot& slot = m_slots[std::size_t(own)];
        Reading reading;
        for (;;) {
            std::uint64_t record = m_record.load(std::memory_order_acquire);
            if (!_copy(record, reading))
                continue;
            if (!change(reading))
                break;
            _write(slot, reading);
            const std::uint64_t next = (((record >> slotBits) + 1) << slotBits) | std::uint64_t(own);
            if (m_record.compare_exchange_strong(record, next, std::memory_order_acq_rel, std::memory_order_acquire))
                break;
        }
        slot.claimed.store(false, std::memory_order_release);
        return reading;
    }

private:
    // The record word: a count of changes above the index of the slot that holds it, so
    // that a slot written again never passes for the record it held before.
    static constexpr int slotBits = 8;
    static constexpr std::uint64_t slotMask = (std::uint64_t(1) << slotBits) - 1;

    struct Slot
    {
        std::atomic<std::uint32_t> sequence {0}; // odd while being written
        std::atomic<bool> claimed {false};
        std::atomic<double> tempo {0.0};
        std::atomic<double> barPhase {0.0};
        std::atomic<double> barPhaseTime {0.0};
    };

    /** Copies the slot of record; false when it was replaced or rewritten meanwhile. */
    bool _copy(std::uint64_t record, Reading& reading) const noexcept
    {
        const Slot& slot = m_slots[std::size_t(record & slotMask)];
        const std::uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
        if ((sequence & 1u) != 0)
            return false;
        // Acquire loads: a value of a rewrite under way brings its odd sequence along, and
        // the checks below cannot move before them.
        reading.tempo = slot.tempo.load(std::memory_order_acquire);
        reading.barPhase = slot.barPhase.load(std::memory_order_acquire);
        reading.barPhaseTime = slot.barPhaseTime.load(std::memory_order_acquire);
        return slot.sequence.load(std::memory_order_relaxed) == sequence
            && m_record.load(std::memory_order_relaxed) == record;
    }

    /** Only the slot's claimant writes it, and never while it is the record. */
    static void _write(Slot& slot, const Reading& reading) noexcept
    {
        const std::uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
        slot.sequence.store(sequence + 1, std::memory_order_relaxed);
        // Release stores: whoever reads one of these values also sees the odd sequence.
        slot.tempo.store(reading.tempo, std::memory_order_release);
        slot.barPhase.store(reading.barPhase, std::memory_order_release);
        slot.barPhaseTime.store(reading.barPhaseTime, std::memory_order_release);
        slot.sequence.store(sequence + 2, std::memory_order_release);
    }

    /** A slot that is neither the record nor another writer's. */
    int _claim() noexcept
    {
        for (;;) {
            for (int i = 0; i < slotCount; ++i) {
                Slot& slot = m_slots[std::size_t(i)];
                if (slot.claimed.exchange(true, std::memory_order_acquire))
                    continue;
                // Only a slot's claimant makes it the record, so once claimed, a slot that
                // is not the record now cannot become it behind the claimant's back.
                if ((m_record.load(std::memory_order_acquire) & slotMask) != std::uint64_t(i))
                    return i;
                slot.claimed.store(false, std::memory_order_release);
            }
        }
    }

    std::array<Slot, slotCount> m_slots;
    std::atomic<std::uint64_t> m_record {0};
};
