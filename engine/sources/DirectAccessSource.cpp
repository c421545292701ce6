/*
 * Loads one track at a time and lets the audio thread play it while the load is still going on.
 * loadFile() ends the previous load, then run() publishes a streaming buffer holding the decoded
 * start and goes on to restore or compute the analysis. A file on a CD is instead copied into a
 * raw file that plays as it grows. The audio thread reaches samples through the published buffer,
 * handed over by a pass counter instead of a lock. The loader's inputs change only while no loader
 * runs, so stop() comes before any change to them.
 */
#include "engine/sources/DirectAccessSource.h"

#include "audiofiles/decoding/PellorAudioFormatReader.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "engine/core/EngineTypes.h"
#include "engine/sources/CDPlayerImp.h"
#include "engine/sources/CompressedAudioSource.h"
#include "engine/sources/DecoderChoice.h"
#include "engine/sources/RawAudioSource.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/RealTimeThreadStateMap.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/PellorUtils.h"
#include "foundation/utils/SharedUtils.h"
#include "foundation/utils/Utils.h"
#include "platform/audiocd/AudioCDReader.h"

#include <QMutexLocker>
#include <QString>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kDefaultSamplesPerPeak = 256;
constexpr unsigned kDefaultSliceDivisor = 64;
constexpr int kDefaultTqdVersion = 11;
// Frames per analysis chunk are samplesPerPeak times this, divided by the divisor.
constexpr unsigned kSliceFrames = 65510;
// Frames per copied chunk of a CD track are samplesPerPeak times this.
constexpr int kCDChunkPeaks = 2047;
constexpr int kRawFileBufferBytes = 32768;
constexpr int kFastPauseMs = 50;
constexpr int kSlowPauseMs = 300;
// The length played by while a track whose container declares none is being measured.
constexpr double kUnknownLengthSeconds = 600.0;

StringTranslator* stringTranslatorOf(Property* property)
{
    return property != nullptr ? dynamic_cast<StringTranslator*>(property->translator()) : nullptr;
}

/** The level of k frames of one channel: the root of the mean square, squares taken in
    single precision and summed in double. */
float channelLevel(const float* samples, int k)
{
    // k must be at least 1, since the sum is divided by it; _prepareSample() asks for a group only
    // while frames are left. Samples of 0.5 and -0.5 give squares of 0.25, a mean of 0.25 and a
    // level of 0.5.
    double sum = 0.0;
    for (int i = 0; i < k; ++i) {
        const float square = samples[i] * samples[i];
        sum += double(square);
    }
    return std::sqrt(float(sum) / float(k));
}

/**
    The deck model or the listener for one call from the loader. Whatever the call lets go
    of last (the deck model that owns this loader among them, when everybody else let go
    meanwhile) is deleted by the idle tick, not here: the deck model's destructor stops
    and joins this thread, and the loader goes on using the deck model after the call.
*/
template <typename T>
class Call
{
public:
    explicit Call(T* callee)
        : m_callee(callee)
    {
    }
    T* operator->() const { return m_callee; }

private:
    // The temporary that callOut() returns lives to the end of the full expression, so this scope
    // covers the call and the evaluation of its arguments. Keeping a Call in a variable would
    // stretch the scope over whatever follows.
    zem::DeferredDeletionScope m_deferred;
    T* m_callee;
};

template <typename T>
Call<T> callOut(T* callee)
{
    return Call<T>(callee);
}

/** The side-file manager the engine root made, or a default one of our own. */
PeakFileManagerImp& peakFileManager()
{
    if (PeakFileManagerImp* shared = Pellor::Singleton<PeakFileManagerImp>::theInstance_)
        return *shared;
    static PeakFileManagerImp fallback;
    return fallback;
}

} // namespace

DirectAccessSource::DirectAccessSource(TrackLoaderOwner* owner, EngineListener* listener, DeckDevice* device)
    : PellorThread(-1, 0)
    , m_device(device)
    , m_listener(listener)
    , m_owner(owner)
{
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    if (map == nullptr)
        return;
    m_waveformDisplaySampling = map->getProperty("/Constants/WaveformDisplaySampling");
    m_peakFileVersionNumber = map->getProperty("/Constants/PeakFileVersionNumber");
    m_sliceLoadingDivisor = map->getProperty("/Constants/SliceLoadingDivisor");
    m_changedMetaDataFile = map->getProperty("/Engine/Master/ChangedMetaDataFile");
    m_writeMetaData = map->getProperty("/Engine/WriteMetaData");
    m_readMetaData = map->getProperty("/Engine/ReadMetaData");
    // Adding an observer delivers a value that is already there.
    m_waveformDisplaySampling->addObserver(this);
    m_peakFileVersionNumber->addObserver(this);
    m_sliceLoadingDivisor->addObserver(this);
}

