/*
 * Sends MIDI beat clock in step with the bar position. reset() and startAt() place the clock
 * count; sync() compares the sender's phase with the master's and either steps the clock or starts
 * a hold; between syncs the thread's tick() extrapolates from the sequencer's phase and its time.
 * Both reach idle(), which turns a phase into the clocks still to send. On the audio thread starts
 * and clocks are only noted, and tick() hands them to the output. These paths share m_lock and
 * take it again in nested calls, so it must stay re-entrant.
 */
#include "engine/core/MClockSender.h"

#include "engine/core/BarPhase.h"
#include "engine/core/Sequencer.h"
#include "foundation/thread/RealTimeThread.h"

#include <QDebug>

#include <cmath>

namespace {

/** The fractional part, with the sign of x. */
double frac(double x)
{
    return x - std::trunc(x);
}

} // namespace

MClockSender::MClockSender(Sequencer* sequencer)
    : PellorThread(-1, -1)
    , m_sequencer(sequencer)
    , m_currentTempo(sequencer != nullptr ? sequencer->getTempo() : 120.0)
{
}

MClockSender::~MClockSender()
{
    // Stopped here rather than in the base class, since run() uses members that are gone by the
    // time the base destructor runs.
    stopThread(-1);
}

// ---------------------------------------------------------------------------------------
// Output

void MClockSender::setMidiBeatClockSender(MidiBeatClockSender* sender)
{
    zem::refptr<MidiBeatClockSender> previous(sender);
    {
        const juce::ScopedLock lock(m_lock);
        m_output.swap(previous);
        m_hasOutput.store(m_output != nullptr, std::memory_order_release);
        // What was left for the old output is not the new one's to send.
        m_startPending = false;
        m_owedClocks = 0;
        m_logStartOffset = false;
    }
    // The old output is let go outside the lock: its last reference may destroy a device.
}

void MClockSender::sendMidiStop()
{
    const juce::ScopedLock lock(m_lock);
    // A start still waiting for tick() must not go out after the stop.
    m_startPending = false;
    m_logStartOffset = false;
    if (m_output)
        m_output->sendMidiStop();
}

void MClockSender::_sendClock()
{
    // Counted even with no output, because the loops in idle() and sendRemainingClick() end on
    // this count.
    _setSentClocks(m_sentClocks + 1);
    if (!m_output)
        return;
    if (zem::thread::RealTimeThread::isCurrent()) {
        ++m_owedClocks;
        return;
    }
    _flush();
    m_output->sendMidiClock();
}

void MClockSender::_flush()
{
    if (!m_output) {
        m_startPending = false;
        m_owedClocks = 0;
        return;
    }
    // The start goes before the owed clocks, since a receiver counts its position from the clocks
    // that follow a start.
    if (m_startPending) {
        m_startPending = false;
        m_output->sendMidiStart();
    }
    for (; m_owedClocks > 0; --m_owedClocks)
        m_output->sendMidiClock();
}

