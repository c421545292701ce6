// The deck channel's commands: loading, transport, hand controls, cues, loops and grid
// on the deck source; gain, equaliser, volume, cue and line-in of the mixer channel;
// and the effect rack's slots.
#include "engine/core/EngineLog.h"
#include "engine/core/Levels.h"
#include "engine/deck/SignalPath.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/utils/SharedUtils.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace {

/**
    The deck model behind the channel's current deck source, kept alive by a counted
    reference to the source for as long as the command uses it. Empty when the channel
    has no deck source, or a source without a deck model.
*/
class DeckModel
{
public:
    explicit DeckModel(zem::refptr<SignalPathSource> source)
        : m_source(std::move(source))
        , m_model(m_source ? m_source->getTimeStretchableAudioSource() : nullptr)
    {
    }

    explicit operator bool() const { return m_model != nullptr; }
    TimeStretchableAudioSource* operator->() const { return m_model; }
    TimeStretchableAudioSource* get() const { return m_model; }

private:
    zem::refptr<SignalPathSource> m_source;
    TimeStretchableAudioSource* m_model;
};

/** A gain in dB the channel can use: minus infinity is silence, but a value that is no
    number, or no finite level, would leave the channel's filters unusable for good. */
bool usableDecibels(double dB, const char* signature)
{
    if (!std::isnan(dB) && dB != std::numeric_limits<double>::infinity())
        return true;
    qCWarning(lcEngine, "%s: %g dB is no gain; ignored", signature, dB);
    return false;
}

enum Band
{
    LowBand,
    MediumBand,
    HighBand
};

} // namespace

// ---------------------------------------------------------------------------------------
// Thread hand-over and reports

bool SignalPath::_onIdleThread() const
{
    // The idle ticks run on the application object's thread.
    QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || !m_timerRef || QThread::currentThread() == application->thread();
}

void SignalPath::_reportChange()
{
    if (ChannelDevice* device = m_device.get()) {
        device->deckChanged(m_deck, false, false);
        device->needSync(m_deck);
    }
}

void SignalPath::_markersChanged()
{
    if (zem::refptr<EngineListener> listener = m_listener.get())
        listener->markersChanged(m_deck);
}

// ---------------------------------------------------------------------------------------
// Commands that run on the idle thread. Called elsewhere, each posts itself with copies of
// its arguments. The closure observes the channel weakly, so a load posted while the
// engine shuts down finds no channel instead of a freed one.

void SignalPath::zem_loadFile(const juce::String& path, bool savePeakData)
{
    if (!_onIdleThread()) {
        zem::weakptr<SignalPath> self(this);
        m_timerRef->scheduleCallForIdleThread([self, path, savePeakData] {
            if (SignalPath* channel = self.get())
                channel->zem_loadFile(path, savePeakData);
        });
        return;
    }
    // A path that is no absolute path names no file: the deck model then reports the
    // aborted load to the controls.
    const juce::File file = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    // The deck model being replaced unloads (joins its threads, writes its side file) at
    // the next idle tick, once the new load runs and the commands that came with it (play)
    // are done: it does not hold up the new track's first audio. A reload of the same file
    // waits for it here: the new load reads the side file it writes.
    zem::refptr<SignalPathSource> previous = _source();
    if (previous && (previous->getFile() == file || !m_timerRef))
        previous = nullptr;
    resetDeckSource(savePeakData);
    if (m_freeWheeling.load(std::memory_order_relaxed))
        _endFreeWheeling();
    if (const DeckModel deck {_source()}) {
        if (file == juce::File())
            qCWarning(lcEngine, "void SignalPath::zem_loadFile(const juce::String&, bool): \"%s\" is no absolute path",
                      path.toRawUTF8());
        deck->loadFile(file, false, -1.0, true, 0);
    }
    if (previous)
        m_timerRef->scheduleCallForIdleThread([previous]() mutable { previous = nullptr; });
}

void SignalPath::loadFile(const juce::String& path)
{
    // The device reloads from whichever thread changed its setting: the load itself must
    // still run where loads run.
    zem_loadFile(path, true);
}

void SignalPath::zem_setEffect(int slot, const juce::String& effectName)
{
    if (!_onIdleThread()) {
        zem::weakptr<SignalPath> self(this);
        m_timerRef->scheduleCallForIdleThread([self, slot, effectName] {
            if (SignalPath* channel = self.get())
                channel->zem_setEffect(slot, effectName);
        });
        return;
    }
    m_rack->setEffect(slot, effectName);
}