DirectAccessSource::~DirectAccessSource()
{
    // The loader goes first, because it uses the fields released below and could publish another
    // buffer after the withdrawal.
    stopThread(-1);
    _publishBuffer(nullptr);
    // Nobody reads any more: the reader's references go with us.
    _hold(m_readerBuffer, nullptr);
    _hold(m_windowBuffer, nullptr);
    m_source.reset();
    if (m_rawFile != juce::File() && m_rawFile.existsAsFile())
        m_rawFile.deleteFile();
    // A map that keeps a message queue per thread would keep the loader's forever.
    EngineListener* listener = m_listener.get();
    auto* threaded = listener != nullptr ? dynamic_cast<RealTimeThreadStateMap*>(listener->stateMap()) : nullptr;
    if (threaded != nullptr && m_loaderThreadId.load() != nullptr)
        threaded->removeFromThreadedQueues(m_loaderThreadId.load());
    for (Property* property :
         {m_waveformDisplaySampling.get(), m_peakFileVersionNumber.get(), m_sliceLoadingDivisor.get()})
        if (property != nullptr)
            property->removeObserver(this);
}

void DirectAccessSource::stateChanged(Property* property)
{
    StringTranslator* translator = stringTranslatorOf(property);
    if (translator == nullptr)
        return;
    const int value = translator->toInt();
    if (property == m_waveformDisplaySampling.get()) {
        // Zero or fewer frames per level would divide by zero or never advance.
        m_samplesPerPeak = value > 0 ? value : kDefaultSamplesPerPeak;
    } else if (property == m_peakFileVersionNumber.get()) {
        m_tqdVersion = value;
    } else if (property == m_sliceLoadingDivisor.get()) {
        m_sliceDivisor = value > 0 ? unsigned(value) : kDefaultSliceDivisor;
    }
}

void DirectAccessSource::loadFile(const juce::File& file, bool sampler, double tempo, bool threaded, int startPosition)
{
    bool onCD = false;
    int drive = -1;
    int track = -1;
    if (zem::audiocd::isOnCDRomDrive(file)) {
        onCD = true;
        CDPlayerImp* player = Pellor::Singleton<CDPlayerImp>::theInstance_;
        // A drive of -1 tells _getAudioFormatReader() to decode the file itself; CDPlayerImp's
        // getCDTrack() answers false, so that is the way taken here.
        if (player == nullptr || !player->getCDTrack(file, drive, track))
            drive = track = -1;
    } else if (!isAudioFile(file)) {
        // Refused before stop(), so a load already running goes on and the published buffer stays.
        if (m_owner != nullptr)
            callOut(m_owner)->abortingFileLoading();
        return;
    }

    // The loader reads the fields set from here to startThread() without a lock, so the previous
    // one must have ended before they change.
    stop();
    m_onCD = onCD;
    m_cdDrive = drive;
    m_cdTrack = track;
    {
        const std::lock_guard<std::mutex> guard(m_fileLock);
        m_file = file;
    }
    m_samplerMode = sampler;
    m_givenTempo = tempo;
    m_threaded = threaded;
    m_startPosition = startPosition;
    m_fullyLoaded = false;
    m_preparedBuffer.reset();
    m_preparedSource.reset();
    // Set before the loader starts, since _startPlayback() waits for as long as it reads Pending.
    // The CD path builds its own buffer and needs no preparation.
    m_preparation = onCD ? Preparation::None : Preparation::Pending;
    if (threaded) {
        // The loader decodes the track's start meanwhile: the buffer it goes into costs
        // this thread the time of a few allocations instead of adding them to the wait.
        startThread(-2);
        if (!onCD)
            _prepareStreaming();
    } else {
        // Prepared first here: run() would otherwise wait on this same thread for a preparation
        // that never comes.
        if (!onCD)
            _prepareStreaming();
        run();
    }
}

