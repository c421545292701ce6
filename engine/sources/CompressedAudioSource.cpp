#include "engine/sources/CompressedAudioSource.h"

#include "audiofiles/decoding/PellorAudioFormatReader.h"
#include "engine/core/EngineLog.h"
#include "engine/sources/DecoderChoice.h"
#include "foundation/utils/PellorUtils.h"

#include <QThread>
#include <QtDebug>

#include <algorithm>

namespace {

// The largest request the streaming buffer makes (its two-second read window).
constexpr int kMaxReadFrames = 88200;

} // namespace

CompressedAudioSource::CompressedAudioSource(QString path)
    : m_path(std::move(path))
{
}

CompressedAudioSource::~CompressedAudioSource() = default;

std::shared_ptr<PellorAudioFormatReader> CompressedAudioSource::_readerForThread()
{
    const Qt::HANDLE thread = QThread::currentThreadId();
    {
        std::lock_guard<std::mutex> lock(m_readersLock);
        auto it = m_readers.find(thread);
        if (it != m_readers.end())
            return it->second;
    }
    // Opening parses the file: done outside the lock so other threads keep reading.
    std::shared_ptr<PellorAudioFormatReader> reader;
    try {
        reader.reset(createSourceForAudioFile(juce::File(Pellor::Utils::toJuceString(m_path))));
        if (reader)
            reader->setMaxReadingBufferSize(kMaxReadFrames);
    } catch (...) {
        qCDebug(lcEngine) << "!! Exception thrown while trying to create reader !!";
        reader.reset();
    }
    // A refused file is remembered too: one logged refusal per thread, not one per read.
    std::lock_guard<std::mutex> lock(m_readersLock);
    m_readers[thread] = reader;
    return reader;
}

int CompressedAudioSource::decoderCount() const
{
    std::lock_guard<std::mutex> lock(m_readersLock);
    return int(
        std::count_if(m_readers.begin(), m_readers.end(), [](const auto& entry) { return entry.second != nullptr; }));
}

void CompressedAudioSource::readSamples(int firstFrame, int frames, float* left, float* right)
{
    if (frames <= 0)
        return;
    std::shared_ptr<PellorAudioFormatReader> reader = _readerForThread();
    if (!reader) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    float* channels[2] = {left, right};
    juce::AudioBuffer<float> buffer(channels, 2, frames); // refers to the caller's arrays
    reader->read(&buffer, 0, frames, firstFrame, true, true);
}
