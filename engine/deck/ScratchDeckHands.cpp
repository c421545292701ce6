// The scratch deck's hand controls: platter, nudges, fast search, reverse effect, control
// mode and external time-code control.
#include "engine/deck/ScratchDeck.h"

#include "engine/deck/DeckEngine.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/TimeStretchReader.h"
#include "foundation/utils/SaturatingCast.h"

#include <algorithm>
#include <cmath>

namespace {

// The fast search starts at twice the speed and grows to ten times.
constexpr double kFastStart = 2.0;
constexpr double kFastLimit = 10.0;
// Reported platter speeds between these read as normal play, outside as a scratch.
constexpr double kScratchLow = 0.75;
// Both limits themselves still read as normal play, because scratchDetection compares strictly:
// 0.75 passes and 0.74 is a scratch. It compares magnitudes, so a ratio of -1.0 is normal too.
constexpr double kScratchHigh = 1.25;

} // namespace

// ---- Holding and turning the platter -----------------------------------------------------

void ScratchDeck::holdDeck(int how)
{
    // During the reverse effect a hold is ignored entirely: m_held stays as it was and the engine
    // is not told.
    if (m_reverseEffectOn)
        return;
    if (m_fastSeek || m_fastSeekPending) {
        // The hold pauses the search; the release resumes it in the same direction.
        const bool backward = m_fastBackward;
        // The search state is neutral before the speed is worked out again, so the held deck does
        // not keep the search factor.
        m_fastSeek = false;
        m_fastSeekPending = false;
        m_fastFactor = 1.0;
        m_fastBackward = false;
        // A backward search has its speed recomputed even on a deck that is already held, a
        // forward one only when the hold is new. The direction is put back after the
        // recomputation, because releaseDeck reads it to choose which search to restart.
        if (backward) {
            m_fastElapsed = 0;
            updateSpeed();
            _setEngineSpeed();
            m_fastBackward = true;
        } else if (!m_held) {
            updateSpeed();
            _setEngineSpeed();
        }
        m_fastSeekPending = true;
    } else {
        m_fastSeekPending = false;
    }
    m_held = true;
    m_engine->holdDeck(how);
    updateOutputStatus();
}

void ScratchDeck::releaseDeck()
{
    // Must come before the restart below: while m_held is set, startFastForward and
    // startFastBackward merely note the request and return.
    m_held = false;
    if (m_fastSeekPending) {
        if (m_fastBackward)
            startFastBackward();
        else
            startFastForward();
    }
    // The start methods do not clear the pending mark, so it is dropped here; otherwise the next
    // hold would take it for a waiting search.
    m_fastSeekPending = false;
    m_engine->releaseDeck();
    updateOutputStatus();
}