void SignalPath::zem_setEnableEffect(int slot, bool enabled)
{
    if (!_onIdleThread()) {
        zem::weakptr<SignalPath> self(this);
        m_timerRef->scheduleCallForIdleThread([self, slot, enabled] {
            if (SignalPath* channel = self.get())
                channel->zem_setEnableEffect(slot, enabled);
        });
        return;
    }
    m_rack->setEnabled(slot, enabled);
}

void SignalPath::zem_setEffectSendMode(int slot, bool send)
{
    if (!_onIdleThread()) {
        zem::weakptr<SignalPath> self(this);
        m_timerRef->scheduleCallForIdleThread([self, slot, send] {
            if (SignalPath* channel = self.get())
                channel->zem_setEffectSendMode(slot, send);
        });
        return;
    }
    m_rack->setSendMode(slot, send);
}

// ---------------------------------------------------------------------------------------
// Transport and position

void SignalPath::zem_play()
{
    if (const DeckModel deck {_source()}) {
        deck->start();
        _reportChange();
    }
}

void SignalPath::zem_pause()
{
    if (const DeckModel deck {_source()}) {
        deck->stop();
        // A stopped deck keeps its phase: nothing to resync.
        if (ChannelDevice* device = m_device.get())
            device->deckChanged(m_deck, false, false);
    }
}

void SignalPath::zem_seekForward(bool start)
{
    if (const DeckModel deck {_source()}) {
        if (start) {
            deck->startFastForward();
            return;
        }
        deck->stopFastForward();
        _reportChange();
    }
}

void SignalPath::zem_seekBackward(bool start)
{
    if (const DeckModel deck {_source()}) {
        if (start) {
            deck->startFastBackward();
            return;
        }
        deck->stopFastBackward();
        _reportChange();
    }
}

void SignalPath::zem_setNextReadPosition(int sample)
{
    if (const DeckModel deck {_source()}) {
        deck->jumpToPlaybackPosition(sample, false);
        _reportChange();
    }
}

void SignalPath::setNextReadPosition(int sample)
{
    zem_setNextReadPosition(sample);
}

void SignalPath::zem_forwardOffset(bool moveGrid)
{
    const DeckModel deck {_source()};
    if (!deck)
        return;
    const int beat = int(deck->getCurrentBeatLength(nullptr));
    _offsetByBeat(deck.get(), moveGrid, beat);
}

void SignalPath::zem_backwardOffset(bool moveGrid)
{
    const DeckModel deck {_source()};
    if (!deck)
        return;
    const int beat = int(deck->getCurrentBeatLength(nullptr));
    _offsetByBeat(deck.get(), moveGrid, -beat);
}

void SignalPath::_offsetByBeat(TimeStretchableAudioSource* deck, bool moveGrid, int beat)
{
    bool jump = !moveGrid;
    if (moveGrid) {
        // Under beat sync a slave's grid must stay on the master's beats: the music moves
        // along with its grid.
        ChannelDevice* device = m_device.get();
        jump = device != nullptr && device->getSyncMode() == SyncBeat && m_slave.load(std::memory_order_relaxed);
    }
    if (jump)
        deck->jumpToPlaybackPosition(deck->getNextReadPosition() + beat, true);
    if (moveGrid)
        deck->offsetPhase(beat);
    _reportChange();
    m_cueOrOffsetTriggered.store(true, std::memory_order_relaxed);
    _markersChanged();
}

void SignalPath::zem_syncDeckInstantDouble(int otherDeck)
{
    if (otherDeck < Deck1 || otherDeck > Deck4) {
        qCWarning(lcEngine, "void SignalPath::zem_syncDeckInstantDouble(int): no deck %d; ignored", otherDeck);
        return;
    }
    if (ChannelDevice* device = m_device.get())
        device->syncDeckInstantDouble(unsigned(otherDeck), unsigned(m_deck));
}

// ---------------------------------------------------------------------------------------
// Platter, scratch and nudge

void SignalPath::zem_moveDeck(double x)
{
    if (const DeckModel deck {_source()})
        deck->moveDeck(x);
}

void SignalPath::zem_nudgeDeck(bool on, double factor)
{
    if (const DeckModel deck {_source()})
        deck->nudgeDeck(on, factor);
}

void SignalPath::zem_setPlatterScratch(bool on)
{
    if (const DeckModel deck {_source()})
        deck->setPlatterScratch(on);
}

void SignalPath::zem_holdDeck(bool hold)
{
    if (const DeckModel deck {_source()})
        deck->holdDeck(int(hold));
}

