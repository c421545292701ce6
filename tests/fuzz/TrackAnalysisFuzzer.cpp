// libFuzzer harness: a downloaded music file analysed for its tempo, beats and peaks.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/TrackAnalysisTarget.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

/** The byte that selects extension, or -1 when the target has none such. */
int extensionByte(const QString& suffix)
{
    const auto& extensions = fuzztargets::analysisExtensions();
    for (size_t i = 0; i < extensions.size(); ++i)
        if (suffix == QLatin1String(extensions[i]))
            return int(i);
    return -1;
}

/** Four seconds of 8-bit mono 8 kHz clicks at 120 BPM: beats for the detector to find. */
QByteArray clicksWav()
{
    constexpr int kRate = 8000;
    constexpr int kFrames = 4 * kRate;
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + kFrames);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate) << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << quint32(kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
        const int sinceBeat = frame % (kRate / 2);
        const double level = sinceBeat < 400 ? std::exp(-sinceBeat / 80.0) * std::sin(frame * 0.3) : 0.0;
        out << quint8(128 + int(level * 120));
    }
    return file;
}

void seeds(const QString& folder)
{
    // The decoding fixtures, each behind the byte that selects its extension.
    const QDir fixtures(QStringLiteral(ZORVANE_SOURCE_DIR "/tests/fixtures/audio"));
    for (const QFileInfo& info : fixtures.entryInfoList(QDir::Files)) {
        const int selector = extensionByte(QLatin1Char('.') + info.suffix().toLower());
        QFile file(info.filePath());
        if (selector >= 0 && file.open(QIODevice::ReadOnly))
            fuzzharness::writeSeed(folder, info.fileName(), QByteArray(1, char(selector)) + file.readAll());
    }
    fuzzharness::writeSeed(folder, QStringLiteral("clicks.wav"),
                           QByteArray(1, char(extensionByte(QStringLiteral(".wav")))) + clicksWav());
}

void run(const QByteArray& bytes)
{
    fuzztargets::runTrackAnalysis(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
