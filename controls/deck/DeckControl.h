#pragma once
// The control object of one deck: its track, transport and key properties.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class DeckWrapper;
class InstantDouble;
class LoopControl;
class PellorTimer;
class PlayCueControl;
class QuickCueControl;
class RealTimeThreadStateMap;
class ScratchWheelControl;
class SimpleFilter;
class SpeedControl;

/**
    The control object of one deck, at "/Engine/Deck<n>/Deck" (n = deck index + 1).

    It owns the deck's track properties (TrackName loads and unloads a track, ArtistName
    and SongName show the loaded one), the transport, beat-grid, external-control and key
    properties, and the instant-double properties. Their changes become commands on the
    deck's DeckWrapper; the engine's load and position notifications become property
    values. The deck's other controls (speed, scratch wheel, play and cue, quick cues,
    loops) are built by this one, share its path and its children list, and hear every
    engine notification after it.

    Threads: stateChanged() runs on the thread that changed the property (the GUI thread,
    a controller's worker thread, the loading thread for values the load notifications
    write). The load notifications arrive on the deck's loading thread, the position on
    the idle tick. Nothing here locks; the values one thread writes and another reads are
    atomic. The load rule's own state (the loaded path and the restore flags) is touched
    by the TrackName branch only.
*/
class DeckControl : public PellorNode, public EngineObserver
{
public:
    /** Builds the control under parent for deck deckIndex (0 to 3) and registers its
        properties in map; timer is kept for the sub-controls. */
    DeckControl(PellorNode* parent, unsigned deckIndex, EngineListener* listener, StateMap* map, PellorTimer* timer);
    ~DeckControl() override;

    /** The deck index, 0 to 3. */
    unsigned deckIndex() const { return m_deckIndex; }
    /** The deck's pitch slider and tempo control. */
    SpeedControl* speedControl() const { return m_speed.get(); }

    void stateChanged(Property* property) override;

    void playStatus(int deck, bool playing) override;
    void setFreewheel(int deck, bool on) override;
    void setNextReadPosition(int deck, int position, double barPhase, double beatLength) override;
    void setwaveformInfo(int deck, int frames, double sampleRate) override;
    void loadingFile(int deck, const char* path, bool loopActive) override;
    void fileLoaded(int deck) override;
    void abortingFileLoading(int deck) override;

private:
    // Works on the instant-double properties and the cached values below.
    friend class InstantDouble;

    void _createSubControls();
    void _registerProperties();
    void _fetchForeignProperties();
    void _registerInstantDoubleProperties();
    void _fetchInstantDoubleProperties();

    /** The deck's command object for this call, or null without engine. */
    DeckWrapper* _deck() const;

    // Track (load rule).
    void _trackNameChanged();
    void _unloadChanged();
    void _loadFile(const std::string& path, bool otherTrack);
    void _restoreTrackName();
    void _clearTrackTexts();

    // Transport, beat grid and external control.
    bool _transportBranch(Property* property);
    void _seek(Property* property, bool forward);
    void _nudge(Property* property, bool up, bool phaseOnly);
    void _offset(Property* property, bool forward, bool phase, bool relativeModeStep);
    void _externalControlChanged();
    void _setExternalControlChannelExclusively();
    void _setRelativeModeOn();

    // Key.
    bool _keyBranch(Property* property);
    void _keyTempoLockChanged();
    void _keyChanged();
    void _stepKey(bool up);
    void _resetKey(bool wholeSemitones);
    void _setPitch(double semitones);
    void _showPitchedLights(float semitones, bool lightsAllowed);

