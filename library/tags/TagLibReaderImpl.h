#pragma once
// The back end that reads tags with TagLib; it delivers no PCM.
#include "library/tags/AbstractReader.h"

#include <memory>
#include <vector>

/**
    Tags of whatever TagLib's file references open: the generic tag (and a WAV file's
    RIFF INFO list) for artist, title, album, genre and comment, ID3v2 frames (of MPEG,
    FLAC, AIFF and WAV files) for track, BPM, key, duration and year, the format's own
    tag for what those lack (Vorbis comments, iTunes atoms, ASF attributes), the audio
    properties for bitrate and duration.
*/
class TagLibReaderImpl : public AbstractReader
{
public:
    TagLibReaderImpl();
    ~TagLibReaderImpl() override;
    TagLibReaderImpl(const TagLibReaderImpl&) = delete;
    TagLibReaderImpl& operator=(const TagLibReaderImpl&) = delete;

    /** Opens the file with TagLib (audio properties read fast); the same path again is kept open. */
    bool setFile(const QString& path) override;
    void closeFile() override;
    QString tag(Tags tag) override;
    /** A null text. */
    QString tagByName(const QString& name, int index) override;
    QStringList tagNameList() override;
    /** False: TagLib decodes nothing. */
    bool openPCM() override;
    unsigned int readPCM(float* left, float* right, int bytes) override;
    unsigned int channels() override;
    unsigned int duration() override;
    unsigned int length() const override;
    unsigned int samples() override;
    /** The audio properties' bitrate (nothing reads it). */
    unsigned int bitPerSample() override;
    unsigned int sampleRate() override;

    /** The path of the open file, empty when closed. */
    const QString& path() const { return m_path; }

private:
    struct OpenFile;

    QString m_path;
    /** The read buffer of every file opened here; declared first, so it outlives them. */
    std::vector<char> m_readBuffer;
    std::unique_ptr<OpenFile> m_open;
};
