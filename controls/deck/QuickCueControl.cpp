/*
 * Turns button properties into quick cue commands for one deck, and the engine's reports back into
 * indicators. A property change enters through stateChanged, which either refreshes a cached flag
 * or starts an action; the actions read those flags and send commands through a command object
 * looked up for that call. Storing a cue does not mark it as existing: the engine's position
 * report does, and a jump to a cue not marked so is refused. The jump and reset buttons are
 * switched back off after their action, and stateChanged takes no action on that second change.
 */
#include "controls/base/ControlStates.h"
#include "controls/deck/QuickCueControl.h"

#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <string>

namespace {

using namespace controls;

// What the engine reports for a quick cue that holds no position.
constexpr int kNoPosition = -1;

} // namespace

QuickCueControl::QuickCueControl(zem::Node* parent, EngineListener* listener, StateMap* map, unsigned deckIndex)
    : PellorNode(parent, std::string(), map, listener)
    , m_deckIndex(deckIndex)
{
    if (listener != nullptr)
        listener->addObserver(this);
    if (map != nullptr) {
        _registerProperties();
        _fetchForeignProperties();
    }
    // Whatever the registrations reported (nothing while the engine is being built), the
    // copies start here; the start-up round brings them in line with the properties.
    m_quantize = false;
    m_relativeModeOn = false;
    m_externalControlOn = false;
    for (std::atomic<bool>& exists : m_cueExists)
        exists = false;
    // Counts as released until the Control key reports otherwise, so a first jump starts a stopped
    // deck.
    m_controlReleased = true;
    m_setMode = false;
    m_playing = false;
}

QuickCueControl::~QuickCueControl()
{
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

// ---------------------------------------------------------------------------------------
// Construction

void QuickCueControl::_registerProperties()
{
    for (int i = 0; i < cueCount; ++i) {
        // Names count from 1 and arrays from 0: i = 0 registers JumpToQuickCue1, SetQuickCue1 and
        // QuickCue1Exists.
        const std::string n = std::to_string(i + 1);
        m_jumpToQuickCue[size_t(i)] =
            registerProperty("JumpToQuickCue" + n, trigger("Idle", "Jump"), kObserved, kForced, kNotListed);
        m_setQuickCue[size_t(i)] =
            registerProperty("SetQuickCue" + n, trigger("Idle", "Set"), kObserved, kForced, kNotListed);
        // Not observed, because the indicator is output: it is written from engine reports and
        // clears, and stateChanged has no branch for it.
        m_quickCueExists[size_t(i)] = registerProperty("QuickCue" + n + "Exists", twoState(false, "Empty", "Exists"),
                                                       kNotObserved, kForced, kNotListed);
    }
    m_resetQuickCues = registerProperty("ResetQuickCues", trigger("Idle", "Reset"), kObserved, kForced, kNotListed);
    m_cueButtonMode = registerProperty("CueButtonMode", twoState(false, "Jump", "Set"), kObserved, kForced, kNotListed);
}

void QuickCueControl::_fetchForeignProperties()
{
    StateMap* map = stateMap();
    const std::string node = path();
    m_quantizeTo16th = map->getProperty("/Engine/Preferences/QuantizeTo16th");
    m_quantizeTo16th->addObserver(this);
    m_relativeMode = map->getProperty((node + "/RelativeMode").c_str());
    m_relativeMode->addObserver(this);
    m_controlKey = map->getProperty("/Engine/ControlStates/Control");
    m_controlKey->addObserver(this);
    m_externalControl = map->getProperty((node + "/ExternalControl").c_str());
    m_externalControl->addObserver(this);
    m_unload = map->getProperty((node + "/Unload").c_str());
    m_unload->addObserver(this);
}

// ---------------------------------------------------------------------------------------
// Property changes

DeckWrapper* QuickCueControl::_deck() const
{
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->deck(int(m_deckIndex)) : nullptr;
}

int QuickCueControl::_cueOf(const std::array<zem::refptr<Property>, cueCount>& buttons, Property* property)
{
    // Compares by identity, so the position found is the engine's cue index, 0 to 4. A property
    // that is no button of this array gives -1, and stateChanged goes on to its next branch.
    for (int i = 0; i < cueCount; ++i)
        if (buttons[size_t(i)].get() == property)
            return i;
    return -1;
}

void QuickCueControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    if (property == m_resetQuickCues.get()) {
        // Only the press acts. The toggle(false) below is a change of the same property and would
        // otherwise start a second reset.
        if (!isOn(m_resetQuickCues))
            return;
        _resetQuickCues();
        if (auto* reset = translatorOf<TwoStateTranslator>(m_resetQuickCues))
            reset->toggle(false);
    } else if (const int jump = _cueOf(m_jumpToQuickCue, property); jump >= 0) {
        if (isOn(property))
            _jumpButtonPressed(jump);
    } else if (const int set = _cueOf(m_setQuickCue, property); set >= 0) {
        // The sender releases the set button.
        if (isOn(property))
            _setQuickCue(set);
    } else if (property == m_quantizeTo16th.get()) {
        m_quantize = isOn(m_quantizeTo16th);
    } else if (property == m_relativeMode.get()) {
        m_relativeModeOn = isOn(m_relativeMode);
    } else if (property == m_controlKey.get()) {
        // State 0 of the key list means that Control is up; any other state counts as held.
        if (auto* control = translatorOf<StringListTranslator>(m_controlKey))
            m_controlReleased = !control->state();
    } else if (property == m_externalControl.get()) {
        m_externalControlOn = isOn(m_externalControl);
    } else if (property == m_cueButtonMode.get()) {
        m_setMode = isOn(m_cueButtonMode);
    } else if (property == m_unload.get()) {
        _unloadChanged();
    }
}

