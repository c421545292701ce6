#pragma once
// The outgoing MIDI beat clock: a worker thread that sends 24 timing clocks per quarter
// note, placed on the sequencer's bar phase and locked to the master deck.
#include "engine/core/EngineTypes.h"
#include "engine/core/MidiBeatClockSender.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/thread/PellorThread.h"

#include <juce_core/juce_core.h>

#include <atomic>

class Sequencer;

/**
    Sends the outgoing MIDI beat clock. Its thread wakes about every millisecond, works
    out where in the current beat the music is (the sequencer's bar phase extrapolated
    from the time it was set, at the sequencer's tempo) and sends the clocks that became
    due since the previous wake-up: clock k of a beat (k = 1 to 23) when the beat phase
    reaches k / 24, the 24th when the next beat line is passed.

    While the clock runs and a master deck plays, the sequencer calls sync() once per
    audio block with the master deck's phase, which corrects the drift between the audio
    clock and the wall clock, holds the clock when it ran ahead and follows nudges.

    MIDI output never leaves from the audio thread: what reset() or sync() would send
    there waits for the clock thread's next pass (a millisecond at most). Everything
    else, the thread's pass included, sends at once. The output is held by counted
    reference, so replacing or removing it while the thread runs is safe.

    Locks: the sender's own lock guards its state; the sequencer's phase lock is taken
    inside it, never the other way round.
*/
class MClockSender : public PellorThread, public virtual zem::refcounted
{
public:
    /** Clocks per quarter note. */
    static constexpr int clocksPerBeat = 24;

    /** A sender on the sequencer's phase; no output, no reference position yet. */
    explicit MClockSender(Sequencer* sequencer);
    /** Stops the thread, waiting without limit. */
    ~MClockSender() override;

    /** Aligns the sender on a bar phase (its fractional part, wrapped into 0..1) without
        sending the clocks of the part of the beat already passed, and forgets the
        master's timing. Audio thread; no allocation. */
    void reset(double phase);
    /** reset(), then MIDI start before any further clock, if there is an output. With
        logOffset the clock thread writes "offset on start" and masterPhase to the debug log
        when it sends the start. */
    void startAt(double phase, bool logOffset, double masterPhase);
    /**
        Locks the sender to the master deck after an audio block: d is how far the
        master's phase moved ahead of the sequencer's in the block (bars), masterPhase
        its bar phase with the output offset, blockSeconds the block's length,
        next16Tempo the master's tempo at its next sixteenth note (-1 unknown) and
        msToNext16 the time to that sixteenth. Audio thread; no allocation.
    */
    void sync(double d, double masterPhase, double blockSeconds, double next16Tempo, double msToNext16,
              bool nudging);
    /** The clock step on a bar phase: sends the clocks due up to it. */
    void idle(double barPhase);
    /** One pass of the thread's loop: sends what the audio thread left, then the clocks
        due now. The thread runs it every millisecond. */
    void tick();

    /** The deck the clock follows; ends a hold. Any thread. */
    void setMasterDeck(EDeck deck);
    /** The bar phase of the last clock step. */
    double getBarPhase() const { return m_barPhase.load(std::memory_order_relaxed); }
    /** The output phase offset, in bars. */
    void setPhaseOffset(double bars) { m_phaseOffset.store(bars, std::memory_order_relaxed); }
    /** Sends clocks until the current beat has its 24, and starts counting a new beat. */
    void sendRemainingClick();

    /** The output that carries the clock (counted); null for none. A pending MIDI start
        not yet sent is dropped. Any thread but the clock thread. */
    void setMidiBeatClockSender(MidiBeatClockSender* sender);
    /** Whether there is an output. Lock-free, for the audio thread. */
    bool hasMidiBeatClockSender() const { return m_hasOutput.load(std::memory_order_acquire); }
    /** Sends MIDI stop to the output, if any, and drops a MIDI start not yet sent. */
    void sendMidiStop();

    /** Clocks counted in the current beat; -1 before the first clock step. */
    int getSentClocks() const { return m_sentClocksSeen.load(std::memory_order_relaxed); }
    /** Whether the sender waits because it ran ahead of the master. */
    bool isHolding() const { return m_hold.load(std::memory_order_relaxed); }

protected:
    void run() override;

private:
    void _sendClock();
    void _flush();
    void _setSentClocks(int count);

    zem::refptr<MidiBeatClockSender> m_output;
    zem::weakptr<Sequencer> m_sequencer;
    int m_sentClocks = -1;
    double m_beatPhase = 0.0;
    double m_wallTime = 0.0;
    std::atomic<double> m_barPhase{0.0};
    double m_audioTime = 0.0;
    double m_currentTempo = 120.0;
    double m_senderPhase = 0.0;
    double m_phaseBase = 0.0;
    double m_targetPhase = 0.0;
    std::atomic<bool> m_hold{false};
    double m_holdTime = 0.0;
    std::atomic<double> m_phaseOffset{0.0};
    juce::CriticalSection m_lock;
    double m_next16Tempo = -1.0;
    double m_timeToNext16 = -1.0;
    double m_holdCountdown = 0.0;
    std::atomic<int> m_masterDeck{DeckNone};
    double m_lastSyncTime = -1.0;
    bool m_nudging = false;
    double m_nudgeTempo = 120.0;

    // The sequencer's phase and its time seen at the previous pass.
    double m_lastBarPhase = -1.0;
    double m_lastBarPhaseTime = -1.0;

    // What the audio thread left for the clock thread to send, in this order.
    bool m_startPending = false;
    int m_owedClocks = 0;
    std::atomic<bool> m_hasOutput{false};
    std::atomic<int> m_sentClocksSeen{-1};

    // Debug lines are written after the lock is released.
    bool m_beatPassed = false;
    double m_beatPassedNew = 0.0;
    double m_beatPassedOld = 0.0;
    bool m_logStartOffset = false;
    double m_startOffset = 0.0;
};
