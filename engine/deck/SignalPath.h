#pragma once
// One deck with its mixer channel: deck source, gain, equaliser, effect rack, cue send,
// volume and meter.
#include "engine/core/ChannelDevice.h"
#include "engine/core/EngineListener.h"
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
    audio block reads it through an atomically published pointer and never touches its
    reference count, so it neither races with a replacement nor drops the last reference;
    a replaced source is released on the idle thread once no block can still be using it.
*/
class SignalPath : public zem::refcounted, public Property::Observer, public PellorTimer::TimeReceiver
{
public:
    /** Makes a new, empty deck source: the output sample rate, the deck, whether it
        time-stretches, the listener and the device. Idle thread. */
    using SourceFactory = std::function<zem::refptr<SignalPathSource>(double outputSampleRate, EDeck deck,
                                                                       bool timeStretch, EngineListener* listener,
                                                                       ChannelDevice* device)>;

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
    /** A new counted reference to the current deck source (null when there is none). Any thread. */
    zem::refptr<SignalPathSource> getDeckSource() const;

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
    /** The tempo the channel plays at: the deck's. */
    double getCurrentTempo() const;
    /** The deck's estimated tempo. */
    double getAverageTempo() const;
    /** The channel's bar phase: the deck's. */
    double getBarPhase(bool loopCompensate, bool* loopTooShort) const;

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
    void setTimecodeChannel(int channel) { m_timeCodeChannel = channel; }
    void wantsTimeCodeInfo(bool wants) { m_wantsTimeCodeInfo = wants; }
    void zem_setVinylGeneration(int) {}
    void zem_setVinylThreshold(int) {}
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

    /** The deck index. */
    EDeck getDeck() const { return m_deck; }
    /** The equaliser, for the channel's commands. */
    Equalizer& getEqualizer() { return *m_equalizer; }
    /** The effect rack, for the channel's commands. */
    EffectsRack& getEffectsRack() { return *m_rack; }

private:
    friend struct SignalPathProbe;

    /** Holds the current source for one audio block without touching its count. */
    class BlockSource;

    void _processBlock(SignalPathSource* source, double* left, double* right, const float* inputLeft,
                       const float* inputRight, int frames);
    void _releaseRetiredSources();
    void _applyRackTempo(SignalPathSource* source);
    double _barPhase(SignalPathSource* source) const;
    double _currentTempo(SignalPathSource* source) const;
    bool _isPlaying(SignalPathSource* source) const;
    zem::refptr<SignalPathSource> _source() const;
    double _unnormalized(Property* property) const;
    friend class SkipProtectionTimer;
    void _vinylIdle(SignalPathSource* source);
    void _endFreeWheeling();
    void _skipEnd();
    void _needleTimerExpired();
    void _dropTempoCorrection(SignalPathSource* source);
    double _currentSpeed(SignalPathSource* source) const;
    void _setNormalSpeed(SignalPathSource* source, double speed);

    zem::refptr<PellorTimer> m_timerRef;
    double m_outputSampleRate = 0.0;
    // The deck source: owned here (idle thread), published to the audio block through
    // m_published; m_readers counts blocks and other readers between load and done.
    zem::refptr<SignalPathSource> m_deckSource;
    std::atomic<SignalPathSource*> m_published{nullptr};
    mutable std::atomic<int> m_readers{0};
    std::vector<zem::refptr<SignalPathSource>> m_retiredSources;
    SourceFactory m_createSource;