void DirectAccessSource::_prepareStreaming()
{
    try {
        zem::refptr<TrackStartSource> source(
            new TrackStartSource(new CompressedAudioSource(Pellor::Utils::fromJuceString(m_file.getFullPathName()))));
        m_preparedBuffer = new AudioStreamingBuffer(source);
        m_preparedSource = source;
        // The release store comes after both pointers and pairs with the acquire load in
        // _startPlayback(), so a loader that sees Ready sees the pointers too.
        m_preparation.store(Preparation::Ready, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        m_preparedBuffer.reset();
        m_preparation.store(Preparation::Failed, std::memory_order_release);
    }
}

void DirectAccessSource::stop()
{
    stopThread(-1);
}

// Runs one load from start to end. A false result from either path becomes abortingFileLoading();
// from _loadFile() true also covers a load stopped on the way, which ends without a word to the
// owner.
void DirectAccessSource::run()
{
    Pellor::Utils::setCurrentThreadName("Loader");
    if (m_owner == nullptr)
        return;
    if (m_threaded)
        m_loaderThreadId = QThread::currentThreadId();
    callOut(m_owner)->setGranularity(m_samplesPerPeak.load());
    const bool loaded = m_onCD ? _loadFromCD() : _loadFile();
    if (!loaded)
        callOut(m_owner)->abortingFileLoading();
}

// An unthreaded load runs on the caller's thread, where a stop request to the loader has no
// meaning, so it goes through to its end.
bool DirectAccessSource::_shouldStop() const
{
    return m_threaded && threadShouldStop();
}

// Sleeps and tells whether to give up: true means that the caller must leave. An interruption
// during the sleep counts as a stop request.
bool DirectAccessSource::_pause(int ms)
{
    if (m_threaded) {
        try {
            sleep(ms);
        } catch (const boost::thread_interrupted&) {
            return true;
        }
    } else {
        Utils::msleep(static_cast<unsigned long>(ms));
    }
    return _shouldStop();
}

void DirectAccessSource::slowdownThread(bool fast)
{
    Utils::msleep(fast ? kFastPauseMs : kSlowPauseMs);
}

bool DirectAccessSource::_engineQuality() const
{
    DeckDevice* device = m_device.get();
    return device != nullptr && device->getEngineQuality();
}

bool DirectAccessSource::_switchIsOn(Property* property) const
{
    if (property == nullptr)
        return false;
    auto* translator = dynamic_cast<TwoStateTranslator*>(property->translator());
    return translator != nullptr && translator->state();
}

// Opens a decoder and gives the range of frames to read from it. A file's range starts at 0. On a
// CD reader it runs from this track's start to the next one's: starts of 1000 and 5000 give start
// 1000 and length 4000.
DirectAccessSource::ReaderPtr DirectAccessSource::_getAudioFormatReader(int& start, int& length)
{
    ReaderPtr reader;
    if (!m_onCD || m_cdDrive == -1) {
        reader.reset(createSourceForAudioFile(m_file));
        if (!reader)
            return nullptr;
        start = 0;
        // Frame positions are ints here, so longer tracks are cut at 2147483647 frames, about 13.5
        // hours at 44100 Hz.
        length = int(std::min<juce::int64>(reader->lengthInSamples, std::numeric_limits<int>::max()));
        return reader;
    }
    CDPlayerImp* player = Pellor::Singleton<CDPlayerImp>::theInstance_;
    std::shared_ptr<zem::audiocd::AudioCDReader> cd =
        player != nullptr ? player->getReaderForCDPlayer(m_cdDrive) : nullptr;
    if (!cd)
        return nullptr;
    start = cd->getPositionOfTrackStart(m_cdTrack);
    length = cd->getPositionOfTrackStart(m_cdTrack + 1) - start;
    return cd;
}

DirectAccessSource::ReaderPtr DirectAccessSource::_openPlayableReader(int& start, int& length)
{
    ReaderPtr reader = _getAudioFormatReader(start, length);
    // The negated comparison refuses a rate that is not a number along with zero and negative
    // ones; later steps divide by the rate. A length of 0 passes.
    if (reader && (!(reader->sampleRate > 0.0) || length < 0)) {
        juce::Logger::writeToLog("Couldn't load " + m_file.getFullPathName() + " -- no sample rate or length");
        return nullptr;
    }
    return reader;
}

// Swaps the buffer the audio thread reads and releases the previous one once no reader can still
// be picking it up; null withdraws it. The published pointer owns one reference, taken before the
// exchange, so a reader never meets a buffer that nobody holds.
void DirectAccessSource::_publishBuffer(AudioStreamingBuffer* buffer)
{
    AudioStreamingBuffer* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_publishLock);
        if (buffer != nullptr)
            buffer->addRef();
        // Publisher and reader each write their own variable and then read the other's.
        // Sequentially consistent order rules out that the publisher misses the pass while the
        // reader still gets the old pointer; with a weaker order the old buffer could be released
        // under the reader.
        old = m_streamingBuffer.exchange(buffer, std::memory_order_seq_cst);
        // A reader that saw the old buffer takes its own reference before its pass ends;
        // one that starts later sees the new one.
        const unsigned pass = m_readerPass.load(std::memory_order_seq_cst);
        // The counter is odd while a reader is inside its pass. If 7 is seen, the wait ends at 8,
        // when that pass is over; a reader already at 9 began after the exchange and finds the new
        // buffer. An even value needs no wait.
        if ((pass & 1u) != 0)
            while (m_readerPass.load(std::memory_order_acquire) == pass)
                std::this_thread::yield();
    }
    if (old != nullptr)
        old->release();
}

