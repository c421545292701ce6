/*
 * Computes the source position, in source frames, that a deck reads for each output sample. Holds,
 * platter moves, jumps, loop settings and time-code reports arrive as separate calls that leave
 * flags, speeds, targets and positions in shared members. deckProcess then runs _processSample
 * once per sample, which picks one mode from those flags, wraps the position at a usable loop and
 * advances it by that mode's step. Hand and time-code control meet in m_controlPosition and
 * m_controlSpeed, which drive the deck while m_platterControl is set. Tuning values come in
 * through stateChanged whenever an observed property changes.
 */
#include "engine/deck/DeckEngine.h"

#include "engine/api/EngineListener.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

/** The observed properties, in the order of DeckEngine's list. */
enum PropertyIndex
{
    // These values index both kPaths and m_properties, so an entry added or moved here must be
    // added or moved in kPaths too; otherwise a setting lands in the wrong member.
    CdjScrubSegmentDuration,
    CdjMouseSensitivity,
    ActiveTimeCodeWheelCorrection,
    MaxDistanceAllowed,
    WheelSpeedSmoothingHighValue,
    WheelSpeedSmoothingLowValue,
    WheelAndEngineSpeedDistPercentage,
    ExternalControlPosTolerance,
    ExternalControlPosToleranceSmoothed,
    EnableRelativeTightenMode,
    ExternalControlMaxDrift,
    ControlDriftCorrectionLimiter,
    ExternalControlDriftCorrectionRate,
    RelativeModeBehviour
};

const char* const kPaths[] = {
    "/Constants/CdjScrubSegmentDuration",
    "/Constants/CdjMouseSensitivity",
    "/Constants/ActiveTimeCodeWheelCorrection",
    "/Constants/MaxDistanceAllowed",
    "/Constants/WheelSpeedSmoothingHighValue",
    "/Constants/WheelSpeedSmoothingLowValue",
    "/Constants/WheelAndEngineSpeedDistPercentage",
    "/Constants/ExternalControlPosTolerance",
    "/Constants/ExternalControlPosToleranceSmoothed",
    "/Constants/EnableRelativeTightenMode",
    "/Constants/ExternalControlMaxDrift",
    "/Constants/ControlDriftCorrectionLimiter",
    "/Constants/ExternalControlDriftCorrectionRate",
    "/Engine/Preferences/RelativeModeBehviour",
};

// How long an implicit hold outlasts the latest platter movement, in seconds.
constexpr double kImplicitHoldSeconds = 0.15;
// Counted in source frames; a usable active loop shorter than this narrows the window to its own
// length.
constexpr double kSpeedZeroWindow = 1024.0;

/** x modulo m, in [0, m), for m > 0. */
double positiveModulo(double x, double m)
{
    // std::fmod keeps the sign of x, so a negative result is lifted by one m: -3 modulo 10 gives
    // -3 first and then 7.
    const double r = std::fmod(x, m);
    return r < 0.0 ? r + m : r;
}

} // namespace

// Without a listener or state map the property list stays empty and the settings keep their
// initial values; the destructor therefore tests each entry before it unregisters.
DeckEngine::DeckEngine(EDeck deck, EngineListener* listener, DeckDevice* device)
    : m_device(device)
    , m_listener(listener)
    , m_deck(deck)
{
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    if (map == nullptr)
        return;
    for (size_t i = 0; i < m_properties.size(); ++i)
        m_properties[i] = map->getProperty(kPaths[i]);
    // Observers are added in a second pass, when the list is complete, because stateChanged finds
    // a setting by its place in that list and may be called during registration.
    for (const zem::refptr<Property>& property : m_properties)
        property->addObserver(this);
}

DeckEngine::~DeckEngine()
{
    for (const zem::refptr<Property>& property : m_properties)
        if (property)
            property->removeObserver(this);
}

// The place of the property in the list is its PropertyIndex. A property that is not listed, or
// whose translator has an unexpected type, changes nothing.
void DeckEngine::stateChanged(Property* property)
{
    const auto found = std::find_if(m_properties.begin(), m_properties.end(),
                                    [property](const zem::refptr<Property>& p) { return p.get() == property; });
    if (found == m_properties.end())
        return;
    const auto index = PropertyIndex(found - m_properties.begin());
    if (index == RelativeModeBehviour) {
        if (auto* translator = dynamic_cast<TwoStateTranslator*>(property->translator()))
            m_relativeModeBehaviour = translator->state();
        return;
    }
    auto* text = dynamic_cast<StringTranslator*>(property->translator());
    if (text == nullptr)
        return;
    switch (index) {
    case CdjScrubSegmentDuration: m_scrubSegment = double(text->toFloat()); break;
    case CdjMouseSensitivity: m_mouseSensitivity = double(text->toFloat()); break;
    case ActiveTimeCodeWheelCorrection: m_wheelCorrection = double(text->toInt()); break;
    case MaxDistanceAllowed: m_maxDistance = double(text->toInt()); break;
    // The three smoothing settings are given in percent and stored as shares, so a text of 85
    // becomes 0.85.
    case WheelSpeedSmoothingHighValue: m_smoothingHigh = double(text->toFloat() / 100.0f); break;
    case WheelSpeedSmoothingLowValue: m_smoothingLow = double(text->toFloat() / 100.0f); break;
    case WheelAndEngineSpeedDistPercentage: m_smoothingBand = double(text->toFloat() / 100.0f); break;
    case ExternalControlPosTolerance: m_posTolerance = text->toFloat(); break;
    case ExternalControlPosToleranceSmoothed: m_posToleranceSmoothed = text->toFloat(); break;
    case EnableRelativeTightenMode: m_relativeTighten = text->toBool(); break;
    case ExternalControlMaxDrift: m_maxDrift = double(text->toFloat()); break;
    case ControlDriftCorrectionLimiter: m_driftLimiter = text->toBool(); break;
    case ExternalControlDriftCorrectionRate: m_driftRate = double(text->toFloat()); break;
    case RelativeModeBehviour: break;
    }
}

// ---- Settings and queries ------------------------------------------------------------

void DeckEngine::setSpeed(double speed)
{
    m_speed = speed;
}

