// The play and cue control's position displays: song position and its seek, the elapsed
// and remaining time with their end-of-track warning, the bar phase and the beat flash.
#include "controls/deck/PlayCueControl.h"
#include "engine/api/DeckWrapper.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <cmath>

namespace {

// A track longer than this warns in its last seconds.
constexpr double kWarnedTrackSeconds = 120.0;
constexpr double kWarningSeconds = 30.0;
// Below this the speed ratio makes no sensible time: the times run at normal speed.
constexpr float kSlowestShownRatio = 0.001f;
// A beat fraction this much smaller than the last one means a new beat began.
constexpr float kBeatRestart = 0.0001f;
// The beat fraction kept while the deck stands; a restart less than that into a beat
// flashes at once.
constexpr float kParkedBeatFraction = 0.5f;

/** Writes seconds as hours, minutes, seconds and hundredths, truncating each step in
    single precision as the display has always done. */
void showTime(TimeTranslator* display, float t)
{
    if (display == nullptr)
        return;
    const int hours = int(t / 3600.0f);
    t -= float(hours) * 3600.0f;
    const int minutes = int(t / 60.0f);
    t -= float(minutes) * 60.0f;
    const int seconds = int(t);
    t -= float(seconds);
    const int hundredths = int(t * 100.0f);
    display->setTime(hours, minutes, seconds, hundredths);
}

} // namespace

void PlayCueControl::_setSongPositionChanged()
{
    auto* target = translatorOf<NormalizedFloatTranslator>(m_setSongPosition);
    if (target == nullptr)
        return;
    const int length = m_trackLength;
    if (DeckWrapper* deck = _deck())
        deck->setNextReadPosition(int(float(length) * target->value()));
    // A jump under the record's control only holds in relative mode.
    if (m_externalControlOn && !m_relativeModeOn && length > 0)
        _setRelativeMode(true);
}

void PlayCueControl::_speedStateChanged()
{
    if (auto* speedState = translatorOf<NormalizedFloatTranslator>(m_speedState))
        m_speedRatio = speedState->unnormalized() * 0.01f + 1.0f;
}

void PlayCueControl::setwaveformInfo(int deck, int frames, double sampleRate)
{
    if (!_ownDeck(deck))
        return;
    m_trackLength = frames;
    if (sampleRate > 0.0)
        m_sampleRate = sampleRate;
}

void PlayCueControl::setNextReadPosition(int deck, int position, double barPhase, double)
{
    if (!_ownDeck(deck))
        return;
    m_playPosition = double(position);
    m_jumpPending = false;
    if (_atCuePoint()) {
        // A jump back to the cue point has arrived.
        m_cueJustSet = false;
        m_cuePreview = false;
    }
    _setCueLEDStatus();
    if (m_trackLength > 0 && m_trackLoaded) {
        _setTimeDisplays(position);
    } else {
        auto* elapsed = translatorOf<TimeTranslator>(m_elapsedTime);
        if (elapsed != nullptr && elapsed->flashing())
            _setTimeDisplaysFlashing(false);
        _switchTimeDisplaysOff();
    }
    _showPhase(barPhase);
}

void PlayCueControl::_showPhase(double barPhase)
{
    auto* phase = translatorOf<NormalizedFloatTranslator>(m_phase);
    if (barPhase > 0.0 && m_playState) {
        if (phase != nullptr)
            phase->setValue(float(barPhase), 0, 0);
        const float beatFraction = std::fmod(float(barPhase) * 4.0f, 1.0f);
        if (m_lastBeatFraction - beatFraction > kBeatRestart && m_beatFlash) {
            if (auto* onBeat = translatorOf<TwoStateTranslator>(m_onBeat))
                onBeat->setValue(1.0f, 0, 0);
        }
        m_lastBeatFraction = beatFraction;
    } else if (m_lastBeatFraction != kParkedBeatFraction) {
        if (phase != nullptr)
            phase->setValue(float(barPhase), 0, 0);
        m_lastBeatFraction = kParkedBeatFraction;
    }
}

void PlayCueControl::_setTimeDisplays(int position)
{
    const int length = m_trackLength;
    if (length == 0 || !m_trackLoaded)
        return;
    const double rate = m_sampleRate;
    const float ratio = m_speedRatio;
    const bool playing = m_playState;
    const float fractionPlayed = float(position) / float(length);
    const float remaining = float(double(length - position) / rate / double(ratio));
    const bool longTrack = double(length) > rate * kWarnedTrackSeconds;

    if (auto* songPosition = translatorOf<NormalizedFloatTranslator>(m_songPosition)) {
        // Once flashing it goes on while the end is near, paused or not.
        if (remaining < kWarningSeconds && longTrack) {
            if (!songPosition->flashing() && playing)
                songPosition->setFlashing(true);
        } else if (songPosition->flashing()) {
            songPosition->setFlashing(false);
        }
        songPosition->setValue(fractionPlayed, 0, 0);
    }
    if (!(rate > 0.0))
        return;

    auto* elapsed = translatorOf<TimeTranslator>(m_elapsedTime);
    if (longTrack && elapsed != nullptr) {
        const bool warn = remaining < kWarningSeconds && remaining > 0.0f && playing;
        if (warn != elapsed->flashing())
            _setTimeDisplaysFlashing(warn);
    }

    const float shownRatio = ratio < kSlowestShownRatio ? 1.0f : ratio;
    showTime(elapsed, float(position) / float(rate) / shownRatio);
    showTime(translatorOf<TimeTranslator>(m_remainingTime), float(length - position) / float(rate) / shownRatio);
}

void PlayCueControl::_setTimeDisplaysFlashing(bool on)
{
    if (auto* elapsed = translatorOf<TimeTranslator>(m_elapsedTime))
        elapsed->setFlashing(on);
    if (auto* remaining = translatorOf<TimeTranslator>(m_remainingTime))
        remaining->setFlashing(on);
}

void PlayCueControl::_switchTimeDisplaysOff()
{
    auto* elapsed = translatorOf<TimeTranslator>(m_elapsedTime);
    if (elapsed == nullptr || !elapsed->enabled())
        return;
    elapsed->setEnabled(false);
    if (auto* remaining = translatorOf<TimeTranslator>(m_remainingTime))
        remaining->setEnabled(false);
}