// For one reading thread only: m_readerBuffer is a plain pointer, and the counter's odd and even
// values would lose their meaning with two readers at once. The reader never waits for a
// publisher.
AudioStreamingBuffer* DirectAccessSource::_takeReaderBuffer()
{
    // Still the buffer this thread holds a reference to: nothing to take, and no pass for a
    // publisher to wait on. The key-lock reader comes here for every frame it reads.
    AudioStreamingBuffer* const held = m_readerBuffer;
    if (m_streamingBuffer.load(std::memory_order_acquire) == held)
        return held;
    m_readerPass.fetch_add(1, std::memory_order_seq_cst);
    AudioStreamingBuffer* published = m_streamingBuffer.load(std::memory_order_seq_cst);
    AudioStreamingBuffer* dropped = nullptr;
    if (published != m_readerBuffer) {
        // Taken inside the pass, while the publisher still holds back its release of this buffer.
        if (published != nullptr)
            published->addRef();
        dropped = m_readerBuffer;
        m_readerBuffer = published;
    }
    m_readerPass.fetch_add(1, std::memory_order_release);
    // On the audio thread a last reference is retired, not freed.
    if (dropped != nullptr)
        dropped->release();
    return published;
}

// The new reference is taken before the old one is given up, and the holder already points to the
// new buffer when the release runs, so a deletion it triggers leaves no dangling pointer in the
// holder.
void DirectAccessSource::_hold(AudioStreamingBuffer*& holder, AudioStreamingBuffer* buffer)
{
    if (holder == buffer)
        return;
    if (buffer != nullptr)
        buffer->addRef();
    AudioStreamingBuffer* old = holder;
    holder = buffer;
    if (old != nullptr)
        old->release();
}

zem::refptr<AudioStreamingBuffer> DirectAccessSource::_createSourceAndBuffer(zem::refptr<AudioSource> source)
{
    try {
        zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source));
        m_source = source;
        return buffer;
    } catch (const std::bad_alloc&) {
        juce::Logger::writeToLog("Not enough memory to stream " + m_file.getFullPathName());
    }
    m_source.reset();
    _publishBuffer(nullptr);
    return nullptr;
}

// Sound comes first and analysis last: decode and publish the starting block, get the true length
// from the full decoder, then restore the analysis or compute it. False means that the track
// cannot be loaded.
bool DirectAccessSource::_loadFile()
{
    const bool engineQuality = _engineQuality();
    // The second playback starts in comes first, before the track's length is known:
    // from a decoder that reads the start of the file without indexing it when the
    // format allows, else from the track's own decoder.
    const int startBlock = std::max(m_startPosition, 0) / AudioStreamingBuffer::BlockFrames;
    const int firstFrame = startBlock * AudioStreamingBuffer::BlockFrames;
    TrackStartSource::Start start;
    const bool quick =
        startBlock == 0 && TrackStartSource::decodeQuickly(m_file, AudioStreamingBuffer::BlockFrames, start);
    int readerStart = 0;
    int length = 0;
    ReaderPtr reader;
    if (!quick) {
        reader = _openPlayableReader(readerStart, length);
        if (!reader)
            return false;
        // The FMOD and AudioToolbox readers read nothing before they are given their buffer:
        // without it the track's first second played silence.
        if (auto* pellorReader = dynamic_cast<PellorAudioFormatReader*>(reader.get()))
            pellorReader->setMaxReadingBufferSize(AudioStreamingBuffer::BlockFrames);
        TrackStartSource::decodeFrom(*reader, firstFrame, AudioStreamingBuffer::BlockFrames, start);
    }
    if (_shouldStop())
        return true;

    // Until the track's decoder has measured it, the length is what the container says:
    // enough for the bounds of the first moments of playback.
    const int playableLength = quick ? _provisionalLength(start) : length;
    m_totalLength = playableLength;
    // Told before the buffer is published, so the position is in place when sound becomes
    // available.
    callOut(m_owner)->setNextReadPosition(m_startPosition);
    double sampleRate = start.sampleRate;
    if (!_startPlayback(std::move(start)))
        return false;
    callOut(m_owner)->fileLoading(m_file);

    if (quick) {
        reader = _openPlayableReader(readerStart, length);
        // Asked before the reader is tested: a load stopped meanwhile ends quietly even if the
        // decoder could not be opened.
        if (_shouldStop())
            return true;
        if (!reader) {
            _withdrawPlayback();
            return false;
        }
        if (reader->sampleRate != sampleRate) {
            juce::Logger::writeToLog("The decoders of " + m_file.getFullPathName() + " disagree on its sample rate");
            sampleRate = reader->sampleRate;
            m_sampleRate = sampleRate;
        }
        // The measured length replaces the provisional one, here and in the buffer's map.
        m_totalLength = length;
        if (zem::refptr<AudioStreamingBuffer> buffer = getCachedStream())
            buffer->installMap(length);
    }
    callOut(m_owner)->setWaveformInfo(length, sampleRate);
    callOut(m_owner)->setSourceSampleRate(sampleRate);
    callOut(m_owner)->loopAll();

    const bool restored = restorePeakData();
    if (restored) {
        m_fullyLoaded = true;
        callOut(m_owner)->getBeatMarkersData(0, int(length / sampleRate * 10.0 * 3.0));
        EngineListener* listener = m_listener.get();
        if (!m_samplerMode && callOut(m_owner)->getDeck() != -1 && listener != nullptr)
            callOut(listener)->fileLoaded(callOut(m_owner)->getDeck());
    } else {
        if (EngineListener* listener = m_listener.get())
            callOut(listener)->resetQuickCues(callOut(m_owner)->getDeck());
        // False comes back only when no decoder could be opened; a stop returns true with
        // m_fullyLoaded still false, which the next test tells apart.
        if (!_analyse(engineQuality))
            return false;
        if (!m_fullyLoaded)
            return true; // stopped on the way: quietly
    }
    _announceTempo();
    _finishSampler(restored);
    return true;
}

