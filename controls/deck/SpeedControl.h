#pragma once
// The speed and tempo of one deck: pitch slider, speed range, BPM display and tap tempo.
#include "controls/base/PellorNode.h"
#include "controls/base/TempoTap.h"
#include "engine/api/EngineObserver.h"
#include "engine/core/SharedValue.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <memory>
#include <mutex>

class DeckWrapper;
class PellorTimer;

/**
    The speed control of one deck. It shares the deck control's path
    "/Engine/Deck<n>/Deck" and owns the pitch slider (Speed, within the range SpeedRange
    selects), the mirror of the deck's actual speed (SpeedState, SpeedNeutral), the speed
    for a motorised platter, and the tempo side: the BPM as played (CurrentBPM), tap tempo,
    the tempo multiplier, tempo reset, the typed-in tempo and flat tempo for tracks with
    tempo anchors. Their changes become speed and tempo commands on the deck's DeckWrapper;
    the engine's speed, tempo and load notifications become property values again.

    A moved slider commands the speed it shows; a speed the engine reports that the slider
    did not command (sync, a platter, the timecode) is shown, and widens the slider's range
    when it lies outside, without being commanded back. Taps go to the control's TempoTap:
    CurrentBPM shows each estimate while the user taps, and the sequence's final estimate,
    a tempo as played, becomes the track's tempo divided by the speed ratio.

    Threads: stateChanged() runs on the thread that changed the property (the GUI thread, a
    controller's worker thread, the loading thread for what the load notifications write);
    speed reports arrive on the thread of the command that caused them or at the idle
    tick, tempo reports and the tap tempo's closing report at the idle tick, the load
    notifications on the deck's loading thread. Only the track's path is kept under a lock
    (taken on the loading thread and where a tempo is typed, never on the audio thread);
    every other value kept between calls is read and written whole (SharedValue). A handler that runs on two
    threads at once may see the other's values half-way through its steps, as the deck
    control's handlers may.
*/
class SpeedControl : public PellorNode, public EngineObserver, public TempoTap::TempoTapListener
{
public:
    /** TempoMultiplier's entry "*1". */
    static constexpr int kNeutralMultiplier = 6;

    /** Builds the control under parent (with parent's path) for deck deckIndex (0 to 3),
        joins listener and registers its properties in map; taps read timer. */
    SpeedControl(zem::Node* parent, EngineListener* listener, StateMap* map, int deckIndex, PellorTimer* timer);
    ~SpeedControl() override;

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;

    /** A tap estimate (final false), a sequence's last estimate or a typed-in tempo
        (final true), in beats per minute as played. */
    void tapping(double tempo, int beatPosition, bool isFinal) override;

    using EngineObserver::setVinylSpeed;
    void setSpeed(int deck, double speed, bool ownCommand, double normalSpeed) override;
    void setVinylSpeed(int deck, void* source, double speed, double normalSpeed) override;
    void setTempo(int deck, double tempo, bool flag, double averageTempo) override;
    void loadingFile(int deck, const char* path, bool loopActive) override;
    void fileLoaded(int deck) override;
    void abortingFileLoading(int deck) override;
    void enableBPMLabel(int deck, bool on) override;

    /**
        While the engine state is saved (saving true, until called with false), SpeedRange
        holds the range chosen last, by the user, a controller or the saved state, rather
        than one a speed report widened it to: a deck the sync moved far keeps the user's
        range from start to start, and every start finds the slider at zero, within it.
        The slider and the speed are left as they are.
    */
    void setSavingState(bool saving);

private:
    void _registerProperties();
    void _fetchForeignProperties();

    /** The deck's command object for this call, or null without engine. */
    DeckWrapper* _deck() const;

    // Speed side.
    bool _speedBranch(Property* property);
    void _speedChanged();
    void _speedRangeChanged();
    void _externalControlChanged();
    void _setSpeedSliderEditable();
    void _followSpeedShown();
    void _setPlatterMotorSpeed(double ratio);
    void _widenSpeedRange(float displaySpeed);
    /** The fraction of a speed range index ("4%" to "100%"); any other index is "8%". */
    static double _getSpeedRange(int index);

