// The render device's master deck and deck synchronisation: which deck leads, the
// master tempo and bar phase that the other decks and the sequencer follow, the slaves
// kept locked to it, and decks that share their quick cues.
#include "engine/mixer/Device.h"

#include "engine/core/EngineLog.h"
#include "engine/master/Metronome.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// Must differ from DeckNone (-1), which is itself a valid request: "no master".
// zem_setMasterDeck() refuses -2, so a command cannot pass this value by accident.
constexpr int noMasterRequest = -2;

/** Under a second of audible time a master gives way to the most audible deck. */
constexpr float masterHoldSeconds = 1.0f;
/** Past this, a deck counts as long audible and keeps or takes the lead. */
constexpr float longAudibleSeconds = 30.0f;
/** A deck keeps its audible time through this much silence (fader or crossfader closed). */
constexpr float silenceGraceSeconds = 5.0f;
/** Fader and crossfader levels above this make a deck audible. */
constexpr double audibleLevel = 0.05;

/**
    Which beat of the bar the phase crossed from a to x: 0 across the bar line, 1, 2 or 3
    across the quarter marks, -1 none.
*/
int beatCode(double a, double x)
{
    // The bar line is tested first because the wrap from 0.9 to 0.1 also passes 0.75, 0.5 and 0.25
    // numerically and would be taken for beat 3. The second half of the test is the forward wrap,
    // the first half the backward one.
    if ((x > 0.75 && a < 0.25) || (a > 0.75 && x < 0.25))
        return 0;
    // Counts a crossing in either direction, so a deck played backwards gives beats too.
    auto crossed = [a, x](double mark) { return (a > mark && x < mark) || (x > mark && a < mark); };
    // One call reports one beat. A jump over several marks gives the highest: 0.3 to 0.8 passes
    // 0.5 and 0.75 and returns 3, while 0.48 to 0.52 returns 2.
    if (crossed(0.75))
        return 3;
    if (crossed(0.5))
        return 2;
    if (crossed(0.25))
        return 1;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The master tempo and bar phase

void Device::setMasterSyncInfo(double& tempo, double& barPhase)
{
    const int master = m_masterDeck.load(std::memory_order_relaxed);
    // Null without a valid master or with master -1. A non-null path therefore means that master
    // is 0..3 and may index the arrays below.
    SignalPath* path = m_masterValid.load(std::memory_order_relaxed) ? getSignalPath(EDeck(master)) : nullptr;

    double deckTempo = -1.0;
    // A scratched deck reports its momentary tempo; otherwise the larger of average and momentary
    // tempo counts. The scratch state is the one noted at the end of the previous call.
    if (path != nullptr && path->hasUsableTempoForSync())
        deckTempo = m_scratchingSnapshot[size_t(master)]
            ? path->getCurrentTempo()
            : std::max(path->getCurrentTempoAverage(), path->getCurrentTempo());
    // A master without a grid (empty or not analysed) has neither tempo nor phase to
    // follow: the sequencer leads, as without a master.
    const bool deckLeads = deckTempo > 0.0;
    // deckLeads can be true only if path was not null, so the pointer needs no further test here
    // or below.
    const bool plays = deckLeads && path->isPlaying();

    // getBarPhase() gets a pointer to this flag only while the deck plays. Without the reset a
    // short loop would stay in force after the master stopped.
    m_masterShortLoop = false;
    // Asked once a block: the deck's loop compensation keeps state between the answers.
    const double deckPhase = plays ? path->getBarPhase(true, &m_masterShortLoop) : barPhase;
    // While the master is scratched, beats are detected on the sequencer's phase, although the
    // reference phase stored below is still the deck's.
    const double phase = plays && !path->isScratching() ? deckPhase : barPhase;
    // Must run before m_masterBarPhase is overwritten, as that still holds the previous block's
    // phase. From 0.24 to 0.26 it yields beat 1.
    const int beat = beatCode(m_masterBarPhase, phase);

    if (deckLeads) {
        m_masterBarPhase = deckPhase;
        m_masterTempo = deckTempo;
    } else {
        // Without a positive tempo from the sequencer the last usable one stays, so m_masterTempo
        // remains fit for the ratio in _takeMasterTempo().
        if (tempo > 0.0)
            m_masterTempo = tempo;
        m_masterBarPhase = barPhase;
    }

    // Taken after the tempo has been chosen: the next call sees the state as it was in this block.
    for (int d = 0; d < deckCount; ++d)
        m_scratchingSnapshot[size_t(d)] = m_decks[size_t(d)]->isScratching();
    tempo = m_masterTempo;
    EngineListener* listener = m_listener.get();
    if (beat != -1 && listener != nullptr)
        listener->setMasterSyncInfo(master, beat, m_masterTempo, m_masterBarPhase);
}

// ---------------------------------------------------------------------------------------
// Once per block, before the decks render

void Device::_synchronizeBlock(int frames)
{
    // Before set-up there is no block duration to count.
    if (!(m_outputSampleRate > 0.0))
        return;
    // The exchange takes the request and marks it as handled in one step, so it is served once. Of
    // several requests between two blocks the last one wins.
    const int requested = m_pendingMasterDeck.exchange(noMasterRequest, std::memory_order_acq_rel);
    if (requested != noMasterRequest)
        _threadSafeMasterDeckUpdate(requested);
    // A sync button pressed since the last block: the slave states are changed here, where
    // a change of master changes them too, never on two threads at once.
    if (m_slaveStatesChanged.exchange(false, std::memory_order_acq_rel)) {
        // The states come first because _resyncSlaves() marks only decks that are slaves already.
        // The update is not forced, since the resync marks the old slaves as well as the new.
        _updateDeckSlaveState(false);
        _clearShortLoopTempoOnly();
        _resyncSlaves();
    }
    // The order matters: the audible times decide the choice of master, and the synchronisation
    // needs the slave states and best decks which that choice leaves. 512 frames at 44100 Hz add
    // about 0.0116 s.
    _calcDeckAudibleTime(float(frames / m_outputSampleRate));
    _chooseMasterDeck(m_automaticMasterDeck.load(std::memory_order_relaxed));
    synchronizeIfNeeded();
}

void Device::_threadSafeMasterDeckUpdate(int requested)
{
    const int old = m_masterDeck.load(std::memory_order_relaxed);
    // From now on setMasterSyncInfo() may take its reference from the master deck.
    m_masterValid.store(true, std::memory_order_relaxed);
    if (requested == DeckNone) {
        if (isDeck(old))
            m_decks[size_t(old)]->setMasterDeck(false);
        m_masterDeck.store(DeckNone, std::memory_order_relaxed);
    } else {
        // Asking for the present master again does not switch it off first, but it still goes
        // through the forced update at the end and realigns the slaves.
        if (isDeck(old) && old != requested)
            m_decks[size_t(old)]->setMasterDeck(false);
        m_masterDeck.store(requested, std::memory_order_relaxed);
        SignalPath& path = *m_decks[size_t(requested)];
        path.setMasterDeck(true);
        // A deck that was following takes over the tempo in force, so the others do not jump to
        // another tempo when it starts to lead. A timecode-controlled deck keeps its own speed.
        if (m_deckSynchronized[size_t(requested)].load(std::memory_order_relaxed)
            && !m_timecodeControlled[size_t(requested)].load(std::memory_order_relaxed))
            _takeMasterTempo(path);
    }
    // Forced, because decks that are slaves already must realign to the new master too.
    _updateDeckSlaveState(true);
}

void Device::_takeMasterTempo(SignalPath& deck)
{
    // An empty or unanalysed deck has no detected tempo to scale from.
    const double detected = deck.getDetectedTempo();
    if (!(detected > 0.0))
        return;
    // The speed is relative to the detected tempo: a master tempo of 126 over a detected 120 gives
    // 1.05.
    const double ratio = m_masterTempo / detected;
    deck.zem_setSpeed(ratio, false, false);
    if (EngineListener* listener = m_listener.get())
        listener->setSpeed(deck.getDeck(), deck.getSpeed(), false, ratio);
}

void Device::_calcDeckAudibleTime(float seconds)
{
    const bool internal = internalMixerMode();
    for (int d = 0; d < deckCount; ++d) {
        SignalPath& path = *m_decks[size_t(d)];
        float& audible = m_audibleTime[size_t(d)];
        float& silent = m_silentTime[size_t(d)];
        const bool plays = path.isPlaying() && !path.isLineInActive();
        // With external mixing the engine's faders say nothing about what is heard, so playing
        // alone counts and a stop clears the time at once.
        if (!internal) {
            audible = plays ? audible + seconds : 0.0f;
            continue;
        }
        // Stopping or unloading gets no grace time, unlike a closed fader.
        if (!plays || !path.isFullyLoaded()) {
            audible = 0.0f;
            continue;
        }
        const bool fader = path.getChannelVolume() > audibleLevel;
        const bool sideA = m_sideA[size_t(d)].load(std::memory_order_relaxed);
        const bool sideB = m_sideB[size_t(d)].load(std::memory_order_relaxed);
        // A deck on neither side needs only its own fader. The main crossfader is asked, not the
        // headphone one, so a preview does not make a deck count as audible.
        const bool heard = fader
            && ((!sideA && !sideB) || (sideA && m_mainCrossfader.getFadeA() > audibleLevel)
                || (!sideA && sideB && m_mainCrossfader.getFadeB() > audibleLevel));
        if (heard) {
            audible += seconds;
            silent = 0.0f;
        } else {
            // The audible time is frozen during the silence, not reduced. A deck with 40 s that is
            // faded out for 3 s goes on from 40; after more than 5 s it starts again from 0.
            silent += seconds;
            if (silent > silenceGraceSeconds)
                audible = 0.0f;
        }
    }
}

int Device::_bestDeck(bool crossfaderOnly) const
{
    // Scores have to exceed 0, so a deck that has not been audible cannot win, and the result is
    // -1 if there is no other.
    int best = -1;
    int bestScore = 0;
    for (int d = 0; d < deckCount; ++d) {
        const float audible = m_audibleTime[size_t(d)];
        double score = audible;
        // Decks that follow no one are preferred.
        if (audible > 0.0f && !m_deckSynchronized[size_t(d)].load(std::memory_order_relaxed))
            score = double(audible) + 100.0;
        // Long audibility outweighs the bonus for following no one: a synchronised deck at 31 s
        // scores 10031, an unsynchronised one at 20 s only 120.
        if (audible > longAudibleSeconds)
            score += 10000.0;
        // The penalty is larger than both bonuses together, which takes a deck on neither side out
        // of the running: 31 s without sync gives 10131 - 100000, below the starting score.
        if (crossfaderOnly && !m_sideA[size_t(d)].load(std::memory_order_relaxed)
            && !m_sideB[size_t(d)].load(std::memory_order_relaxed))
            score -= 100000.0;
        // The best score is kept truncated: a later deck must beat its whole part.
        if (score > bestScore) {
            best = d;
            bestScore = int(score);
        }
    }
    return best;
}

int Device::_getBestMasterDeck(int current) const
{
    const int best = _bestDeck(false);
    // With no current deck there is nothing to hold on to, so the best one leads; that may be -1
    // when all are silent.
    if (!isDeck(current))
        return best;
    const float audible = m_audibleTime[size_t(current)];
    // An audible current deck has a positive score, so there is a best deck from here on.
    if (audible < masterHoldSeconds || !isDeck(best))
        return best;
    // A free deck takes over from one that is set to follow, however long the latter has been
    // audible.
    if (!m_deckSynchronized[size_t(best)].load(std::memory_order_relaxed)
        && m_deckSynchronized[size_t(current)].load(std::memory_order_relaxed))
        return best;
    if (audible >= longAudibleSeconds)
        return current;
    // The margin keeps the lead from flipping between decks of similar age: with the current deck
    // at 10 s, a best deck at 14 s does not take over, one at 17 s does.
    if (std::abs(audible - m_audibleTime[size_t(best)]) > silenceGraceSeconds)
        return best;
    return current;
}

int Device::_getBestXFaderMasterDeck() const
{
    return _bestDeck(true);
}

void Device::_chooseMasterDeck(bool automatic)
{
    if (automatic) {
        const int old = m_masterDeck.load(std::memory_order_relaxed);
        const int chosen = _getBestMasterDeck(old);
        // Only a real change has effects. The choice may be -1, when the old master has gone
        // silent and nobody else is audible, so both decks are tested before use.
        if (chosen != old) {
            m_masterValid.store(true, std::memory_order_relaxed);
            m_masterDeck.store(chosen, std::memory_order_relaxed);
            if (isDeck(old))
                m_decks[size_t(old)]->setMasterDeck(false);
            if (isDeck(chosen))
                m_decks[size_t(chosen)]->setMasterDeck(true);
            // The device made this choice by itself, so the listener has to be told;
            // _threadSafeMasterDeckUpdate(), which serves a command, makes no such call.
            if (EngineListener* listener = m_listener.get())
                listener->setMasterDeck(EDeck(chosen));
            // Has to come before _updateDeckSlaveState(), which ends the slave state of the new
            // master and with it the sign that it was following. Without an old master deck there
            // is no tempo to take over from one.
            if (isDeck(chosen) && m_decks[size_t(chosen)]->isSlave() && isDeck(old)
                && !m_timecodeControlled[size_t(chosen)].load(std::memory_order_relaxed))
                _takeMasterTempo(*m_decks[size_t(chosen)]);
            _updateDeckSlaveState(true);
        }
    }
    // Kept up to date in manual mode too, as the decks get the best deck's timing either way. The
    // maximum turns -1 into Deck1, because synchronizeIfNeeded() indexes m_decks with both
    // results.
    m_bestDeck = std::max(_getBestMasterDeck(m_bestDeck), int(Deck1));
    m_bestCrossfaderDeck = std::max(_getBestXFaderMasterDeck(), int(Deck1));
}

bool Device::_isSlave(int deck) const
{
    return m_decks[size_t(deck)]->isSlave();
}

void Device::_updateDeckSlaveState(bool force)
{
    const int master = m_masterDeck.load(std::memory_order_relaxed);
    EngineListener* listener = m_listener.get();
    for (int d = 0; d < deckCount; ++d) {
        SignalPath& path = *m_decks[size_t(d)];
        // The master is never a slave, even with its sync button on; the button takes effect again
        // once another deck leads.
        if (m_deckSynchronized[size_t(d)].load(std::memory_order_relaxed) && d != master) {
            if (path.isSlave()) {
                // A deck that follows already is left in peace unless the master changed; a new
                // slave is marked below in either case.
                if (force)
                    m_needResync[size_t(d)].store(true, std::memory_order_relaxed);
                continue;
            }
            path.setSlave(true);
            m_needResync[size_t(d)].store(true, std::memory_order_relaxed);
            if (listener != nullptr)
                listener->synchroChange(d, true, false);
        } else {
            // Repeated on each update for every deck that does not follow, changed or not, so the
            // listener also learns here which deck is the master.
            path.setSlave(false);
            if (listener != nullptr)
                listener->synchroChange(d, false, d == master);
        }
    }
}

void Device::synchronizeIfNeeded()
{
    // Read once before the loop, so all four decks get the same reference within a block.
    SignalPath& best = *m_decks[size_t(m_bestDeck)];
    m_bestDeckBarPhase = best.getBarPhase(false, nullptr);
    m_bestDeckTempo = best.getCurrentTempo();
    m_bestDeckPlaying = best.isPlaying();
    SignalPath& crossfaderDeck = *m_decks[size_t(m_bestCrossfaderDeck)];
    m_crossfaderDeckBarPhase = crossfaderDeck.getBarPhase(false, nullptr);
    // The crossfader steps its beat by this tempo: a deck without one gives no steps.
    m_crossfaderDeckTempo = std::max(crossfaderDeck.getCurrentTempo(), 0.0);
    m_crossfaderDeckPlaying = crossfaderDeck.isPlaying();

    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->setOtherDeckTimeInfo(m_bestDeckBarPhase, m_bestDeckTempo, m_bestDeckPlaying);

    if (m_metronomeOn.load(std::memory_order_relaxed))
        m_metronome->syncToMaster(m_masterTempo, m_masterBarPhase, getSyncMode());

    bool anySlave = false;
    for (int d = 0; d < deckCount; ++d)
        anySlave = anySlave || _isSlave(d);
    // With no slave left, a sync mode reduced for a short loop has no one to apply to, and the
    // listener is given the chosen mode back.
    if (!anySlave)
        _clearShortLoopTempoOnly();

    // While anchors are edited neither call is made, so a deck is not pulled towards an average
    // tempo that the edit is changing.
    if (!m_editAnchors.load(std::memory_order_relaxed)) {
        for (int d = 0; d < deckCount; ++d) {
            SignalPath& path = *m_decks[size_t(d)];
            // Flattening is for decks that follow no one: a slave takes its tempo from the master
            // and would be pulled two ways.
            if (m_flattenTempo[size_t(d)].load(std::memory_order_relaxed) && !path.isLineInActive() && !path.isSlave()
                && !m_synchronizationSuspended[size_t(d)].load(std::memory_order_relaxed))
                path.synchronizeToOwnBPM(path.getAverageTempo(), true);
            else
                path.synchronizeToOwnBPM(-1.0, false);
        }
    }

    // Dropped before the loop below, which raises it again if a slave's loop still needs a reduced
    // mode.
    if (anySlave)
        _clearShortLoopTempoOnly();

    const int master = m_masterDeck.load(std::memory_order_relaxed);
    const ESyncMode syncMode = getSyncMode();
    for (int d = 0; d < deckCount; ++d) {
        SignalPath& path = *m_decks[size_t(d)];
        // A suspended or line-in slave is skipped with its mark still set, so it is realigned in
        // the first block after the obstacle is gone.
        if (!path.isSlave() || !m_needResync[size_t(d)].load(std::memory_order_relaxed)
            || m_synchronizationSuspended[size_t(d)].load(std::memory_order_relaxed) || path.isLineInActive())
            continue;
        // Without a master deck the sequencer leads, and the slave's own playing state is all that
        // can be asked.
        const bool ownReference = d == master || !isDeck(master);
        // Phase is matched only if the master is not in a short loop, both decks play and the
        // reference deck is not reading fast. Otherwise the slave takes the tempo alone.
        bool tempoOnly = m_masterShortLoop;
        if (!tempoOnly)
            tempoOnly = ownReference ? !path.isPlaying() : !m_decks[size_t(master)]->isPlaying() || !path.isPlaying();
        if (!tempoOnly)
            tempoOnly = (ownReference ? path : *m_decks[size_t(master)]).isFastReading();
        ESyncMode mode = syncMode;
        if (!tempoOnly) {
            // A short loop in the slave itself can lower the mode for this deck only; -1 keeps the
            // chosen mode.
            const int reduced = tempoOnlyIsNeededForShortLoop(EDeck(d), false);
            if (reduced != -1)
                mode = ESyncMode(reduced);
        }
        // Cleared before the call, so a request arriving while the deck is being aligned survives
        // until the next block.
        m_needResync[size_t(d)].store(false, std::memory_order_relaxed);
        path.synchronizeTo(m_masterTempo, m_masterBarPhase, mode, tempoOnly, false);
    }
}

int Device::tempoOnlyIsNeededForShortLoop(EDeck deck, bool notify)
{
    SignalPath& path = *m_decks[size_t(deck)];
    const ESyncMode syncMode = getSyncMode();
    EngineListener* listener = m_listener.get();
    if (path.loopNeedTempoOnly(syncMode, false) == -1) {
        // The exchange stands first in the condition, so the flag is cleared even when the
        // listener is not to be notified.
        if (m_shortLoopTempoOnly.exchange(false, std::memory_order_relaxed) && notify && listener != nullptr)
            listener->setSyncMode(syncMode);
        return -1;
    }
    int result = SyncTempo;
    // Bar sync falls back to beat sync if the loop allows that, and to tempo alone if not. The
    // other modes go straight to tempo.
    if (syncMode == SyncBar)
        result = path.loopNeedTempoOnly(SyncBeat, !notify) == -1 ? SyncBeat : SyncTempo;
    if (notify && listener != nullptr)
        listener->setSyncMode(syncMode);
    m_shortLoopTempoOnly.store(true, std::memory_order_relaxed);
    return result;
}

void Device::_clearShortLoopTempoOnly()
{
    // The listener is called only if the flag was up, so calling this in every block does not
    // flood it.
    if (!m_shortLoopTempoOnly.exchange(false, std::memory_order_relaxed))
        return;
    if (EngineListener* listener = m_listener.get())
        listener->setSyncMode(getSyncMode());
}

// ---------------------------------------------------------------------------------------
// Resync triggers: each marks only the decks that are slaves

void Device::_resyncSlaves()
{
    for (int d = 0; d < deckCount; ++d)
        if (_isSlave(d))
            m_needResync[size_t(d)].store(true, std::memory_order_relaxed);
}

void Device::timeUpdate(double totalTime, double, PellorTimer*)
{
    // Limits the regular realignment to one per period: with 0.2 and a last resync at 10.0, a call
    // at 10.15 does nothing and one at 10.25 marks the slaves.
    if (totalTime - m_lastResyncTime <= m_resyncPeriod)
        return;
    m_lastResyncTime = totalTime;
    _resyncSlaves();
}

void Device::resyncToMaster()
{
    _resyncSlaves();
}

void Device::resyncDecks()
{
    _resyncSlaves();
}

void Device::resyncAll()
{
    _resyncSlaves();
}

void Device::needSync(EDeck deck)
{
    // _isSlave() indexes m_decks unchecked, so the deck has to be tested first.
    if (isDeck(deck) && _isSlave(deck))
        m_needResync[size_t(deck)].store(true, std::memory_order_relaxed);
}

void Device::deckChanged(EDeck deck, bool, bool)
{
    if (!isDeck(deck))
        return;
    _clearShortLoopTempoOnly();
    _resyncSlaves();
    // A change on the master deck makes it usable as a reference again for setMasterSyncInfo().
    if (deck == m_masterDeck.load(std::memory_order_relaxed))
        m_masterValid.store(true, std::memory_order_relaxed);
}

void Device::setSyncMode(ESyncMode mode)
{
    // Decks aligned under the old mode are marked as well, so the new mode reaches them without
    // waiting for the timer.
    m_syncMode.store(mode, std::memory_order_relaxed);
    _resyncSlaves();
}

// ---------------------------------------------------------------------------------------
// Commands

void Device::zem_setSyncMode(ESyncMode mode)
{
    // Relies on SyncBar and SyncTempo being the ends of the enumeration. setSyncMode() does not
    // check, so values from outside should enter here.
    if (mode < SyncBar || mode > SyncTempo) {
        qCWarning(lcEngine, "void Device::zem_setSyncMode(ESyncMode): no sync mode %d; ignored", int(mode));
        return;
    }
    setSyncMode(mode);
}

void Device::zem_suspendSynchronization(int deck)
{
    if (!isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_suspendSynchronization(int): no deck %d; ignored", deck);
        return;
    }
    // The deck stays a slave and keeps its resync mark; synchronizeIfNeeded() merely passes it
    // over and also leaves its own average tempo alone.
    m_synchronizationSuspended[size_t(deck)].store(true, std::memory_order_relaxed);
}

void Device::zem_resumeSynchronization(int deck)
{
    if (!isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_resumeSynchronization(int): no deck %d; ignored", deck);
        return;
    }
    m_synchronizationSuspended[size_t(deck)].store(false, std::memory_order_relaxed);
}

void Device::zem_setDeckSynchronized(int deck, bool on)
{
    if (!isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_setDeckSynchronized(int, bool): no deck %d; ignored", deck);
        return;
    }
    // The button's state is written before the release store below. The exchange in
    // _synchronizeBlock() acquires it, so the audio thread sees the new state once it sees the
    // flag.
    m_deckSynchronized[size_t(deck)].store(on, std::memory_order_relaxed);
    m_slaveStatesChanged.store(true, std::memory_order_release);
}

void Device::zem_setMasterDeck(int deck)
{
    // DeckNone is let through because it asks for no master at all.
    if (deck != DeckNone && !isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_setMasterDeck(int): no deck %d; ignored", deck);
        return;
    }
    m_pendingMasterDeck.store(deck, std::memory_order_release);
}

void Device::zem_setAutoMasterDeck(bool on)
{
    // The next block chooses: the choice changes the slaves' speeds, which only the audio
    // thread may do.
    m_automaticMasterDeck.store(on, std::memory_order_relaxed);
}

void Device::zem_flattenTempo(EDeck deck, bool on)
{
    if (!isDeck(deck)) {
        qCWarning(lcEngine, "void Device::zem_flattenTempo(EDeck, bool): no deck %d; ignored", int(deck));
        return;
    }
    // The next block applies it, as it does every block.
    m_flattenTempo[size_t(deck)].store(on, std::memory_order_relaxed);
}

bool Device::isTempoFlattened(EDeck deck) const
{
    return isDeck(deck) && m_flattenTempo[size_t(deck)].load(std::memory_order_relaxed);
}

void Device::syncDeckInstantDouble(unsigned from, unsigned to)
{
    // The parameters are unsigned, so a -1 passed in becomes a huge number and is turned away by
    // the same test.
    if (from >= unsigned(deckCount) || to >= unsigned(deckCount))
        return;
    SignalPath& source = *m_decks[from];
    SignalPath& target = *m_decks[to];
    // The position is copied first, since the alignment has to start from where the target will
    // read. It follows the source deck, not the master, and uses bar sync whatever mode is set.
    target.setNextReadPosition(source.getNextReadPosition());
    target.synchronizeTo(source.getCurrentTempo(), source.getBarPhase(false, nullptr), SyncBar, false, true);
}

template <typename Apply>
void Device::_forOtherDecksOnTheSameFile(EDeck deck, Apply apply)
{
    if (!isDeck(deck))
        return;
    const juce::String file = m_decks[size_t(deck)]->getFile().getFullPathName();
    // Decks without a file have equal, empty paths and would otherwise count as playing the same
    // track.
    if (file.isEmpty())
        return;
    // The deck that caused the change is left out, as it has the change already.
    for (int d = 0; d < deckCount; ++d)
        if (d != deck && m_decks[size_t(d)]->getFile().getFullPathName() == file)
            apply(*m_decks[size_t(d)]);
}

void Device::mirrorClearQuickCuesIfNeeded(EDeck deck)
{
    _forOtherDecksOnTheSameFile(deck, [](SignalPath& other) { other.clearQuickCues(); });
}

void Device::mirrorQuickCueAddedIfNeeded(EDeck deck, int index, int frame)
{
    // The frame can be passed on unchanged because the other deck plays the same file.
    _forOtherDecksOnTheSameFile(deck, [=](SignalPath& other) { other.saveQuickCueAtPosition(index, frame); });
}

void Device::sendSequencerSyncInfo(double a, double b)
{
    if (EngineListener* listener = m_listener.get())
        listener->sendSequencerSyncInfo(a, b);
}
