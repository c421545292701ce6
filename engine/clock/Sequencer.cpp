/*
 * Keeps the bar phase and tempo behind the outgoing MIDI beat clock, and takes both from an
 * incoming one. In the audio block run() advances the phase by the time elapsed, unless clocks go
 * out for a playing master deck: then setMasterInfo() passes that deck's phase to the clock
 * sender. A start is first only a request in the atomic start word; the audio block looks for the
 * quarter line just crossed, and waitForDownbeat() turns the request into a start. Phase, its time
 * and the tempo change together in m_clock. m_threadControl guards the clock thread's start and
 * stop, m_midiInLock the counting of incoming clocks.
 */
#include "engine/clock/Sequencer.h"

#include "engine/clock/BarPhase.h"
#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "engine/api/EngineWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/StringTranslator.h"

#include <QString>
#include <QtGlobal>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

namespace {

const char* const threadPriorityPath = "/Constants/MidiOutputThreadPriority";
/** The clock thread's priority when the constant holds no usable value. */
constexpr int defaultThreadPriority = 10;

} // namespace

Sequencer::Sequencer(EngineListener* listener, EngineWrapper* wrapper)
    : Sequencer(listener, wrapper, nullptr)
{
}

// m_clock's first reading calls m_now, so m_now has to be declared before m_clock in the class. A
// null clock selects JUCE's millisecond counter. The phase starts at 0 and the tempo at 120.
Sequencer::Sequencer(EngineListener* listener, EngineWrapper* wrapper, MillisecondClock clock)
    : m_now(clock != nullptr ? clock : &juce::Time::getMillisecondCounterHiRes)
    , m_clock(SequencerClock::Reading {120.0, 0.0, m_now()})
    , m_startState(_pack(StartState()))
    , m_listener(listener)
    , m_wrapper(wrapper)
{
    m_clockSender = new MClockSender(this);
    // Only reads the setting. The thread itself starts in setMidiBeatClockSender(), when there is
    // an output to send to.
    _readThreadPriority(listener);
}

// The clock thread is stopped first, with no time limit, because its passes read this sequencer's
// phase and tempo. The lock keeps a concurrent setMidiBeatClockSender() from starting or stopping
// it meanwhile.
Sequencer::~Sequencer()
{
    {
        std::lock_guard<std::mutex> control(m_threadControl);
        m_clockSender->stopThread(-1);
    }
    if (m_threadPriorityProperty)
        m_threadPriorityProperty->removeObserver(this);
    m_threadPriorityProperty.reset();
    m_listener.reset();
    m_wrapper.reset();
    m_clockSender.reset();
}

// Every early return leaves m_threadPriority as it was. Surrounding blanks are allowed, so " 7 "
// gives 7, while "11" or "high" is reported and not used.
void Sequencer::_readThreadPriority(EngineListener* listener)
{
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    if (map == nullptr)
        return;
    m_threadPriorityProperty = map->getProperty(threadPriorityPath);
    if (!m_threadPriorityProperty)
        return;
    m_threadPriorityProperty->addObserver(this);
    auto* text = dynamic_cast<StringTranslator*>(m_threadPriorityProperty->translator());
    if (text == nullptr)
        return;
    const QString value = text->string().trimmed();
    // An empty setting counts as not set and brings no warning.
    if (value.isEmpty())
        return;
    bool ok = false;
    const int priority = value.toInt(&ok);
    // ok has to be tested as well as the range: toInt() returns 0 for text that is no number, and
    // 0 would pass as a priority.
    if (!ok || priority < -1 || priority > 10) {
        qCWarning(lcEngine,
                  "Sequencer::Sequencer(EngineListener *, EngineWrapper *): %s is \"%s\", not a priority from -1 to "
                  "10; the clock thread runs at %d",
                  threadPriorityPath, qPrintable(value), defaultThreadPriority);
        return;
    }
    m_threadPriority = priority;
}

// ---------------------------------------------------------------------------------------
// The start word