// The ratio is the number of source frames per output sample at speed 1: 48000 into 44100 gives
// about 1.088. Both rate setters recompute it from the other's latest value, so they may be called
// in either order, but a rate must not be zero.
void DeckEngine::setInputSampleRate(double rate)
{
    m_inputSampleRate = rate;
    m_rateRatio = rate / m_outputSampleRate;
    // timeCodeControl multiplies the tolerances by the input rate again and divides by its scale,
    // so at scale 1 the limits are 2500 and 900 in the unit of its elapsed argument.
    m_slowTolerance = 2500.0 / rate;
    m_fastTolerance = 900.0 / rate;
}

void DeckEngine::setOutputSampleRate(double rate)
{
    m_outputSampleRate = rate;
    m_rateRatio = m_inputSampleRate / rate;
}

void DeckEngine::setMinPosition(double position)
{
    // A new limit does not move the deck by itself; it takes effect at the next write that goes
    // through _clamp.
    m_minPosition = position;
}
void DeckEngine::setMaxPosition(double position)
{
    m_maxPosition = position;
}
void DeckEngine::setCurrentPlaybackPosition(double position)
{
    // Moves the playback position alone. jump also carries along the scratch, control, cue and
    // virtual positions, which otherwise pull the deck back in their modes.
    m_position = _clamp(position);
}
void DeckEngine::incrementCurrentPlaybackPosition(double delta)
{
    m_position = _clamp(m_position + delta);
}

// The bounds are stored as given, even with the end before the start; _loopUsable is asked
// wherever the loop is applied.
void DeckEngine::setLoopPosition(int start, int end)
{
    m_loopStart = start;
    m_loopEnd = end;
}

void DeckEngine::getLoopPosition(int& start, int& end) const
{
    start = m_loopStart;
    end = m_loopEnd;
}

void DeckEngine::setLoopActive(bool active)
{
    m_loopActive = active;
}
bool DeckEngine::getLoopActive() const
{
    return m_loopActive;
}
double DeckEngine::getActualPlaybackPosition() const
{
    return m_position;
}

// A running ramp counts as movement even if the mode is Stopped, since _processSample still
// changes the control speed on each sample.
bool DeckEngine::standsStill() const
{
    return !m_rampActive && _mode() == Mode::Stopped;
}

// The order of the tests decides which position is shown. During speed zero it is the anchor,
// because m_position itself swings to and fro behind it; a paused deck with CDJ repeat shows the
// cue point that the jog moves.
double DeckEngine::getVirtualPlaybackPosition() const
{
    if (m_reverseEffect)
        return m_virtualPosition;
    if (m_cdjRepeat && !m_playing && !m_platterControl)
        return m_cuePosition;
    if (m_speedZero)
        return m_speedZeroAnchor;
    return m_position;
}

double DeckEngine::getActualSpeed() const
{
    return m_actualSpeed;
}
bool DeckEngine::isReversing() const
{
    return m_reversing;
}

// Both bounds count as inside here, whereas _intoLoop maps a position on the end to the start.
bool DeckEngine::isInLoop() const
{
    if (!m_loopActive || !_loopUsable())
        return false;
    const double base = m_reverseEffect ? m_virtualPosition : m_position;
    return base >= m_loopStart && base <= m_loopEnd;
}

// Tells of a held jog on a playing deck in CDJ style; the factor set by nudgeDeck plays no part in
// it.
bool DeckEngine::isNudging() const
{
    return m_cdjScratch && m_held && m_playing;
}
bool DeckEngine::timeCodeControlIsStarted() const
{
    return m_platterControl;
}
bool DeckEngine::isHeld() const
{
    return m_held;
}
void DeckEngine::cueIsBlinking(bool blinking)
{
    m_cueBlinking = blinking;
}
void DeckEngine::setBPM(double bpm)
{
    m_bpm = bpm;
}
void DeckEngine::setPlatterScratch(bool on)
{
    m_platterScratch = on;
}
void DeckEngine::setScrubSpeed(double speed)
{
    m_scrubSpeed = speed;
}

// If the limits cross, the minimum wins, because it is applied last. A position that is no number
// also comes out as the minimum, since both comparisons with it fail.
double DeckEngine::_clamp(double position) const
{
    return std::max(double(m_minPosition), std::min(position, double(m_maxPosition)));
}

bool DeckEngine::_loopUsable() const
{
    // A loop whose end is not after its start has no length to wrap by.
    return m_loopEnd > m_loopStart;
}

// Needs a usable loop, because it divides by the length; the callers test that first. With a loop
// from 1000 to 1400, 2300 loses three lengths and 300 gains two, so both become 1100. The end
// itself maps to the start.
double DeckEngine::_intoLoop(double x) const
{
    const double start = m_loopStart;
    const double end = m_loopEnd;
    const double length = end - start;
    // Whole lengths at once: a far destination must not cost a step per length.
    if (x >= end)
        x -= (std::floor((x - end) / length) + 1.0) * length;
    else if (x < start)
        x += std::ceil((start - x) / length) * length;
    // Rounding in the division can leave x one length off, so each side is corrected once more.
    if (x >= end)
        x -= length;
    if (x < start)
        x += length;
    if (!(x >= start && x < end))
        x = start; // beyond what the arithmetic can resolve
    return x;
}

// Shifts the position by one loop length before the caller adds the step. In a loop from 1000 to
// 1400, 1399.5 with a step of 1 becomes 999.5, and the caller's addition makes it 1000.5. A
// position already past the end is left alone, so a deck may play on behind its loop.
bool DeckEngine::_wrap(SharedValue<double>& position, double step, bool endIncluded)
{
    if (!m_loopActive || !_loopUsable())
        return false;
    const double p = position;
    const double start = m_loopStart;
    const double end = m_loopEnd;
    // With endIncluded a position resting exactly on the end still counts as inside and wraps with
    // a forward step; without it the deck runs on past the end.
    const bool belowEnd = endIncluded ? p <= end : p < end;
    if (belowEnd && p + step >= end) {
        position = _clamp(p + start - end);
        return true;
    }
    if (p >= start && start > p + step) {
        position = _clamp(p + end - start);
        return true;
    }
    return false;
}

