#pragma once
// The deck control's instant double: one deck takes over what another deck does.
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

#include <array>
#include <atomic>
#include <string>

class DeckControl;
class DeckWrapper;
class EngineWrapper;
class Property;

/**
    Instant double of one deck, the target: its deck control raises DoubleInstance and the
    deck takes the track of the source chosen in DoubleInstanceTarget, with the source's
    peak data, play position and play state, speed and tempo settings, loop and its lamps,
    channel gain, key lock and key, and beat sync.

    Part of the DeckControl: it works on the deck control's properties and cached values,
    and the deck control passes it the changes and engine notifications it follows. A
    doubling runs in steps: the start (the thread that raised DoubleInstance) loads the
    source's track onto the target unless the target holds it already; the copy runs once
    the track is there (on the loading thread, on the start's thread for the same track);
    a playing source is synchronised once more when the target reports that it plays.
    "/Engine/Master/InstantDoublingAvailable" is off from the start to the end, and while
    it is off no deck starts another doubling: the first one's AutoGain setting to give
    back would be lost. The source stays the one chosen at the start whatever the list
    shows meanwhile.

    A playing source ends the doubling at its first position report after the target
    reported playing. A source that has reported no position since its track was loaded
    (the engine reports none without beat data) ends it when the target reports playing;
    a wait that nothing ends is given up after syncTimeout seconds of engine time, and a
    new load on either deck ends it as well.

    Threads: each step runs on the thread of what caused it, and two steps may run at once
    (a copy on the loading thread, a position report at the idle tick). The doubling's
    state is atomic, and each change of phase is claimed by one compare-and-swap, so only
    one thread ends a doubling. Presses on two decks at the same instant on two threads
    may both find doubling available: the flag is the property, not a lock. The engine
    clock ticks the time-out on the idle thread.
*/
class InstantDouble : public PellorTimer::TimeReceiver
{
public:
    /** Seconds of engine time the wait for the last synchronisation lasts at most. */
    static constexpr double syncTimeout = 2.0;

    /** The doubling of control's deck; ticks on timer, which may be null (no time-out). */
    InstantDouble(DeckControl& control, PellorTimer* timer);
    ~InstantDouble() override;

    /** Acts on a change of DoubleInstance, DoubleInstanceTarget, the availability, the
        master deck or the deck mode. False for any other property. */
    bool stateChanged(Property* property);

    // The engine notifications the doubling follows, for every deck (0 to 3).
    void playStatus(int deck, bool playing);
    /** Before the deck control's own handling of the report. */
    void setNextReadPosition(int deck);
    void loadingFile(int deck);
    /** After the deck control marked the deck as holding a track. */
    void fileLoaded(int deck);
    /** After the deck control marked the deck as without track. */
    void abortingFileLoading(int deck);

    void timeUpdate(double total, double delta, PellorTimer* timer) override;

private:
    /** DoubleInstance is editable while the chosen source holds a track and no doubling
        runs anywhere. */
    void _updateInstantDoubleEditable();
    /** The copy from the source onto this deck. */
    void instantDouble();

    enum Phase
    {
        Idle,
        // From the press until the load is asked for (or the start is given up).
        Starting,
        WaitingForLoad,
        Copying,
        WaitingForSync,
        // Claimed by the thread that ends the doubling.
        Ending
    };

    void _doubleInstanceChanged();
    void _pellorModeChanged();
    void _sameTrack();
    /** Ends a wait for the last synchronisation, once: sync says whether the target takes
        the source's position once more. False when another thread ended it first. */
    bool _endSyncWait(bool sync);
    /** The end of a doubling: InstantDoubling off, the deck idle, doubling available. */
    void _finish();
    /** The source of list index i: the own deck is left out of the list. */
    int _sourceOf(int listIndex) const;
    void _setAvailable(bool on);
    void _setInstantDoubling(bool on);
    void _restoreAutoGain();

    /** The wrapper, held for one step; null without engine. */
    zem::refptr<EngineWrapper> _engine() const;
    static DeckWrapper* _deck(const zem::refptr<EngineWrapper>& engine, int deck);
    /** The property at "/Engine/Deck<deck + 1>/" + name when it exists, else null. */
    zem::refptr<Property> _deckProperty(int deck, const char* name) const;
    /** Copies the value of the property name (below "/Engine/Deck<n>/") from the source
        onto this deck, as a change of the program's own; a source without value is
        skipped. */
    void _copy(int source, const char* name);

    DeckControl& m_control;
    const int m_ownDeck;

    std::atomic<int> m_phase {Idle};
    // The source chosen at the start of the running doubling.
    std::atomic<int> m_source {-1};
    // The source whose next position report ends the wait for the last sync; -1 none.
    std::atomic<int> m_doublingSyncSource {-1};
    // Engine time spent waiting for the last sync; -1 while not waiting.
    std::atomic<double> m_syncWaited {-1.0};
    std::atomic<bool> m_doublingAvailable {true};
    std::atomic<int> m_masterDeckIndex {-1};
    std::atomic<int> m_savedAutoGainIndex {0};
    // Whether each deck reported its position since its last load: a deck without beat
    // data never does.
    std::array<std::atomic<bool>, 4> m_reportsPosition {};
};