std::uint32_t Sequencer::_pack(const StartState& state)
{
    // Bits 0 and 1 hold the request, bits 2 to 4 the armed quarter plus one, bit 5 the running
    // flag. The added one lets -1 (not armed) be stored as 0. Request 1, armed 3, not running
    // gives 1 + (4 << 2) = 17.
    return std::uint32_t(state.request & 3) | (std::uint32_t(state.armed + 1) & 7u) << 2
        | (state.running ? 1u << 5 : 0u);
}

// The reverse of _pack(): 17 gives request 17 & 3 = 1, armed (17 >> 2) - 1 = 3, not running.
Sequencer::StartState Sequencer::_unpack(std::uint32_t word)
{
    StartState state;
    state.request = int(word & 3u);
    state.armed = int((word >> 2) & 7u) - 1;
    state.running = (word & (1u << 5)) != 0;
    return state;
}

// Applies change to the whole start state in one atomic step, without a lock, so the audio thread
// can use it too. change may run several times and must therefore touch nothing but its argument;
// returning false leaves the word alone. before receives the state that the last attempt judged,
// also when change refused it.
template <typename Change>
bool Sequencer::_changeStartState(Change&& change, StartState* before)
{
    std::uint32_t word = m_startState.load(std::memory_order_acquire);
    for (;;) {
        StartState state = _unpack(word);
        if (before != nullptr)
            *before = state;
        if (!change(state))
            return false;
        // A failed exchange loads the current word into word, so the next round judges the new
        // state and not the outdated one.
        if (m_startState.compare_exchange_weak(word, _pack(state), std::memory_order_acq_rel,
                                               std::memory_order_acquire))
            return true;
    }
}

void Sequencer::_arm(int quarter)
{
    _changeStartState([quarter](StartState& state) {
        if (state.armed == quarter)
            return false;
        state.armed = quarter;
        return true;
    });
}

// ---------------------------------------------------------------------------------------
// Phase and tempo

void Sequencer::normalizePhase(double& phase)
{
    phase = wrapPhase(phase);
}

double Sequencer::getBarPhase() const
{
    return m_clock.read().barPhase;
}

double Sequencer::getBarPhaseTime() const
{
    return m_clock.read().barPhaseTime;
}

// A phase that is not finite is dropped here, since every later phase is computed from the stored
// one.
void Sequencer::setBarPhase(double phase, double time)
{
    if (!std::isfinite(phase))
        return;
    _setBarPhase(phase, time);
}

// Takes phase and time in one update. A time of -1.0 stands for now.
SequencerClock::Reading Sequencer::_setBarPhase(double phase, double time)
{
    const double p = wrapPhase(phase);
    const double t = time == -1.0 ? now() : time;
    return m_clock.update([p, t](SequencerClock::Reading& reading) {
        if (p == reading.barPhase)
            return false;
        reading.barPhase = p;
        // The stored time never goes back: a phase that comes with an older time is taken, but
        // keeps the later time already there.
        if (t > reading.barPhaseTime)
            reading.barPhaseTime = t;
        return true;
    });
}

// Unlike setTempo() this tells no tempo listener. setMasterInfo() uses it to follow the master's
// tempo.
void Sequencer::_storeTempo(double tempo)
{
    m_clock.update([tempo](SequencerClock::Reading& reading) {
        if (reading.tempo == tempo)
            return false;
        reading.tempo = tempo;
        return true;
    });
}

void Sequencer::setTempo(double tempo, bool)
{
    // No tempo would stop the bar clock and divide by zero where a bar's length is needed.
    if (!(tempo > 0.0) || !std::isfinite(tempo)) {
        // Written as not above 0 so that NaN is refused too. The refusal is logged only off the
        // real-time thread, where formatting and writing a message may take its time.
        if (!zem::thread::RealTimeThread::isCurrent())
            qCWarning(lcEngine, "void Sequencer::setTempo(double, bool): the tempo %g is not above 0; kept %g", tempo,
                      getTempo());
        return;
    }
    bool changed = false;
    m_clock.update([tempo, &changed](SequencerClock::Reading& reading) {
        changed = reading.tempo != tempo;
        if (changed)
            reading.tempo = tempo;
        return changed;
    });
    if (!changed)
        return;
    // Counted while telling, so that a removal can wait until its listener is told no more.
    m_tellingTempo.fetch_add(1);
    // The places are read without the mutex, so tempoChanged() runs on whichever thread set the
    // tempo. The count goes up before the first place is read, and removal clears the place before
    // it reads the count: either this loop finds the place empty or the removal sees the count and
    // waits.
    for (std::atomic<TempoListener*>& place : m_tempoListeners)
        if (TempoListener* listener = place.load())
            listener->tempoChanged(tempo);
    m_tellingTempo.fetch_sub(1);
}

