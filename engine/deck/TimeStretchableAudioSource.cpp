/*
 * Drives one deck by turning its commands into calls on a playback core that reads from a track
 * loader, while keeping its own copies of speed, pitch, tune and lock. The core is built on the
 * loader, so the loader is created first and released last. Rendering on the audio thread collects
 * grid movement from a held MIDI nudge, and the idle step takes that amount, shifts the grid and
 * reports it. A failed load raises a flag that keeps the deck from starting until another load is
 * begun. Notifications go through weak pointers and are mostly dropped once the deck number is -1.
 */
#include "engine/deck/TimeStretchableAudioSource.h"

#include "engine/api/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/ScratchDeck.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"

#include <algorithm>

namespace {

// These serve when the state map gives no usable ratio. The ratio members in the header start with
// the same two numbers, so change both places together, or a deck without a state map keeps the
// old values.
constexpr double kDefaultPositiveNudgeRatio = 1.02;
constexpr double kDefaultNegativeNudgeRatio = 0.98;
// Grid movement of a held MIDI nudge per audio block, in seconds of track time.
constexpr double kMidiNudgeSeconds = 0.0003;

} // namespace

TimeStretchableAudioSource::TimeStretchableAudioSource(double outputSampleRate, EDeck deck, bool timeStretchMode,
                                                       EngineListener* listener, DeckDevice* device)
    : m_listener(listener)
    , m_device(device)
    , m_outputSampleRate(outputSampleRate)
    , m_deck(int(deck))
{
    // 0 is a valid frame, so an unset cue needs a value outside the track.
    for (SharedValue<int>& cue : m_quickCues)
        cue = -1;
    // Without a listener or a state map both properties stay null and the ratios keep their
    // initial 1.02 and 0.98.
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        // Both members must be set before the observers are added: the value delivered during
        // addObserver() reaches stateChanged(), which recognises a property by comparing it with
        // these members and ignores one it does not know.
        m_positiveNudgeProperty = map->getProperty("/Constants/PositiveNudgeRatio");
        m_negativeNudgeProperty = map->getProperty("/Constants/NegativeNudgeRatio");
        // Adding an observer delivers a value that is already there.
        m_positiveNudgeProperty->addObserver(this);
        m_negativeNudgeProperty->addObserver(this);
    }
    // The loader gets this object as its owner and reports back through the TrackLoaderOwner
    // operations. It must exist before the next line, which hands it to the playback core.
    m_source = new DirectAccessSource(this, listener, device);
    m_scratchDeck.reset(new ScratchDeck(m_source, outputSampleRate, timeStretchMode, deck, listener, device));
}

TimeStretchableAudioSource::~TimeStretchableAudioSource()
{
    if (m_source) {
        // The core stops reading before the loader is stopped and the track unloaded.
        m_scratchDeck->stop();
        m_source->stop();
        // Unloading comes before the loop, cue and quick cue fields are cleared below, so a
        // callback into this object while the side file is written still finds their values.
        m_source->unload(m_savePeaksOnUnload);
    }
    m_scratchDeck->setNextReadPosition(0, false);
    m_loopIn = 0;
    m_loopOut = 0;
    m_cuePosition = 0;
    setLoopActive(false, true, false);
    m_lastSentTempo = -1.0;
    for (SharedValue<int>& cue : m_quickCues)
        cue = -1;
    // The core was built on the loader, so it goes before this object gives up its reference to
    // the loader.
    m_scratchDeck.reset();
    m_source = nullptr;
    // Undoes the registrations made in the constructor. The pointers are null when there was no
    // state map.
    for (Property* property : {m_positiveNudgeProperty.get(), m_negativeNudgeProperty.get()})
        if (property != nullptr)
            property->removeObserver(this);
}

double TimeStretchableAudioSource::_ratioOf(Property* property, double fallback) const
{
    // The cast gives null for a property with no translator or one of another kind, and the
    // fallback is then used, as it is for an empty text.
    auto* translator = property != nullptr ? dynamic_cast<StringTranslator*>(property->translator()) : nullptr;
    if (translator == nullptr || translator->getText().isEmpty())
        return fallback;
    const double ratio = double(translator->toFloat());
    // A ratio of 0 or less would stop or reverse the deck on a nudge.
    return ratio > 0.0 ? ratio : fallback;
}

