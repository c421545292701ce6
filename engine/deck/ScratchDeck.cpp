/*
 * Turns the deck's speed, pitch, tune and transport settings into sound. Commands replace shared
 * values; process() settles the tempo once per block, then for a sample reads the track at the
 * current position, applies the output fade, lets the integrator move the position on, and
 * finishes with the slow-speed filter and the power cut. Positions are held in engine frames, so a
 * new stretch ratio goes through _applyStretch(), which rescales the position, the bounds and the
 * loop together and shifts the reader and the integrator alike. The output fade and the power cut
 * are separate small state machines, each with its own gain.
 */
#include "engine/deck/ScratchDeck.h"
#include "engine/core/DspMath.h"

#include "audiofiles/analysis/BeatAnalysisData.h"
#include "audiofiles/analysis/BeatDetector.h"
#include "engine/api/EngineListener.h"
#include "engine/deck/DeckEngine.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/TimeStretchReader.h"
#include "foundation/files/StatePreferences.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/utils/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/** The observed properties, in the order of ScratchDeck's list. */
enum PropertyIndex
{
    NudgeRampDuration,
    PowerCutDecreaseTime,
    PowerCutIncreaseTime,
    PowerCutSpeedThreshold,
    LowFilterTimeCodeSpeed,
    LowFilterNudgeSpeedElastique
};

// Must stay in the order of PropertyIndex: the constructor fills m_properties by this index and
// stateChanged() turns a property's place in that list back into the enum.
const char* const kPaths[] = {
    "/Constants/NudgeRampDuration",        "/Engine/Master/PowerCutDecreaseTime",
    "/Engine/Master/PowerCutIncreaseTime", "/Engine/Master/PowerCutSpeedThreshold",
    "/Constants/LowFilterTimeCodeSpeed",   "/Constants/LowFilterNudgeSpeedElastique",
};

// The float 0.1 widened to double is slightly above 0.1, so a limit sent as a float passes the
// exact comparison in setTune().
constexpr double kMinTune = double(0.1f);
constexpr double kSpeedZeroLimit = 0.0001;
// Stands in for zero as the tempo, because _applyStretch() divides by the ratio and refuses ratios
// below 0.01.
constexpr double kSpeedZeroValue = 0.01;
// Power-cut gain below which the deck is silent.
constexpr double kPowerCutFloor = 1e-6;
// Keeps the slow-speed filter out of denormals.

/** The property's value as a number: a text constant read as a number, a normalised
    float by its normalised value. False when it is neither. */
bool numberOf(Property* property, double& value)
{
    // A null translator fails both casts and ends in false, so the caller keeps its old value.
    Translator* translator = property->translator();
    if (auto* text = dynamic_cast<StringTranslator*>(translator)) {
        value = double(text->toFloat());
        return true;
    }
    if (auto* normalized = dynamic_cast<NormalizedFloatTranslator*>(translator)) {
        value = double(normalized->value());
        return true;
    }
    return false;
}

/** A tempo limit preference, on its own scale; fallback when unset. */
int tempoLimit(StateMap* map, const char* path, int fallback)
{
    Translator* translator = map->getProperty(path)->translator();
    // The cast to int cuts the fraction off: 89.9 becomes 89.
    if (auto* normalized = dynamic_cast<NormalizedFloatTranslator*>(translator))
        return int(normalized->unnormalized());
    if (auto* text = dynamic_cast<StringTranslator*>(translator))
        return text->toInt();
    return fallback;
}

double halfLifeDecay(double seconds, double rate)
{
    // The factor per sample that halves a gain in the given time: 0.1 s at 44100 Hz is 4410
    // samples, giving about 0.999843. A time of zero makes the exponent minus infinity and the
    // factor 0, which silences at once.
    return std::exp(-std::log(2.0) / (seconds * rate));
}

} // namespace

