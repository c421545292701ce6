#pragma once
// What the engine reports: the interface of everything that listens to it.
#include "engine/core/EngineTypes.h"

#include <string>

/**
    An observer of the engine. The control objects derive from it and override the
    notifications they care about; every notification has an empty default. They are
    called through the EngineListener, which they register with. A notification raised
    on the audio thread reaches the observers later, on the idle thread; the others
    arrive on the thread that raised them. Pointers to texts and arrays are borrowed for
    the duration of the call.
*/
class EngineObserver
{
public:
    virtual ~EngineObserver();

    /** The master's bar phase crossed a quarter line of the bar (beat 0 to 3). */
    virtual void setMasterSyncInfo(int masterDeck, int beat, double tempo, double barPhase);
    /** The deck entered or left relative vinyl mode. */
    virtual void setRelativeVinylMode(int deck, bool on);
    /** Relative speed measurement was abandoned. */
    virtual void relativeSpeedMeasurementFailed(int deck);
    /** The measured vinyl speed changed (absolute value). */
    virtual void setVinylSpeed(int deck, double speed);
    /** The smoothed vinyl speed and the deck's normal speed; source is null. */
    virtual void setVinylSpeed(int deck, void* source, double speed, double normalSpeed);
    /** The needle is on the record (true) or lifted. */
    virtual void setNeedleState(int deck, bool down);
    /** The deck's playback speed changed. */
    virtual void setSpeed(int deck, double speed, bool flag, double value);
    /** The deck's tempo changed. */
    virtual void setTempo(int deck, double tempo, bool flag, double value);
    /** The deck's free-wheel state. */
    virtual void setFreewheel(int deck, bool on);
    /** A needle skip was caught. */
    virtual void skipProtection(int deck);
    /** Playback reached the end of the track. */
    virtual void endOfFile(int deck);
    /** The deck's line input was switched on or off. */
    virtual void enableBPMLabel(int deck, bool lineIn);
    /** The play position in frames, the bar phase and the beat length there. */
    virtual void setNextReadPosition(int deck, int position, double barPhase, double beatLength);
    /** Length and sample rate of the loaded track. */
    virtual void setwaveformInfo(int deck, int frames, double sampleRate);
    /** A block of count waveform points; data is borrowed for the call. */
    virtual void sendWaveformData(int deck, const float* data, int count);
    /** The beat markers, three ints each, size in bytes; data is borrowed for the call. */
    virtual void sendBeatMarkersData(int deck, const void* data, int size);
    /** The deck starts loading a file (UTF-8 path, borrowed). */
    virtual void loadingFile(int deck, const char* path, bool loopActive);
    /** The deck's track waits for analysis. */
    virtual void pendingAnalyse(int deck);
    /** A file's analysis is complete. */
    virtual void fileAnalyzed(const char* path);
    /** The deck's track is loaded. */
    virtual void fileLoaded(int deck);
    /** Loading was aborted. */
    virtual void abortingFileLoading(int deck);
    /** Loop start set. */
    virtual void setLoopIn(int deck, int position);
    /** Loop end set. */
    virtual void setLoopOut(int deck, int position);
    /** A quick loop was refused. */
    virtual void quickLoopAborted(int deck);
    /** A quick cue was stored or cleared. */
    virtual void setQuickCuePosition(int deck, int index, int position, bool set);
    /** All quick cues cleared before a track's analysis. */
    virtual void resetQuickCues(int deck);
    /** The cue point moved. */
    virtual void setCuePosition(int deck, int position, bool set);
    /** Whether a start waits for the next downbeat. */
    virtual void waitingForDownbeat(bool waiting);
    /** The deck started or stopped playing. */
    virtual void playStatus(int deck, bool playing);
    /** The channel's clip indicator. */
    virtual void setVolumeClipped(int deck, bool clipped);
    /** The channel's level meter. */
    virtual void setDeckVolumeMeter(int deck, double level);
    /** An effect slot's pre-fader state. */
    virtual void setPrefader(int deck, int slot, bool on);
    /** An effect's extra parameter value. */
    virtual void setExtraParamValue(int deck, int slot, double value);
    /** Label of an effect's knob. */
    virtual void setParameterKnobLabel(int deck, int slot, const std::string& text);
    /** Tool tip of an effect's knob. */
    virtual void setParameterKnobToolTip(int deck, int slot, const std::string& text);
    /** Value text of an effect's knob. */
    virtual void setParameterKnobValueLabel(int deck, int slot, const std::string& text);
    /** Label of an effect's button. */
    virtual void setParameterButtonLabel(int deck, int slot, const std::string& text);
    /** Tool tip of an effect's button. */
    virtual void setParameterButtonToolTip(int deck, int slot, const std::string& text);
    /** The master level meter. */
    virtual void setMasterVolumeMeter(double level);
    /** The cue level meter. */
    virtual void setCueVolumeMeter(double level);
    /** The master limiter started or stopped limiting. */
    virtual void setMasterLimiterActive(bool active);
    /** The cue limiter started or stopped limiting. */
    virtual void setCueLimiterActive(bool active);
    /** The recording was aborted. */
    virtual void abortingRecording();
    /** Frames per peak of the loaded track's peak data. */
    virtual void setGranularity(int granularity);
    /** The deck's synchronisation state. */
    virtual void synchroChange(int deck, bool a, bool b);
    /** The synchronisation mode. */
    virtual void setSyncMode(int mode);
    /** Sequencer synchronisation values. */
    virtual void sendSequencerSyncInfo(double a, double b);
    /** The panel should quit. */
    virtual void quitPanel();
    /** The master tempo changed. */
    virtual void setMasterTempo(double tempo);
    /** A MIDI message to send (bytes borrowed for the call). */
    virtual void sendMidiMessage(int port, const unsigned char* bytes);
    /** A MIDI stop arrived on the clock input while free-wheel mode is off. */
    virtual void midiStopReceived();
    /** Time-code figures of an input channel. */
    virtual void timecodeInfo(int channel, double speed, double position, double value);
    /** Analysis progress, 0 to below 1. */
    virtual void setProgressValueWhileAnalysing(double progress);
    /** The deck's beat markers changed. */
    virtual void markersChanged(int deck);
    /** The frames recorded so far. */
    virtual void recordedSamples(unsigned int frames);
    /** The master deck changed. */
    virtual void setMasterDeck(EDeck deck);
    /** Progress of an automatic transition. */
    virtual void notifyAutoTransition(int deck, float value);
};