void SignalPath::zem_releaseDeck()
{
    if (const DeckModel deck {_source()}) {
        deck->releaseDeck();
        _reportChange();
    }
}

void SignalPath::zem_xScratchRamp(bool on, double a, double b)
{
    if (const DeckModel deck {_source()})
        deck->xScratchRamp(on, a, b);
}

void SignalPath::zem_startNudge(bool up, bool midi)
{
    if (const DeckModel deck {_source()})
        deck->startNudge(up, midi);
}

void SignalPath::zem_stopNudge()
{
    if (const DeckModel deck {_source()})
        deck->stopNudge();
}

void SignalPath::zem_setLock(bool lock)
{
    if (const DeckModel deck {_source()})
        deck->setLock(lock);
}

void SignalPath::zem_setPitch(double ratio)
{
    if (const DeckModel deck {_source()})
        deck->setPitch(ratio);
}

// ---------------------------------------------------------------------------------------
// Cue, quick cues and loops

void SignalPath::zem_setCuePosition(bool quantise)
{
    if (const DeckModel deck {_source()}) {
        if (quantise)
            deck->setCuePositionQuantizedToSixteenth();
        else
            deck->setCuePosition();
    }
}

void SignalPath::zem_saveQuickCue(int index, bool quantise)
{
    if (const DeckModel deck {_source()}) {
        const int position = deck->saveQuickCue(index, quantise);
        if (ChannelDevice* device = m_device.get())
            device->mirrorQuickCueAddedIfNeeded(m_deck, index, position);
    }
}

void SignalPath::zem_quickCuePressed(int index)
{
    if (const DeckModel deck {_source()}) {
        deck->quickCuePressed(index);
        if (ChannelDevice* device = m_device.get())
            device->resyncDecks();
        m_cueOrOffsetTriggered.store(true, std::memory_order_relaxed);
    }
}

void SignalPath::zem_clearAssignements(bool quickCuesOnly)
{
    if (const DeckModel deck {_source()}) {
        deck->clearAssignements(quickCuesOnly);
        if (ChannelDevice* device = m_device.get())
            device->mirrorClearQuickCuesIfNeeded(m_deck);
    }
}

void SignalPath::zem_setLoopEnabled(bool enabled)
{
    if (const DeckModel deck {_source()})
        deck->setLoopEnabled(enabled);
}

void SignalPath::zem_dropLoopInMarker(bool quantise)
{
    if (const DeckModel deck {_source()}) {
        if (quantise)
            deck->dropLoopInQuantizedToSixteenth();
        else
            deck->dropLoopIn();
    }
}

void SignalPath::zem_dropLoopOutMarker(bool smart)
{
    if (const DeckModel deck {_source()}) {
        if (smart)
            deck->dropLoopOutSmart();
        else
            deck->dropLoopOut();
    }
}

void SignalPath::zem_quickLoop(double beats, bool resize, bool quantise)
{
    if (const DeckModel deck {_source()}) {
        if (quantise)
            deck->quickLoopQuantizedToSixteenth(beats, resize);
        else
            deck->quickLoop(beats, resize, false);
    }
}

void SignalPath::zem_quickLoopBefore(double beats, bool a, bool quantise)
{
    if (const DeckModel deck {_source()})
        deck->quickLoopBefore(beats, a, quantise);
}

void SignalPath::zem_cueIsBlinking(bool blinking)
{
    if (const DeckModel deck {_source()})
        deck->cueIsBlinking(blinking);
}

// ---------------------------------------------------------------------------------------
// Beat grid, tempo and peak data

void SignalPath::zem_offsetPhase(int samples)
{
    if (const DeckModel deck {_source()}) {
        deck->offsetPhase(samples);
        _markersChanged();
    }
}

void SignalPath::zem_resetPhase()
{
    if (const DeckModel deck {_source()}) {
        deck->resetPhase();
        _markersChanged();
    }
}

void SignalPath::zem_setAnchor(int sample, bool set)
{
    if (const DeckModel deck {_source()}) {
        deck->setAnchor(sample, set);
        _markersChanged();
    }
}

void SignalPath::zem_setAnchorPosition(int from, int to)
{
    if (const DeckModel deck {_source()}) {
        deck->setAnchorPosition(from, to);
        _markersChanged();
    }
}

void SignalPath::zem_setToAnchorAndPosition(int sample, int to)
{
    if (const DeckModel deck {_source()}) {
        deck->setAnchor(sample, true);
        deck->setAnchorPosition(sample, to);
        _markersChanged();
    }
}

