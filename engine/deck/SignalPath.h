#pragma once
// One deck with its mixer channel: deck source, gain, equaliser, effect rack, cue send,
// volume and meter.
#include "engine/deck/ChannelDevice.h"
#include "engine/api/EngineListener.h"
#include "engine/core/EngineTypes.h"
#include "engine/core/PellorTimer.h"
#include "engine/deck/SignalPathSource.h"
#include "engine/deck/SkipProtectionTimer.h"
#include "engine/mixer/Equalizer.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class EffectsRack;
class LocationControl;
class SignalPath;
struct SignalPathProbe;

/**
    A deck and its mixer channel. Once per audio block process() renders the deck source
    and runs it through the channel gain, the equaliser (before or after the effect rack),
    the rack, the headphone cue send, the channel volume and the level meter; idle() reports
    play status and meter values on the idle thread.

    The deck source is replaced whole on every load (resetDeckSource(), idle thread). The
    audio block and the queries read it through an atomically published pointer inside a
    reader count and never touch its reference count, so they neither race with a
    replacement nor drop the last reference; a replaced source is released on the idle
    thread once no reader can still be using it. Commands on other threads hold their own
    counted reference while they work.
*/
class SignalPath : public zem::refcounted, public Property::Observer, public PellorTimer::TimeReceiver
{
public:
    /** Makes a new, empty deck source: the output sample rate, the deck, whether it
        time-stretches, the listener and the device. Idle thread. */
    using SourceFactory = std::function<zem::refptr<SignalPathSource>(
        double outputSampleRate, EDeck deck, bool timeStretch, EngineListener* listener, ChannelDevice* device)>;

    /** Builds the channel with its equaliser, rack and first deck source, and observes its
        settings through the listener's StateMap. The location control only reaches the rack. */
    SignalPath(EDeck deck, EngineListener* listener, ChannelDevice* device, LocationControl* locations,
               PellorTimer* timer, SourceFactory createSource);
    /** Stops and drops the deck source; not while process() runs. */
    ~SignalPath() override;

    /** One audio block: left/right arrive holding the channel's input (or silence) and leave
        holding its output. The time-code inputs are only tested for presence. Audio thread:
        no lock, no allocation. */
    void process(double* left, double* right, const float* inputLeft, const float* inputRight, int frames);
    /** Idle work: the deck source's, timing and play status reports, the rack's, the meter. */
    void idle();
    /** The timing step of idle() alone. */
    void updateTimingInfo();
    /** The play-status step of idle() alone. */
    void updatePlayInfo();

    void stateChanged(Property* property) override;
    /** The free-wheel timer's tick. */
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

    /** Replaces the deck source by a fresh, empty one; the old one saves its peak data
        when it goes only with savePeakData set. Idle thread. */
    void resetDeckSource(bool savePeakData);
    /** A new counted reference to the current deck source (null when there is none). Not
        on the audio thread, whose release of it could be the last: use withDeckSource(). */
    zem::refptr<SignalPathSource> getDeckSource() const;
    /** Stops the loading threads of the deck's sources, the retired ones too, so that none
        reports to the device any more. Main thread, while the device is being destroyed. */
    void stopLoading();
    /** Calls f with the current deck source (null when there is none) and returns what f
        returns. Any thread, the audio thread among them: the source's count is not
        touched, and the source is not released before f returns; f must not keep it. */
    template <typename F>
    auto withDeckSource(F&& f) const -> decltype(f(static_cast<SignalPathSource*>(nullptr)))
    {
        const BlockSource current(*this);
        return f(current.get());
    }

    /** Sizes the work arrays (growing only); before audio runs. */
    void setBufferSize(int frames);
    /** The output rate for the deck source, the equaliser and the rack; before audio runs. */
    void setOutputSampleRate(double rate);
    /** The track's rate, for the deck source only. */
    void setSourceSampleRate(double rate);

    bool isScratching() const;
    bool wasScratching() const;
    bool isNudgingPlatter() const;
    bool hasUsableTempoForSync() const;
    bool isFullyLoaded() const;
    bool isFastReading() const;
    int getNextReadPosition() const;
    juce::File getFile() const;
    double getDetectedTempo() const;
    int getAnchorCount() const;

