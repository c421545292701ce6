/*
 * Loads a track for a deck and serves its samples to the audio thread. loadFile sets up the job
 * and run does it: files are streamed directly, while CD tracks are copied to a raw temporary file
 * that is published before the copy is complete. Both paths publish an AudioStreamingBuffer,
 * compute levels and feed the owner's analysis, which a file skips when its side file restores the
 * results. Loader and reader meet in m_streamingBuffer and the m_readerPass counter, so the reader
 * picks up a buffer without a lock. unload stops the loader before it saves and lets go.
 */
#include "engine/deck/DirectAccessSource.h"

#include "audiofiles/decoding/PellorAudioFormatReader.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "engine/core/EngineListener.h"
#include "engine/deck/CDPlayerImp.h"
#include "engine/deck/CompressedAudioSource.h"
#include "engine/deck/DecoderChoice.h"
#include "engine/deck/RawAudioSource.h"
#include "foundation/base/PellorSingleton.h"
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

StringTranslator* stringTranslatorOf(Property* property)
{
    return property != nullptr ? dynamic_cast<StringTranslator*>(property->translator()) : nullptr;
}

/** The level of k frames of one channel: the root of the mean square, squares taken in
    single precision and summed in double. */
float channelLevel(const float* samples, int k)
{
    // For samples 0.5 and -0.5 the squares add up to 0.5, the mean is 0.25 and the level 0.5. k
    // must be above zero, which the loop in _prepareSample ensures.
    double sum = 0.0;
    for (int i = 0; i < k; ++i) {
        const float square = samples[i] * samples[i];
        sum += double(square);
    }
    return std::sqrt(float(sum) / float(k));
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
    // Without a listener or a map the property pointers stay null. _switchIsOn then reports off,
    // so side files are neither read nor written.
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    if (map == nullptr)
        return;
    // The properties have to be in their members before the first addObserver, because
    // stateChanged recognises a property by comparing it with them.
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

// The loader thread has to end first, because it publishes buffers and writes the raw file that
// the next steps drop. The raw file is deleted here if no unload has done so.
DirectAccessSource::~DirectAccessSource()
{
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
    for (Property* property : {m_waveformDisplaySampling.get(), m_peakFileVersionNumber.get(), m_sliceLoadingDivisor.get()})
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

// A refused file is turned away before stop, so this object's current track and loader stay as
// they were. Files on a CD drive skip the isAudioFile test.
void DirectAccessSource::loadFile(const juce::File& file, bool sampler, double tempo, bool threaded, int startPosition)
{
    bool onCD = false;
    int drive = -1;
    int track = -1;
    if (zem::audiocd::isOnCDRomDrive(file)) {
        onCD = true;
        CDPlayerImp* player = Pellor::Singleton<CDPlayerImp>::theInstance_;
        // With both at -1 the track could not be looked up. _getAudioFormatReader then opens the
        // file through the ordinary decoders, while m_onCD still makes run take the copying path.
        if (player == nullptr || !player->getCDTrack(file, drive, track))
            drive = track = -1;
    } else if (!isAudioFile(file)) {
        if (m_owner != nullptr)
            m_owner->abortingFileLoading();
        return;
    }

    // The loader reads the fields below without a lock, so it has to be gone before they change,
    // and they must be set before the new thread starts.
    stop();
    m_onCD = onCD;
    m_cdDrive = drive;
    m_cdTrack = track;
    m_file = file;
    m_samplerMode = sampler;
    m_givenTempo = tempo;
    m_threaded = threaded;
    m_startPosition = startPosition;
    m_fullyLoaded = false;
    // Unthreaded, the whole load, including the pauses in _analyse, happens inside this call.
    if (threaded)
        startThread(-2);
    else
        run();
}

void DirectAccessSource::stop()
{
    stopThread(-1);
}

void DirectAccessSource::run()
{
    if (m_owner == nullptr)
        return;
    // The destructor needs this id to clear the loader's message queue. An unthreaded load records
    // nothing, because the queue of the caller's thread must stay.
    if (m_threaded)
        m_loaderThreadId = QThread::currentThreadId();
    m_owner->setGranularity(m_samplesPerPeak.load());
    const bool loaded = m_onCD ? _loadFromCD() : _loadFile();
    if (!loaded)
        m_owner->abortingFileLoading();
}

bool DirectAccessSource::_shouldStop() const
{
    return m_threaded && threadShouldStop();
}

// True means the load should end, because the sleep was interrupted or a stop was requested
// meanwhile. The interruption is swallowed here, so callers have to act on the result.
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

// A plain sleep: a stop request does not cut it short, unlike _pause in a threaded load.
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

// Also fills start and length, in frames, unless it returns null. For a file, start is 0. A CD
// track that starts at 1000, with the next one at 5000, gives start 1000 and length 4000, and
// callers add start to their read positions.
DirectAccessSource::ReaderPtr DirectAccessSource::_getAudioFormatReader(int& start, int& length)
{
    ReaderPtr reader;
    if (!m_onCD || m_cdDrive == -1) {
        reader.reset(createSourceForAudioFile(m_file));
        if (!reader)
            return nullptr;
        start = 0;
        // The reader counts in 64 bits, the rest of the class in int. A longer file is cut at
        // 2147483647 frames instead of wrapping to a negative length.
        length = int(std::min<juce::int64>(reader->lengthInSamples, std::numeric_limits<int>::max()));
        return reader;
    }
    CDPlayerImp* player = Pellor::Singleton<CDPlayerImp>::theInstance_;
    std::shared_ptr<zem::audiocd::AudioCDReader> cd = player != nullptr ? player->getReaderForCDPlayer(m_cdDrive) : nullptr;
    if (!cd)
        return nullptr;
    start = cd->getPositionOfTrackStart(m_cdTrack);
    length = cd->getPositionOfTrackStart(m_cdTrack + 1) - start;
    return cd;
}

DirectAccessSource::ReaderPtr DirectAccessSource::_openPlayableReader(int& start, int& length)
{
    ReaderPtr reader = _getAudioFormatReader(start, length);
    // The negated comparison refuses a NaN sample rate as well. The rate serves as a divisor
    // later. A length of zero passes.
    if (reader && (!(reader->sampleRate > 0.0) || length < 0)) {
        juce::Logger::writeToLog("Couldn't load " + m_file.getFullPathName() + " -- no sample rate or length");
        return nullptr;
    }
    return reader;
}

// Swaps the published buffer, where null withdraws it, and returns once the reader can no longer
// be about to touch the old one. The lock keeps publishers and getCachedStream apart; the reader
// stays out of it.
void DirectAccessSource::_publishBuffer(AudioStreamingBuffer* buffer)
{
    AudioStreamingBuffer* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_publishLock);
        if (buffer != nullptr)
            buffer->addRef();
        old = m_streamingBuffer.exchange(buffer, std::memory_order_seq_cst);
        // A reader that saw the old buffer takes its own reference before its pass ends;
        // one that starts later sees the new one.
        const unsigned pass = m_readerPass.load(std::memory_order_seq_cst);
        if ((pass & 1u) != 0)
            while (m_readerPass.load(std::memory_order_acquire) == pass)
                std::this_thread::yield();
    }
    // Released outside the lock, since dropping a last reference can set off the buffer's
    // teardown.
    if (old != nullptr)
        old->release();
}

