#pragma once
// The back end over the AudioToolbox layer's reader: AAC-family files.
#include "library/tags/AbstractReader.h"

#include <memory>

class AACTagReaderPrivate;

/** Opens ".aac", ".m4a" and ".mp4" files: tags from the decoder's metadata, and PCM. */
class AACTagReader : public AbstractReader
{
public:
    AACTagReader();
    ~AACTagReader() override;
    AACTagReader(const AACTagReader&) = delete;
    AACTagReader& operator=(const AACTagReader&) = delete;

    /** False, keeping what was open, for an extension the decoder does not take. */
    bool setFile(const QString& path) override;
    void closeFile() override;
    QString tag(Tags tag) override;
    QString tagByName(const QString& name, int index) override;
    QStringList tagNameList() override;
    bool openPCM() override;
    unsigned int readPCM(float* left, float* right, int bytes) override;
    unsigned int channels() override;
    unsigned int duration() override;
    unsigned int length() const override;
    unsigned int samples() override;
    unsigned int bitPerSample() override;
    unsigned int sampleRate() override;

private:
    std::unique_ptr<AACTagReaderPrivate> d;
};
