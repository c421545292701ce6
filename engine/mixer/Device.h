#pragma once
// The render device: four deck channels, the crossfaders, the headphone cue bus, the
// limiters and the meters, mixed once per audio block.
#include "engine/deck/ChannelDevice.h"
#include "engine/api/EngineListener.h"
#include "engine/core/EngineTypes.h"
#include "engine/core/PellorTimer.h"
#include "engine/deck/SignalPath.h"
#include "engine/mixer/Crossfader.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class Cue;
class Limiter;
class Metronome;
class Recorder;
class LocationControl;

/**
    The engine's render device: the mixer and master section in one object. It owns the
    four deck channels, the main crossfader and the one that feeds the headphones, the
    headphone cue bus and the master and cue limiters. audio() is the body of the audio
    callback; idle() reports the meters on the idle thread.

    The recorder and the metronome plug in where audio() feeds the master pair to the
    recording and adds the click to the headphone mix; the choice of the master deck and
    the deck synchronisation run where the block does its sync bookkeeping.

    setup() sizes every buffer and sets the rate. It allocates, so the host calls it when
    the buffer size or the rate changes, before the first block at the new size and never
    while audio() runs; audio() itself neither allocates nor locks, and renders a host
    block longer than the buffers in pieces.
*/
class Device : public zem::refcounted, public ChannelDevice, public Property::Observer, public PellorTimer::TimeReceiver
{
public:
    static constexpr int deckCount = 4;

    /** Builds the device with its four deck channels and observes its settings. The
        location control is only handed on to the channels; the timer may be null. */
    Device(EngineListener* listener, LocationControl* locations, PellorTimer* timer);
    /** As above, with the factory the deck channels build their deck sources with. */
    Device(EngineListener* listener, LocationControl* locations, PellorTimer* timer,
           SignalPath::SourceFactory createSource);
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    /** The deck source a channel gets by default: a deck model over the channel's track. */
    static zem::refptr<SignalPathSource> createDeckSource(double outputSampleRate, EDeck deck, bool timeStretch,
                                                          EngineListener* listener, ChannelDevice* device);

    /** Sizes the buffers for blocks of up to blockSize frames and sets the output rate.
        Allocates: call it from the host's set-up, never while audio() runs. */
    void setup(double sampleRate, int blockSize);
    /** Grows every buffer to n frames; a smaller or equal n does nothing. As setup(). */
    void setBufferSize(int n);
    /** The rate of the limiters and the deck channels. As setup(). */
    void setOutputSampleRate(double sampleRate);
    /** Forwards a track rate to a deck's channel. */
    void setSourceSampleRate(EDeck deck, double sampleRate);
    /** The largest block the buffers hold. */
    /** Stops every deck's loading threads (main thread): none reports to the device or
        holds it any more. The engine root calls it before it lets the device go. */
    void stopLoading();
    int getBufferSize() const { return m_largestBlockSize; }
    /** The output rate set by setup(); read on any thread. */
    double getOutputSampleRate() const { return m_outputSampleRate.load(std::memory_order_relaxed); }

    /**
        One audio block. master and cue hold two float outputs each, deckOutputs and
        deckInputs a pair per deck, deviceInputs the device's input pairs; any pointer may
        be null and every output is added to, never overwritten. On entry masterDeck is -1,
        tempo the master tempo and barPhase the sequencer's bar phase; on return they report
        the master deck, its tempo (-1 no information, -2 only the phase is valid) and phase.
        Renders with denormal numbers flushed to zero, restoring the caller's mode on return.
        Audio thread: no allocation, no lock.
    */
    void audio(float** master, float** deckOutputs, float** cue, float** deckInputs, const float** deviceInputs,
               int frames, int& masterDeck, double& tempo, double& barPhase, double& next16Tempo,
               double& next16Position, bool& masterNudging);
    /** Whether the decks are mixed inside the engine (else each deck has an output). */
    bool internalMixerMode() const { return m_internalMixerMode.load(std::memory_order_relaxed); }
    /** Idle work: the channels' and the limiters', and the meters. Idle thread. */
    void idle();

    /** A deck's channel (null outside 0..3). */
    SignalPath* getSignalPath(EDeck deck) const;
    /** The master recorder. */
    Recorder* getRecorder() const { return m_recorder.get(); }