void SignalPath::zem_setTempoAndBeatPosition(double bpm, int sample, bool keepBar)
{
    const DeckModel deck {_source()};
    if (!deck)
        return;
    if (m_lineInActive.load(std::memory_order_relaxed)) {
        // The line input has no grid: the tempo is the line-in clock's.
        m_lineInTempo.store(bpm, std::memory_order_relaxed);
        if (zem::refptr<EngineListener> listener = m_listener.get())
            listener->setTempo(m_deck, bpm, true, bpm);
        return;
    }
    deck->setTempoAndBeatPosition(bpm, sample, keepBar);
    _markersChanged();
}

void SignalPath::zem_setDownBeat(bool set)
{
    const DeckModel deck {_source()};
    if (!deck)
        return;
    if (m_lineInActive.load(std::memory_order_relaxed)) {
        if (set)
            m_lineInBarOrigin.store(juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
        return;
    }
    deck->setDownBeat(set, 0.0);
}

void SignalPath::zem_getBeatMarkersData(int from, int to)
{
    if (const DeckModel deck {_source()})
        deck->getBeatMarkersData(from, to);
}

int SignalPath::zem_getNearestBeat()
{
    const DeckModel deck {_source()};
    return deck ? deck->getNearestBeat() : 0;
}

void SignalPath::zem_savePeakFile()
{
    if (const DeckModel deck {_source()})
        deck->savePeakFile();
}

bool SignalPath::zem_restorePeakData()
{
    const DeckModel deck {_source()};
    return deck && deck->restorePeakData();
}

void SignalPath::zem_setAbsoluteTCMode(bool absolute)
{
    setRelativeVynilControl(!absolute);
}

// ---------------------------------------------------------------------------------------
// Mixer channel

void SignalPath::zem_setGain(double dB)
{
    if (!usableDecibels(dB, "void SignalPath::zem_setGain(double)"))
        return;
    const double gain = dBtoDouble(dB);
    // The restore gain is the setter's alone: a mute never overwrites it, so an unmute
    // always returns to the gain last set, also one set while muted.
    m_gainToRestore.store(gain);
    if (!m_gainKilled.load()) {
        m_targetGain.store(gain);
        // A mute that came in meanwhile wins.
        if (m_gainKilled.load())
            m_targetGain.store(0.0);
    }
}

void SignalPath::zem_setKillGain(bool mute)
{
    if (mute) {
        // A second mute must not take the silence it made for the gain to return to.
        if (m_gainKilled.exchange(true))
            return;
        m_targetGain.store(0.0);
        return;
    }
    m_gainKilled.store(false);
    m_targetGain.store(m_gainToRestore.load());
}

void SignalPath::zem_setEqLowGain(double dB)
{
    if (!usableDecibels(dB, "void SignalPath::zem_setEqLowGain(double)"))
        return;
    m_lowGain.store(dB, std::memory_order_relaxed);
    if (!m_lowKill.load(std::memory_order_relaxed))
        m_equalizer->setLowGain(dB);
}

void SignalPath::zem_setEqMediumGain(double dB)
{
    if (!usableDecibels(dB, "void SignalPath::zem_setEqMediumGain(double)"))
        return;
    m_mediumGain.store(dB, std::memory_order_relaxed);
    if (!m_mediumKill.load(std::memory_order_relaxed))
        m_equalizer->setMedGain(dB);
}

void SignalPath::zem_setEqHighGain(double dB)
{
    if (!usableDecibels(dB, "void SignalPath::zem_setEqHighGain(double)"))
        return;
    m_highGain.store(dB, std::memory_order_relaxed);
    if (!m_highKill.load(std::memory_order_relaxed))
        m_equalizer->setHighGain(dB);
}

void SignalPath::zem_setKillLowEq(bool kill)
{
    _killBand(LowBand, kill);
}

void SignalPath::zem_setKillMedEq(bool kill)
{
    _killBand(MediumBand, kill);
}

void SignalPath::zem_setKillHighEq(bool kill)
{
    _killBand(HighBand, kill);
}

void SignalPath::_killBand(int band, bool kill)
{
    std::atomic<bool>& killed = band == LowBand ? m_lowKill : band == MediumBand ? m_mediumKill : m_highKill;
    std::atomic<double>& gain = band == LowBand ? m_lowGain : band == MediumBand ? m_mediumGain : m_highGain;
    void (Equalizer::*apply)(double) = band == LowBand ? &Equalizer::setLowGain
        : band == MediumBand                           ? &Equalizer::setMedGain
                                                       : &Equalizer::setHighGain;
    killed.store(kill, std::memory_order_relaxed);
    if (!kill) {
        (m_equalizer.get()->*apply)(gain.load(std::memory_order_relaxed));
        return;
    }
    // The depth is the one set now, read in the single precision it is kept in.
    Property* depth = band == LowBand ? m_lowKillAttenuation.get()
        : band == MediumBand          ? m_mediumKillAttenuation.get()
                                      : m_highKillAttenuation.get();
    const float attenuation = depth != nullptr ? float(_unnormalized(depth)) : 0.0f;
    (m_equalizer.get()->*apply)(-double(attenuation));
}

void SignalPath::zem_setChannelVolume(double volume)
{
    if (usableLevel(volume, "void SignalPath::zem_setChannelVolume(double)"))
        m_channelVolume.store(volume, std::memory_order_relaxed);
}

void SignalPath::zem_cueSelect(bool on)
{
    m_cueSelected.store(on, std::memory_order_relaxed);
    if (ChannelDevice* device = m_device.get()) {
        if (on)
            device->addToCue(m_deck);
        else
            device->removeFromCue(m_deck);
    }
}

void SignalPath::zem_activateLineIn(bool on)
{
    // The line-in clock starts at 120 BPM from the first use on.
    double unset = -1.0;
    m_lineInTempo.compare_exchange_strong(unset, 120.0);
    unset = -1.0;
    m_lineInBarOrigin.compare_exchange_strong(unset, juce::Time::getMillisecondCounterHiRes());

    zem::refptr<SignalPathSource> source = _source();
    if (!source)
        return;
    zem::refptr<EngineListener> listener(m_listener.get());
    if (on) {
        double speed = 1.0;
        if (m_vinylControlMode.load(std::memory_order_relaxed)) {
            // The record's speed, less the tempo correction of the grid at the position.
            speed = _currentSpeed(source.get());
            const double average = source->getAverageTempo();
            const double current = source->getCurrentTempo();
            if (average > 0.0 && current > 0.0)
                speed /= average / current;
        }
        m_tempoRatio = 1.0;
        _setNormalSpeed(source.get(), speed);
        source->setSpeed(speed, true, false, false);
        if (m_masterDeck.load(std::memory_order_relaxed))
            _setNormalSpeed(source.get(), speed);
        m_lineInActive.store(true, std::memory_order_relaxed);
        m_lineInTriggered.store(true, std::memory_order_relaxed);
        // The channel's tempo is the line-in clock's from now on.
        const double tempo = m_lineInTempo.load(std::memory_order_relaxed);
        if (listener)
            listener->setTempo(m_deck, tempo, true, tempo);
    } else {
        m_lineInActive.store(false, std::memory_order_relaxed);
        if (listener)
            listener->setTempo(m_deck, source->getCurrentTempo(), true, source->getAverageTempo());
    }
    refreshFlagSyncedToOwnBpm();
    if (listener)
        listener->enableBPMLabel(m_deck, on);
}

// ---------------------------------------------------------------------------------------
// Effect rack

void SignalPath::zem_setEffectParameterKnobValue(int slot, int knob, double value)
{
    m_rack->setParameterKnobValue(slot, knob, value);
}

void SignalPath::zem_setEffectParameterButtonState(int slot, int button, bool state)
{
    m_rack->setParameterButtonState(slot, button, state);
}

void SignalPath::zem_setEffectExtraParameterValue(int slot, double value)
{
    m_rack->setExtraParameterValue(slot, value);
}

void SignalPath::zem_setEffectSendLevel(int slot, double level)
{
    m_rack->setSendLevel(slot, level);
}

void SignalPath::zem_bypassEffects(bool bypass)
{
    m_rack->bypass(bypass);
}

void SignalPath::zem_setEffectDefaultMode(bool on)
{
    m_rack->setDefaultMode(on);
}

void SignalPath::zem_setEffectRackSendLevel(double level)
{
    if (usableLevel(level, "void SignalPath::zem_setEffectRackSendLevel(double)"))
        m_rackSendLevel.store(level, std::memory_order_relaxed);
}

void SignalPath::zem_setEffectRackSendMode(bool on)
{
    m_rackSendMode.store(on, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Vinyl

void SignalPath::setSkipProtection(bool on)
{
    m_skipProtection.store(on ? 1.0 : 0.0, std::memory_order_relaxed);
    m_skipSuspected = false;
    m_skipConfirmed = false;
}
