// A deck channel's tempo: what it answers the render device's master logic and its own
// effect rack, how it follows the master or flattens its own tempo, the line-in clock,
// and the tempo commands.
#include "engine/core/EngineLog.h"
#include "engine/deck/SignalPath.h"
#include "engine/deck/TimeStretchableAudioSource.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double lineInStartTempo = 120.0;

/** Ratios of tempi that should be equal round differently from block to block; without a
    tolerance a settled deck would be told its speed again and again. */
bool sameSpeed(double a, double b)
{
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

TimeStretchableAudioSource* modelOf(SignalPathSource* source)
{
    return source != nullptr ? source->getTimeStretchableAudioSource() : nullptr;
}

/** A tempo scaled by a speed; the "no grid" answers (-1, 0) are passed on unscaled. */
double scaled(double tempo, double speed)
{
    return tempo > 0.0 ? tempo * speed : tempo;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Tempo and phase queries

double SignalPath::_currentTempo(SignalPathSource* source) const
{
    if (m_lineInActive.load(std::memory_order_relaxed))
        return m_lineInTempo.load(std::memory_order_relaxed);
    return scaled(source->getCurrentTempo(), _currentSpeed(source));
}

double SignalPath::getCurrentTempo() const
{
    if (m_lineInActive.load(std::memory_order_relaxed))
        return m_lineInTempo.load(std::memory_order_relaxed);
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source ? _currentTempo(source) : -1.0;
}

double SignalPath::getAverageTempo() const
{
    if (m_lineInActive.load(std::memory_order_relaxed))
        return m_lineInTempo.load(std::memory_order_relaxed);
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source)
        return -1.0;
    // The deck's own speed, also under vinyl control.
    TimeStretchableAudioSource* model = modelOf(source);
    const double speed = model != nullptr ? model->getCurrentSpeed() : 1.0;
    const double ratio = m_tempoRatio.load(std::memory_order_relaxed);
    return scaled(source->getAverageTempo(), ratio > 0.0 ? speed / ratio : speed);
}

double SignalPath::_currentTempoAverage(SignalPathSource* source) const
{
    if (m_lineInActive.load(std::memory_order_relaxed))
        return m_lineInTempo.load(std::memory_order_relaxed);
    if (!m_vinylControlMode.load(std::memory_order_relaxed))
        return _currentTempo(source);
    return scaled(source->getCurrentTempo(), m_averagedVinylSpeed.load(std::memory_order_relaxed));
}

double SignalPath::getCurrentTempoAverage() const
{
    if (m_lineInActive.load(std::memory_order_relaxed))
        return m_lineInTempo.load(std::memory_order_relaxed);
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source ? _currentTempoAverage(source) : -1.0;
}

double SignalPath::_lineInBarPhase() const
{
    const double tempo = m_lineInTempo.load(std::memory_order_relaxed);
    const double origin = m_lineInBarOrigin.load(std::memory_order_relaxed);
    if (!(tempo > 0.0) || origin < 0.0)
        return 0.0;
    const double bar = 60000.0 / tempo * 4.0;
    // The origin may have been set a moment after now was read.
    const double elapsed = std::max(0.0, juce::Time::getMillisecondCounterHiRes() - origin);
    return std::fmod(elapsed, bar) / bar;
}

double SignalPath::_barPhase(SignalPathSource* source) const
{
    if (m_lineInActive.load(std::memory_order_relaxed))
        return _lineInBarPhase();
    return source->getBarPhase(false, nullptr);
}

double SignalPath::getBarPhase(bool loopCompensate, bool* loopTooShort) const
{
    if (m_lineInActive.load(std::memory_order_relaxed))
        return _lineInBarPhase();
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    return source ? source->getBarPhase(loopCompensate, loopTooShort) : 0.0;
}

void SignalPath::getNext16TempoAndPosition(double& tempo, double& samplesToSixteenth) const
{
    if (m_lineInActive.load(std::memory_order_relaxed)) {
        tempo = -1.0;
        samplesToSixteenth = -1.0;
        return;
    }
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    TimeStretchableAudioSource* model = modelOf(source);
    if (model == nullptr)
        return;
    // Without a grid there is no sixteenth: the caller keeps its "no information".
    const int beatLength = int(source->getCurrentBeatLength(nullptr));
    if (beatLength < 4)
        return;
    const int position = source->getNextReadPosition();
    const int next =
        TimeStretchableAudioSource::getNextSixteenth(position, model->getPreviousDownBeatPosition(), beatLength);
    samplesToSixteenth = double(next) - double(position);
    tempo = scaled(model->getTempoAt(position + int(samplesToSixteenth)), _currentSpeed(source));
}

// ---------------------------------------------------------------------------------------
// Following the master

void SignalPath::synchronizeTo(double masterTempo, double masterBarPhase, ESyncMode mode, bool tempoOnly,
                               bool evenWhileLoading)
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    // A master tempo of 0 or less would stop the deck or play it backwards.
    if (!source || !(masterTempo > 0.0))
        return;
    const double beat = source->getCurrentBeatLength(nullptr);
    if (!(beat > 0.0))
        return;
    if (!evenWhileLoading && !source->isFullyLoaded())
        return;

    const double current = source->getCurrentTempo();
    double speed = 1.0;
    if (current > 0.0) {
        speed = masterTempo / current;
        const double average = source->getAverageTempo();
        if (average > 0.0) {
            m_tempoRatio = average / current;
            _setNormalSpeed(source, masterTempo / average);
        } else {
            m_tempoRatio = 1.0;
            _setNormalSpeed(source, speed);
        }
    } else {
        _setNormalSpeed(source, 0.0);
    }
    if (!sameSpeed(_currentSpeed(source), speed))
        source->setSpeed(speed, false, true, loopNeedTempoOnly(mode, false) != -1);

    if (mode == SyncTempo || tempoOnly || masterBarPhase < 0.0)
        return;
    TimeStretchableAudioSource* model = modelOf(source);
    const long long bar = (long long)(4.0 * beat);
    if (model == nullptr || bar <= 0)
        return;
    const long long position = source->getNextReadPosition();
    const double phase = std::fmod(masterBarPhase, 1.0);
    // The place in the deck's current bar with the master's phase, then the nearer of it
    // and the same place a bar on (a tie takes the later one).
    long long target = (long long)model->getPreviousDownBeatPosition() + (long long)(4.0 * phase * beat);
    if (target > position)
        target -= bar;
    if (!(position - target < target + bar - position))
        target += bar;
    const long long total = source->getTotalLength();
    if (total > 0 && target > total)
        target -= ((target - total + bar - 1) / bar) * bar;
    if (mode == SyncBeat) {
        // At most half a beat either way, to the nearest place with the master's beat phase.
        double beats = std::fmod(double(target - position) / beat, 1.0);
        if (beats < -0.5)
            beats += 1.0;
        if (beats >= 0.5)
            beats -= 1.0;
        target = position + (long long)(beats * beat);
    }
    if (target != position)
        model->adjustPlaybackPosition(int(std::max(0LL, std::min(target, (long long)INT_MAX))));
}

