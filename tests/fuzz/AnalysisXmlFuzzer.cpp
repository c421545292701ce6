// libFuzzer harness: beat-analysis side files ("<audio>.xml").
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/AnalysisXmlTarget.h"

#include <QFile>

namespace {

// Builds a small but complete analysis through the real writer, so fuzzing starts from a file with
// both beat maps and a histogram.
void seeds(const QString& folder)
{
    const QString audio = fuzzharness::scratch() + QStringLiteral("/seed.mp3");
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(10.0, 44100, 60, 250));
    data->setCurrentBpm(126.0);
    data->setDefinedTempo(126.0);
    data->setCurrentFirstBeatPosition(1000);
    data->setDefinedFirstBarPosition(1000);
    for (int second = 0; second < 10; ++second)
        data->addBpmToHistogram(126.0, 1.0);
    // Samples per beat: 44100 * 60 / 126 = 21000. The twentieth beat falls at 1000 + 19 * 21000 =
    // 400000, inside the 441000 samples of ten seconds.
    const double beat = 44100 * 60.0 / 126.0;
    for (int i = 0; i < 20; ++i) {
        data->getRawBeatMap()->addBeat(1000 + int(i * beat), 0.5 + (i % 4) * 0.1, 1 + i % 3);
        data->getCorrectedBeatMapToWrite()->addBeat(1000 + int(i * beat), 1.0, i % 4 == 0 ? 1 : 2);
    }
    data->completedWritingCorrectedMap();
    data->save(audio);
    QFile file(audio + QStringLiteral(".xml"));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray saved = file.readAll();
        // The marker replaces the scratch path, which would tie the seed to one machine's folder.
        saved.replace(audio.toUtf8(), fuzztargets::analysisPathMarker());
        fuzzharness::writeSeed(folder, QStringLiteral("analysis.xml"), saved);
    }
}

void run(const QByteArray& bytes)
{
    fuzztargets::runAnalysisXml(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
