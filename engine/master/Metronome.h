#pragma once
// The metronome: a click in the headphones on every beat of the master bar.
#include "engine/deck/DeckDevice.h"
#include "engine/core/EngineTypes.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

class EngineListener;
class TimeStretchableAudioSource;

/**
    Plays a click sample into the headphone mix on every beat of the master bar: an
    accented click (tuned up by half) on the downbeat, a plain one on the three other
    beats. The click is not stretched to the master tempo: it restarts from its
    beginning whenever the master bar phase crosses a quarter of the bar. It plays
    through a deck model of its own (deck -1), loaded in sampler mode.

    While the master plays steadily the click starts on the very sample where the beat
    falls, foreseen from how far the phase moved over the previous block; when the phase
    jumps, stands still or its pace is unknown, a crossing found at the start of a block
    clicks there.

    The render device owns it: commands (trigger(), stop(), setFileName()) come from the
    command threads, syncToMaster() and replay() run on the audio thread once per block,
    idle() on the idle thread. Nothing here locks on the audio thread; switching on and
    off reaches it through atomic flags.
*/
class Metronome
{
public:
    /** Builds the click's deck model (no sample loaded yet). Main thread. */
    Metronome(EngineListener* listener, DeckDevice* device);
    /** Stops the click and lets go of its deck model. Main thread. */
    ~Metronome();
    Metronome(const Metronome&) = delete;
    Metronome& operator=(const Metronome&) = delete;

    /** Replaces the click's deck model by a new, empty one at the current rate. Never
        while the audio thread may use the metronome. */
    void resetSource();
    /** The sample to load on the first start (an absolute path). Later names have no
        effect once a sample was loaded. */
    void setFileName(const juce::String& name);
    /** Switches on: loads the sample on the first start, then arms the click, which
        sounds from the next beat on. */
    void trigger();
    /** Switches off and silences the click. */
    void stop();
    /** Loads the click sample on the deck model's loader thread; idle() tells when it is
        loaded. A sample that is missing, no audio file or without frames is reported
        with one logged line (one that does not decode, by the decoders) and the
        metronome stays silent. */
    void loadFile(const juce::File& file);
    /** Loops the click, or not. */
    void setLoopMode(bool on);

    /** Once per block, before replay(), with the master tempo (beats per minute) and bar
        phase (0 to 1; negative when there is none) at the block's start. Audio thread. */
    void syncToMaster(double tempo, double barPhase, ESyncMode mode);
    /** Adds the click to the n samples of the headphone mix l, r; cueMix is the
        headphone balance (0 cue only, 1 master only): the click keeps its full level up
        to a balance of 0.5 and fades with the master side beyond it. Audio thread. */
    void replay(double* l, double* r, int n, double cueMix);
    /** Keeps the click at its own tempo and speed. */
    void checkSpeedAndTempoState();
    /** Sizes the click buffers for blocks of n samples (allocates: set-up only). */
    void setBufferSize(int n);
    /** The output rate the click is rendered at (set-up only). */
    void setSampleRate(double sampleRate);
    /** Takes the click once its load has ended, then the deck model's idle work while
        switched on. Idle thread. */
    void idle();

    /** Whether the metronome is switched on. */
    bool isPlaying() const { return m_playing.load(std::memory_order_acquire); }
    /** Whether the click is loaded and may sound (see idle()). */
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    /** The click sample given to the deck model; the nonexistent file before. */
    juce::File getFile() const;
    /** The click's deck model. */
    TimeStretchableAudioSource* getSource() const { return m_source.get(); }

private:
    void _loadFile(const juce::File& file);
    void _reportUnusable(const char* where, const juce::String& name, const char* why);
    void _takeResetRequest();
    void _startClick(bool downbeat);
    void _render(double* l, double* r, int n, double gain);
    void _cover(double phase, int quarter);
    double _foreseenPhase(int sample) const;
    int _coveredQuarterCount() const;
    bool _nextForeseenClick(int from, int to, int& at, int& quarter) const;

    // Command threads only: the sample and the switching, which must not interleave.
    mutable std::mutex m_commandLock;
    juce::File m_file;
    juce::String m_fileName;
    bool m_reported = false;
    juce::String m_reportedName;
    bool m_loading = false;
    // Until it is set the audio thread leaves the click's deck model alone: the loader
    // thread still writes into it.
    std::atomic<bool> m_loaded {false};

    std::atomic<bool> m_playing {false};
    // Set by the commands; the audio thread then forgets the beats it was following.
    std::atomic<bool> m_resetRequested {false};
    double m_sampleRate = 44100.0;
    std::vector<double> m_clickLeft;
    std::vector<double> m_clickRight;
    std::atomic<bool> m_loopMode {false};

    // Audio thread only. The covered phase is the bar phase up to which beats have been
    // handled (-1 when none: the next phase only seeds it), with its quarter of the bar
    // kept whole, so that a phase on a quarter line is never taken for either side.
    double m_lastBarPhase = -1.0;
    int m_coveredQuarter = 0;
    bool m_fired = false;
    bool m_blockValid = false;
    double m_blockPhase = 0.0;
    double m_previousBlockPhase = -1.0;
    double m_phasePerSample = 0.0;
    int m_samplesSinceSync = 0;

    zem::refptr<TimeStretchableAudioSource> m_source;
    zem::weakptr<EngineListener> m_listener;
    zem::weakptr<DeckDevice> m_device;
};