void TimeStretchableAudioSource::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    // Properties are told apart by identity. If a ratio becomes unusable later, _ratioOf() puts
    // the default back instead of keeping the last good value.
    if (property == m_positiveNudgeProperty.get())
        m_positiveNudgeRatio = _ratioOf(property, kDefaultPositiveNudgeRatio);
    else if (property == m_negativeNudgeProperty.get())
        m_negativeNudgeRatio = _ratioOf(property, kDefaultNegativeNudgeRatio);
}

EngineListener* TimeStretchableAudioSource::_listener() const
{
    // The pointer is weak and may become null during the deck's life, so callers fetch it once
    // into a local and test that before using it.
    return m_listener.get();
}

DeckDevice* TimeStretchableAudioSource::_device() const
{
    return m_device.get();
}

void TimeStretchableAudioSource::_reportChange(int deck)
{
    // The deck number is passed on as given, -1 included. _announceTimingChange() tests for -1
    // before it calls this.
    if (DeckDevice* device = _device()) {
        device->deckChanged(EDeck(deck), false, false);
        device->needSync(EDeck(deck));
    }
}

void TimeStretchableAudioSource::_announceTimingChange()
{
    if (m_deck == -1)
        return;
    m_timingDirty = true;
    _reportChange(m_deck);
}

void TimeStretchableAudioSource::_clampedJump(int frame, bool keepInLoop)
{
    // A frame below the core's minimum goes to 0, not to that minimum. With a minimum of -1000,
    // frame -500 stays -500 but frame -2000 becomes 0.
    int target = m_scratchDeck->getMinPosition() > double(frame) ? 0 : frame;
    const int length = getTotalLength();
    // The end itself is an allowed target: with a length of 1000, frame 1500 becomes 1000. While
    // the length is still 0, a target of 0 or more becomes 0.
    if (target >= length)
        target = length;
    m_scratchDeck->jumpToPlaybackPosition(target, keepInLoop);
}

// ---- Loading --------------------------------------------------------------------------------

void TimeStretchableAudioSource::loadFile(const juce::File& file, bool sampler, double tempo, bool threaded,
                                          int startPosition)
{
    m_scratchDeck->setNextReadPosition(0, false);
    // Cleared before the loader is called. Clearing it afterwards could wipe out a failure that
    // the loader thread had already reported.
    m_loadAborted = 0;
    if (file.existsAsFile()) {
        m_source->loadFile(file, sampler, tempo, threaded, startPosition);
        return;
    }
    juce::Logger::writeToLog("Couldn't load " + file.getFullPathName() + " -- no such file");
    // A missing file takes the same path as a failure reported by the loader, so the deck is
    // stopped and flagged either way.
    abortingFileLoading();
}

void TimeStretchableAudioSource::firstAudioReady(double sampleRate)
{
    m_scratchDeck->setSourceSampleRate(sampleRate);
}

void TimeStretchableAudioSource::fileLoading(const juce::File& file)
{
    EngineListener* listener = _listener();
    if (m_deck == -1 || listener == nullptr)
        return;
    listener->loadingFile(m_deck, file.getFullPathName().toRawUTF8(), m_scratchDeck->getLoopActive());
}

void TimeStretchableAudioSource::abortingFileLoading()
{
    // The flag goes up before the stop. A start() running at the same time then either sees it and
    // stops the deck itself, or has its start undone by the stop below.
    m_loadAborted.exchange(1);
    m_scratchDeck->stop();
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->abortingFileLoading(m_deck);
}

void TimeStretchableAudioSource::stopLoadingFile()
{
    m_source->stop();
}

bool TimeStretchableAudioSource::isFullyLoaded() const
{
    return m_source->isFullyLoaded();
}

juce::File TimeStretchableAudioSource::getFile() const
{
    return m_source ? m_source->getFile() : juce::File();
}

void TimeStretchableAudioSource::stopUIFeedback()
{
    // getDeck() returns -1 from here on too. Code that tests the deck number and then uses it, as
    // process() does, should work on one local copy because this can change it in between.
    m_deck = -1;
}

// ---- Sample rates ---------------------------------------------------------------------------

void TimeStretchableAudioSource::setSourceSampleRate(double rate)
{
    m_scratchDeck->setSourceSampleRate(rate);
}

double TimeStretchableAudioSource::getSourceSampleRate() const
{
    return m_source->getSampleRate();
}

void TimeStretchableAudioSource::setOutputSampleRate(double rate)
{
    if (rate == m_outputSampleRate)
        return;
    m_outputSampleRate = rate;
    m_scratchDeck->setOutputSampleRate(rate);
}

// ---- Transport and position -----------------------------------------------------------------