ScratchDeck::ScratchDeck(zem::refptr<DirectAccessSource> source, double outputSampleRate, bool timeStretchModeSet,
                         EDeck deck, EngineListener* listener, DeckDevice* device)
    : m_device(device)
    , m_listener(listener)
    , m_outputSampleRate(outputSampleRate)
    , m_source(std::move(source))
    , m_powerCutDecay(halfLifeDecay(0.1, outputSampleRate))
    , m_powerCutStep(1.0 / (outputSampleRate * 0.01))
    , m_timeStretchModeSet(timeStretchModeSet)
{
    m_speedHistory.fill(1.0);
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        // The list is filled before the first observer is added, since stateChanged() finds a
        // property by its place in it. The reports arrive before the reader and the engine exist,
        // so stateChanged() must not touch either.
        for (size_t i = 0; i < m_properties.size(); ++i)
            m_properties[i] = map->getProperty(kPaths[i]);
        // Each property that holds a value reports it at once.
        for (const zem::refptr<Property>& property : m_properties)
            property->addObserver(this);
    }
    m_reader.reset(new TimeStretchReader(zem::refptr<DirectAccessReader>(m_source.get()), listener));
    m_engine.reset(new DeckEngine(deck, listener, device));
    m_engine->setOutputSampleRate(outputSampleRate);
}

ScratchDeck::~ScratchDeck()
{
    // Observation ends before anything is torn down, so that no report reaches a half-destroyed
    // deck. The entries are null when the deck was built without a state map.
    for (const zem::refptr<Property>& property : m_properties)
        if (property)
            property->removeObserver(this);
    m_reader->dispose();
    m_engine.reset();
    m_reader.reset();
}

void ScratchDeck::stateChanged(Property* property)
{
    const auto found = std::find_if(m_properties.begin(), m_properties.end(),
                                    [property](const zem::refptr<Property>& p) { return p.get() == property; });
    double value = 0.0;
    // Properties outside the list and values that are not numbers leave all settings as they are.
    if (found == m_properties.end() || !numberOf(property, value))
        return;
    const double rate = m_outputSampleRate;
    switch (PropertyIndex(found - m_properties.begin())) {
    case NudgeRampDuration: m_nudgeRampDuration = std::max(0.0, value); break;
    case PowerCutDecreaseTime:
        // A negative time would make the fade grow instead of decay.
        value = std::max(0.0, value);
        // The time itself is kept beside the factor, because setOutputSampleRate() has to derive
        // the factor again for a new rate.
        m_powerCutDecreaseTime = value;
        m_powerCutDecay = halfLifeDecay(value, rate);
        break;
    case PowerCutIncreaseTime:
        value = std::max(0.0, value);
        m_powerCutIncreaseTime = value;
        // A linear rise: 0.01 s at 44100 Hz gives steps of 1/441. A time of zero gives an infinite
        // step, which process() takes as full gain on the first sample of the rise.
        m_powerCutStep = 1.0 / (value * rate);
        break;
    case PowerCutSpeedThreshold: m_powerCutThreshold = value; break;
    case LowFilterTimeCodeSpeed:
        m_lowFilterTimeCodeSpeed = float(value);
        // A quarter of the value, the same relation as between the defaults 0.02 and 0.005.
        m_lowFilterTimeCodeSmoothed = float(value * 0.25);
        break;
    case LowFilterNudgeSpeedElastique: m_lowFilterNudgeSpeed = float(value); break;
    }
}

// ---- Speed model -------------------------------------------------------------------------

double ScratchDeck::getEngineSpeed() const
{
    // The tune multiplies here and divides in _applyStretch(), so it cancels out of the tempo.
    // With tune 2 and speed and pitch 1, the engine runs at 2 and the ratio is 0.5, which still
    // moves one source frame per step at normal speed.
    const double speed = m_nudgeValue * m_tune * m_pitch;
    // Reverse play and fast backward cancel each other: with both on, the deck runs forwards.
    return m_reverseOn != m_fastBackward ? -speed : speed;
}

void ScratchDeck::_setEngineSpeed()
{
    m_engine->setSpeed(getEngineSpeed());
}
void ScratchDeck::updateEngineSpeed()
{
    _setEngineSpeed();
}
void ScratchDeck::updateSpeed()
{
    _applyStretch(m_currentSpeed);
}

