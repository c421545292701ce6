#include "engine/master/BackgroundRecorder.h"

#include "engine/master/Recorder.h"
#include "foundation/utils/PellorUtils.h"

#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The ring holds a second at the output rate, and never less than 44100 frames: a writer
// held up that long by the disk loses nothing.
constexpr int minimumRingFrames = 44100;
// Pieces written while no block size is known.
constexpr int defaultChunkFrames = 4096;
constexpr int streamBufferBytes = 32768;
constexpr long wakeUpTimeoutNs = 100 * 1000 * 1000;
// The header's sizes are written when the file closes; a program killed before that would
// leave a file that reads as empty, so they are brought up to date this often meanwhile.
constexpr std::chrono::milliseconds headerRefreshInterval {1000};

/** A master sample as a 32-bit integer; the 16-bit writer keeps its upper half, so 1.0
    becomes 32767 and -1.0 -32768. Out-of-range values saturate; no number becomes 0. */
int toInteger(double v)
{
    if (v >= 1.0)
        return std::numeric_limits<int>::max();
    const double scaled = v * 2147483647.0;
    if (scaled > -2147483648.0)
        return int(scaled); // truncated toward zero
    return std::isnan(scaled) ? 0 : std::numeric_limits<int>::min();
}

std::uint32_t littleEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool writeLittleEndian32(int fd, off_t at, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return ::pwrite(fd, bytes, sizeof(bytes), at) == ssize_t(sizeof(bytes));
}

/** Makes the header of a RIFF WAV file whose writes failed part-way tell the whole frames
    that reached the disk: the writer counted samples still in its buffer when the disk
    filled, and a part of a frame may have been written. Needs no new space on the disk:
    it rewrites two sizes and cuts the file. False (logged) when it cannot. */
bool fitHeaderToTheFile(const juce::File& file)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        juce::Logger::writeToLog("Recorder: cannot reopen " + file.getFullPathName() + " to mend its header");
        return false;
    }
    struct stat status;
    unsigned char head[4096];
    const ssize_t read = ::fstat(fd, &status) == 0 ? ::pread(fd, head, sizeof(head), 0) : -1;
    bool mended = false;
    if (read >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        std::uint32_t frameBytes = 0;
        for (std::int64_t at = 12; at + 8 <= read;) {
            const std::uint32_t size = littleEndian32(head + at + 4);
            if (std::memcmp(head + at, "fmt ", 4) == 0 && at + 22 <= read)
                frameBytes = std::uint32_t(head[at + 20]) | std::uint32_t(head[at + 21]) << 8;
            if (std::memcmp(head + at, "data", 4) == 0) {
                if (frameBytes == 0)
                    break;
                const std::int64_t start = at + 8;
                const std::int64_t available = std::max<std::int64_t>(0, std::int64_t(status.st_size) - start);
                const std::int64_t dataBytes =
                    std::min<std::int64_t>(available, 0xffffffffLL - start) / frameBytes * frameBytes;
                mended = (std::int64_t(status.st_size) == start + dataBytes || ::ftruncate(fd, start + dataBytes) == 0)
                    && writeLittleEndian32(fd, off_t(at + 4), std::uint32_t(dataBytes))
                    && writeLittleEndian32(fd, 4, std::uint32_t(start + dataBytes - 8));
                if (mended)
                    juce::Logger::writeToLog("Recorder: " + file.getFullPathName() + " keeps the "
                                             + juce::String(dataBytes / frameBytes) + " frames that reached the disk");
                break;
            }
            at += 8 + std::int64_t(size) + (size & 1);
        }
    }
    ::close(fd);
    if (!mended)
        juce::Logger::writeToLog("Recorder: the header of " + file.getFullPathName() + " could not be mended");
    return mended;
}

} // namespace

BackgroundRecorder::BackgroundRecorder(bool floatSamples, Recorder* owner)
    : PellorThread(8, -1)
    , m_owner(owner)
    , m_floatSamples(floatSamples)
{
}

BackgroundRecorder::~BackgroundRecorder()
{
    {
        const std::lock_guard<std::mutex> lock(m_controlLock);
        _finishFile();
        m_deckSourceToLoad = nullptr;
    }
}

void BackgroundRecorder::setBufferSize(int n)
{
    m_blockSize.store(std::max(0, n), std::memory_order_relaxed);
}

void BackgroundRecorder::setSampleRate(double sampleRate)
{
    if (sampleRate > 0.0 && sampleRate < 1e7)
        m_sampleRate.store(sampleRate, std::memory_order_relaxed);
}