void ScratchDeck::moveDeck(double x)
{
    if (m_pitchAndSpeedLocked || !m_engine->isNudging()) {
        m_engine->moveDeck(x);
        return;
    }
    // Key lock on a playing CDJ-style deck: the jog bends the tempo, not the pitch, by
    // steps no smaller than this deck's own filter lets through.
    const double minimumChange = double(m_lowFilterNudgeSpeed.get());
    // The engine gets a zero movement, and the turn becomes a tempo offset instead: x = 0.02 gives
    // 0.2.
    m_engine->moveDeckNoPitch(0.0);
    const double offset = 10.0 * x;
    std::uint32_t nudge = m_platterNudge.load(std::memory_order_acquire);
    // m_platterNudge packs the active flag and a count of movements into one word, so both change
    // in a single exchange. When another thread gets in first, the exchange reloads nudge and the
    // offset is decided again from the new state.
    for (;;) {
        // A nudge that ended left no offset behind.
        const double current =
            (nudge & platterNudgeActive) != 0 ? m_platterNudgeOffset.load(std::memory_order_relaxed) : 0.0;
        const bool audible = std::abs(current - offset) > minimumChange * minimumChange;
        // In time-stretch mode a change too small to pass keeps the previous offset; otherwise the
        // new one is taken as it is. The relaxed store is enough because the exchange after it
        // publishes the offset along with the flag.
        m_platterNudgeOffset.store(!m_timeStretchModeSet || audible ? offset : current, std::memory_order_relaxed);
        if (m_platterNudge.compare_exchange_weak(nudge, (nudge + platterNudgeMove) | platterNudgeActive,
                                                 std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    // After a successful exchange nudge still holds the word from before it, so the reader is
    // switched on just by the call that raised the flag.
    if ((nudge & platterNudgeActive) == 0)
        m_reader->setPlatterNudging(true);
}

// Returns true only when this call changed the flag, which lets nudgeDeck switch the reader once
// per change. The offset is zeroed before the flag goes up, so a new nudge does not begin with the
// bend of an earlier one. The movement count in the same word is left alone.
bool ScratchDeck::_setPlatterNudgeActive(bool active)
{
    std::uint32_t nudge = m_platterNudge.load(std::memory_order_acquire);
    for (;;) {
        const bool was = (nudge & platterNudgeActive) != 0;
        if (was == active)
            return false;
        if (active)
            m_platterNudgeOffset.store(0.0, std::memory_order_relaxed);
        const std::uint32_t next = active ? nudge | platterNudgeActive : nudge & ~platterNudgeActive;
        if (m_platterNudge.compare_exchange_weak(nudge, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
}

// Runs once per block of count samples, with nudge as the caller's snapshot of m_platterNudge, and
// returns true in the block that ends the nudge. After the last movement it waits two periods: the
// first ends by setting m_platterNudgeEnding, the second by clearing the active flag. A movement
// in either one starts over.
bool ScratchDeck::_platterNudgeStep(int count, std::uint32_t nudge)
{
    // A movement since the last block starts the nudge's count again.
    const std::uint32_t moves = nudge / platterNudgeMove;
    if (moves != m_platterNudgeMovesSeen) {
        m_platterNudgeMovesSeen = moves;
        m_platterNudgeBlocks = 0;
        m_platterNudgeEnding = false;
    }
    const double rate = _sourceSampleRate();
    // The period is the number of blocks in 100 ms: 441 samples at 44100 Hz last 10 ms, giving 10
    // blocks, so a nudge ends 20 blocks after its last movement. With no known rate the previous
    // period stays in use.
    if (rate > 0.0)
        m_platterNudgePeriod = 100.0 / (count * 1000.0 / rate);
    m_platterNudgeBlocks += 1;
    const int period = int(m_platterNudgePeriod);
    if (!m_platterNudgeEnding) {
        // Each movement sets the tempo once, in the first block after it.
        if (m_platterNudgeBlocks <= 1)
            _applyStretch(m_currentSpeed + m_platterNudgeOffset.load(std::memory_order_relaxed));
        if (m_platterNudgeBlocks >= period) {
            m_platterNudgeBlocks = 0;
            m_platterNudgeEnding = true;
        }
        return false;
    }
    if (m_platterNudgeBlocks < period)
        return false;
    // Ends only if nothing moved or ended it meanwhile: a movement now restarts it next block.
    if (!m_platterNudge.compare_exchange_strong(nudge, nudge & ~platterNudgeActive, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
        return false;
    // Drops the bend by returning to the target speed before the stretch is worked out again.
    m_currentSpeed = double(m_targetSpeed);
    updateSpeed();
    return true;
}

void ScratchDeck::setPlatterScratch(bool on)
{
    m_engine->setPlatterScratch(on);
}
void ScratchDeck::xScratchRamp(bool on, double a, double b)
{
    m_engine->startXScratchRamp(on, a, b);
}

// ---- Nudges ------------------------------------------------------------------------------

void ScratchDeck::startPitchNudge(double ratio)
{
    // The ramp starts from the neutral 1.0 and heads for ratio. Its length is in output samples: a
    // duration of 0.5 s at 48000 Hz gives 24000.
    m_nudgeValue = 1.0;
    m_nudgeTarget = ratio;
    m_nudgeRampCount = 0;
    m_nudgeRampLength = int(m_outputSampleRate * m_nudgeRampDuration);
    m_pitchNudging = true;
}

void ScratchDeck::startTimeStretchNudge(double ratio)
{
    // A second start is ignored, so the factor of a running nudge stays until stopNudge resets it.
    if (m_stretchNudging)
        return;
    m_stretchNudgeFactor = ratio;
    updateSpeed();
    m_stretchNudging = true;
}

void ScratchDeck::stopNudge()
{
    // The two nudges are undone separately because they act in different places: the pitch nudge
    // is part of the engine speed, the stretch nudge part of the speed that updateSpeed works out.
    if (m_pitchNudging) {
        m_nudgeValue = 1.0;
        m_pitchNudging = false;
        _setEngineSpeed();
    }
    if (m_stretchNudging) {
        m_stretchNudgeFactor = 1.0;
        updateSpeed();
        m_stretchNudging = false;
    }
}

void ScratchDeck::nudgeDeck(bool on, double factor)
{
    // Switching off clears both routes, the engine's own nudge and the platter's tempo offset,
    // since the lock may have changed since the nudge began.
    if (!on) {
        m_nudgeDeckActive = false;
        m_engine->nudgeDeck(false, 1.0);
        m_nudgeDeckFactor = 1.0;
        if (_setPlatterNudgeActive(false))
            m_reader->setPlatterNudging(false);
        return;
    }
    // With pitch and speed locked together the engine does the nudge and the deck's own factor
    // stays neutral at 1.0. Otherwise the engine's nudge is turned off and the deck keeps the
    // factor itself.
    if (m_pitchAndSpeedLocked) {
        m_engine->nudgeDeck(true, factor);
        m_nudgeDeckFactor = 1.0;
        return;
    }
    m_engine->nudgeDeck(false, 1.0);
    m_nudgeDeckActive = true;
    m_nudgeDeckFactor = factor;
    if (_setPlatterNudgeActive(true))
        m_reader->setPlatterNudging(true);
}

bool ScratchDeck::isNudging() const
{
    return m_pitchNudging || m_stretchNudging;
}
bool ScratchDeck::isNudgingPlatter() const
{
    return m_engine->isNudging();
}
void ScratchDeck::setMidiNudgeSensitivity(int sensitivity)
{
    m_midiNudgeSensitivity = sensitivity;
}

// ---- Fast search -------------------------------------------------------------------------

void ScratchDeck::startFastForward()
{
    // On a held deck the request is just remembered with its direction; releaseDeck starts the
    // search.
    if (m_held) {
        m_fastSeekPending = true;
        m_fastBackward = false;
        return;
    }
    m_fastSeek = true;
    m_fastFactor = kFastStart;
    m_fastBackward = false;
    m_fastElapsed = 0;
    // Factor and direction must be set by now, so that the recomputed speed is the one passed to
    // the engine.
    updateSpeed();
    _setEngineSpeed();
}

void ScratchDeck::startFastBackward()
{
    if (m_held) {
        m_fastSeekPending = true;
        m_fastBackward = true;
        return;
    }
    m_fastSeek = true;
    m_fastFactor = kFastStart;
    m_fastBackward = true;
    m_fastElapsed = 0;
    updateSpeed();
    _setEngineSpeed();
}

void ScratchDeck::stopFastForward()
{
    m_fastSeekPending = false;
    m_fastSeek = false;
    m_fastFactor = 1.0;
    m_fastBackward = false;
    // While the platter is held the speed is left alone. stopFastBackward recomputes it even then,
    // matching the way holdDeck treats the two directions.
    if (!m_held) {
        updateSpeed();
        _setEngineSpeed();
    }
}

void ScratchDeck::stopFastBackward()
{
    m_fastSeekPending = false;
    m_fastSeek = false;
    m_fastFactor = 1.0;
    m_fastBackward = false;
    m_fastElapsed = 0;
    updateSpeed();
    _setEngineSpeed();
}

bool ScratchDeck::isFastReading() const
{
    return m_fastSeek;
}

void ScratchDeck::_fastSearchStep(int count)
{
    const bool backward = m_fastBackward;
    // With pitch, tune and nudge at 1.0, a block of 512 samples moves the deck by 512, or by 1024
    // in repeat mode at the starting factor of 2.
    if (!m_playing) {
        // A paused deck is moved by hand, a block's worth at a time.
        int step = zemUtils::truncToInt(count * m_pitch * m_tune * m_nudgeValue);
        if (m_cdjRepeatMode)
            step = zemUtils::truncToInt(step * m_fastFactor);
        if (backward)
            step = -step;
        m_engine->offsetPlayback(step, true, false);
        // The deck's own read position follows the engine's step but is kept between m_minPosition
        // and m_maxPosition.
        m_nextReadPosition =
            std::max(double(m_minPosition), std::min(m_nextReadPosition + step, double(m_maxPosition)));
    }
    // Once the limit is reached, counting stops. Elapsed output samples are cut down to whole
    // tenths of a second: after 0.35 s that is 3, so the factor is 2 + 3 * 0.16 = 2.48, and after
    // 5 s it is 10.
    if (m_fastFactor < kFastLimit) {
        const int elapsed = m_fastElapsed + count;
        m_fastElapsed = elapsed;
        // Faster by 0.16 every tenth of a second.
        const double factor = std::min(kFastLimit, int(elapsed * 10.0 / m_outputSampleRate) * 8 / 50.0 + kFastStart);
        // The factor changes in steps, so in most blocks there is nothing to recompute.
        if (factor != m_fastFactor) {
            m_fastFactor = factor;
            updateSpeed();
        }
    }
}

// ---- Reverse effect ----------------------------------------------------------------------

void ScratchDeck::startReverseEffect(double speed)
{
    if (m_reverseEffectOn)
        return;
    // Under time-code control the measured speed replaces the argument.
    const double t = (m_timeCodeActive ? double(m_timeCodeSpeed) : speed) * m_stretchNudgeFactor;
    double ratio = m_fastFactor * t / m_tune;
    const double p = m_engine->getActualPlaybackPosition();
    int offset = 0;
    // The offset keeps the same spot in the track when the ratio changes, since a track position
    // is the playback position times the ratio. At p = 1000, going from ratio 1.0 to 0.5 needs
    // 2000, an offset of +1000.
    if (ratio >= kMinRatio && ratio <= kMaxFactor)
        offset = zemUtils::truncToInt(p * m_stretchRatio / ratio - p);
    else
        ratio = m_stretchRatio; // a speed the reader cannot take keeps its ratio
    m_reverseEffectOn = true;
    // Reader and engine must get the same offset, or their positions would drift apart.
    m_reader->setSpeed(ratio, offset);
    m_engine->startReverseEffect(m_pitch * m_tune * m_nudgeValue, offset);
}

void ScratchDeck::stopReverseEffect()
{
    if (!m_reverseEffectOn)
        return;
    m_engine->stopReverseEffect(0.0);
    m_reverseEffectOn = false;
    const double ratio = m_fastFactor * m_currentSpeed * m_stretchNudgeFactor / m_tune;
    // The effect has already ended at this point; a ratio outside the range merely leaves the
    // reader's speed as it is.
    if (ratio < kMinRatio || ratio > kMaxFactor)
        return;
    const double p = m_engine->getActualPlaybackPosition();
    m_reader->setSpeed(ratio, zemUtils::truncToInt(p * m_stretchRatio / ratio - p));
}

bool ScratchDeck::isReverseEffectActive() const
{
    return m_reverseEffectOn;
}
void ScratchDeck::setReverseEffectSpeed(double) {}

// ---- Control mode and state queries ------------------------------------------------------

void ScratchDeck::setControlMode(EControlMode mode)
{
    // Both CDJ modes turn on the engine's CDJ scratch; the repeat mode adds the repeat and makes
    // paused searches scale with the search factor.
    switch (mode) {
    case ControlNormal:
        m_cdjRepeatMode = false;
        m_engine->setCDJScratch(false);
        m_engine->setCDJRepeat(false);
        break;
    case ControlCDJRepeat:
        m_cdjRepeatMode = true;
        m_engine->setCDJScratch(true);
        m_engine->setCDJRepeat(true);
        break;
    case ControlCDJ:
        m_cdjRepeatMode = false;
        m_engine->setCDJScratch(true);
        m_engine->setCDJRepeat(false);
        break;
    }
    // 1.0 lies inside the scratch limits, so readings from the old mode cannot signal a scratch in
    // the new one.
    m_speedHistory.fill(1.0);
    m_controlMode = int(mode);
    updateOutputStatus();
}

void ScratchDeck::setRelativeModeRotational(bool) {}

bool ScratchDeck::isScratching() const
{
    // Under time-code control its own detection decides alone; otherwise a hold or time-code
    // control started in the engine counts as scratching.
    if (m_timeCodeActive)
        return m_timeCodeScratching;
    return m_engine->timeCodeControlIsStarted() || m_held;
}

bool ScratchDeck::hasUsableTempoForSync() const
{
    // Stricter than not scratching: after startTimeCodeControl the tempo does not count until a
    // speed above 0.01 has arrived.
    if (m_timeCodeActive)
        return m_timeCodeMoving && !m_timeCodeScratching;
    if (m_engine->timeCodeControlIsStarted())
        return false;
    return !m_held;
}

bool ScratchDeck::wasScratching() const
{
    // timeCodeControl raises this flag just around its endVinylScratch call, so the device can ask
    // during that call whether a scratch has ended.
    return m_scratchEnded;
}
void ScratchDeck::cueIsBlinking(bool blinking)
{
    m_engine->cueIsBlinking(blinking);
}

void ScratchDeck::setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid)
{
    m_engine->setOtherDeckTimeInfo(barPhase, otherBpm, valid);
}

// ---- External time-code control ---------------------------------------------------------

void ScratchDeck::startTimeCodeControl()
{
    m_timeCodeActive = true;
    m_timeCodeMoving = false;
    m_engine->startTimeCodeControl(false);
    updateOutputStatus();
}

void ScratchDeck::stopTimeCodeControl()
{
    m_timeCodeActive = false;
    const double saved = m_savedPitch;
    if (saved == 0.0 && !m_speedZero)
        _enterSpeedZero();
    // A saved pitch of zero is expressed by the speed-zero state entered above, while the pitch
    // itself is raised to kMinPitch.
    const double p = std::max(saved, kMinPitch);
    if (p != m_targetPitch && p >= kMinPitch && p <= kMaxFactor) {
        m_targetPitch = p;
        updatePitch();
    }
    m_engine->stopTimeCodeControl(false);
    updateOutputStatus();
}

void ScratchDeck::timeCodeControl(double position, double speed, double multiplier, double ratio, double elapsed,
                                  bool relative, bool ignoreAngle, bool forceOffset)
{
    const double previous = m_timeCodeSpeed;
    if (speed != previous) {
        m_normalSpeed = speed;
        // Must run before m_timeCodeSpeed is updated below, because it measures the jump against
        // the previous speed.
        const bool scratch = scratchDetection(speed, ratio);
        if (speed > 0.01)
            m_timeCodeMoving = true;
        if (scratch) {
            m_referenceSpeed = speed;
            // While scratching, the compensation set during normal play is taken back: the saved
            // pitch and a speed of 1.0 return.
            if (!m_pitchAndSpeedLocked && previous != 0.0) {
                setPitch(m_savedPitch, true);
                setSpeed(1.0, true);
                updateSpeed();
            }
            m_timeCodeScratching = true;
        } else {
            if (m_pitchAndSpeedLocked)
                m_referenceSpeed = speed;
            const double o = m_referenceSpeed * multiplier;
            // Pitch and speed are set against each other so that the key holds: with a saved pitch
            // of 1.0 and o = 1.25, pitch becomes 0.8 and speed 1.25. Zero is left out because of
            // the division.
            if (o != 0.0 && !m_pitchAndSpeedLocked) {
                setPitch(1.0 / std::abs(o) + m_savedPitch - 1.0, true);
                setSpeed(std::abs(m_referenceSpeed) * multiplier, true);
                updateSpeed();
            }
            if (m_timeCodeScratching) {
                m_timeCodeScratching = false;
                m_scratchEnded = true;
                if (DeckDevice* device = m_device.get())
                    device->endVinylScratch();
                m_scratchEnded = false;
            }
        }
    }
    m_timeCodeSpeed = speed;
    // Read after the speed changes above, so it can reflect them. Positions are divided by it to
    // become stretched samples: at 44100 Hz a revolution is 79380 source samples, or 39690 at
    // ratio 2.0.
    const double stretch = m_stretchRatio;
    // One revolution carries 1.8 s of track.
    m_engine->timeCodeControl(position / stretch, multiplier * speed, relative, _sourceSampleRate() * 1.8 / stretch,
                              stretch, elapsed, m_timeCodeScratching, ignoreAngle, forceOffset);
}

bool ScratchDeck::scratchDetection(double a, double b)
{
    static const float tolerance = m_lowFilterTimeCodeSpeed;
    m_speedHistory[size_t(m_speedHistoryIndex)] = std::abs(b);
    m_speedHistoryIndex = (m_speedHistoryIndex + 1) % int(m_speedHistory.size());

    // -1.0 marks a reference not yet set, so the first speed seen becomes the reference.
    if (m_referenceSpeed == -1.0)
        m_referenceSpeed = a;
    // A large jump is followed at once, and the average restarts so that older speeds do not pull
    // the reference back.
    if (std::abs(m_referenceSpeed - a) > double(tolerance) && !m_reverseEffectOn) {
        m_referenceSpeed = a;
        resetSpeedBuf();
    }

    const int size = int(m_speedAverage.size());
    // Keeps a running sum over a ring: once it is full, the oldest speed is subtracted before its
    // slot is overwritten.
    if (m_speedAverageCount == size)
        m_speedAverageSum -= m_speedAverage[size_t(m_speedAverageIndex)];
    else
        ++m_speedAverageCount;
    m_speedAverage[size_t(m_speedAverageIndex)] = a;
    m_speedAverageSum += a;
    m_speedAverageIndex = (m_speedAverageIndex + 1) % size;
    // Slow drift is caught here, once the ring is full, by moving the reference to the average.
    if (m_speedAverageCount == size && !m_reverseEffectOn) {
        const double average = m_speedAverageSum / size;
        if (std::abs(average - m_referenceSpeed) > double(m_lowFilterTimeCodeSmoothed))
            m_referenceSpeed = average;
    }

    if (a == m_timeCodeSpeed)
        return false;
    if (std::abs(b) < kScratchLow || std::abs(b) > kScratchHigh)
        return true;
    // A single reading outside the limits keeps the scratch going until newer readings have pushed
    // it out of the history.
    for (double h : m_speedHistory)
        if (h < kScratchLow || h > kScratchHigh)
            return true;
    // Even with normal ratios a sudden change counts: from 1.0 to 1.15 is a scratch, to 1.05 is
    // not.
    return std::abs(a - m_timeCodeSpeed) > 0.1;
}

void ScratchDeck::storeNewOffsetAngleInSamples(bool keep)
{
    m_engine->storeNewOffsetAngleInSamples(keep);
}

void ScratchDeck::setNormalSpeed(double speed)
{
    if (speed != m_normalSpeed)
        m_normalSpeed = speed;
}

void ScratchDeck::resetSpeedBuf()
{
    // Count, index and sum have to be reset together, as scratchDetection relies on the sum
    // matching the stored entries.
    m_speedAverageCount = 0;
    m_speedAverageIndex = 0;
    m_speedAverageSum = 0.0;
    m_speedAverage.fill(0.0);
}
