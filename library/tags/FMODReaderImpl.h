#pragma once
// The back end over the FMOD layer's reader: tags by name and PCM, and the entries of
// M3U playlists.
#include "library/tags/AbstractReader.h"

#include <memory>

class FModAudioFormat;
class FModAudioFormatReader;

/**
    Opens the files of the FMOD decoder's extensions and AIFF files. A music file gives
    tags through its tables of tag names and its PCM once, from the start; an ".m3u" playlist gives
    no PCM (openPCM false) and answers tagByName("FILE", n) with its n-th entry.
*/
class FMODReaderImpl : public AbstractReader
{
public:
    FMODReaderImpl();
    ~FMODReaderImpl() override;
    FMODReaderImpl(const FMODReaderImpl&) = delete;
    FMODReaderImpl& operator=(const FMODReaderImpl&) = delete;

    /** False, keeping what was open, for an extension the decoder does not take. */
    bool setFile(const QString& path) override;
    void closeFile() override;
    QString tag(Tags tag) override;
    /** The n-th "FILE" entry of an open playlist; every other name is empty. */
    QString tagByName(const QString& name, int index) override;
    QStringList tagNameList() override;
    /** True while a music file (not a playlist) is open. */
    bool openPCM() override;
    unsigned int readPCM(float* left, float* right, int bytes) override;
    unsigned int channels() override;
    unsigned int duration() override;
    unsigned int length() const override;
    unsigned int samples() override;
    unsigned int bitPerSample() override;
    unsigned int sampleRate() override;

    /** The path of the open file, empty when closed. */
    const QString& path() const { return m_path; }

    /** The bitrate text of a file of `bytes` bytes lasting `milliseconds`: kbit/s rounded; empty for no time. */
    static QString bitrateText(qint64 bytes, unsigned int milliseconds);

private:
    QString m_path;
    std::unique_ptr<FModAudioFormat> m_format;
    std::unique_ptr<FModAudioFormatReader> m_reader;
};