    // Tempo side.
    bool _tempoBranch(Property* property);
    void _tempoMultiplierChanged();
    void _tapTempoChanged();
    void _resetTempoChanged();
    void _setOriginalTempoChanged();
    void _flattenTempoChanged();
    void _setFlatTempoEditable();
    void _setCurrentBPM(bool force);
    void _resetTempo();
    /** Tells the library the tempo the loaded track now has, as the track loader does. */
    void _announceTrackTempo(double tempo);

    const int m_deckIndex;
    std::unique_ptr<TempoTap> m_tempoTap;

    // Own properties, in registration order.
    zem::refptr<Property> m_speed;
    zem::refptr<Property> m_speedState;
    zem::refptr<Property> m_speedNeutral;
    zem::refptr<Property> m_externalPlatterMotorSpeed;
    zem::refptr<Property> m_externalPlatterControlled;
    zem::refptr<Property> m_speedRange;
    zem::refptr<Property> m_currentBpm;
    zem::refptr<Property> m_tapTempo;
    zem::refptr<Property> m_songLoaded;
    zem::refptr<Property> m_tempoMultiplier;
    zem::refptr<Property> m_resetTempo;
    zem::refptr<Property> m_setOriginalTempo;
    zem::refptr<Property> m_flattenTempo;

    // Foreign properties.
    zem::refptr<Property> m_externalControl;
    zem::refptr<Property> m_anchorEditMode;
    zem::refptr<Property> m_trackHasAnchors;
    zem::refptr<Property> m_sync;
    zem::refptr<Property> m_masterDeck;
    zem::refptr<Property> m_instantDoubling;
    zem::refptr<Property> m_resetSpeedOnFileLoad;
    zem::refptr<Property> m_addAnchorAtNowLine;
    zem::refptr<Property> m_changedMetaDataFile;

    // Working state: copies of property values and engine reports.
    SharedValue<double> m_speedRatio {1.0};
    SharedValue<float> m_currentBpmValue {0.0f};
    SharedValue<float> m_displaySpeed {1.0f};
    SharedValue<int> m_masterDeckIndex {-1};
    SharedValue<bool> m_anchorEditModeOn {false};
    SharedValue<bool> m_trackHasAnchorsOn {false};
    SharedValue<bool> m_externalControlOn {false};
    SharedValue<bool> m_bpmLabelMode {false};
    SharedValue<float> m_averageTempo {120.0f};
    SharedValue<float> m_tempo {120.0f};
    SharedValue<bool> m_platterControlled {false};
    SharedValue<double> m_appliedMultiplier {1.0};
    SharedValue<double> m_selectedMultiplier {1.0};
    SharedValue<bool> m_multiplierPending {false};
    SharedValue<float> m_lastShownBpm {-1.0f};
    SharedValue<bool> m_syncOn {false};
    // 0 no track, 1 loading, 2 loaded.
    SharedValue<int> m_loadState {0};
    SharedValue<bool> m_flatTempoActive {false};
    SharedValue<bool> m_flattenTempoOn {true};
    SharedValue<double> m_normalSpeed {1.0};
    // CurrentBPM shows a tap estimate: the display update waits.
    SharedValue<bool> m_holdBpm {false};
    SharedValue<bool> m_instantDoublingOn {false};
    SharedValue<bool> m_resetSpeedOnLoad {true};
    SharedValue<bool> m_stopped {false};
    SharedValue<bool> m_sliderEditable {true};
    // Set while the control moves the slider itself without commanding the engine.
    SharedValue<bool> m_sliderGuard {false};
    // The range chosen last (-1 none yet), and the one a speed report widened it to while the
    // state is saved with the chosen one.
    SharedValue<int> m_chosenSpeedRange {-1};
    SharedValue<bool> m_widening {false};
    SharedValue<bool> m_savingState {false};
    SharedValue<int> m_widenedSpeedRange {-1};
    // The file of the deck's track: written on the loading thread, read where a tempo is typed.
    std::mutex m_trackPathMutex;
    QString m_trackPath;
};