    /** Whether the deck plays (with vinyl control: whether the record turns within the track). */
    bool isPlaying() const;
    /** The play position in seconds, or -1. */
    double getCurrentPositionInSeconds() const;
    /** The time left to the end of the track in seconds, or -1. */
    double getRemainingTime() const;
    /** The channel volume the fader asks for. */
    double getChannelVolume() const { return m_channelVolume.load(std::memory_order_relaxed); }
    /** The tempo the channel plays at (BPM): the line-in clock's, or the deck's grid tempo
        at the play position times its speed; -1 (or the deck's 0) when there is none. */
    double getCurrentTempo() const;
    /** The deck's average tempo at its speed, without the tempo correction of the last
        synchronisation; the line-in clock's tempo while line-in is on. */
    double getAverageTempo() const;
    /** As getCurrentTempo(), but under vinyl control at the record's averaged speed. */
    double getCurrentTempoAverage() const;
    /** The channel's bar phase: the line-in clock's, or the deck's. */
    double getBarPhase(bool loopCompensate, bool* loopTooShort) const;
    /** The tempo at the next sixteenth and the frames up to it; -1 both with line-in,
        left as they are without a deck source. */
    void getNext16TempoAndPosition(double& tempo, double& samplesToSixteenth) const;

    // Tempo and synchronisation. The device calls these from its audio block unless said
    // otherwise; the tempo commands run on the commanding thread.
    /** Moves the deck to the master's tempo and, unless mode is tempo only or tempoOnly is
        set, to its bar or beat position. A deck without a grid or (unless
        evenWhileLoading) still loading is left alone, and so is every deck while the
        master tempo is not above 0. */
    void synchronizeTo(double masterTempo, double masterBarPhase, ESyncMode mode, bool tempoOnly,
                       bool evenWhileLoading);
    /** The loop size when the deck plays in a loop too short to align by mode (a bar, or
        a beat, less 10 frames when shortened), else -1; 0 without a deck source. */
    int loopNeedTempoOnly(ESyncMode mode, bool shortened) const;
    /** Keeps a deck whose grid tempo varies at tempo (its own average) while enable is
        set; a tempo below 0 or enable false only records the request. */
    void synchronizeToOwnBPM(double tempo, bool enable);
    /** The device made the deck master (it then plays at its own controls' speed) or
        took that away. */
    void setMasterDeck(bool master);
    /** The device made the deck follow the master, or released it. */
    void setSlave(bool slave);
    bool isMasterDeck() const { return m_masterDeck.load(std::memory_order_relaxed); }
    bool isSlave() const { return m_slave.load(std::memory_order_relaxed); }
    /** Whether the deck flattens its tempo to its own average (no device reads it). */
    bool isSyncedToOwnBPM() const { return m_syncedToOwnBPM.load(std::memory_order_relaxed); }
    /** Recomputes isSyncedToOwnBPM(). Main thread. */
    void refreshFlagSyncedToOwnBpm();
    /** Anchor editing starts (on) or ends: the deck drops its tempo correction. Main thread. */
    void editModeChanged(bool on);
    /** The deck's tempo factor. fromControl: a speed control moved it (then a flattened
        deck keeps its average tempo). Ignored under vinyl control. */
    void zem_setSpeed(double speed, bool fromControl, bool flag);
    /** The deck source's speed, and its normal speed while master. */
    void setSpeed(double speed, bool notify, bool force);
    /** Sets the tempo correction ratio and the deck source's normal speed. */
    void setRatioSpeedCorrection(double ratio, double normalSpeed);
    /** The grid's tempo; the line-in clock's tempo while line-in is on. */
    void zem_setTempo(double bpm);
    /** Multiplies the grid's tempo; nothing while line-in is on. */
    void zem_tempoMultiplier(double multiplier);
    /** The grid's first tempo again, or 120 BPM for the line-in clock; reports the tempo. */
    void zem_resetToInitialTempo();
    /** The tempo correction of the last synchronisation (average / current tempo). */
    double getTempoRatio() const { return m_tempoRatio.load(std::memory_order_relaxed); }

    bool cueOrOffsetWasTriggered() const;
    bool lineInWasTriggered() const { return m_lineInTriggered.load(std::memory_order_relaxed); }
    void clearCueOrOffsetWasTriggered();

