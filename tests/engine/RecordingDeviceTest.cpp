// The master recording through the render device: every frame of the master in the file,
// read back by two readers; ten minutes of four looping decks rendered through the audio
// callback with the recorder on, allocation-free and without a lost frame; the recording
// commands; nothing recorded without the internal mixer.
#include "engine/sources/DirectAccessSource.h"
#include "engine/mixer/Device.h"
#include "engine/master/Recorder.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"
#include "tests/engine/support/StubDeckSource.h"
#include "tests/engine/support/WavReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace RecordingDeviceTest_cpp {

using namespace enginetest;

constexpr int bufferSize = 512;

/** The 16-bit value a master sample is written as: scaled to 32 bits, truncated toward
    zero, the upper half kept. */
int written(double sample)
{
    const double scaled = sample * 2147483647.0;
    const std::int32_t full = sample >= 1.0 ? 2147483647
        : scaled <= -2147483648.0           ? std::int32_t(-2147483647 - 1)
                                            : std::int32_t(scaled);
    return full >> 16;
}

/** A deck source playing a sine of its own frequency, loud enough to reach the limiter. */
class SineSource : public StubDeckSource
{
public:
    // The factory runs before the device knows its rate: the pitch need not be exact.
    explicit SineSource(EDeck deck)
        : m_step(2.0 * M_PI * (220.0 + 110.0 * deck) / 48000.0)
    {
    }

    void process(double* left, double* right, int frames) override
    {
        for (int i = 0; i < frames; ++i, ++m_cursor) {
            left[i] = 0.6 * std::sin(m_step * double(m_cursor));
            right[i] = 0.6 * std::cos(m_step * 1.5 * double(m_cursor));
        }
    }

private:
    double m_step;
    long long m_cursor = 0;
};

zem::refptr<SignalPathSource> makeSineSource(double, EDeck deck, bool, EngineListener*, ChannelDevice*)
{
    return zem::refptr<SignalPathSource>(new SineSource(deck));
}

/** Starts a recording to file through the device's commands and has the idle tick open it. */
void startRecording(OfflineRender& r, const juce::File& file)
{
    r.device->zem_setRecorderFileName(file.getFullPathName());
    r.device->zem_enableRecording(true);
    r.device->idle();
    ASSERT_TRUE(r.device->getRecorder()->isFileOpen());
}

/** Frames whose 16-bit values are more than 1 from what the float master gives: the
    recorder takes the double master, the host output its float copy. */
::testing::AssertionResult matchesMaster(const ReadBack& file, const StereoSignal& master, double rate)
{
    if (!file.ok())
        return ::testing::AssertionFailure() << file.error;
    if (file.sampleRate != rate || file.channels != 2 || file.bits != 16)
        return ::testing::AssertionFailure()
            << file.sampleRate << " Hz, " << file.channels << " channels of " << file.bits << " bits";
    if (file.frames() != master.length())
        return ::testing::AssertionFailure() << file.frames() << " frames for " << master.length() << " rendered";
    for (int k = 0; k < file.frames(); ++k) {
        const int left = written(master.left[size_t(k)]);
        const int right = written(master.right[size_t(k)]);
        if (std::abs(file.left[size_t(k)] - left) > 1 || std::abs(file.right[size_t(k)] - right) > 1)
            return ::testing::AssertionFailure()
                << "frame " << k << " is (" << file.left[size_t(k)] << ", " << file.right[size_t(k)]
                << "), the master (" << left << ", " << right << ")";
    }
    return ::testing::AssertionSuccess();
}

