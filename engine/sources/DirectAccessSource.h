#pragma once
// Loads one track for one deck model and serves the playback core's reads.
#include "engine/deck/DeckDevice.h"
#include "engine/sources/AudioSource.h"
#include "engine/sources/AudioStreamingBuffer.h"
#include "engine/sources/DirectAccessReader.h"
#include "engine/sources/TrackLoaderOwner.h"
#include "engine/sources/TrackStartSource.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"
#include "foundation/thread/PellorThread.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QMutex>
#include <Qt>

#include <atomic>
#include <memory>
#include <mutex>

class EngineListener;

/**
    The track loader of one deck model. A load chooses a decoder, tells the deck model
    the track's length and rate, makes the track source and its streaming buffer, and
    then either restores the track's waveform levels and the deck model's cue points,
    loop and tempo from the peak side file (".tqd") or reads the whole track once,
    slowly, on the loader thread, computing the levels and feeding the beat analysis;
    the results are written back to the side file. A track on an audio CD is copied to
    a temporary raw file in the same pass, and plays from there.

    After the load the playback core reads the track through the streaming buffer
    (readInterpolatedStereoSample(), getBufferAt()), never waiting for the disk.

    A load starts with the second playback starts in: decoded (for a compressed file
    without indexing it first, see TrackStartSource), resident in the streaming buffer and
    playable before anything else happens, so that a deck started with the load plays
    within moments. The deck model hears firstAudioReady() then; the length, the side
    file or the analysis follow.

    A deck model owns one loader and loads one track with it. loadFile(), stop() and
    unload() run on the idle thread; the load itself on the loader thread, from which
    it calls the deck model and the listener.
*/
class DirectAccessSource : public zem::refcounted,
                           public PellorThread,
                           public Property::Observer,
                           public DirectAccessReader
{
public:
    /** Takes the constants and switches from the listener's property map (any of the
        three may be null: defaults then, and no side file and no tempo announcement). */
    DirectAccessSource(TrackLoaderOwner* owner, EngineListener* listener, DeckDevice* device);
    ~DirectAccessSource() override;

    /** Takes a changed constant (frames per level, side-file version, slice divisor). */
    void stateChanged(Property* property) override;

    /**
        Starts loading a track: on the loader thread when threaded, else at once on the
        calling thread. A file that is neither on an audio CD nor an audio file is
        refused through the owner's abortingFileLoading(). sampler marks a sample (the
        metronome's click) rather than a deck track; tempo is its tempo or -1;
        startPosition is where playback is to be placed. The streaming buffer of a file
        is made on the calling thread while the loader thread decodes the track's start.
    */
    void loadFile(const juce::File& file, bool sampler, double tempo, bool threaded, int startPosition);
    /** Stops the loader thread and waits for it. */
    void stop();
    /** Stops the loader, saves the side file when asked and the track was fully loaded
        (not a sample, not a CD track), and lets go of the track. */
    void unload(bool savePeaks);

    /** Writes the side file: the owner's part, then the levels. */
    void savePeakData();
    /** Restores the owner's part and the levels from the side file; false when there is
        none, it is off, or it is damaged (then the track is analysed instead). */
    bool restorePeakData();
    /** Writes the level block alone: its byte count, then the floats. */
    void saveRMS(juce::OutputStream* out);
    /** Reads a level block written by saveRMS() and hands it to the owner; false when
        it is damaged. */
    bool restoreRMS(juce::InputStream* in);
    /** Sleeps the calling thread 50 ms (fast) or 300 ms. */
    void slowdownThread(bool fast);

    int getTotalLength() const override { return m_totalLength.load(); }
    double getSampleRate() const override { return m_sampleRate.load(); }
    /** The side-file version last read (or the constant's). */
    int getTqdVersion() const { return m_tqdVersion.load(); }
    /** Whether the levels and the beat analysis are complete. */
    bool isFullyLoaded() const { return m_fullyLoaded.load(); }
    /** Whether the load runs (or ran) in sampler mode. */
    bool isSamplerMode() const { return m_samplerMode; }
    /** The track; an empty file when none is loaded. */
    juce::File getFile() const;
    /** The temporary raw copy of a CD track; a non-existent file when there is none. */
    juce::File getRawFile() const;
    /** The track's streaming buffer, null before the load made it. */
    zem::refptr<AudioStreamingBuffer> getCachedStream() const;
    /** The levels computed or restored so far: one float per samplesPerPeak frames. */
    juce::MemoryBlock getLevelData() const;

    void readInterpolatedStereoSample(double position, bool reverse, int& unused, double& left, double& right) override;
    const float* getBufferAt(bool rightChannel, int frame, int count) override;
    /** Keeps the surroundings of frame resident in the streaming buffer's marker slot
        kind (an ELocationKind). */
    void createSpecialBufferAt(int frame, int kind);

protected:
    /** The load (loader thread, or the caller's thread of an unthreaded load). */
    void run() override;

private:
    using ReaderPtr = std::shared_ptr<juce::AudioFormatReader>;

    bool _loadFile();
    bool _loadFromCD();
    bool _analyse(bool engineQuality);
    ReaderPtr _getAudioFormatReader(int& start, int& length);
    /** _getAudioFormatReader, refusing (with one logged error) a reader without sample rate or length. */
    ReaderPtr _openPlayableReader(int& start, int& length);
    /** The streaming buffer over source (not published yet), null when memory is short. */
    zem::refptr<AudioStreamingBuffer> _createSourceAndBuffer(zem::refptr<AudioSource> source);
    /** Makes the track source and its streaming buffer of a file load (the loading thread,
        while the loader decodes the track's start). */
    void _prepareStreaming();
    /** Makes the second that playback starts in resident, tells the owner, publishes the
        buffer and then the rate: from here on the deck plays. */
    bool _startPlayback(TrackStartSource::Start start);
    /** Takes a published track away again (its load failed after all). */
    void _withdrawPlayback();
    /** The length to play by until the track's decoder has measured it. */
    static int _provisionalLength(const TrackStartSource::Start& start);
    void _prepareSample(const float* left, const float* right, int frames);
    void _announceTempo();
    void _finishSampler(bool restored);
    bool _pause(int ms);
    bool _shouldStop() const;
    bool _engineQuality() const;
    bool _switchIsOn(Property* property) const;
    void _publishBuffer(AudioStreamingBuffer* buffer);
    /** The published buffer, with the reading thread's own reference moved to it. */
    AudioStreamingBuffer* _takeReaderBuffer();
    static void _hold(AudioStreamingBuffer*& holder, AudioStreamingBuffer* buffer);
    void _setLevelData(juce::MemoryBlock levels);

    zem::weakptr<DeckDevice> m_device;
    zem::weakptr<EngineListener> m_listener;
    zem::refptr<Property> m_waveformDisplaySampling;
    zem::refptr<Property> m_peakFileVersionNumber;
    zem::refptr<Property> m_sliceLoadingDivisor;
    zem::refptr<Property> m_changedMetaDataFile;
    zem::refptr<Property> m_writeMetaData;
    zem::refptr<Property> m_readMetaData;
    std::atomic<unsigned> m_sliceDivisor {64};

    TrackLoaderOwner* const m_owner;
    juce::File m_file;
    // Other decks' threads read the file (getFile()) while this deck loads a new one.
    mutable std::mutex m_fileLock;
    juce::File m_rawFile;
    int m_startPosition = 0;
    std::atomic<Qt::HANDLE> m_loaderThreadId {nullptr};
    // Published with one reference of its own. The audio thread keeps a reference of its
    // own to what it last read (and to the buffer of the window it handed out), moved to
    // a newly published buffer on its next read; it takes that reference while
    // m_readerPass is odd, and a publisher waits for the pass to end before it drops the
    // buffer it replaced. What the audio thread lets go of is retired, not freed there.
    std::atomic<AudioStreamingBuffer*> m_streamingBuffer {nullptr};
    std::atomic<unsigned> m_readerPass {0};
    AudioStreamingBuffer* m_readerBuffer = nullptr;
    AudioStreamingBuffer* m_windowBuffer = nullptr;
    // Publishers and the other threads that take a reference to the published buffer.
    mutable std::mutex m_publishLock;
    zem::refptr<AudioSource> m_source;
    // What _prepareStreaming() made for the loader, handed over by m_preparation.
    enum class Preparation
    {
        None,
        Pending,
        Ready,
        Failed
    };
    std::atomic<Preparation> m_preparation {Preparation::None};
    zem::refptr<AudioStreamingBuffer> m_preparedBuffer;
    zem::refptr<TrackStartSource> m_preparedSource;
    std::atomic<double> m_sampleRate {0.0};
    std::atomic<int> m_samplesPerPeak {256};
    bool m_onCD = false;
    int m_cdDrive = -1;
    int m_cdTrack = -1;
    std::atomic<int> m_totalLength {0};
    // The loader writes the levels while others may ask for a copy.
    mutable QMutex m_levelLock;
    juce::MemoryOutputStream m_levelData {256};
    std::atomic<bool> m_fullyLoaded {false};
    bool m_samplerMode = false;
    double m_givenTempo = -1.0;
    bool m_threaded = false;
    std::atomic<int> m_tqdVersion {11};
    std::atomic<bool> m_running {false};
};
