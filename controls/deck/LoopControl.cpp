/*
 * Turns changes of one deck's loop properties into loop commands for the engine, and keeps the
 * switch and lamps in step with them. Each change arrives in stateChanged, which either runs an
 * action or refreshes an atomic copy that later actions read. A press asks for relative mode
 * first, then sends its command through the deck's wrapper and writes the resulting lamps. The
 * quick-loop lamps are also state: their changes come back through stateChanged into m_buttonLit,
 * which decides whether the next press starts a loop or resizes one. Reports from the engine reset
 * this state on a load and take back a refused resize.
 */
#include "controls/base/ControlStates.h"
#include "controls/deck/LoopControl.h"

#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <string>

namespace {

using namespace controls;

// The shortest loop, in beats; the engine keeps to the same limit.
constexpr double kShortestLoopBeats = 0.00390625;
constexpr double kBeatsPerBar = 4.0;

// The buttons' numbers, as their property names carry them.
constexpr int kButtonNumbers[LoopControl::buttonCount] = {1, 2, 4, 8};

} // namespace

LoopControl::LoopControl(zem::Node* parent, EngineListener* listener, StateMap* map, int deckIndex)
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
    m_quantize = true;
    m_smartLoopOut = true;
    m_beatSize = false;
    m_directMode = false;
    m_loopFactor = 1.0f;
    m_previousLoopFactor = 1.0f;
    m_activeButton = -1;
    for (std::atomic<bool>& lit : m_buttonLit)
        lit = false;
    m_loopOn = false;
    m_relativeModeOn = false;
    m_instantDoublingOn = false;
    if (map != nullptr) {
        // Fetched after the copies are reset, so nothing reported from here on is overwritten by
        // their starting values.
        m_instantDoubling = map->getProperty((path() + "/InstantDoubling").c_str());
        m_instantDoubling->addObserver(this);
    }
}

