#pragma once
// The engine's own bar clock: master tempo and bar phase, the MIDI beat clock input, and
// the start, stop and phase of the outgoing MIDI beat clock.
#include "engine/core/EngineTypes.h"
#include "engine/clock/MClockSender.h"
#include "engine/clock/MidiBeatClockHandler.h"
#include "engine/clock/MidiBeatClockSender.h"
#include "engine/clock/SequencerClock.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

class EngineListener;
class EngineWrapper;

/** Told of every new tempo the sequencer is given through setTempo(). */
class TempoListener
{
public:
    /** The new tempo, in beats per minute. */
    virtual void tempoChanged(double tempo) = 0;
    virtual ~TempoListener() = default;
};

/**
    The engine's bar clock. It keeps a master tempo and a bar phase (the position within
    a bar of four beats, 0 <= phase < 1) that run freely from the wall clock when no deck
    leads, follow the master deck while it plays, or follow an incoming MIDI beat clock.
    It also owns the outgoing MIDI beat clock: the clock sender thread (MClockSender), the
    start on the next downbeat, MIDI start and stop, and the master deck's phase handed to
    the sender after every audio block.

    The engine root calls run(), getBarPhase(), getTempo(), setTempo() and setMasterInfo()
    from the audio callback; none of them locks or allocates. Tempo, bar phase and its time
    are one record (SequencerClock) that every thread reads and changes without a lock; the
    start of the outgoing clock (request, armed line, running) is one atomic word, so a start
    firing on the audio thread and a stop or request from a command land in one order. A
    MIDI device calls the MidiBeatClockHandler operations on its input thread, which count
    the incoming clock under a lock of their own; commands come from any thread.
*/
class Sequencer : public Property::Observer, public MidiBeatClockHandler
{
public:
    /** The high-resolution millisecond counter the sequencer and its clock run on. */
    using MillisecondClock = double (*)();

    /** 120 BPM at phase 0, no master deck, no output; the clock thread is not started.
        The thread priority comes from "/Constants/MidiOutputThreadPriority". */
    Sequencer(EngineListener* listener, EngineWrapper* wrapper);
    /** As above, reading time from clock instead of the system's counter; for tests. */
    Sequencer(EngineListener* listener, EngineWrapper* wrapper, MillisecondClock clock);
    /** Stops the clock thread (waiting without limit) and stops observing. */
    ~Sequencer() override;
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    /** Advances the bar phase from the wall clock, unless the master deck drives it, and
        fires a start waiting for the line the phase crossed. Once per audio callback. */
    void run();
    /** The master tempo in beats per minute. */
    double getTempo() const { return m_clock.read().tempo; }
    /** The bar phase. */
    double getBarPhase() const;
    /** When the bar phase was last changed (milliseconds of the clock). */
    double getBarPhaseTime() const;
    /** Sets the bar phase (wrapped into 0..1) at time (milliseconds; -1 for now). */
    void setBarPhase(double phase, double time);
    /** Takes a new tempo (above 0) and tells the tempo listeners; an equal tempo tells
        nobody. flag is not used. The listeners are told on the caller's thread, the audio
        thread among them. */
    void setTempo(double tempo, bool flag);
    /**
        What the render device reported about the master deck after the block: the deck
        (-1 none), its tempo (-1 no usable master, -2 its position was moved in this block
        and only the phase is valid), bar phase, the block's length in seconds, the tempo
        at its next sixteenth (-1 unknown), the milliseconds to that sixteenth (-1
        unknown) and whether it is being nudged. Audio thread, after the render.
    */
    void setMasterInfo(int deck, double tempo, double barPhase, double blockSeconds, double next16Tempo,
                       double msToNext16, bool nudging);

    /** The deck the outgoing clock follows (DeckNone for none); also the clock sender's.
        Only a change, unless force is set. */
    void setMasterDeck(EDeck deck, bool force);
    EDeck getMasterDeck() const { return EDeck(m_masterDeck.load(std::memory_order_relaxed)); }

    /** Asks for a start of the outgoing clock: 1 on the next downbeat, 2 on the next beat
        line, 0 cancels a pending request. a and b are not used. */
    void sendMidiBeatClock(int mode, double a, double b);
    /** Sends MIDI stop, if there is an output, and marks the clock output stopped; the
        clock thread keeps running. */
    void sendMidiStop();
    /** Stores the stop flag. */
    void stopSequencer(bool flag);
    bool isSequencerStopped() const { return m_stopFlag.load(std::memory_order_relaxed); }

    /** Shifts the outgoing clock against the master's phase, in bars. */
    void setMidiBeatClockOutputPhaseOffset(double bars);
    /** Shifts the phase taken from an incoming clock, in bars. */
    void setMidiBeatClockInputPhaseOffset(double bars);
    /** With free-wheel mode on, an incoming MIDI stop is not reported. */
    void setMBCFreeWheelMode(bool on);

    /** phase := its fractional part, plus 1 when negative (0 <= phase < 1). */
    static void normalizePhase(double& phase);
    /** Which quarter line (0 the bar line, 1 to 3) the phase crossed going from oldPhase
        to newPhase, either way; -1 for none. Both are wrapped into 0..1 first. */
    static int getPulseBeatMaster(double newPhase, double oldPhase);
    /** Fires a pending start when its line, quarter, was crossed. */
    void waitForDownbeat(int quarter);

