#pragma once
// A track read from the raw copy of an audio-CD track, one open file per reading thread.
#include "engine/sources/AudioSource.h"

#include <QString>
#include <Qt>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class QFile;

/**
    Reads the temporary raw file the track loader copies an audio-CD track into: no
    header, one frame per 8 bytes, the left then the right sample, each a little-endian
    32-bit float. Each reading thread opens the file once for itself. Frames beyond the
    end of the file are left untouched in the caller's arrays.
*/
class RawAudioSource : public AudioSource, public virtual zem::refcounted
{
public:
    /** Takes the file's length. Throws std::runtime_error "Couldn't open file!" when the
        file cannot be opened. */
    explicit RawAudioSource(const QString& path);
    ~RawAudioSource() override;
    RawAudioSource(const RawAudioSource&) = delete;
    RawAudioSource& operator=(const RawAudioSource&) = delete;

    /** Throws std::runtime_error "Couldn't open file!" when the calling thread cannot
        open the file. */
    void readSamples(int firstFrame, int frames, float* left, float* right) override;

    /** Whole frames in the file when the source was made. */
    std::int64_t lengthInFrames() const { return m_lengthInFrames; }

private:
    std::shared_ptr<QFile> _fileForCurrentThread();

    std::map<Qt::HANDLE, std::shared_ptr<QFile>> m_files;
    std::mutex m_filesLock;
    QString m_path;
    std::int64_t m_lengthInFrames = 0;
};
