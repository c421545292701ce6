/*
 * Moves one deck by hand, from a jog wheel, the mouse or a platter, and gives it back to normal
 * playback afterwards. Property changes, timer ticks and engine reports become handlers on one
 * queue, and one thread at a time runs them, so the state they share is touched by one handler at
 * a time. A touched wheel in "Vinyl" holds and scratches the deck, a free one nudges it; after the
 * release the deck coasts, ramps or is handed back until _resetScratch or _wheelTimeouts ends the
 * scratch. The elapsed-time members count seconds, and -1 marks a stopped clock.
 */
#include "controls/base/ControlStates.h"
#include "controls/deck/ScratchWheelControl.h"

#include "controls/base/SimpleFilter.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "foundation/files/StatePreferences.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

namespace {

using namespace controls;

// A relative wheel move counts 64 ticks per unit.
constexpr float kTicksPerMove = 64.0f;
// Per tick and sensitivity step: a held deck is scratched by this much, a free one nudged.
constexpr double kScratchPerTick = double(0.049808219f);
// At sensitivity 1 a whole unit of 64 ticks nudges by about 0.045, while the same move scratches a
// held deck by about 3.19.
constexpr double kNudgePerTick = 0.09 / 127.0;
// The mouse scratches a held deck, and nudges a free one, by these multiples of its drag.
constexpr float kMouseScratchScale = 60.0f;
constexpr float kMouseNudgeScale = 0.2f;
// A mouse phase move shifts the grid by this many samples per unit, whatever the zoom.
constexpr float kMousePhaseSamples = 1500.0f;
// Phase moves shift the grid by this fraction of the span on show.
constexpr double kPhaseFractionOfView = 0.1;

// The built-in ramp up after a released wheel, in milliseconds.
constexpr float kDefaultRampUpMilliseconds = 60.0f;

State platterValue()
{
    return NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, -1.0f, "%.2f %%",
                                                         NormalizedFloatTranslator::Linear, 0);
}

// A property with another kind of translator reads as 0, which the move handlers take as no
// movement.
float deltaOf(Property* property)
{
    auto* delta = dynamic_cast<DeltaActionTranslator*>(property->translator());
    return delta != nullptr ? delta->value() : 0.0f;
}

// Gives the value in its own unit: a percentage for the speed, milliseconds for a time, the
// position in the list for a choice.
float unnormalizedOf(Property* property)
{
    auto* translator = dynamic_cast<ExternalControllerTranslator*>(property->translator());
    return translator != nullptr ? translator->unnormalized() : 0.0f;
}

float normalizedOf(Property* property)
{
    auto* translator = dynamic_cast<NormalizedFloatTranslator*>(property->translator());
    return translator != nullptr ? translator->value() : 0.0f;
}

} // namespace

ScratchWheelControl::ScratchWheelControl(zem::Node* parent, EngineListener* listener, StateMap* map, unsigned deckIndex,
                                         PellorTimer* timer)
    : PellorNode(parent, std::string(), map, listener)
    , m_engineTimer(timer)
    , m_deckIndex(deckIndex)
    , m_noEngine(nullptr, int(deckIndex))
{
    if (listener != nullptr)
        listener->addObserver(this);
    if (timer != nullptr) {
        m_timer = timer;
        timer->registerReceiver(this);
    }
    _registerProperties();
    StatePreferences constants(map, "/Constants/");
    // Kept in seconds like the tick deltas it is compared with: the default of 60 ms becomes 0.06.
    m_rampUpTime = constants.floatValue("WheelRampUpTime", kDefaultRampUpMilliseconds) * 0.001f;
}

ScratchWheelControl::~ScratchWheelControl()
{
    // Ticks and engine reports are cut off first, because both would queue handlers on an object
    // that is being destroyed.
    if (PellorTimer* timer = m_engineTimer.get())
        timer->unregisterReceiver(this);
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
    if (m_controlMode && m_controlModeFilter)
        m_controlModeFilter->unregister();
    // Handlers still waiting are dropped with the queue; the members then let go of the
    // properties, the filter and the timer before the node's own teardown.
}