void ScratchDeck::_applyStretch(double current)
{
    // A paused CDJ-style deck with cue repeat searches by moving, not by stretching.
    const double fast = m_cdjRepeatMode && !m_playing ? 1.0 : double(m_fastFactor);
    const double c = fast * current * m_stretchNudgeFactor / m_tune;
    const double ratio = m_stretchRatio;
    // An unchanged ratio needs no work, and one outside 0.01 to 10 is refused as a whole, leaving
    // the old ratio and position in force.
    if (c == ratio || c < kMinRatio || c > kMaxFactor)
        return;
    // Rescale the engine position so that the source position stays where it was.
    const double p = m_nextReadPosition;
    // The source position is the engine position times the ratio. Going from ratio 1 to 2 at
    // engine position 1000, the shift is 500 - 1000 = -500, and 500 x 2 is source frame 1000
    // again. The shift is a whole number because the reader and the integrator take whole engine
    // frames; the position keeps its fraction.
    const int shift = zemUtils::truncToInt(ratio / c * p - p);
    m_nextReadPosition = p + shift;
    m_stretchRatio = c;
    if (!m_reverseEffectOn)
        m_reader->setSpeed(c, shift);
    // Asked before the bounds change: _updateEnginePositions() gives the engine a loop in the new
    // units, while its position is still in the old ones until offsetPlayback().
    const bool wasInLoop = m_engine->isInLoop();
    _updateEnginePositions();
    m_engine->offsetPlayback(shift, false, wasInLoop);
    m_engine->setScrubSpeed(c * m_pitch);
}

void ScratchDeck::updatePitch()
{
    if (m_targetPitch == m_pitch)
        return;
    m_pitch = double(m_targetPitch);
    _setEngineSpeed();
    // The scrub speed is the product of ratio and pitch, so both this method and _applyStretch()
    // have to renew it.
    m_engine->setScrubSpeed(m_stretchRatio * m_pitch);
}

void ScratchDeck::_enterSpeedZero()
{
    m_currentSpeed = kSpeedZeroValue;
    m_targetSpeed = kSpeedZeroValue;
    updateSpeed();
    m_engine->setSpeedZero(true, m_pitchAndSpeedLocked);
    m_speedZero = true;
    m_currentSpeed = kSpeedZeroValue;
    m_targetSpeed = kSpeedZeroValue;
    updateSpeed();
}

void ScratchDeck::setSpeed(double speed, bool now)
{
    // Only magnitudes below 0.0001 count as zero. From there up to 0.01 the speed is raised to
    // 0.01 further down, and so is any larger negative one; direction comes from setReverse().
    if (std::abs(speed) < kSpeedZeroLimit) {
        _enterSpeedZero();
        return;
    }
    if (m_speedZero) {
        // With pitch and speed locked, the tempo follows the pitch alone, so the stretch returns
        // to 1 before the engine leaves the state. Otherwise both speeds are still at 0.01, and
        // the lines below set the new target.
        if (m_pitchAndSpeedLocked) {
            m_currentSpeed = 1.0;
            m_targetSpeed = 1.0;
            updateSpeed();
        }
        m_engine->setSpeedZero(false, m_pitchAndSpeedLocked);
        m_speedZero = false;
    }
    if (speed == m_targetSpeed)
        return;
    m_targetSpeed = std::max(kMinRatio, speed);
    if (now) {
        m_currentSpeed = double(m_targetSpeed);
        updateSpeed();
    }
}

void ScratchDeck::setSpeedZero(bool on)
{
    if (on) {
        m_currentSpeed = kSpeedZeroValue;
        m_targetSpeed = kSpeedZeroValue;
        updateSpeed();
        m_engine->setSpeedZero(true, m_pitchAndSpeedLocked);
    } else if (m_speedZero) {
        // Unlocked, both speeds stay at 0.01 after leaving until setSpeed() gives a new one.
        if (m_pitchAndSpeedLocked) {
            m_currentSpeed = 1.0;
            m_targetSpeed = 1.0;
            updateSpeed();
        }
        m_engine->setSpeedZero(false, m_pitchAndSpeedLocked);
    }
    m_speedZero = on;
}

void ScratchDeck::setPitch(double pitch, bool temporary)
{
    // Zero enters the state and then carries on as pitch 0.01. A later pitch above zero does not
    // leave the state; setSpeed() and setSpeedZero() do that.
    if (pitch == 0.0 && !m_speedZero)
        _enterSpeedZero();
    const double p = std::max(kMinPitch, pitch);
    // A pitch that is too low is raised to the limit, but one above 10 is ignored and the old
    // pitch stays.
    if (p == m_targetPitch || p > kMaxFactor)
        return;
    m_targetPitch = p;
    if (!temporary)
        m_savedPitch = p;
    updatePitch();
}

void ScratchDeck::setTune(double tune)
{
    if (tune == m_tune || tune < kMinTune || tune > kMaxFactor)
        return;
    m_tune = tune;
    m_engine->offsetPlayback(0, true, false);
    // The ratio takes up the new tune here and the engine speed on the next line, and only both
    // together keep the tempo. From tune 1 to 2 at speed 1, the ratio falls to 0.5 and engine
    // position 1000 becomes 2000, still source frame 1000.
    updateSpeed();
    _setEngineSpeed();
    _updateEnginePositions();
}

