#pragma once
// Tap tempo: a tempo in beats per minute from the instants a button is tapped.
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

#include <array>
#include <atomic>
#include <cstdint>

/**
    Estimates a tempo from taps. Each tap reads the engine clock and returns the estimate
    after it: with n taps recorded, the mean tempo of the n / 2 newest windows of n / 2 tap
    intervals each, in beats per minute (only the newest 256 taps count). An estimate
    below 10 beats per minute, or none at all (the first tap of a sequence), is -1. No
    rounding, no other smoothing.

    A sequence closes by itself: the first engine tick more than 1.8 s after its last tap
    ends it and tells the listener its last estimate, final. A sequence of a single tap
    never closes that way; it waits for the next tap or reset(). The tap tempo is
    registered with its timer exactly while a sequence is open.

    Threads: tap() and reset() run on the thread that changed their owner's property (the
    GUI thread or a controller's worker thread), timeUpdate() and with it the closing
    report on the idle tick. Nothing locks: a sequence's tap count and next slot form one
    atomic word that every change replaces whole, so a tap that meets a closing tick either
    keeps the sequence open (the close is dropped) or opens the next one. The timer applies
    registrations in the order they are made, and the tick leaves the timer before it
    closes a sequence, so the next sequence is always ticked. Two taps at the very same
    moment on two threads may swap their instants.

    The tap tempo holds its timer alive; it must be destroyed on the idle thread, or while
    the timer does not tick.
*/
class TempoTap : public PellorTimer::TimeReceiver
{
public:
    /** Told when a sequence closes. */
    class TempoTapListener
    {
    public:
        virtual ~TempoTapListener();
        /** A tempo in beats per minute (-1: none), a beat position and whether the
            report is final. The tap tempo itself only reports (last estimate, 0, true). */
        virtual void tapping(double tempo, int beatPosition, bool isFinal) = 0;
    };

    /** Taps newer than this many taps back do not count. */
    static constexpr int maxTaps = 256;
    /** Silence after the last tap that closes a sequence, in seconds of engine time. */
    static constexpr double closingSilence = 1.8;

    /** Reads its taps from timer (may be null: every tap then answers -1) and reports to
        listener (not owned, may be null). The last estimate starts at 120. */
    TempoTap(PellorTimer* timer, TempoTapListener* listener);
    /** Leaves the timer; no report. */
    ~TempoTap() override;

    /** Records a tap at the engine time of now and returns the estimate after it. Opening a
        sequence sets *started to true (when not null); nothing ever clears it. Without a
        timer: -1, nothing recorded, *started untouched. */
    double tap(bool* started);
    /** Closes the open sequence without telling the listener. */
    void reset();
    /** The estimate over the taps recorded so far (-1 with fewer than two); changes nothing. */
    double calcTempo() const;
    /** The estimate the last tap returned (120 before any tap). */
    double lastEstimate() const { return m_lastEstimate.load(std::memory_order_relaxed); }

    /** The engine tick: closes the sequence after enough silence. */
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

private:
    // The ring holds twice the counted taps: a tap under way writes the slot after the
    // newest, which then never is one of the counted instants a closing tick reads.
    static constexpr int kRingSize = 2 * maxTaps;

    /** The estimate over count taps whose newest lies in slot newest. */
    double _estimate(int count, int newest) const;

    zem::refptr<PellorTimer> m_timerRef;
    TempoTapListener* const m_listener;
    std::atomic<double> m_lastEstimate {120.0};
    // Bits 0-15 the tap count, 16-31 the slot of the next tap, 32-63 a version that every
    // change moves on, so a change made meanwhile is never mistaken for none.
    std::atomic<std::uint64_t> m_sequence {0};
    // Only the newest `count` slots are ever read; earlier sequences' instants stay unread.
    std::array<std::atomic<double>, kRingSize> m_tapTimes {};
};