// The counterpart of _wrap for a caller that subtracts the step afterwards. In a loop from 1000 to
// 1400, 1400.2 with a step of -1 becomes 1000.2, and the subtraction takes it to 1001.2.
bool DeckEngine::_wrapMirrored(SharedValue<double>& position, double step)
{
    if (!m_loopActive || !_loopUsable())
        return false;
    const double p = position;
    const double start = m_loopStart;
    const double end = m_loopEnd;
    if (p >= end && end > p + step) {
        position = _clamp(p + start - end);
        return true;
    }
    if (start >= p && p + step > start) {
        position = _clamp(p + end - start);
        return true;
    }
    return false;
}

// ---- Transport ----------------------------------------------------------------------

void DeckEngine::startEngine()
{
    // While paused with CDJ repeat the jog moves the cue point and not the position, so playback
    // has to start from the cue point.
    if (m_cdjRepeat && !m_playing && !m_platterControl)
        m_position = _clamp(m_cuePosition);
    m_playing = true;
}

// With CDJ repeat the place of the stop becomes the new cue point. A running ramp ends too, and it
// gives up platter control unless a hand or an external controller still needs it.
void DeckEngine::stopEngine()
{
    if (m_cdjRepeat && !m_platterControl)
        m_cuePosition = double(m_position);
    m_playing = false;
    if (m_rampActive) {
        m_rampActive = false;
        if (!m_platterHold && !m_externalControl)
            m_platterControl = false;
    }
}

// ---- Hand controls ------------------------------------------------------------------

void DeckEngine::holdDeck(int how)
{
    _hold(how);
}

// A value of how above 0 means a hand on the platter; _classicMove and moveDeckNoPitch pass 0 for
// a hold implied by movement. Target and scratch position both start at the current position with
// zero speeds, so that taking hold causes no jump.
void DeckEngine::_hold(int how)
{
    m_platterHold = how > 0;
    if (m_rampActive) {
        m_rampActive = false;
        if (how <= 0 && !m_externalControl)
            m_platterControl = false;
    }
    if (m_cdjRepeat && !m_playing && !m_platterControl)
        return; // the jog moves the cue point instead
    const double position = m_position;
    m_scratchTarget = position;
    m_scratchPosition = position;
    m_wheelSpeed = 0.0;
    m_speedIncrement = 0.0;
    m_scratchSpeed = 0.0;
    m_held = true;
    // -1 means no automatic release. Callers that want one must set the countdown after this call,
    // as _classicMove does.
    m_releaseCountdown = -1;
    // Outside CDJ style a hand on the platter takes over playback, so beat synchronisation is
    // suspended before the control and wheel positions are put on the current position.
    if (!m_cdjScratch && how > 0) {
        if (DeckDevice* device = m_device.get())
            device->suspendResumeSynchronization(true, m_deck);
        m_wheelPosition = position;
        m_controlPosition = position;
        m_platterControl = true;
        if (m_relativeModeBehaviour)
            m_storeOffset = true;
        m_offsetInUse = false;
        // Counted down by timeCodeControl, once per call: in the relative mode behaviour the first
        // 99 reports set the speed alone, and the 100th may move the position again.
        m_settleCountdown = 100;
        m_controlSpeed = 0.0;
        m_relativeScratch = true;
    }
    // Makes the tighten branch of timeCodeControl take new anchors instead of pulling back to the
    // old position.
    m_positionChanged = true;
}

void DeckEngine::releaseDeck()
{
    _release();
}

// Resumes synchronisation even if the hold never suspended it. Platter control is given back only
// if _hold took it, which m_relativeScratch records, and no external controller is running.
void DeckEngine::_release()
{
    m_held = false;
    if (DeckDevice* device = m_device.get())
        device->suspendResumeSynchronization(false, m_deck);
    m_releaseCountdown = -1;
    if (!m_cdjScratch && m_relativeScratch && !m_externalControl) {
        m_platterControl = false;
        m_relativeScratch = false;
    }
    m_positionChanged = true;
}

// x is a distance in seconds of audio for the cue point and the classic move, but a speed for the
// relative move. Moves are ignored during the reverse effect, except when they shift the cue point
// of a paused deck.
void DeckEngine::moveDeck(double x)
{
    if (m_cdjRepeat && !m_playing && !m_platterControl) {
        m_cuePosition += x * m_inputSampleRate;
        return;
    }
    if (m_reverseEffect)
        return;
    if (m_cdjScratch) {
        if (m_playing)
            x *= m_mouseSensitivity;
        _classicMove(x);
    } else if (m_platterHold) {
        _relativeMove(x);
    } else {
        _classicMove(x);
    }
}

// Turns a wheel speed into a target speed and a per-sample increment, which the platter mode of
// _processSample follows. While a ramp runs it owns the control speed, so the wheel is ignored.
void DeckEngine::_relativeMove(double x)
{
    if (m_rampActive)
        return;
    const double w = m_wheelPosition;
    const double outputRate = m_outputSampleRate;
    if (x == 0.0) {
        if (m_wheelCorrection != 0.0 && m_controlSpeed == 0.0)
            m_controlPosition = w;
        // The wheel was already at rest, so a slowing that is under way keeps its increment.
        if (m_wheelSpeed == 0.0)
            return;
        m_wheelSpeed = 0.0;
        // Brings the platter to rest in 25 ms; from speed 1 at 44100 Hz that takes about 1102
        // samples.
        m_speedIncrement = -m_controlSpeed / (outputRate * 0.025);
        return;
    }
    double f = x;
    double e = m_controlSpeed;
    if (m_wheelCorrection != 0.0) {
        const double c = m_controlPosition;
        const double d = w - c;
        const bool far = std::abs(d) > m_maxDistance;
        // The speed is corrected towards the wheel position when the platter has overtaken the
        // wheel in the direction of movement. Beyond m_maxDistance both conditions hold, so the
        // correction counts twice.
        if ((c >= w && x > 0.0) || far)
            f += d / outputRate;
        if ((w >= c && x < 0.0) || far)
            f += d / outputRate;
        const double g = f - m_controlSpeed;
        const double band = m_smoothingBand;
        // m is the weight of the old speed: changes outside the band use the low setting, changes
        // inside it the high one. With m = 0.5, a wanted speed of 2 and a current speed of 1, the
        // result is 1.5.
        const double m = (g > band || g < -band) ? m_smoothingLow : m_smoothingHigh;
        e = (1.0 - m) * f + m * m_controlSpeed;
        m_controlSpeed = e;
    }
    // The ratio times the output rate is the input rate, so one call stands for 10 ms of movement:
    // at speed 1 and 44100 Hz the wheel advances by 441 frames.
    m_wheelPosition = w + x * m_rateRatio * outputRate / 100.0;
    m_wheelSpeed = f;
    // The remaining difference is spread over 40 ms for speeds above 1 and over 80 ms for slower
    // ones.
    m_speedIncrement = (f - e) / (outputRate * (std::abs(f) > 1.0 ? 0.04 : 0.08));
}

