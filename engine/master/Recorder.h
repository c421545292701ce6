#pragma once
// The master recorder: the master output, after master volume and limiter, to a WAV file.
#include "engine/api/EngineListener.h"
#include "foundation/base/weakptr.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class BackgroundRecorder;

/**
    Records the master to a stereo 16-bit WAV file at the output rate. The render device
    owns it, passes it every master block on the audio thread and runs its idle work; the
    master section's commands start and stop it and name the file.

    process() only hands the block to the writer (BackgroundRecorder), which opens the
    file on the idle tick after the start and writes on a thread of its own. The count of
    frames passed on since the start reaches the listener at most once per idle tick, when
    it changed; a recording that fails is reported with abortingRecording() on the idle
    tick and stays switched on until the listener's owner stops it.
*/
class Recorder
{
public:
    /** Not recording; the listener (may be null) is observed, not kept. */
    explicit Recorder(EngineListener* listener);
    /** Finishes a recording under way: its file is complete afterwards. */
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    /** The device's largest block. Set-up. */
    void setBufferSize(int n);
    /** The output rate; a file takes the rate set when it opens. Set-up. */
    void setSampleRate(double sampleRate);
    /** The path of the next recording. */
    void setOutputFile(const juce::File& file);

    /** Starts a recording: the count restarts from 0 and the next idle tick opens the file. */
    void startRecording();
    /** Stops the recording; its file is complete when this returns. */
    void stopRecording();

    /** Passes a master block on while recording. Audio thread: no allocation, no lock. */
    void process(const double* l, const double* r, int n);

    /** Logs the abort and tells the listener. Idle thread. */
    void abortRecording();
    /** The writer's idle work, then the count to the listener when it changed. Idle thread. */
    void idle();

    bool isRecording() const { return m_recording.load(std::memory_order_relaxed); }
    /** Frames passed on since the last start. */
    std::uint32_t getRecordedSamples() const { return m_recordedSamples.load(std::memory_order_relaxed); }
    /** Frames passed on and not yet written to the file: an offline render keeps pace
        with the writer by this. */
    int pendingFrames() const;
    /** Whether a file is open for recording. */
    bool isFileOpen() const;

private:
    std::atomic<bool> m_recording {false};
    std::atomic<std::uint32_t> m_recordedSamples {0};
    std::uint32_t m_reportedSamples = 0;
    std::unique_ptr<BackgroundRecorder> m_writer;
    zem::weakptr<EngineListener> m_listener;
    // Keeps a start and a stop from different threads from interleaving.
    std::mutex m_commandLock;
};
