// The tag reader's analysis of generated WAV files: the peak block it writes into the
// ".tqd" side file, the side file's metadata, the beat-analysis ".xml", the progress it
// reports and what a stop leaves behind.
#include "library/providers/IDataProvider.h"
#include "library/tags/IProgressWatcher.h"
#include "library/tags/TagReader.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/library/support/TagFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace TagAnalysisTest_cpp {

using tagtest::AudioServices;

/** Records what the analysis reports; may act on it. */
class Watcher : public IProgressWatcher
{
public:
    void watcherStart(float total) override
    {
        m_total = total;
        m_started = true;
    }
    void watcherProgress(float done) override
    {
        // Recorded before the callback runs, so a report during which the analysis is stopped
        // still counts. The callback is tested first because calling an empty std::function
        // throws.
        m_done.push_back(done);
        if (onProgress)
            onProgress();
    }
    void watcherFinish() override { m_finished = true; }

    std::function<void()> onProgress;
    bool m_started = false;
    bool m_finished = false;
    // Starts at a value no real length can have, so a watcher that was never started can be told
    // apart.
    float m_total = -1;
    std::vector<float> m_done;
};

/** The peak block as written: tempo, loop, cue, quick cues and the waveform. */
struct PeakBlock
{
    double tempo = 0;
    std::vector<qint32> ints; // loop start, loop end, cue, five quick cues, waveform bytes
    std::vector<float> peaks;
};

// The stream reads the block in place without copying it, so the block has to outlive it. The
// fields are read in the order they were written: an 8-byte tempo, nine 4-byte integers, then
// floats to the end. Check the size first, since the last loop takes whatever is left.
PeakBlock parse(const juce::MemoryBlock& block)
{
    PeakBlock parsed;
    juce::MemoryInputStream in(block, false);
    parsed.tempo = in.readDouble();
    for (int i = 0; i < 9; ++i)
        parsed.ints.push_back(in.readInt());
    while (!in.isExhausted())
        parsed.peaks.push_back(in.readFloat());
    return parsed;
}

class TagAnalysisTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_folder->path() + QLatin1Char('/') + name; }

    // The first member, so the audio services are set up before the rest of the fixture and are
    // there until everything else is gone.
    AudioServices m_services;
    zem::refptr<StateMap> m_map {new StateMap(new TranslatorFactory, nullptr, true)};
    std::unique_ptr<QTemporaryDir> m_folder = tagtest::makeScratchFolder();
};

