#include "engine/clock/MClockSender.h"

#include "engine/clock/BarPhase.h"
#include "engine/core/EngineLog.h"
#include "engine/clock/Sequencer.h"
#include "foundation/thread/RealTimeThread.h"

#include <QDebug>

#include <cmath>
#include <thread>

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
    stopThread(-1);
}

// ---------------------------------------------------------------------------------------
// Output

void MClockSender::setMidiBeatClockSender(MidiBeatClockSender* sender)
{
    zem::refptr<MidiBeatClockSender> previous(sender);
    {
        const juce::ScopedLock sending(m_sendLock);
        const juce::ScopedLock lock(m_lock);
        m_output.swap(previous);
        m_hasOutput.store(m_output != nullptr, std::memory_order_release);
        // A start fired for the old output is not the new one's to send.
        _dropStart();
    }
    // The old output is let go outside the locks: its last reference may destroy a device.
}

void MClockSender::sendMidiStop()
{
    const juce::ScopedLock sending(m_sendLock);
    {
        const juce::ScopedLock lock(m_lock);
        _dropStart();
    }
    if (m_output)
        m_output->sendMidiStop();
}

void MClockSender::_dropStart()
{
    m_taken.starts = _latestHandover().starts;
    m_owed.start = false;
    m_owed.logStart = false;
}

void MClockSender::_sendClock()
{
    _setSentClocks(m_sentClocks + 1);
    if (m_output)
        ++m_owed.clocks;
}

void MClockSender::_setSentClocks(int count)
{
    m_sentClocks = count;
    m_sentClocksSeen.store(count, std::memory_order_relaxed);
}

MClockSender::Owed MClockSender::_takeOwed()
{
    const Owed owed = m_owed;
    m_owed = Owed();
    return owed;
}

bool MClockSender::_send(const Owed& owed)
{
    if (!m_output)
        return false;
    bool started = false;
    if (owed.start) {
        // A stop that came between the start's firing and now drops it: the stop goes out
        // after this (it waits for the send lock), and a start after it would be wrong.
        Sequencer* sequencer = m_sequencer.get();
        if (sequencer == nullptr || sequencer->isClockOutputRunning()) {
            m_output->sendMidiStart();
            started = true;
        }
    }
    for (int i = 0; i < owed.clocks; ++i)
        m_output->sendMidiClock();
    return started;
}