LoopControl::~LoopControl()
{
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

// ---------------------------------------------------------------------------------------
// Construction

void LoopControl::_registerProperties()
{
    m_loop = registerProperty("Loop", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    m_loopIn = registerProperty("LoopIn", trigger("Idle", "Action"), kObserved, kForced, kNotListed);
    m_loopInState = registerProperty("LoopInState", twoState(false, "Off", "On"), kNotObserved, kForced, kNotListed);
    m_loopOut = registerProperty("LoopOut", trigger("Idle", "Action"), kObserved, kForced, kNotListed);
    for (int b = 0; b < buttonCount; ++b)
        m_setLoop[size_t(b)] = registerProperty("SetLoop" + std::to_string(kButtonNumbers[b]),
                                                trigger("Idle", "Action"), kObserved, kForced, kNotListed);
    for (int b = 0; b < buttonCount; ++b)
        m_setLoopShift[size_t(b)] = registerProperty("SetLoop" + std::to_string(kButtonNumbers[b]) + "Shift",
                                                     trigger("Idle", "Action"), kObserved, kForced, kNotListed);
    // Observed although this class writes these lamps itself: m_buttonLit is filled only from
    // their changes. The factor lamps further down are write-only here and need no observer.
    for (int b = 0; b < buttonCount; ++b)
        m_setLoopState[size_t(b)] = registerProperty("SetLoop" + std::to_string(kButtonNumbers[b]) + "State",
                                                     twoState(false, "Off", "On"), kObserved, kUnforced, kNotListed);
    for (int b = 0; b < buttonCount; ++b)
        m_currentLoopFactor[size_t(b)] = registerProperty("CurrentLoopFactor" + std::to_string(kButtonNumbers[b]),
                                                          twoState(false, "Off", "On"), kNotObserved, kForced, kListed);
}

void LoopControl::_fetchForeignProperties()
{
    StateMap* map = stateMap();
    const std::string node = path();
    m_quantizeTo16th = map->getProperty("/Engine/Preferences/QuantizeTo16th");
    m_quantizeTo16th->addObserver(this);
    m_loopOutMode = map->getProperty("/Engine/Preferences/LoopOutMode");
    m_loopOutMode->addObserver(this);
    m_quickloopSize = map->getProperty("/Engine/Preferences/QuickloopSize");
    m_quickloopSize->addObserver(this);
    m_quickloopMode = map->getProperty("/Engine/Preferences/QuickloopMode");
    m_quickloopMode->addObserver(this);
    m_relativeMode = map->getProperty((node + "/RelativeMode").c_str());
    m_relativeMode->addObserver(this);
    m_unload = map->getProperty((node + "/Unload").c_str());
    m_unload->addObserver(this);
}

// ---------------------------------------------------------------------------------------
// Property changes

DeckWrapper* LoopControl::_deck() const
{
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->deck(m_deckIndex) : nullptr;
}

int LoopControl::_buttonOf(const Buttons& buttons, Property* property)
{
    for (int b = 0; b < buttonCount; ++b)
        if (buttons[size_t(b)].get() == property)
            return b;
    return -1;
}

// The fallback of 1 matters in Direct mode: a load on another thread can set m_activeButton to -1
// after _quickLoop has checked it, and the array must not be indexed with that.
int LoopControl::_getRelatedButtonLength(int button)
{
    return button >= 0 && button < buttonCount ? kButtonNumbers[button] : 1;
}

void LoopControl::_set(const zem::refptr<Property>& property, bool on)
{
    if (auto* translator = translatorOf<TwoStateTranslator>(property))
        translator->toggle(on);
}

void LoopControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    if (property == m_loop.get()) {
        _loopChanged();
    } else if (property == m_loopIn.get()) {
        // Releasing the trigger at the end of the action is a change too; the test for on keeps it
        // from running the action again.
        if (isOn(m_loopIn))
            _loopInPressed();
    } else if (property == m_loopOut.get()) {
        if (isOn(m_loopOut))
            _loopOutPressed();
    } else if (const int button = _buttonOf(m_setLoop, property); button >= 0) {
        // The sender releases the quick-loop buttons.
        if (isOn(property)) {
            _ensureRelativeMode();
            _quickLoop(button, false);
        }
    } else if (const int shifted = _buttonOf(m_setLoopShift, property); shifted >= 0) {
        if (isOn(property)) {
            _ensureRelativeMode();
            _quickLoop(shifted, true);
        }
    } else if (const int lamp = _buttonOf(m_setLoopState, property); lamp >= 0) {
        // Any writer of the lamp counts, not just _lightButton, so lamps copied from another deck
        // during a doubling also make the next press a resize in the Cut And Grow mode.
        m_buttonLit[size_t(lamp)] = isOn(property);
    } else if (property == m_quantizeTo16th.get()) {
        m_quantize = isOn(m_quantizeTo16th);
    } else if (property == m_loopOutMode.get()) {
        m_smartLoopOut = isOn(m_loopOutMode);
    } else if (property == m_quickloopSize.get()) {
        m_beatSize = isOn(m_quickloopSize);
    } else if (property == m_quickloopMode.get()) {
        _quickloopModeChanged();
    } else if (property == m_relativeMode.get()) {
        m_relativeModeOn = isOn(m_relativeMode);
    } else if (property == m_instantDoubling.get()) {
        m_instantDoublingOn = isOn(m_instantDoubling);
    } else if (property == m_unload.get()) {
        if (isOn(m_unload))
            _unloadChanged();
    }
}

void LoopControl::_loopChanged()
{
    const bool on = isOn(m_loop);
    // Stops here when the copy already has the new value. _setLoopOnQuietly and loadingFile rely
    // on this by writing m_loopOn before they write Loop.
    if (on == m_loopOn)
        return;
    m_loopOn = on;
    _ensureRelativeMode();
    if (DeckWrapper* deck = _deck())
        deck->setLoopEnabled(on);
    // Dark lamps make the next quick-loop press start a new loop at factor 1; m_activeButton keeps
    // its old value and does not matter while no lamp is lit.
    _resetButtons();
}

void LoopControl::_loopInPressed()
{
    _ensureRelativeMode();
    if (DeckWrapper* deck = _deck())
        deck->dropLoopInMarker(m_quantize);
    _set(m_loopInState, true);
    _set(m_loopIn, false);
    _resetButtons();
}

void LoopControl::_loopOutPressed()
{
    _set(m_loopInState, false);
    _ensureRelativeMode();
    // The engine switches the loop on with the marker.
    if (DeckWrapper* deck = _deck())
        deck->dropLoopOutMarker(m_smartLoopOut);
    _setLoopOnQuietly();
    _set(m_loopOut, false);
    _resetButtons();
}

// Works out the loop as factor times button length, times four when counting bars, and sends it
// either as a new loop or as a resize of the running one. In bars, button 4 gives 1 x 4 x 4 = 16
// beats; pressed again in the Cut And Grow mode, the factor 0.5 gives 8.
void LoopControl::_quickLoop(int button, bool shift)
{
    // Read once, so that a change of the mode on another thread cannot switch rules in the middle
    // of a press.
    const bool direct = m_directMode;
    bool resize = false;
    double length = 0.0;
    if (direct) {
        bool anyLit = false;
        for (const std::atomic<bool>& lit : m_buttonLit)
            anyLit = anyLit || lit;
        // The factor applies to the length of the first button, not to the current length. In
        // bars, a first press of 4 makes 16 beats; 8 then gives 16 x 1/8 = 2 beats, and 2 after
        // that gives 16 x 1/2 = 8. A lit lamp without an active button, as after a load, starts a
        // new loop instead.
        if (anyLit && m_activeButton >= 0) {
            // A part of the running loop's length; its start stays.
            m_loopFactor = float(1.0 / double(_getRelatedButtonLength(button)));
            _setCurrentLoopFactor(button);
            resize = true;
        } else {
            m_loopFactor = 1.0f;
            m_activeButton = button;
            _setCurrentLoopFactor(0);
            _lightButton(button);
        }
        length = _getRelatedButtonLength(m_activeButton);
    } else {
        if (m_buttonLit[size_t(button)]) {
            // The lit button again: halve, or with shift double, from the same start.
            const float factor = m_loopFactor;
            // Kept for quickLoopAborted, which puts it back when the engine refuses the new
            // length.
            m_previousLoopFactor = factor;
            m_loopFactor = factor * (shift ? 2.0f : 0.5f);
            resize = true;
        } else {
            m_activeButton = button;
            m_loopFactor = 1.0f;
        }
        // Must follow the test of m_buttonLit above: lighting the lamp first would make a first
        // press look like a repeated one.
        _lightButton(button);
        length = _getRelatedButtonLength(button);
    }
    if (!m_beatSize)
        length *= kBeatsPerBar;

    double beats = double(m_loopFactor.load()) * length;
    // Counting beats, button 1 reaches 1/256 after eight halvings. A ninth gives 1/512, so the
    // factor is doubled back to 1/256 and the engine gets the shortest length again. Without this
    // the factor would keep shrinking, and later doublings would have no effect until it had
    // climbed back.
    if (beats < kShortestLoopBeats) {
        // The factor stays where the shortest loop is.
        m_loopFactor = m_loopFactor * 2.0f;
        beats = kShortestLoopBeats;
    }
    if (DeckWrapper* deck = _deck()) {
        // In the Cut And Grow mode, shift on a lit button means doubling from the same start, so
        // only an unlit button places its loop before the play position. In Direct mode shift does
        // so for resizes as well.
        if (shift && (direct || !resize))
            deck->quickLoopBefore(beats, resize, m_quantize);
        else
            deck->quickLoop(beats, resize, m_quantize);
    }
    _setLoopOnQuietly();
}

void LoopControl::_quickloopModeChanged()
{
    const bool direct = isOn(m_quickloopMode);
    // A repeated report of the same mode must not darken the lamps of a running loop.
    if (direct == m_directMode)
        return;
    m_directMode = direct;
    _resetButtons();
}

void LoopControl::_unloadChanged()
{
    // The deck control releases Unload. The lamps go dark even while the deck is doubled.
    for (const zem::refptr<Property>& lamp : m_setLoopState)
        _set(lamp, false);
    // If the loop was on, _loopChanged reacts to this by switching it off in the engine.
    _set(m_loop, false);
    _set(m_loopInState, false);
}

// ---------------------------------------------------------------------------------------
// Named steps

void LoopControl::_ensureRelativeMode()
{
    // The copy is not set here but when the property's change arrives, so each loop action asks
    // again until relative mode is really reported on.
    if (!m_relativeModeOn)
        _set(m_relativeMode, true);
}

void LoopControl::_resetButtons()
{
    // A doubled deck takes its lamps from the deck it copies.
    if (!m_instantDoublingOn)
        _resetQuickLoopButtons();
}

void LoopControl::_resetQuickLoopButtons()
{
    for (const zem::refptr<Property>& lamp : m_setLoopState)
        _set(lamp, false);
    for (const zem::refptr<Property>& lamp : m_currentLoopFactor)
        _set(lamp, false);
}

void LoopControl::_lightButton(int button)
{
    // Lit before the others are darkened, so that a press on another thread does not find all four
    // dark during the switch and take the running loop for none.
    _set(m_setLoopState[size_t(button)], true);
    for (int b = 0; b < buttonCount; ++b)
        if (b != button)
            _set(m_setLoopState[size_t(b)], false);
}

void LoopControl::_setCurrentLoopFactor(int button)
{
    _set(m_currentLoopFactor[size_t(button)], true);
    for (int b = 0; b < buttonCount; ++b)
        if (b != button)
            _set(m_currentLoopFactor[size_t(b)], false);
}

void LoopControl::_setLoopOnQuietly()
{
    // With the order reversed, _loopChanged would see a new state, send setLoopEnabled on top of
    // the loop command and darken the lamps _quickLoop has just lit.
    m_loopOn = true;
    _set(m_loop, true);
}

// ---------------------------------------------------------------------------------------
// Engine notifications

void LoopControl::loadingFile(int deck, const char*, bool loopActive)
{
    if (!_ownDeck(deck))
        return;
    _resetButtons();
    // Cleared before Loop is written below: with loopActive false the reaction then finds nothing
    // new and sends no command, with true it sees a change to send.
    m_loopOn = false;
    m_loopFactor = 1.0f;
    m_previousLoopFactor = 1.0f;
    m_activeButton = -1;
    // A loop still on in the engine is sent again through Loop's own reaction.
    _set(m_loop, loopActive);
    _set(m_loopInState, false);
}

void LoopControl::quickLoopAborted(int deck)
{
    // For example, a shifted press takes the factor from 1 to 2; if the engine refuses, it returns
    // to 1, and the next halving gives 0.5 rather than 1.
    if (_ownDeck(deck))
        m_loopFactor = m_previousLoopFactor.load();
}
