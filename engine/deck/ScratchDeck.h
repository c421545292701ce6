#pragma once
// The real-time playback core of one deck: speed model, positions, transport, hand controls.
#include "engine/deck/DeckDevice.h"
#include "engine/core/EngineTypes.h"
#include "engine/core/SharedValue.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"

#include <juce_core/juce_core.h>

#include <QString>

#include <boost/noncopyable.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class BeatDetector;
class DeckEngine;
class DirectAccessSource;
class EngineListener;
class TimeStretchReader;

/**
    Plays one deck's track block by block. It owns the position integrator (DeckEngine)
    and the key-lock reader (TimeStretchReader) and, once the track's rate is known, the
    track's BeatDetector.

    Three numbers set how the deck plays: the pitch (resampling: heard pitch and tempo
    move together), the speed (tempo by time-stretching, the pitch stays) and the tune
    (a key shift that keeps the tempo). Heard pitch = pitch x tune; tempo = pitch x speed.

    Positions come in two units. Source frames count the track's frames; engine frames
    are source frames divided by the stretch ratio (speed / tune), which is what the
    integrator counts. Operations that take or give an int frame of the track use source
    frames unless their comment says otherwise.

    process() runs on the audio thread and neither allocates nor locks; a key-locked jog
    nudge, the one exchange with the commands that is more than a value replaced, goes
    through atomics too. The commands run on the caller's thread (the idle thread, a
    controller's thread, the audio thread when the deck channel synchronises the deck,
    the loader thread for setSourceSampleRate() and analyzeLoadedChunk()) and replace
    values that the next sample reads.
*/
class ScratchDeck : public Property::Observer, private boost::noncopyable
{
public:
    /** Builds the reader and the integrator over source (which may be null: silence).
        timeStretchModeSet is true when the device's time-stretch mode is not the first
        one. The listener and the device may be null. */
    ScratchDeck(zem::refptr<DirectAccessSource> source, double outputSampleRate, bool timeStretchModeSet, EDeck deck,
                EngineListener* listener, DeckDevice* device);
    ~ScratchDeck() override;

    /** Takes a changed nudge ramp, power-cut or low-filter value. */
    void stateChanged(Property* property) override;

    // ---- Speed, pitch and tune ----------------------------------------------------------

    /** The tempo factor by time-stretching. Below 0.0001 enters the speed-zero state;
        without now the new speed takes effect at the next block. */
    void setSpeed(double speed, bool now);
    /** The resampling factor (clamped to [0.01, 10]; 0 enters the speed-zero state).
        A temporary pitch is not remembered as the deck's own. */
    void setPitch(double pitch, bool temporary);
    /** Key shift factor (0.1 to 10), keeping the source position. */
    void setTune(double tune);
    /** Key shift factor at once; the stretch ratio follows at the next speed change. */
    void setTuneNow(double tune);
    /** Enters or leaves the speed-zero state. */
    void setSpeedZero(bool on);
    /** Pitch and speed locked together (key lock off). */
    void setPitchAndSpeedLocked(bool locked);
    /** Plays the deck backwards. */
    void setReverse(bool reverse);
    /** Gives the integrator the signed engine speed anew. */
    void updateEngineSpeed();
    /** Applies the current speed to the stretch ratio, keeping the source position. */
    void updateSpeed();
    /** Applies the target pitch. */
    void updatePitch();
    /** Speed, pitch and tune back to 1. */
    void resetParameters();

    // ---- Rates, positions and loop --------------------------------------------------------

    /** The track's rate is known (loader thread): sets the bounds and a new beat analysis. */
    void setSourceSampleRate(double rate);
    /** The output's sample rate. */
    void setOutputSampleRate(double rate);
    /** Jumps to source frame position (the last frame at most). */
    void setNextReadPosition(int position, bool keepInLoop);
    /** The same as setNextReadPosition(). */
    void jumpToPlaybackPosition(int position, bool keepInLoop);
    /** Moves to source frame position without a jump of the sound. */
    void adjustPlaybackPosition(int position);
    /** The reported position in source frames (at most the track length). */
    int getNextReadPosition() const;
    /** The reported position in engine frames (at most the track length). */
    int getVirtualPlaybackPosition() const;
    /** The lowest position in engine frames (a second before the track). */
    double getMinPosition() const;
    /** The highest position in engine frames (a second after the track). */
    double getMaxPosition() const;
    /** The loop span in source frames. */
    void setLoopPosition(int start, int end);
    /** The loop span in engine frames. */
    void getLoopPosition(int& start, int& end) const;
    bool getLoopActive() const;
    void setLoopActive(bool active);