    // Master section commands, on the commanding thread; the next block uses them.
    void zem_crossFade(double x);
    void zem_setCrossFaderCurve(double curve);
    void zem_setCrossfaderAlgorithm(int algorithm);
    void zem_setCrossfaderAlgorithmInverted(bool inverted);
    void zem_setCrossFaderPFL(bool on);
    void zem_setCrossfaderInputLeft(EDeck deck, bool on);
    void zem_setCrossfaderInputRight(EDeck deck, bool on);
    void zem_setMasterVolume(double volume);
    void zem_setPhoneVolume(double volume);
    void zem_setCueMix(double mix);
    void zem_enableSplitCueMode(bool on);
    void zem_setInternalMixerMode(bool on);
    void zem_setEngineQuality(bool on);
    void zem_setMasterTempo(double tempo);
    void zem_setSchaffelMode(bool on);
    /** Starts (on) or stops the master recording; a stopped recording's file is complete. */
    void zem_enableRecording(bool on);
    /** The path of the next recording: absolute, or it fails and is reported when it starts. */
    void zem_setRecorderFileName(const juce::String& path);
    /** Switches the metronome's click in the headphones on or off. */
    void zem_setMetronome(bool on);
    /** The click sample the metronome loads when it is first switched on. */
    void zem_setMetronomeFilename(juce::String name);
    /** The metronome. */
    Metronome* getMetronome() const { return m_metronome.get(); }
    /** Holds one side fully open (left: side A) while the fader moves the other. */
    void zem_startCrossfaderTransform(bool left);
    void zem_stopCrossfaderTransform();

    // Timecode and vinyl: a deck reads one device-input pair (its channel) and takes
    // that channel's vinyl settings.
    void zem_setTimecodeChannel(int deck, int channel);
    void zem_setDeckTimecodeControlled(int deck, bool on, bool reset);
    void zem_setDeckRelativeSpeedMode(int deck, bool on);
    void zem_setVinylGeneration(int channel, int value);
    void zem_setVinylThreshold(int channel, int value);
    void zem_setLeadIn(int channel, int value);
    void zem_setRelativeModeRotational(bool on);
    void zem_setSkipProtection(bool on);
    int getTimecodeChannel(EDeck deck) const;
    bool isTimecodeControlled(EDeck deck) const;
    bool isRelativeSpeedMode(EDeck deck) const;

    /** Beat-grid anchor editing: the decks drop their tempo correction while it is on. */
    void zem_enableEditAnchors(bool on);
    void zem_setMidiNudgeSensitivity(int sensitivity);
    /** MIDI beat clock settings the device only keeps. */
    void zem_globalTempoFollowMBC(bool on);
    void zem_setMBCSyncInfo(double a, double b);
    void zem_sendMidiBeatClock(bool a, bool b);
    void zem_useElastic(int);

    /** Raise the master or the cue peak hold by two levels, as a block would. */
    void setVolume(double left, double right);
    void setCueVolume(double left, double right);

    /** The main crossfader and the one feeding the headphones while crossfader PFL is on. */
    const Crossfader& getMainCrossfader() const { return m_mainCrossfader; }
    const Crossfader& getPFLCrossfader() const { return m_pflCrossfader; }

    // Master deck choice and deck synchronisation.
    /**
        The engine root's call before audio(), with the sequencer's tempo and bar phase:
        takes the master deck's tempo and bar phase as the sync reference when it has a
        usable one (else the sequencer's), returns the master tempo in tempo and reports
        each beat of the master's bar. Audio thread: no allocation, no lock.
    */
    void setMasterSyncInfo(double& tempo, double& barPhase);
    /** Every slave is realigned at the next block (the master tempo changed). Any thread. */
    void resyncToMaster();
    void resyncDecks() override;
    void resyncAll();
    void needSync(EDeck deck) override;
    void deckChanged(EDeck deck, bool first, bool second) override;
    void syncDeckInstantDouble(unsigned from, unsigned to) override;
    void zem_setSyncMode(ESyncMode mode);
    void zem_suspendSynchronization(int deck);
    void zem_resumeSynchronization(int deck);
    /** The deck's sync button: it follows the master from the next block on. */
    void zem_setDeckSynchronized(int deck, bool on);
    /** Makes deck (-1: none) the master at the next block. */
    void zem_setMasterDeck(int deck);
    /** Lets the device choose the master by how long each deck has been audible, from the
        next block on. */
    void zem_setAutoMasterDeck(bool on);
    /** Keeps a deck whose grid tempo varies at its average tempo, from the next block on. */
    void zem_flattenTempo(EDeck deck, bool on);
    /** Whether a deck is kept at its average tempo; false for no deck. */
    bool isTempoFlattened(EDeck deck) const;
    void mirrorClearQuickCuesIfNeeded(EDeck deck) override;
    void mirrorQuickCueAddedIfNeeded(EDeck deck, int index, int frame) override;
    void sendSequencerSyncInfo(double a, double b);
    /** The master deck as the last block left it (-1: none). */
    int getMasterDeck() const { return m_masterDeck.load(std::memory_order_relaxed); }

