#pragma once
// What every libFuzzer harness sets up once: a Qt application object, silent
// logging (ZORVANE_FUZZ_VERBOSE=1 keeps it), misuse reports that do not end
// the process, and a scratch folder. With ZORVANE_FUZZ_SEEDS naming a folder
// the harness writes its seed inputs there and exits instead of fuzzing.
#include "foundation/base/FatalError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzzharness {

inline void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

/** Takes the application log (JUCE's) and drops it. */
class SilentLogger : public juce::Logger
{
protected:
    void logMessage(const juce::String&) override {}
};

/** The harness's scratch folder, removed when the process ends. */
inline const QString& scratch()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zorvane-fuzz-XXXXXX"));
    static const QString path = folder.path();
    return path;
}

/** Writes one seed input. */
inline void writeSeed(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write seed %s\n", qPrintable(file.fileName()));
}

inline void initialise(int* argc, char*** argv, void (*writeSeeds)(const QString& folder))
{
    static std::unique_ptr<QCoreApplication> application(new QCoreApplication(*argc, *argv));
    QCoreApplication::setOrganizationName(QStringLiteral("Brixel"));
    QCoreApplication::setApplicationName(QStringLiteral("ZorvaneFuzz"));
    Pellor::setFatalErrorsAbort(false);
    if (qgetenv("ZORVANE_FUZZ_VERBOSE") != "1") {
        static SilentLogger silent;
        juce::Logger::setCurrentLogger(&silent);
        qInstallMessageHandler(dropMessage);
    }
    const QString seeds = QString::fromLocal8Bit(qgetenv("ZORVANE_FUZZ_SEEDS"));
    if (!seeds.isEmpty()) {
        QDir().mkpath(seeds);
        writeSeeds(seeds);
        std::exit(0);
    }
}

/** The input as a byte array that shares libFuzzer's buffer. */
inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
}

} // namespace fuzzharness

/** Defines the libFuzzer entry points of a harness: seeds(folder) writes its
    seed inputs, and run(bytes) feeds one input to its target. */
#define ZORVANE_FUZZ_HARNESS(seeds, run)                                                                               \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                                       \
    {                                                                                                                  \
        fuzzharness::initialise(argc, argv, seeds);                                                                    \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                                  \
    {                                                                                                                  \
        run(fuzzharness::bytesOf(data, size));                                                                         \
        return 0;                                                                                                      \
    }
