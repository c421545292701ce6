#pragma once
// The deck model as the track loader sees it.
#include <juce_core/juce_core.h>

/**
    What DirectAccessSource calls on the deck model that owns it while it loads a track:
    the track's length, rate and levels, the chunks for the beat analysis, the deck
    model's part of the peak block and the tempo. The deck model implements it and
    outlives its loader. Every call but none of the constructor's comes from the loader
    thread (or from the thread of an unthreaded load).
*/
class TrackLoaderOwner
{
public:
    virtual ~TrackLoaderOwner() = default;

    /** The deck the owner plays on, or -1 (the metronome, a deck model being replaced). */
    virtual int getDeck() const = 0;

    /** Frames per level value of the track about to load. */
    virtual void setGranularity(int framesPerLevel) = 0;
    /** Where playback is to be placed when loading begins, in frames. */
    virtual void setNextReadPosition(int frame) = 0;
    /**
        The second of the track that playback starts in is decoded and readable, at this
        sample rate: the owner may play it now, before the length is known. Comes after
        setNextReadPosition() and before fileLoading(); the track's length follows with
        setWaveformInfo(), and its sample rate once more with setSourceSampleRate().
    */
    virtual void firstAudioReady(double sampleRate) { (void)sampleRate; }
    /** The load of this file starts. */
    virtual void fileLoading(const juce::File& file) = 0;
    /** The track's length in frames and its sample rate. */
    virtual void setWaveformInfo(int frames, double sampleRate) = 0;
    /** The track's sample rate, for the playback core and the beat analysis. */
    virtual void setSourceSampleRate(double sampleRate) = 0;
    /** Sets the loop over the whole track. */
    virtual void loopAll() = 0;
    /** The load failed or was refused. */
    virtual void abortingFileLoading() = 0;

    /** The next frames of the track, in order, for the beat analysis; right is null for
        a mono track; last marks the chunk that reaches the end. */
    virtual void analyzeSamples(const float* left, const float* right, int frames, bool last) = 0;
    /** Level values (32-bit floats) to hand to the waveform. */
    virtual void sendWaveformData(juce::MemoryOutputStream& levels) = 0;
    /** Sends the beat markers, at most maxValues ints (three per beat). */
    virtual void getBeatMarkersData(int unused, int maxValues) = 0;

    /** Writes the owner's fields of the peak block; false when it has nothing to save
        (then no side file is written). */
    virtual bool savePeakData(juce::OutputStream* out) = 0;
    /** Reads the owner's fields of the peak block; false when the restore failed. */
    virtual bool restorePeakData(juce::InputStream* in) = 0;

    /** The track's average tempo in BPM, written into the side file. */
    virtual double getAverageTempo() = 0;
    /** The tempo at the play position in BPM. */
    virtual double getCurrentTempo() = 0;
    /** The tempo the track was made at (sampler mode). */
    virtual void setOriginalTempo(double bpm) = 0;
    /** The tempo the track plays at (sampler mode). */
    virtual void setTempo(double bpm) = 0;
    /** Where the first bar starts, in frames (sampler mode). */
    virtual void setFirstBarPosition(int frame) = 0;
};