void DeckEngine::_classicMove(double x)
{
    const int releaseAfter = int(m_outputSampleRate * kImplicitHoldSeconds);
    // A move without a hold starts one that ends by itself; at 44100 Hz it lasts 6615 samples
    // after the latest move. An explicit hold has a countdown of -1 and is not given one here.
    if (!m_held) {
        _hold(m_platterHold ? 1 : 0);
        m_releaseCountdown = releaseAfter;
    } else if (m_releaseCountdown >= 0) {
        m_releaseCountdown = releaseAfter;
    }
    const double inputRate = m_inputSampleRate;
    const double outputRate = m_outputSampleRate;
    double target = m_scratchTarget + x * inputRate;
    if (target > m_maxPosition)
        target = m_maxPosition;
    if (m_minPosition > target)
        target = m_minPosition;
    m_scratchTarget = target;
    const double wheel = (target - m_scratchPosition) / (0.03 * outputRate);
    m_wheelSpeed = wheel;
    // The test below demands a speed above 0.2 before it forms the ratio, which also keeps the
    // division by s away from zero.
    const double s = m_scratchSpeed;
    // A change within 30 % of a running speed is reached in 100 ms, any other in 30 ms.
    const bool close = std::abs(s) > 0.2 && wheel / s >= 0.7 && wheel / s < 1.3;
    m_speedIncrement = close ? (wheel - s) / (outputRate * 0.1) : (wheel - s) / (0.03 * outputRate);
}

// Keeps an implied hold alive without moving the deck; the distance is ignored. An explicit hold
// needs no prolonging, so it returns early.
void DeckEngine::moveDeckNoPitch(double)
{
    if (!m_cdjScratch && m_platterHold)
        return;
    if (!m_held) {
        _hold(m_platterHold ? 1 : 0);
        // Set after _hold, which clears it. CDJHoldReversed plays at this wheel speed, so the deck
        // keeps its pace there.
        m_wheelSpeed = double(m_speed);
    } else if (m_releaseCountdown < 0) {
        return;
    }
    m_releaseCountdown = int(m_outputSampleRate * kImplicitHoldSeconds);
}

void DeckEngine::nudgeDeck(bool on, double factor)
{
    m_nudgeFactor = on ? factor : 1.0;
    m_nudging = on;
}

// Eases the control speed towards normal speed. The ramp does not finish by itself: it lasts until
// it is switched off here, the engine stops or _hold is called.
void DeckEngine::startXScratchRamp(bool on, double a, double b)
{
    if (!on) {
        m_rampActive = false;
        if (!m_platterHold && !m_externalControl)
            m_platterControl = false;
        return;
    }
    if (!m_playing)
        return;
    double s;
    // A held platter keeps its control speed. Otherwise platter control is taken at the current
    // position and starts from the scratch speed, so that the handover has no jump.
    if (m_platterHold) {
        s = m_controlSpeed;
    } else {
        m_platterControl = true;
        m_controlPosition = double(m_position);
        if (m_relativeModeBehaviour)
            m_storeOffset = true;
        m_offsetInUse = false;
        m_settleCountdown = 100;
        s = m_scratchSpeed;
        m_controlSpeed = s;
    }
    m_rampActive = true;
    // A platter turning backwards starts the ramp from a standstill.
    if (s < 0.0) {
        s = 0.0;
        m_controlSpeed = 0.0;
    }
    // a applies when the deck must speed up, b when it already runs at normal speed or faster. A
    // duration of 1000 gives a coefficient of 0.0001, the share of the remaining gap closed on
    // each sample; the cap at 1 prevents overshooting.
    const double duration = s < 1.0 ? a : b;
    // A duration of zero or less (or too short for a sample) reaches normal speed at once.
    m_rampCoefficient = duration > 0.1 ? 0.1 / duration : 1.0;
}

// ---- Positions -----------------------------------------------------------------------

void DeckEngine::jump(double x, bool keepInLoop)
{
    // The loop holds the destination only if the jump starts inside it; from elsewhere the deck
    // may land anywhere.
    const double base = m_reverseEffect ? m_virtualPosition : m_position;
    if (m_loopActive && keepInLoop && _loopUsable() && base >= m_loopStart && base <= m_loopEnd)
        x = _intoLoop(x);
    // Has to come before m_position is replaced, since the cue point moves by the distance between
    // the old and the new position.
    m_cuePosition += x - m_position;
    m_position = _clamp(x);
    m_virtualPosition = x;
    m_controlPosition = x;
    m_speedZeroAnchor = x;
    m_scratchPosition = x;
    m_scratchTarget = x;
    m_positionChanged = true;
    // The stored angle belongs to the old position; without a new one, relative time-code control
    // would pull the deck away from its destination.
    m_storeOffset = true;
}