void ScratchDeck::setTuneNow(double tune)
{
    if (tune == m_tune || tune < kMinTune || tune > kMaxFactor)
        return;
    m_nextReadPosition = m_nextReadPosition * tune / m_tune;
    m_tune = tune;
    _setEngineSpeed();
}

void ScratchDeck::setPitchAndSpeedLocked(bool locked)
{
    m_pitchAndSpeedLocked = locked;
    m_engine->setPitchAndSpeedLocked(locked);
}

void ScratchDeck::setReverse(bool reverse)
{
    m_reverseOn = reverse;
    _setEngineSpeed();
}

void ScratchDeck::resetParameters()
{
    // Also leaves the speed-zero state. The tempo itself is taken up by the next block, while
    // pitch and tune act at once.
    setSpeed(1.0, false);
    if (m_targetPitch != 1.0) {
        m_targetPitch = 1.0;
        m_savedPitch = 1.0;
        updatePitch();
    }
    setTune(1.0);
}

// ---- Rates, positions and loop -----------------------------------------------------------

double ScratchDeck::_sourceSampleRate() const
{
    return m_source ? m_source->getSampleRate() : 0.0;
}
int ScratchDeck::_trackLength() const
{
    return m_source ? m_source->getTotalLength() : 0;
}

void ScratchDeck::setSourceSampleRate(double rate)
{
    // The negated comparison also refuses NaN, which would pass a plain test for zero or less.
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        juce::Logger::writeToLog("ScratchDeck::setSourceSampleRate: refused sample rate " + juce::String(rate));
        return;
    }
    m_reader->setSampleRate(rate);
    m_engine->setInputSampleRate(rate);
    _updateEnginePositions();

    const double sourceRate = _sourceSampleRate() > 0.0 ? _sourceSampleRate() : rate;
    const int length = _trackLength();
    int low = 60;
    int high = 250;
    double variance = 5.0;
    EngineListener* listener = m_listener.get();
    if (StateMap* map = listener != nullptr ? listener->stateMap() : nullptr) {
        low = tempoLimit(map, "/Engine/Preferences/BPMLowLimit", low);
        high = tempoLimit(map, "/Engine/Preferences/BPMHighLimit", high);
        variance = double(StatePreferences(map, "/Constants/").floatValue("BpmDetectionVariance", 5.0f));
    }
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(length / rate, int(sourceRate), low, high));
    zem::refptr<BeatDetector> detector(new BeatDetector(sourceRate, length, variance, data));
    {
        std::lock_guard<std::mutex> guard(m_detectorsLock);
        // The list takes its reference before the pointer is published, so a thread that reads the
        // pointer without the lock finds a detector that stays alive.
        m_beatDetectors.push_back(detector);
        m_beatDetector.store(detector.get(), std::memory_order_release);
    }
    m_reader->setBeatMap(data->getRawBeatMap());
    m_reader->setBeatDetector(detector);
    resetSpeedBuf();
}

void ScratchDeck::setOutputSampleRate(double rate)
{
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        juce::Logger::writeToLog("ScratchDeck::setOutputSampleRate: refused sample rate " + juce::String(rate));
        return;
    }
    m_outputSampleRate = rate;
    m_engine->setOutputSampleRate(rate);
    m_powerCutDecay = halfLifeDecay(m_powerCutDecreaseTime, rate);
    m_powerCutStep = 1.0 / (rate * m_powerCutIncreaseTime);
}

void ScratchDeck::_updateEnginePositions()
{
    const double rate = _sourceSampleRate();
    // Runs after each change of ratio, loop or track rate, since all these bounds are in engine
    // frames. At 44100 Hz and ratio 0.5, the lowest position is -88200, and a track of 441000
    // frames ends at 970200.
    const double ratio = m_stretchRatio;
    // One second before the start and after the end.
    m_minPosition = -rate / ratio;
    m_maxPosition = (double(_trackLength()) + rate) / ratio;
    m_engine->setMinPosition(m_minPosition);
    m_engine->setMaxPosition(m_maxPosition);
    // Converted from the stored source frames each time, so that rounding does not add up over
    // repeated ratio changes.
    m_engine->setLoopPosition(zemUtils::truncToInt(m_sourceLoopStart / ratio),
                              zemUtils::truncToInt(m_sourceLoopEnd / ratio));
}