void QuickCueControl::_jumpButtonPressed(int index)
{
    // Set mode is read before the action, since _setQuickCue switches the mode off again. The
    // button is released afterwards in both cases, also when the jump was refused for an empty
    // cue, so that it can be pressed again.
    if (m_setMode)
        _setQuickCue(index);
    else
        _jumpToQuickCue(index);
    if (auto* button = translatorOf<TwoStateTranslator>(m_jumpToQuickCue[size_t(index)]))
        button->toggle(false);
}

void QuickCueControl::_setQuickCue(int index)
{
    // The indicator follows the engine's report of the stored cue.
    if (DeckWrapper* deck = _deck())
        deck->saveQuickCue(index, m_quantize);
    // One store ends set mode, whichever button caused it and even if there was no deck to store
    // on.
    _setCueButtonModeOff();
}

void QuickCueControl::_jumpToQuickCue(int index)
{
    // An empty cue is refused before anything else happens, so pressing it neither switches to
    // relative mode nor starts the deck.
    if (index < 0 || index >= cueCount || !m_cueExists[size_t(index)])
        return;
    // Read once, so that both tests below agree even if another thread changes external control
    // during the jump.
    const bool external = m_externalControlOn;
    if (external && !m_relativeModeOn) {
        // The record keeps its place: only relative control can follow a jump.
        if (auto* relativeMode = translatorOf<TwoStateTranslator>(m_relativeMode))
            relativeMode->toggle(true);
    }
    DeckWrapper* deck = _deck();
    if (deck == nullptr)
        return;
    // The jump goes out before play(), so a stopped deck starts from the cue and not from its old
    // place.
    deck->quickCuePressed(index);
    // The record starts and stops a deck under external control.
    if (external)
        return;
    const bool playing = m_playing;
    // With Control up, a stopped deck starts and a playing one plays on from the cue. With Control
    // held, a playing deck pauses at the cue and a stopped one just moves there.
    if (m_controlReleased) {
        if (!playing)
            deck->play();
    } else if (playing) {
        deck->pause();
    }
}

// Serves both the reset button and the engine's reset report. The indicators are cleared here
// directly, so they go dark even when there is no deck to take the command.
void QuickCueControl::_resetQuickCues()
{
    if (DeckWrapper* deck = _deck())
        deck->clearAssignements(true);
    _clearIndicators();
    _setCueButtonModeOff();
}

void QuickCueControl::_clearIndicators()
{
    for (int i = 0; i < cueCount; ++i) {
        // The flag falls before the indicator, so whoever reacts to the indicator finds jumps to
        // this cue already refused.
        m_cueExists[size_t(i)] = false;
        if (auto* indicator = translatorOf<TwoStateTranslator>(m_quickCueExists[size_t(i)]))
            indicator->toggle(false);
    }
}

// Unlike _resetQuickCues, this sends the engine no command and leaves CueButtonMode as it is.
void QuickCueControl::_unloadChanged()
{
    // The deck control releases Unload; the cues stay stored with the track.
    if (isOn(m_unload))
        _clearIndicators();
}

// Writes the property and not m_setMode; the copy follows when the change comes back through
// stateChanged.
void QuickCueControl::_setCueButtonModeOff()
{
    if (auto* mode = translatorOf<TwoStateTranslator>(m_cueButtonMode))
        mode->toggle(false);
}

// ---------------------------------------------------------------------------------------
// Engine notifications

void QuickCueControl::setQuickCuePosition(int deck, int index, int position, bool)
{
    if (!_ownDeck(deck) || index < 0 || index >= cueCount)
        return;
    // The engine's flag tells a command's change from a restored one; whether the cue
    // holds a position is the position itself.
    const bool exists = position != kNoPosition;
    // Position 0 is a valid cue at the very start, so 0 gives true and only -1 gives false.
    m_cueExists[size_t(index)] = exists;
    if (auto* indicator = translatorOf<TwoStateTranslator>(m_quickCueExists[size_t(index)]))
        indicator->toggle(exists);
}

void QuickCueControl::resetQuickCues(int deck)
{
    if (_ownDeck(deck))
        _resetQuickCues();
}

void QuickCueControl::playStatus(int deck, bool playing)
{
    // The report is the source of this copy: _jumpToQuickCue does not change it after play() or
    // pause(), but waits for the engine to say so.
    if (_ownDeck(deck))
        m_playing = playing;
}