// For one reader thread at a time: m_readerBuffer changes without a lock, and a second reader
// would upset the odd and even count. The returned pointer is borrowed and lasts until a later
// call finds another buffer published.
AudioStreamingBuffer* DirectAccessSource::_takeReaderBuffer()
{
    m_readerPass.fetch_add(1, std::memory_order_seq_cst);
    AudioStreamingBuffer* published = m_streamingBuffer.load(std::memory_order_seq_cst);
    AudioStreamingBuffer* dropped = nullptr;
    if (published != m_readerBuffer) {
        // This reference must be taken before the second increment, which is what allows
        // _publishBuffer to release its own.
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

// On success the source and the buffer are both in place. When memory runs out both are cleared,
// so the reader gets silence instead of the previous track.
bool DirectAccessSource::_createSourceAndBuffer(zem::refptr<AudioSource> source)
{
    try {
        zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source));
        m_source = source;
        _publishBuffer(buffer.get());
        return true;
    } catch (const std::bad_alloc&) {
        juce::Logger::writeToLog("Not enough memory to stream " + m_file.getFullPathName());
    }
    m_source.reset();
    _publishBuffer(nullptr);
    return false;
}

// The stream is published before the analysis, so samples can be read while levels are still being
// computed. False makes run report an aborted load; a stop during the analysis counts as true.
bool DirectAccessSource::_loadFile()
{
    const bool engineQuality = _engineQuality();
    int start = 0;
    int length = 0;
    ReaderPtr reader = _openPlayableReader(start, length);
    if (!reader)
        return false;
    const double sampleRate = reader->sampleRate;
    m_sampleRate = sampleRate;
    m_totalLength = length;

    m_owner->setNextReadPosition(m_startPosition);
    m_owner->fileLoading(m_file);
    m_owner->setWaveformInfo(length, sampleRate);
    m_owner->setSourceSampleRate(sampleRate);
    m_owner->loopAll();

    if (!_createSourceAndBuffer(new CompressedAudioSource(Pellor::Utils::fromJuceString(m_file.getFullPathName()))))
        return false;
    // The whole length is installed at once because the file already exists in full. _loadFromCD
    // extends the map chunk by chunk instead.
    getCachedStream()->installMap(length);

    const bool restored = restorePeakData();
    if (restored) {
        m_fullyLoaded = true;
        m_owner->getBeatMarkersData(0, int(length / sampleRate * 10.0 * 3.0));
        EngineListener* listener = m_listener.get();
        if (!m_samplerMode && m_owner->getDeck() != -1 && listener != nullptr)
            listener->fileLoaded(m_owner->getDeck());
    } else {
        if (EngineListener* listener = m_listener.get())
            listener->resetQuickCues(m_owner->getDeck());
        if (!_analyse(engineQuality))
            return false;
        if (!m_fullyLoaded)
            return true; // stopped on the way: quietly
    }
    _announceTempo();
    _finishSampler(restored);
    return true;
}