void ScratchDeck::setNextReadPosition(int position, bool keepInLoop)
{
    const int length = _trackLength();
    // Only the upper end is limited, to 0 for an empty track; negative positions pass, since the
    // deck may stand before the track's start.
    if (position >= length)
        position = std::max(0, length - 1);
    // Lands on a whole engine frame: source frame 1001 at ratio 2 becomes engine frame 500, which
    // is source frame 1000.
    const double x = zemUtils::truncToInt(position / m_stretchRatio);
    m_nextReadPosition = x;
    m_engine->jump(x, keepInLoop);
}

void ScratchDeck::jumpToPlaybackPosition(int position, bool keepInLoop)
{
    setNextReadPosition(position, keepInLoop);
}

void ScratchDeck::adjustPlaybackPosition(int position)
{
    // Moves by whole engine frames and keeps the fraction: for source frame 3000 at ratio 2 from
    // engine position 1400.25, the distance 99.75 is cut to 99 and the deck goes to 1499.25.
    const int d = zemUtils::truncToInt(position / m_stretchRatio - m_nextReadPosition);
    m_nextReadPosition += double(d);
    const int applied = m_engine->offsetPlayback(d, true, false);
    // The reader drifts back into place by its own splices instead of jumping.
    if (!m_reverseEffectOn)
        m_reader->offsetPlayback(applied);
}

int ScratchDeck::getNextReadPosition() const
{
    return std::min(zemUtils::truncToInt(m_engine->getVirtualPlaybackPosition() * m_stretchRatio), _trackLength());
}

int ScratchDeck::getVirtualPlaybackPosition() const
{
    return std::min(zemUtils::truncToInt(m_engine->getVirtualPlaybackPosition()), _trackLength());
}

double ScratchDeck::getMinPosition() const
{
    return m_minPosition;
}
double ScratchDeck::getMaxPosition() const
{
    return m_maxPosition;
}

void ScratchDeck::setLoopPosition(int start, int end)
{
    m_sourceLoopStart = start;
    m_sourceLoopEnd = end;
    _updateEnginePositions();
}

void ScratchDeck::getLoopPosition(int& start, int& end) const
{
    m_engine->getLoopPosition(start, end);
}
bool ScratchDeck::getLoopActive() const
{
    return m_engine->getLoopActive();
}

void ScratchDeck::setLoopActive(bool active)
{
    m_engine->setLoopActive(active);
    m_reader->setLoopActive(active);
}

// ---- Transport and output ----------------------------------------------------------------

void ScratchDeck::start()
{
    // Set before updateOutputStatus(), which decides from this value whether the output opens.
    m_playing = true;
    m_engine->startEngine();
    updateOutputStatus();
}

void ScratchDeck::stop()
{
    m_playing = false;
    m_engine->stopEngine();
    updateOutputStatus();
}

bool ScratchDeck::isPlaying() const
{
    return m_playing;
}

void ScratchDeck::updateOutputStatus()
{
    if (m_cdjRepeatMode || m_timeCodeActive || m_playing || m_held)
        openOutput();
    else
        closeOutput();
}

void ScratchDeck::openOutput()
{
    // The output states are 0 open, 1 closed, 2 fading in and 3 fading out. A fade out under way
    // is just turned round: counter and length stay, so the gain goes on from where it is without
    // a step.
    const int state = m_outputState;
    if (state == 3) {
        m_outputState = 2;
    } else if (state == 1) {
        const int length = int(_sourceSampleRate() / 1000.0);
        // 44 samples at 44100 Hz; the fallback of 32 keeps the length above zero when the source
        // has no rate yet. The state is written last, after the values the fade starts from.
        m_outputFadeLength = length > 0 ? length : 32;
        m_outputFadeCounter = 0;
        m_outputState = 2;
    }
}

void ScratchDeck::closeOutput()
{
    const int state = m_outputState;
    if (state == 2) {
        m_outputState = 3;
    } else if (state == 0) {
        const int length = int(_sourceSampleRate() / 500.0);
        m_outputFadeLength = length > 0 ? length : 32;
        // Counts down from just below full gain: 88 samples at 44100 Hz begin at 87/88.
        m_outputFadeCounter = m_outputFadeLength - 1;
        m_outputState = 3;
    }
}