    void setSchaffelMode(bool on);
    void setMidiNudgeSensitivity(int sensitivity);
    void setRelativeModeRotational(bool rotational);
    void setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid);
    void setMinMaxBPM(int minBpm, int maxBpm);
    void resetParameters();
    void saveQuickCueAtPosition(int index, int frame);
    void clearQuickCues();
    /** Stores the level of the last block (second argument). */
    void setRMSVolume(double, double level);

    // Vinyl control. Mode switches: command or audio thread; the rest: idle thread.
    /** Puts the deck under vinyl control or takes it off (when on differs, or forced). */
    void setVinylControlMode(bool on, bool force, bool relativeSpeedMode);
    /** Relative (speed only) or absolute vinyl mode. */
    void setRelativeVynilControl(bool relative);
    /** Stores the control mode and applies it to the deck source. */
    void setControlMode(EControlMode mode);
    /** setControlMode() when the mode differs from the stored one. */
    void zem_setControlMode(EControlMode mode);
    /** Arms or clears the relative-speed correction. */
    void zem_setRelativeSpeedModeCorr(bool on);
    void zem_setLeadIn(int leadIn) { m_leadIn = leadIn; }
    int getLeadIn() const { return m_leadIn.load(std::memory_order_relaxed); }
    void setTimecodeChannel(int channel) { m_timeCodeChannel = channel; }
    void wantsTimeCodeInfo(bool wants) { m_wantsTimeCodeInfo = wants; }
    /** Kept for a time-code decoder; nothing in the channel reads them. */
    void zem_setVinylGeneration(int generation) { m_vinylGeneration.store(generation, std::memory_order_relaxed); }
    void zem_setVinylThreshold(int threshold) { m_vinylThreshold.store(threshold, std::memory_order_relaxed); }
    int getVinylGeneration() const { return m_vinylGeneration.load(std::memory_order_relaxed); }
    int getVinylThreshold() const { return m_vinylThreshold.load(std::memory_order_relaxed); }
    bool isVinylControlled() const { return m_vinylControlMode.load(std::memory_order_relaxed); }
    bool isRelativeVinyl() const { return m_relativeVinyl.load(std::memory_order_relaxed); }
    EControlMode getControlMode() const { return m_controlMode; }
    /** The speed the channel plays at: the record's under vinyl control, else the deck's. */
    double getSpeed() const;

    // Driven by a time-code decoder (none in this system).
    /** One decoded time-code update: watches for a skip of the needle. */
    void skipDetection(double speed, double position);
    /** The end of a suspected skip. */
    void skipDetected();
    /** A needle skip is suspected, confirmed or settling, with the line input off: the
        deck's tempo and phase are not to be trusted. */
    bool isSkipping() const { return !m_lineInActive.load(std::memory_order_relaxed) && _skipInProgress(); }
    /** One signal-quality reading: watches for a lifted needle. */
    void needleUpDetection(double quality, double);
    void needleUp();
    void needleDown();
    /** Whether speed stays near the reference of the relative-speed correction. */
    bool constantSpeed(double speed, double x) const;
    /** Unwraps a time-code position and removes the lead-in. */
    double correctTimeCodePosition(bool, double position, bool& outOfRange);
    void deactivateRelativeSpeed();
    void stopFreeWheelTimer();
    void __testTimeCodeSignal_setTimeCode(double position, double speed);
    int __testTimeCodeSignal_timePasses(int samples);
    static void initTimecodeSDK() {}

    // Deck and channel commands, on the commanding thread unless said otherwise.
    /** Loads a track onto the deck: a fresh deck source (the old one saves its peak data
        only with savePeakData), then the load. Idle thread: called elsewhere it posts
        itself to the idle queue and returns at once. */
    void zem_loadFile(const juce::String& path, bool savePeakData);
    /** The device's reload: as zem_loadFile, the old source saving its peak data. */
    void loadFile(const juce::String& path);
    /** Puts an effect by name in a rack slot. Idle thread, as zem_loadFile. */
    void zem_setEffect(int slot, const juce::String& effectName);
    /** Enables or disables a rack slot. Idle thread, as zem_loadFile. */
    void zem_setEnableEffect(int slot, bool enabled);
    /** Moves a rack slot to the send bus or back. Idle thread, as zem_loadFile. */
    void zem_setEffectSendMode(int slot, bool send);

    void zem_play();
    void zem_pause();
    void zem_seekForward(bool start);
    void zem_seekBackward(bool start);
    void zem_setNextReadPosition(int sample);
    /** As zem_setNextReadPosition, for the device (one deck taking another's position). */
    void setNextReadPosition(int sample);
    /** One beat on; moveGrid moves the beat grid instead (and, for a slave under beat
        sync, the position with it). */
    void zem_forwardOffset(bool moveGrid);
    void zem_backwardOffset(bool moveGrid);
    void zem_syncDeckInstantDouble(int otherDeck);

    void zem_moveDeck(double x);
    void zem_nudgeDeck(bool on, double factor);
    void zem_setPlatterScratch(bool on);
    void zem_holdDeck(bool hold);
    void zem_releaseDeck();
    void zem_xScratchRamp(bool on, double a, double b);
    void zem_startNudge(bool up, bool midi);
    void zem_stopNudge();
    /** true locks pitch and speed together (key lock off). */
    void zem_setLock(bool lock);
    void zem_setPitch(double ratio);

    void zem_setCuePosition(bool quantise);
    void zem_saveQuickCue(int index, bool quantise);
    void zem_quickCuePressed(int index);
    void zem_clearAssignements(bool quickCuesOnly);
    void zem_setLoopEnabled(bool enabled);
    void zem_dropLoopInMarker(bool quantise);
    void zem_dropLoopOutMarker(bool smart);
    void zem_quickLoop(double beats, bool resize, bool quantise);
    void zem_quickLoopBefore(double beats, bool a, bool quantise);
    void zem_cueIsBlinking(bool blinking);

    void zem_offsetPhase(int samples);
    void zem_resetPhase();
    void zem_setAnchor(int sample, bool set);
    void zem_setAnchorPosition(int from, int to);
    void zem_setToAnchorAndPosition(int sample, int to);
    void zem_setTempoAndBeatPosition(double bpm, int sample, bool keepBar);
    void zem_setDownBeat(bool set);
    void zem_getBeatMarkersData(int from, int to);
    /** The beat nearest the play position; 0 without a deck source. */
    int zem_getNearestBeat();
    void zem_savePeakFile();
    /** Whether the deck's side file could be read back; false without a deck source. */
    bool zem_restorePeakData();
    /** Absolute (true) or relative vinyl mode. */
    void zem_setAbsoluteTCMode(bool absolute);

    /** The channel gain in dB; a muted channel keeps it for the unmute. */
    void zem_setGain(double dB);
    /** Mutes (ramping to silence over the next block) or unmutes the channel. */
    void zem_setKillGain(bool mute);
    void zem_setEqLowGain(double dB);
    void zem_setEqMediumGain(double dB);
    void zem_setEqHighGain(double dB);
    /** Kills the band by the depth its master setting gives; releasing restores its gain. */
    void zem_setKillLowEq(bool kill);
    void zem_setKillMedEq(bool kill);
    void zem_setKillHighEq(bool kill);
    void zem_setChannelVolume(double volume);
    void zem_cueSelect(bool on);
    /** Plays the channel's input instead of the deck, which runs on unheard. */
    void zem_activateLineIn(bool on);
    bool isLineInActive() const { return m_lineInActive.load(std::memory_order_relaxed); }
    bool isCueSelected() const { return m_cueSelected.load(std::memory_order_relaxed); }

    void zem_setEffectParameterKnobValue(int slot, int knob, double value);
    void zem_setEffectParameterButtonState(int slot, int button, bool state);
    void zem_setEffectExtraParameterValue(int slot, double value);
    void zem_setEffectSendLevel(int slot, double level);
    void zem_bypassEffects(bool bypass);
    void zem_setEffectDefaultMode(bool on);
    void zem_setEffectRackSendLevel(double level);
    void zem_setEffectRackSendMode(bool on);

    /** Skip protection on (1.0) or off (0.0); forgets a suspected or confirmed skip. */
    void setSkipProtection(bool on);
    double getSkipProtection() const { return m_skipProtection.load(std::memory_order_relaxed); }

    /** The deck index. */
    EDeck getDeck() const { return m_deck; }
    /** The equaliser, for the channel's commands. */
    Equalizer& getEqualizer() { return *m_equalizer; }
    /** The effect rack, for the channel's commands. */
    EffectsRack& getEffectsRack() { return *m_rack; }