// Returns false when the file cannot be opened again. A stop returns true with m_fullyLoaded still
// false, which is how _loadFile tells the two apart.
bool DirectAccessSource::_analyse(bool engineQuality)
{
    const int samplesPerPeak = m_samplesPerPeak.load();
    // With 256 frames per level and a divisor of 64, 65510 / 64 gives 1023 and a chunk of 261888
    // frames. A divisor above 65510 would give zero and a loop that never advances, hence the
    // minimum of one level. A whole multiple of samplesPerPeak keeps levels from straddling two
    // chunks.
    const int chunk = std::max(samplesPerPeak * int(kSliceFrames / std::max(m_sliceDivisor.load(), 1u)), samplesPerPeak);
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
    // _prepareSample appends, so levels of an earlier track have to go first.
    _setLevelData({});

    if (_shouldStop())
        return true;
    // Three pauses per chunk spread the work out: at least 900 ms a chunk at the slow setting, 150
    // ms with engine quality on. They are also the points in the loop where a stop takes effect.
    const int pause = engineQuality ? kFastPauseMs : kSlowPauseMs;
    const int total = m_totalLength.load();
    // h is 64-bit because h + chunk can pass the int range near the end of a very long track. With
    // a total of 1000000 and chunks of 261888, the fourth chunk starts at 785664 and holds 214336
    // frames.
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
        m_owner->analyzeSamples(left, right, frames, h + frames >= total);
        if (_pause(pause))
            return true;
        if (EngineListener* listener = m_listener.get())
            listener->setProgressValueWhileAnalysing(double(h) / double(total));
    }

    m_owner->getBeatMarkersData(0, int(total / m_sampleRate.load() * 10.0 * 3.0));
    // Has to be set before savePeakData, which writes nothing while the flag is false.
    m_fullyLoaded = true;
    savePeakData();
    EngineListener* listener = m_listener.get();
    if (!m_samplerMode && m_owner->getDeck() != -1 && listener != nullptr)
        listener->fileLoaded(m_owner->getDeck());
    return true;
}