void ScratchDeck::process(double* left, double* right, int count)
{
    if (count <= 0)
        return;

    bool platterNudgeEnded = false;
    if (m_nudgeDeckActive) {
        // A held nudge wins over a jog nudge, and both over the plain target speed. The tempo
        // changes here at most once per block, and only on a difference, because each change
        // rescales the position. Once the nudge ends, the last branch brings the target speed
        // back.
        const double nudged = m_targetSpeed * m_nudgeDeckFactor;
        if (m_currentSpeed != nudged) {
            m_currentSpeed = nudged;
            updateSpeed();
        }
    } else if (const std::uint32_t nudge = m_platterNudge.load(std::memory_order_acquire);
               (nudge & platterNudgeActive) != 0) {
        platterNudgeEnded = _platterNudgeStep(count, nudge);
    } else if (m_currentSpeed != m_targetSpeed) {
        m_currentSpeed = double(m_targetSpeed);
        updateSpeed();
    }

    // Without a track rate the block is silent and the position does not move.
    if (_sourceSampleRate() == 0.0) {
        std::fill(left, left + count, 0.0);
        std::fill(right, right + count, 0.0);
        return;
    }

    DeckDevice* device = m_device.get();
    const bool slowSpeedFilter = device != nullptr && device->getEngineQuality();
    DeckEngine& engine = *m_engine;

    for (int i = 0; i < count; ++i) {
        // After a first sample that settled the reader and the engine, a paused deck standing
        // still would repeat it to the block's end: what it leaves is silence.
        if (i == 1 && _standsStill(engine)) {
            // What the loop would have set for each remaining sample, as _standsStill() has just
            // found the engine not reversing.
            m_reader->setReverse(false);
            _holdStill(left + 1, right + 1, count - 1, slowSpeedFilter);
            break;
        }
        if (m_pitchNudging) {
            const int step = m_nudgeRampCount;
            const int length = m_nudgeRampLength;
            if (step < length) {
                // A straight line from 1 towards the target: for target 1.1 and length 1000, step
                // 0 gives 1, step 500 gives 1.05 and the last step, 999, gives 1.0999. The value
                // then holds.
                m_nudgeValue = (m_nudgeTarget - 1.0) * step / length + 1.0;
                m_nudgeRampCount = step + 1;
                _setEngineSpeed();
            }
        }

        double l = 0.0;
        double r = 0.0;
        const int outputState = m_outputState;
        // During the reverse effect the sound follows the engine's actual position while
        // m_nextReadPosition runs on.
        const double readAt = m_reverseEffectOn ? engine.getActualPlaybackPosition() : m_nextReadPosition.get();
        // A closed output plays nothing: a paused deck, standing still, need not read the
        // same frame again for every sample. A deck still moving reads on, so that the reader
        // follows it without a jump.
        if (outputState != 1 || readAt != m_lastReadAt) {
            m_reader->readOneStereoSample(readAt, &l, &r);
            m_lastReadAt = readAt;
        }

        switch (outputState) {
        case 0:
            left[i] = l;
            right[i] = r;
            break;
        case 2:
        case 3: {
            const int length = std::max(1, int(m_outputFadeLength));
            // Commands on other threads may replace length and counter separately; the limits keep
            // the gain between 0 and 1 whatever pair is read.
            const int counter = std::max(0, std::min(int(m_outputFadeCounter), length));
            const double gain = double(counter) / length;
            left[i] = l * gain;
            right[i] = r * gain;
            // Reads the state anew instead of using outputState, so that a fade turned round
            // meanwhile already counts in its new direction.
            if (m_outputState == 2) {
                m_outputFadeCounter = counter + 1;
                if (counter + 1 >= length)
                    m_outputState = 0;
            } else {
                m_outputFadeCounter = counter - 1;
                if (counter - 1 <= 0)
                    m_outputState = 1;
            }
            break;
        }
        default:
            left[i] = 0.0;
            right[i] = 0.0;
            break;
        }

        m_reader->setReverse(engine.isReversing());
        // The engine moves on only after the sample was read, so a block starts exactly at the
        // position the last one left.
        double position = m_nextReadPosition;
        engine.deckProcess(&position, 1);
        m_nextReadPosition = position;

        // Only the limit ahead in the playing direction stops the deck, so it can start from the
        // far end of its range. m_playing is cleared first, as updateOutputStatus() reads it to
        // close the output.
        if (m_playing
            && ((!m_reverseOn && position >= m_maxPosition - 0.001)
                || (m_reverseOn && position <= m_minPosition + 0.001))) {
            m_playing = false;
            engine.stopEngine();
            updateOutputStatus();
        }

        const double actualSpeed = std::abs(engine.getActualSpeed());
        if (slowSpeedFilter) {
            // Slower than normal playback is darkened, as a slowing record sounds.
            double k = std::min(actualSpeed, 1.0);
            // The squared speed is the weight of the new sample: at half speed 0.25 new and 0.75
            // old, at normal speed or faster the input alone.
            k *= k;
            left[i] = m_filterLeft * (1.0 - k) + left[i] * k + dsp::kDenormalGuard;
            m_filterLeft = left[i];
            right[i] = m_filterRight * (1.0 - k) + right[i] * k + dsp::kDenormalGuard;
            m_filterRight = right[i];
        }

        // The power-cut states are 0 full gain, 2 falling, 1 silent and 3 rising. A speed exactly
        // at the threshold changes no state. The cut comes after the filter, whose memories
        // therefore hold the uncut signal.
        const double threshold = m_powerCutThreshold;
        switch (int(m_powerCutState)) {
        case 0:
            if (actualSpeed < threshold) {
                m_powerCutGain = 1.0;
                m_powerCutState = 2;
            }
            break;
        case 2: {
            const double gain = m_powerCutGain;
            left[i] *= gain;
            right[i] *= gain;
            const double next = gain * m_powerCutDecay;
            // Halving never reaches zero, so the floor ends the fall after about 20 half-lives,
            // some 2 s at 0.1 s each.
            if (next < kPowerCutFloor) {
                m_powerCutGain = 0.0;
                m_powerCutState = 1;
            } else {
                m_powerCutGain = next;
            }
            // Tested after the floor, so a speed that recovers on that very sample starts the rise
            // instead of the silence. The rise goes on from the gain reached.
            if (actualSpeed > threshold)
                m_powerCutState = 3;
            break;
        }
        case 1:
            left[i] = 0.0;
            right[i] = 0.0;
            if (actualSpeed > threshold) {
                m_powerCutGain = 0.0;
                m_powerCutState = 3;
            }
            break;
        default: {
            const double gain = m_powerCutGain;
            left[i] *= gain;
            right[i] *= gain;
            const double next = gain + m_powerCutStep;
            if (next >= 1.0) {
                m_powerCutGain = 1.0;
                m_powerCutState = 0;
            } else {
                m_powerCutGain = next;
            }
            if (actualSpeed < threshold)
                m_powerCutState = 2;
            break;
        }
        }
    }

    // Cleared only after the loop, so that the reader renders the whole block in one mode.
    if (platterNudgeEnded)
        m_reader->setPlatterNudging(false);
    if (m_fastSeek)
        _fastSearchStep(count);
}

