#pragma once
// Fuzz target: a beat-analysis side file ("<audio>.xml") loaded by a deck's
// detector, whose grid is then asked the questions a playing deck asks.
#include "audiofiles/analysis/BeatAnalysisData.h"
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <vector>

namespace fuzztargets {

/** Stands for the analysed file's own path inside a seed or saved input. */
inline QByteArray analysisPathMarker()
{
    return QByteArrayLiteral("@AUDIO@");
}

/**
    Writes bytes, with every "@AUDIO@" replaced by the audio file's path, to
    folder/track.mp3.xml and loads it into a detector of a ten-second track at
    44.1 kHz; true when it was accepted. The grid is then queried across the
    track.
*/
inline bool runAnalysisXml(const QByteArray& bytes, const QString& folder)
{
    constexpr int kRate = 44100;
    constexpr int kLength = 10 * kRate;
    const QString audioPath = folder + QStringLiteral("/track.mp3");
    QByteArray content = bytes;
    content.replace(analysisPathMarker(), audioPath.toUtf8());
    if (!writeFile(audioPath + QStringLiteral(".xml"), content))
        return false;

    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(double(kLength) / kRate, kRate, 60, 250));
    zem::refptr<BeatDetector> detector(new BeatDetector(kRate, kLength, 5.0, data));
    const bool loaded = detector->load(audioPath, bytes.size() % 2 == 0);
    if (!loaded)
        return false;

    detector->getEstimatedBPM();
    detector->getDetectedTempo();
    detector->getBeatLength();
    detector->getCurrentBeatLength();
    detector->getFirstBarPosition();
    detector->getAnchorCount();
    for (int x : {-1, 0, 1, kRate / 3, kLength / 2, kLength - 1, kLength, kLength + kRate}) {
        bool valid = false;
        detector->getTempoAt(x, &valid);
        detector->getBeatLengthAt(x, &valid);
        int position = 0, beatInBar = 0;
        double fraction = 0.0;
        detector->getPreviousBeatInfo(x, position, beatInBar, fraction);
        detector->getNearestBeatInfo(x, position, beatInBar, fraction);
        detector->getPreviousBeatAbsoluteIndex(x);
    }
    for (double seconds : {-1.0, 0.0, 2.5, 9.99, 20.0})
        detector->convertAbsolutePositionToGridPosition(seconds);
    std::vector<int> table(64);
    int count = 0;
    detector->fillBeatTable(table.data(), int(table.size()), &count);
    for (int index : {-1, 0, 1, 7, 1000}) {
        int position = 0;
        detector->getBeatPosition(index, position);
    }
    return true;
}

} // namespace fuzztargets
