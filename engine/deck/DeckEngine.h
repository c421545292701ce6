#pragma once
// Turns one deck's transport state and hand controls into a read position per sample.
#include "engine/deck/DeckDevice.h"
#include "engine/core/EngineTypes.h"
#include "engine/core/SharedValue.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"

#include <boost/noncopyable.hpp>

#include <array>

class EngineListener;

/**
    The playback position integrator of one deck. For every output sample deckProcess()
    yields the position (in engine frames: source frames divided by the deck's stretch
    ratio) at which the deck reads its track, following whichever way of moving the
    deck's flags select: plain playback with an optional nudge, the reverse effect
    (which plays backwards while a virtual position runs on), a hand on the platter
    (classic scratch, relative platter control, CDJ-style pitch bend), the CDJ cue
    scrub, the speed-zero state, and external time-code control. Positions wrap at an
    active loop and stay within the bounds (a second before the track and after it).

    deckProcess() runs on the audio thread and neither blocks nor allocates; the
    commands run on the commanding thread and simply replace values that the next
    sample reads. A loop whose end is not after its start is no loop at all.
*/
class DeckEngine : public Property::Observer, private boost::noncopyable
{
public:
    /** Observes the fourteen tuning properties in the listener's property map (none
        without a listener); the device may be null. */
    DeckEngine(EDeck deck, EngineListener* listener, DeckDevice* device);
    ~DeckEngine() override;

    /** Takes a changed tuning constant or the relative-mode preference. */
    void stateChanged(Property* property) override;

    /** The signed playback speed (negative when the deck plays reversed). */
    void setSpeed(double speed);
    /** The track's sample rate. */
    void setInputSampleRate(double rate);
    /** The output's sample rate. */
    void setOutputSampleRate(double rate);
    /** The lowest position. */
    void setMinPosition(double position);
    /** The highest position. */
    void setMaxPosition(double position);
    /** Places the read position, within the bounds. */
    void setCurrentPlaybackPosition(double position);
    /** Moves the read position, within the bounds. */
    void incrementCurrentPlaybackPosition(double delta);

    /** The loop span in engine frames. */
    void setLoopPosition(int start, int end);
    void getLoopPosition(int& start, int& end) const;
    void setLoopActive(bool active);
    bool getLoopActive() const;

    /** The position the deck reads at. */
    double getActualPlaybackPosition() const;
    /** The position to report: the virtual position during the reverse effect, the cue
        point of a paused CDJ-style deck with repeat on, the anchor in the speed-zero
        state, else the read position. */
    double getVirtualPlaybackPosition() const;
    /** The speed of the latest sample in units of normal speed. */
    double getActualSpeed() const;
    /** Whether the latest sample stepped backwards. */
    bool isReversing() const;
    /** Whether the deck stands still, stopped with no speed ramp running: every further
        sample repeats the last one's position, speed and direction. */
    bool standsStill() const;
    /** Whether an active loop holds the reported position. */
    bool isInLoop() const;
    /** Whether a jog bends a playing CDJ-style deck. */
    bool isNudging() const;
    /** Whether a platter or external control drives the position. */
    bool timeCodeControlIsStarted() const;
    /** Whether a hand holds the platter (explicitly or for 150 ms after a movement). */
    bool isHeld() const;

    /** The deck's cue button blinks (the CDJ cue scrub runs while paused). */
    void cueIsBlinking(bool blinking);
    /** Whether the cue button blinks, as last told. */
    bool isCueBlinking() const { return m_cueBlinking; }
    /** The track's tempo, for the length of the cue scrub. */
    void setBPM(double bpm);
    /** The jog speed drives the platter directly. */
    void setPlatterScratch(bool on);
    /** Stretch ratio times pitch, for the length of the cue scrub. */
    void setScrubSpeed(double speed);

    /** Starts the transport (at the cue point for a paused CDJ-style deck with repeat). */
    void startEngine();
    /** Stops the transport. */
    void stopEngine();