// Side files play no part here: the levels are computed on every load, and savePeakData refuses CD
// tracks.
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
        juce::Logger::writeToLog("Couldn't create " + m_rawFile.getFullPathName() + " to copy " + m_file.getFullPathName());
        raw.reset();
        m_rawFile = juce::File();
        return false;
    }

    m_sampleRate = sampleRate;
    m_totalLength = length;
    m_owner->fileLoading(m_file);
    m_owner->setWaveformInfo(length, sampleRate);
    m_owner->setSourceSampleRate(sampleRate);
    m_owner->loopAll();

    // The source is opened on the still empty file, so the stream is published before copying
    // begins. installMap is then told after each chunk how far the copy has come.
    zem::refptr<AudioSource> source;
    try {
        source = new RawAudioSource(Pellor::Utils::fromJuceString(m_rawFile.getFullPathName()));
    } catch (const std::exception& e) {
        juce::Logger::writeToLog("Couldn't open " + m_rawFile.getFullPathName() + " -- " + juce::String(e.what()));
        return false;
    }
    if (!_createSourceAndBuffer(source))
        return false;

    const int samplesPerPeak = m_samplesPerPeak.load();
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
            // The CD reader belongs to the player and is shared, so its lock is held for the read,
            // but not during analysis and writing.
            const juce::ScopedLock hold(player->lock());
            reader->read(&buffer, 0, frames, b + start, true, true);
        } else {
            reader->read(&buffer, 0, frames, b + start, true, true);
        }
        const float* left = buffer.getReadPointer(0);
        const float* right = channels > 1 ? buffer.getReadPointer(1) : nullptr;
        _prepareSample(left, right, frames);
        m_owner->analyzeSamples(left, right, frames, b + frames == length);
        // The raw file holds interleaved stereo floats, 8 bytes a frame. A mono track is written
        // to both sides.
        const float* second = right != nullptr ? right : left;
        for (int i = 0; i < frames; ++i) {
            raw->writeFloat(left[i]);
            raw->writeFloat(second[i]);
        }
        // Flushing has to precede installMap, or the map would cover frames still waiting in the
        // output buffer.
        raw->flush();
        getCachedStream()->installMap(int(b + frames), length);
    }

    m_owner->getBeatMarkersData(0, int(length / sampleRate * 10.0 * 3.0));
    m_fullyLoaded = true;
    EngineListener* listener = m_listener.get();
    if (!m_samplerMode && m_owner->getDeck() != -1 && listener != nullptr)
        listener->fileLoaded(m_owner->getDeck());
    return true;
}

// With 256 frames per level, 1000 frames give four levels, the last from 232 frames. Stereo levels
// are averaged: 0.2 and 0.6 give 0.4. The lock guards m_levelData; the owner gets its own copy of
// the chunk's levels after the lock is dropped.
void DirectAccessSource::_prepareSample(const float* left, const float* right, int frames)
{
    const int samplesPerPeak = m_samplesPerPeak.load();
    juce::MemoryOutputStream chunkLevels(256);
    {
        QMutexLocker lock(&m_levelLock);
        for (int first = 0; first < frames; first += samplesPerPeak) {
            const int k = std::min(samplesPerPeak, frames - first);
            float level = channelLevel(left + first, k);
            if (right != nullptr)
                level = (level + channelLevel(right + first, k)) * 0.5f;
            chunkLevels.writeFloat(level);
            m_levelData.writeFloat(level);
        }
    }
    m_owner->sendWaveformData(chunkLevels);
}

void DirectAccessSource::_setLevelData(juce::MemoryBlock levels)
{
    // Clearing and refilling under one lock means getLevelData sees the old levels or the new
    // ones, but no gap between them.
    QMutexLocker lock(&m_levelLock);
    m_levelData.reset();
    m_levelData.write(levels.getData(), levels.getSize());
}

juce::MemoryBlock DirectAccessSource::getLevelData() const
{
    QMutexLocker lock(&m_levelLock);
    return m_levelData.getMemoryBlock();
}

// Tempo and path go out as one string: 120 and /a.wav give 120//a.wav. A tempo holds no slash, so
// the first one is the separator.
void DirectAccessSource::_announceTempo()
{
    StringTranslator* translator = stringTranslatorOf(m_changedMetaDataFile.get());
    if (translator == nullptr)
        return;
    // Joined, not substituted: a path may itself contain "%1".
    const QString tempo = QStringLiteral("%1").arg(m_owner->getCurrentTempo(), 0, 'g', -1);
    translator->setString(tempo + QLatin1Char('/') + Pellor::Utils::fromJuceString(m_file.getFullPathName()));
}

void DirectAccessSource::_finishSampler(bool restored)
{
    if (!m_samplerMode)
        return;
    const int length = m_totalLength.load();
    // Without restored data, a given tempo of -1 means the length is taken as four beats: 88200
    // frames at 44100 Hz last 2 seconds, a beat 0.5 seconds, which makes 120 BPM. Other values of
    // zero or below leave the owner's tempo alone.
    if (m_givenTempo == -1.0 && !restored && length > 0) {
        const double tempo = 60.0 / (length * 0.25 / m_sampleRate.load());
        m_owner->setOriginalTempo(tempo);
        m_owner->setTempo(tempo);
    }
    if (!restored) {
        if (m_givenTempo > 0.0) {
            m_owner->setOriginalTempo(m_givenTempo);
            m_owner->setTempo(m_givenTempo);
        }
        m_owner->setFirstBarPosition(0);
        m_owner->loopAll();
        // Saves again because _analyse saved before the tempo and the first bar were set here.
        savePeakData();
    }
}