TEST(RecordingDeviceTest, TheFileHoldsEveryFrameOfTheMasterAsTwoReadersReadIt)
{
    // Deck 1 on side A of the centred crossfader, deck 3 straight to the master, the
    // limiter on; host blocks longer than the buffers, the last one short.
    const double rate = 48000.0;
    TestFolder folder;
    OfflineRender r(rate, bufferSize, &makeSineSource);
    const juce::File file = folder.file("master.wav");
    startRecording(r, file);
    const int total = 3 * int(rate) + 300;
    // Offline blocks come faster than real time: like the device's clock, wait while the
    // writer has half a second to catch up, or a busy machine drops frames.
    Recorder* recorder = r.device->getRecorder();
    r.prepare(total);
    for (int at = 0; at < total; at += 1000) {
        while (recorder->pendingFrames() > int(rate) / 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r.block(std::min(1000, total - at), at);
    }
    r.device->zem_enableRecording(false);
    ASSERT_GT(r.master.peak(), 0.3) << "the decks did play";

    EXPECT_EQ(riffProblem(file), "");
    EXPECT_TRUE(matchesMaster(readWithJuce(file), r.master, rate)) << "JUCE";
    if (soxProgram().isEmpty())
        GTEST_SKIP() << "sox is not installed: the second reader is missing (scripts/packages.txt lists it)";
    EXPECT_TRUE(matchesMaster(readWithSox(file), r.master, rate)) << "sox";
}

/** Four generated drum tracks at different tempi as WAV files, looping on the decks. */
void playFourLoopingDecks(OfflineRender& r, const TestFolder& folder)
{
    const double tempi[4] = {120.0, 124.0, 128.0, 100.0};
    for (int d = 0; d < 4; ++d) {
        SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, tempi[d], 3.0);
        for (std::vector<float>* channel : {&track.left, &track.right})
            for (float& sample : *channel)
                sample *= 0.3f;
        const juce::File file = folder.file(QString("deck%1.wav").arg(d + 1));
        ASSERT_TRUE(writeWav(file, track.left, track.right, r.rate));
        r.load(EDeck(d), file);
        TimeStretchableAudioSource* model = r.deckModel(EDeck(d));
        ASSERT_NE(model, nullptr);
        // Every frame resident before the decks start: the render then never waits.
        waitUntil([&] {
            for (size_t i = 0; i < track.left.size(); ++i) {
                double left = 0.0;
                double right = 0.0;
                int unused = 0;
                model->loader()->readInterpolatedStereoSample(int(i), false, unused, left, right);
                if (std::fabs(left - track.left[i]) > 1e-6 || std::fabs(right - track.right[i]) > 1e-6)
                    return false;
            }
            return true;
        });
        model->setLoopActive(true, false, false); // the loader set the loop to the whole track
        model->start();
    }
}