    /** Room for tempo listeners. */
    static constexpr int tempoListenerCount = 8;
    /** Adds a tempo listener in the first free place (the order of telling); refused
        with a warning when all places are taken. */
    void addTempoListener(TempoListener* listener);
    /** Removes every entry of a tempo listener; once it returns, the listener is told
        nothing more. Waits for a telling under way: not from within tempoChanged(). */
    void removeTempoListener(TempoListener* listener);

    /** Puts the bar phase at phase (unless -1) and takes tempo (0 < tempo < 350) from
        the incoming clock. */
    void midiInQuarter(double tempo, double phase);
    /** The tempo measured from the incoming clock; 0 before the first quarter. */
    double getEstimatedInputTempo() const { return m_estimatedInputTempo.load(std::memory_order_relaxed); }

    /** Whether the outgoing clock was started and not stopped since. */
    bool isClockOutputRunning() const { return _startState().running; }
    /** The pending start request: 0 none, 1 next downbeat, 2 next beat line. */
    int getStartRequest() const { return _startState().request; }
    /** The clock sender (owned). */
    MClockSender* getClockSender() const { return m_clockSender.get(); }
    /** The thread priority the clock thread is started with. */
    int getThreadPriority() const { return m_threadPriority; }
    /** Now, in milliseconds of the clock the sequencer runs on. */
    double now() const { return m_now(); }

    // MidiBeatClockHandler
    void midiBeatClockStatus(MidiBeatClockHandler::Status status) override;
    void midiBeatClock(double time, double extra) override;
    void setMidiBeatClockSender(MidiBeatClockSender* sender) override;

    // Property::Observer: the priority is read once, at construction.
    void translatorChanged(Property*, Translator*) override {}
    void stateChanged(Property*) override {}

private:
    friend class MClockSender;

    /** The start of the outgoing clock, packed into m_startState. */
    struct StartState
    {
        int request = 0;      // 0 none, 1 next downbeat, 2 next beat line
        int armed = -1;       // the last quarter line crossed while a start was requested
        bool running = false; // the clock output was started and not stopped since
    };
    static std::uint32_t _pack(const StartState& state);
    static StartState _unpack(std::uint32_t word);
    StartState _startState() const { return _unpack(m_startState.load(std::memory_order_acquire)); }
    /** Applies change(StartState&) to the start word as one step; change returns false to
        leave it. Returns whether it changed the word, and the state before in before. */
    template <typename Change>
    bool _changeStartState(Change&& change, StartState* before = nullptr);
    /** Armed quarter := quarter, the rest unchanged. */
    void _arm(int quarter);

    bool _clocking() const;
    bool _deckIsPlaying(int deck) const;
    /** Master deck := deck; the clock sender's too when it changed, or always. */
    void _setMasterDeck(int deck, bool always);
    /** The phase setter; returns the clock's reading afterwards. */
    SequencerClock::Reading _setBarPhase(double phase, double time);
    SequencerClock::Reading _clockReading() const { return m_clock.read(); }
    /** The tempo, stored directly: the tempo listeners are not told. */
    void _storeTempo(double tempo);
    int _lastReportedDeck() const { return m_lastReportedDeck.load(std::memory_order_relaxed); }
    void _readThreadPriority(EngineListener* listener);

    MillisecondClock m_now;
    SequencerClock m_clock;
    // The audio thread's own: the master's phase as last taken.
    double m_masterPhase = 0.0;
    zem::refptr<MClockSender> m_clockSender;
    std::atomic<double> m_outputPhaseOffset {0.0};
    std::atomic<double> m_inputPhaseOffset {0.0};
    std::atomic<bool> m_stopFlag {false};
    std::atomic<int> m_masterDeck {DeckNone};
    std::atomic<int> m_lastReportedDeck {DeckNone};
    std::atomic<std::uint32_t> m_startState;

    // Places of the tempo listeners: the audio thread tells them without a lock; a removal
    // waits until no telling is under way (m_tellingTempo), off the audio thread.
    std::array<std::atomic<TempoListener*>, tempoListenerCount> m_tempoListeners {};
    std::atomic<int> m_tellingTempo {0};
    std::mutex m_tempoListenersControl;

    zem::weakptr<EngineListener> m_listener;
    zem::weakptr<EngineWrapper> m_wrapper;
    zem::refptr<Property> m_threadPriorityProperty;
    int m_threadPriority = 10;

    // The incoming clock, counted on the MIDI input thread under m_midiInLock.
    std::mutex m_midiInLock;
    int m_midiInClockCount = -1;
    int m_savedClockCount = -1;
    bool m_midiInRunning = false;
    // The time of the last quarter line, NaN before the first: a clock's times count from the
    // machine's boot, and a made-up zero would measure a tempo from it on a machine just started.
    double m_lastQuarterTime = std::numeric_limits<double>::quiet_NaN();
    std::atomic<double> m_estimatedInputTempo {0.0};

    std::atomic<bool> m_freeWheelMode {false};

    // Serialises starting and stopping the clock thread (never taken on the audio thread).
    std::mutex m_threadControl;
};
