#pragma once
// The five quick cues (hot cues) of one deck.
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
    The quick cue control of one deck. It shares the deck control's path
    "/Engine/Deck<n>/Deck" and owns, for each of the five quick cues n = 1 to 5, a jump
    button (JumpToQuickCue<n>), a set button (SetQuickCue<n>) and an indicator
    (QuickCue<n>Exists); besides them ResetQuickCues, which forgets all five, and
    CueButtonMode, which turns the jump buttons into set buttons for one press.

    A jump goes to a cue that holds a position and starts a stopped deck, or, while the
    controller's Control key is held, pauses a playing one; a deck under external
    (timecode) control only jumps, switching to relative mode first. The indicators
    follow the engine's quick cue reports, so a cue shows as set only once the engine has
    stored it. Cues are numbered 1 to 5 in the property names and 0 to 4 towards the
    engine.

    Threads: property changes arrive on the thread that made them (the GUI thread, a
    controller's worker thread), engine reports on the thread that raises them (the
    deck's loading thread for the reset of a track without stored cues). No lock is
    taken; every copied value is atomic, so two threads never race on one, although a
    press and a report on two threads are not ordered as a whole.
*/
class QuickCueControl : public PellorNode, public EngineObserver
{
public:
    static constexpr int cueCount = 5;

    /** Builds the control of deck deckIndex (0 to 3) under parent, the deck control, with
        an empty id. Without a map nothing is registered. */
    QuickCueControl(zem::Node* parent, EngineListener* listener, StateMap* map, unsigned deckIndex);
    ~QuickCueControl() override;

    void stateChanged(Property* property) override;

    void setQuickCuePosition(int deck, int index, int position, bool exists) override;
    void resetQuickCues(int deck) override;
    void playStatus(int deck, bool playing) override;

private:
    bool _ownDeck(int deck) const { return deck == int(m_deckIndex); }
    /** The deck's command object for this call, or null without engine. */
    DeckWrapper* _deck() const;

    void _registerProperties();
    void _fetchForeignProperties();

    /** The cue whose button property is, or -1. */
    static int _cueOf(const std::array<zem::refptr<Property>, cueCount>& buttons, Property* property);
    void _jumpButtonPressed(int index);
    void _setQuickCue(int index);
    void _jumpToQuickCue(int index);
    void _resetQuickCues();
    void _clearIndicators();
    void _unloadChanged();
    void _setCueButtonModeOff();

    const unsigned m_deckIndex;

    // Own properties; registered cue by cue (jump, set, indicator), then the two others.
    std::array<zem::refptr<Property>, cueCount> m_jumpToQuickCue;
    std::array<zem::refptr<Property>, cueCount> m_setQuickCue;
    std::array<zem::refptr<Property>, cueCount> m_quickCueExists;
    zem::refptr<Property> m_resetQuickCues;
    zem::refptr<Property> m_cueButtonMode;

    // Properties of the preferences, the controller layer and the deck's other controls.
    zem::refptr<Property> m_quantizeTo16th;
    zem::refptr<Property> m_relativeMode;
    zem::refptr<Property> m_controlKey;
    zem::refptr<Property> m_externalControl;
    zem::refptr<Property> m_unload;

    std::atomic<bool> m_quantize {false};
    std::atomic<bool> m_relativeModeOn {false};
    std::atomic<bool> m_externalControlOn {false};
    std::array<std::atomic<bool>, cueCount> m_cueExists {};
    std::atomic<bool> m_controlReleased {true};
    std::atomic<bool> m_setMode {false};
    std::atomic<bool> m_playing {false};
};