// At 44100 Hz a container that declares nothing gets 600 * 44100 = 26460000 frames. The result is
// never below the frames already decoded, so a declared count that is too small cannot cut them
// off.
int DirectAccessSource::_provisionalLength(const TrackStartSource::Start& start)
{
    if (start.reachesEnd)
        return start.frames();
    // A container that declares nothing: room for minutes, the real length comes long before.
    const juce::int64 declared =
        start.declaredFrames > 0 ? start.declaredFrames : juce::int64(kUnknownLengthSeconds * start.sampleRate);
    return int(std::min<juce::int64>(std::max<juce::int64>(declared, start.frames()), std::numeric_limits<int>::max()));
}

bool DirectAccessSource::_startPlayback(TrackStartSource::Start start)
{
    const double sampleRate = start.sampleRate;
    const int firstFrame = start.firstFrame;
    Preparation preparation = m_preparation.load(std::memory_order_acquire);
    // Waits for the thread that called loadFile(), which may still be allocating; it replaces
    // Pending with Ready or Failed.
    while (preparation == Preparation::Pending) {
        std::this_thread::yield();
        preparation = m_preparation.load(std::memory_order_acquire);
    }
    if (preparation != Preparation::Ready) {
        juce::Logger::writeToLog("Not enough memory to stream " + m_file.getFullPathName());
        _publishBuffer(nullptr);
        return false;
    }
    zem::refptr<AudioStreamingBuffer> buffer = m_preparedBuffer;
    zem::refptr<TrackStartSource> source = m_preparedSource;
    m_preparedBuffer.reset();
    m_preparedSource.reset();
    // Before the first fill request: from then on the streaming thread reads it.
    source->setStart(std::move(start));
    m_source = source;
    buffer->installMap(m_totalLength.load());

    // Decoded here, before anybody reads, so the deck's first block after the
    // publication already plays it; the neighbours pinned with it open the track's own
    // decoder on the streaming thread meanwhile.
    if (AudioStreamingBuffer::BlockPtr first = buffer->getBuffer(firstFrame))
        buffer->fillNow(*first);
    buffer->setMarker(LocationTrackStart, firstFrame);

    // The owner learns the rate before the loader tells it to the playback core, which
    // plays nothing while the rate is 0: it never plays before its bounds are set.
    callOut(m_owner)->firstAudioReady(sampleRate);
    _publishBuffer(buffer.get());
    m_sampleRate = sampleRate;
    return true;
}

// Undoes _startPlayback(). The rate goes to 0 first, because the playback core plays nothing at
// that rate, and only then do the length and the buffer go.
void DirectAccessSource::_withdrawPlayback()
{
    m_sampleRate = 0.0;
    m_totalLength = 0;
    _publishBuffer(nullptr);
    m_source.reset();
}

// Goes through the track chunk by chunk with a decoder of its own: levels for the waveform, then
// the owner's analysis, then a progress report. m_fullyLoaded is set only when the last chunk is
// done.
bool DirectAccessSource::_analyse(bool engineQuality)
{
    const int samplesPerPeak = m_samplesPerPeak.load();
    // With the defaults 65510 / 64 gives 1023 levels, and 256 * 1023 makes chunks of 261888
    // frames, nearly 6 seconds at 44100 Hz. A divisor above 65510 gives 0, which the outer max
    // turns into one level. Chunks are whole numbers of levels, so only the track's last level can
    // cover fewer frames.
    const int chunk =
        std::max(samplesPerPeak * int(kSliceFrames / std::max(m_sliceDivisor.load(), 1u)), samplesPerPeak);
    int start = 0;
    int length = 0;
    ReaderPtr reader = _getAudioFormatReader(start, length);
    if (!reader)
        return false;
    const int channels = std::max(1, int(reader->numChannels));
    juce::AudioBuffer<float> buffer(channels, chunk);
    buffer.clear();
    if (auto* pellorReader = dynamic_cast<PellorAudioFormatReader*>(reader.get()))
        pellorReader->setMaxReadingBufferSize(chunk);
    _setLevelData({});

    if (_shouldStop())
        return true;
    // Each chunk sleeps three times. A three-minute track at 44100 Hz makes 31 default chunks, so
    // the pauses add up to about 28 seconds when slow and under 5 when fast.
    const int pause = engineQuality ? kFastPauseMs : kSlowPauseMs;
    const int total = m_totalLength.load();
    // Counted in 64 bits, because adding a chunk near the end of a very long track would overflow
    // an int.
    for (std::int64_t h = 0; h < total; h += chunk) {
        const int frames = int(std::min<std::int64_t>(chunk, total - h));
        reader->read(&buffer, 0, frames, h + start, true, true);
        if (_pause(pause))
            return true;
        const float* left = buffer.getReadPointer(0);
        const float* right = channels > 1 ? buffer.getReadPointer(1) : nullptr;
        _prepareSample(left, right, frames);
        if (_pause(pause))
            return true;
        callOut(m_owner)->analyzeSamples(left, right, frames, h + frames >= total);
        if (_pause(pause))
            return true;
        // Measured from the chunk's start, so the value begins at 0 and stays below 1 even for the
        // last chunk.
        if (EngineListener* listener = m_listener.get())
            callOut(listener)->setProgressValueWhileAnalysing(double(h) / double(total));
    }

    callOut(m_owner)->getBeatMarkersData(0, int(total / m_sampleRate.load() * 10.0 * 3.0));
    // Must be set before savePeakData(), which writes nothing without it.
    m_fullyLoaded = true;
    savePeakData();
    EngineListener* listener = m_listener.get();
    if (!m_samplerMode && callOut(m_owner)->getDeck() != -1 && listener != nullptr)
        callOut(listener)->fileLoaded(callOut(m_owner)->getDeck());
    return true;
}