private:
    friend struct SignalPathProbe;

    /**
        Holds the current source for one audio block or one query without touching its
        count: while one lives, a replaced source stays referenced by the channel.
    */
    class BlockSource
    {
    public:
        explicit BlockSource(const SignalPath& path) noexcept
            : m_readers(path.m_readers)
        {
            // Sequentially consistent with resetDeckSource's store and count check: a
            // replacement that finds no reader is seen by every reader that comes later.
            m_readers.fetch_add(1, std::memory_order_seq_cst);
            m_source = path.m_published.load(std::memory_order_seq_cst);
        }
        ~BlockSource() { m_readers.fetch_sub(1, std::memory_order_seq_cst); }
        BlockSource(const BlockSource&) = delete;
        BlockSource& operator=(const BlockSource&) = delete;

        SignalPathSource* get() const noexcept { return m_source; }

    private:
        std::atomic<int>& m_readers;
        SignalPathSource* m_source = nullptr;
    };

    void _processBlock(SignalPathSource* source, double* left, double* right, const float* inputLeft,
                       const float* inputRight, int frames);
    void _releaseRetiredSources();
    void _applyRackTempo(SignalPathSource* source);
    double _barPhase(SignalPathSource* source) const;
    double _currentTempo(SignalPathSource* source) const;
    bool _isPlaying(SignalPathSource* source) const;
    /** A counted reference to the current source, for commands on other threads than
        the audio thread; queries the audio thread may ask use a BlockSource. */
    zem::refptr<SignalPathSource> _source() const;
    double _unnormalized(Property* property) const;
    friend class SkipProtectionTimer;
    void _vinylIdle(SignalPathSource* source);
    void _endFreeWheeling();
    void _skipEnd();
    void _needleTimerExpired();
    void _dropTempoCorrection(SignalPathSource* source);
    double _currentTempoAverage(SignalPathSource* source) const;
    double _lineInBarPhase() const;
    bool _skipInProgress() const;
    double _currentSpeed(SignalPathSource* source) const;
    double _timeScale(SignalPathSource* source) const;
    void _setNormalSpeed(SignalPathSource* source, double speed);

    zem::refptr<PellorTimer> m_timerRef;
    double m_outputSampleRate = 0.0;
    // The deck source: owned here (idle thread), published to the audio block through
    // m_published; m_readers counts blocks and other readers between load and done.
    zem::refptr<SignalPathSource> m_deckSource;
    std::atomic<SignalPathSource*> m_published {nullptr};
    mutable std::atomic<int> m_readers {0};
    std::vector<zem::refptr<SignalPathSource>> m_retiredSources;
    SourceFactory m_createSource;

    EDeck m_deck;
    std::atomic<int> m_timeCodeChannel {0};
    std::unique_ptr<Equalizer> m_equalizer;
    std::atomic<double> m_lowGain {0.0}, m_mediumGain {0.0}, m_highGain {0.0};
    std::atomic<bool> m_lowKill {false}, m_mediumKill {false}, m_highKill {false};
    double m_appliedGain = 1.0;
    std::atomic<bool> m_gainKilled {false};
    std::atomic<double> m_targetGain {1.0};
    std::atomic<double> m_gainToRestore {1.0};
    std::unique_ptr<EffectsRack> m_rack;
    double m_appliedVolume = 1.0;
    std::atomic<double> m_channelVolume {1.0};
    std::atomic<bool> m_lineInActive {false};
    std::atomic<bool> m_cueSelected {false};
    std::atomic<double> m_blockLevel {0.0};
    double m_meterValue = 0.0;
    std::vector<double> m_lineInLeft, m_lineInRight;
    std::atomic<bool> m_vinylControlMode {false};
    std::atomic<bool> m_relativeSpeedMode {false};
    std::atomic<bool> m_freeWheeling {false};
    int m_bufferSize = 0;
    std::atomic<double> m_measuredVinylSpeed {0.0};
    std::atomic<double> m_averagedVinylSpeed {1.0};
    std::atomic<bool> m_slave {false};
    std::atomic<EControlMode> m_controlMode {ControlNormal};
    std::atomic<double> m_skipProtectionTime {0.8};
    std::atomic<bool> m_rackSendMode {false};
    std::atomic<double> m_rackSendLevel {1.0};
    std::vector<double> m_rackLeft, m_rackRight;
    // Average over current tempo at the last synchronisation; read by every thread.
    std::atomic<double> m_tempoRatio {1.0};
    std::atomic<bool> m_masterDeck {false};
    std::atomic<bool> m_syncToOwnBPMRequested {false};
    std::atomic<bool> m_syncedToOwnBPM {false};
    std::atomic<bool> m_relativeModeRotational {false};
    std::atomic<bool> m_cueOrOffsetTriggered {false};
    std::atomic<bool> m_lineInTriggered {false};
    std::atomic<int> m_midiNudgeSensitivity {0};
    bool m_lastReportedPlayStatus = false;
    zem::weakptr<EngineListener> m_listener;
    zem::weakptr<ChannelDevice> m_device;
    // Observed in this order (the order of stateChanged's table).
    zem::refptr<Property> m_highEqFrequency, m_highKillAttenuation, m_mediumKillAttenuation, m_lowEqFrequency,
        m_lowKillAttenuation, m_useRMSMetersProperty, m_meterDecayProperty, m_skipProtectionTimeProperty,
        m_vinylCutoffSharpness, m_speedSmoothingProperty, m_freeWheelTimeoutProperty;
    std::atomic<int> m_freeWheelTimeout {2000};
    std::atomic<float> m_speedSmoothing {0.03f};
    std::atomic<bool> m_useRMSMeters {false};
    std::atomic<double> m_meterDecay {0.025};
    bool m_lowCrossoverApplied = false;
    bool m_highCrossoverApplied = false;
    bool m_vinylSilenceApplied = false;

    // Vinyl control state (idle thread unless atomic).
    std::atomic<bool> m_relativeVinyl {false};
    bool m_relativeBeforeSkip = false;
    double m_freeWheelSpeed = 1.0;
    // Also read by the tempo flattening on the audio thread.
    std::atomic<bool> m_skipSuspected {false}, m_skipConfirmed {false}, m_waitingForStableSignal {false};
    double m_skipPosition = -1.0;
    double m_speedAtSkip = 1.0;
    bool m_needleUp = false;
    double m_lastReportedVinylSpeed = 0.0;
    std::atomic<bool> m_wantsTimeCodeInfo {false};
    double m_correctionR1 = 1.0, m_referenceSpeedA = 1.0, m_correctionX1 = 0.0, m_referenceSpeedB = 1.0,
           m_correctionWindow = 0.0, m_correctionX2 = 0.0;
    int m_correctionCounter = 0;
    int m_needleCounter = 0;
    std::atomic<double> m_smoothedVinylSpeed {1.0};
    double m_timeCodePosition = -1.0, m_secondTimeCodeValue = -1.0;
    bool m_longTimeCode = false;
    std::atomic<int> m_leadIn {0};
    double m_slowSkipAverage = -1.0, m_windowedSkipAverage = -1.0;
    bool m_timeCodeWrapped = false;
    double m_freeWheelDeadline = -1.0;
    double m_testPosition = -1.0, m_testSpeed = 1.0;
    int m_testSampleCount = 0;
    // The speed the channel last called normal (the deck source offers no reading of it).
    std::atomic<double> m_normalSpeed {1.0};
    std::unique_ptr<SkipProtectionTimer> m_skipTimer, m_needleTimer;

    // Commands.
    /** Whether the caller may run an idle-thread command here (also when there is no
        idle queue to move it to). */
    bool _onIdleThread() const;
    void _reportChange();
    void _markersChanged();
    void _killBand(int band, bool kill);
    void _offsetByBeat(TimeStretchableAudioSource* deck, bool moveGrid, int beat);
    std::atomic<double> m_skipProtection {0.0};
    std::atomic<int> m_vinylGeneration {1};
    std::atomic<int> m_vinylThreshold {0};
    // The line-in clock: tempo (BPM) and bar start (ms), -1 until line-in is first used.
    std::atomic<double> m_lineInTempo {-1.0};
    std::atomic<double> m_lineInBarOrigin {-1.0};
};
