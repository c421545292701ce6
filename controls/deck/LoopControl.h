#pragma once
// The loop buttons of one deck.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <array>
#include <atomic>

class DeckWrapper;

namespace zem {
class Node;
}

/**
    The loop control of one deck. It shares the deck control's path
    "/Engine/Deck<n>/Deck" and owns the loop switch (Loop, also the loop's lamp), the
    loop-in and loop-out triggers that drop the loop's markers at the play position
    (LoopIn, LoopOut, with LoopInState lit in between), and the four quick-loop buttons
    1, 2, 4 and 8 (SetLoop<n>, SetLoop<n>Shift) with their lamps (SetLoop<n>State) and the
    loop-factor lamps of the Direct mode (CurrentLoopFactor<n>).

    A quick-loop button makes a loop of its number of beats, or of bars of four beats
    with the "Bar" size preference. In the "Cut And Grow" mode pressing the lit button
    again halves the loop and its shifted press doubles it, keeping the loop's start; a
    shifted press on an unlit button places the new loop before the play position. In
    the "Direct" mode the first press makes the loop and the buttons then resize it to
    1, 1/2, 1/4 or 1/8 of that length. No loop is made shorter than 1/256 of a beat, and a
    lengthening the engine refuses (it reports quickLoopAborted) takes the factor back.
    Every loop action puts the deck in relative mode first, so a timecode record does not
    pull the deck out of its loop.

    Threads: property changes arrive on the thread that made them (the GUI thread, a
    controller's worker thread), the load report on the deck's loading thread and the
    aborted lengthening on the thread of the command that caused it. No lock is taken;
    every copied value is atomic, so two threads never race on one, although a press and
    a load on two threads are not ordered as a whole.
*/
class LoopControl : public PellorNode, public EngineObserver
{
public:
    static constexpr int buttonCount = 4;

    /** Builds the control of deck deckIndex (0 to 3) under parent, the deck control, with
        an empty id. Without a map nothing is registered. */
    LoopControl(zem::Node* parent, EngineListener* listener, StateMap* map, int deckIndex);
    ~LoopControl() override;

    void stateChanged(Property* property) override;

    void loadingFile(int deck, const char* path, bool loopActive) override;
    void quickLoopAborted(int deck) override;

private:
    using Buttons = std::array<zem::refptr<Property>, buttonCount>;

    bool _ownDeck(int deck) const { return deck == m_deckIndex; }
    /** The deck's command object for this call, or null without engine. */
    DeckWrapper* _deck() const;

    void _registerProperties();
    void _fetchForeignProperties();

    /** The button (0 to 3) whose property in buttons is property, or -1. */
    static int _buttonOf(const Buttons& buttons, Property* property);
    /** The beats of a button: 1, 2, 4 or 8 for buttons 0 to 3, otherwise 1. */
    static int _getRelatedButtonLength(int button);

    void _loopChanged();
    void _loopInPressed();
    void _loopOutPressed();
    void _quickLoop(int button, bool shift);
    void _quickloopModeChanged();
    void _unloadChanged();

    void _ensureRelativeMode();
    /** Darkens the button and factor lamps, unless the deck is being doubled. */
    void _resetButtons();
    void _resetQuickLoopButtons();
    /** The lamp of button on, the other three off. */
    void _lightButton(int button);
    /** The factor lamp of button on, the other three off. */
    void _setCurrentLoopFactor(int button);
    /** Switches Loop on after the copy, so that its own reaction sends nothing. */
    void _setLoopOnQuietly();
    static void _set(const zem::refptr<Property>& property, bool on);

    const int m_deckIndex;

    // Own properties, in registration order.
    zem::refptr<Property> m_loop;
    zem::refptr<Property> m_loopIn;
    zem::refptr<Property> m_loopInState;
    zem::refptr<Property> m_loopOut;
    Buttons m_setLoop;
    Buttons m_setLoopShift;
    Buttons m_setLoopState;
    Buttons m_currentLoopFactor;

    // Properties of the preferences and the deck's other controls.
    zem::refptr<Property> m_quantizeTo16th;
    zem::refptr<Property> m_loopOutMode;
    zem::refptr<Property> m_quickloopSize;
    zem::refptr<Property> m_quickloopMode;
    zem::refptr<Property> m_relativeMode;
    zem::refptr<Property> m_unload;
    zem::refptr<Property> m_instantDoubling;

    std::atomic<bool> m_quantize {true};
    std::atomic<bool> m_smartLoopOut {true};
    // On: the buttons count beats; off: bars of four beats.
    std::atomic<bool> m_beatSize {false};
    std::atomic<bool> m_directMode {false};
    std::atomic<float> m_loopFactor {1.0f};
    std::atomic<float> m_previousLoopFactor {1.0f};
    // The button whose loop runs, 0 to 3; -1 none.
    std::atomic<int> m_activeButton {-1};
    std::array<std::atomic<bool>, buttonCount> m_buttonLit {};
    // The loop state last sent to the engine.
    std::atomic<bool> m_loopOn {false};
    std::atomic<bool> m_relativeModeOn {false};
    std::atomic<bool> m_instantDoublingOn {false};
};