void TimeStretchableAudioSource::start()
{
    // Refuses early, so a deck whose load failed is not started even briefly in the ordinary case.
    // The second test below covers a failure that arrives during the start.
    if (m_loadAborted.load() != 0)
        return;
    m_scratchDeck->start();
    // A failure that came meanwhile either follows this start (and stops the deck after
    // it) or is seen here.
    if (m_loadAborted.fetch_add(0) != 0)
        m_scratchDeck->stop();
}

void TimeStretchableAudioSource::stop()
{
    m_scratchDeck->stop();
}

bool TimeStretchableAudioSource::isPlaying() const
{
    return m_scratchDeck->isPlaying();
}

void TimeStretchableAudioSource::setNextReadPosition(int frame)
{
    // Only the lower bound is applied, so -5 becomes 0 while a frame past the end is passed on.
    // The track length is not consulted, unlike in _clampedJump().
    m_scratchDeck->setNextReadPosition(std::max(frame, 0), false);
}

void TimeStretchableAudioSource::jumpToPlaybackPosition(int frame, bool keepInLoop)
{
    _clampedJump(frame, keepInLoop);
}

void TimeStretchableAudioSource::adjustPlaybackPosition(int frame)
{
    m_scratchDeck->adjustPlaybackPosition(frame);
}

int TimeStretchableAudioSource::getNextReadPosition() const
{
    return m_scratchDeck->getNextReadPosition();
}

int TimeStretchableAudioSource::getVirtualPlaybackPosition() const
{
    return m_scratchDeck->getVirtualPlaybackPosition();
}

int TimeStretchableAudioSource::getTotalLength() const
{
    return m_source->getTotalLength();
}

void TimeStretchableAudioSource::process(double* left, double* right, int count)
{
    // Read before rendering, so the end is reported by a block that begins at or past it, not by
    // the one that crosses it. With a length of 1000, a block starting at 900 reports nothing and
    // one starting at 1000 does. The report repeats with each block that starts there.
    const int before = m_scratchDeck->getNextReadPosition();
    m_scratchDeck->process(left, right, count);
    // One copy serves the tests and the calls below, so a stopUIFeedback() on another thread
    // cannot turn a checked deck number into -1 halfway.
    const int deck = m_deck;
    const int length = getTotalLength();
    EngineListener* listener = _listener();
    // A track still loading has no length yet: that is not its end.
    if (length > 0 && before >= length && deck != -1 && listener != nullptr)
        listener->endOfFile(deck);
    // At 44100 Hz a block adds 0.0003 * 44100 = 13.23, cut to 13 frames, or -13 downwards. The
    // grid itself is not touched on this thread; idle() applies the sum.
    const int direction = m_midiNudgeDirection;
    if (direction != 0) {
        m_phaseNudgeSamples.fetch_add(int(direction * kMidiNudgeSeconds * m_source->getSampleRate()));
        if (deck != -1 && listener != nullptr)
            listener->markersChanged(deck);
    }
}

void TimeStretchableAudioSource::idle()
{
    if (m_scratchDeck->isNudging())
        _reportChange(m_deck);
    // Reading and clearing are one atomic step, so frames added by the audio thread meanwhile are
    // kept for the next idle step. Blocks of 13, 13 and 13 frames arrive here as one shift of 39.
    const int nudge = m_phaseNudgeSamples.exchange(0);
    if (nudge != 0) {
        offsetPhase(nudge);
        _announceTimingChange();
    }
    const int position = m_scratchDeck->getNextReadPosition();
    if (position != m_lastIdlePosition) {
        if (m_deck != -1)
            m_timingDirty = true;
        // Remembered even when the deck is -1, where a move does not mark the timing as changed.
        m_lastIdlePosition = position;
    }
}

// ---- Speed ----------------------------------------------------------------------------------

