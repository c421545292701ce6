#pragma once
// Music files for the tag reader's tests: the committed audio fixtures copied into a
// scratch folder and tagged there with TagLib, PCM WAV files of chosen samples, and the
// process's side-file and decoding services.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/utils/PellorUtils.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tagtest {

/** The committed audio fixture of that name. */
inline QString fixturePath(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + QStringLiteral("/tests/fixtures/audio/")
        + QLatin1String(name);
}

/** A new empty folder under ZORVANE_TEST_TMP (the system's temporary folder when unset). */
inline std::unique_ptr<QTemporaryDir> makeScratchFolder()
{
    QString base = QString::fromLocal8Bit(qgetenv("ZORVANE_TEST_TMP"));
    if (base.isEmpty())
        base = QDir::tempPath();
    QDir().mkpath(base);
    auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tags-XXXXXX"));
    EXPECT_TRUE(folder->isValid());
    return folder;
}

/** Copies the fixture to name in folder, writable by the owner; the copy's path. */
inline QString copyFixture(const char* fixture, const QTemporaryDir& folder, const QString& name)
{
    const QString path = folder.path() + QLatin1Char('/') + name;
    EXPECT_TRUE(QFile::copy(fixturePath(fixture), path)) << fixture;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

/** A 16-bit PCM WAV (44.1 kHz unless told) whose samples are given frame by frame, channels interleaved. */
inline bool writeWav(const QString& path, const std::vector<qint16>& samples, int channels, int rate = 44100)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataSize = quint32(samples.size()) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(rate) << quint32(rate * channels * 2)
        << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataSize;
    for (qint16 sample : samples)
        out << sample;
    return out.status() == QDataStream::Ok;
}

/** Writes bytes as the whole file at path; false when it cannot. */
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

/** The file's bytes; empty when it cannot be read. */
inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline juce::File juceFile(const QString& path)
{
    return juce::File(Pellor::Utils::toJuceString(path));
}

/** The process's side-file manager and decoding system while in scope. */
class AudioServices
{
public:
    AudioServices()
    {
        Pellor::Singleton<FModImp>::create();
        Pellor::Singleton<PeakFileManagerImp>::create();
    }
    ~AudioServices()
    {
        Pellor::Singleton<PeakFileManagerImp>::destroy();
        Pellor::Singleton<FModImp>::destroy();
    }
    AudioServices(const AudioServices&) = delete;
    AudioServices& operator=(const AudioServices&) = delete;

    static PeakFileManagerImp& peakFiles() { return *Pellor::Singleton<PeakFileManagerImp>::theInstance_; }
};

} // namespace tagtest
