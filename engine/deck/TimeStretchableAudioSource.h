#pragma once
// The deck model: one loaded track with its transport, speed, cue points, loops and grid.
#include "engine/deck/DeckDevice.h"
#include "engine/core/EngineTypes.h"
#include "engine/core/SharedValue.h"
#include "engine/sources/TrackLoaderOwner.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

class DirectAccessSource;
class EngineListener;
class ScratchDeck;

/**
    The object behind one deck: it owns the track loader (DirectAccessSource) and the
    real-time playback core (ScratchDeck), keeps the deck's cue point, five quick cues,
    loop and tempo state, turns the deck channel's commands into calls on the playback
    core, and tells the engine's listener and the render device what changed.

    A deck channel makes a new deck model for every track it loads; the metronome owns
    one (deck -1) to play its click. While the deck is -1 the deck model sends
    (almost) no notifications.

    Positions are frames of the track (source frames) unless a comment says otherwise;
    a quick cue of -1 is unset.

    Threads: process() and getBarPhase() run on the audio thread, and so do the
    setSpeed() and setSpeedNotLocally() calls the deck channel makes while it
    synchronises the deck; commands and idle() run on the idle thread; the loader calls
    the TrackLoaderOwner operations on its own thread. Nothing here locks: values that
    cross threads are replaced whole.
*/
class TimeStretchableAudioSource : public zem::refcounted, public Property::Observer, public TrackLoaderOwner
{
public:
    /** Builds the loader and the playback core. timeStretchMode is true when the
        device's time-stretch mode is not the first one. The listener and the device may
        be null (then nothing is notified). */
    TimeStretchableAudioSource(double outputSampleRate, EDeck deck, bool timeStretchMode, EngineListener* listener,
                               DeckDevice* device);
    /** Stops the playback core and the loader, saves the side file when asked (see
        setSavePeaksOnUnload()) and lets go of the track. */
    ~TimeStretchableAudioSource() override;
    TimeStretchableAudioSource(const TimeStretchableAudioSource&) = delete;
    TimeStretchableAudioSource& operator=(const TimeStretchableAudioSource&) = delete;

    /** Takes a changed nudge ratio. */
    void stateChanged(Property* property) override;

    // ---- Loading ---------------------------------------------------------------------------

    /** Loads a track (see DirectAccessSource::loadFile); a file that does not exist is
        refused at once with abortingFileLoading. */
    void loadFile(const juce::File& file, bool sampler, double tempo, bool threaded, int startPosition);
    /** Lets the playback core play the start of the track at its rate, before its length is known. */
    void firstAudioReady(double sampleRate) override;
    void fileLoading(const juce::File& file) override;
    /** Stops the deck (an empty deck does not play, and does not start again) and tells
        the listener. */
    void abortingFileLoading() override;
    /** Stops the loader thread and waits for it. */
    void stopLoadingFile();
    /** Whether the levels and the beat analysis are complete. */
    bool isFullyLoaded() const;
    /** The track; an empty file before a load. */
    juce::File getFile() const;
    /** No more notifications to the deck's controls: the deck becomes -1. */
    void stopUIFeedback();
    int getDeck() const override { return m_deck; }
    /** Whether the side file is written when the deck model goes (default true). */
    void setSavePeaksOnUnload(bool save) { m_savePeaksOnUnload = save; }

    // ---- Sample rates ----------------------------------------------------------------------

    void setSourceSampleRate(double rate) override;
    double getSourceSampleRate() const;
    void setOutputSampleRate(double rate);

    // ---- Transport and position ------------------------------------------------------------