int SignalPath::loopNeedTempoOnly(ESyncMode mode, bool shortened) const
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source)
        return 0;
    if (!source->getLoopActive())
        return -1;
    int in = 0;
    int out = 0;
    if (TimeStretchableAudioSource* model = modelOf(source)) {
        in = model->getLoopIn();
        out = model->getLoopOut();
    } else {
        source->getLoopPosition(in, out);
    }
    const int position = source->getNextReadPosition();
    if (position < in || position > out)
        return -1;
    const int size = out - in;
    const double beat = source->getCurrentBeatLength(nullptr);
    const int limit = mode == SyncBar ? int(4.0 * beat) : shortened ? int(beat - 10.0) : int(beat);
    return size < limit ? size : -1;
}

bool SignalPath::_skipInProgress() const
{
    return m_skipSuspected.load(std::memory_order_relaxed) || m_skipConfirmed.load(std::memory_order_relaxed)
        || m_waitingForStableSignal.load(std::memory_order_relaxed);
}

void SignalPath::synchronizeToOwnBPM(double tempo, bool enable)
{
    if (m_syncToOwnBPMRequested.exchange(enable, std::memory_order_relaxed) != enable)
        refreshFlagSyncedToOwnBpm();
    if (tempo < 0.0 || !enable)
        return;
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source || !source->isFullyLoaded() || source->isScratching() || m_freeWheeling.load(std::memory_order_relaxed)
        || _skipInProgress())
        return;
    const double current = source->getCurrentTempo();
    if (!(source->getCurrentBeatLength(nullptr) > 0.0) || tempo == 0.0 || !(current > 0.0))
        return;
    const double average = source->getAverageTempo();
    if (!(average > 0.0))
        return;
    const double target = tempo / current;
    const double normal = tempo / average;
    if (sameSpeed(std::abs(_currentSpeed(source)), target)
        && sameSpeed(m_normalSpeed.load(std::memory_order_relaxed), normal))
        return;
    m_tempoRatio = average / current;
    _setNormalSpeed(source, normal);
    if (!m_vinylControlMode.load(std::memory_order_relaxed))
        source->setSpeed(target, true, true, true);
}

void SignalPath::_dropTempoCorrection(SignalPathSource* source)
{
    double ratio = m_tempoRatio.load(std::memory_order_relaxed);
    if (!(ratio > 0.0))
        ratio = 1.0;
    source->setSpeed(_currentSpeed(source) / ratio, false, false, false);
    const double speed = _currentSpeed(source);
    m_tempoRatio = 1.0;
    _setNormalSpeed(source, speed / ratio);
}

