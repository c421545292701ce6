// The play and cue control while a timecode record drives the deck: entering and leaving
// external control, relative and relative-speed mode, and the vinyl reports.
#include "controls/base/ControlStates.h"
#include "controls/deck/PlayCueControl.h"
#include "engine/api/DeckWrapper.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

namespace {

using namespace controls;

// The record must turn faster than this for the deck to go on playing when external
// control ends.
constexpr double kPlayingVinylSpeed = 0.2;
// Below this speed ratio a deck leaving external control keeps the speed it has.
constexpr float kSlowestHandedOverRatio = 0.3f;

} // namespace

void PlayCueControl::_setRelativeMode(bool on)
{
    if (auto* relativeMode = translatorOf<TwoStateTranslator>(m_relativeMode))
        relativeMode->toggle(on);
}

void PlayCueControl::_setRelativeSpeedMode(bool on)
{
    if (auto* relativeSpeedMode = translatorOf<TwoStateTranslator>(m_relativeSpeedMode))
        relativeSpeedMode->toggle(on);
}

void PlayCueControl::_relativeModeChanged()
{
    auto* relativeMode = translatorOf<TwoStateTranslator>(m_relativeMode);
    if (relativeMode == nullptr)
        return;
    m_relativeModeSettled = true;
    m_relativeModeTouched = true;
    const bool on = relativeMode->value() > 0.5f;
    m_relativeModeOn = on;
    if (DeckWrapper* deck = _deck())
        deck->setAbsoluteTCMode(!on);
    if (!on)
        m_relativeModeSetAutomatically = false;
}

bool PlayCueControl::_settleRestoredRelativeMode(Property* property)
{
    if (property != m_relativeMode.get() || !enginePresent() || m_relativeModeSettled.exchange(true))
        return false;
    // The saved value came back at registration, and the editable mark that followed made
    // the start-up round drop it; everyone hears it now, the engine included.
    auto* relativeMode = translatorOf<TwoStateTranslator>(m_relativeMode);
    if (relativeMode != nullptr && (relativeMode->value() > 0.5f) != m_relativeModeOn)
        relativeMode->toggle(relativeMode->state());
    return true;
}

void PlayCueControl::_relativeSpeedModeChanged()
{
    auto* relativeSpeedMode = translatorOf<TwoStateTranslator>(m_relativeSpeedMode);
    const bool on = isOn(relativeSpeedMode);
    m_relativeSpeedModeOn = on;
    if (DeckWrapper* deck = _deck())
        deck->setDeckRelativeSpeedMode(on);
    // Only an entry into external control while playing offers the switch.
    if (!on && relativeSpeedMode != nullptr && relativeSpeedMode->editable())
        relativeSpeedMode->setEditable(false);
}

void PlayCueControl::_trackHasAnchorsChanged()
{
    const bool anchors = isOn(translatorOf<TwoStateTranslator>(m_trackHasAnchors));
    m_trackHasAnchorsOn = anchors;
    if (m_externalControlOn && m_masterDeckIndex == m_deckIndex && anchors)
        _setRelativeMode(true);
}

void PlayCueControl::_updateRelativeModes()
{
    if (m_externalControlOn && m_masterDeckIndex == m_deckIndex && m_trackHasAnchorsOn)
        _setRelativeMode(true);
}

void PlayCueControl::_stealExternalControlChanged()
{
    if (!isOn(translatorOf<TwoStateTranslator>(m_stealExternalControl)))
        return;
    if (m_externalControlOn) {
        if (auto* external = translatorOf<TwoStateTranslator>(m_externalControl))
            external->toggle(false);
    }
    _release(m_stealExternalControl);
}

void PlayCueControl::_setPlayButtonEditble()
{
    const bool external = m_externalControlOn;
    if (auto* play = translatorOf<TwoStateTranslator>(m_play))
        play->setEditable(!external);
    if (auto* relativeMode = translatorOf<TwoStateTranslator>(m_relativeMode)) {
        relativeMode->setEditable(external);
        if (!m_relativeModeTouched)
            relativeMode->resetNonValueRelated();
    }
}