// Copies the track into a raw file and plays from that copy. The streaming buffer is published
// while the file is still empty and learns after each chunk how many frames it may read.
bool DirectAccessSource::_loadFromCD()
{
    int start = 0;
    int length = 0;
    ReaderPtr reader = _openPlayableReader(start, length);
    if (!reader)
        return false;
    const double sampleRate = reader->sampleRate;

    m_rawFile = juce::File(getUniqueTempFileName(".raw"));
    std::unique_ptr<juce::FileOutputStream> raw(new juce::FileOutputStream(m_rawFile, kRawFileBufferBytes));
    if (!raw->openedOk()) {
        juce::Logger::writeToLog("Couldn't create " + m_rawFile.getFullPathName() + " to copy "
                                 + m_file.getFullPathName());
        raw.reset();
        // Forgetting the name leaves the destructor and unload() no file to delete.
        m_rawFile = juce::File();
        return false;
    }

    m_totalLength = length;
    callOut(m_owner)->fileLoading(m_file);
    callOut(m_owner)->setWaveformInfo(length, sampleRate);
    // The playback core plays nothing while the rate is 0: not before its bounds are set.
    callOut(m_owner)->setSourceSampleRate(sampleRate);
    m_sampleRate = sampleRate;
    callOut(m_owner)->loopAll();

    zem::refptr<AudioSource> source;
    try {
        source = new RawAudioSource(Pellor::Utils::fromJuceString(m_rawFile.getFullPathName()));
    } catch (const std::exception& e) {
        juce::Logger::writeToLog("Couldn't open " + m_rawFile.getFullPathName() + " -- " + juce::String(e.what()));
        return false;
    }
    zem::refptr<AudioStreamingBuffer> stream = _createSourceAndBuffer(source);
    if (!stream)
        return false;
    _publishBuffer(stream.get());

    const int samplesPerPeak = m_samplesPerPeak.load();
    // 256 * 2047 makes 524032 frames, about 12 seconds at 44100 Hz: the step in which the playable
    // part grows.
    const int chunk = samplesPerPeak * kCDChunkPeaks;
    const int channels = std::max(1, int(reader->numChannels));
    juce::AudioBuffer<float> buffer(channels, chunk);
    buffer.clear();
    _setLevelData({});
    if (auto* pellorReader = dynamic_cast<PellorAudioFormatReader*>(reader.get()))
        pellorReader->setMaxReadingBufferSize(chunk);

    CDPlayerImp* player = Pellor::Singleton<CDPlayerImp>::theInstance_;
    for (std::int64_t b = 0; b < length; b += chunk) {
        if (_shouldStop())
            return false;
        const int frames = int(std::min<std::int64_t>(chunk, length - b));
        if (player != nullptr) {
            // Held for one read at a time, so another deck copying from the drive gets its turn
            // between chunks.
            const juce::ScopedLock hold(player->lock());
            reader->read(&buffer, 0, frames, b + start, true, true);
        } else {
            reader->read(&buffer, 0, frames, b + start, true, true);
        }
        const float* left = buffer.getReadPointer(0);
        const float* right = channels > 1 ? buffer.getReadPointer(1) : nullptr;
        _prepareSample(left, right, frames);
        callOut(m_owner)->analyzeSamples(left, right, frames, b + frames == length);
        // A mono track is written to both channels, because the raw file holds interleaved stereo:
        // two 4-byte floats, so 8 bytes per frame.
        const float* second = right != nullptr ? right : left;
        for (int i = 0; i < frames; ++i) {
            raw->writeFloat(left[i]);
            raw->writeFloat(second[i]);
        }
        // Flushed before installMap() raises the readable length, or the streaming thread could
        // look for frames that are still in the stream's 32768-byte buffer.
        raw->flush();
        stream->installMap(int(b + frames), length);
    }

    callOut(m_owner)->getBeatMarkersData(0, int(length / sampleRate * 10.0 * 3.0));
    m_fullyLoaded = true;
    EngineListener* listener = m_listener.get();
    if (!m_samplerMode && callOut(m_owner)->getDeck() != -1 && listener != nullptr)
        callOut(listener)->fileLoaded(callOut(m_owner)->getDeck());
    return true;
}