    const unsigned m_deckIndex;
    zem::refptr<PellorTimer> m_timer;
    zem::refptr<RealTimeThreadStateMap> m_realTimeMap;
    // Speed, scratch wheel, play and cue, quick cue and loop controls, in that order.
    std::vector<zem::refptr<PellorNode>> m_subControls;
    zem::refptr<SpeedControl> m_speed;
    zem::refptr<ScratchWheelControl> m_scratchWheel;
    zem::refptr<PlayCueControl> m_playCue;
    zem::refptr<QuickCueControl> m_quickCue;
    zem::refptr<LoopControl> m_loop;
    zem::refptr<SimpleFilter> m_keyFilter;

    // Own properties, in registration order.
    zem::refptr<Property> m_buttonFlashState;
    zem::refptr<Property> m_trackName;
    zem::refptr<Property> m_artistName;
    zem::refptr<Property> m_songName;
    zem::refptr<Property> m_loadTrackToDeck;
    zem::refptr<Property> m_unload;
    zem::refptr<Property> m_externalControl;
    zem::refptr<Property> m_setExternalControlChannelExclusively;
    zem::refptr<Property> m_deckOwnsTimeCodeChannel;
    zem::refptr<Property> m_timecodeChannel;
    zem::refptr<Property> m_seekForward;
    zem::refptr<Property> m_seekBackward;
    zem::refptr<Property> m_seekTrackEnd;
    zem::refptr<Property> m_seekTrackStart;
    zem::refptr<Property> m_nudgeForward;
    zem::refptr<Property> m_nudgeBackward;
    zem::refptr<Property> m_nudgePhaseForward;
    zem::refptr<Property> m_nudgePhaseBackward;
    zem::refptr<Property> m_offsetForward;
    zem::refptr<Property> m_offsetBackward;
    zem::refptr<Property> m_offsetPhaseForward;
    zem::refptr<Property> m_offsetPhaseBackward;
    zem::refptr<Property> m_showClock;
    zem::refptr<Property> m_clockAngle;
    zem::refptr<Property> m_trackPosition;
    zem::refptr<Property> m_freeWheelMode;
    zem::refptr<Property> m_keyTempoLock;
    zem::refptr<Property> m_trackHasAnchors;
    zem::refptr<Property> m_addAnchorAtNowLine;
    zem::refptr<Property> m_key;
    zem::refptr<Property> m_incrementKey;
    zem::refptr<Property> m_decrementKey;
    zem::refptr<Property> m_keyIsPitchedUp;
    zem::refptr<Property> m_keyIsPitchedDown;
    zem::refptr<Property> m_keyReset;
    zem::refptr<Property> m_keyResetDecimal;
    zem::refptr<Property> m_doubleInstance;
    zem::refptr<Property> m_instantDoubling;
    zem::refptr<Property> m_doubleInstanceTarget;

    // Foreign properties.
    zem::refptr<Property> m_relativeMode;
    zem::refptr<Property> m_play;
    zem::refptr<Property> m_masterDeck;
    zem::refptr<Property> m_transportMode;
    zem::refptr<Property> m_instantDoublingAvailable;
    zem::refptr<Property> m_pellorMode;
    zem::refptr<Property> m_autoGain;

    // Copies of property values and engine reports.
    std::atomic<bool> m_externalControlOn {false};
    std::atomic<bool> m_keyTempoLockOn {false};
    std::atomic<bool> m_reverseTransport {false};
    std::atomic<bool> m_relativeModeOn {false};
    std::atomic<bool> m_ownDeckPlaying {false};
    std::atomic<double> m_sampleRate {44100.0};
    std::atomic<int> m_trackLength {0};
    std::atomic<int> m_lastReadPosition {-1};
    std::array<std::atomic<bool>, 4> m_deckHasTrack {};

    // The load rule's state.
    std::string m_loadedTrackPath;
    // Set only while the control writes the refused path back: that write's own
    // notification is not a request.
    bool m_restoringTrackName = false;
    // A filter held the write back: when it sends it later, the loaded track is not
    // loaded again.
    bool m_restoreHeldBack = false;

    // Instant double: its own state, and the steps the doubling takes.
    std::unique_ptr<InstantDouble> m_instantDouble;
};