    void start();
    void stop();
    bool isPlaying() const;
    /** Places playback at frame (0 at least). */
    void setNextReadPosition(int frame) override;
    /** Jumps to frame, within the playback core's bounds and the track. */
    void jumpToPlaybackPosition(int frame, bool keepInLoop);
    /** Moves to frame without a jump of the sound. */
    void adjustPlaybackPosition(int frame);
    /** The play position. */
    int getNextReadPosition() const;
    /** The play position in engine frames (source frames / stretch ratio). */
    int getVirtualPlaybackPosition() const;
    /** The track's length in frames (0 until known). */
    int getTotalLength() const;
    /** Renders one block (overwrites left and right); reports the end of the track.
        Audio thread: no allocation, no lock. */
    void process(double* left, double* right, int count);
    /** The idle step: applies a MIDI nudge to the grid, notes position changes. */
    void idle();

    // ---- Speed -----------------------------------------------------------------------------

    /** The deck's tempo factor; notify is passed on to the listener; force applies an
        unchanged value again; now applies it before the next block. */
    void setSpeed(double speed, bool notify, bool force, bool now);
    /** With key lock on the key shift, otherwise the tempo factor (pitch and tempo). */
    void setPitch(double pitch);
    /** The key shift at once (the metronome). */
    void setTune(double tune);
    /** lock true: pitch and speed locked (key lock off); false: key lock on. */
    void setLock(bool lock);
    bool getLock() const { return m_pitchAndSpeedLocked; }
    /** The tempo factor in force. */
    double getCurrentSpeed() const;
    /** The speed the deck channel considers normal. */
    void setSpeedNotLocally(double speed);
    /** Plays backwards or forwards again. */
    void reverse();
    /** Speed, pitch and tune back to 1. */
    void resetParameters();

    // ---- Hand controls, passed on to the playback core ------------------------------------

