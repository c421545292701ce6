#pragma once
// A track read through its decoder, one decoder per reading thread.
#include "engine/sources/AudioSource.h"

#include <QString>
#include <Qt>

#include <map>
#include <memory>
#include <mutex>

class PellorAudioFormatReader;

/**
    Decodes a music file through the decoder createSourceForAudioFile() picks. Each
    thread that reads gets its own decoder on its first read, kept for the life of the
    source, so the decoders' positions and caches stay private to their threads. A
    thread whose decoder cannot be made reads silence (the failure is logged once, when
    the decoder is refused).
*/
class CompressedAudioSource : public AudioSource, public virtual zem::refcounted
{
public:
    /** Stores the path; opens nothing yet. */
    explicit CompressedAudioSource(QString path);
    ~CompressedAudioSource() override;
    CompressedAudioSource(const CompressedAudioSource&) = delete;
    CompressedAudioSource& operator=(const CompressedAudioSource&) = delete;

    void readSamples(int firstFrame, int frames, float* left, float* right) override;

    /** The music file's full path. */
    const QString& path() const { return m_path; }
    /** Threads that hold a decoder of this source. */
    int decoderCount() const;

private:
    std::shared_ptr<PellorAudioFormatReader> _readerForThread();

    // Looked up and filled by whichever threads read; the lock guards the map only,
    // never a decode.
    std::map<Qt::HANDLE, std::shared_ptr<PellorAudioFormatReader>> m_readers;
    mutable std::mutex m_readersLock;
    QString m_path;
};