void SignalPath::setMasterDeck(bool master)
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source)
        return;
    if (master) {
        if (!m_vinylControlMode.load(std::memory_order_relaxed))
            _dropTempoCorrection(source);
        m_slave.store(false, std::memory_order_relaxed);
    }
    m_masterDeck.store(master, std::memory_order_relaxed);
    refreshFlagSyncedToOwnBpm();
}

void SignalPath::setSlave(bool slave)
{
    m_slave.store(slave, std::memory_order_relaxed);
    refreshFlagSyncedToOwnBpm();
}

void SignalPath::refreshFlagSyncedToOwnBpm()
{
    ChannelDevice* device = m_device.get();
    const bool editing = device != nullptr && device->getEditAnchorMode();
    m_syncedToOwnBPM.store(!m_lineInActive.load(std::memory_order_relaxed) && !m_slave.load(std::memory_order_relaxed)
                               && m_syncToOwnBPMRequested.load(std::memory_order_relaxed) && !editing,
                           std::memory_order_relaxed);
}

void SignalPath::editModeChanged(bool on)
{
    if (!on)
        return;
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source)
        return;
    if (!m_vinylControlMode.load(std::memory_order_relaxed))
        _dropTempoCorrection(source);
    m_tempoRatio = 1.0;
}

// ---------------------------------------------------------------------------------------
// Speed and tempo commands

void SignalPath::zem_setSpeed(double speed, bool fromControl, bool flag)
{
    if (m_vinylControlMode.load(std::memory_order_relaxed))
        return;
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source)
        return;
    ChannelDevice* device = m_device.get();
    if (fromControl && m_syncToOwnBPMRequested.load(std::memory_order_relaxed)
        && !(device != nullptr && device->getEditAnchorMode())) {
        // The control gives the speed at the average tempo; the deck plays it at the tempo
        // of the grid here.
        const double current = source->getCurrentTempo();
        const double average = source->getAverageTempo();
        if (current > 0.0 && average >= 0.0)
            speed = speed * average / current;
    }
    source->setSpeed(speed, fromControl, false, false);
    if (m_masterDeck.load(std::memory_order_relaxed))
        _setNormalSpeed(source, speed);
    if (device != nullptr)
        device->deckChanged(m_deck, fromControl, flag);
}

void SignalPath::setSpeed(double speed, bool notify, bool force)
{
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (!source)
        return;
    source->setSpeed(speed, notify, force, false);
    if (m_masterDeck.load(std::memory_order_relaxed))
        _setNormalSpeed(source, speed);
}

void SignalPath::setRatioSpeedCorrection(double ratio, double normalSpeed)
{
    m_tempoRatio = ratio;
    const BlockSource held(*this);
    if (SignalPathSource* source = held.get())
        _setNormalSpeed(source, normalSpeed);
}

void SignalPath::zem_setTempo(double bpm)
{
    if (!(bpm > 0.0)) {
        qCWarning(lcEngine, "void SignalPath::zem_setTempo(double): the tempo %g is not above 0; ignored", bpm);
        return;
    }
    if (m_lineInActive.load(std::memory_order_relaxed)) {
        m_lineInTempo.store(bpm, std::memory_order_relaxed);
        return;
    }
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    TimeStretchableAudioSource* model = modelOf(source);
    if (model == nullptr)
        return;
    model->setTempo(bpm);
    if (ChannelDevice* device = m_device.get()) {
        device->deckChanged(m_deck, false, false);
        device->needSync(m_deck);
    }
}

void SignalPath::zem_tempoMultiplier(double multiplier)
{
    if (m_lineInActive.load(std::memory_order_relaxed))
        return;
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    TimeStretchableAudioSource* model = modelOf(source);
    if (model == nullptr)
        return;
    model->setTempoMultiplier(multiplier);
    if (ChannelDevice* device = m_device.get()) {
        device->deckChanged(m_deck, false, false);
        device->needSync(m_deck);
    }
}

void SignalPath::zem_resetToInitialTempo()
{
    zem::refptr<EngineListener> listener(m_listener.get());
    if (m_lineInActive.load(std::memory_order_relaxed)) {
        m_lineInTempo.store(lineInStartTempo, std::memory_order_relaxed);
        if (listener)
            listener->setTempo(m_deck, lineInStartTempo, true, lineInStartTempo);
        return;
    }
    const BlockSource held(*this);
    SignalPathSource* const source = held.get();
    if (TimeStretchableAudioSource* model = modelOf(source))
        model->resetToInitialTempo();
    if (listener)
        listener->setTempo(m_deck, getCurrentTempo(), true, getAverageTempo());
}