    /** A hand takes the platter; a positive argument enters relative platter control
        unless the deck is CDJ-style. */
    void holdDeck(int how);
    /** Moves the platter by x seconds of track (classic scratch), or sets its speed in
        units of normal speed (relative platter control). */
    void moveDeck(double x);
    /** A jog nudge on a key-locked deck: holds the deck briefly, moves nothing. */
    void moveDeckNoPitch(double x);
    /** The hand lets go. */
    void releaseDeck();
    /** Multiplies the playback speed by factor while on. */
    void nudgeDeck(bool on, double factor);
    /** After an external jog is released, brings the speed back to normal exponentially
        (time constants a below normal speed, b above). */
    void startXScratchRamp(bool on, double a, double b);

    /** Jumps to x; with keepInLoop a position inside the active loop stays inside it. */
    void jump(double x, bool keepInLoop);
    /** Moves every position by delta (brought into the loop when asked); returns the
        delta applied. */
    int offsetPlayback(int delta, bool keepInLoop, bool intoLoop);

    /** CDJ style: the jog bends the pitch while playing and scratches while paused. */
    void setCDJScratch(bool on);
    /** CDJ cue repeat: a paused deck repeats a short segment from the cue point. */
    void setCDJRepeat(bool on);
    /** Aligns the restart of the cue scrub with the master deck's bar phase and tempo;
        no valid master (also a tempo of 0) stops the alignment. */
    void setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid);

    /** Plays backwards at speed while the reported position runs on. */
    void startReverseEffect(double speed, double offset);
    /** Resumes from the reported position, moved by offset. */
    void stopReverseEffect(double offset);
    /** Does nothing. */
    void setReverseEffectSpeed(double, double);

    /** Enters or leaves the speed-zero state; locked keeps the position still. */
    void setSpeedZero(bool on, bool locked);
    /** Whether pitch and speed are locked together (key lock off). */
    void setPitchAndSpeedLocked(bool locked);

    /** Puts the deck under external (internal: own) platter control. */
    void startTimeCodeControl(bool internal);
    /** Ends it. */
    void stopTimeCodeControl(bool internal);
    /** Keeps or renews the angle offset of relative control. */
    void storeNewOffsetAngleInSamples(bool keep);
    /** One report of an external time code: position, speed and whether it scratches. */
    void timeCodeControl(double position, double speed, bool relative, double period, double scale, double elapsed,
                         bool scratching, bool ignoreAngle, bool forceOffset);

    /** Writes count positions, one per output sample (audio thread). A sample that only
        jumps leaves its entry as it was. */
    void deckProcess(double* positions, int count);

