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

    // Monitoring, output levels and limiters (MasterControlMonitoring.cpp).
    void _fetchDeckMonitoringProperties(int deck);
    void _registerHeadphoneProperties();
    void _registerLevelProperties();
    bool _monitoringBranch(Property* property);

    // Recording (MasterControlRecording.cpp).
    void _registerRecordingProperties();
    bool _recordingBranch(Property* property);

    // Engine quality and DSP settings (MasterControlQuality.cpp).
    void _registerQualityProperties();
    void _registerMetronomeAndModeProperties();
    void _fetchQualityNeighbours();
    bool _qualityBranch(Property* property);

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