    /** The displayed master and cue meter values, as last reported by idle(). */
    double getMasterMeter() const { return m_masterMeter; }
    double getCueMeter() const { return m_cueMeter; }

    // ChannelDevice
    bool getEngineQuality() const override { return m_engineQuality.load(std::memory_order_relaxed); }
    ESyncMode getSyncMode() const override { return m_syncMode.load(std::memory_order_relaxed); }
    void setSyncMode(ESyncMode mode) override;
    void suspendResumeSynchronization(bool suspended, EDeck deck) override;
    void setRelativeVinylMode(EDeck deck, bool on) override;
    bool getSchaffelMode() const override { return m_schaffelMode.load(std::memory_order_relaxed); }
    void addToCue(EDeck deck) override;
    void removeFromCue(EDeck deck) override;
    void sendToCue(EDeck deck, bool cueOn, const double* left, const double* right, int frames,
                   int missingSamplesBeforeBar, double sourceTempo, bool useMaster) override;
    int getTimeStretchMode() const override { return m_timeStretchMode.load(std::memory_order_relaxed); }
    bool getEditAnchorMode() const override { return m_editAnchors.load(std::memory_order_relaxed); }

    void stateChanged(Property* property) override;
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

private:
    template <typename Apply>
    void _forOtherDecksOnTheSameFile(EDeck deck, Apply apply);
    enum Buffer
    {
        MasterLeft = 8,
        MasterRight,
        PhoneLeft,
        PhoneRight,
        SideALeft,
        SideARight,
        SideBLeft,
        SideBRight,
        BufferCount
    };

    void _renderBlock(float* const* master, float* const* deckOutputs, float* const* cue,
                      const float* const* deckInputs, const float* const* deviceInputs, int n);
    void _mixInternally(float* const* master, float* const* cue, int n);
    void _reportMaster(int& masterDeck, double& tempo, double& barPhase, double& next16Tempo, double& next16Position,
                       bool& masterNudging);
    void _applyPFLCrossfader();
    void _applyCrossfade(double position, double a, double b);
    double* _buffer(int index) { return m_buffers[size_t(index)].data(); }

    // Master deck choice and synchronisation, on the audio thread.
    void _synchronizeBlock(int frames);
    void _threadSafeMasterDeckUpdate(int requested);
    void _calcDeckAudibleTime(float seconds);
    void _chooseMasterDeck(bool automatic);
    int _getBestMasterDeck(int current) const;
    int _getBestXFaderMasterDeck() const;
    int _bestDeck(bool crossfaderOnly) const;
    void _updateDeckSlaveState(bool force);
    void _takeMasterTempo(SignalPath& deck);
    void synchronizeIfNeeded();
    int tempoOnlyIsNeededForShortLoop(EDeck deck, bool notify);
    void _resyncSlaves();
    void _clearShortLoopTempoOnly();
    bool _isSlave(int deck) const;

    zem::weakptr<EngineListener> m_listener;
    zem::refptr<Property> m_limiterActiveProperty, m_synchroRefreshTimeProperty, m_useRMSMetersProperty,
        m_timeStretchModeProperty, m_meterDecayProperty;
    std::atomic<bool> m_useRMSMeters {false};
    std::atomic<int> m_timeStretchMode {0};
    std::atomic<double> m_meterDecay {0.025};
    zem::refptr<PellorTimer> m_timerRef;
    std::array<zem::refptr<SignalPath>, deckCount> m_decks;
    std::unique_ptr<Limiter> m_masterLimiter;
    std::unique_ptr<Limiter> m_cueLimiter;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<Metronome> m_metronome;
    std::atomic<bool> m_metronomeOn {false};
    std::array<std::vector<double>, BufferCount> m_buffers;