private:
    enum class Mode
    {
        SpeedZero,
        PlatterReversed,
        Platter,
        CueScrub,
        ReverseEffect,
        Play,
        Stopped,
        ClassicScratch,
        PitchBend,
        CDJHoldReversed,
        CDJHold
    };

    Mode _mode() const;
    void _processSample(double& out);
    double _clamp(double position) const;
    bool _loopUsable() const;
    bool _wrap(SharedValue<double>& position, double step, bool endIncluded);
    bool _wrapMirrored(SharedValue<double>& position, double step);
    double _intoLoop(double x) const;
    void _hold(int how);
    void _release();
    void _countDownRelease();
    void _relativeMove(double x);
    void _classicMove(double x);
    void _chaseScratchSpeed(double& s);
    void _platterWrapped();

    zem::weakptr<DeckDevice> m_device;
    zem::weakptr<EngineListener> m_listener;
    std::array<zem::refptr<Property>, 14> m_properties;

    SharedValue<float> m_posTolerance {0.04f};
    SharedValue<float> m_posToleranceSmoothed {0.006f};
    SharedValue<bool> m_relativeTighten {true};
    SharedValue<double> m_maxDrift {120.0};
    SharedValue<bool> m_driftLimiter {true};
    SharedValue<double> m_driftRate {0.5};

    SharedValue<double> m_inputSampleRate {44100.0};
    SharedValue<double> m_outputSampleRate {44100.0};
    SharedValue<double> m_rateRatio {1.0};

    SharedValue<double> m_position {0.0};
    SharedValue<double> m_speed {1.0};
    SharedValue<bool> m_held {false};
    SharedValue<bool> m_playing {false};
    SharedValue<double> m_minPosition {-44100.0};
    SharedValue<double> m_maxPosition {44100.0};

    SharedValue<bool> m_cdjScratch {false};
    SharedValue<bool> m_cdjRepeat {false};
    SharedValue<double> m_cuePosition {0.0};
    SharedValue<double> m_scrubSegment {8.0};
    SharedValue<double> m_mouseSensitivity {0.1};
    SharedValue<int> m_scrubCountdown {-1};
    SharedValue<double> m_scrubSpeed {1.0};
    SharedValue<double> m_bpm {100.0};

    SharedValue<int> m_loopStart {0};
    SharedValue<int> m_loopEnd {0};
    SharedValue<bool> m_loopActive {false};
    SharedValue<bool> m_reversing {false};

    SharedValue<bool> m_reverseEffect {false};
    SharedValue<double> m_virtualPosition {0.0};
    SharedValue<int> m_savedSyncMode {SyncBar};

    SharedValue<bool> m_platterControl {false};
    SharedValue<bool> m_externalControl {false};
    SharedValue<double> m_controlPosition {0.0};
    SharedValue<double> m_controlSpeed {1.0};
    SharedValue<bool> m_relativeScratch {false};
    SharedValue<bool> m_platterHold {false};
    SharedValue<bool> m_relativeVinylSet {false};
    SharedValue<double> m_wheelPosition {-1.0};

    SharedValue<double> m_speedZeroAnchor {0.0};
    SharedValue<bool> m_speedZero {false};
    SharedValue<bool> m_bouncing {false};
    SharedValue<bool> m_speedZeroLocked {false};

    SharedValue<double> m_scratchTarget {0.0};
    SharedValue<double> m_scratchPosition {0.0};
    SharedValue<double> m_wheelSpeed {0.0};
    SharedValue<double> m_speedIncrement {0.0};
    SharedValue<double> m_scratchSpeed {0.0};
    SharedValue<int> m_releaseCountdown {-1};
    SharedValue<bool> m_rampActive {false};
    SharedValue<double> m_rampCoefficient {1.0};
    SharedValue<double> m_actualSpeed {0.0};

    SharedValue<double> m_wheelCorrection {0.0};
    SharedValue<double> m_maxDistance {500.0};
    SharedValue<double> m_smoothingHigh {double(0.9f)};
    SharedValue<double> m_smoothingLow {double(0.82f)};
    SharedValue<double> m_smoothingBand {double(0.02f)};
    SharedValue<double> m_externalAnchor {-1.0};
    SharedValue<double> m_controlAnchor {-1.0};

    SharedValue<bool> m_cueBlinking {false};
    SharedValue<bool> m_pitchAndSpeedLocked {false};
    SharedValue<bool> m_relativeModeBehaviour {false};
    SharedValue<double> m_offsetAngle {0.0};
    SharedValue<bool> m_storeOffset {false};
    SharedValue<bool> m_offsetInUse {false};
    SharedValue<int> m_settleCountdown {100};
    SharedValue<bool> m_positionChanged {false};
    SharedValue<double> m_deviationTime {0.0};
    SharedValue<double> m_slowTolerance {2500.0 / 44100.0};
    SharedValue<double> m_fastTolerance {900.0 / 44100.0};
    SharedValue<double> m_reverseSpeed {1.0};
    const EDeck m_deck;
    SharedValue<bool> m_nudging {false};
    SharedValue<double> m_nudgeFactor {1.0};
    SharedValue<bool> m_platterScratch {false};
};