void ScratchWheelControl::_registerProperties()
{
    m_externalScratchWheelMove = registerProperty(
        "ExternalScratchWheelMove", DeltaActionTranslator::createInitialState(), kObserved, kForced, kNotListed);
    m_externalScratchWheelPhaseMove = registerProperty(
        "ExternalScratchWheelPhaseMove", DeltaActionTranslator::createInitialState(), kObserved, kForced, kNotListed);
    m_externalScratchWheelTouch = registerProperty(
        "ExternalScratchWheelTouch", twoState(false, "Wheel Released", "Wheel Held"), kObserved, kForced, kNotListed);
    m_mouseScratchOrNudge = registerProperty("MouseScratchOrNudge", DeltaActionTranslator::createInitialState(),
                                             kObserved, kForced, kNotListed);
    m_mousePhaseMove =
        registerProperty("MousePhaseMove", DeltaActionTranslator::createInitialState(), kObserved, kForced, kNotListed);
    m_mouseScratchTouch = registerProperty("MouseScratchTouch", twoState(false, "Mouse Released", "Mouse Held"),
                                           kObserved, kForced, kNotListed);
    m_externalPlatterSpeed = registerProperty("ExternalPlatterSpeed", platterValue(), kObserved, kForced, kListed);
    m_externalPlatterPhaseMove =
        registerProperty("ExternalPlatterPhaseMove", platterValue(), kObserved, kForced, kListed);
    m_reverse = registerProperty("Reverse", twoState(false, "Off", "On"), kNotObserved, kForced, kListed);

    const std::string node = path();
    m_wheelStoppedMovingTime = _observe("/Engine/Preferences/WheelStoppedMovingTime");
    m_platterSpeedTolerance = _observe("/Engine/Preferences/PlatterSpeedTolerance");
    m_speed = _observe(node + "/Speed");

    m_externalPlatterControlled =
        registerProperty("ExternalPlatterControlled", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    m_externalPlatterRunning =
        registerProperty("ExternalPlatterRunning", twoState(false, "Off", "On"), kObserved, kForced, kNotListed);

    m_externalControl = _observe(node + "/ExternalControl");
    m_keyTempoLock = _observe(node + "/KeyTempoLock");
    // Created even if ControlMode could not be registered; the destructor tests both before it
    // unregisters the filter.
    m_controlModeFilter = new SimpleFilter;

    m_touchEnable = registerProperty("TouchEnable", twoState(true, "Touch Disabled", "Touch Enabled"), kObserved,
                                     kForced, kNotListed);
    // The order of the names must match the mode constants, because _dispatch passes the list
    // position on as the mode.
    m_controlMode =
        registerProperty("ControlMode", StringListTranslator::createInitialState(Vinyl, Vinyl, "Vinyl,CDJ,Hybrid"),
                         kObserved, kUnforced, kListed);
    if (m_controlMode) {
        m_controlModeFilter->enabled = true;
        m_controlMode->addFilter(m_controlModeFilter.get());
    }

    m_scratchSensivity = _observe("/Engine/Preferences/ScratchSensivity");
    m_nudgeSensivity = _observe("/Engine/Preferences/NudgeSensivity");
    m_waveformZoom = _observe("/Engine/Master/WaveformZoom");
}

zem::refptr<Property> ScratchWheelControl::_observe(const std::string& path)
{
    // Without a map the caller gets an empty reference. setwaveformInfo tests m_waveformZoom for
    // this before reading it.
    StateMap* map = stateMap();
    if (map == nullptr)
        return {};
    zem::refptr<Property> property = map->getProperty(path.c_str());
    property->addObserver(this);
    return property;
}

// ---------------------------------------------------------------------------------------
// Serialising the handlers

void ScratchWheelControl::_handle(Handler handler)
{
    // Queued first and not called directly: the caller may be on any thread, and another handler
    // may be in the middle of changing the same members.
    m_handlers.Produce(std::move(handler));
    // Counted once queued: whoever sees the count go up also finds the handler queued. A
    // runner may take the handler before it is counted; the count then dips below zero
    // for a moment, and nobody waits on it.
    m_waitingHandlers.fetch_add(1);
    // Runs the handler on this thread unless a runner is already active. A handler that switches a
    // property ends up here again, finds the runner flag set and returns; the new handler then
    // runs after the current one and not inside it.
    _runHandlers();
}

void ScratchWheelControl::_runHandlers()
{
    // The count is looked at again after the runner flag was released. A thread that queued a
    // handler just before that release failed to become the runner and left; without this second
    // look its handler would lie there until the next event.
    while (m_waitingHandlers.load() > 0) {
        bool running = false;
        if (!m_runningHandlers.compare_exchange_strong(running, true))
            return; // the thread running them runs this one too
        // The deck for this round: the facade is held so that its command objects stay
        // valid however the engine root lets go of it meanwhile.
        const zem::refptr<EngineWrapper> wrapper(engineWrapper());
        // Without engine or device the commands go to m_noEngine, so the handlers need no null
        // test.
        DeckWrapper* deck = wrapper && wrapper->hasDevice() ? wrapper->deck(int(m_deckIndex)) : nullptr;
        m_deck = deck != nullptr ? deck : &m_noEngine;
        struct Finish
        {
            ScratchWheelControl& control;
            ~Finish()
            {
                // The pointer is put back before the flag is released; the other way round it
                // could overwrite the deck of the next runner. Finish is declared after wrapper
                // and so destroyed before it, which means m_deck has left the engine's object by
                // the time the hold on the facade ends.
                control.m_deck = &control.m_noEngine;
                control.m_runningHandlers.store(false);
            }
        } finish {*this};
        // Handlers queued by these ones wait for the next round.
        m_handlers.ConsumeAll([this](Handler& run) {
            m_waitingHandlers.fetch_sub(1);
            run();
        });
    }
}

// ---------------------------------------------------------------------------------------
// Property changes

void ScratchWheelControl::translatorChanged(Property* property, Translator*)
{
    // A changed translator can give the same slider position another percentage, with no state
    // change to announce it, so the tempo factor is worked out again here.
    if (property != nullptr && property == m_speed.get()) {
        const float percent = unnormalizedOf(property);
        _handle([this, percent] { _setTempoFactor(percent); });
    }
}

void ScratchWheelControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    _dispatch(property);
}