// Moves the positions by a relative distance and returns the distance after loop correction and
// rounding, but before clamping to the track limits.
int DeckEngine::offsetPlayback(int requested, bool keepInLoop, bool intoLoop)
{
    // Without relative vinyl the control position takes the request as it stands; otherwise it
    // takes the loop-corrected distance further down.
    if (!m_relativeVinylSet)
        m_controlPosition += double(requested);
    const double p = m_reverseEffect ? m_virtualPosition : m_position;
    double delta = requested;
    if (_loopUsable()) {
        const double start = m_loopStart;
        const double end = m_loopEnd;
        const double length = end - start;
        if (intoLoop)
            delta = _intoLoop(p + delta) - p;
        // Applies only when the move leaves the loop across a bound. In a loop from 1000 to 1400,
        // -300 from 1100 becomes +100, landing on 1200, and +900 from 1300 becomes -300, landing
        // on 1000.
        if (keepInLoop && m_loopActive) {
            if (p >= start && start > p + delta)
                delta += std::ceil((start - (p + delta)) / length) * length;
            if (p < end && p + delta >= end)
                delta -= (std::floor((p + delta - end) / length) + 1.0) * length;
        }
    }
    // Limits the distance to what an int can hold before it is returned as one.
    const double limit = double(std::numeric_limits<int>::max());
    delta = std::max(-limit, std::min(std::round(delta), limit));
    const double d = delta;

    if (m_relativeVinylSet)
        m_controlPosition += d;
    // During the reverse effect the virtual position is the one being moved; m_position follows
    // only while the platter is in control.
    if (m_reverseEffect) {
        m_virtualPosition += d;
        if (m_platterControl)
            m_position = _clamp(m_position + d);
    } else {
        m_position = _clamp(m_position + d);
    }
    m_scratchPosition += d;
    m_scratchTarget += d;
    if (m_speedZero)
        m_speedZeroAnchor += d;
    m_cuePosition += d;
    m_scratchTarget = _clamp(m_scratchTarget);
    m_scratchPosition = _clamp(m_scratchPosition);
    m_controlPosition = _clamp(m_controlPosition);
    m_cuePosition = _clamp(m_cuePosition);
    m_speedZeroAnchor = _clamp(m_speedZeroAnchor);
    m_virtualPosition = _clamp(m_virtualPosition);
    m_positionChanged = true;
    return int(delta);
}

// ---- CDJ style --------------------------------------------------------------------------

void DeckEngine::setCDJScratch(bool on)
{
    // An unchanged setting must not go further, because _release would end a hold in progress.
    if (on == m_cdjScratch)
        return;
    m_cdjScratch = on;
    _release();
}

// A paused deck swaps the position it stands on: switching on hands it to the cue point, switching
// off takes it back from where the jog left the cue point.
void DeckEngine::setCDJRepeat(bool on)
{
    if (on == m_cdjRepeat)
        return;
    m_cdjRepeat = on;
    if (on && !m_playing) {
        if (!m_platterControl)
            m_cuePosition = double(m_position);
    } else if (!on && !m_playing && !m_platterControl) {
        m_position = _clamp(m_cuePosition);
    }
}

// Aligns the cue scrub with half beats of the other deck. At 120 BPM and 44100 Hz a beat has 22050
// samples and a half beat 11025; a bar phase of 0.3 is sample 26460, so 6615 samples remain to the
// next half beat.
void DeckEngine::setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid)
{
    const double beatFrames = valid && otherBpm > 0.0 ? 60.0 / otherBpm * m_outputSampleRate : 0.0;
    const double barPosition = 4.0 * std::floor(beatFrames) * barPhase;
    const double limit = double(std::numeric_limits<int>::max());
    // A master without a usable tempo (0 included) gives no beat to align with.
    if (!(beatFrames >= 2.0 && beatFrames < limit && std::abs(barPosition) < limit)) {
        m_scrubCountdown = -1;
        return;
    }
    const int beat = int(beatFrames);
    const int half = beat / 2;
    const int eighth = beat / 8;
    const int rest = half - (int(barPosition) % half);
    // Near a half-beat border, within an eighth of a beat, a running countdown is left alone, so
    // small timing differences do not restart it. An idle one at -1 is started with half a beat.
    if (rest > eighth && m_scrubCountdown > eighth)
        m_scrubCountdown = rest;
    else if (m_scrubCountdown < 0)
        m_scrubCountdown += half;
}

// ---- Reverse effect and speed zero -----------------------------------------------------

void DeckEngine::startReverseEffect(double speed, double offset)
{
    // A second start must not overwrite the saved synchronisation mode with the SyncTempo set
    // below.
    if (m_reverseEffect)
        return;
    m_reverseEffect = true;
    m_reverseSpeed = speed;
    if (m_relativeScratch)
        _release();
    // The virtual position goes on from here while m_position runs the effect from the offset
    // position.
    m_virtualPosition = double(m_position);
    if (!m_speedZero) {
        m_position = _clamp(m_position + offset);
        m_controlPosition += offset;
    }
    DeckDevice* device = m_device.get();
    // stopReverseEffect restores this mode; without a device SyncBar is noted in its place.
    m_savedSyncMode = device != nullptr ? int(device->getSyncMode()) : int(SyncBar);
    if (device != nullptr)
        device->setSyncMode(SyncTempo);
}

void DeckEngine::stopReverseEffect(double offset)
{
    // Playback goes on from the virtual position, as if the effect had not taken the deck
    // elsewhere.
    if (!m_reverseEffect)
        return;
    m_position = _clamp(m_virtualPosition + offset);
    m_controlPosition = m_virtualPosition + offset;
    if (DeckDevice* device = m_device.get())
        device->setSyncMode(ESyncMode(int(m_savedSyncMode)));
    m_reverseEffect = false;
}

void DeckEngine::setReverseEffectSpeed(double, double) {}

void DeckEngine::setSpeedZero(bool on, bool locked)
{
    if (on) {
        if (m_reverseEffect) {
            // The virtual position restarts from the actual one.
            const double speed = m_reverseSpeed;
            stopReverseEffect(0.0);
            startReverseEffect(speed, 0.0);
        }
        // Taken after the restart above, since stopReverseEffect may have moved m_position.
        m_speedZeroAnchor = double(m_position);
    }
    m_speedZero = on;
    m_speedZeroLocked = locked;
}