// Takes the first empty place. A listener added twice holds two places and is told twice; one
// removal clears both.
void Sequencer::addTempoListener(TempoListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> control(m_tempoListenersControl);
    for (std::atomic<TempoListener*>& place : m_tempoListeners) {
        if (place.load() == nullptr) {
            place.store(listener);
            return;
        }
    }
    qCWarning(lcEngine,
              "void Sequencer::addTempoListener(TempoListener *): all %d places are taken; the listener is not added",
              tempoListenerCount);
}

// After this returns the listener is told no more and may be destroyed. It must not be called from
// within tempoChanged(): the count would include that very call, and the wait would not end.
void Sequencer::removeTempoListener(TempoListener* listener)
{
    std::lock_guard<std::mutex> control(m_tempoListenersControl);
    for (std::atomic<TempoListener*>& place : m_tempoListeners)
        if (place.load() == listener)
            place.store(nullptr);
    // A telling that began before may still hold the listener.
    while (m_tellingTempo.load() != 0)
        std::this_thread::yield();
}

// Returns the quarter line between two phases, whichever way it was crossed: 0 for the bar line, 1
// to 3 for the lines at 0.25, 0.5 and 0.75, -1 for none. From 0.24 to 0.26 gives 1, from 0.99 to
// 0.01 gives 0.
int Sequencer::getPulseBeatMaster(double newPhase, double oldPhase)
{
    // Both wrapped: a negative output offset must find the lines a positive one finds.
    const double a = wrapPhase(newPhase);
    const double b = wrapPhase(oldPhase);
    if (a < 0.25 && b > 0.75)
        return 0;
    if (b < 0.25 && a > 0.75)
        return 0;
    if (b < 0.25 && a > 0.25)
        return 1;
    if (a < 0.25 && b > 0.25)
        return 1;
    if (b < 0.5 && a > 0.5)
        return 2;
    if (a < 0.5 && b > 0.5)
        return 2;
    if (b < 0.75 && a > 0.75)
        return 3;
    if (b > 0.75 && a < 0.75)
        return 3;
    return -1;
}

// ---------------------------------------------------------------------------------------
// The audio block

bool Sequencer::_clocking() const
{
    return m_clockSender->hasMidiBeatClockSender() && isClockOutputRunning();
}

bool Sequencer::_deckIsPlaying(int deck) const
{
    // The counted reference keeps the wrapper alive during the call. Without a wrapper no deck
    // counts as playing.
    zem::refptr<EngineWrapper> wrapper(m_wrapper.get());
    return wrapper && wrapper->deckIsPlaying(deck);
}

// Lets the phase run on by itself at the current tempo, from the time it was last set. A pending
// start request keeps this active even while the master plays.
void Sequencer::run()
{
    const int master = m_masterDeck.load(std::memory_order_relaxed);
    // The playing master deck drives the phase through setMasterInfo().
    if (getStartRequest() == 0 && _clocking() && master != DeckNone && _deckIsPlaying(master))
        return;

    const double time = now();
    bool advanced = false;
    double old = 0.0;
    double raw = 0.0;
    m_clock.update([&](SequencerClock::Reading& reading) {
        const double elapsed = time - reading.barPhaseTime;
        advanced = elapsed > 0.0;
        if (!advanced)
            return false;
        old = reading.barPhase;
        raw = old + barsIn(elapsed, reading.tempo);
        const double p = wrapPhase(raw);
        // When the step is too small to change the phase, the time stays as it is too, so the
        // elapsed time is not lost but counts in the next block.
        if (!std::isfinite(raw) || p == reading.barPhase)
            return false;
        reading.barPhase = p;
        reading.barPhaseTime = time;
        return true;
    });
    if (!advanced)
        return;

    if (m_masterDeck.load(std::memory_order_relaxed) == DeckNone && getStartRequest() != 0) {
        // The offset is added to both ends of the step, so the line found is one of the outgoing
        // clock's phase and not of the sequencer's own.
        const double offset = m_outputPhaseOffset.load(std::memory_order_relaxed);
        const int quarter = getPulseBeatMaster(raw + offset, old + offset);
        if (quarter != -1)
            _arm(quarter);
        const int request = getStartRequest();
        if (request == 1 || request == 2)
            waitForDownbeat(quarter);
    }
}