// Each value is read here, on the thread that made the change, and captured by copy. The handler
// may run later on another thread, and by then the property can hold something newer.
void ScratchWheelControl::_dispatch(Property* p)
{
    if (p == m_externalScratchWheelTouch.get()) {
        const bool touched = isOn(p);
        _handle([this, touched] {
            if (touched) {
                m_wheelTouched = true;
                // A release counts only after a touch. A repeated release would otherwise run the
                // coasting logic on a wheel nobody held.
                _externalWheelTouched();
            } else if (m_wheelTouched) {
                m_wheelTouched = false;
                _externalWheelReleased();
            }
        });
    } else if (p == m_controlMode.get()) {
        const int mode = int(unnormalizedOf(p));
        _handle([this, mode] { _controlModeChanged(mode); });
    } else if (p == m_touchEnable.get()) {
        const bool on = isOn(p);
        _handle([this, on] { _touchEnableChanged(on); });
    } else if (p == m_externalScratchWheelMove.get()) {
        const float x = deltaOf(p);
        _handle([this, x] { _externalScratchWheelMove(x); });
    } else if (p == m_externalScratchWheelPhaseMove.get()) {
        const float x = deltaOf(p);
        _handle([this, x] { _externalScratchWheelPhaseMove(x); });
    } else if (p == m_mouseScratchOrNudge.get()) {
        const float x = deltaOf(p);
        _handle([this, x] { _mouseScratchOrNudge(x); });
    } else if (p == m_mousePhaseMove.get()) {
        const float x = deltaOf(p);
        _handle([this, x] { _mousePhaseMove(x); });
    } else if (p == m_mouseScratchTouch.get()) {
        const bool touched = isOn(p);
        _handle([this, touched] { _mouseScratchTouch(touched); });
    } else if (p == m_externalPlatterSpeed.get()) {
        const float x = normalizedOf(p);
        _handle([this, x] { _setExternalPlatterSpeed(x); });
    } else if (p == m_externalPlatterPhaseMove.get()) {
        const float x = normalizedOf(p);
        _handle([this, x] { _setExternalPlatterPhaseMove(x); });
    } else if (p == m_externalPlatterControlled.get()) {
        const bool on = isOn(p);
        _handle([this, on] { _platterControlledChanged(on); });
    } else if (p == m_platterSpeedTolerance.get()) {
        auto* list = dynamic_cast<StringListTranslator*>(p->translator());
        const int index = list != nullptr ? list->currentIdx() : 0;
        _handle([this, index] { _setPlatterTolerance(index); });
    } else if (p == m_speed.get()) {
        const float percent = unnormalizedOf(p);
        _handle([this, percent] { _setTempoFactor(percent); });
    } else if (p == m_wheelStoppedMovingTime.get()) {
        const float milliseconds = unnormalizedOf(p);
        // Milliseconds become seconds, since _wheelTimeouts compares this with summed tick deltas.
        _handle([this, milliseconds] { m_stoppedMovingTime = milliseconds * 0.001f; });
    } else if (p == m_scratchSensivity.get()) {
        const float index = unnormalizedOf(p);
        // The list starts at 0 and the sensitivity at 1, so the first entry still moves the deck
        // and _startScratchRamp does not divide by zero.
        _handle([this, index] { m_scratchSensitivity = index + 1.0f; });
    } else if (p == m_nudgeSensivity.get()) {
        const float index = unnormalizedOf(p);
        _handle([this, index] { m_nudgeSensitivity = index + 1.0f; });
    } else if (p == m_externalControl.get()) {
        const bool on = isOn(p);
        _handle([this, on] { m_externalControlOn = on; });
    } else if (p == m_waveformZoom.get()) {
        const float seconds = unnormalizedOf(p);
        // The visible span in samples: 8 seconds at 44100 Hz give 352800.
        _handle([this, seconds] { m_phaseScale = int(double(seconds) * m_sampleRate); });
    } else if (p == m_externalPlatterRunning.get() || p == m_keyTempoLock.get()) {
        // The platter's next message sends its nudge ratio even when it is unchanged.
        _handle([this] {
            if (m_platterControlled)
                m_lastNudgeRatio = -1.0;
        });
    }
}