void TimeStretchableAudioSource::setSpeed(double x, bool notify, bool force, bool now)
{
    // During a reverse effect a speed of 0 is replaced by a very slow one, so the zero-speed
    // branches below are not taken.
    if (x == 0.0 && m_scratchDeck->isReverseEffectActive())
        x = 0.01;
    EngineListener* listener = _listener();
    // Under time code control speed changes are stored without telling the listener.
    const bool announce = m_deck != -1 && !m_timeCodeActive && listener != nullptr;
    // With the lock on, the tempo factor lives in m_pitch and m_speed is left alone; with it off,
    // the reverse. getCurrentSpeed() makes the same choice.
    if (m_pitchAndSpeedLocked) {
        if (x == m_pitch && !force)
            return;
        // The core is told separately about entering and leaving standstill. Leaving tests both
        // fields because setLock() copies one to the other, so the zero may sit in either.
        if (x == 0.0)
            m_scratchDeck->setSpeedZero(true);
        else if (m_pitch == 0.0 || m_speed == 0.0)
            m_scratchDeck->setSpeedZero(false);
        // Stored even under time code, when the core is not given the value, so that
        // getCurrentSpeed() and a later setLock(false) still find it.
        m_pitch = x;
        if (!m_timeCodeActive)
            m_scratchDeck->setPitch(x, false);
        if (announce)
            listener->setSpeed(m_deck, m_pitch, notify, m_normalSpeed);
        return;
    }
    if (x == m_speed && !force)
        return;
    if (x == 0.0)
        m_scratchDeck->setSpeedZero(true);
    else if (m_speed == 0.0 || m_pitch == 0.0)
        m_scratchDeck->setSpeedZero(false);
    m_speed = x;
    m_scratchDeck->setSpeed(x, now);
    if (announce)
        listener->setSpeed(m_deck, m_speed, notify, m_normalSpeed);
}

void TimeStretchableAudioSource::setPitch(double pitch)
{
    // With key lock on, the value is a key shift: m_speed stays as it is and the listener is not
    // told.
    if (!m_pitchAndSpeedLocked) {
        m_tune = pitch;
        m_scratchDeck->setTune(pitch);
        return;
    }
    m_pitch = pitch;
    m_scratchDeck->setPitch(pitch, false);
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->setSpeed(m_deck, m_pitch, true, m_normalSpeed);
}

void TimeStretchableAudioSource::setTune(double tune)
{
    // Kept as well as applied, since setLock(false) sends m_tune to the core again.
    m_tune = tune;
    m_scratchDeck->setTuneNow(tune);
}

void TimeStretchableAudioSource::setLock(bool lock)
{
    if (lock == m_pitchAndSpeedLocked)
        return;
    if (!lock) {
        // The factor moves from m_pitch to m_speed so that the tempo survives the switch. At 1.05
        // the core goes from pitch 1.05 at speed 1 to speed 1.05 at pitch 1, and the stored key
        // shift comes back.
        m_speed = m_pitch.get();
        m_scratchDeck->setSpeed(m_speed, true);
        m_scratchDeck->setPitch(1.0, false);
        m_scratchDeck->setTune(m_tune);
    } else {
        // The opposite move: speed becomes neutral and the pitch carries the factor. m_tune is not
        // overwritten, so the key shift returns at the next unlock. Under time code the core gets
        // 1.0 while m_pitch still keeps the real factor.
        m_scratchDeck->setSpeed(1.0, false);
        m_pitch = m_speed.get();
        m_scratchDeck->setPitch(m_timeCodeActive ? 1.0 : m_pitch.get(), false);
        m_scratchDeck->setTune(1.0);
    }
    m_scratchDeck->setPitchAndSpeedLocked(lock);
    m_pitchAndSpeedLocked = lock;
}

double TimeStretchableAudioSource::getCurrentSpeed() const
{
    return m_pitchAndSpeedLocked ? m_pitch : m_speed;
}

void TimeStretchableAudioSource::setSpeedNotLocally(double speed)
{
    // Sent along with each speed notification, and the starting value for startReverseEffect().
    m_normalSpeed = speed;
    m_scratchDeck->setNormalSpeed(speed);
}

void TimeStretchableAudioSource::reverse()
{
    m_reversed = !m_reversed;
    m_scratchDeck->setReverse(m_reversed);
}

void TimeStretchableAudioSource::resetParameters()
{
    m_scratchDeck->resetParameters();
    // These copies must follow the core's reset: setSpeed() skips a value equal to its copy, so a
    // stale one could swallow a needed change. The lock and the reverse state are left as they
    // are.
    m_speed = 1.0;
    m_tune = 1.0;
    m_pitch = 1.0;
    m_normalSpeed = 1.0;
}

// ---- Hand controls ---------------------------------------------------------------------------