void Sequencer::waitForDownbeat(int quarter)
{
    StartState before;
    const bool fired = _changeStartState(
        [quarter](StartState& state) {
            const bool fire = (state.request == 1 && quarter == 0 && state.armed != -1)
                || (state.request == 2 && state.armed != -1 && state.armed != quarter && quarter != -1);
            if (!fire)
                return false;
            // Running before the sender hears of the start: it sends MIDI start only while
            // the output runs, so a stop that overtakes this start drops it.
            state = StartState();
            state.running = true;
            return true;
        },
        &before);
    if (!fired)
        return;

    // The clock thread runs whenever there is an output (setMidiBeatClockSender), so it is
    // never started here, on the audio thread; without an output it would send nothing.
    const bool masterSet = m_masterDeck.load(std::memory_order_relaxed) != DeckNone;
    // m_masterPhase already contains the output offset; the sequencer's own phase does not, so it
    // is added there.
    const double startPhase =
        masterSet ? m_masterPhase : getBarPhase() + m_outputPhaseOffset.load(std::memory_order_relaxed);
    m_clockSender->startAt(startPhase, before.request == 1, m_masterPhase);

    // With a master the stored phase includes the output offset, because setMasterInfo() measures
    // the distance it gives to sync() against a master phase that includes it.
    if (masterSet)
        _setBarPhase(m_masterPhase, now());
    if (zem::refptr<EngineListener> listener = m_listener.get())
        listener->waitingForDownbeat(false);
}

// With always set, the sender is told even when the deck stays the same, which ends a hold.
void Sequencer::_setMasterDeck(int deck, bool always)
{
    const bool changed = m_masterDeck.exchange(deck, std::memory_order_relaxed) != deck;
    if (changed || always)
        m_clockSender->setMasterDeck(EDeck(deck));
}

