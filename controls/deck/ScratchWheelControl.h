#pragma once
// The jog wheel, the mouse on the waveform and the motorised platter of one deck.
#include "controls/base/PellorNode.h"
#include "engine/api/DeckWrapper.h"
#include "engine/api/EngineObserver.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/InplaceFunction.h"
#include "foundation/base/refptr.h"
#include "foundation/thread/MultipleProducerLockFreeQueue.h"

#include <atomic>
#include <string>

class SimpleFilter;
class Translator;

namespace zem {
class Node;
}

/**
    The scratch wheel control of one deck. It shares the deck control's path
    "/Engine/Deck<n>/Deck" and turns a controller's jog wheel (touch, moves and phase
    moves), the mouse on the waveform and a motorised platter into scratching, nudging and
    beat-grid moves on the deck. It owns the deck's ControlMode ("Vinyl", "CDJ",
    "Hybrid") and TouchEnable, which is on exactly while the mode is "Vinyl".

    In "Vinyl" a touched wheel holds the deck and its moves drive it; let go, the deck
    either ramps back to play speed, follows the coasting wheel until it crosses play
    speed, or stays held until the wheel stops. In "CDJ" and "Hybrid" moves nudge the
    playing deck. While a platter controls the deck it plays at the platter's speed
    relative to the deck's tempo: near the tempo it plays normally, a little off it is
    nudged, slowed down a lot, reversed or on a stopped deck it scratches. The time-outs
    (ramp end, wheel stopped, mouse stopped, platter stopped, quiet periods) run on the
    engine timer's ticks and the engine clock.

    Threads: property changes arrive on the thread that made them (a controller's worker
    thread for the wheel and platter, the GUI thread for the mouse), the ticks on the idle
    thread and the load reports on the deck's loading thread. The working state is one web
    of flags and timers that every handler reads and writes as a whole, so handlers never
    run at the same time: each one is queued and run by whichever thread is running them
    already, or at once by the caller when none is. Nobody waits, so no lock order with the
    other controls of the deck can deadlock. A handler that changes one of this control's
    own properties hears that change after it has finished, in order, before the caller
    gets control back (when the caller is the one running the handlers).

    Values are read from the properties when they change, not when their handler runs, so
    a burst of wheel moves is taken move by move. Without engine (before its render device
    exists and after it is gone) commands to the deck go nowhere and the ticks do nothing.
*/
class ScratchWheelControl : public PellorNode, public EngineObserver, public PellorTimer::TimeReceiver
{
public:
    /** Builds the control of deck deckIndex (0 to 3) under parent, the deck control, with an
        empty id; ticks come from timer when there is one. */
    ScratchWheelControl(zem::Node* parent, EngineListener* listener, StateMap* map, unsigned deckIndex,
                        PellorTimer* timer);
    ~ScratchWheelControl() override;

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;
    void timeUpdate(double total, double delta, PellorTimer* timer) override;

    void playStatus(int deck, bool playing) override;
    void setwaveformInfo(int deck, int frames, double sampleRate) override;
    void loadingFile(int deck, const char* path, bool loopActive) override;

    /** Takes the wheel's hold away (true), so that its next move holds the deck again, or
        clears that state (false). */
    void suspendExternalScratch(bool suspend);

private:
    /** The control modes, as ControlMode lists them and the engine takes them. */
    enum Mode
    {
        Vinyl = 0,
        Cdj = 1,
        Hybrid = 2
    };

    /** A handler with the values it was given, run by _handle(). */
    using Handler = zem::InplaceFunction<void()>;

    // Construction.
    void _registerProperties();
    zem::refptr<Property> _observe(const std::string& path);

    // Serialising the handlers.
    void _handle(Handler handler);
    void _runHandlers();
    /** Dispatches a property change that passed the entry test. */
    void _dispatch(Property* property);

    // The jog wheel and the mouse.
    void _controlModeChanged(int mode);
    void _touchEnableChanged(bool on);
    void _externalWheelTouched();
    void _externalWheelReleased();
    void _resetScratch();
    void _externalScratchWheelMove(float x);
    void _externalScratchWheelPhaseMove(float x);
    void _mouseScratchOrNudge(float x);
    void _mousePhaseMove(float x);
    void _mouseScratchTouch(bool touched);
    void _offsetPhase(double amount);
    void _startScratchRamp();
    void _wheelTimeouts(double delta);