void TimeStretchableAudioSource::holdDeck(int how)
{
    m_scratchDeck->holdDeck(how);
}
void TimeStretchableAudioSource::moveDeck(double x)
{
    m_scratchDeck->moveDeck(x);
}
void TimeStretchableAudioSource::nudgeDeck(bool on, double factor)
{
    m_scratchDeck->nudgeDeck(on, factor);
}
void TimeStretchableAudioSource::setPlatterScratch(bool on)
{
    m_scratchDeck->setPlatterScratch(on);
}
void TimeStretchableAudioSource::releaseDeck()
{
    m_scratchDeck->releaseDeck();
}
void TimeStretchableAudioSource::xScratchRamp(bool on, double a, double b)
{
    m_scratchDeck->xScratchRamp(on, a, b);
}
bool TimeStretchableAudioSource::isNudgingPlatter() const
{
    return m_scratchDeck->isNudgingPlatter();
}
bool TimeStretchableAudioSource::isScratching() const
{
    return m_scratchDeck->isScratching();
}
bool TimeStretchableAudioSource::wasScratching() const
{
    return m_scratchDeck->wasScratching();
}
void TimeStretchableAudioSource::setControlMode(EControlMode mode)
{
    m_scratchDeck->setControlMode(mode);
}
void TimeStretchableAudioSource::startFastForward()
{
    m_scratchDeck->startFastForward();
}
void TimeStretchableAudioSource::stopFastForward()
{
    m_scratchDeck->stopFastForward();
}
void TimeStretchableAudioSource::startFastBackward()
{
    m_scratchDeck->startFastBackward();
}
void TimeStretchableAudioSource::stopFastBackward()
{
    m_scratchDeck->stopFastBackward();
}
bool TimeStretchableAudioSource::isFastReading() const
{
    return m_scratchDeck->isFastReading();
}

void TimeStretchableAudioSource::timeCodeControl(double position, double speed, double multiplier, double ratio,
                                                 double elapsed, bool relative, bool ignoreAngle, bool forceOffset)
{
    m_scratchDeck->timeCodeControl(position, speed, multiplier, ratio, elapsed, relative, ignoreAngle, forceOffset);
}

void TimeStretchableAudioSource::storeNewOffsetAngleInSamples(bool keep)
{
    m_scratchDeck->storeNewOffsetAngleInSamples(keep);
}

void TimeStretchableAudioSource::setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid)
{
    m_scratchDeck->setOtherDeckTimeInfo(barPhase, otherBpm, valid);
}

void TimeStretchableAudioSource::setMidiNudgeSensitivity(int sensitivity)
{
    m_scratchDeck->setMidiNudgeSensitivity(sensitivity);
}

void TimeStretchableAudioSource::cueIsBlinking(bool blinking)
{
    m_scratchDeck->cueIsBlinking(blinking);
}
void TimeStretchableAudioSource::stopReverseEffect()
{
    m_scratchDeck->stopReverseEffect();
}
bool TimeStretchableAudioSource::isReverseEffectActive() const
{
    return m_scratchDeck->isReverseEffectActive();
}
void TimeStretchableAudioSource::setRelativeModeRotational(bool on)
{
    m_scratchDeck->setRelativeModeRotational(on);
}

void TimeStretchableAudioSource::startTimeCodeControl()
{
    // Set before the core switches over, so a setSpeed() arriving meanwhile with the lock on
    // already withholds its pitch from the core.
    m_timeCodeActive = true;
    m_scratchDeck->startTimeCodeControl();
}

void TimeStretchableAudioSource::stopTimeCodeControl()
{
    m_timeCodeActive = false;
    m_scratchDeck->stopTimeCodeControl();
}

void TimeStretchableAudioSource::startReverseEffect()
{
    double speed = m_normalSpeed;
    // With the lock on, the normal speed is divided by the pitch: normal speed 1.0 at pitch 1.25
    // gives 0.8. A pitch of 0 skips the division.
    if (m_pitchAndSpeedLocked && m_pitch != 0.0)
        speed /= m_pitch;
    m_scratchDeck->startReverseEffect(speed);
}

void TimeStretchableAudioSource::startNudge(bool up, bool midi)
{
    if (midi) {
        // Only the direction is noted. process() adds up the movement for as long as it is set,
        // and the deck's tempo stays unchanged.
        m_midiNudgeDirection = up ? 1 : -1;
        return;
    }
    // The default ratios change the tempo by 2 percent, so 120 BPM becomes 122.4 or 117.6. With
    // the lock on the pitch moves too, otherwise only the time stretch does.
    const double ratio = up ? m_positiveNudgeRatio : m_negativeNudgeRatio;
    if (m_pitchAndSpeedLocked)
        m_scratchDeck->startPitchNudge(ratio);
    else
        m_scratchDeck->startTimeStretchNudge(ratio);
}

void TimeStretchableAudioSource::stopNudge()
{
    // Ends both kinds of nudge, as the caller does not say which was held. Frames already
    // collected are not dropped; the next idle() still applies them.
    m_midiNudgeDirection = 0;
    m_scratchDeck->stopNudge();
    _reportChange(m_deck);
}