void ScratchWheelControl::_switch(const zem::refptr<Property>& property, bool on)
{
    if (auto* twoState = translatorOf<TwoStateTranslator>(property))
        twoState->toggle(on);
}

void ScratchWheelControl::_selectControlMode(int index)
{
    if (auto* list = translatorOf<StringListTranslator>(m_controlMode))
        list->setCurrentIdx(index);
}

void ScratchWheelControl::suspendExternalScratch(bool suspend)
{
    _handle([this, suspend] {
        // Suspending drops a running scratch at once, but it is no lasting block: the next wheel
        // move takes the deck again and clears the flag.
        m_wheelSuspended = suspend;
        if (suspend)
            _resetScratch();
    });
}

// ---------------------------------------------------------------------------------------
// Ticks and engine notifications

void ScratchWheelControl::timeUpdate(double total, double delta, PellorTimer*)
{
    // A tick without engine would command a deck that is gone or not there yet.
    if (!enginePresent())
        return;
    _handle([this, total, delta] {
        // The wheel clocks add up the time since the last tick, while the platter is given the
        // running total.
        _wheelTimeouts(delta);
        _platterTimeouts(total);
    });
}

void ScratchWheelControl::playStatus(int deck, bool playing)
{
    if (deck == int(m_deckIndex))
        _handle([this, playing] { _platterPlayStatus(playing); });
}

void ScratchWheelControl::setwaveformInfo(int deck, int, double sampleRate)
{
    if (deck != int(m_deckIndex))
        return;
    // Without the zoom property the span is 0, and phase moves by wheel then shift nothing.
    const float seconds = m_waveformZoom ? unnormalizedOf(m_waveformZoom.get()) : 0.0f;
    _handle([this, sampleRate, seconds] {
        m_sampleRate = sampleRate;
        // The span is held in samples, so a new sample rate needs it computed again even when the
        // zoom stays.
        m_phaseScale = int(double(seconds) * m_sampleRate);
    });
}

void ScratchWheelControl::loadingFile(int deck, const char*, bool)
{
    if (deck == int(m_deckIndex))
        _handle([this] { _platterLoadingFile(); });
}

// ---------------------------------------------------------------------------------------
// Control mode and touch

void ScratchWheelControl::_controlModeChanged(int mode)
{
    if (mode <= Vinyl) {
        // The copy is written before the switch, because _touchEnableChanged compares the echo
        // with it. In the other order the echo would look like a user's change and select a mode
        // itself.
        m_touchEnabled = true;
        _switch(m_touchEnable, true);
    } else {
        m_touchEnabled = false;
        _switch(m_touchEnable, false);
        // Leaving "Vinyl" lets go of a held deck. The reset still sends the old mode, as
        // m_controlModeIndex changes further down; the new mode is sent after it.
        if (m_scratching)
            _resetScratch();
    }
    if (mode == m_controlModeIndex)
        return;
    m_controlModeIndex = mode;
    _deck().setControlMode(mode);
    // A platter drives the deck in "Vinyl" only.
    if (m_platterControlled && mode != Vinyl)
        _switch(m_externalPlatterControlled, false);
}

