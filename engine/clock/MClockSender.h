#pragma once
// The outgoing MIDI beat clock: a worker thread that sends 24 timing clocks per quarter
// note, placed on the sequencer's bar phase and locked to the master deck.
#include "engine/core/EngineTypes.h"
#include "engine/clock/MidiBeatClockSender.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/thread/PellorThread.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

    The audio thread takes no lock here and sends nothing. sync(), reset() and startAt()
    do there what the next block needs at once (the drift correction and the sequencer's
    new phase) and hand the rest to the clock thread in one sequence-counted record,
    which its next pass takes in (a millisecond at most): the hold, the clock step and
    MIDI start. Called on any other thread they take it in themselves before returning.

    Locks, never taken on the audio thread: the send lock orders the messages to the
    output (a stop never overtakes a start or clock it follows) and is the outer one;
    the state lock guards the clock's counting and is never held while a message goes
    out, so a slow MIDI port delays only the thread that sends to it. The output is held
    by counted reference and replaced under both locks, so nothing is sent to an output
    after it was replaced.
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
        master's timing. No lock or allocation on the audio thread. */
    void reset(double phase);
    /** reset(), then MIDI start before any further clock, if there is an output and the
        sequencer's clock output still runs when it goes out (a stop that overtook it
        drops it). With logOffset "offset on start" and masterPhase go to the debug log
        when the start goes out. */
    void startAt(double phase, bool logOffset, double masterPhase);
    /**
        Locks the sender to the master deck after an audio block: d is how far the
        master's phase moved ahead of the sequencer's in the block (bars), masterPhase
        its bar phase with the output offset, blockSeconds the block's length,
        next16Tempo the master's tempo at its next sixteenth note (-1 unknown) and
        msToNext16 the time to that sixteenth. The sequencer takes the master's phase
        (drift-corrected) at once. No lock or allocation on the audio thread.
    */
    void sync(double d, double masterPhase, double blockSeconds, double next16Tempo, double msToNext16, bool nudging);
    /** The clock step on a bar phase: sends the clocks due up to it. Not on the audio thread. */
    void idle(double barPhase);
    /** One pass of the thread's loop: takes in what the audio thread handed over, then
        sends the clocks due now. The thread runs it every millisecond. */
    void tick();

    /** The deck the clock follows; ends a hold. Any thread, lock-free. */
    void setMasterDeck(EDeck deck);
    /** The bar phase of the last clock step. */
    double getBarPhase() const { return m_barPhase.load(std::memory_order_relaxed); }
    /** The output phase offset, in bars. */
    void setPhaseOffset(double bars) { m_phaseOffset.store(bars, std::memory_order_relaxed); }
    /** Sends clocks until the current beat has its 24, and starts counting a new beat. */
    void sendRemainingClick();

    /** The output that carries the clock (counted); null for none. A MIDI start not yet
        sent is dropped. Any thread but the clock thread and the audio thread. */
    void setMidiBeatClockSender(MidiBeatClockSender* sender);
    /** Whether there is an output. Lock-free, for the audio thread. */
    bool hasMidiBeatClockSender() const { return m_hasOutput.load(std::memory_order_acquire); }
    /** Sends MIDI stop to the output, if any, and drops a MIDI start not yet sent. */
    void sendMidiStop();

    /** Clocks counted in the current beat; -1 before the first clock step. */
    int getSentClocks() const { return m_sentClocksSeen.load(std::memory_order_relaxed); }
    /** Whether the sender waits because it ran ahead of the master. */
    bool isHolding() const
    {
        return m_hold.load(std::memory_order_relaxed)
            && m_holdMasterSerial.load(std::memory_order_relaxed) == m_masterSerial.load(std::memory_order_relaxed);
    }

protected:
    void run() override;