void BackgroundRecorder::setOutputFile(const juce::File& file)
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    m_outputFile = file;
}

bool BackgroundRecorder::isFileOpen() const
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    return m_fileWriter != nullptr;
}

void BackgroundRecorder::startRecording()
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    // A recording under way is completed rather than cut off; a failure of it that the
    // idle tick has not reported yet belongs to it and must not stop the new one.
    _finishFile();
    m_closeRequested.store(false);
    m_abortPending.store(false);
    m_startRequested.store(true);
}

void BackgroundRecorder::stopRecording()
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    m_startRequested.store(false);
    _finishFile();
}

void BackgroundRecorder::stopRecordingAndLoad(TimeStretchableAudioSource* source, bool loop, double position)
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    m_startRequested.store(false);
    _finishFile();
    m_deckSourceToLoad = source;
    m_loopAfterLoad = loop;
    m_loadPosition = position;
    m_closeRequested.store(true);
}

void BackgroundRecorder::idle()
{
    zem::refptr<TimeStretchableAudioSource> toLoad;
    bool loop = false;
    double position = 0.0;
    juce::File file;
    {
        const std::lock_guard<std::mutex> lock(m_controlLock);
        if (m_closeRequested.exchange(false)) {
            _finishFile();
            toLoad = std::move(m_deckSourceToLoad);
            loop = m_loopAfterLoad;
            m_loopAfterLoad = false;
            position = m_loadPosition;
            file = m_outputFile;
        }
    }
    // Outside the lock: the deck's notifications may lead back to the recorder's commands.
    if (toLoad) {
        toLoad->loadFile(file, true, loop ? position : -1.0, true, 0);
        toLoad->setLoopActive(loop, true, true);
        toLoad->setLock(true);
    }

    bool failed = false;
    {
        const std::lock_guard<std::mutex> lock(m_controlLock);
        if (m_startRequested.exchange(false))
            failed = !_openFile();
        if (m_abortPending.exchange(false))
            failed = true;
    }
    // Outside the lock, since the owner's listener answers by stopping the recording.
    if (failed && m_owner != nullptr)
        m_owner->abortRecording();
}

bool BackgroundRecorder::_openFile()
{
    const juce::File file = m_outputFile;
    const juce::String path = file.getFullPathName();
    // deleteFile() would remove an empty folder of that name: a folder is never replaced.
    if (file.isDirectory() || !file.deleteFile()) {
        juce::Logger::writeToLog("Couldn't open the file for recording");
        return false;
    }
    std::unique_ptr<juce::FileOutputStream> stream = file.createOutputStream(streamBufferBytes);
    m_fileWriter.reset();
    m_stream = nullptr;
    if (stream == nullptr) {
        juce::Logger::writeToLog("Couldn't create output file: " + path);
        return false;
    }
    const double rate = m_sampleRate.load(std::memory_order_relaxed);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        m_format.createWriterFor(stream.get(), rate, 2, m_floatSamples ? 32 : 16, juce::StringPairArray(), 0));
    if (writer == nullptr) {
        juce::Logger::writeToLog("Couldn't create formatwriter for: " + path);
        return false;
    }
    m_stream = stream.release(); // the writer owns it now

    // The writer thread is stopped and the ring closed: both may be resized here.
    const int block = m_blockSize.load(std::memory_order_relaxed);
    const size_t chunk = size_t(block > 0 ? block : defaultChunkFrames);
    if (m_chunkLeft.size() != chunk) {
        for (std::vector<double>* array : {&m_chunkLeft, &m_chunkRight})
            std::vector<double>(chunk).swap(*array);
        for (std::vector<int>* array : {&m_integerLeft, &m_integerRight})
            std::vector<int>(chunk).swap(*array);
        for (std::vector<float>* array : {&m_floatLeft, &m_floatRight})
            std::vector<float>(chunk).swap(*array);
    }
    const int capacity = std::max({minimumRingFrames, int(std::ceil(rate)), 4 * block});
    if (m_ring.capacity() != capacity)
        m_ring.allocate(capacity);
    else
        m_ring.clear();

    m_fileWriter = std::move(writer);
    m_openedFile = file;
    m_framesSinceRefresh = 0;
    m_lastRefresh = std::chrono::steady_clock::now();
    m_refreshFailed = false;
    m_finishRequested.store(false);
    m_writeFailed.store(false);
    m_wakeUp.clear();
    try {
        startThread(-2);
    } catch (const boost::thread_resource_error&) {
        juce::Logger::writeToLog("Couldn't start the recorder's writer thread for: " + path);
        m_fileWriter.reset();
        m_stream = nullptr;
        return false;
    }
    m_ring.open();
    return true;
}

