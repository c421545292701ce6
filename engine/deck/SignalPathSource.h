#pragma once
// What a deck channel asks of its deck source.
#include "engine/core/EngineTypes.h"
#include "foundation/base/refcounted.h"

#include <juce_core/juce_core.h>

class TimeStretchableAudioSource;

/**
    The deck source (the deck model, TimeStretchableAudioSource) as its deck channel
    (SignalPath) sees it; the names, arguments and constness are the deck model's. The channel shares it by counted reference and replaces it
    whole on every load; the operations keep the deck model's names and threads.

    Rendering and the position, beat and loop queries are called from the channel's
    audio block; the rest from the idle thread or the channel's commands.
*/
class SignalPathSource : public virtual zem::Irefcounted
{
public:
    ~SignalPathSource() override = default;

    /** The deck model behind this source, for the effect rack; null when there is none. */
    virtual TimeStretchableAudioSource* getTimeStretchableAudioSource() = 0;

    // Audio thread (the channel's block): no lock, no allocation.
    /** Renders frames stereo samples into left and right (overwritten). */
    virtual void process(double* left, double* right, int frames) = 0;
    /** The play position, in source frames. */
    virtual int getNextReadPosition() const = 0;
    /** The frame of the next downbeat. */
    virtual int getNextDownBeatPosition() = 0;
    /** The absolute index of the beat at or before position. */
    virtual int getPreviousBeatAbsoluteIndex(int position) = 0;
    /** The bar phase, 0 <= phase < 1; loopTooShort may be null. */
    virtual double getBarPhase(bool loopCompensate, bool* loopTooShort) = 0;
    /** The tempo at the play position, BPM. */
    virtual double getCurrentTempo() = 0;
    /** The beat length at the play position in frames; known may be null. */
    virtual double getCurrentBeatLength(bool* known) = 0;
    /** Whether the loop is active. */
    virtual bool getLoopActive() const = 0;
    /** The loop's span. */
    virtual void getLoopPosition(int& in, int& out) const = 0;
    /** Whether the deck plays. */
    virtual bool isPlaying() const = 0;
    /** The track's length in frames. */
    virtual int getTotalLength() const = 0;
    /** Sets the speed (the channel resets it to 1 when the vinyl signal goes). */
    virtual void setSpeed(double speed, bool notify, bool force, bool now) = 0;
    /** The speed the deck considers normal. */
    virtual void setSpeedNotLocally(double speed) = 0;

    // Idle thread.
    /** The deck model's idle work. */
    virtual void idle() = 0;
    /** Reports tempo and position changes; overrideTempo is -1 except with line-in. */
    virtual void updateTimingInfo(double averageTempo, double overrideTempo) = 0;
    /** The detector's estimated tempo. */
    virtual double getAverageTempo() = 0;
    /** Whether the peak data is saved when the source is unloaded (its last reference goes). */
    virtual void setSavePeaksOnUnload(bool save) = 0;
    /** Stops every notification of the source (it is being replaced). */
    virtual void stopUIFeedback() = 0;
    /** Stops playback. */
    virtual void stop() = 0;
    /** The output sample rate. */
    virtual void setOutputSampleRate(double rate) = 0;
    /** The track's sample rate. */
    virtual void setSourceSampleRate(double rate) = 0;
    /** The control mode (normal or CDJ). */
    virtual void setControlMode(EControlMode mode) = 0;
    /** The MIDI jog nudge sensitivity. */
    virtual void setMidiNudgeSensitivity(int sensitivity) = 0;
    /** Rotational relative vinyl mode. */
    virtual void setRelativeModeRotational(bool rotational) = 0;

    // Queries and forwarded operations (any commanding thread).
    virtual bool isScratching() const = 0;
    virtual bool wasScratching() const = 0;
    virtual bool isNudgingPlatter() const = 0;
    virtual bool hasUsableTempoForSync() const = 0;
    virtual bool isFullyLoaded() const = 0;
    virtual bool isFastReading() const = 0;
    virtual juce::File getFile() const = 0;
    virtual double getDetectedTempo() const = 0;
    virtual int getAnchorCount() = 0;
    virtual void setOtherDeckTimeInfo(double barPhase, double otherBpm, bool valid) = 0;
    virtual void setMinMaxBPM(int minBpm, int maxBpm) = 0;
    virtual void resetParameters() = 0;
    virtual void saveQuickCueAtPosition(int index, int frame) = 0;
    virtual void clearAssignements(bool quickCuesOnly) = 0;
};