    // ---- Transport and output -------------------------------------------------------------

    void start();
    void stop();
    bool isPlaying() const;
    /** Opens or closes the output (1 ms fade in, 2 ms fade out) after a state change. */
    void updateOutputStatus();
    void openOutput();
    void closeOutput();
    /** Renders count stereo samples into left and right (overwritten). Audio thread. */
    void process(double* left, double* right, int count);

    // ---- Hand controls ------------------------------------------------------------------

    /** A hand takes the platter (how > 0: relative platter control). */
    void holdDeck(int how);
    /** The platter turned by x (see DeckEngine::moveDeck); on a playing, key-locked
        CDJ-style deck it bends the tempo instead of the pitch. */
    void moveDeck(double x);
    /** The hand lets go; a fast search paused by the hold resumes. */
    void releaseDeck();
    void setPlatterScratch(bool on);
    void xScratchRamp(bool on, double a, double b);
    /** A held nudge by factor (pitch with key lock off, tempo with key lock on). */
    void nudgeDeck(bool on, double factor);
    /** Nudge button with key lock off: ramps the pitch to ratio. */
    void startPitchNudge(double ratio);
    /** Nudge button with key lock on: the tempo times ratio. */
    void startTimeStretchNudge(double ratio);
    void stopNudge();
    /** Whether a nudge button acts. */
    bool isNudging() const;
    /** Whether a jog bends a playing CDJ-style deck. */
    bool isNudgingPlatter() const;
    void startFastForward();
    void startFastBackward();
    void stopFastForward();
    void stopFastBackward();
    bool isFastReading() const;
    /** Plays backwards at speed times the nudge factor while the position runs on. */
    void startReverseEffect(double speed);
    void stopReverseEffect();
    bool isReverseEffectActive() const;
    /** Does nothing. */
    void setReverseEffectSpeed(double speed);
    /** Normal or CDJ style (with or without cue repeat). */
    void setControlMode(EControlMode mode);
    /** Does nothing. */
    void setRelativeModeRotational(bool on);
    /** Whether a hand or an external control scratches. */
    bool isScratching() const;
    /** Whether the deck's tempo may drive synchronisation now. */
    bool hasUsableTempoForSync() const;
    /** Whether an external scratch is ending. */
    bool wasScratching() const;
    void cueIsBlinking(bool blinking);
    void setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid);
    /** Stored only. */
    void setMidiNudgeSensitivity(int sensitivity);

    // ---- External time-code control -----------------------------------------------------

    void startTimeCodeControl();
    void stopTimeCodeControl();
    /** One report of an external time code (position in source frames). */
    void timeCodeControl(double position, double speed, double multiplier, double ratio, double elapsed, bool relative,
                         bool ignoreAngle, bool forceOffset);
    void storeNewOffsetAngleInSamples(bool keep);
    void setNormalSpeed(double speed);
    /** Clears the time-code speed average. */
    void resetSpeedBuf();
    /** Whether a reported speed a (ratio b) is a scratch. */
    bool scratchDetection(double a, double b);

    // ---- Beat grid and analysis -----------------------------------------------------------

    /** Feeds decoded frames to the beat analysis (loader thread). */
    void analyzeLoadedChunk(const float* left, const float* right, int count, bool last);
    /** Reads the beat analysis stored for the track; false without a detector. */
    bool restorePeakData();
    /** Stores the beat analysis for the track; false (logged) without a detector. */
    bool savePeakData();
    /** Source frames per beat at the estimated tempo; 0 without a detector. */
    double getBeatDurationInSamples() const;
    int convertAbsolutePositionToGridPosition(double seconds);
    void getPreviousBeatInfo(int position, int& beatPosition, int& beatInBar, double& fraction);
    void getNearestBeatInfo(int position, int& beatPosition, int& beatInBar, double& fraction);
    double getDetectedTempo() const;
    /** The estimated tempo in BPM; -1 without a detector. */
    double getTempo() const;
    double getInitialDetectedTempo() const;
    double getTempoAt(int position);
    double getBeatLengthAt(int position, bool* valid);
    int getBeatPhaseOffset() const;
    int getAnchorCount();
    int getPreviousBeatAbsoluteIndex(int position);
    int getFirstBarPosition();
    bool beatDetectorAvailable() const;
    /** The track's detector; null before the track's rate is known. */
    zem::refptr<BeatDetector> getBeatDetector() const;
    void setTempo(double bpm);
    void setTempoForSampler(double bpm);
    void setOriginalTempo(double bpm);
    void setTempoAndBeatPosition(double bpm, int beatPosition);
    /** bpm as the track's tempo, the grid placed where the analysed onsets put
        the beats; false where the detector has no analysis of its own. */
    bool fitTempoToTrack(double bpm);
    void resetToInitialTempo();
    void resetBeatPhaseOffset();
    void setBeatPhaseOffset(int offset);
    void setFirstBarPosition(int position);
    void setTempoMultiplier(double multiplier);
    void setAnchor(int position, bool on);
    void setAnchorPosition(int from, int to);
    /** Fills whole (frame, beat in bar, flag) triples; *count = 0 without a detector. */
    int fillBeatTable(int* table, int capacity, int* count);
    bool setMinMaxBPM(int minBpm, int maxBpm);
    void offsetIndex(int n);

    // ---- Inspection ---------------------------------------------------------------------

    /** The stretch ratio (source frames per engine frame). */
    double getStretchRatio() const { return m_stretchRatio; }
    /** The pitch in force. */
    double getPitch() const { return m_pitch; }
    double getTargetPitch() const { return m_targetPitch; }
    double getCurrentSpeed() const { return m_currentSpeed; }
    double getTargetSpeed() const { return m_targetSpeed; }
    double getTune() const { return m_tune; }
    bool isSpeedZero() const { return m_speedZero; }
    double getFastFactor() const { return m_fastFactor; }
    /** The reported position in engine frames, unrounded. */
    double getEnginePosition() const { return m_nextReadPosition; }
    /** The engine speed: nudge x tune x pitch, signed. */
    double getEngineSpeed() const;
    /** The integrator (for queries of its state). */
    const DeckEngine& engine() const { return *m_engine; }