// The owner's data comes first in the block, then the levels, and restorePeakData depends on that
// order. A failed write is logged and the track stays loaded.
void DirectAccessSource::savePeakData()
{
    if (m_owner == nullptr || !_switchIsOn(m_writeMetaData.get()) || !m_fullyLoaded || m_onCD)
        return;
    juce::MemoryOutputStream block(256);
    if (!m_owner->savePeakData(&block))
        return;
    saveRMS(&block);
    try {
        peakFileManager().writeAudioData(m_file, block.getMemoryBlock(), m_owner->getAverageTempo());
    } catch (...) {
        qDebug() << "We have not been able to write the TQD file!!!";
    }
}

void DirectAccessSource::saveRMS(juce::OutputStream* out)
{
    const juce::MemoryBlock levels = getLevelData();
    // The count is in bytes, not levels: 1000 levels are stored as 4000.
    out->writeInt(int(levels.getSize()));
    out->write(levels.getData(), levels.getSize());
}

// False at any step sends _loadFile to _analyse, even when the owner's part was restored and just
// the levels were damaged.
bool DirectAccessSource::restorePeakData()
{
    if (m_owner == nullptr || !_switchIsOn(m_readMetaData.get()))
        return false;
    int version = kDefaultTqdVersion;
    const juce::MemoryBlock block = peakFileManager().readAudioData(m_file, version);
    m_tqdVersion = version;
    if (block.getSize() == 0)
        return false;
    juce::MemoryInputStream in(block, false);
    if (in.isExhausted())
        return false;
    if (!m_owner->restorePeakData(&in))
        return false;
    return restoreRMS(&in);
}

bool DirectAccessSource::restoreRMS(juce::InputStream* in)
{
    // Taken before the count is read, so it includes the count's own 4 bytes. With 4004 remaining,
    // a count of up to 4000 bytes, or 1000 levels, is accepted.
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
        m_owner->sendWaveformData(levels);
    return true;
}

// The loader has to stop first, or it could publish again after the buffer is withdrawn. Saving
// must come before m_file is cleared, because the side file is found through it. _finishSampler
// does the saving for sampler tracks.
void DirectAccessSource::unload(bool savePeaks)
{
    stop();
    if (m_fullyLoaded && !m_samplerMode && !m_onCD && savePeaks)
        savePeakData();
    // The reader may keep the old buffer alive through m_readerBuffer until its next call.
    _publishBuffer(nullptr);
    if (m_onCD) {
        if (m_rawFile.existsAsFile())
            m_rawFile.deleteFile();
        m_rawFile = juce::File();
    }
    m_fullyLoaded = false;
    m_file = juce::File();
}

juce::File DirectAccessSource::getFile() const
{
    return m_file;
}

juce::File DirectAccessSource::getRawFile() const
{
    return m_rawFile;
}

// The lock covers both loading the pointer and taking the reference. Without it, _publishBuffer
// could release the buffer between the two.
zem::refptr<AudioStreamingBuffer> DirectAccessSource::getCachedStream() const
{
    std::lock_guard<std::mutex> lock(m_publishLock);
    return m_streamingBuffer.load();
}

// Yields silence while nothing is published. Every call looks up the current buffer, so a track
// change takes effect with the next sample.
void DirectAccessSource::readInterpolatedStereoSample(double position, bool reverse, int&, double& left,
                                                      double& right)
{
    AudioStreamingBuffer* buffer = _takeReaderBuffer();
    if (buffer == nullptr) {
        left = right = 0.0;
        return;
    }
    buffer->getInterpolatedValueAt(position, reverse, _engineQuality(), left, right);
}

// Uses m_readerBuffer as readInterpolatedStereoSample does, so both belong on the same reader
// thread. Callers must check for null, which means no buffer or no window for that range.
const float* DirectAccessSource::getBufferAt(bool rightChannel, int frame, int count)
{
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

// Takes a counted reference through getCachedStream instead of _takeReaderBuffer. This leaves the
// reader's state alone and keeps the buffer alive through setMarker even if the track changes
// meanwhile.
void DirectAccessSource::createSpecialBufferAt(int frame, int kind)
{
    zem::refptr<AudioStreamingBuffer> buffer = getCachedStream();
    if (buffer)
        buffer->setMarker(kind, frame);
}
