#pragma once
// Fuzz target: a music file analysed as the library's spider analyses a new song: the tag
// reader opens it for PCM, the beat detector takes its frames, and the peak block, the side
// file's tags and the beat-analysis file are written beside it. What was written is read
// back as a deck reads it.
#include "audiofiles/analysis/BeatAnalysisData.h"
#include "audiofiles/analysis/BeatDetector.h"
#include "audiofiles/decoding/DecodedAudio.h"
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/metadata/Metadata.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/utils/PellorUtils.h"
#include "library/tags/IProgressWatcher.h"
#include "library/tags/TagReader.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QFile>
#include <QFileInfo>

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzztargets {

/** The extensions the first input byte chooses from (modulo their count). */
inline const std::vector<const char*>& analysisExtensions()
{
    static const std::vector<const char*> extensions {".wav",  ".aif", ".aiff", ".mp3", ".ogg",
                                                      ".flac", ".m4a", ".wma",  ".aac"};
    return extensions;
}

/** Bytes of PCM one input may have analysed before the analysis is stopped: a few seconds of
    audio, so a small file that decodes to hours keeps the fuzzer moving. */
constexpr float kMostAnalysedPcmBytes = 4.0f * 1024 * 1024;

/** Ends the run as a crash when the analysis broke a promise. */
inline void expectOfAnalysis(bool kept, const char* promise)
{
    if (kept)
        return;
    std::fprintf(stderr, "track analysis broke its promise: %s\n", promise);
    std::abort();
}

/** Stops the analysis once it has read more than its budget of PCM. */
class BudgetWatcher : public IProgressWatcher
{
public:
    explicit BudgetWatcher(TagReader& reader)
        : m_reader(reader)
    {
    }
    void watcherStart(float) override { m_started = true; }
    void watcherProgress(float done) override
    {
        expectOfAnalysis(m_started, "progress only after the start");
        expectOfAnalysis(!std::isnan(done) && done >= m_done, "progress never goes back");
        m_done = done;
        if (done > kMostAnalysedPcmBytes) {
            m_stopped = true;
            m_reader.stopAnalyzis();
        }
    }
    void watcherFinish() override { m_finished = true; }

    bool m_started = false;
    bool m_finished = false;
    bool m_stopped = false;
    float m_done = 0.0f;

private:
    TagReader& m_reader;
};

/** What the analysis made of a file. */
struct TrackAnalysisOutcome
{
    bool opened = false;
    bool analysed = false;
    double tempo = 0.0;
    int peaks = 0;
};

/**
    Input: one byte choosing the extension, then the file's bytes (written to
    folder/input<extension>, whose side files of an earlier input are removed first).
*/
inline TrackAnalysisOutcome runTrackAnalysis(const QByteArray& bytes, const QString& folder)
{
    TrackAnalysisOutcome outcome;
    if (Pellor::Singleton<FModImp>::theInstance_ == nullptr)
        Pellor::Singleton<FModImp>::create();
    if (Pellor::Singleton<PeakFileManagerImp>::theInstance_ == nullptr)
        Pellor::Singleton<PeakFileManagerImp>::create();
    PeakFileManagerImp& peakFiles = *Pellor::Singleton<PeakFileManagerImp>::theInstance_;

    InputCursor input(bytes);
    const char* extension = analysisExtensions()[input.byte() % analysisExtensions().size()];
    const QString fileName = folder + QStringLiteral("/input") + QString::fromLatin1(extension);
    const QString tqdName = TagReader::songPathToTqdPath(fileName);
    const QString xmlName = fileName + QStringLiteral(".xml");
    QFile::remove(tqdName);
    QFile::remove(xmlName);
    if (!writeFile(fileName, input.rest()))
        return outcome;

    TagReader reader(zem::refptr<StateMap>(), {});
    if (!reader.setFile(fileName, true, false))
        return outcome;
    outcome.opened = true;
    BudgetWatcher watcher(reader);
    outcome.analysed = reader.createTqd(&watcher);
    // What the library's record of the song takes as its tempo.
    const QString libraryTempo = reader.tag(AbstractReader::Bpm);
    reader.closeFile();
    if (!outcome.analysed) {
        expectOfAnalysis(!watcher.m_finished || watcher.m_stopped, "a finished analysis is written");
        expectOfAnalysis(!QFileInfo::exists(xmlName), "no beat-analysis file without an analysis");
        return outcome;
    }
    expectOfAnalysis(watcher.m_finished, "an analysis written has finished");
    outcome.tempo = reader.estimatedTempo();
    expectOfAnalysis(std::isfinite(outcome.tempo) && outcome.tempo >= 0.0, "a finite tempo");

    // The peak block: tempo, loop, cue, five quick cues, the waveform's size and its peaks.
    const juce::File file(Pellor::Utils::toJuceString(QFileInfo(fileName).absoluteFilePath()));
    int version = 0;
    const juce::MemoryBlock block = peakFiles.readAudioData(file, version);
    expectOfAnalysis(version == 11, "the side file reads back");
    expectOfAnalysis(block.getSize() >= 44 && (block.getSize() - 44) % 4 == 0, "a whole peak block");
    juce::MemoryInputStream in(block, false);
    expectOfAnalysis(in.readDouble() == outcome.tempo, "the block's tempo is the analysis's");
    in.readInt();
    const int frames = in.readInt();
    for (int i = 0; i < 6; ++i)
        in.readInt();
    const int waveformBytes = in.readInt();
    expectOfAnalysis(frames >= 0, "a track of no fewer than no frames");
    expectOfAnalysis(waveformBytes == int(block.getSize()) - 44, "the waveform's size is its bytes");
    outcome.peaks = waveformBytes / 4;
    expectOfAnalysis(outcome.peaks <= frames / 256 + 1, "one peak per 256 frames");
    while (!in.isExhausted()) {
        const float peak = in.readFloat();
        expectOfAnalysis(std::isfinite(peak) && peak >= 0.0f && peak <= DecodedAudio::MostLevel,
                         "peaks are levels the decoders can give");
    }

    Metadata metadata;
    expectOfAnalysis(peakFiles.readMetadata(file, metadata, false) == 11, "the side file's tags read back");
    expectOfAnalysis(Pellor::Utils::fromJuceString(metadata[MetaBpm]) == QString::number(outcome.tempo, 'f', 1),
                     "the side file's tempo is the analysis's");
    expectOfAnalysis(Pellor::Utils::fromJuceString(metadata[MetaBpm]) == libraryTempo,
                     "the side file's tempo is the library's");

    // A deck loading the track takes the beat-analysis file the analysis wrote.
    constexpr int kRate = 44100;
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(double(frames) / kRate, kRate, 60, 250));
    zem::refptr<BeatDetector> detector(new BeatDetector(kRate, frames, 5.0, data));
    expectOfAnalysis(detector->load(fileName, false), "the beat-analysis file loads");
    expectOfAnalysis(std::isfinite(detector->getEstimatedBPM()), "the loaded tempo is finite");
    for (int x : {0, frames / 2, frames}) {
        bool valid = false;
        detector->getTempoAt(x, &valid);
        int position = 0, beatInBar = 0;
        double fraction = 0.0;
        detector->getNearestBeatInfo(x, position, beatInBar, fraction);
    }
    return outcome;
}

} // namespace fuzztargets
