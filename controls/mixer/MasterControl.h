#pragma once
// The control object of the master section: crossfader, master deck and tempo, monitoring,
// recording and the engine-wide settings, under "/Engine/Master".
#include "controls/base/PellorNode.h"
#include "controls/base/TempoTap.h"
#include "engine/api/EngineObserver.h"
#include "engine/core/PellorTimer.h"
#include "engine/core/SharedValue.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <array>
#include <memory>

class MasterSectionWrapper;

/**
    The master section's control object: the one node "Master" under the engine root, so
    its properties live under "/Engine/Master". One exists per engine.

    Its features each keep their registrations, branches of stateChanged() and engine
    notifications in a source file of their own: the crossfader and the decks' timecode
    hand-over (MasterControlCrossfader.cpp), the master deck, tempo and sync
    (MasterControlTempo.cpp), monitoring, output levels and limiters
    (MasterControlMonitoring.cpp), recording (MasterControlRecording.cpp) and the engine
    quality and DSP settings (MasterControlQuality.cpp). The constructor calls their
    registration steps in the node's fixed registration order, which is also the order of
    the node's children list; stateChanged() passes a change to one feature branch after
    the other until one owns the property.

    The crossfader: position, curve and style inversion go to the engine as they are; the
    four style buttons (at most one on), the style selector and the four variant lists pick
    one of the engine's crossfader algorithms; each deck sits on the left side, the right
    side or neither; the side swap exchanges every deck's side and flips the inversion;
    the transform buttons hold one side open; crossfader pre-fade listening remembers the
    master position while the fader only previews in the headphones, and may be switched
    on only with the fader near an end.

    Threads: stateChanged() runs on the thread that changed the property (the GUI thread, a
    controller's worker thread) and its own property writes come back to it nested on the
    same thread before the write returns. Nothing here locks; the values kept between
    calls are read and written whole (SharedValue). Changes made on two threads at the
    same moment are not serialised: each handler may see the other's values half-way
    through its steps.

    The control leaves the engine listener and the properties of other owners it observes
    when it is destroyed; destroy it on the idle thread, as its tap tempo requires.
*/
class MasterControl : public PellorNode,
                      public EngineObserver,
                      public TempoTap::TempoTapListener,
                      public PellorTimer::TimeReceiver
{
public:
    /** Builds the node "Master" under parent (not added to it), joins listener and
        registers every property in map; timer drives the tempo buttons and the tap tempo. */
    MasterControl(PellorNode* parent, EngineListener* listener, StateMap* map, PellorTimer* timer);
    ~MasterControl() override;

    /** Keeps the controller layer's device handler alive until it is replaced (null
        empties it) or the control goes. Taken through its counted base: the controls are
        built before, and without, the controller layer. */
    void setControllerDeviceHandler(zem::refcounted* handler);

    void stateChanged(Property* property) override;
    void tapping(double tempo, int beatPosition, bool isFinal) override;
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;
    void setMasterVolumeMeter(double level) override;
    void setCueVolumeMeter(double level) override;
    void setMasterLimiterActive(bool active) override;
    void setCueLimiterActive(bool active) override;
    void abortingRecording() override;
    void setMasterTempo(double tempo) override;
    void recordedSamples(unsigned int frames) override;
    void setMasterDeck(EDeck deck) override;
    void setMasterSyncInfo(int masterDeck, int beat, double tempo, double barPhase) override;
    void waitingForDownbeat(bool waiting) override;

private:
    /** The internal crossfader styles; the selector lists them in another order. */
    enum CrossfaderStyle
    {
        StyleStandard = 0,
        StyleCut = 1,
        StyleFreq = 2,
        StyleDuck = 3,
        StyleMorph = 4
    };

    /** The engine's master section for this call, or null without engine. */
    MasterSectionWrapper* _masterSection() const;

    // Crossfader and timecode hand-over (MasterControlCrossfader.cpp).
    void _registerCrossfaderProperties();
    void _registerDeckCrossfaderProperties(int deck);
    bool _crossfaderBranch(Property* property);
    bool _deckCrossfaderBranch(Property* property);
    void _crossfaderChanged();
    void _crossfaderCurveChanged();
    void _crossFaderPflChanged();
    void _sideChanged(int deck, bool left);
    void _swapSides();
    void _styleButtonChanged(Property* button);
    void _styleSelectChanged();
    void _setCurrentCrossfaderAlgorithm();
    void _deckOwnsTimecodeChannel(int deck);

    // Master deck, tempo and sync (MasterControlTempo.cpp).
    void _fetchDeckTempoProperties(int deck);
    void _registerPhaseAlignmentProperties();
    void _registerMasterDeckAndTempoProperties();
    void _fetchClockInputAndMixerMode();
    bool _tempoBranch(Property* property);
    void _deckPhaseChanged(int deck);
    void _recalcBeatAlignment(int deck);
    static float _phaseDiff(float difference);
    void _masterDeckChanged();
    void _masterDeckSetChanged();
    void _autoMasterDeckChanged();
    void _clockInputChanged();
    void _mixerModeChanged();
    void _masterTempoChanged();
    void _setMasterTempoEditable();
    void _incDecMasterTempo(float step);
    void _tempoButtonChanged(bool increment);
    void _tapMasterTempo();
    void _setMasterTempoFromTap(double tempo);
    /** The held button's next repeat step, or none once it is let go (decrement or increment). */
    std::atomic<double>& _tempoButtonDeadline(bool increment);

    // Master deck and tempo properties, in registration order; each deck's bar phase and
    // the neighbours' deck switches, clock input and mixer mode.
    std::array<zem::refptr<Property>, 4> m_deckPhaseProperty;
    zem::refptr<Property> m_phaseAlignmentDeck12;
    zem::refptr<Property> m_phaseAlignmentDeck34;
    zem::refptr<Property> m_phaseAlignmentDeckSwitch;
    zem::refptr<Property> m_deckSwitchLeft;
    zem::refptr<Property> m_deckSwitchRight;
    zem::refptr<Property> m_masterDeck;
    zem::refptr<Property> m_masterDeckSet;
    zem::refptr<Property> m_autoMasterDeck;
    zem::refptr<Property> m_masterPhase;
    zem::refptr<Property> m_sendMidiDownBeat;
    zem::refptr<Property> m_sendMidiStop;
    zem::refptr<Property> m_waitingForDownbeat;
    zem::refptr<Property> m_anchorEditMode;
    zem::refptr<Property> m_drawPhaseGrid;
    zem::refptr<Property> m_waveformZoom;
    zem::refptr<Property> m_masterTempo;
    zem::refptr<Property> m_tapMasterTempo;
    zem::refptr<Property> m_incrementMasterTempo;
    zem::refptr<Property> m_decrementMasterTempo;
    zem::refptr<Property> m_pellorRunning;
    zem::refptr<Property> m_blankNumber;
    zem::refptr<Property> m_blankText;
    zem::refptr<Property> m_blankTime;
    zem::refptr<Property> m_noOperation;
    zem::refptr<Property> m_clockInput;
    zem::refptr<Property> m_mixerMode;

    // Master deck and tempo state. The effective master deck as shown (4: none) and the
    // engine's last tempo are kept so that writing what the engine reported sends nothing
    // back to it.
    SharedValue<int> m_masterDeckIndex {4};
    SharedValue<double> m_engineTempo {-1.0};
    // The user's choice is not re-applied by the start-up round.
    SharedValue<bool> m_ignoreNextMasterDeckSet {true};
    SharedValue<int> m_lastMasterBeat {0};
    SharedValue<bool> m_autoMasterDeckOn {true};
    // No deck until the controller layer gives its deck switches their states.
    SharedValue<int> m_deckSwitchRightIndex {-1};
    SharedValue<int> m_deckSwitchLeftIndex {-1};
    std::array<SharedValue<float>, 4> m_deckPhase {};
    SharedValue<float> m_alignment12 {0.5f};
    SharedValue<float> m_alignment34 {0.5f};
    SharedValue<float> m_alignmentSwitch {0.5f};
    SharedValue<bool> m_pairReady12 {false};
    SharedValue<bool> m_pairReady34 {false};
    SharedValue<bool> m_pairReadySwitch {false};
    // Engine seconds of a held button's next step, -1 while it is up. Swapped, not just
    // stored: a tick must not bring back the deadline of a button let go meanwhile.
    std::atomic<double> m_decrementDeadline {-1.0};
    std::atomic<double> m_incrementDeadline {-1.0};
    SharedValue<bool> m_masterTempoSeen {false};

    // Monitoring, output levels and limiters (MasterControlMonitoring.cpp).
    void _fetchDeckMonitoringProperties(int deck);
    void _registerHeadphoneProperties();
    void _registerLevelProperties();
    bool _monitoringBranch(Property* property);
    void _deckPflChanged(int deck);
    void _combinedPflChanged();
    void _headPhoneMasterModeChanged();
    void _calcCombinedPFL();
    void _updateMeter(const zem::refptr<Property>& meter, double level, SharedValue<double>& lastValue);

    // Monitoring properties, in registration order, and each deck's PFL switch (the
    // mixer channel's), observed for the exclusive cue and set by the combined control.
    zem::refptr<Property> m_combinedPfl;
    zem::refptr<Property> m_headPhoneMasterMode;
    zem::refptr<Property> m_cueSplit;
    zem::refptr<Property> m_cueMix;
    zem::refptr<Property> m_cueVolume;
    zem::refptr<Property> m_masterVolume;
    zem::refptr<Property> m_cueMeter;
    zem::refptr<Property> m_masterMeter;
    zem::refptr<Property> m_meterMode;
    zem::refptr<Property> m_cueLimiter;
    zem::refptr<Property> m_masterLimiter;
    std::array<zem::refptr<Property>, 4> m_deckPfl;
    zem::refptr<Property> m_cueExclusivePreference;

    // Monitoring state. The preference's first notification confirms or changes the
    // exclusive cue; until then it holds, as the preference starts.
    SharedValue<bool> m_cueExclusive {true};
    SharedValue<float> m_combinedPflValue {0.5f};
    SharedValue<bool> m_headPhoneMasterOn {false};
    // The first notification of each (the start-up round) recomputes no PFL and no mix.
    SharedValue<bool> m_ignoreNextCombinedPfl {true};
    SharedValue<bool> m_ignoreNextHeadPhoneMasterMode {true};
    // The meters are written only when their rounded level moves.
    SharedValue<double> m_lastMasterMeterValue {0.0};
    SharedValue<double> m_lastCueMeterValue {0.0};

    // Recording (MasterControlRecording.cpp).
    void _registerRecordingProperties();
    bool _recordingBranch(Property* property);
    void _recordFileChosen();
    void _recordSwitched();

    // Recording properties, in registration order.
    zem::refptr<Property> m_record;
    zem::refptr<Property> m_recordFile;
    zem::refptr<Property> m_recordName;
    zem::refptr<Property> m_recordTime;

    // Recording state. The switch's state last acted on is swapped whole, so a start
    // arriving from two threads at once starts the recorder once. The last ".wav" path
    // chosen (UTF-8, empty before the first) is replaced whole through the atomic
    // shared_ptr functions: the GUI chooses while a controller may start a take.
    std::atomic<bool> m_recordingOn {false};
    std::shared_ptr<const std::string> m_recordFilePath;

    // Engine quality and DSP settings (MasterControlQuality.cpp).
    void _registerQualityProperties();
    void _registerMetronomeAndModeProperties();
    void _fetchQualityNeighbours();
    bool _qualityBranch(Property* property);

    // Engine-wide settings, in registration order. Only quality, triplets and metronome
    // are turned into commands here; the engine and the deck controls observe the others
    // by their paths, which is why each is held but never written after registration.
    zem::refptr<Property> m_quality;
    zem::refptr<Property> m_timeStretchMode;
    zem::refptr<Property> m_powerCutDecreaseTime;
    zem::refptr<Property> m_powerCutIncreaseTime;
    zem::refptr<Property> m_powerCutSpeedThreshold;
    zem::refptr<Property> m_instantDoublingAvailable;
    zem::refptr<Property> m_highEqFrequency;
    zem::refptr<Property> m_highKillAttenuation;
    zem::refptr<Property> m_lowKillAttenuation;
    zem::refptr<Property> m_mediumKillAttenuation;
    zem::refptr<Property> m_lowEqFrequency;
    zem::refptr<Property> m_phaserDepth;
    zem::refptr<Property> m_phaserResonance;
    zem::refptr<Property> m_phaserStereoDepth;
    zem::refptr<Property> m_phaserSweep;
    zem::refptr<Property> m_reverbRoomSize;
    zem::refptr<Property> m_reverbWidth;
    zem::refptr<Property> m_distortionBassEmphasis;
    zem::refptr<Property> m_flangerLowFeedbackLimit;
    zem::refptr<Property> m_flangerHighFeedbackLimit;
    zem::refptr<Property> m_dualFilterBandWidthRatio;
    zem::refptr<Property> m_dualFilterResonanceRatio;
    zem::refptr<Property> m_tripletMode;
    zem::refptr<Property> m_metronome;
    zem::refptr<Property> m_pellorMode;
    zem::refptr<Property> m_changedMetaDataFile;
    zem::refptr<Property> m_capsLock;

    // Frame.
    zem::refptr<PellorTimer> m_timerRef;
    std::unique_ptr<TempoTap> m_tempoTap;
    zem::refptr<zem::refcounted> m_controllerDeviceHandler;

    // Crossfader properties, in registration order.
    zem::refptr<Property> m_crossfader;
    zem::refptr<Property> m_crossfaderTransformLeft;
    zem::refptr<Property> m_crossfaderTransformRight;
    zem::refptr<Property> m_crossfaderInverted;
    zem::refptr<Property> m_crossFaderPfl;
    zem::refptr<Property> m_crossfaderCurve;
    zem::refptr<Property> m_crossfaderStyleSelect;
    zem::refptr<Property> m_crossfaderStyleFreq;
    zem::refptr<Property> m_crossfaderStyleDuck;
    zem::refptr<Property> m_crossfaderStyleCut;
    zem::refptr<Property> m_crossfaderStyleMorph;
    zem::refptr<Property> m_crossfaderMorphType;
    zem::refptr<Property> m_crossfaderDuckType;
    zem::refptr<Property> m_crossfaderCutType;
    zem::refptr<Property> m_crossfaderFilterType;
    zem::refptr<Property> m_crossfaderStyleInverted;
    zem::refptr<Property> m_crossfaderMasterValue;

    // Per deck, by deck index: the sides, then the deck's properties of other owners.
    std::array<zem::refptr<Property>, 4> m_deckCrossfaderLeft;
    std::array<zem::refptr<Property>, 4> m_deckCrossfaderRight;
    std::array<zem::refptr<Property>, 4> m_timecodeChannel;
    std::array<zem::refptr<Property>, 4> m_deckOwnsTimeCodeChannel;
    std::array<zem::refptr<Property>, 4> m_externalControl;
    std::array<zem::refptr<Property>, 4> m_stealExternalControl;

    // Crossfader state: the active style and the variant of each style, copied from the
    // lists; the pre-fade-listening state last acted on; the selector's guards.
    SharedValue<int> m_crossfaderStyle {StyleStandard};
    SharedValue<int> m_cutType {0};
    SharedValue<int> m_filterType {0};
    SharedValue<int> m_duckType {0};
    SharedValue<int> m_morphType {0};
    SharedValue<bool> m_crossfaderPflOn {false};
    // Set while the control itself moves the selector to the active style.
    SharedValue<bool> m_settingStyleSelect {false};
    // The selector's first notification (the start-up round) is not a choice.
    SharedValue<bool> m_ignoreNextStyleSelect {true};
};