namespace {

void logPass(bool logStart, double startOffset, bool beatPassed, double beatNew, double beatOld)
{
    if (logStart)
        qCDebug(lcEngine) << "offset on start" << startOffset;
    if (beatPassed)
        qCDebug(lcEngine) << "beat passed " << beatNew << beatOld;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Clock step

void MClockSender::_step(double barPhase)
{
    // The position within the current beat, in bars.
    double q = barPhase;
    if (q >= 0.25)
        q = std::fmod(q, 0.25);
    m_barPhase.store(barPhase, std::memory_order_relaxed);
    const double beat = q * 4.0;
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
    if (beat < 0.4 && previous > 0.8) {
        m_owed.beatPassed = true;
        m_owed.beatNew = beat;
        m_owed.beatOld = previous;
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

void MClockSender::idle(double barPhase)
{
    if (!std::isfinite(barPhase))
        return;
    Owed owed;
    bool started = false;
    {
        const juce::ScopedLock sending(m_sendLock);
        {
            const juce::ScopedLock lock(m_lock);
            _step(barPhase);
            owed = _takeOwed();
        }
        started = _send(owed);
    }
    logPass(owed.logStart && started, owed.startOffset, owed.beatPassed, owed.beatNew, owed.beatOld);
}

void MClockSender::sendRemainingClick()
{
    Owed owed;
    {
        const juce::ScopedLock sending(m_sendLock);
        {
            const juce::ScopedLock lock(m_lock);
            while (m_sentClocks < clocksPerBeat)
                _sendClock();
            _setSentClocks(0);
            owed = _takeOwed();
        }
        _send(owed);
    }
}

// ---------------------------------------------------------------------------------------
// Alignment: the audio thread's side

void MClockSender::_handOver()
{
    m_handover.write(m_written);
    if (!zem::thread::RealTimeThread::isCurrent())
        _takeInNow();
}

void MClockSender::reset(double phase)
{
    // Wrapped, so that a negative phase offset places the clock like a positive one.
    m_written.resets += 1;
    m_written.resetPhase = wrapPhase(phase);
    m_written.syncsAtReset = m_written.syncs;
    m_written.target = 0.0;
    m_written.next16Tempo = m_written.timeToNext16 = -1.0;
    m_written.nudging = false;
    m_wallTime = m_audioTime = 0.0;
    m_lastSyncTime = -1.0;
    _handOver();
}

void MClockSender::startAt(double phase, bool logOffset, double masterPhase)
{
    m_written.starts += 1;
    m_written.logStart = logOffset;
    m_written.startOffset = masterPhase;
    reset(phase);
}

void MClockSender::setMasterDeck(EDeck deck)
{
    m_masterDeck.store(deck, std::memory_order_relaxed);
    m_masterSerial.fetch_add(1, std::memory_order_release);
}

void MClockSender::sync(double d, double masterPhase, double blockSeconds, double next16Tempo, double msToNext16,
                        bool nudging)
{
    Sequencer* sequencer = m_sequencer.get();
    if (sequencer == nullptr)
        return;
    m_written.nudging = nudging;
    // Read before the deck: a deck changed in between then ends the hold this sync begins.
    const std::uint32_t masterSerial = m_masterSerial.load(std::memory_order_acquire);
    // Without a master, or once the master played backwards, its timing is of no use until
    // the next start.
    if (m_masterDeck.load(std::memory_order_relaxed) == DeckNone
        || (m_written.next16Tempo < 0.0 && m_written.next16Tempo != -1.0)) {
        _handOver();
        return;
    }
    m_written.next16Tempo = next16Tempo;
    m_written.timeToNext16 = msToNext16;

    const double now = sequencer->now();
    const double tempo = sequencer->getTempo();
    double correction = 0.0;
    if (m_lastSyncTime != -1.0) {
        m_wallTime += now - m_lastSyncTime;
        m_audioTime += blockSeconds * 1000.0;
        // Bars by which the wall clock ran ahead of the audio clock.
        double drift = barsIn(m_wallTime - m_audioTime, tempo);
        if (std::fabs(drift) > 1.0) {
            m_wallTime = m_audioTime = 0.0;
            drift = 0.0;
        }
        correction = drift < 0.0 && -drift > d ? 0.0 : drift;
    }
    // A block of no length gives no momentary tempo.
    m_written.nudgeTempo = nudging && blockSeconds > 0.0 ? d * 60.0 * 4.0 / blockSeconds : tempo;
    m_lastSyncTime = now;

    const double p = wrapPhase(masterPhase + correction);
    const SequencerClock::Reading clock = sequencer->_setBarPhase(p, now);

    if (m_wallTime > m_audioTime) {
        m_wallTime -= m_audioTime;
        m_audioTime = 0.0;
    } else {
        m_audioTime -= m_wallTime;
        m_wallTime = 0.0;
    }

    m_written.syncs += 1;
    m_written.target += d + correction;
    m_written.phase = p;
    m_written.stamp = clock.barPhaseTime;
    m_written.masterSerial = masterSerial;
    m_written.tempo = clock.tempo;
    _handOver();
}

// ---------------------------------------------------------------------------------------
// Alignment: the clock's side

MClockSender::Handover MClockSender::_latestHandover() const
{
    Handover handover;
    // The writer is the audio thread, which never stops half-way for long.
    while (!m_handover.tryRead(handover))
        std::this_thread::yield();
    return handover;
}

void MClockSender::_alignOn(double p)
{
    const double q = std::fmod(p, 0.25);
    m_barPhase.store(p, std::memory_order_relaxed);
    m_beatPhase = q * 4.0;
    // No clocks for the part of the beat already passed.
    _setSentClocks(int(q * 4.0 * clocksPerBeat));
    m_senderPhase = m_phaseBase = m_targetPhase = p;
    m_hold.store(false, std::memory_order_relaxed);
    m_holdTime = 0.0;
}

void MClockSender::_takeIn(const Handover& handover)
{
    if (handover.resets != m_taken.resets) {
        m_taken.resets = handover.resets;
        _alignOn(handover.resetPhase);
        // The syncs before the reset are void; those after it moved the target from 0.
        m_taken.syncs = handover.syncsAtReset;
        m_taken.target = 0.0;
    }
    if (handover.starts != m_taken.starts) {
        m_taken.starts = handover.starts;
        m_owed.start = true;
        m_owed.logStart = handover.logStart;
        m_owed.startOffset = handover.startOffset;
    }
    m_nudging = handover.nudging;
    m_next16Tempo = handover.next16Tempo;
    m_timeToNext16 = handover.timeToNext16;
    m_nudgeTempo = handover.nudgeTempo;
    if (handover.syncs == m_taken.syncs)
        return;

    m_taken.syncs = handover.syncs;
    m_targetPhase += handover.target - m_taken.target;
    m_taken.target = handover.target;
    if (m_senderPhase > m_targetPhase) {
        // Ran ahead of the master: wait out the lead.
        m_holdCountdown = m_senderPhase - m_targetPhase;
        m_holdTime = handover.stamp;
        m_holdMasterSerial.store(handover.masterSerial, std::memory_order_relaxed);
        m_hold.store(true, std::memory_order_relaxed);
        m_senderPhase -= m_targetPhase;
        m_phaseBase = m_senderPhase;
        m_targetPhase = 0.0;
    } else {
        m_hold.store(false, std::memory_order_relaxed);
        _step(handover.phase);
        m_targetPhase = m_senderPhase = m_phaseBase = handover.phase;
    }
    m_currentTempo = handover.tempo;
}

void MClockSender::_takeInNow()
{
    Owed owed;
    bool started = false;
    {
        const juce::ScopedLock sending(m_sendLock);
        {
            const juce::ScopedLock lock(m_lock);
            _takeIn(_latestHandover());
            owed = _takeOwed();
        }
        started = _send(owed);
    }
    logPass(owed.logStart && started, owed.startOffset, owed.beatPassed, owed.beatNew, owed.beatOld);
}

// ---------------------------------------------------------------------------------------
// The thread

void MClockSender::tick()
{
    Sequencer* sequencer = m_sequencer.get();
    if (sequencer == nullptr)
        return;
    Owed owed;
    bool started = false;
    {
        const juce::ScopedLock sending(m_sendLock);
        {
            const juce::ScopedLock lock(m_lock);
            _takeIn(_latestHandover());
            const SequencerClock::Reading clock = sequencer->_clockReading();
            const double sp = clock.barPhase;
            const double st = clock.barPhaseTime;
            const double now = sequencer->now();
            double tempo = clock.tempo;
            if (m_nudging && tempo > m_nudgeTempo)
                tempo = m_nudgeTempo;
            const bool masterSet = m_masterDeck.load(std::memory_order_relaxed) != DeckNone;
            const bool tempoChangesAhead = masterSet && m_next16Tempo != -1.0 && m_next16Tempo != tempo;

            // A master deck set since the hold began ends it.
            if (m_hold.load(std::memory_order_relaxed) && !isHolding())
                m_hold.store(false, std::memory_order_relaxed);
            if (m_hold.load(std::memory_order_relaxed)) {
                const double e = now - m_holdTime;
                m_holdTime = now;
                m_holdCountdown -= barsIn(e, m_currentTempo);
                if (m_holdCountdown <= 0.0) {
                    // The lead is waited out: run on from the last step until the next sync.
                    const double t2 = tempoChangesAhead && now - st > m_timeToNext16 ? m_next16Tempo : m_currentTempo;
                    const double advance = barsIn(e, t2);
                    m_senderPhase += advance;
                    _step(frac(m_barPhase.load(std::memory_order_relaxed) + advance));
                }
            } else {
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
                if (!(sp == m_lastBarPhase && st != m_lastBarPhaseTime))
                    _step(wrapPhase(ph));
                m_lastBarPhase = sp;
                m_lastBarPhaseTime = st;
            }
            owed = _takeOwed();
        }
        started = _send(owed);
    }
    logPass(owed.logStart && started, owed.startOffset, owed.beatPassed, owed.beatNew, owed.beatOld);
}

void MClockSender::run()
{
    while (!threadShouldStop()) {
        sleep(1);
        tick();
    }
}
