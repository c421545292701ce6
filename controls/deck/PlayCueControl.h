#pragma once
// The transport of one deck: play, cue, sync and master, the position and time displays,
// and what changes while a timecode record drives the deck.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <atomic>
#include <mutex>

class DeckWrapper;

namespace zem {
class Node;
}

/**
    The play and cue control of one deck. It shares the deck control's path
    "/Engine/Deck<n>/Deck" and owns the transport properties there: Play, the cue button
    (CueAction) with its preview and return to the cue point, SetCuePoint, Sync, the cue,
    sync and master lamps, SetDeckToSyncMaster; the displays of the play position
    (SongPosition, SetSongPosition, ElapsedTime, RemainingTime, Phase, OnBeat); and
    RelativeMode, RelativeSpeedMode and StealExternalControl for a deck under external
    (timecode) control.

    Property changes become DeckWrapper and MasterSectionWrapper commands; the engine's
    play status, cue, position, load and vinyl reports become property values. The
    handlers write properties this control observes itself, so they re-enter one another
    synchronously: the order of the steps inside a handler matters.

    Threads: property changes arrive on the thread that made them (the GUI thread, a
    controller's worker thread, a loading thread), engine reports on the idle tick and the
    deck's loading thread. No lock is taken: the controls of a deck notify one another
    synchronously, and a lock held across such a write could deadlock against another
    control doing the same from a second thread. Every piece of working state is atomic
    instead, so two threads never race on a value; a transition is not made atomic as a
    whole, just as two hands on one deck would not be.
*/
class PlayCueControl : public PellorNode, public EngineObserver
{
public:
    /** Builds the control of deck deckIndex (0 to 3) under parent, the deck control, with
        an empty id; map must not be null. */
    PlayCueControl(zem::Node* parent, EngineListener* listener, StateMap* map, int deckIndex);
    ~PlayCueControl() override;

    void stateChanged(Property* property) override;

    // Only the deck-and-speed form of the vinyl speed report is heard here.
    using EngineObserver::setVinylSpeed;

    void playStatus(int deck, bool playing) override;
    void setVinylSpeed(int deck, double speed) override;
    void setNextReadPosition(int deck, int position, double barPhase, double beatLength) override;
    void setCuePosition(int deck, int position, bool set) override;
    void setwaveformInfo(int deck, int frames, double sampleRate) override;
    void fileLoaded(int deck) override;
    void loadingFile(int deck, const char* path, bool loopActive) override;
    void abortingFileLoading(int deck) override;
    void endOfFile(int deck) override;
    void setFreewheel(int deck, bool on) override;
    void setNeedleState(int deck, bool down) override;
    void setRelativeVinylMode(int deck, bool on) override;
    void skipProtection(int deck) override;
    void relativeSpeedMeasurementFailed(int deck) override;
    void midiStopReceived() override;

private:
    /** Whether a notification names this control's deck. */
    bool _ownDeck(int deck) const { return deck == m_deckIndex; }
    /** The deck's command object for this call, or null without engine. */
    DeckWrapper* _deck() const;

    // Construction.
    void _registerProperties();
    void _fetchForeignProperties();
    void _resetWorkingState();

    // Play, cue, sync and master.
    void _playChanged();
    void _playTransition(bool play);
    void _cueActionChanged();
    void _cueChanged(bool press);
    void _setCuePointChanged();
    void _syncChanged();
    void _setDeckToSyncMasterChanged();
    void _masterDeckChanged();
    void _unloadChanged();
    void _startPlaying();
    void _startCueing();
    void _stopPlaying(bool force);
    void _stopCueing();
    void _jumpToCue();
    void _setCueLEDStatus();
    void _setSyncLEDState();
    /** Whether the play position lies within one sample of the cue point. */
    bool _atCuePoint() const;
    void _setPlay(bool on);

    // Position and time displays.
    void _setSongPositionChanged();
    void _speedStateChanged();
    void _setTimeDisplays(int position);
    void _showPhase(double barPhase);
    void _switchTimeDisplaysOff();
    void _setTimeDisplaysFlashing(bool on);