void DeckEngine::setPitchAndSpeedLocked(bool locked)
{
    m_pitchAndSpeedLocked = locked;
    if (m_speedZero)
        m_speedZeroLocked = locked;
    // The PitchBend mode adds to the scratch position, so it has to start at the current position
    // and without leftover speed.
    if (locked) {
        m_scratchTarget = double(m_position);
        m_scratchPosition = double(m_position);
        m_wheelSpeed = 0.0;
        m_speedIncrement = 0.0;
        m_scratchSpeed = 0.0;
    }
}

// ---- External control ----------------------------------------------------------------

void DeckEngine::startTimeCodeControl(bool internal)
{
    // An internal start leaves m_externalControl unset, so a later release or ramp end may take
    // platter control away; with an external controller it stays until control is stopped.
    m_platterControl = true;
    if (!internal)
        m_externalControl = true;
    m_controlPosition = double(m_position);
    m_controlSpeed = 1.0;
    if (m_relativeModeBehaviour)
        m_storeOffset = true;
    m_offsetInUse = false;
    m_settleCountdown = 100;
}

void DeckEngine::stopTimeCodeControl(bool internal)
{
    if (!internal)
        m_externalControl = false;
    m_platterControl = false;
}

// In the relative mode behaviour the offset is measured anew at the next report that uses the
// angle, unless keep is set; otherwise it goes back to zero.
void DeckEngine::storeNewOffsetAngleInSamples(bool keep)
{
    if (!keep && m_relativeModeBehaviour) {
        m_storeOffset = true;
    } else {
        m_offsetAngle = 0.0;
        m_storeOffset = false;
    }
}

// Turns a controller report into control speed and position for the platter mode. Small deviations
// are worked off through the speed, large ones by landing on the target. Absolute reports use the
// position itself, relative ones the angle within a turn or the movement since the last anchors.
void DeckEngine::timeCodeControl(double position, double speed, bool relative, double period, double scale,
                                 double elapsed, bool scratching, bool ignoreAngle, bool forceOffset)
{
    if (m_settleCountdown > 0)
        m_settleCountdown = m_settleCountdown - 1;
    if (m_reverseEffect)
        return;
    speed *= m_speed;
    if (relative && m_relativeModeBehaviour) {
        if (m_settleCountdown > 0) {
            m_controlSpeed = speed;
            return;
        }
        // The flag becomes true further down, so the offset is taken once on entering relative
        // control and not on every report.
        if (!m_offsetInUse)
            m_storeOffset = true;
    }
    if (forceOffset)
        m_storeOffset = true;

    const double inputRate = m_inputSampleRate;
    const double control = m_controlPosition;
    double target = position;
    bool angleMode = false;
    if (!relative) {
        m_offsetInUse = false;
        m_relativeVinylSet = false;
    } else {
        m_offsetInUse = bool(m_relativeModeBehaviour);
        m_relativeVinylSet = true;
        if (m_relativeModeBehaviour && !ignoreAngle && period > 0.0 && scale > 0.0) {
            angleMode = true;
            // The offset is the phase difference that makes the target equal the control position
            // at this moment. With period 1000, scale 1, control 5300 and position 2100 it is 300
            // - 100 = 200.
            if (m_storeOffset) {
                m_storeOffset = false;
                m_offsetAngle =
                    positiveModulo(positiveModulo(control, period) - positiveModulo(position, period) + period, period)
                    * scale;
            }
            target =
                control - positiveModulo(control, period) + positiveModulo(m_offsetAngle / scale + position, period);
            // Picks the turn nearest to the control position. With period 1000, control 5950 and a
            // new phase of 50, the first result 5050 is more than half a turn behind and becomes
            // 6050.
            if (target > control + period / 2.0)
                target -= period;
            else if (target < control - period / 2.0)
                target += period;
        } else if (m_relativeTighten) {
            // The target is the control anchor plus the controller's movement since its own
            // anchor. After a jump or too large a gap both anchors are taken anew and this report
            // sets the speed alone.
            target = position - m_externalAnchor + m_controlAnchor;
            if (std::abs(target - control) > m_posTolerance * inputRate || m_positionChanged) {
                m_externalAnchor = position;
                m_controlAnchor = control;
                m_controlSpeed = speed;
                m_positionChanged = false;
                return;
            }
        }
    }

    if (!relative || angleMode) {
        const double deviation = std::abs(control - target);
        const double tolerance =
            (scratching ? m_fastTolerance : m_slowTolerance) * inputRate / (scale > 0.0 ? scale : 1.0);
        const bool beyondSmoothed = deviation > m_posToleranceSmoothed * inputRate;
        // Lands on the target at once if it is far off or negative, or if a smaller deviation has
        // lasted longer than the tolerance, which is shorter while scratching.
        if (deviation > m_posTolerance * inputRate || target < 0.0 || (beyondSmoothed && m_deviationTime > tolerance)) {
            double landed = target;
            if (relative && m_loopActive && _loopUsable() && control >= m_loopStart && control < m_loopEnd) {
                // Relative control inside an active loop has to land inside it. If that changes
                // the target, the stored angle no longer fits and is measured again.
                landed = _intoLoop(target);
                if (landed != target)
                    m_storeOffset = true;
            }
            m_controlPosition = landed;
            m_controlSpeed = speed;
            m_deviationTime = 0.0;
            return;
        }
        // One report within the smoothed tolerance clears the time, so deviations have to last
        // without a break to force a landing.
        m_deviationTime = beyondSmoothed ? m_deviationTime + elapsed : 0.0;
    }

    double controlSpeed = m_controlSpeed;
    // Large changes are followed by half, small ones by a tenth: from 1.0, a report of 1.2 gives
    // 1.1, while 1.04 gives 1.004.
    controlSpeed =
        std::abs(controlSpeed - speed) > 0.05 ? 0.5 * controlSpeed + 0.5 * speed : 0.9 * controlSpeed + 0.1 * speed;
    if (!scratching && (!relative || m_externalAnchor != -1.0)) {
        const double drift = target - control;
        const double rate = inputRate * m_driftRate;
        // Small drift is left alone, so the pitch stays steady. The test on the rate guards the
        // divisions below.
        if (std::abs(drift) > m_maxDrift && rate > 0.0) {
            const double limit = m_maxDrift / rate;
            const double correction = std::max(-limit, std::min(drift / rate, limit));
            // With the limiter on, the correction is dropped if it would take the speed further
            // than limit from the reported one.
            if (!m_driftLimiter || std::abs(controlSpeed + correction - speed) < limit)
                controlSpeed += correction;
        }
    }
    // Turns the last remainder of a smoothed stop into a true standstill.
    if (std::abs(controlSpeed) < 0.001)
        controlSpeed = 0.0;
    m_controlSpeed = controlSpeed;
}