// Takes the master's report for one block. Besides a real tempo, -1 releases the master deck, and
// -2 restarts the clock: at once near the bar line, otherwise through a start request. With a
// start pending, the deck's phase is only followed until its line comes; with none pending, the
// sender is locked to it.
void Sequencer::setMasterInfo(int deck, double tempo, double barPhase, double blockSeconds, double next16Tempo,
                              double msToNext16, bool nudging)
{
    if (!std::isfinite(barPhase) || !std::isfinite(tempo))
        return;
    // With no clock going out there is nothing to lock, so the sequencer simply takes the deck's
    // phase, without the output offset.
    if (deck != DeckNone && tempo > 0.0 && !_clocking())
        _setBarPhase(barPhase, now());
    m_lastReportedDeck.store(deck, std::memory_order_relaxed);

    const double offset = m_outputPhaseOffset.load(std::memory_order_relaxed);
    bool followPhase = false;
    if (tempo == -1.0) {
        if (m_masterDeck.load(std::memory_order_relaxed) != DeckNone)
            _setMasterDeck(DeckNone, true);
    } else if (_clocking() && deck != DeckNone) {
        const bool requested = getStartRequest() != 0;
        if (tempo == -2.0 || m_masterDeck.load(std::memory_order_relaxed) == DeckNone) {
            if (requested) {
                followPhase = true;
            } else {
                const double p = wrapPhase(barPhase + offset);
                // Within 0.05 bars of the line on either side counts as on it: phase 0.96 with
                // offset 0.01 gives 0.97 and restarts now, 0.5 waits for a bar line.
                if (tempo == -2.0 && (p < 0.05 || p > 0.95)) {
                    // Moved onto the bar line: the clock restarts in this block.
                    _setMasterDeck(deck, true);
                    // Request 1 with a quarter armed is what waitForDownbeat(0) needs to fire
                    // immediately.
                    _changeStartState([](StartState& state) {
                        state.request = 1;
                        state.armed = 3;
                        return true;
                    });
                    // Has to be set before the call, which starts the sender on this phase.
                    m_masterPhase = p;
                    waitForDownbeat(0);
                    return;
                }
                // Not armed, so the first line crossed only arms and the start falls on a later
                // bar line.
                _changeStartState([](StartState& state) {
                    state.request = 1;
                    state.armed = -1;
                    return true;
                });
                _setMasterDeck(deck, false);
                return;
            }
        } else {
            followPhase = requested;
        }
    }

    if (followPhase) {
        // The previous phase is kept before it is overwritten, because the crossed line is found
        // from the pair.
        const double previous = m_masterPhase;
        m_masterPhase = wrapPhase(barPhase + offset);
        _setMasterDeck(deck, false);
        const int quarter = getPulseBeatMaster(m_masterPhase, previous);
        // Judged before arming. The other way round the armed quarter would equal the crossed one,
        // and request 2, which needs them to differ, could not fire.
        waitForDownbeat(quarter);
        if (quarter != -1)
            _arm(quarter);
        return;
    }

    if (tempo == -2.0 && m_masterDeck.load(std::memory_order_relaxed) != DeckNone)
        _setMasterDeck(DeckNone, true);

    // Read again, because the steps above may have changed the master deck.
    const int master = m_masterDeck.load(std::memory_order_relaxed);
    // A master without a tempo has no bar length: nothing to lock the clock to.
    if (tempo > 0.0 && _clocking() && master != DeckNone && _deckIsPlaying(master)) {
        const double pf = wrapPhase(barPhase + offset);
        double t16 = msToNext16;
        // Turns the offset from bars into milliseconds. At tempo 120 a bar lasts 60000 / 30 = 2000
        // ms, so 0.01 bars add 20 ms. A time of -1 is unknown and gets no offset.
        if (msToNext16 != -1.0)
            t16 += offset * 60000.0 / (0.25 * tempo);
        // The master has not moved since the last block, so there is no movement to pass on.
        if (pf == m_masterPhase)
            return;
        // The distance forward around the bar: from 0.98 to 0.02 it is 1 + 0.02 - 0.98 = 0.04. A
        // step back shows as a large value, 0.50 to 0.45 as 0.95, so the test below catches jumps
        // both ways.
        const double ahead = pf >= m_masterPhase ? pf - m_masterPhase : 1.0 + pf - m_masterPhase;
        if (!nudging && ahead > 0.27) {
            // The master jumped: the clock restarts on its next downbeat.
            const bool requested = _changeStartState([](StartState& state) {
                if (state.request != 0)
                    return false;
                state.request = 1;
                state.armed = -1;
                return true;
            });
            if (requested)
                m_masterPhase = pf;
            return;
        }
        m_masterPhase = pf;
        const double s = getBarPhase();
        // Also measured forward around the bar, so d is at least 0: master at 0.02 and sequencer
        // at 0.99 give 0.03.
        const double d = pf >= s ? pf - s : 1.0 + pf - s;
        // Stored before sync(), which hands the sequencer's tempo on to the clock thread.
        _storeTempo(tempo);
        m_clockSender->sync(d, pf, blockSeconds, next16Tempo, std::max(0.0, t16), nudging);
        return;
    }
    // The master is not playing or no clock goes out: its tempo is still taken, unless a start is
    // pending.
    if (master != DeckNone && getStartRequest() == 0 && tempo > 0.0)
        _storeTempo(tempo);
}

// ---------------------------------------------------------------------------------------
// Commands

void Sequencer::setMasterDeck(EDeck deck, bool force)
{
    if (deck < DeckNone || deck > Deck4) {
        qCWarning(lcEngine, "void Sequencer::setMasterDeck(EDeck, bool): there is no deck %d; the master deck stays %d",
                  int(deck), int(getMasterDeck()));
        return;
    }
    if (deck != m_masterDeck.load(std::memory_order_relaxed) || force)
        _setMasterDeck(deck, true);
}