    // External control and relative modes.
    void _externalControlChanged();
    void _stealExternalControlChanged();
    void _relativeModeChanged();
    void _relativeSpeedModeChanged();
    void _trackHasAnchorsChanged();
    void _updateRelativeModes();
    void _setPlayButtonEditble();
    void _setRelativeMode(bool on);
    void _setRelativeSpeedMode(bool on);
    /** RelativeMode's restored value, hidden from the first notification round by the
        editable mark the constructor gives it, is written back once so that every
        observer and the engine take it up. True when property was RelativeMode's
        first notification with the engine present. */
    bool _settleRestoredRelativeMode(Property* property);
    /** Sends a trigger this control owns back to off after acting on it. */
    static void _release(const zem::refptr<Property>& trigger);

    const int m_deckIndex;

    // Own properties, in registration order.
    zem::refptr<Property> m_play;
    zem::refptr<Property> m_cueAction;
    zem::refptr<Property> m_setCuePoint;
    zem::refptr<Property> m_cueLEDState;
    zem::refptr<Property> m_relativeMode;
    zem::refptr<Property> m_sync;
    zem::refptr<Property> m_syncLEDState;
    zem::refptr<Property> m_deckIsMaster;
    zem::refptr<Property> m_songPosition;
    zem::refptr<Property> m_setSongPosition;
    zem::refptr<Property> m_phase;
    zem::refptr<Property> m_onBeat;
    zem::refptr<Property> m_stealExternalControl;
    zem::refptr<Property> m_relativeSpeedMode;
    zem::refptr<Property> m_setDeckToSyncMaster;
    zem::refptr<Property> m_elapsedTime;
    zem::refptr<Property> m_remainingTime;

    // Properties of the preferences, the master section and the deck's other controls.
    zem::refptr<Property> m_quantizeTo16th;
    zem::refptr<Property> m_autoRelativeSpeed;
    zem::refptr<Property> m_masterDeck;
    zem::refptr<Property> m_masterDeckSet;
    zem::refptr<Property> m_unload;
    zem::refptr<Property> m_trackHasAnchors;
    zem::refptr<Property> m_speed;
    zem::refptr<Property> m_speedState;
    zem::refptr<Property> m_autoMasterDeck;
    zem::refptr<Property> m_externalControl;
    zem::refptr<Property> m_sendMIDIBeatFlash;

    // Transport.
    std::atomic<bool> m_playState {false};
    std::atomic<bool> m_cueHeld {false};
    std::atomic<bool> m_syncState {false};
    std::atomic<bool> m_quantize {true};
    std::atomic<int> m_masterDeckIndex {0};
    std::atomic<bool> m_autoMaster {false};
    std::atomic<bool> m_trackLoaded {false};
    // Between the engine's loadingFile and its fileLoaded or abortingFileLoading.
    std::atomic<bool> m_trackLoading {false};
    std::atomic<int> m_trackLength {0};
    std::atomic<double> m_sampleRate {44100.0};
    std::atomic<double> m_cuePosition {-1.0};
    std::atomic<double> m_playPosition {-1.0};
    std::atomic<bool> m_cuePreview {false};
    std::atomic<bool> m_keepPlayingOnRelease {false};
    std::atomic<bool> m_forcedPlayChange {false};
    std::atomic<bool> m_cueBlinking {false};
    // 0 off, 1 steady, 2 blinking, -1 nothing sent yet.
    std::atomic<int> m_cueLampMode {-1};
    std::recursive_mutex m_cueLampLock;
    std::atomic<bool> m_jumpPending {false};
    std::atomic<bool> m_cueJustSet {false};

    // Displays.
    std::atomic<float> m_speedRatio {1.0f};
    std::atomic<float> m_lastBeatFraction {0.0f};
    std::atomic<bool> m_beatFlash {false};

    // External control.
    std::atomic<bool> m_externalControlOn {false};
    std::atomic<bool> m_relativeModeOn {false};
    std::atomic<bool> m_relativeModeTouched {false};
    std::atomic<bool> m_relativeModeSetAutomatically {false};
    std::atomic<bool> m_relativeSpeedModeOn {false};
    std::atomic<bool> m_automaticRelativeSpeed {false};
    std::atomic<double> m_vinylSpeed {0.0};
    std::atomic<bool> m_trackHasAnchorsOn {false};
    // Set once RelativeMode has been heard with the engine present.
    std::atomic<bool> m_relativeModeSettled {false};
};
