// Damaged music files loaded the way the program loads them: onto a deck of the render
// device and as the metronome's click. Each load is refused with one logged line or
// plays what the file's bytes hold, in bounded time and memory, and the master bus,
// the headphone bus and the deck's own output stay finite.
#include "audiofiles/decoding/DecodedAudio.h"
#include "audiofiles/decoding/FModImp.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "engine/master/Metronome.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/DamagedAudioFiles.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

using namespace damagedfiles;
using namespace enginetest;

namespace {

/** WAV files JUCE refuses fall through to the FMOD layer, which needs its system. */
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// No load of a file of a few dozen bytes needs more at once than this (the analysis
// chunk of the tuning constants used here is the largest: about 11 MB).
constexpr std::size_t kMostBytesAtOnce = size_t(64) << 20;
// A load and a few seconds of rendering take well under a second; a run still busy
// after this long is caught in a loop.
constexpr auto kHang = std::chrono::minutes(2);

/**
    Runs work on a thread of its own and waits for it. A run that has not ended after
    kHang is a hang: it is reported and the process ends, since a thread caught in a
    loop cannot be joined.
*/
void runWatched(const std::string& what, const std::function<void()>& work)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    if (finished.wait_for(kHang) != std::future_status::ready) {
        std::fprintf(stderr, "%s has not finished after two minutes: the loader hangs\n", what.c_str());
        std::fflush(stderr);
        std::abort();
    }
    worker.join();
}

float repaired(float v)
{
    if (!std::isfinite(v))
        return 0.0f;
    return std::max(-DecodedAudio::MostLevel, std::min(v, DecodedAudio::MostLevel));
}

/** The first sample of a signal that is not finite or beyond bound; -1 when none is. */
int firstWild(const std::vector<float>& samples, double bound)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (!std::isfinite(samples[i]) || std::fabs(samples[i]) > bound)
            return int(i);
    return -1;
}

class DamagedTracksTest : public ::testing::TestWithParam<DamagedFile>
{};

TEST_P(DamagedTracksTest, DeckAndClickRefuseItOrPlayWhatItHoldsOnFiniteBuses)
{
    const DamagedFile& damaged = GetParam();
    OfflineRender r(kRate, kBlock);
    setText(r.map.get(), "/Constants/LimiterActive", "False");
    RecordingObserver observer;
    r.listener->addObserver(&observer);
    TestFolder folder;
    const juce::File file = folder.file(QString::fromStdString(damaged.name + damaged.extension));
    ASSERT_TRUE(file.replaceWithData(damaged.bytes.getData(), damaged.bytes.getSize()));

    Device& device = *r.device;
    Metronome& metronome = *device.getMetronome();
    TimeStretchableAudioSource* deck = r.deckModel(Deck1);
    ASSERT_NE(deck, nullptr);
    const bool plays = damaged.outcome == Outcome::Plays;
    const int blocks = int(2.0 * kRate / kBlock);
    r.prepare(blocks * kBlock);

    JuceLogCapture log;
    AllocationCounter::resetLargest();
    runWatched(damaged.name, [&] {
        deck->loadFile(file, false, -1.0, false, 0);
        device.zem_setMetronomeFilename(file.getFullPathName());
        device.zem_setMetronome(true);
        if (!plays)
            return;
        // The click loads on its own loader thread; the first second of the deck is
        // decoded by the deck's streaming thread once something reads there.
        waitUntil([&] {
            device.idle();
            return metronome.isLoaded();
        });
        DirectAccessSource* loader = deck->loader();
        waitUntilFirstBlockDecoded(*loader);
        // Off the frame grid, so the interpolation has to work with what was decoded.
        deck->setTune(1.37);
        deck->start();
        const double perSample = 120.0 / (240.0 * kRate);
        for (int b = 0; b < blocks; ++b) {
            double tempo = 120.0;
            double phase = 0.1 + b * kBlock * perSample;
            phase -= std::floor(phase);
            device.setMasterSyncInfo(tempo, phase);
            r.block(kBlock, b * kBlock, true);
        }
    });
    r.listener->removeObserver(&observer);

    EXPECT_LE(AllocationCounter::largest(), kMostBytesAtOnce);
    for (const std::vector<float>* bus :
         {&r.master.left, &r.master.right, &r.cue.left, &r.cue.right, &r.deckOut[0], &r.deckOut[1]})
        EXPECT_EQ(firstWild(*bus, 2.0 * DecodedAudio::MostLevel), -1);

    if (!plays) {
        // One line for each of the two loads, and nothing loaded.
        EXPECT_EQ(log.count("Couldn't"), 2) << log.text();
        EXPECT_EQ(log.count(file.getFullPathName()), 2) << log.text();
        EXPECT_EQ(observer.calls("abortingFileLoading"), std::vector<std::string> {"abortingFileLoading(0)"});
        EXPECT_FALSE(deck->isFullyLoaded());
        EXPECT_FALSE(metronome.isLoaded());
        for (float v : r.cue.left)
            ASSERT_EQ(v, 0.0f);
        return;
    }
    EXPECT_EQ(log.count("Couldn't"), 0) << log.text();
    EXPECT_TRUE(observer.calls("abortingFileLoading").empty());
    EXPECT_TRUE(deck->isFullyLoaded());
    EXPECT_EQ(deck->getTotalLength(), damaged.frames);
    EXPECT_EQ(metronome.getSource()->getTotalLength(), damaged.frames);
    if (damaged.hostile) {
        // What the decoders hand the engine: repaired, sample for sample (the track is
        // shorter than a second: the block decoded above holds all of it).
        const std::vector<float> hostile = hostileFloats(damaged.frames);
        DirectAccessSource* loader = deck->loader();
        for (int i = 0; i < damaged.frames; ++i) {
            double left = 0.0;
            double right = 0.0;
            int unused = 0;
            loader->readInterpolatedStereoSample(double(i), false, unused, left, right);
            ASSERT_EQ(left, double(repaired(hostile[size_t(i)]))) << "frame " << i;
            ASSERT_EQ(right, left) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedTracksTest, ::testing::ValuesIn(damagedFiles()),
                         [](const ::testing::TestParamInfo<DamagedFile>& info) {
                             std::string name;
                             for (char c : info.param.name + info.param.extension)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