// Mode 0 withdraws a pending start, 1 asks for one on a bar line, 2 for one on a quarter line. The
// running flag is left alone, so clocks already going out continue until the start fires.
void Sequencer::sendMidiBeatClock(int mode, double, double)
{
    if (mode < 0 || mode > 2) {
        qCWarning(lcEngine,
                  "void Sequencer::sendMidiBeatClock(int, double, double): %d is no start request (0, 1 or 2); "
                  "ignored",
                  mode);
        return;
    }
    _changeStartState([mode](StartState& state) {
        state.armed = -1;
        state.request = mode;
        return true;
    });
}

void Sequencer::sendMidiStop()
{
    // A stop pressed while a start waits for its downbeat means the start is off too.
    StartState before;
    // Cleared before the sender is told to stop: a start handed over earlier but not yet sent then
    // finds the output no longer running and is dropped.
    _changeStartState(
        [](StartState& state) {
            state = StartState();
            return true;
        },
        &before);
    m_clockSender->sendMidiStop();
    // The listener hears that the waiting is over only if a start was in fact pending.
    if (before.request != 0)
        if (zem::refptr<EngineListener> listener = m_listener.get())
            listener->waitingForDownbeat(false);
}

void Sequencer::stopSequencer(bool flag)
{
    m_stopFlag.store(flag, std::memory_order_relaxed);
}

void Sequencer::setMidiBeatClockOutputPhaseOffset(double bars)
{
    if (!std::isfinite(bars)) {
        qCWarning(lcEngine, "void Sequencer::setMidiBeatClockOutputPhaseOffset(double): %g bars is no offset; ignored",
                  bars);
        return;
    }
    // Kept in both places: here for finding the lines and the master's phase, in the sender for
    // its own clock steps.
    m_outputPhaseOffset.store(bars, std::memory_order_relaxed);
    m_clockSender->setPhaseOffset(bars);
}

void Sequencer::setMidiBeatClockInputPhaseOffset(double bars)
{
    if (!std::isfinite(bars)) {
        qCWarning(lcEngine, "void Sequencer::setMidiBeatClockInputPhaseOffset(double): %g bars is no offset; ignored",
                  bars);
        return;
    }
    m_inputPhaseOffset.store(bars, std::memory_order_relaxed);
}