    void holdDeck(int how);
    void moveDeck(double x);
    void nudgeDeck(bool on, double factor);
    void setPlatterScratch(bool on);
    void releaseDeck();
    void xScratchRamp(bool on, double a, double b);
    bool isNudgingPlatter() const;
    bool isScratching() const;
    bool wasScratching() const;
    void setControlMode(EControlMode mode);
    void startFastForward();
    void stopFastForward();
    void startFastBackward();
    void stopFastBackward();
    bool isFastReading() const;
    void timeCodeControl(double position, double speed, double multiplier, double ratio, double elapsed, bool relative,
                         bool ignoreAngle, bool forceOffset);
    void storeNewOffsetAngleInSamples(bool keep);
    void setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid);
    void setMidiNudgeSensitivity(int sensitivity);
    void cueIsBlinking(bool blinking);
    void stopReverseEffect();
    bool isReverseEffectActive() const;
    void setRelativeModeRotational(bool on);
    void startTimeCodeControl();
    void stopTimeCodeControl();
    /** Plays backwards at the deck's speed (the reverse effect units). */
    void startReverseEffect();
    /** Nudge buttons: midi moves the grid while held, otherwise the deck's tempo. */
    void startNudge(bool up, bool midi);
    void stopNudge();

    // ---- Cue point, quick cues and loops --------------------------------------------------

    /** The cue at the play position. */
    void setCuePosition();
    /** The cue at the nearest sixteenth of the play position. */
    void setCuePositionQuantizedToSixteenth();
    int getCuePosition() const { return m_cuePosition; }
    /** Stores quick cue index (0 to 4) at the play position (its nearest sixteenth when
        quantize); returns it, or -1 when the deck is -1. */
    int saveQuickCue(int index, bool quantize);
    /** Stores quick cue index at frame (the last frame at most). */
    void saveQuickCueAtPosition(int index, int frame);
    /** Quick cue index (0 to 4); -1 when unset. */
    int getQuickCue(int index) const;
    /** Clears the quick cues and, unless quickCuesOnly, the cue point and the loop;
        the side file forgets them at once. */
    void clearAssignements(bool quickCuesOnly);
    /** Jumps to a quick cue, carrying an active loop along. */
    void quickCuePressed(int index);
    /** The loop span (clamped to the track); noCache keeps the streaming buffer's
        markers where they were. */
    void setLoopPosition(int in, int out, bool noCache);
    /** The playback core's loop span, in engine frames. */
    void getLoopPosition(int& in, int& out) const;
    int getLoopIn() const { return m_loopIn; }
    int getLoopOut() const { return m_loopOut; }
    /** The loop over the whole track. */
    void loopAll() override;
    /** Switches the loop; with jump a position outside it moves to its start (exact:
        no tolerance of a sixteenth before it). */
    void setLoopActive(bool active, bool jump, bool exact);
    void setLoopEnabled(bool enabled);
    bool getLoopActive() const;
    int getLoopSize() const;
    void dropLoopIn();
    void dropLoopInQuantizedToSixteenth();
    /** Loop-out at the position, the length rounded to a sixteenth; switches the loop on. */
    void dropLoopOut();
    /** Loop-out at the nearest of 1, 2, 4, 8, ... sixteenths; switches the loop on. */
    void dropLoopOutSmart();
    /** A loop of beats from the position (resize: from loop-in). */
    void quickLoop(double beats, bool resize, bool quantize);
    void quickLoopQuantizedToSixteenth(double beats, bool resize);
    /** A loop of beats ending at the position. */
    void quickLoopBefore(double beats, bool unused, bool quantize);
    /** Keeps the audio around the track start, the loop, the cue and the quick cues resident. */
    void cacheReadPositions();
    /** The next sixteenth after pos on a grid through ref (0 when beatLength < 4). */
    static int getNextSixteenth(int pos, int ref, int beatLength);

    // ---- Beat grid, tempo and phase -------------------------------------------------------

    /** Position within the bar of four beats, 0 to 1; loopCompensate keeps it running
        while a loop shorter than a bar repeats. */
    double getBarPhase(bool loopCompensate, bool* loopTooShort);
    double getCurrentBeatLength(bool* known);
    double getBeatLengthAt(int frame);
    int getPreviousDownBeatPosition();
    int getNextDownBeatPosition();
    int getNearestBeat();
    void getPreviousBeatInfo(int frame, int& beatFrame, int& beatInBar, double& fraction);
    int getPreviousBeatAbsoluteIndex(int frame);
    int convertAbsolutePositionToGridPosition(double seconds);
    int getAnchorCount();
    int getFirstBarPosition();
    double getTempoAt(int frame);
    double getDetectedTempo() const;
    bool hasUsableTempoForSync() const;
    bool beatDetectorAvailabel() const;
    double getCurrentTempo() override;
    double getAverageTempo() override;
    /** Frames from the bar start to a bar phase. */
    int getBarPhaseInSamples(double bars);

    void setTempo(double bpm) override;
    void setTempoForSampler(double bpm);
    void setOriginalTempo(double bpm) override;
    void setTempoMultiplier(double multiplier);
    void setFirstBarPosition(int frame) override;
    void resetPhase();
    void resetToInitialTempo();
    /** A new tempo; beat -1 takes the last downbeat; keepBar keeps the bar start. */
    void setTempoAndBeatPosition(double bpm, int beat, bool keepBar);
    void setAnchor(int frame, bool on);
    void setMinMaxBPM(int minBpm, int maxBpm);
    void setAnchorPosition(int from, int to);
    /** Moves the grid by frames (whole beats when anchored). */
    void offsetPhase(int frames);
    /** Makes the play position a bar start. */
    void setDownBeat(bool set, double unused);

    // ---- Analysis, reporting, waveform and peak data --------------------------------------

    void analyzeSamples(const float* left, const float* right, int frames, bool last) override;
    /** Reports position, phase and tempo when they changed (idle thread). overrideTempo
        is -1 except with line-in. */
    void updateTimingInfo(double averageTempo, double overrideTempo);
    void sendWaveformData(juce::MemoryOutputStream& levels) override;
    void sendBeatMarkersData(juce::MemoryOutputStream& markers);
    void getBeatMarkersData(int unused, int maxValues) override;
    void setGranularity(int framesPerLevel) override;
    void setWaveformInfo(int frames, double sampleRate) override;
    bool savePeakData(juce::OutputStream* out) override;
    bool restorePeakData(juce::InputStream* in) override;
    /** Restores this deck model's part and the levels from the side file. */
    bool restorePeakData();
    /** Writes the side file now. */
    void savePeakFile();

    /** The playback core, for queries. */
    const ScratchDeck& playbackCore() const { return *m_scratchDeck; }
    /** The loader. */
    DirectAccessSource* loader() const { return m_source.get(); }