TEST(RecordingDeviceTest, TenMinutesOfFourDecksAllocateNothingAndLoseNoFrame)
{
    // Rendered offline, faster than real time: the render thread stands for the audio
    // thread (allocation counter armed) and, where a real one is paced by the device's
    // clock, waits while the writer has half a second to catch up. An idle thread ticks
    // meanwhile. The master is captured alongside as the 16-bit values it must become.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const int seconds = 20; // the sanitizers slow the render tenfold and more
#else
    const int seconds = 600;
#endif
    const double rate = 44100.0;
    TestFolder folder;
    OfflineRender r(rate, bufferSize);
    RecordingObserver observer;
    r.listener->addObserver(&observer);
    playFourLoopingDecks(r, folder);
    r.prepare(bufferSize);
    r.block(bufferSize); // not recorded: nothing is set up lazily in the measured blocks

    const juce::File file = folder.file("ten-minutes.wav");
    startRecording(r, file);
    const long long total = (long long)seconds * 44100 + 100;
    std::vector<std::int16_t> expected(size_t(2 * total));
    Recorder* recorder = r.device->getRecorder();

    std::atomic<bool> rendered {false};
    std::thread::id idleThread;
    std::thread idle([&] {
        while (!rendered.load()) {
            r.device->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    idleThread = idle.get_id();
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        for (long long at = 0; at < total; at += bufferSize) {
            const int n = int(std::min<long long>(bufferSize, total - at));
            while (recorder->pendingFrames() > int(rate) / 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::fill(r.master.left.begin(), r.master.left.end(), 0.0f);
            std::fill(r.master.right.begin(), r.master.right.end(), 0.0f);
            r.block(n);
            for (int k = 0; k < n; ++k) {
                expected[size_t(2 * (at + k))] = std::int16_t(written(r.master.left[size_t(k)]));
                expected[size_t(2 * (at + k) + 1)] = std::int16_t(written(r.master.right[size_t(k)]));
            }
        }
    });
    rendered = true;
    idle.join();
    r.device->zem_enableRecording(false);
    r.device->idle();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);

    EXPECT_EQ(riffProblem(file), "");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, rate);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 16u);
    ASSERT_EQ(reader->lengthInSamples, total) << "every frame rendered is in the file";
    const int chunk = 1 << 16;
    std::vector<int> left(chunk), right(chunk);
    long long mismatches = 0;
    long long firstMismatch = -1;
    long long loudFrames = 0;
    for (long long at = 0; at < total; at += chunk) {
        const int n = int(std::min<long long>(chunk, total - at));
        int* channels[2] = {left.data(), right.data()};
        ASSERT_TRUE(reader->read(channels, 2, at, n, false));
        for (int k = 0; k < n; ++k) {
            const int l = left[size_t(k)] >> 16;
            const int rr = right[size_t(k)] >> 16;
            const int el = expected[size_t(2 * (at + k))];
            const int er = expected[size_t(2 * (at + k) + 1)];
            if (std::abs(l - el) > 1 || std::abs(rr - er) > 1) {
                ++mismatches;
                if (firstMismatch < 0)
                    firstMismatch = at + k;
            }
            if (std::abs(el) > 1000)
                ++loudFrames;
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at frame " << firstMismatch;
    EXPECT_GT(loudFrames, total / 10) << "the decks played all along";
    if (!soxProgram().isEmpty()) {
        const ReadBack header = readWithSox(file, false);
        EXPECT_TRUE(header.ok()) << header.error;
        EXPECT_EQ(header.frames(), total) << "sox";
    }

    EXPECT_EQ(recorder->getRecordedSamples(), std::uint32_t(total));
    const std::vector<std::string> calls = observer.calls();
    const std::vector<std::thread::id> threads = observer.threads();
    std::string lastReport;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind("recordedSamples(", 0) == 0) {
            lastReport = calls[i];
            EXPECT_TRUE(threads[i] == idleThread || threads[i] == std::this_thread::get_id())
                << calls[i] << " came from the audio thread";
        }
    EXPECT_EQ(lastReport, "recordedSamples(" + std::to_string(total) + "u)");
    r.listener->removeObserver(&observer);
}

TEST(RecordingDeviceTest, TheRecordingCommandsNameStartAndStop)
{
    TestFolder folder;
    OfflineRender r(44100.0, bufferSize, &makeSineSource);
    RecordingObserver observer;
    r.listener->addObserver(&observer);
    JuceLogCapture juceLog;

    // A relative path is refused with one line; the start then fails and is reported.
    {
        LogCapture qtLog;
        r.device->zem_setRecorderFileName("take.wav");
        EXPECT_EQ(qtLog.count("void Device::zem_setRecorderFileName(const juce::String&)"), 1)
            << qtLog.messages().join("\n").toStdString();
    }
    r.device->zem_enableRecording(true);
    r.device->idle();
    EXPECT_TRUE(juceLog.contains("Aborting recording"));
    int aborts = 0;
    for (const std::string& call : observer.calls())
        aborts += call == "abortingRecording()";
    EXPECT_EQ(aborts, 1);
    r.device->zem_enableRecording(false);

    const juce::File file = folder.file("take.wav");
    startRecording(r, file);
    r.render(10000, bufferSize);
    r.device->zem_enableRecording(false);
    EXPECT_TRUE(matchesMaster(readWithJuce(file), r.master, 44100.0));
    r.listener->removeObserver(&observer);
}

TEST(RecordingDeviceTest, WithoutTheInternalMixerNothingIsRecorded)
{
    TestFolder folder;
    OfflineRender r(44100.0, bufferSize, &makeSineSource);
    r.device->zem_setInternalMixerMode(false);
    const juce::File file = folder.file("separate.wav");
    startRecording(r, file);
    r.render(10000, bufferSize, true);
    ASSERT_GT(std::fabs(r.deckOut[0][100]), 0.0f) << "the decks played to their own outputs";
    r.device->zem_enableRecording(false);
    EXPECT_EQ(r.device->getRecorder()->getRecordedSamples(), 0u);
    const ReadBack read = readWithJuce(file);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.frames(), 0);
}

} // namespace RecordingDeviceTest_cpp