// ---- The integrator --------------------------------------------------------------------

DeckEngine::Mode DeckEngine::_mode() const
{
    // The order of the tests is the priority: speed zero comes first unless a hand scratches, then
    // platter control, then cue scrub, then ordinary play and the held modes.
    const bool held = m_held;
    const bool playing = m_playing;
    const bool platter = m_platterControl;
    const bool reverse = m_reverseEffect;
    const bool cdj = m_cdjScratch;
    if (m_speedZero && !(m_relativeScratch && platter))
        return Mode::SpeedZero;
    if (platter)
        return reverse ? Mode::PlatterReversed : Mode::Platter;
    if (m_cdjRepeat && m_cueBlinking && !playing)
        return Mode::CueScrub;
    if (playing && !held)
        return reverse ? Mode::ReverseEffect : Mode::Play;
    if (cdj && !held)
        return Mode::Stopped;
    if (cdj && held && !playing)
        return Mode::ClassicScratch;
    if (cdj && held && playing) {
        if (m_pitchAndSpeedLocked)
            return Mode::PitchBend;
        return reverse ? Mode::CDJHoldReversed : Mode::CDJHold;
    }
    // Reached without CDJ style alone, where a held deck scratches whether it plays or not.
    return held ? Mode::ClassicScratch : Mode::Stopped;
}

void DeckEngine::deckProcess(double* positions, int count)
{
    for (int i = 0; i < count; ++i)
        _processSample(positions[i]);
}

// The countdown runs only in the modes that call this, one step per sample. Reaching zero ends the
// implied hold as a release by hand would.
void DeckEngine::_countDownRelease()
{
    const int countdown = m_releaseCountdown;
    if (countdown < 0)
        return;
    m_releaseCountdown = countdown - 1;
    if (countdown - 1 == 0) {
        _release();
        m_releaseCountdown = -1;
    }
}

// Steps the scratch speed towards the wheel speed and stops once the gap is no larger than one
// increment, so it does not swing around the goal.
void DeckEngine::_chaseScratchSpeed(double& s)
{
    s = m_scratchSpeed;
    const double increment = m_speedIncrement;
    if (std::abs(s - m_wheelSpeed) > std::abs(increment)) {
        s += increment;
        m_scratchSpeed = s;
    }
}

// After a loop wrap the deck no longer stands where an absolute controller says, so the device is
// told once to go relative. A hand scratch has no such reference and is left out.
void DeckEngine::_platterWrapped()
{
    if (m_relativeVinylSet && m_relativeModeBehaviour)
        m_storeOffset = true;
    if (!m_relativeVinylSet && !m_relativeScratch) {
        if (DeckDevice* device = m_device.get())
            device->setRelativeVinylMode(m_deck, true);
        m_relativeVinylSet = true;
    }
}