void ScratchWheelControl::_touchEnableChanged(bool on)
{
    // The echo of the control-mode rule's own switch ends here.
    if (on == m_touchEnabled)
        return;
    m_touchEnabled = on;
    if (m_releasing || m_scratching)
        _resetScratch();
    if (on) {
        // Remembers the mode to return to. In "Hybrid", switching touch on saves "Hybrid" and
        // selects "Vinyl"; switching it off again selects "Hybrid".
        if (m_controlModeIndex != Vinyl)
            m_savedControlMode = m_controlModeIndex;
        _selectControlMode(Vinyl);
    } else if (m_controlModeIndex == Vinyl) {
        _selectControlMode(m_savedControlMode);
    }
}

// ---------------------------------------------------------------------------------------
// The jog wheel

void ScratchWheelControl::_externalWheelTouched()
{
    if (m_externalControlOn || m_platterControlled)
        return;
    if (m_handedBack) {
        // Grabbed again while it coasted after a hand-back.
        m_handedBack = false;
        m_scratching = false;
        m_releasing = false;
        // A zero move that clears the last speed. The flags above must be down first, or the move
        // would stop at the hand-back test and never reach the deck.
        _externalScratchWheelMove(0.0f);
        m_stoppedElapsed = -1.0;
    }
    // In "CDJ" and "Hybrid" a touch holds nothing.
    if (m_controlModeIndex != Vinyl)
        return;
    DeckWrapper& deck = _deck();
    // An earlier nudge may have left the deck in "Hybrid", so "Vinyl" is sent again before the
    // hold.
    deck.setControlMode(Vinyl);
    deck.holdDeck(true);
    deck.suspendSynchronization();
    m_scratching = true;
    m_releasing = false;
    // Starts the stop clock, so a hand laid on the wheel without turning it also brings the deck
    // to a stand.
    m_stoppedElapsed = 0.0;
}

void ScratchWheelControl::_externalScratchWheelMove(float x)
{
    if (m_externalControlOn || m_platterControlled)
        return;
    if (m_wheelSuspended) {
        // The mouse took the deck; the wheel takes it back.
        _externalWheelTouched();
        m_wheelSuspended = false;
    }
    // A free wheel nudges, and for that a "Vinyl" deck is put into "Hybrid" for the moment; "CDJ"
    // keeps its own mode.
    if (!m_scratching && m_controlModeIndex != Cdj)
        _deck().setControlMode(Hybrid);
    if (m_handedBack)
        return; // a wheel coasting after a hand-back no longer drives the deck

    const float ticks = x * kTicksPerMove;
    // Half a unit is 32 ticks. At sensitivity 1 that gives about 1.59 on a held "Vinyl" deck,
    // faster than play speed at 1.0, and about 0.023 as a nudge.
    const double factor = m_controlModeIndex == Vinyl && m_scratching ? double(m_scratchSensitivity) * kScratchPerTick
                                                                      : double(m_nudgeSensitivity) * kNudgePerTick;
    const double d = factor * double(ticks);
    // Each move restarts the stop clock, so it measures the time since the wheel last reported.
    if (m_scratching)
        m_stoppedElapsed = 0.0;
    if (m_scratching && m_controlModeIndex == Vinyl && m_releasing) {
        const double m = m_lastMove;
        // A stop counts as a turn: after -0.8 both 0.1 and 0 start the ramp. After a last move of
        // 0 there is no direction to turn from.
        const bool turns = (m > 0.0 && d <= 0.0) || (m < 0.0 && d >= 0.0);
        if (turns && !m_handBackArmed) {
            // The coasting wheel turns round: ramp back to play speed.
            _startScratchRamp();
            m_lastMove = d;
            return;
        }
        // Speeds of 1.4, 1.1 and 0.9 in a row cross on the third move, and the deck is handed back
        // there, where the wheel is closest to normal playback and the change is least abrupt.
        const bool crossesPlaySpeed = (m < 1.0 && d >= 1.0) || (m > 1.0 && d <= 1.0);
        if (m_handBackArmed && m_playing && crossesPlaySpeed) {
            // m_scratching and m_releasing stay set. Later moves are dropped before they can
            // restart the stop clock, so _wheelTimeouts clears all three flags once the stop time
            // has passed.
            m_handedBack = true;
            _deck().releaseDeck();
            _deck().resumeSynchronization();
            return;
        }
    }
    m_lastMove = d;
    _deck().moveDeck(d);
}