private:
    // Added to every measured length so that the next beat lookup lands inside the next beat.
    static constexpr int kBeatProbe = 10;

    /** Previous beat of the play position, its number in the bar, the beat length there. */
    struct BeatContext
    {
        int position = 0;
        int beat = 0;
        int beatInBar = 0;
        double length = 0.0;
        bool known = false;
        int barStart() const;
        int lengthInt() const;
    };
    BeatContext _beatContext();
    /** The nearest sixteenth of the play position (0 without a usable beat). */
    int _nearestSixteenth();
    void _announceTimingChange();
    void _clampedJump(int frame, bool keepInLoop);
    void _reportChange(int deck);
    void _markPosition(int kind, int frame);
    EngineListener* _listener() const;
    DeckDevice* _device() const;
    double _ratioOf(Property* property, double fallback) const;

    zem::weakptr<EngineListener> m_listener;
    zem::weakptr<DeckDevice> m_device;
    zem::refptr<Property> m_positiveNudgeProperty;
    zem::refptr<Property> m_negativeNudgeProperty;
    SharedValue<double> m_outputSampleRate;
    SharedValue<double> m_pitch {1.0};
    SharedValue<double> m_speed {1.0};
    SharedValue<double> m_tune {1.0};
    SharedValue<bool> m_reversed {false};
    SharedValue<bool> m_pitchAndSpeedLocked {false};
    SharedValue<double> m_positiveNudgeRatio {1.02};
    SharedValue<double> m_negativeNudgeRatio {0.98};
    zem::refptr<DirectAccessSource> m_source;
    std::unique_ptr<ScratchDeck> m_scratchDeck;
    SharedValue<int> m_deck;
    SharedValue<int> m_lastIdlePosition {-1};
    SharedValue<double> m_lastSentTempo {-1.0};
    SharedValue<int> m_loopIn {0};
    SharedValue<int> m_loopOut {0};
    SharedValue<bool> m_loopActive {false};
    SharedValue<int> m_lastPhasePosition {-1};
    SharedValue<double> m_loopBeats {0.0};
    SharedValue<int> m_loopPhaseOffset {0};
    SharedValue<int> m_cuePosition {0};
    std::array<SharedValue<int>, 5> m_quickCues;
    SharedValue<int> m_midiNudgeDirection {0};
    // Added to on the audio thread, taken whole on the idle thread.
    std::atomic<int> m_phaseNudgeSamples {0};
    SharedValue<int> m_lastDownBeatPosition {0};
    SharedValue<bool> m_timingDirty {false};
    SharedValue<double> m_normalSpeed {1.0};
    SharedValue<int> m_quickLoopLength {0};
    SharedValue<double> m_quickLoopBeats {0.0};
    SharedValue<bool> m_timeCodeActive {false};
    SharedValue<bool> m_savePeaksOnUnload {true};
    // 1 after a failed or refused load (loader or idle thread): the deck holds no track to
    // play. start() may run on the audio thread (the metronome's clicks): no lock. Both
    // sides change it by read-modify-write after (failure) or before (start) their own
    // transport step, so a start racing the failure is undone by one of them.
    std::atomic<int> m_loadAborted {0};
};

/** The nearest sixteenth of pos on a grid through ref (0 when beatLength < 4; an exact
    half rounds up). */
int getNearestSixteenth(int pos, int ref, int beatLength);
/** The nearest sixteenth of pos on a grid through 0. */
int quantizeToSixteenth(int pos, int beatLength);