void Sequencer::setMBCFreeWheelMode(bool on)
{
    m_freeWheelMode.store(on, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// The incoming clock

void Sequencer::midiBeatClockStatus(MidiBeatClockHandler::Status status)
{
    bool stopReceived = false;
    {
        std::lock_guard<std::mutex> lock(m_midiInLock);
        switch (status) {
        case MidiBeatClockHandler::Start:
            // -1 means no clock counted yet; midiBeatClock() treats the next one as the bar line.
            m_savedClockCount = -1;
            m_midiInClockCount = -1;
            // NaN marks that no quarter has been timed, so the pause before the start is not
            // measured as a quarter note.
            m_lastQuarterTime = std::numeric_limits<double>::quiet_NaN();
            m_midiInRunning = true;
            break;
        case MidiBeatClockHandler::Continue:
            // A continue while running is ignored; otherwise the count would jump back to the one
            // saved at the last stop.
            if (m_midiInRunning)
                break;
            m_midiInClockCount = m_savedClockCount;
            m_lastQuarterTime = std::numeric_limits<double>::quiet_NaN();
            m_midiInRunning = true;
            break;
        case MidiBeatClockHandler::Stop:
            m_savedClockCount = m_midiInClockCount;
            m_midiInRunning = false;
            // In free-wheel mode the listener is not told of the stop.
            stopReceived = !m_freeWheelMode.load(std::memory_order_relaxed);
            break;
        case MidiBeatClockHandler::HandlerReplaced:
            m_midiInClockCount = -1;
            m_midiInRunning = false;
            // With the estimate at 0 the next valid tempo, at least 20, is too far off to be
            // smoothed and is taken at once.
            m_estimatedInputTempo.store(0.0, std::memory_order_relaxed);
            m_lastQuarterTime = std::numeric_limits<double>::quiet_NaN();
            break;
        default: break;
        }
    }
    // Told outside the lock: the observers may take their time.
    if (stopReceived)
        if (zem::refptr<EngineListener> listener = m_listener.get())
            listener->midiStopReceived();
}

// Counts incoming clocks, 96 to a bar, and works on each 24th: the time since the previous quarter
// gives the tempo, the count gives the phase. The clocks between only advance the count.
void Sequencer::midiBeatClock(double time, double)
{
    if (!std::isfinite(time))
        return;
    std::lock_guard<std::mutex> lock(m_midiInLock);
    const double inputOffset = m_inputPhaseOffset.load(std::memory_order_relaxed);
    bool downbeat = false;
    if (m_midiInClockCount == -1) {
        if (!m_midiInRunning) {
            // The first clock without a start counts as a downbeat.
            m_midiInClockCount = 0;
            downbeat = true;
        } else {
            // The first clock after a start: the bar line.
            midiInQuarter(m_estimatedInputTempo.load(std::memory_order_relaxed), inputOffset);
        }
    }
    if (!downbeat) {
        ++m_midiInClockCount;
        if (m_midiInClockCount % 24 != 0)
            return;
    }
    // The count runs from 0 to 95, so the phases given below are 0, 0.25, 0.5 and 0.75 plus the
    // input offset.
    if (m_midiInClockCount == 96)
        m_midiInClockCount = 0;
    if (!std::isnan(m_lastQuarterTime) && time > m_lastQuarterTime) {
        double bpm = 60.0 / (time - m_lastQuarterTime);
        // A quarter of 0.5 s gives 120. One of 4 s gives 15, as after a pause, and changes neither
        // tempo nor phase, but its time still begins the next measurement.
        if (bpm >= 20.0 && bpm < 350.0) {
            const double estimated = m_estimatedInputTempo.load(std::memory_order_relaxed);
            // Small changes are taken a quarter of the way, larger ones at once.
            if (std::fabs(bpm - estimated) < 2.0)
                bpm = estimated + (bpm - estimated) * 0.25;
            m_estimatedInputTempo.store(bpm, std::memory_order_relaxed);
            midiInQuarter(bpm, m_midiInClockCount / 96.0 + inputOffset);
        }
    }
    m_lastQuarterTime = time;
}

// A phase of -1.0 means none, and a tempo outside 0 to 350 leaves the current one, as on the first
// clock after a start with no estimate yet.
void Sequencer::midiInQuarter(double tempo, double phase)
{
    // Phase and tempo change together: the clock thread never extrapolates one with the other's predecessor.
    const bool takePhase = phase != -1.0 && std::isfinite(phase);
    const double p = takePhase ? wrapPhase(phase) : 0.0;
    const double t = now();
    const bool takeTempo = tempo > 0.0 && tempo < 350.0;
    m_clock.update([=](SequencerClock::Reading& reading) {
        bool changed = false;
        if (takePhase && p != reading.barPhase) {
            reading.barPhase = p;
            if (t > reading.barPhaseTime)
                reading.barPhaseTime = t;
            changed = true;
        }
        if (takeTempo && tempo != reading.tempo) {
            reading.tempo = tempo;
            changed = true;
        }
        return changed;
    });
}

// Starts the thread for the first output and stops it when the output is taken away. It waits for
// the thread and sleeps, so it has no place on the audio thread.
void Sequencer::setMidiBeatClockSender(MidiBeatClockSender* sender)
{
    std::lock_guard<std::mutex> control(m_threadControl);
    if (sender != nullptr) {
        if (!m_clockSender->isThreadRunning()) {
            try {
                m_clockSender->startThread(m_threadPriority);
            } catch (const std::exception& e) {
                qCWarning(lcEngine,
                          "void Sequencer::setMidiBeatClockSender(MidiBeatClockSender *): the clock thread could not "
                          "start (%s); no clock goes out",
                          e.what());
            }
        }
        m_clockSender->setMidiBeatClockSender(sender);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    // Stopped before the output is released, so no pass of the thread is under way when it goes.
    m_clockSender->stopThread(-1);
    m_clockSender->setMidiBeatClockSender(nullptr);
}
