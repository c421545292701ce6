// The hand-over of a track's streaming buffer between the thread that loads and unloads
// tracks and the audio thread that reads them: the audio thread never reads a buffer
// that was freed, never frees one itself, and allocates nothing while it reads.
#include "engine/api/EngineListener.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/TrackLoaderOwner.h"
#include "foundation/base/RetireList.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/engine/support/DeckModelHarness.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace DeckModelStreamingTest_cpp {

using namespace enginetest;

constexpr int kFrames = 3 * 44100;

/** A deck model that keeps nothing but its part of the peak block, so that every load
    after the first restores from the side file at once. */
class MinimalOwner : public TrackLoaderOwner
{
public:
    int getDeck() const override { return -1; }
    void setGranularity(int) override {}
    void setNextReadPosition(int) override {}
    void fileLoading(const juce::File&) override {}
    void setWaveformInfo(int, double) override {}
    void setSourceSampleRate(double) override {}
    void loopAll() override {}
    void abortingFileLoading() override { aborted = true; }
    void analyzeSamples(const float*, const float*, int, bool) override {}
    void sendWaveformData(juce::MemoryOutputStream&) override {}
    void getBeatMarkersData(int, int) override {}
    bool savePeakData(juce::OutputStream* out) override
    {
        out->writeDouble(120.0);
        for (int i = 0; i < 8; ++i)
            out->writeInt(0);
        return true;
    }
    bool restorePeakData(juce::InputStream* in) override
    {
        in->readDouble();
        for (int i = 0; i < 8; ++i)
            in->readInt();
        return true;
    }
    double getAverageTempo() override { return 120.0; }
    double getCurrentTempo() override { return 120.0; }
    void setOriginalTempo(double) override {}
    void setTempo(double) override {}
    void setFirstBarPosition(int) override {}

    std::atomic<bool> aborted {false};
};

/** A sample value that tells frames apart. */
float sampleAt(int frame)
{
    return float(std::sin(frame * 0.001) * 0.5);
}

class DeckModelStreamingTest : public ::testing::Test
{
protected:
    DeckModelStreamingTest()
        : m_map(makeStateMap())
        , m_listener(new EngineListener(m_map.get()))
        , m_device(new FakeDevice(true))
    {
        setText(m_map.get(), "/Constants/WaveformDisplaySampling", "256");
        setText(m_map.get(), "/Constants/PeakFileVersionNumber", "11");
        // The whole track in one analysis chunk: the first load is quick.
        setText(m_map.get(), "/Constants/SliceLoadingDivisor", "1");
        setSwitch(m_map.get(), "/Engine/ReadMetaData", true);
        setSwitch(m_map.get(), "/Engine/WriteMetaData", true);
        std::vector<float> left(kFrames);
        std::vector<float> right(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            left[size_t(i)] = sampleAt(i);
            right[size_t(i)] = -sampleAt(i);
        }
        m_track = m_folder.file("track.wav");
        EXPECT_TRUE(writeWav(m_track, left, right));
    }

    zem::refptr<DirectAccessSource> makeLoader()
    {
        return zem::refptr<DirectAccessSource>(new DirectAccessSource(&m_owner, m_listener.get(), m_device.get()));
    }

    TestFolder m_folder;
    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<FakeDevice> m_device;
    MinimalOwner m_owner;
    juce::File m_track;
};

TEST_F(DeckModelStreamingTest, UnloadsAndReloadsWhileTheAudioThreadReads)
{
    zem::refptr<DirectAccessSource> loader = makeLoader();
    // Writes the side file, so that the loads below restore without analysing.
    loader->loadFile(m_track, false, -1.0, false, 0);
    ASSERT_TRUE(loader->isFullyLoaded());

    std::atomic<bool> done {false};
    std::atomic<long> reads {0};
    std::atomic<long> wrongSamples {0};
    AllocationCounter::Counts audioCounts;
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        AllocationCounter::Scope counting;
        int unused = 0;
        double left = 0.0;
        double right = 0.0;
        int frame = 0;
        while (!done.load()) {
            loader->readInterpolatedStereoSample(double(frame), false, unused, left, right);
            // Silence while nothing is resident, else the track's own frame.
            if (left != 0.0 && left != double(sampleAt(frame)))
                wrongSamples.fetch_add(1);
            if (const float* window = loader->getBufferAt(frame % 2 == 0, frame, 64)) {
                const float expected = frame % 2 == 0 ? -sampleAt(frame) : sampleAt(frame);
                if (window[0] != 0.0f && window[0] != expected)
                    wrongSamples.fetch_add(1);
            }
            frame = (frame + 7919) % kFrames;
            reads.fetch_add(1);
        }
        audioCounts = counting.finish();
    });

    // The idle thread's side: unload, let the retired buffers go, load again.
    for (int round = 0; round < 20; ++round) {
        const long before = reads.load();
        loader->unload(false);
        zem::RetireList::releaseRetired();
        loader->loadFile(m_track, false, -1.0, false, 0);
        EXPECT_TRUE(loader->isFullyLoaded());
        // Every round overlaps some reads.
        waitUntil([&] { return reads.load() > before + 100; });
    }
    done = true;
    audio.join();
    loader->unload(false);
    loader = nullptr;
    zem::RetireList::releaseRetired();

    EXPECT_FALSE(m_owner.aborted.load());
    EXPECT_EQ(wrongSamples.load(), 0);
    EXPECT_TRUE(audioCounts.none()) << audioCounts.allocations << " allocations, " << audioCounts.frees << " frees";
}