void PlayCueControl::_externalControlChanged()
{
    const bool entering = isOn(translatorOf<TwoStateTranslator>(m_externalControl));
    if (entering == m_externalControlOn)
        return;
    const bool playing = m_playState;
    const bool fast = playing && m_vinylSpeed > kPlayingVinylSpeed;
    DeckWrapper* deck = _deck();

    if (!entering) {
        if (deck != nullptr)
            deck->setDeckTimecodeControlled(false, false);
        const float ratio = m_speedRatio;
        if (playing && ratio > kSlowestHandedOverRatio) {
            // The deck takes over at the speed the slider shows.
            if (deck != nullptr)
                deck->setSpeed(double(ratio), true, true);
            auto* speed = translatorOf<NormalizedFloatTranslator>(m_speed);
            auto* speedState = translatorOf<NormalizedFloatTranslator>(m_speedState);
            if (speed != nullptr && speedState != nullptr)
                speed->setValue(speedState->value(), 0, 0);
        }
    }

    if (!m_externalControlOn && playing) {
        // Entering while the deck plays: the record takes over from where the deck is.
        if (!m_relativeModeOn) {
            m_relativeModeSetAutomatically = true;
            _setRelativeMode(true);
        }
        if (m_automaticRelativeSpeed) {
            _setRelativeSpeedMode(true);
            if (auto* relativeSpeedMode = translatorOf<TwoStateTranslator>(m_relativeSpeedMode))
                relativeSpeedMode->setEditable(true);
            if (deck != nullptr)
                deck->setRelativeSpeedModeCorr(true);
        }
    } else if (m_relativeModeSetAutomatically) {
        _setRelativeMode(false);
        m_relativeModeSetAutomatically = false;
    }

    m_externalControlOn = entering;

    if (!entering) {
        _setRelativeSpeedMode(false);
        if (auto* relativeSpeedMode = translatorOf<TwoStateTranslator>(m_relativeSpeedMode))
            relativeSpeedMode->setEditable(false);
        if (deck != nullptr)
            deck->setDeckTimecodeControlled(false, false);
    } else if (m_masterDeckIndex == m_deckIndex && m_trackHasAnchorsOn) {
        _setRelativeMode(true);
    }

    if (!playing && deck != nullptr)
        deck->setRelativeSpeedModeCorr(false);

    auto* sync = translatorOf<TwoStateTranslator>(m_sync);
    if (entering && sync != nullptr) {
        sync->toggle(false);
        sync->setEditable(false);
    } else if (sync != nullptr) {
        sync->setEditable(true);
    }

    _setPlayButtonEditble();

    if (entering) {
        if (deck != nullptr)
            deck->setDeckTimecodeControlled(true, false);
        // A paused deck away from its cue point no longer blinks: the record decides.
        _setCueLEDStatus();
        return;
    }
    // The deck goes on playing only if the record was turning at speed.
    m_forcedPlayChange = true;
    _setPlay(fast);
    m_forcedPlayChange = false;
}

// ---------------------------------------------------------------------------------------
// Vinyl reports

void PlayCueControl::setVinylSpeed(int deck, double speed)
{
    if (_ownDeck(deck))
        m_vinylSpeed = speed;
}

void PlayCueControl::setFreewheel(int deck, bool on)
{
    if (_ownDeck(deck) && on && !m_relativeModeOn)
        _setRelativeMode(true);
}

void PlayCueControl::setRelativeVinylMode(int deck, bool on)
{
    if (_ownDeck(deck) && on != m_relativeModeOn)
        _setRelativeMode(on);
}

void PlayCueControl::skipProtection(int deck)
{
    if (_ownDeck(deck) && !m_relativeModeOn)
        _setRelativeMode(true);
}

void PlayCueControl::relativeSpeedMeasurementFailed(int deck)
{
    if (!_ownDeck(deck))
        return;
    _setRelativeSpeedMode(false);
    if (auto* relativeSpeedMode = translatorOf<TwoStateTranslator>(m_relativeSpeedMode))
        relativeSpeedMode->setEditable(false);
}

void PlayCueControl::setNeedleState(int deck, bool down)
{
    if (_ownDeck(deck) && m_relativeModeSetAutomatically && !down)
        _setRelativeMode(false);
}