void ScratchWheelControl::_startScratchRamp()
{
    // A higher sensitivity shortens the ramp. With 0.06 s set, sensitivity 5 gives 60 ms, 1 gives
    // 300 ms and 10 gives 30 ms.
    m_rampTime = m_rampUpTime * 5.0f / m_scratchSensitivity;
    const double milliseconds = double(m_rampTime * 1000.0f);
    _deck().xScratchRamp(true, milliseconds, milliseconds);
    // Starts the ramp clock; _wheelTimeouts releases the deck when it passes m_rampTime.
    m_rampElapsed = 0.0f;
}

void ScratchWheelControl::_externalWheelReleased()
{
    if (m_externalControlOn || m_platterControlled)
        return;
    m_wheelSuspended = false;
    // A paused deck with a resting wheel has nothing to coast, so its hold ends at once.
    if (!m_playing && m_lastMove == 0.0)
        _resetScratch();
    if (m_controlModeIndex != Vinyl)
        return;
    m_releasing = true;
    m_handBackArmed = false;
    // The last move decides how the deck comes back, with 1.0 as play speed: 1.4 coasts down, 0.4
    // ramps up if the deck is playing, and -0.5 is followed until it turns.
    const double m = m_lastMove;
    if (m > 1.0) {
        // Let go faster than play speed: the deck follows the coasting wheel until it
        // crosses play speed.
        m_handBackArmed = true;
    } else if (m >= 0.0 && m < 1.0) {
        // Armed on a paused deck too. The hand-back itself asks for m_playing, so there the deck
        // simply follows the wheel.
        m_handBackArmed = true;
        if (m_playing) {
            _startScratchRamp();
            _deck().moveDeck(0.0);
            // Set last, since the ramp now brings the deck up and the wheel's remaining moves must
            // not disturb it. The stop clock started below ends this state.
            m_handedBack = true;
            m_stoppedElapsed = 0.0;
        }
    }
    // Backwards, or exactly at play speed: the deck follows the wheel until it turns.
}

void ScratchWheelControl::_resetScratch()
{
    // External control owns the deck, so nothing is released and the flags stay. Callers cannot
    // take m_scratching as cleared after this call.
    if (m_externalControlOn)
        return;
    DeckWrapper& deck = _deck();
    deck.releaseDeck();
    deck.resumeSynchronization();
    deck.xScratchRamp(false, 0.0, 0.0);
    // A touch or nudge may have put the deck in another mode than the selected one, so the
    // selected one is sent again.
    deck.setControlMode(m_controlModeIndex);
    m_scratching = false;
    m_releasing = false;
    m_handedBack = false;
    // Both clocks are stopped, or a late timeout would release the deck a second time, perhaps
    // during the next scratch.
    m_rampElapsed = -1.0f;
    m_stoppedElapsed = -1.0;
}

void ScratchWheelControl::_externalScratchWheelPhaseMove(float x)
{
    if (m_scratching) {
        _resetScratch();
        // Still held when external control kept the reset from acting.
        if (m_scratching && m_lastMove != 0.0)
            _deck().moveDeck(0.0);
    }
    // One unit at sensitivity 5 gives about 0.079. With a span of 352800 samples, _offsetPhase
    // takes a tenth, 35280, and shifts the grid by 2777 samples.
    const float v = x * 10.0f / 127.0f * m_nudgeSensitivity / 5.0f;
    _offsetPhase(double(v));
}

void ScratchWheelControl::_offsetPhase(double amount)
{
    // The conversion cuts towards zero, so a move worth less than one sample shifts nothing.
    _deck().offsetPhase(int(double(m_phaseScale) * kPhaseFractionOfView * amount));
}

