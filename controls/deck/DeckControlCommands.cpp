// The deck control's transport, beat-grid, external-control and key branches.
#include "controls/base/SimpleFilter.h"
#include "controls/deck/DeckControl.h"
#include "engine/api/DeckWrapper.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <cmath>

namespace {

// A key shift below this (in semitones) counts as none for the pitched-up/down lights.
constexpr float kPitchedThreshold = 0.005f;
// A fraction this close to a whole semitone is taken as a whole one: single precision
// holds 3 as 2.9999998.
constexpr float kWholeSemitoneFraction = 0.995f;

// A missing translator counts as not pressed. A true result therefore also proves the pointer is
// not null, and callers rely on that when they toggle the button afterwards.
bool pressed(TwoStateTranslator* button)
{
    return button != nullptr && button->state();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Transport, beat grid and external control

bool DeckControl::_transportBranch(Property* property)
{
    // The return value says whether the property belongs to this branch, not whether anything
    // happened: an ignored press still returns true, and only an unknown property returns false.
    if (property == m_seekForward.get() || property == m_seekBackward.get())
        _seek(property, property == m_seekForward.get());
    else if (property == m_seekTrackStart.get()) {
        if (m_externalControlOn.load(std::memory_order_relaxed))
            return true;
        auto* button = translatorOf<TwoStateTranslator>(m_seekTrackStart);
        if (!pressed(button))
            return true;
        if (DeckWrapper* deck = _deck())
            deck->setNextReadPosition(0);
        // Switching the button off makes it ready for the next press. The change this causes ends
        // at the press test above, so the jump is not repeated.
        button->toggle(false);
    } else if (property == m_seekTrackEnd.get()) {
        // Acts on the press and on the release alike.
        if (m_externalControlOn.load(std::memory_order_relaxed))
            return true;
        // The target is the cached track length, which starts at 0: before a length is stored,
        // this goes to the start of the track.
        if (DeckWrapper* deck = _deck())
            deck->setNextReadPosition(m_trackLength.load(std::memory_order_relaxed));
    } else if (property == m_nudgeForward.get())
        _nudge(property, true, false);
    else if (property == m_nudgeBackward.get())
        _nudge(property, false, false);
    else if (property == m_nudgePhaseForward.get())
        _nudge(property, true, true);
    else if (property == m_nudgePhaseBackward.get())
        _nudge(property, false, true);
    else if (property == m_offsetForward.get())
        _offset(property, true, false, true);
    else if (property == m_offsetBackward.get()) {
        _offset(property, false, false, true);
        // The reset has to follow _offset(), which reads the same button and would return at once
        // if it were already off.
        auto* button = translatorOf<TwoStateTranslator>(m_offsetBackward);
        if (pressed(button))
            button->toggle(false);
    } else if (property == m_offsetPhaseForward.get())
        _offset(property, true, true, false);
    else if (property == m_offsetPhaseBackward.get())
        _offset(property, false, true, false);
    else if (property == m_transportMode.get()) {
        auto* mode = translatorOf<TwoStateTranslator>(m_transportMode);
        // _nudge() and _offset() read this copy to swap their direction. Without a translator the
        // transport counts as forward.
        m_reverseTransport.store(mode != nullptr && mode->state(), std::memory_order_relaxed);
    } else if (property == m_relativeMode.get()) {
        auto* mode = translatorOf<TwoStateTranslator>(m_relativeMode);
        m_relativeModeOn.store(mode != nullptr && mode->state(), std::memory_order_relaxed);
    } else if (property == m_externalControl.get())
        _externalControlChanged();
    else if (property == m_setExternalControlChannelExclusively.get())
        _setExternalControlChannelExclusively();
    else if (property == m_timecodeChannel.get()) {
        auto* channel = translatorOf<StringListTranslator>(m_timecodeChannel);
        DeckWrapper* deck = _deck();
        // The channel's index in the list is what the deck receives, not its text.
        if (channel != nullptr && deck != nullptr)
            deck->setTimecodeChannel(channel->currentIdx());
    } else if (property == m_trackHasAnchors.get()) {
        // Anchors switch relative mode on, but losing them does not switch it off again. A deck
        // already in relative mode is left as it is.
        if (pressed(translatorOf<TwoStateTranslator>(m_trackHasAnchors))
            && !m_relativeModeOn.load(std::memory_order_relaxed)) {
            if (auto* relativeMode = translatorOf<TwoStateTranslator>(m_relativeMode))
                relativeMode->toggle(true);
        }
    } else if (property == m_addAnchorAtNowLine.get()) {
        auto* button = translatorOf<TwoStateTranslator>(m_addAnchorAtNowLine);
        if (!pressed(button))
            return true;
        if (DeckWrapper* deck = _deck()) {
            // The beat nearest to the deck's current place is tied to the last read position the
            // engine reported, not to one asked for here.
            const int beat = deck->getNearestBeat();
            deck->setToAnchorAndPosition(beat, m_lastReadPosition.load(std::memory_order_relaxed));
        }
        button->toggle(false);
    } else
        return false;
    return true;
}

// Press and release both matter: the press suspends synchronization and starts the search, the
// release resumes synchronization and ends it.
void DeckControl::_seek(Property* property, bool forward)
{
    if (m_externalControlOn.load(std::memory_order_relaxed))
        return;
    auto* button = dynamic_cast<TwoStateTranslator*>(property->translator());
    DeckWrapper* deck = _deck();
    if (button == nullptr || deck == nullptr)
        return;
    const bool on = button->state();
    // Sync would pull a searching deck back to the master's beat.
    if (on)
        deck->suspendSynchronization();
    else
        deck->resumeSynchronization();
    if (forward)
        deck->seekForward(on);
    else
        deck->seekBackward(on);
}

void DeckControl::_nudge(Property* property, bool up, bool phaseOnly)
{
    auto* button = dynamic_cast<TwoStateTranslator*>(property->translator());
    DeckWrapper* deck = _deck();
    if (button == nullptr || deck == nullptr)
        return;
    // The button's direction is flipped when the transport runs in reverse: the forward button
    // gives true != true, so false, and nudges the other way. The release needs no direction, so
    // one stopNudge() serves all four buttons.
    if (button->state())
        deck->startNudge(up != m_reverseTransport.load(std::memory_order_relaxed), phaseOnly);
    else
        deck->stopNudge();
}

// Only the press moves the deck. The beat offsets pass relativeModeStep as true; the phase offsets
// pass false and so never touch relative mode.
void DeckControl::_offset(Property* property, bool forward, bool phase, bool relativeModeStep)
{
    if (!pressed(dynamic_cast<TwoStateTranslator*>(property->translator())))
        return;
    // Moving a deck under external control by a beat only makes sense in relative mode.
    if (relativeModeStep && m_externalControlOn.load(std::memory_order_relaxed)
        && !m_relativeModeOn.load(std::memory_order_relaxed))
        _setRelativeModeOn();
    DeckWrapper* deck = _deck();
    if (deck == nullptr)
        return;
    // Same flip as in _nudge(): with reverse transport, forward becomes backwardOffset() and
    // backward becomes forwardOffset().
    if (forward != m_reverseTransport.load(std::memory_order_relaxed))
        deck->forwardOffset(phase);
    else
        deck->backwardOffset(phase);
}

void DeckControl::_setRelativeModeOn()
{
    // Only the property is written here. m_relativeModeOn follows when _transportBranch() handles
    // the change, so do not expect the copy to be set by this call itself.
    if (auto* relativeMode =
            dynamic_cast<ExternalControllerTranslator*>(m_relativeMode ? m_relativeMode->translator() : nullptr))
        relativeMode->setValue(1.0f, 0, 0);
}

void DeckControl::_externalControlChanged()
{
    auto* external = translatorOf<TwoStateTranslator>(m_externalControl);
    const bool on = external != nullptr && external->state();
    // The seek, jump and offset code tests this copy instead of the property, so it is stored
    // before the seek buttons change.
    m_externalControlOn.store(on, std::memory_order_relaxed);
    // The timecode drives the deck: searching by hand would fight it.
    if (auto* seekForward = translatorOf<TwoStateTranslator>(m_seekForward))
        seekForward->setEditable(!on);
    if (auto* seekBackward = translatorOf<TwoStateTranslator>(m_seekBackward))
        seekBackward->setEditable(!on);
}

void DeckControl::_setExternalControlChannelExclusively()
{
    if (!pressed(translatorOf<TwoStateTranslator>(m_setExternalControlChannelExclusively)))
        return;
    auto* external = translatorOf<TwoStateTranslator>(m_externalControl);
    if (external == nullptr)
        return;
    // The button works as a switch: pressed while external control is on, it turns that off and
    // leaves the channel ownership property untouched.
    if (m_externalControlOn.load(std::memory_order_relaxed)) {
        external->toggle(false);
        return;
    }
    external->toggle(true);
    if (auto* ownsChannel = translatorOf<TwoStateTranslator>(m_deckOwnsTimeCodeChannel))
        ownsChannel->toggle(true);
}

// ---------------------------------------------------------------------------------------
// Key

bool DeckControl::_keyBranch(Property* property)
{
    // The lock as it was before this change. The key and both resets test it here; the step
    // buttons do not, and are made non-editable by _keyTempoLockChanged() instead.
    const bool locked = m_keyTempoLockOn.load(std::memory_order_relaxed);
    if (property == m_keyTempoLock.get())
        _keyTempoLockChanged();
    else if (property == m_key.get()) {
        if (!locked)
            _keyChanged();
    } else if (property == m_incrementKey.get()) {
        if (pressed(translatorOf<TwoStateTranslator>(m_incrementKey)))
            _stepKey(true);
    } else if (property == m_decrementKey.get()) {
        if (pressed(translatorOf<TwoStateTranslator>(m_decrementKey)))
            _stepKey(false);
    } else if (property == m_keyReset.get()) {
        // No press test: the release applies it again, which changes nothing more.
        if (!locked)
            _resetKey(true);
    } else if (property == m_keyResetDecimal.get()) {
        if (!locked && pressed(translatorOf<TwoStateTranslator>(m_keyResetDecimal)))
            _resetKey(false);
    } else
        return false;
    return true;
}

void DeckControl::_keyTempoLockChanged()
{
    auto* lock = translatorOf<TwoStateTranslator>(m_keyTempoLock);
    const bool locked = lock != nullptr && lock->state();
    // Stored before the key's editable state changes below, so that a key notification raised by
    // that change is already judged by the new lock in _keyBranch().
    m_keyTempoLockOn.store(locked, std::memory_order_relaxed);
    if (DeckWrapper* deck = _deck())
        deck->setLock(locked);

    // The filter must pass the editable change of the key itself before it closes.
    m_keyFilter->enabled.store(true, std::memory_order_relaxed);
    if (auto* key = translatorOf<NormalizedFloatTranslator>(m_key))
        key->setEditable(!locked);
    if (auto* increment = translatorOf<TwoStateTranslator>(m_incrementKey))
        increment->setEditable(!locked);
    if (auto* decrement = translatorOf<TwoStateTranslator>(m_decrementKey))
        decrement->setEditable(!locked);
    // Locking leaves the filter closed, unlocking leaves it open.
    m_keyFilter->enabled.store(!locked, std::memory_order_relaxed);

    auto* key = translatorOf<NormalizedFloatTranslator>(m_key);
    // Locking darkens both lights whatever the key is; unlocking lights them again from the key's
    // present value.
    _showPitchedLights(key != nullptr ? key->unnormalized() : 0.0f, !locked);
}

void DeckControl::_keyChanged()
{
    auto* key = translatorOf<NormalizedFloatTranslator>(m_key);
    if (key == nullptr)
        return;
    const float semitones = key->unnormalized();
    _setPitch(semitones);
    _showPitchedLights(semitones, true);
}

// Only the key property is changed here. The pitch and the lights follow when _keyBranch() handles
// that change.
void DeckControl::_stepKey(bool up)
{
    auto* key = translatorOf<NormalizedFloatTranslator>(m_key);
    if (key == nullptr)
        return;
    // Both buttons held: back to no shift.
    auto* other = translatorOf<TwoStateTranslator>(up ? m_decrementKey : m_incrementKey);
    if (pressed(other))
        key->setUnnormalized(0.0f);
    else if (up)
        key->incValue(1.0f, 1.0f, 0.0f, true);
    else
        key->decValue(1.0f, 0.0f, 1.0f, true);
}

void DeckControl::_resetKey(bool wholeSemitones)
{
    auto* key = translatorOf<NormalizedFloatTranslator>(m_key);
    if (key == nullptr)
        return;
    const float semitones = key->unnormalized();
    // trunc() rounds towards zero, so the fraction keeps the sign of the shift: -2.4 gives -0.4,
    // where floor() would give 0.6.
    const float fraction = semitones - std::trunc(semitones);
    const bool whole = std::fabs(fraction) > kWholeSemitoneFraction;
    // The whole-semitone reset keeps the fraction: 3.25 becomes 0.25, and 2.9999998 becomes 0
    // because its fraction counts as a full semitone. The decimal reset does the opposite: 3.25
    // becomes 3, -2.4 becomes -2, and 2.9999998 stays as it is instead of dropping to 2.
    if (wholeSemitones)
        key->setUnnormalized(whole ? 0.0f : fraction);
    else
        key->setUnnormalized(whole ? semitones : semitones - fraction);
}

void DeckControl::_setPitch(double semitones)
{
    // Without an engine the pitch is dropped; the key property still holds the value.
    if (DeckWrapper* deck = _deck())
        deck->setPitch(semitones);
}

void DeckControl::_showPitchedLights(float semitones, bool lightsAllowed)
{
    // Both lights are written on each call, so a change of sign also clears the opposite one. At
    // 0.01 only the up light is on, at -0.01 only the down light, and at 0.003 neither.
    if (auto* up = translatorOf<TwoStateTranslator>(m_keyIsPitchedUp))
        up->toggle(lightsAllowed && semitones > kPitchedThreshold);
    if (auto* down = translatorOf<TwoStateTranslator>(m_keyIsPitchedDown))
        down->toggle(lightsAllowed && semitones < -kPitchedThreshold);
}