void DirectAccessSource::_prepareSample(const float* left, const float* right, int frames)
{
    const int samplesPerPeak = m_samplesPerPeak.load();
    juce::MemoryOutputStream chunkLevels(256);
    {
        QMutexLocker lock(&m_levelLock);
        for (int first = 0; first < frames; first += samplesPerPeak) {
            // The last group may be short: 600 frames at 256 per level give groups of 256, 256 and
            // 88, each averaged over its own size. Stereo levels of 0.5 and 0.3 give 0.4; a mono
            // track keeps its one level.
            const int k = std::min(samplesPerPeak, frames - first);
            float level = channelLevel(left + first, k);
            if (right != nullptr)
                level = (level + channelLevel(right + first, k)) * 0.5f;
            chunkLevels.writeFloat(level);
            m_levelData.writeFloat(level);
        }
    }
    // Sent after the lock is released, so an owner that calls getLevelData() in reply does not
    // meet it held.
    callOut(m_owner)->sendWaveformData(chunkLevels);
}

void DirectAccessSource::_setLevelData(juce::MemoryBlock levels)
{
    // Clearing and writing under one lock keeps getLevelData() from seeing the levels half
    // replaced.
    QMutexLocker lock(&m_levelLock);
    m_levelData.reset();
    m_levelData.write(levels.getData(), levels.getSize());
}

juce::MemoryBlock DirectAccessSource::getLevelData() const
{
    QMutexLocker lock(&m_levelLock);
    return m_levelData.getMemoryBlock();
}

// Passes on tempo and path as one string: a tempo of 128 gives "128/" followed by the full path,
// so the first slash is the one that separates them.
void DirectAccessSource::_announceTempo()
{
    StringTranslator* translator = stringTranslatorOf(m_changedMetaDataFile.get());
    if (translator == nullptr)
        return;
    // Joined, not substituted: a path may itself contain "%1".
    const QString tempo = QStringLiteral("%1").arg(callOut(m_owner)->getCurrentTempo(), 0, 'g', -1);
    callOut(translator)->setString(tempo + QLatin1Char('/') + Pellor::Utils::fromJuceString(m_file.getFullPathName()));
}

void DirectAccessSource::_finishSampler(bool restored)
{
    if (!m_samplerMode)
        return;
    const int length = m_totalLength.load();
    if (m_givenTempo == -1.0 && !restored && length > 0) {
        // Takes the sample as four beats long: 88200 frames at 44100 Hz last 2 seconds, a beat 0.5
        // seconds, which makes 120 beats per minute. The test for length > 0 keeps out an empty
        // track, which would divide by zero.
        const double tempo = 60.0 / (length * 0.25 / m_sampleRate.load());
        callOut(m_owner)->setOriginalTempo(tempo);
        callOut(m_owner)->setTempo(tempo);
    }
    if (!restored) {
        if (m_givenTempo > 0.0) {
            callOut(m_owner)->setOriginalTempo(m_givenTempo);
            callOut(m_owner)->setTempo(m_givenTempo);
        }
        callOut(m_owner)->setFirstBarPosition(0);
        callOut(m_owner)->loopAll();
        // Saved again: _analyse() wrote the side file before the tempo and the first bar were set.
        savePeakData();
    }
}

void DirectAccessSource::savePeakData()
{
    // A half-analysed track must not reach the side file, where restorePeakData() would take it
    // for complete.
    if (m_owner == nullptr || !_switchIsOn(m_writeMetaData.get()) || !m_fullyLoaded || m_onCD)
        return;
    juce::MemoryOutputStream block(256);
    // The deck goes on with the analysis it holds; a folder that refuses its side files is said once.
    if (!callOut(m_owner)->savePeakData(&block)) {
        peakFileManager().reportAnalysisNotKept(m_file);
        return;
    }
    // The levels follow the owner's analysis in one block; restorePeakData() reads the two in the
    // same order.
    saveRMS(&block);
    try {
        if (!peakFileManager().writeAudioData(m_file, block.getMemoryBlock(), callOut(m_owner)->getAverageTempo()))
            peakFileManager().reportAnalysisNotKept(m_file);
    } catch (...) {
        qCDebug(lcEngine) << "We have not been able to write the TQD file!!!";
    }
}