void ScratchWheelControl::_wheelTimeouts(double delta)
{
    if (!m_externalControlOn && m_rampElapsed != -1.0f) {
        m_rampElapsed += float(delta);
        // Asks for m_releasing, so a wheel grabbed again during the ramp keeps its hold on the
        // deck.
        if (m_rampElapsed > m_rampTime && m_releasing) {
            DeckWrapper& deck = _deck();
            deck.releaseDeck();
            deck.resumeSynchronization();
            deck.xScratchRamp(false, 0.0, 0.0);
            deck.setControlMode(m_controlModeIndex);
            // After a hand-back the flags outlive the ramp, so that the wheel's last moves are
            // still dropped; the stop clock below clears them.
            if (!m_handedBack) {
                m_scratching = false;
                m_releasing = false;
                m_stoppedElapsed = -1.0;
            }
            m_rampElapsed = -1.0f;
        }
    }

    if (m_stoppedElapsed != -1.0) {
        m_stoppedElapsed += delta;
        if (m_stoppedElapsed > double(m_stoppedMovingTime)) {
            // After a release, silence means that the wheel has run out, and the scratch ends.
            // With the hand still on the wheel it means that the deck is held still.
            if (m_handedBack || m_releasing) {
                _resetScratch();
            } else {
                // The wheel stopped under the hand: the held deck stands still.
                _externalScratchWheelMove(0.0f);
                // Must come after the zero move, which restarts the clock; otherwise the same move
                // would be sent again after every stop time.
                m_stoppedElapsed = -1.0;
            }
        }
    }

    if (m_mouseElapsed != -1.0) {
        m_mouseElapsed += delta;
        if (m_mouseElapsed > double(m_mouseReleaseTime)) {
            // A drag that pauses with the button down sends no further moves, so the deck is
            // stopped here and not left at the last drag speed.
            if (m_mouseHeld)
                _mouseScratchOrNudge(0.0f);
            m_mouseElapsed = -1.0;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The mouse on the waveform

void ScratchWheelControl::_mouseScratchTouch(bool touched)
{
    if (m_externalControlOn || m_platterControlled)
        return;
    DeckWrapper& deck = _deck();
    if (touched) {
        // In "CDJ" and "Hybrid" the button holds nothing; drags nudge there without it.
        if (m_controlModeIndex != Vinyl)
            return;
        if (m_scratching) {
            // The mouse takes the deck from the wheel.
            m_wheelSuspended = true;
            // Comes before the hold below, because the reset releases the deck and would undo it.
            _resetScratch();
        }
        deck.holdDeck(true);
        deck.suspendSynchronization();
        m_mouseHeld = true;
        return;
    }
    if (m_mouseHeld) {
        // If the wheel has taken the deck back meanwhile, the hold is the wheel's now, so the
        // mouse gives up its flag and leaves the deck held.
        if (!m_scratching) {
            deck.setControlMode(m_controlModeIndex);
            deck.releaseDeck();
        }
        m_mouseHeld = false;
    }
    if (!m_scratching)
        deck.resumeSynchronization();
}

void ScratchWheelControl::_mouseScratchOrNudge(float x)
{
    if (m_externalControlOn)
        return;
    DeckWrapper& deck = _deck();
    if (m_controlModeIndex != Vinyl) {
        // A drag of 2 units nudges by 0.4.
        deck.moveDeck(double(x * kMouseNudgeScale));
        return;
    }
    if (m_scratching) {
        m_wheelSuspended = true;
        _resetScratch();
    }
    // In "Vinyl" a drag without the button held does nothing.
    if (!m_mouseHeld)
        return;
    // Mode, hold and suspended synchronization are sent with each drag, because the reset above
    // may just have undone what the button press set up.
    deck.setControlMode(Vinyl);
    deck.holdDeck(true);
    deck.suspendSynchronization();
    // A zero move leaves the clock alone, so the stop sent by _wheelTimeouts does not start
    // another timeout.
    if (x != 0.0f)
        m_mouseElapsed = 0.0;
    deck.moveDeck(double(x * kMouseScratchScale));
}

void ScratchWheelControl::_mousePhaseMove(float x)
{
    // A phase move ends the mouse's hold first. With the flag down, the later button release does
    // not release the deck again.
    if (m_mouseHeld) {
        m_mouseHeld = false;
        DeckWrapper& deck = _deck();
        deck.setControlMode(m_controlModeIndex);
        deck.releaseDeck();
        deck.resumeSynchronization();
    }
    // Half a unit shifts the grid by 750 samples; m_phaseScale plays no part here, unlike in
    // _offsetPhase.
    _deck().offsetPhase(int(x * kMousePhaseSamples));
}