void BackgroundRecorder::_finishFile()
{
    m_ring.close();
    if (isThreadRunning()) {
        m_finishRequested.store(true);
        wakeWriter();
        stopThread(-1);
    }
    // A stop right after the start can end the thread before run() began: what it did
    // not write is written here.
    if (m_fileWriter != nullptr && !m_writeFailed.load()) {
        _drain();
        _logDroppedFrames();
    }
    // Deleting the writer writes the header's final sizes.
    const bool mend = m_fileWriter != nullptr && m_writeFailed.load();
    m_fileWriter.reset();
    m_stream = nullptr;
    if (mend)
        fitHeaderToTheFile(m_openedFile);
}

void BackgroundRecorder::run()
{
    Pellor::Utils::setCurrentThreadName("Recorder");
    for (;;) {
        // Read before writing: once it is set, every frame the audio thread will ever pass
        // to this recording is in the ring.
        const bool finishing = m_finishRequested.load() || threadShouldStop();
        const bool written = _drain();
        _logDroppedFrames();
        if (!written || finishing)
            return;
        if (!_refreshHeaderIfDue())
            return;
        _waitForFrames();
    }
}

void BackgroundRecorder::_logDroppedFrames()
{
    if (const std::int64_t dropped = m_ring.takeDroppedCount())
        juce::Logger::writeToLog("Recorder: " + juce::String(dropped)
                                 + " frames dropped, the file was not written fast enough");
}

bool BackgroundRecorder::_drain()
{
    const int chunk = int(m_chunkLeft.size());
    for (;;) {
        const int k = m_ring.read(m_chunkLeft.data(), m_chunkRight.data(), chunk);
        if (k == 0)
            return true;
        if (m_fileWriter == nullptr)
            continue;
        bool written = false;
        if (m_floatSamples) {
            for (int i = 0; i < k; ++i) {
                m_floatLeft[size_t(i)] = float(m_chunkLeft[size_t(i)]);
                m_floatRight[size_t(i)] = float(m_chunkRight[size_t(i)]);
            }
            // A float file's writer takes the bits of the floats through its integer interface.
            const float* channels[3] = {m_floatLeft.data(), m_floatRight.data(), nullptr};
            written = m_fileWriter->write(reinterpret_cast<const int**>(channels), k);
        } else {
            for (int i = 0; i < k; ++i) {
                m_integerLeft[size_t(i)] = toInteger(m_chunkLeft[size_t(i)]);
                m_integerRight[size_t(i)] = toInteger(m_chunkRight[size_t(i)]);
            }
            const int* channels[3] = {m_integerLeft.data(), m_integerRight.data(), nullptr};
            written = m_fileWriter->write(channels, k);
        }
        // The stream buffers: a write the system refused on an earlier flush shows in its status.
        if (!written || m_stream->getStatus().failed()) {
            _stopOnFailedWrite();
            return false;
        }
        m_framesSinceRefresh += k;
    }
}

void BackgroundRecorder::_stopOnFailedWrite()
{
    juce::Logger::writeToLog("Error writing to recorder file");
    m_writeFailed.store(true);
    m_ring.close();
    m_closeRequested.store(true);
    m_abortPending.store(true);
}

bool BackgroundRecorder::_refreshHeaderIfDue()
{
    if (m_fileWriter == nullptr || m_framesSinceRefresh == 0)
        return true;
    // Counted in frames as well as in time: a render faster than real time is covered too.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastRefresh < headerRefreshInterval && double(m_framesSinceRefresh) < m_fileWriter->getSampleRate())
        return true;
    m_framesSinceRefresh = 0;
    m_lastRefresh = now;
    // The WAV writer rewrites the header, which also hands the buffered samples to the
    // system, and goes back to the end of the samples.
    if (!m_fileWriter->flush() && !m_refreshFailed) {
        m_refreshFailed = true;
        juce::Logger::writeToLog("Recorder: could not bring the header of the recording up to date");
    }
    // Samples the system refused on the way (a full disk) are lost: the recording stops there.
    if (m_stream->getStatus().failed()) {
        _stopOnFailedWrite();
        return false;
    }
    return true;
}

void BackgroundRecorder::_waitForFrames()
{
    // One pass writes every block passed in so far.
    m_wakeUp.wait(wakeUpTimeoutNs);
}