void DeckEngine::_processSample(double& out)
{
    // Closes a fixed share of the gap: with a coefficient of 0.1 a speed of 0 becomes 0.1 and then
    // 0.19.
    if (m_rampActive)
        m_controlSpeed += (1.0 - m_controlSpeed) * m_rampCoefficient;

    const double rateRatio = m_rateRatio;
    const double nudge = m_nudging ? double(m_nudgeFactor) : 1.0;
    const Mode mode = _mode();
    switch (mode) {
    case Mode::Play: {
        // The step is in source frames and includes the rate ratio; the reported speed below
        // leaves the ratio out, so it does not depend on the sample rates.
        const double s = m_speed * rateRatio * nudge;
        _wrap(m_position, s, true);
        m_position = _clamp(m_position + s);
        out = m_position;
        m_actualSpeed = m_speed * nudge;
        m_reversing = s < 0.0;
        break;
    }
    case Mode::ReverseEffect: {
        const double s = -m_reverseSpeed * rateRatio * nudge;
        _wrap(m_position, s, false);
        m_position = _clamp(m_position + s);
        out = m_position;
        m_actualSpeed = -m_reverseSpeed * nudge;
        m_reversing = s < 0.0;
        break;
    }
    case Mode::Stopped:
        out = m_position;
        m_actualSpeed = 0.0;
        m_reversing = false;
        break;
    // The deck swings between the anchor and the end of the window, forwards at its own speed and
    // back at twice that. Inside the window m_bouncing keeps the direction; a locked deck stands
    // still.
    case Mode::SpeedZero: {
        const double s = m_speed * rateRatio;
        m_reversing = s < 0.0;
        const double window = m_loopActive && _loopUsable()
            ? std::min(double(m_loopEnd - m_loopStart), kSpeedZeroWindow)
            : kSpeedZeroWindow;
        if (!m_speedZeroLocked) {
            const double anchor = m_speedZeroAnchor;
            double step;
            if (m_position > anchor + window) {
                m_bouncing = true;
                step = -2.0 * s;
            } else if (anchor > m_position) {
                m_bouncing = false;
                step = s;
            } else {
                step = m_bouncing ? -2.0 * s : s;
            }
            _wrap(m_position, step, false);
            m_position = _clamp(m_position + step);
        }
        out = m_position;
        // The block at the end skips speed zero, so the virtual position is kept up to date here.
        if (m_reverseEffect)
            m_virtualPosition = double(m_position);
        m_actualSpeed = double(m_speed);
        break;
    }
    case Mode::CueScrub: {
        const double s = m_speed * rateRatio;
        m_reversing = s < 0.0;
        // Four beats in source frames, divided by the segment setting and the scrub speed: at
        // 44100 Hz and 120 BPM, 88200 frames with a segment of 4 give 22050.
        const double length = m_inputSampleRate * 4.0 * 60.0 / m_bpm / m_scrubSegment / m_scrubSpeed;
        // Below zero the segment repeats by its own length; above zero the samples to the aligned
        // restart are counted; zero goes back to the cue point.
        const int countdown = m_scrubCountdown;
        if (countdown < 0) {
            const double cue = m_cuePosition;
            const double end = cue + length;
            if (m_position > end) {
                m_position = _clamp(cue);
            } else if (m_position < cue) {
                m_position = _clamp(end);
            } else {
                m_position = _clamp(m_position + s);
                out = m_position;
            }
        } else if (countdown > 0) {
            m_position = _clamp(m_position + s);
            out = m_position;
            m_scrubCountdown = countdown - 1;
        } else {
            m_position = _clamp(m_cuePosition);
            m_scrubCountdown = -1;
        }
        m_actualSpeed = double(m_speed);
        break;
    }
    case Mode::ClassicScratch: {
        double s;
        _chaseScratchSpeed(s);
        if (std::abs(m_scratchPosition - m_scratchTarget) > std::abs(s)) {
            m_scratchPosition += s;
        } else if (m_wheelSpeed != 0.0) {
            // Within a step of the target: the platter coasts to rest in 100 ms.
            m_scratchPosition += s;
            // With the wheel speed at zero this branch is not entered again before the next move,
            // and _chaseScratchSpeed lets the speed run down.
            m_wheelSpeed = 0.0;
            m_speedIncrement = s / (m_outputSampleRate * -0.1);
        }
        m_reversing = s < 0.0;
        m_position = double(m_scratchPosition);
        out = m_position;
        _countDownRelease();
        m_actualSpeed = s / rateRatio;
        break;
    }
    case Mode::PitchBend: {
        double b = m_speed * rateRatio;
        if (m_reverseEffect)
            b = -b;
        double s;
        _chaseScratchSpeed(s);
        if (std::abs(m_scratchPosition - m_scratchTarget) > std::abs(s)) {
            m_scratchPosition += s;
            m_actualSpeed = (s + b) / rateRatio;
        } else {
            m_actualSpeed = b / rateRatio;
        }
        // Playback moves position and target alike, so the distance the hand still has to cover
        // stays the same. The loop shift below moves both for the same reason.
        m_scratchPosition += b;
        m_scratchTarget += b;
        m_reversing = s + b < 0.0;
        if (m_loopActive && _loopUsable()) {
            const double previous = m_position;
            const double start = m_loopStart;
            const double end = m_loopEnd;
            double shift = 0.0;
            if (previous < end && m_scratchPosition >= end)
                shift = start - end;
            else if (previous >= start && start > m_scratchPosition)
                shift = end - start;
            m_scratchPosition += shift;
            m_scratchTarget += shift;
        }
        double position = m_scratchPosition;
        if (position > m_maxPosition)
            position = m_maxPosition;
        else if (position < m_minPosition)
            position = m_minPosition;
        // At a track limit the target is pulled in too, which drops the rest of the movement.
        if (position != m_scratchPosition) {
            m_scratchPosition = position;
            m_scratchTarget = position;
        }
        m_position = position;
        out = position;
        _countDownRelease();
        break;
    }
    case Mode::CDJHold: {
        // A touched jog does not stop a playing deck; it goes on at its set speed, without the
        // nudge factor, until the hold ends.
        const double s = m_speed * rateRatio;
        _wrap(m_position, s, true);
        m_position = _clamp(m_position + s);
        out = m_position;
        m_actualSpeed = double(m_speed);
        m_reversing = s < 0.0;
        _countDownRelease();
        break;
    }
    case Mode::CDJHoldReversed: {
        const double s = -m_wheelSpeed * rateRatio;
        _wrap(m_position, s, false);
        m_position = _clamp(m_position + s);
        out = m_position;
        m_actualSpeed = -m_wheelSpeed;
        m_reversing = s < 0.0;
        _countDownRelease();
        break;
    }
    case Mode::Platter:
    case Mode::PlatterReversed: {
        const bool mirrored = mode == Mode::PlatterReversed;
        if (m_platterScratch)
            m_controlSpeed = double(m_wheelSpeed);
        // The hand's speed is approached by the increment and met exactly, because min and max
        // stop at the wheel speed. A ramp changes the control speed itself, so both must not run
        // at once.
        if (m_relativeScratch && !m_rampActive && !m_platterScratch) {
            const double increment = m_speedIncrement;
            const double wheel = m_wheelSpeed;
            double c = m_controlSpeed;
            if (increment > 0.0 && c < wheel)
                c = std::min(c + increment, wheel);
            else if (increment < 0.0 && c > wheel)
                c = std::max(c + increment, wheel);
            m_controlSpeed = c;
            // A platter at rest takes over the wheel position, which removes the distance the
            // smoothing left between them.
            if (m_wheelCorrection != 0.0 && c == 0.0)
                m_controlPosition = double(m_wheelPosition);
        }
        const double controlSpeed = m_controlSpeed;
        const double step = controlSpeed * rateRatio;
        const bool wrapped = mirrored ? _wrapMirrored(m_controlPosition, step) : _wrap(m_controlPosition, step, false);
        if (wrapped)
            _platterWrapped();
        m_controlPosition += mirrored ? -step : step;
        m_position = _clamp(m_controlPosition);
        out = m_position;
        m_actualSpeed = mirrored ? -controlSpeed : controlSpeed;
        m_reversing = mirrored ? controlSpeed > 0.0 : controlSpeed < 0.0;
        // A scratch during speed zero carries the anchor along, so the swing resumes where the
        // hand lets go.
        if (m_speedZero)
            m_speedZeroAnchor = double(m_position);
        break;
    }
    }

    // Keeps the virtual position moving forwards at normal or platter speed while the effect runs,
    // which is where stopReverseEffect picks playback up.
    if (m_reverseEffect && !m_speedZero && (m_playing || m_platterControl)) {
        const double step = m_speed * rateRatio;
        _wrap(m_virtualPosition, step, false);
        const double advance = (m_platterControl ? double(m_controlSpeed) : double(m_speed)) * rateRatio;
        m_virtualPosition = _clamp(m_virtualPosition + advance);
        out = m_virtualPosition;
    }
}