TEST_F(DeckModelStreamingTest, AWindowStaysReadableUntilTheReaderIsToldNothingIsThere)
{
    zem::refptr<DirectAccessSource> loader = makeLoader();
    loader->loadFile(m_track, false, -1.0, false, 0);
    const float* window = nullptr;
    waitUntil([&] { return (window = loader->getBufferAt(false, 1000, 100)) != nullptr; });

    loader->unload(false);
    {
        // The reader's thread is the audio thread: what it lets go of is retired, not freed.
        zem::thread::RealTimeThread::Scope realTime;
        // The buffer is unpublished, but the window handed out still holds the track.
        EXPECT_EQ(window[0], sampleAt(1000));
        EXPECT_EQ(window[99], sampleAt(1099));
        EXPECT_EQ(loader->getBufferAt(false, 1000, 100), nullptr);
        int unused = 0;
        double left = 1.0;
        double right = 1.0;
        loader->readInterpolatedStereoSample(1000.0, false, unused, left, right);
        EXPECT_EQ(left, 0.0);
        EXPECT_EQ(right, 0.0);
    }
    EXPECT_GE(zem::RetireList::releaseRetired(), 1u);
}

TEST(DeckModelThreads, ADeckIsEditedWhileItsTrackLoadsAndWhileItPlays)
{
    DeckModelHarness h;
    h.device->setRecording(false);
    const juce::File file = h.write(SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 10.0));
    for (int round = 0; round < 2; ++round) {
        TimeStretchableAudioSource& deck = h.makeDeck(Deck1);
        deck.setLock(round == 0);
        deck.setSpeed(round == 0 ? 1.0 : 1.5, false, true, true);
        deck.start();
        deck.loadFile(file, false, -1.0, true, 0);

        std::atomic<bool> loaded {false};
        std::atomic<bool> done {false};
        AllocationCounter::Counts audioCounts;
        std::thread audio([&] {
            zem::thread::RealTimeThread::Scope realTime;
            std::vector<double> left(512);
            std::vector<double> right(512);
            bool tooShort = false;
            AllocationCounter::Scope counting;
            while (!done.load()) {
                // The beat analysis writes its data without atomics while it runs, and
                // the playback core reads them: the deck plays once it is done.
                if (!loaded.load()) {
                    std::this_thread::yield();
                    continue;
                }
                deck.process(left.data(), right.data(), 512);
                deck.setSpeed(round == 0 ? 1.0 : 1.5, false, false, false);
                deck.getBarPhase(true, &tooShort);
            }
            audioCounts = counting.finish();
        });
        // The idle thread's side meanwhile: ticks and cues while the track loads,
        // then quantised cues, loops and reports while it plays. (Grid edits while the
        // audio thread reads the grid race inside the beat analysis data, which has no
        // atomic fields yet: not exercised here.)
        for (int tick = 0; !loaded.load() || tick < 50; ++tick) {
            deck.idle();
            deck.setCuePosition();
            deck.saveQuickCue(tick % 5, false);
            if (loaded.load()) {
                deck.updateTimingInfo(120.0, -1.0);
                deck.setCuePositionQuantizedToSixteenth();
                deck.quickLoop(tick % 2 == 0 ? 1.0 : 0.5, false, true);
            } else if (!h.calls("fileLoaded").empty()) {
                deck.stopLoadingFile();
                loaded = true;
                tick = 0;
            }
            h.listener->deliverDeferredNotifications();
            zem::RetireList::releaseRetired();
        }
        done = true;
        audio.join();
        deck.stop();
        EXPECT_TRUE(deck.isFullyLoaded());
        EXPECT_TRUE(audioCounts.none()) << audioCounts.allocations << " allocations, " << audioCounts.frees << " frees";
        h.observer.clear();
    }
}

} // namespace DeckModelStreamingTest_cpp