// Writes the byte count and then the levels: 1000 levels make a count of 4000 and 4004 bytes in
// all. restoreRMS() relies on this layout.
void DirectAccessSource::saveRMS(juce::OutputStream* out)
{
    const juce::MemoryBlock levels = getLevelData();
    out->writeInt(int(levels.getSize()));
    out->write(levels.getData(), levels.getSize());
}

bool DirectAccessSource::restorePeakData()
{
    if (m_owner == nullptr || !_switchIsOn(m_readMetaData.get()))
        return false;
    int version = kDefaultTqdVersion;
    const juce::MemoryBlock block = peakFileManager().readAudioData(m_file, version);
    m_tqdVersion = version;
    if (block.getSize() == 0)
        return false;
    // Reads block in place, without a copy, so block must outlive the stream.
    juce::MemoryInputStream in(block, false);
    if (in.isExhausted())
        return false;
    // Must leave the stream right after the owner's part, where restoreRMS() expects its count.
    if (!callOut(m_owner)->restorePeakData(&in))
        return false;
    return restoreRMS(&in);
}

bool DirectAccessSource::restoreRMS(juce::InputStream* in)
{
    // Taken before readInt(), so it includes the 4 bytes of the count: with 4004 left, a count of
    // up to 4000 is accepted.
    const juce::int64 remaining = in->getNumBytesRemaining();
    const int bytes = in->readInt();
    // A damaged count would mean a loop or an allocation of gigabytes: analyse instead.
    if (remaining < 4 || bytes < 0 || bytes > remaining - 4) {
        juce::Logger::writeToLog("Damaged level data in the side file of " + m_file.getFullPathName()
                                 + ", the track is analysed again");
        return false;
    }
    juce::MemoryOutputStream levels(256);
    for (int i = 0; i < bytes / 4; ++i)
        levels.writeFloat(in->readFloat());
    _setLevelData(levels.getMemoryBlock());
    if (m_owner != nullptr)
        callOut(m_owner)->sendWaveformData(levels);
    return true;
}

// The order matters: the loader ends before anything is saved or cleared, savePeakData() still
// needs m_file and m_fullyLoaded, and the buffer is withdrawn before the raw file behind it is
// deleted.
void DirectAccessSource::unload(bool savePeaks)
{
    stop();
    m_preparedBuffer.reset();
    m_preparedSource.reset();
    if (m_fullyLoaded && !m_samplerMode && !m_onCD && savePeaks)
        savePeakData();
    _publishBuffer(nullptr);
    if (m_onCD) {
        if (m_rawFile.existsAsFile())
            m_rawFile.deleteFile();
        m_rawFile = juce::File();
    }
    m_fullyLoaded = false;
    const std::lock_guard<std::mutex> guard(m_fileLock);
    m_file = juce::File();
}

juce::File DirectAccessSource::getFile() const
{
    const std::lock_guard<std::mutex> guard(m_fileLock);
    return m_file;
}

juce::File DirectAccessSource::getRawFile() const
{
    return m_rawFile;
}

zem::refptr<AudioStreamingBuffer> DirectAccessSource::getCachedStream() const
{
    // The returned reference is taken while the lock is held, so _publishBuffer() cannot swap the
    // buffer out and release it between the load and the addRef.
    std::lock_guard<std::mutex> lock(m_publishLock);
    return m_streamingBuffer.load();
}

void DirectAccessSource::readInterpolatedStereoSample(double position, bool reverse, int&, double& left, double& right)
{
    AudioStreamingBuffer* buffer = _takeReaderBuffer();
    if (buffer == nullptr) {
        left = right = 0.0;
        return;
    }
    buffer->getInterpolatedValueAt(position, reverse, _engineQuality(), left, right);
}

const float* DirectAccessSource::getBufferAt(bool rightChannel, int frame, int count)
{
    // Two references are at play: m_readerBuffer follows the published buffer, while
    // m_windowBuffer keeps the one whose samples are in the caller's hands.
    AudioStreamingBuffer* buffer = _takeReaderBuffer();
    const float* samples = nullptr;
    if (buffer != nullptr) {
        AudioStreamingBuffer::BlockPtr window = buffer->getBufferAt(frame, count);
        if (window)
            samples = buffer->samplesOf(window, rightChannel, frame);
    }
    // The samples handed out live in this buffer: it stays until a call returns null.
    _hold(m_windowBuffer, samples != nullptr ? buffer : nullptr);
    return samples;
}

// Goes through getCachedStream(), which takes a reference under the lock, because m_readerBuffer
// belongs to the reading thread. Without a published buffer the marker is dropped.
void DirectAccessSource::createSpecialBufferAt(int frame, int kind)
{
    zem::refptr<AudioStreamingBuffer> buffer = getCachedStream();
    if (buffer)
        buffer->setMarker(kind, frame);
}