private:
    // Pitch and stretch limits; the lower pitch limit is the float 0.01, as the controls send it.
    static constexpr double kMinPitch = double(0.01f);
    static constexpr double kMaxFactor = 10.0;
    static constexpr double kMinRatio = 0.01;

    void _setEngineSpeed();
    void _enterSpeedZero();
    /** updateSpeed() with the tempo factor current in place of currentSpeed. */
    void _applyStretch(double current);
    void _updateEnginePositions();
    double _sourceSampleRate() const;
    int _trackLength() const;
    /** The key-locked jog nudge's block step; true when the nudge ended in it. */
    bool _platterNudgeStep(int count, std::uint32_t nudge);
    /** Marks a platter nudge running (true) or not; true when it was not before. */
    bool _setPlatterNudgeActive(bool active);
    void _fastSearchStep(int count);
    /** Whether the samples from here on would all come out alike: the deck paused and
        standing still, its output closed and silenced, and nothing left to read. */
    bool _standsStill(const DeckEngine& engine) const;
    /** Those samples: silence, with the slow-speed filter running on it as the loop would. */
    void _holdStill(double* left, double* right, int count, bool slowSpeedFilter);
    BeatDetector* _detector() const;
    QString _trackPath() const;

    zem::weakptr<DeckDevice> m_device;
    zem::weakptr<EngineListener> m_listener;
    std::array<zem::refptr<Property>, 6> m_properties;

    SharedValue<float> m_lowFilterTimeCodeSpeed {0.02f};
    SharedValue<float> m_lowFilterTimeCodeSmoothed {0.005f};
    SharedValue<float> m_lowFilterNudgeSpeed {0.012f};

    // The track's detector as the deck's queries see it; earlier ones are kept until the
    // deck goes, since another thread may still be asking one when it is replaced.
    std::atomic<BeatDetector*> m_beatDetector {nullptr};
    std::vector<zem::refptr<BeatDetector>> m_beatDetectors;
    std::mutex m_detectorsLock;

    SharedValue<double> m_targetPitch {1.0};
    SharedValue<double> m_currentSpeed {1.0};
    SharedValue<double> m_targetSpeed {1.0};
    SharedValue<double> m_tune {1.0};
    SharedValue<bool> m_pitchAndSpeedLocked {false};

    SharedValue<double> m_nextReadPosition {0.0};

    SharedValue<double> m_outputSampleRate;
    zem::refptr<DirectAccessSource> m_source;

    SharedValue<bool> m_playing {false};
    SharedValue<bool> m_reverseOn {false};
    SharedValue<bool> m_pitchNudging {false};
    SharedValue<double> m_nudgeValue {1.0};
    SharedValue<double> m_nudgeTarget {1.0};
    SharedValue<double> m_nudgeRampDuration {0.25};
    SharedValue<int> m_nudgeRampCount {0};
    SharedValue<int> m_nudgeRampLength {1000};

    SharedValue<bool> m_stretchNudging {false};
    SharedValue<double> m_stretchNudgeFactor {1.0};

    SharedValue<int> m_outputState {1};
    /** The engine position the reader last read at (audio thread); none at first. */
    double m_lastReadAt = -1e300;
    SharedValue<int> m_outputFadeCounter {0};
    SharedValue<int> m_outputFadeLength {44};

    SharedValue<double> m_minPosition {0.0};
    SharedValue<double> m_maxPosition {0.0};

    SharedValue<bool> m_cdjRepeatMode {false};
    SharedValue<bool> m_held {false};

    SharedValue<double> m_stretchRatio {1.0};
    SharedValue<double> m_pitch {1.0};

    SharedValue<bool> m_fastSeek {false};
    SharedValue<bool> m_fastSeekPending {false};
    SharedValue<double> m_fastFactor {1.0};
    SharedValue<bool> m_fastBackward {false};
    SharedValue<int> m_fastElapsed {0};

    SharedValue<int> m_sourceLoopStart {0};
    SharedValue<int> m_sourceLoopEnd {0};

    // Audio thread only.
    double m_filterLeft = 0.0;
    double m_filterRight = 0.0;

    SharedValue<int> m_powerCutState {0};
    SharedValue<double> m_powerCutGain {1.0};
    SharedValue<double> m_powerCutDecreaseTime {0.1};
    SharedValue<double> m_powerCutIncreaseTime {0.01};
    SharedValue<double> m_powerCutDecay;
    SharedValue<double> m_powerCutStep;
    SharedValue<double> m_powerCutThreshold {0.05};

    SharedValue<bool> m_reverseEffectOn {false};

    std::unique_ptr<TimeStretchReader> m_reader;
    std::unique_ptr<DeckEngine> m_engine;

    SharedValue<bool> m_timeCodeActive {false};
    SharedValue<double> m_timeCodeSpeed {-1.0};
    SharedValue<double> m_referenceSpeed {-1.0};
    std::array<double, 75> m_speedHistory;
    int m_speedHistoryIndex = 0;
    int m_speedAverageCount = 0;
    int m_speedAverageIndex = 0;
    std::array<double, 256> m_speedAverage {};
    double m_speedAverageSum = 0.0;

    SharedValue<double> m_savedPitch {1.0};
    SharedValue<bool> m_timeCodeScratching {false};
    SharedValue<bool> m_timeCodeMoving {false};
    SharedValue<bool> m_scratchEnded {false};
    SharedValue<int> m_controlMode {1};
    const bool m_timeStretchModeSet;
    SharedValue<double> m_normalSpeed {1.0};

    SharedValue<bool> m_speedZero {false};
    // The platter nudge as the commands and the audio thread exchange it. One word holds
    // whether a nudge runs (platterNudgeActive) and counts the jog movements (one
    // platterNudgeMove each): a movement, which restarts the nudge's blocks, and the end
    // of the nudge are each one compare-and-swap, so neither undoes the other. The offset
    // of the latest movement is written before the movement is counted.
    static constexpr std::uint32_t platterNudgeActive = 1u;
    static constexpr std::uint32_t platterNudgeMove = 2u;
    std::atomic<std::uint32_t> m_platterNudge {0};
    std::atomic<double> m_platterNudgeOffset {0.0};
    // The audio thread's own: the movements taken in, the blocks counted since the last one.
    std::uint32_t m_platterNudgeMovesSeen = 0;
    bool m_platterNudgeEnding = false;
    int m_platterNudgeBlocks = 0;
    double m_platterNudgePeriod = 0.0;
    SharedValue<int> m_midiNudgeSensitivity {0};
    SharedValue<bool> m_nudgeDeckActive {false};
    SharedValue<double> m_nudgeDeckFactor {1.0};
};