private:
    /**
        What the audio thread hands the clock thread: counts of the resets, starts and
        syncs so far with what the last of each brought, and the master's latest timing.
        Several between two passes fold into one: a reset voids the syncs before it, and
        the syncs' moves add up in target.
    */
    struct Handover
    {
        std::uint32_t resets = 0;
        std::uint32_t starts = 0;
        std::uint32_t syncs = 0;
        std::uint32_t syncsAtReset = 0;
        std::uint32_t masterSerial = 0; // setMasterDeck calls seen by the last sync
        bool logStart = false;
        bool nudging = false;
        double resetPhase = 0.0;
        double startOffset = 0.0;
        double target = 0.0;  // bars the master moved since the last reset, corrections included
        double phase = 0.0;   // the sequencer's phase set by the last sync
        double stamp = 0.0;   // and its time
        double tempo = 120.0; // the sequencer's tempo after the last sync
        double next16Tempo = -1.0;
        double timeToNext16 = -1.0;
        double nudgeTempo = 120.0;
    };

    /** A record one thread writes whole and others copy whole, without a lock: a copy
        taken while a write is under way is told so and taken again. */
    template <typename T>
    class SequencedRecord
    {
        static_assert(std::is_trivially_copyable<T>::value, "copied as words");

    public:
        SequencedRecord() { write(T()); }
        /** By one thread at a time; never waits. */
        void write(const T& value) noexcept
        {
            std::array<std::uint64_t, wordCount> words {};
            std::memcpy(words.data(), &value, sizeof(T));
            const std::uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
            m_sequence.store(sequence + 1, std::memory_order_relaxed);
            // Release stores: whoever reads one of these words also sees the odd sequence.
            for (std::size_t i = 0; i < wordCount; ++i)
                m_words[i].store(words[i], std::memory_order_release);
            m_sequence.store(sequence + 2, std::memory_order_release);
        }
        /** False when a write was under way: the value is then of no use. */
        bool tryRead(T& value) const noexcept
        {
            const std::uint32_t sequence = m_sequence.load(std::memory_order_acquire);
            if ((sequence & 1u) != 0)
                return false;
            std::array<std::uint64_t, wordCount> words {};
            // Acquire loads: the check below cannot move before them.
            for (std::size_t i = 0; i < wordCount; ++i)
                words[i] = m_words[i].load(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) != sequence)
                return false;
            std::memcpy(static_cast<void*>(&value), words.data(), sizeof(T));
            return true;
        }

    private:
        static constexpr std::size_t wordCount = (sizeof(T) + 7) / 8;
        std::atomic<std::uint32_t> m_sequence {0};
        std::array<std::atomic<std::uint64_t>, wordCount> m_words;
    };

    /** What a pass owes the output, taken under the state lock and sent after it. */
    struct Owed
    {
        bool start = false;
        int clocks = 0;
        bool logStart = false;
        double startOffset = 0.0;
        bool beatPassed = false;
        double beatNew = 0.0;
        double beatOld = 0.0;
    };

    // The audio thread's side.
    void _handOver();

    // Under the state lock.
    Handover _latestHandover() const;
    void _takeIn(const Handover& handover);
    void _alignOn(double phase);
    void _step(double barPhase);
    void _sendClock();
    void _setSentClocks(int count);
    void _dropStart();
    Owed _takeOwed();

    // Under the send lock, after the state lock was released.
    /** Returns whether MIDI start went out. */
    bool _send(const Owed& owed);
    /** Takes in the handover at once and sends what it brought (off the audio thread). */
    void _takeInNow();

    zem::weakptr<Sequencer> m_sequencer;
    std::atomic<double> m_phaseOffset {0.0};
    std::atomic<int> m_masterDeck {DeckNone};
    // Counts setMasterDeck() calls: a hold ends when one comes after the sync that began it.
    std::atomic<std::uint32_t> m_masterSerial {0};

    // Written by the thread that runs the audio blocks only (sync, reset, startAt).
    Handover m_written;
    double m_wallTime = 0.0;
    double m_audioTime = 0.0;
    double m_lastSyncTime = -1.0;
    SequencedRecord<Handover> m_handover;

    // The clock's counting, under the state lock.
    juce::CriticalSection m_lock;
    Handover m_taken;
    int m_sentClocks = -1;
    double m_beatPhase = 0.0;
    std::atomic<double> m_barPhase {0.0};
    double m_currentTempo = 120.0;
    double m_senderPhase = 0.0;
    double m_phaseBase = 0.0;
    double m_targetPhase = 0.0;
    std::atomic<bool> m_hold {false};
    std::atomic<std::uint32_t> m_holdMasterSerial {0};
    double m_holdTime = 0.0;
    double m_holdCountdown = 0.0;
    double m_next16Tempo = -1.0;
    double m_timeToNext16 = -1.0;
    bool m_nudging = false;
    double m_nudgeTempo = 120.0;
    // The sequencer's phase and its time seen at the previous pass.
    double m_lastBarPhase = -1.0;
    double m_lastBarPhaseTime = -1.0;
    Owed m_owed;
    std::atomic<int> m_sentClocksSeen {-1};

    // The output, replaced under both locks; read under either.
    juce::CriticalSection m_sendLock;
    zem::refptr<MidiBeatClockSender> m_output;
    std::atomic<bool> m_hasOutput {false};
};