bool ScratchDeck::_standsStill(const DeckEngine& engine) const
{
    // Closed (state 1), the output reads only when the position moves; the power cut's
    // silence (state 1) lasts until the speed rises above its threshold.
    return !m_pitchNudging && !m_reverseEffectOn && !m_playing && m_outputState == 1 && m_powerCutState == 1
        && !(0.0 > m_powerCutThreshold) && engine.standsStill() && engine.getActualSpeed() == 0.0
        && !engine.isReversing() && engine.getActualPlaybackPosition() == m_nextReadPosition
        && m_nextReadPosition == m_lastReadAt;
}

void ScratchDeck::_holdStill(double* left, double* right, int count, bool slowSpeedFilter)
{
    if (slowSpeedFilter) {
        // The filter's memories take in the closed output's silence at a standing speed.
        const double k = 0.0;
        // At speed 0 the weight of the input is 0, so each sample only adds the denormal guard to
        // the memory. Repeating that sample by sample leaves the filter where the full loop would
        // have left it when the deck moves again.
        double filterLeft = m_filterLeft;
        double filterRight = m_filterRight;
        for (int i = 0; i < count; ++i) {
            filterLeft = filterLeft * (1.0 - k) + 0.0 * k + dsp::kDenormalGuard;
            filterRight = filterRight * (1.0 - k) + 0.0 * k + dsp::kDenormalGuard;
        }
        m_filterLeft = filterLeft;
        m_filterRight = filterRight;
    }
    std::fill(left, left + count, 0.0);
    std::fill(right, right + count, 0.0);
}