    // The platter.
    void _platterControlledChanged(bool on);
    void _setExternalPlatterSpeed(float x);
    void _setExternalPlatterPhaseMove(float x);
    void _startPlatterScratching();
    void _stopPlatterScratching();
    void _platterTimeouts(double total);
    void _platterPlayStatus(bool playing);
    void _platterLoadingFile();
    void _setTempoFactor(float speedPercent);
    void _setPlatterTolerance(int index);
    /** The engine time now, or -1 without timer. */
    double _exactTime() const;

    // Switching properties of this control.
    void _switch(const zem::refptr<Property>& property, bool on);
    void _selectControlMode(int index);

    /** The deck while handlers run: the engine's command object, or one that does nothing. */
    DeckWrapper& _deck() { return *m_deck; }

    zem::refptr<PellorTimer> m_engineTimer;
    const unsigned m_deckIndex;
    // Commands given to it go nowhere: the deck while there is no engine.
    DeckWrapper m_noEngine;
    DeckWrapper* m_deck = &m_noEngine;
    zem::refptr<SimpleFilter> m_controlModeFilter;

    // Own properties, in registration order.
    zem::refptr<Property> m_externalScratchWheelMove;
    zem::refptr<Property> m_externalScratchWheelPhaseMove;
    zem::refptr<Property> m_externalScratchWheelTouch;
    zem::refptr<Property> m_mouseScratchOrNudge;
    zem::refptr<Property> m_mousePhaseMove;
    zem::refptr<Property> m_mouseScratchTouch;
    zem::refptr<Property> m_externalPlatterSpeed;
    zem::refptr<Property> m_externalPlatterPhaseMove;
    zem::refptr<Property> m_reverse;
    zem::refptr<Property> m_externalPlatterControlled;
    zem::refptr<Property> m_externalPlatterRunning;
    zem::refptr<Property> m_touchEnable;
    zem::refptr<Property> m_controlMode;

    // Foreign properties, in the order they are looked up.
    zem::refptr<Property> m_wheelStoppedMovingTime;
    zem::refptr<Property> m_platterSpeedTolerance;
    zem::refptr<Property> m_speed;
    zem::refptr<Property> m_externalControl;
    zem::refptr<Property> m_keyTempoLock;
    zem::refptr<Property> m_scratchSensivity;
    zem::refptr<Property> m_nudgeSensivity;
    zem::refptr<Property> m_waveformZoom;

    // Handlers waiting to run, how many, and whether a thread is running them.
    zem::thread::MultipleProducerLockFreeQueue<Handler> m_handlers;
    std::atomic<int> m_waitingHandlers {0};
    std::atomic<bool> m_runningHandlers {false};

    // Working state: touched only by the handlers (times in seconds; -1 marks a stopped
    // timer or an unset time).
    bool m_wheelTouched = false;
    bool m_platterControlled = false;
    bool m_touchEnabled = true;
    int m_controlModeIndex = 0;
    int m_savedControlMode = 1;
    float m_scratchSensitivity = 5.0f;
    float m_nudgeSensitivity = 5.0f;
    bool m_playing = false;
    bool m_externalControlOn = false;
    bool m_handBackArmed = false;
    bool m_releasing = false;
    bool m_scratching = false;
    bool m_handedBack = false;
    bool m_wheelSuspended = false;
    double m_lastMove = 0.0;
    float m_rampElapsed = -1.0f;
    double m_stoppedElapsed = -1.0;
    float m_rampTime = 0.0f;
    bool m_mouseHeld = false;
    double m_mouseElapsed = -1.0;
    int m_phaseScale = 220000;
    double m_sampleRate = 44100.0;
    float m_tempoFactor = 1.0f;
    float m_platterSpeed = 1.0f;
    bool m_platterScratching = false;
    bool m_platterStopPending = false;
    double m_platterStopTime = -1.0;
    double m_lastPlatterMessageTime = -1.0;
    double m_platterDeadline = -1.0;
    double m_platterIgnoreUntil = -1.0;
    double m_lastNudgeRatio = -1.0;
    float m_rampUpTime = 0.06f;
    float m_stoppedMovingTime = 0.05f;
    float m_mouseReleaseTime = 0.1f;
    float m_platterTolerance = 0.01f;
    bool m_platterJustStarted = false;
};
