#pragma once
// The recorder's writer: opens and closes the WAV file and writes what the ring carries.
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/master/CircularBuffer.h"
#include "foundation/base/refptr.h"
#include "foundation/thread/PellorThread.h"
#include "foundation/thread/WakeUpSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Recorder;

/**
    Writes the master that the audio thread hands over through its ring to a stereo WAV
    file, 16-bit integer samples (or 32-bit float ones with floatSamples), at the output
    rate set when the file opens.

    The file opens on the idle tick after startRecording(), which also starts the writer
    thread; from then on every block the audio thread passes in wakes the thread, which
    writes whatever the ring holds, and about every second brings the header's sizes up to
    date, so that a program killed while recording leaves a file that plays up to then.
    stopRecording() shuts the audio thread out, lets the writer thread write every frame
    left in the ring, and finishes the file before it returns. An existing file at the
    path is replaced.

    Failures (a file that cannot be replaced or created, a failed write) are logged once
    and reported through the owner's abortRecording() on the next idle tick, on the idle
    thread: never on the writer thread, whose owner may stop the recording in answer and
    join that very thread. After a failed write (a full disk) the file keeps every whole
    frame that reached the disk, and its header tells them. The audio thread never waits for the writer; frames that find
    the ring full are dropped, and the writer thread logs how many.

    The commands, the idle tick and the set-up calls are serialised among themselves and
    may come from any thread but the audio thread; process() alone runs there.
*/
class BackgroundRecorder : public PellorThread
{
public:
    /** A stopped writer with its ring and WAV format; owner is told of failures (may be null). */
    BackgroundRecorder(bool floatSamples, Recorder* owner);
    /** Finishes a recording still under way: its file is complete afterwards. */
    ~BackgroundRecorder() override;

    /** The device's largest block; the writer writes in pieces of that size. Set-up. */
    void setBufferSize(int n);
    /** The rate of the next file opened. Set-up. */
    void setSampleRate(double sampleRate);
    /** The path of the next file opened. */
    void setOutputFile(const juce::File& file);

    /** Finishes a recording under way, then has the next idle tick open the file. */
    void startRecording();
    /** Writes what is left, finishes the file and stops the writer thread; a start the
        idle tick has not carried out yet is cancelled. */
    void stopRecording();
    /** As stopRecording(), and has the next idle tick load the finished file onto source
        (looped from position when loop is set). */
    void stopRecordingAndLoad(TimeStretchableAudioSource* source, bool loop, double position);

    /** Passes a block of the master to the writer. Audio thread: no allocation, no lock. */
    void process(const double* l, const double* r, int n) { m_ring.write(l, r, n); }

    /** Opens and closes the file as asked, then reports a failure to the owner. Idle thread. */
    void idle();

    /** Frames handed over and not yet written. */
    int pendingFrames() const { return m_ring.count(); }
    /** Whether a file is open for recording. */
    bool isFileOpen() const;

    /** Wakes the writer thread; lock-free, for the audio thread. */
    void wakeWriter() { m_wakeUp.post(); }

protected:
    void run() override;

private:
    /** Writes every frame the ring holds; false when a write failed. Writer thread, or
        the stopping thread once the writer thread has ended. */
    bool _drain();
    /** Logs how many frames found the ring full since the last call. */
    void _logDroppedFrames();
    void _waitForFrames();
    /** Brings the file's header up to the frames written when it is due; false when the
        system refused samples on the way (the recording is then stopped). Writer thread. */
    bool _refreshHeaderIfDue();
    /** Stops the recording after a failed write and has the idle tick report it. */
    void _stopOnFailedWrite();
    /** Opens the output file and starts the writer; false (logged) when it cannot. */
    bool _openFile();
    /** Lets the writer thread write what is left, joins it and closes the file. */
    void _finishFile();

    std::unique_ptr<juce::AudioFormatWriter> m_fileWriter;
    // The file's stream, owned by the file writer: it alone knows of a refused write
    // that happened while the writer flushed its buffer.
    juce::FileOutputStream* m_stream = nullptr;
    juce::WavAudioFormat m_format;
    Recorder* const m_owner;
    juce::File m_outputFile;
    // The file being written: the output file may be renamed meanwhile.
    juce::File m_openedFile;
    std::atomic<double> m_sampleRate {44100.0};
    std::atomic<int> m_blockSize {0};
    std::vector<int> m_integerLeft, m_integerRight;
    std::vector<float> m_floatLeft, m_floatRight;
    std::vector<double> m_chunkLeft, m_chunkRight;
    const bool m_floatSamples;
    std::atomic<bool> m_closeRequested {false};
    std::atomic<bool> m_startRequested {false};
    CircularBuffer m_ring {this};
    zem::refptr<TimeStretchableAudioSource> m_deckSourceToLoad;
    bool m_loopAfterLoad = false;
    double m_loadPosition = 0.0;

    // Serialises the commands, the idle tick and the set-up; never taken by the audio
    // thread nor by the writer thread.
    mutable std::mutex m_controlLock;
    std::atomic<bool> m_finishRequested {false};
    std::atomic<bool> m_abortPending {false};
    std::atomic<bool> m_writeFailed {false};
    WakeUpSignal m_wakeUp;
    // Frames written since the header last told the file's length, and when it did.
    std::int64_t m_framesSinceRefresh = 0;
    std::chrono::steady_clock::time_point m_lastRefresh;
    bool m_refreshFailed = false;
};