void MClockSender::_setSentClocks(int count)
{
    m_sentClocks = count;
    m_sentClocksSeen.store(count, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Clock step

void MClockSender::idle(double barPhase)
{
    if (!std::isfinite(barPhase))
        return;
    const juce::ScopedLock lock(m_lock);
    // The position within the current beat, in bars.
    double q = barPhase;
    if (q >= 0.25)
        q = std::fmod(q, 0.25);
    // Stored before the early return, because tick() adds to this value when it runs on after a
    // hold: steps too small to reach a new clock still add up.
    m_barPhase.store(barPhase, std::memory_order_relaxed);
    const double beat = q * 4.0;
    // Bar phase 0.30 leaves q at 0.05 and beat at 0.2, so a fifth of the beat's clocks, rounded
    // down, should be out by now.
    const int target = int(beat * clocksPerBeat);
    if (target == m_sentClocks)
        return;
    const double previous = m_beatPhase;
    m_beatPhase = beat;

    if (m_sentClocks == -1) {
        // The first step only takes the reference position.
        _setSentClocks(target);
        return;
    }
    // A new beat is taken as a drop from above 0.8 to below 0.4, such as 0.95 to 0.02: the old
    // beat is filled up to clocksPerBeat and the count restarts. A drop from 0.6 to 0.3 counts as
    // a phase that went back.
    if (beat < 0.4 && previous > 0.8) {
        m_beatPassed = true;
        m_beatPassedNew = beat;
        m_beatPassedOld = previous;
        while (m_sentClocks < clocksPerBeat)
            _sendClock();
        _setSentClocks(0);
        while (m_sentClocks < target)
            _sendClock();
        return;
    }
    // A phase that went back sends nothing until it has caught up.
    if (target <= clocksPerBeat)
        while (m_sentClocks < target)
            _sendClock();
}

void MClockSender::sendRemainingClick()
{
    const juce::ScopedLock lock(m_lock);
    while (m_sentClocks < clocksPerBeat)
        _sendClock();
    _setSentClocks(0);
}

// ---------------------------------------------------------------------------------------
// Alignment

void MClockSender::reset(double phase)
{
    const juce::ScopedLock lock(m_lock);
    // Wrapped, so that a negative phase offset places the clock like a positive one.
    const double p = wrapPhase(phase);
    const double q = std::fmod(p, 0.25);
    m_barPhase.store(p, std::memory_order_relaxed);
    m_beatPhase = q * 4.0;
    // Clocks before the new position count as sent, so the next step does not send them in a
    // burst.
    _setSentClocks(int(q * 4.0 * clocksPerBeat));
    m_senderPhase = m_phaseBase = m_targetPhase = p;
    m_hold.store(false, std::memory_order_relaxed);
    m_holdTime = 0.0;
    // Here -1 marks that no tempo is announced, and in m_lastSyncTime that there was no earlier
    // sync, so the first sync() after a reset adds nothing to the drift sums.
    m_next16Tempo = m_timeToNext16 = -1.0;
    m_wallTime = m_audioTime = 0.0;
    m_lastSyncTime = -1.0;
    m_nudging = false;
}

void MClockSender::startAt(double phase, bool logOffset, double masterPhase)
{
    bool logNow = false;
    {
        const juce::ScopedLock lock(m_lock);
        reset(phase);
        if (!m_output)
            return;
        // Clocks the audio thread left belong to the timeline the start replaces.
        m_owedClocks = 0;
        m_startPending = true;
        m_logStartOffset = logOffset;
        m_startOffset = masterPhase;
        if (!zem::thread::RealTimeThread::isCurrent()) {
            _flush();
            logNow = m_logStartOffset;
            m_logStartOffset = false;
        }
    }
    if (logNow)
        qDebug() << "offset on start" << masterPhase;
}

void MClockSender::setMasterDeck(EDeck deck)
{
    m_masterDeck.store(deck, std::memory_order_relaxed);
    m_hold.store(false, std::memory_order_relaxed);
}

void MClockSender::sync(double d, double masterPhase, double blockSeconds, double next16Tempo, double msToNext16,
                        bool nudging)
{
    Sequencer* sequencer = m_sequencer.get();
    if (sequencer == nullptr)
        return;
    const juce::ScopedLock lock(m_lock);
    m_nudging = nudging;
    if (m_masterDeck.load(std::memory_order_relaxed) == DeckNone)
        return;
    // The master played backwards: its timing is no use until the next start.
    if (m_next16Tempo < 0.0 && m_next16Tempo != -1.0)
        return;
    m_next16Tempo = next16Tempo;
    m_timeToNext16 = msToNext16;
    m_targetPhase += d;

    const double now = sequencer->now();
    double correction = 0.0;
    if (m_lastSyncTime != -1.0) {
        m_wallTime += now - m_lastSyncTime;
        m_audioTime += blockSeconds * 1000.0;
        m_currentTempo = sequencer->getTempo();
        // Bars by which the wall clock ran ahead of the audio clock.
        double drift = barsIn(m_wallTime - m_audioTime, m_currentTempo);
        // A difference of more than a bar is taken as a break between the clocks, not as drift,
        // and the sums start over.
        if (std::fabs(drift) > 1.0) {
            m_wallTime = m_audioTime = 0.0;
            drift = 0.0;
        }
        // A negative drift is applied only while it does not outweigh d: with d 0.010, a drift of
        // -0.004 nets 0.006, while -0.020 is dropped.
        correction = drift < 0.0 && -drift > d ? 0.0 : drift;
    }
    // A block of no length gives no momentary tempo.
    m_nudgeTempo = nudging && blockSeconds > 0.0 ? d * 60.0 * 4.0 / blockSeconds : m_currentTempo;
    m_lastSyncTime = now;
    m_targetPhase += correction;

    const double p = wrapPhase(masterPhase + correction);
    sequencer->setBarPhase(p, now);

    // Only the difference is carried on, so the sums stay small: 30 ms and 20 ms become 10 and 0.
    if (m_wallTime > m_audioTime) {
        m_wallTime -= m_audioTime;
        m_audioTime = 0.0;
    } else {
        m_audioTime -= m_wallTime;
        m_wallTime = 0.0;
    }

    if (m_senderPhase > m_targetPhase) {
        // Ran ahead of the master: wait out the lead.
        m_holdCountdown = m_senderPhase - m_targetPhase;
        m_holdTime = sequencer->getBarPhaseTime();
        m_hold.store(true, std::memory_order_relaxed);
        // Both phases shift down by the target, which keeps the lead between them: 1.30 against
        // 1.25 becomes 0.05 against 0.
        m_senderPhase -= m_targetPhase;
        m_phaseBase = m_senderPhase;
        m_targetPhase = 0.0;
    } else {
        m_hold.store(false, std::memory_order_relaxed);
        idle(p);
        m_targetPhase = m_senderPhase = m_phaseBase = p;
    }
    m_currentTempo = sequencer->getTempo();
}

// ---------------------------------------------------------------------------------------
// The thread

void MClockSender::tick()
{
    Sequencer* sequencer = m_sequencer.get();
    if (sequencer == nullptr)
        return;
    // Filled under the lock and logged after it, so that nobody waits for the lock while a message
    // is written.
    bool beatPassed = false, logStart = false;
    double beatNew = 0.0, beatOld = 0.0, startOffset = 0.0;
    {
        const juce::ScopedLock lock(m_lock);
        _flush();
        double sp = 0.0, st = 0.0;
        sequencer->_barPhaseAndTime(sp, st);
        const double now = sequencer->now();
        double tempo = sequencer->getTempo();
        // While nudging, the extrapolation runs no faster than the momentary tempo sync() worked
        // out: 0.005 bars in a block of 0.01 s is 0.005 * 240 / 0.01 = 120.
        if (m_nudging && tempo > m_nudgeTempo)
            tempo = m_nudgeTempo;
        const bool masterSet = m_masterDeck.load(std::memory_order_relaxed) != DeckNone;
        const bool tempoChangesAhead = masterSet && m_next16Tempo != -1.0 && m_next16Tempo != tempo;

        if (m_hold.load(std::memory_order_relaxed)) {
            const double e = now - m_holdTime;
            m_holdTime = now;
            m_holdCountdown -= barsIn(e, m_currentTempo);
            if (m_holdCountdown <= 0.0) {
                // The lead is waited out: run on from the last step until the next sync.
                const double t2 = tempoChangesAhead && now - st > m_timeToNext16 ? m_next16Tempo : m_currentTempo;
                const double advance = barsIn(e, t2);
                m_senderPhase += advance;
                idle(frac(m_barPhase.load(std::memory_order_relaxed) + advance));
            }
        } else {
            // Past the announced change the time is split: with m at 5 ms and 8 ms gone since st,
            // 5 ms run at the present tempo and 3 ms at m_next16Tempo.
            const double m = m_timeToNext16;
            double ph;
            if (tempoChangesAhead && !m_nudging && now - st > m)
                ph = sp + barsIn(m, tempo) + barsIn(now - st - m, m_next16Tempo);
            else
                ph = sp + barsIn(now - st, tempo);
            m_currentTempo = tempo;
            m_senderPhase = m_phaseBase + barsIn(now - st, tempo);
            // With a master deck the sequencer's phase already carries the offset.
            if (sequencer->_lastReportedDeck() == DeckNone)
                ph += m_phaseOffset.load(std::memory_order_relaxed);
            // The same phase under a new time means the sequencer stood still, so this tick steps
            // nothing; when both are unchanged the extrapolation goes on.
            if (!(sp == m_lastBarPhase && st != m_lastBarPhaseTime))
                idle(wrapPhase(ph));
            m_lastBarPhase = sp;
            m_lastBarPhaseTime = st;
        }
        _flush();

        beatPassed = m_beatPassed;
        beatNew = m_beatPassedNew;
        beatOld = m_beatPassedOld;
        m_beatPassed = false;
        if (m_output && m_logStartOffset) {
            logStart = true;
            startOffset = m_startOffset;
        }
        m_logStartOffset = false;
    }
    if (logStart)
        qDebug() << "offset on start" << startOffset;
    if (beatPassed)
        qDebug() << "beat passed " << beatNew << beatOld;
}

void MClockSender::run()
{
    while (!threadShouldStop()) {
        sleep(1);
        tick();
    }
}
