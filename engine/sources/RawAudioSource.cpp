/*
 * Turns ranges of frames from a headerless float file into separate left and right arrays. The
 * constructor only measures the file; a read fetches the calling thread's own handle, seeks if it
 * must, and converts chunk by chunk. Threads share just the handle map, so the disk work itself
 * runs without a lock.
 */
#include "engine/sources/RawAudioSource.h"

#include <QFile>
#include <QThread>
#include <QtEndian>

#include <cstring>
#include <stdexcept>

namespace {

constexpr int kBytesPerFrame = 8;
// Frames read per system call; keeps the buffer on the stack.
constexpr int kChunkFrames = 2048;

float floatFromLittleEndian(const char* bytes)
{
    // Assembling the bits as an integer first and copying them into the float keeps the result
    // independent of the host's byte order and of buffer alignment.
    const quint32 bits = qFromLittleEndian<quint32>(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

RawAudioSource::RawAudioSource(const QString& path)
    : m_path(path)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Couldn't open file!");
    // The division drops an incomplete last frame: 8005 bytes give 1000 frames.
    m_lengthInFrames = file.size() / kBytesPerFrame;
}

RawAudioSource::~RawAudioSource() = default;

// The lock covers lookup and insertion only. Separate handles keep one thread's seek from moving
// another's position.
std::shared_ptr<QFile> RawAudioSource::_fileForCurrentThread()
{
    const Qt::HANDLE thread = QThread::currentThreadId();
    std::lock_guard<std::mutex> lock(m_filesLock);
    auto it = m_files.find(thread);
    if (it != m_files.end())
        return it->second;
    auto file = std::make_shared<QFile>(m_path);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error("Couldn't open file!");
    m_files[thread] = file;
    return file;
}

void RawAudioSource::readSamples(int firstFrame, int frames, float* left, float* right)
{
    if (frames <= 0)
        return;
    std::shared_ptr<QFile> file = _fileForCurrentThread();
    // Frames before the start of the file do not exist: they are left untouched.
    int done = 0;
    if (firstFrame < 0) {
        // For firstFrame -3 and 10 frames, done becomes 3 and file frame 0 lands in left[3].
        // Widening before negating keeps the lowest int from overflowing.
        done = int(std::min<std::int64_t>(frames, -std::int64_t(firstFrame)));
        if (done == frames)
            return;
    }
    const qint64 start = (qint64(firstFrame) + done) * kBytesPerFrame;
    // A read that continues the thread's previous one is already in place and skips the seek.
    if (file->pos() != start && !file->seek(start))
        return;
    char buffer[kChunkFrames * kBytesPerFrame];
    while (done < frames) {
        const int wanted = std::min(kChunkFrames, frames - done);
        const qint64 got = file->read(buffer, qint64(wanted) * kBytesPerFrame);
        if (got <= 0)
            return;
        const int whole = int(got / kBytesPerFrame);
        for (int i = 0; i < whole; ++i) {
            left[done + i] = floatFromLittleEndian(buffer + i * kBytesPerFrame);
            right[done + i] = floatFromLittleEndian(buffer + i * kBytesPerFrame + 4);
        }
        done += whole;
        if (got < qint64(wanted) * kBytesPerFrame)
            return; // the end of the file
    }
}