    std::atomic<bool> m_crossfaderPFL {false};
    std::array<std::atomic<bool>, deckCount> m_synchronizationSuspended {};
    std::array<std::atomic<int>, deckCount> m_timecodeChannel {};

    // Sync state. Commands and deck events set the atomic flags and requests; the audio
    // thread alone changes the master deck, the slave states and the audible times.
    std::array<std::atomic<bool>, deckCount> m_needResync {};
    std::array<std::atomic<bool>, deckCount> m_deckSynchronized {};
    std::array<std::atomic<bool>, deckCount> m_flattenTempo {{{true}, {true}, {true}, {true}}};
    std::array<bool, deckCount> m_scratchingSnapshot {};
    std::array<float, deckCount> m_audibleTime {};
    std::array<float, deckCount> m_silentTime {};
    std::atomic<bool> m_slaveStatesChanged {false};
    std::atomic<bool> m_masterValid {false};
    std::atomic<int> m_masterDeck {DeckNone};
    std::atomic<int> m_pendingMasterDeck {-2};
    std::atomic<bool> m_automaticMasterDeck {false};
    std::atomic<bool> m_shortLoopTempoOnly {false};
    int m_bestDeck = Deck1;
    int m_bestCrossfaderDeck = Deck1;
    bool m_bestDeckPlaying = false;
    bool m_crossfaderDeckPlaying = false;
    double m_lastResyncTime = 0.0;
    double m_bestDeckBarPhase = 0.0;
    double m_bestDeckTempo = 120.0;
    double m_crossfaderDeckBarPhase = 0.0;
    double m_crossfaderDeckTempo = 120.0;
    std::array<std::atomic<bool>, deckCount> m_sideA {};
    std::array<std::atomic<bool>, deckCount> m_sideB {};
    std::atomic<bool> m_transformLeft {false}, m_transformRight {false};
    double m_masterTempo = 120.0;
    double m_masterBarPhase = 0.0;
    bool m_masterShortLoop = false;

    std::atomic<double> m_crossfaderCurve {0.5};
    std::atomic<double> m_crossfaderPosition {0.5};
    std::atomic<double> m_mainCrossfaderPosition {0.5};
    std::atomic<bool> m_algorithmInverted {false};
    std::atomic<int> m_algorithm {0};
    Crossfader m_mainCrossfader;
    Crossfader m_pflCrossfader;

    std::atomic<double> m_masterVolumeTarget {1.0};
    double m_masterGain = 1.0;
    std::unique_ptr<Cue> m_cue;
    std::atomic<double> m_cueMix {0.0};
    std::atomic<double> m_phoneVolumeTarget {1.0};
    double m_phoneGain = 1.0;
    std::atomic<bool> m_splitCue {false};
    std::atomic<bool> m_limiterActive {true};

    // Raised block by block on the audio thread, read and reset by the idle tick.
    std::atomic<double> m_masterPeakHold {0.0};
    std::atomic<bool> m_masterPeakReset {false};
    std::atomic<double> m_cuePeakHold {0.0};
    std::atomic<bool> m_cuePeakReset {false};
    double m_masterMeter = 0.0;
    double m_cueMeter = 0.0;

    std::atomic<bool> m_internalMixerMode {true};
    std::atomic<bool> m_schaffelMode {false};
    std::atomic<double> m_requestedMasterTempo {-1.0};
    std::atomic<ESyncMode> m_syncMode {SyncBar};
    std::atomic<bool> m_engineQuality {true};

    // Set by the commands, read by beat sync and the deck channels.
    std::array<std::atomic<bool>, deckCount> m_timecodeControlled {};
    std::array<std::atomic<bool>, deckCount> m_relativeSpeedMode {};
    std::array<std::atomic<int>, deckCount> m_vinylGeneration {{{1}, {1}, {1}, {1}}};
    std::array<std::atomic<int>, deckCount> m_vinylThreshold {};
    std::array<std::atomic<int>, deckCount> m_leadIn {};
    std::atomic<bool> m_editAnchors {false};
    std::atomic<bool> m_followMidiBeatClock {false};
    std::atomic<double> m_midiBeatClockSyncInfo[2] = {{0.0}, {0.0}};
    std::atomic<bool> m_sendMidiBeatClock[2] = {{false}, {false}};
    // Written by the set-up on the audio thread, read by the controls on the idle thread.
    std::atomic<double> m_outputSampleRate {0.0};
    double m_resyncPeriod = 0.2;
    int m_largestBlockSize = 0;
};