TEST_F(TagAnalysisTest, AnAnalysisWritesThePeakBlockTheSideFileAndTheAnalysisFile)
{
    struct Case
    {
        const char* label;
        int frames;
        int channels;
        /** Per block of 256 frames: the level of the left and of the right channel. */
        std::vector<std::pair<qint16, qint16>> levels;
        // One value per started block: 1,000 frames give three full blocks and one of 232, and the
        // short block is averaged over its own frames. The sign does not matter, so -16384 also
        // gives 0.5. For stereo the RMS values of both channels are averaged: (0.5 + 0.25) / 2 =
        // 0.375.
        std::vector<float> peaks;
    };
    // Constant levels give exact RMS values: 16384 reads as 0.5.
    const std::vector<Case> cases {
        {"1,000 mono frames", 1000, 1, {{16384, 0}, {8192, 0}, {4096, 0}, {2048, 0}}, {0.5f, 0.25f, 0.125f, 0.0625f}},
        {"1,024 mono frames", 1024, 1, {{16384, 0}, {16384, 0}, {-16384, 0}, {8192, 0}}, {0.5f, 0.5f, 0.5f, 0.25f}},
        {"300 stereo frames", 300, 2, {{16384, 8192}, {-8192, 4096}}, {0.375f, 0.1875f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<qint16> samples;
        for (int frame = 0; frame < c.frames; ++frame) {
            // Frames 0 to 255 take the first level, 256 to 511 the second, and so on, so each
            // level fills exactly one block and its RMS has no mixed samples.
            const auto& level = c.levels[size_t(frame / 256)];
            samples.push_back(level.first);
            if (c.channels == 2)
                samples.push_back(level.second);
        }
        const QString file = path(QStringLiteral("track%1.wav").arg(c.frames));
        ASSERT_TRUE(tagtest::writeWav(file, samples, c.channels));

        TagReader reader(m_map, {});
        ASSERT_TRUE(reader.setFile(file, true, false));
        Watcher watcher;
        ASSERT_TRUE(reader.createTqd(&watcher));
        // Once the peaks are in the side file the reader no longer holds them, so the count is
        // back at zero.
        EXPECT_EQ(reader.peakCount(), 0) << "written";

        int version = 0;
        const juce::MemoryBlock block = AudioServices::peakFiles().readAudioData(tagtest::juceFile(file), version);
        EXPECT_EQ(version, 11);
        // The fixed part is 8 bytes of tempo and nine integers of 4 bytes, 44 in all. Four peaks
        // add 16, which makes 60 bytes for the mono cases; two peaks make 52 for the stereo one.
        ASSERT_EQ(block.getSize(), 44 + 4 * c.peaks.size());
        const PeakBlock parsed = parse(block);
        EXPECT_EQ(parsed.tempo, reader.estimatedTempo());
        // A new analysis sets the loop to the whole file, the cue to its start and the five quick
        // cues to -1, meaning not set. The last number is the waveform's length in bytes, not in
        // peaks: 16 for four of them.
        EXPECT_EQ(parsed.ints, (std::vector<qint32> {0, c.frames, 0, -1, -1, -1, -1, -1, qint32(c.peaks.size() * 4)}));
        EXPECT_EQ(parsed.peaks, c.peaks);

        Metadata metadata;
        ASSERT_EQ(AudioServices::peakFiles().readMetadata(tagtest::juceFile(file), metadata, false), 11);
        const QString bpm = QString::number(reader.estimatedTempo(), 'f', 1);
        EXPECT_EQ(Pellor::Utils::fromJuceString(metadata[MetaBpm]), bpm);
        EXPECT_EQ(Pellor::Utils::fromJuceString(metadata[MetaType]), QStringLiteral("WAV"));
        EXPECT_EQ(Pellor::Utils::fromJuceString(metadata[MetaArtist]), QStringLiteral("track%1").arg(c.frames));
        EXPECT_EQ(reader.tag(AbstractReader::Bpm), bpm == QLatin1String("0") ? QString() : bpm);
        EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".xml")));

        // Progress is counted in bytes of 16-bit samples: 1000 * 1 * 2 = 2000 for the first case
        // and 300 * 2 * 2 = 1200 for the stereo one. Such whole numbers are exact in a float, so
        // the last report can be compared for equality.
        const float bytes = float(c.frames * c.channels * 2);
        EXPECT_TRUE(watcher.m_started);
        EXPECT_EQ(watcher.m_total, bytes);
        ASSERT_FALSE(watcher.m_done.empty());
        EXPECT_EQ(watcher.m_done.back(), bytes);
        EXPECT_TRUE(watcher.m_finished);
    }
}

TEST_F(TagAnalysisTest, ATagLibFileIsReopenedForItsPcm)
{
    const QString file = path(QStringLiteral("reopen.wav"));
    ASSERT_TRUE(tagtest::writeWav(file, std::vector<qint16>(2000, 1000), 1));
    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, false, false));
    // The file was opened with false where the other analyses pass true, and the analysis still
    // has to get its samples. No watcher is given, so progress reporting has to be optional.
    ASSERT_TRUE(reader.createTqd(nullptr));
    EXPECT_TRUE(TagReader::isTqdExist(file));
}

TEST_F(TagAnalysisTest, ANewAnalysisKeepsTheSideFilesCustomFields)
{
    const QString file = path(QStringLiteral("comments.wav"));
    ASSERT_TRUE(tagtest::writeWav(file, std::vector<qint16>(3000, 2000), 1));
    SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), file));
    song->setCustom1(QStringLiteral("a"));
    song->setCustom3(QStringLiteral("c"));
    song->setTitle(QStringLiteral("Edited"));
    // Creates the side file before any analysis has run, so the analysis below finds metadata it
    // has to carry over.
    ASSERT_TRUE(TagReader::updateTqd(song));

    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, true, false));
    ASSERT_TRUE(reader.createTqd(nullptr));
    Metadata metadata;
    ASSERT_EQ(AudioServices::peakFiles().readMetadata(tagtest::juceFile(file), metadata, false), 11);
    // The custom fields share one comment, joined by "&/%". The second field is empty but keeps
    // its place between two separators; without it "c" would be read back as the second field.
    EXPECT_EQ(Pellor::Utils::fromJuceString(metadata[MetaComment]), QStringLiteral("a&/%&/%c"));
    EXPECT_EQ(Pellor::Utils::fromJuceString(metadata[MetaTitle]), QStringLiteral("Edited"));
    EXPECT_EQ(reader.tag(AbstractReader::Custom3), QStringLiteral("c"));
}