    EDeck m_deck;
    int m_timeCodeChannel = 0;
    std::unique_ptr<Equalizer> m_equalizer;
    double m_lowGain = 0.0, m_mediumGain = 0.0, m_highGain = 0.0;
    std::atomic<bool> m_lowKill{false}, m_mediumKill{false}, m_highKill{false};
    double m_appliedGain = 1.0;
    std::atomic<bool> m_gainKilled{false};
    std::atomic<double> m_targetGain{1.0};
    double m_gainToRestore = 1.0;
    std::unique_ptr<EffectsRack> m_rack;
    double m_appliedVolume = 1.0;
    std::atomic<double> m_channelVolume{1.0};
    std::atomic<bool> m_lineInActive{false};
    std::atomic<bool> m_cueSelected{false};
    std::atomic<double> m_blockLevel{0.0};
    double m_meterValue = 0.0;
    std::vector<double> m_lineInLeft, m_lineInRight;
    std::atomic<bool> m_vinylControlMode{false};
    std::atomic<bool> m_relativeSpeedMode{false};
    std::atomic<bool> m_freeWheeling{false};
    int m_bufferSize = 0;
    std::atomic<double> m_measuredVinylSpeed{0.0};
    std::atomic<double> m_averagedVinylSpeed{1.0};
    std::atomic<bool> m_slave{false};
    EControlMode m_controlMode = ControlNormal;
    std::atomic<double> m_skipProtectionTime{0.8};
    std::atomic<bool> m_rackSendMode{false};
    std::atomic<double> m_rackSendLevel{1.0};
    std::vector<double> m_rackLeft, m_rackRight;
    double m_tempoRatio = 1.0;
    std::atomic<bool> m_masterDeck{false};
    std::atomic<bool> m_relativeModeRotational{false};
    std::atomic<bool> m_cueOrOffsetTriggered{false};
    std::atomic<bool> m_lineInTriggered{false};
    int m_midiNudgeSensitivity = 0;
    bool m_lastReportedPlayStatus = false;
    zem::weakptr<EngineListener> m_listener;
    zem::weakptr<ChannelDevice> m_device;
    // Observed in this order (the order of stateChanged's table).
    zem::refptr<Property> m_highEqFrequency, m_highKillAttenuation, m_mediumKillAttenuation, m_lowEqFrequency,
        m_lowKillAttenuation, m_useRMSMetersProperty, m_meterDecayProperty, m_skipProtectionTimeProperty,
        m_vinylCutoffSharpness, m_speedSmoothingProperty, m_freeWheelTimeoutProperty;
    std::atomic<int> m_freeWheelTimeout{2000};
    std::atomic<float> m_speedSmoothing{0.03f};
    std::atomic<bool> m_useRMSMeters{false};
    std::atomic<double> m_meterDecay{0.025};
    bool m_lowCrossoverApplied = false;
    bool m_highCrossoverApplied = false;
    bool m_vinylSilenceApplied = false;

    // Vinyl control state (idle thread unless atomic).
    std::atomic<bool> m_relativeVinyl{false};
    bool m_relativeBeforeSkip = false;
    double m_freeWheelSpeed = 1.0;
    bool m_skipSuspected = false, m_skipConfirmed = false, m_waitingForStableSignal = false;
    double m_skipPosition = -1.0;
    double m_speedAtSkip = 1.0;
    bool m_needleUp = false;
    double m_lastReportedVinylSpeed = 0.0;
    bool m_wantsTimeCodeInfo = false;
    double m_correctionR1 = 1.0, m_referenceSpeedA = 1.0, m_correctionX1 = 0.0, m_referenceSpeedB = 1.0,
           m_correctionWindow = 0.0, m_correctionX2 = 0.0;
    int m_correctionCounter = 0;
    int m_needleCounter = 0;
    std::atomic<double> m_smoothedVinylSpeed{1.0};
    double m_timeCodePosition = -1.0, m_secondTimeCodeValue = -1.0;
    bool m_longTimeCode = false;
    int m_leadIn = 0;
    double m_slowSkipAverage = -1.0, m_windowedSkipAverage = -1.0;
    bool m_timeCodeWrapped = false;
    double m_freeWheelDeadline = -1.0;
    double m_testPosition = -1.0, m_testSpeed = 1.0;
    int m_testSampleCount = 0;
    // The speed the channel last called normal (the deck source offers no reading of it).
    std::atomic<double> m_normalSpeed{1.0};
    std::unique_ptr<SkipProtectionTimer> m_skipTimer, m_needleTimer;
};
