#pragma once
// The back end of Windows Media files, which opens none: their tags come through TagLib
// and their PCM through the FMOD layer.
#include "library/tags/AbstractReader.h"

/** Refuses every file; answers nothing. */
class WMATagReader : public AbstractReader
{
public:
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
};