TEST_F(TagAnalysisTest, AStopReturnsFalseAndLeavesBothSideFilesUntouched)
{
    const QString file = path(QStringLiteral("stopped.wav"));
    ASSERT_TRUE(tagtest::writeWav(file, std::vector<qint16>(5000, 3000), 1));
    SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), file));
    song->setTitle(QStringLiteral("Before"));
    ASSERT_TRUE(TagReader::updateTqd(song));
    // Taken as raw bytes, so that even a rewrite with the same fields in another form would be
    // noticed.
    const QByteArray before = tagtest::bytesOf(file + QStringLiteral(".tqd"));

    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, true, false));
    Watcher watcher;
    // Stops the analysis from inside its own progress report, on the same thread, so the request
    // always arrives while the analysis is running.
    watcher.onProgress = [&] { reader.stopAnalyzis(); };
    EXPECT_FALSE(reader.createTqd(&watcher));
    // The finish call belongs to a completed analysis. A watcher cannot wait for it after a stop
    // and has to go by the false result.
    EXPECT_FALSE(watcher.m_finished);
    EXPECT_EQ(tagtest::bytesOf(file + QStringLiteral(".tqd")), before);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".xml")));

    // The request is spent: the next analysis runs.
    ASSERT_TRUE(reader.setFile(file, true, false));
    EXPECT_TRUE(reader.createTqd(nullptr));
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".xml")));
}

TEST_F(TagAnalysisTest, AStopFromAnotherThreadEndsTheAnalysis)
{
    // The analysis waits in its first progress report until the other thread has asked it to stop.
    const QString file = path(QStringLiteral("other-thread.wav"));
    // 300,000 stereo frames are 600,000 samples, so plenty of work is left after the first report
    // and an analysis that missed the stop would report again.
    ASSERT_TRUE(tagtest::writeWav(file, std::vector<qint16>(size_t(300000) * 2, 100), 2));
    TagReader reader(m_map, {});
    ASSERT_TRUE(reader.setFile(file, true, false));
    std::atomic<bool> progressed {false};
    std::atomic<bool> stopped {false};
    Watcher watcher;
    watcher.onProgress = [&] {
        // The two flags form a handshake. This one lets the other thread go on, and the loop then
        // holds the analysis inside its first report.
        progressed = true;
        while (!stopped)
            std::this_thread::yield();
    };
    std::thread stopper([&] {
        while (!progressed)
            std::this_thread::yield();
        reader.stopAnalyzis();
        // Set only after the stop was requested. In the opposite order the analysis could leave
        // its wait and go on before the request was there.
        stopped = true;
    });
    // An expectation and not an assertion, because the thread has to be joined even when this
    // fails: destroying a joinable std::thread ends the program.
    EXPECT_FALSE(reader.createTqd(&watcher));
    stopper.join();
    // One report only: the request is seen before the next one is due.
    EXPECT_EQ(watcher.m_done.size(), 1u);
    EXPECT_FALSE(TagReader::isTqdExist(file));
}

TEST_F(TagAnalysisTest, FilesWithoutUsablePcmAreNotAnalysed)
{
    // Silence of no frames: no decoder opens it, so there is nothing to analyse.
    const QString empty = path(QStringLiteral("empty.wav"));
    ASSERT_TRUE(tagtest::writeWav(empty, {}, 1));
    TagReader reader(m_map, {});
    // No file has been set on this reader yet, so the analysis has no samples and has to fail,
    // also without a watcher.
    EXPECT_FALSE(reader.analyze(nullptr)) << "TagLib delivers no PCM";
    // Whether an empty file can be set is left open. If it can, the analysis has to refuse it, and
    // in both cases no side file may appear.
    if (reader.setFile(empty, true, false)) {
        EXPECT_FALSE(reader.createTqd(nullptr));
    }
    EXPECT_FALSE(TagReader::isTqdExist(empty));
}

} // namespace TagAnalysisTest_cpp
