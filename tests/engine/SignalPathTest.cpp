// The deck channel's signal chain, meters, settings and the hand-over of deck sources
// between the idle thread and the audio thread.
#include "engine/deck/SignalPath.h"
#include "tests/engine/support/SignalPathProbe.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/base/RetireList.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/StubDeckSource.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"
#include "tests/engine/support/TestEffects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace SignalPathTest_cpp {

constexpr double rate = 48000.0;
constexpr int bufferSize = 512;
constexpr EffectType reverbType = 1; // "Reverb": the test unit stands in for it

/** Sources alive, made and destroyed, and destroyed on a real-time thread. */
std::atomic<int> sourcesMade {0};
std::atomic<int> sourcesDestroyed {0};
std::atomic<int> sourcesDestroyedOnAudioThread {0};

/** A deck source that plays fixed left and right signals (repeating) and answers set values. */
class FakeSource : public enginetest::StubDeckSource
{
public:
    FakeSource(std::vector<double> left, std::vector<double> right)
        : m_left(std::move(left))
        , m_right(std::move(right))
    {
        ++sourcesMade;
    }
    ~FakeSource() override
    {
        ++sourcesDestroyed;
        if (zem::thread::RealTimeThread::isCurrent())
            ++sourcesDestroyedOnAudioThread;
    }

    void process(double* left, double* right, int frames) override
    {
        if (m_gate)
            m_gate(); // lets a test hold the audio thread inside the block
        for (int i = 0; i < frames; ++i, ++m_cursor) {
            left[i] = m_left[m_cursor % m_left.size()];
            right[i] = m_right[m_cursor % m_right.size()];
        }
        ++m_blocks;
    }
    int getNextReadPosition() const override { return int(m_cursor); }
    int getNextDownBeatPosition() override { return int(m_cursor) + 1000; }
    int getPreviousBeatAbsoluteIndex(int) override { return 8; }
    double getBarPhase(bool, bool*) override { return 0.25; }
    double getCurrentBeatLength(bool*) override { return 24000.0; }
    bool isPlaying() const override { return playing.load(); }
    void setSavePeaksOnUnload(bool save) override { savePeaks = save; }
    void stopUIFeedback() override { feedbackStopped = true; }
    void setOutputSampleRate(double r) override { outputRate = r; }

    std::atomic<bool> playing {false};
    std::atomic<bool> savePeaks {true};
    std::atomic<bool> feedbackStopped {false};
    double outputRate = 0.0;
    std::function<void()> m_gate;
    std::atomic<int> m_blocks {0};

private:
    std::vector<double> m_left, m_right;
    std::atomic<size_t> m_cursor {0};
};

/** A render device that keeps the last block sent to the cue bus (in preallocated arrays). */
class FakeChannelDevice : public zem::refcounted, public ChannelDevice
{
public:
    FakeChannelDevice()
        : cueLeft(bufferSize)
        , cueRight(bufferSize)
    {
    }

    bool getEngineQuality() const override { return true; }
    ESyncMode getSyncMode() const override { return SyncBar; }
    void setSyncMode(ESyncMode) override {}
    void suspendResumeSynchronization(bool, EDeck) override {}
    void setRelativeVinylMode(EDeck, bool) override {}
    bool getSchaffelMode() const override { return false; }
    void addToCue(EDeck) override {}
    void removeFromCue(EDeck) override {}
    void sendToCue(EDeck deck, bool cueOn, const double* left, const double* right, int frames, int missing,
                   double tempo, bool useMaster) override
    {
        ++sends;
        lastDeck = deck;
        lastCueOn = cueOn;
        lastFrames = frames;
        lastMissing = missing;
        lastTempo = tempo;
        lastUseMaster = useMaster;
        for (int i = 0; i < frames && i < bufferSize; ++i) {
            cueLeft[size_t(i)] = left[i];
            cueRight[size_t(i)] = right[i];
        }
    }
    int getTimeStretchMode() const override { return 1; }

    std::atomic<int> sends {0};
    EDeck lastDeck = DeckNone;
    bool lastCueOn = false;
    int lastFrames = -1;
    int lastMissing = 0;
    double lastTempo = 0.0;
    bool lastUseMaster = true;
    std::vector<double> cueLeft, cueRight;
};

/** Keeps the meter, clip and play-status notifications as values. */
class MeterObserver : public EngineObserver
{
public:
    void setVolumeClipped(int deck, bool clipped) override { clips.push_back({deck, clipped}); }
    void setDeckVolumeMeter(int deck, double level) override { meters.push_back({deck, level}); }
    void playStatus(int deck, bool playing) override { statuses.push_back({deck, playing}); }

    std::vector<std::pair<int, bool>> clips;
    std::vector<std::pair<int, double>> meters;
    std::vector<std::pair<int, bool>> statuses;
};

class SignalPathTest : public ::testing::Test
{
protected:
    SignalPathTest()
        : m_map(enginetest::makeStateMap())
    {
        enginetest::registerMasterProperties(m_map.get());
        m_listener = new EngineListener(m_map.get());
        m_listener->addObserver(&m_observer);
        m_timer = new PellorTimer(m_map.get());
        m_device = new FakeChannelDevice();
    }
    ~SignalPathTest() override
    {
        m_path.reset();
        m_listener->removeObserver(&m_observer);
        EffectFactory::registerEffect(reverbType, nullptr);
        zem::RetireList::releaseRetired();
    }

    /** Builds the channel (deck 2) whose sources play the given signals. */
    void build(std::vector<double> left, std::vector<double> right)
    {
        m_left = std::move(left);
        m_right = std::move(right);
        m_path =
            new SignalPath(Deck2, m_listener.get(), m_device.get(), nullptr, m_timer.get(),
                           [this](double outputRate, EDeck deck, bool timeStretch, EngineListener*, ChannelDevice*) {
                               m_madeWithRate = outputRate;
                               m_madeForDeck = deck;
                               m_madeTimeStretching = timeStretch;
                               m_lastSource = new FakeSource(m_left, m_right);
                               return zem::refptr<SignalPathSource>(m_lastSource.get());
                           });
        m_path->setBufferSize(bufferSize);
        m_path->setOutputSampleRate(rate);
    }
    void build(double left, double right) { build(std::vector<double> {left}, std::vector<double> {right}); }

    /** One block of frames through the channel; returns its output. */
    std::pair<std::vector<double>, std::vector<double>> block(int frames)
    {
        std::vector<double> l(size_t(std::max(frames, 1)), 0.0), r(size_t(std::max(frames, 1)), 0.0);
        m_path->process(l.data(), r.data(), nullptr, nullptr, frames);
        l.resize(size_t(std::max(frames, 0)));
        r.resize(size_t(std::max(frames, 0)));
        return {l, r};
    }

    /** An equaliser set up as the channel sets up its own from the fresh properties. */
    static std::unique_ptr<Equalizer> referenceEqualizer()
    {
        std::unique_ptr<Equalizer> eq(new Equalizer());
        eq->setHighFrequency(5000.0);
        eq->setLowFrequency(250.0);
        eq->setSampleRate(rate);
        return eq;
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<PellorTimer> m_timer;
    zem::refptr<FakeChannelDevice> m_device;
    MeterObserver m_observer;
    std::vector<double> m_left, m_right;
    zem::refptr<FakeSource> m_lastSource;
    double m_madeWithRate = -1.0;
    EDeck m_madeForDeck = DeckNone;
    bool m_madeTimeStretching = false;
    zem::refptr<SignalPath> m_path;
};

TEST_F(SignalPathTest, GainRampsOverTheBlockThenEqualiserThenCueSendThenVolume)
{
    build(1.0, 1.0);
    auto reference = referenceEqualizer();
    SignalPathProbe::setTargetGain(*m_path, 0.0);
    SignalPathProbe::setCueSelected(*m_path, true);

    // 1.0 -> 0.0 over four frames: 1, 0.75, 0.5, 0.25 with the denormal guard; then 0 with it.
    std::vector<double> expected = {1.0 + 1e-30, 0.75 + 1e-30, 0.5 + 1e-30, 0.25 + 1e-30};
    std::vector<double> expectedRight = expected;
    reference->process(expected.data(), expectedRight.data(), 4);
    auto out = block(4);
    EXPECT_EQ(out.first, expected);
    EXPECT_EQ(out.second, expectedRight);
    // The cue bus hears the same (volume 1 leaves the samples untouched).
    EXPECT_EQ(m_device->sends.load(), 1);
    EXPECT_EQ(m_device->lastDeck, Deck2);
    EXPECT_TRUE(m_device->lastCueOn);
    EXPECT_EQ(m_device->lastFrames, 4);
    EXPECT_EQ(m_device->lastMissing, 1000);
    EXPECT_EQ(m_device->lastTempo, 120.0);
    EXPECT_FALSE(m_device->lastUseMaster);
    EXPECT_EQ(std::vector<double>(m_device->cueLeft.begin(), m_device->cueLeft.begin() + 4), expected);

    std::vector<double> muted(4, 1e-30), mutedRight(4, 1e-30);
    reference->process(muted.data(), mutedRight.data(), 4);
    out = block(4);
    EXPECT_EQ(out.first, muted);

    // The volume comes after the cue send: a steady 0.5 halves the output, not the cue.
    SignalPathProbe::setTargetGain(*m_path, 1.0);
    SignalPathProbe::setChannelVolume(*m_path, 0.5);
    std::vector<double> up = {1e-30, 0.25 + 1e-30, 0.5 + 1e-30, 0.75 + 1e-30}, upRight = up;
    reference->process(up.data(), upRight.data(), 4);
    out = block(4); // the volume ramps from 1 to 0.5 here
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_device->cueLeft[i], up[i]);
        EXPECT_EQ(out.first[i], up[i] * (1.0 + double(i) * (0.5 - 1.0) / 4.0));
    }
    std::vector<double> steady(4, 1.0 + 1e-30), steadyRight = steady;
    reference->process(steady.data(), steadyRight.data(), 4);
    out = block(4);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_device->cueLeft[i], steady[i]);
        EXPECT_EQ(out.first[i], steady[i] * 0.5);
    }
}

TEST_F(SignalPathTest, RackSendLevelBlendsTheDrySignalWithTheRacks)
{
    build(0.5, 0.5);
    auto reference = referenceEqualizer();
    // An empty rack passes its copy through, so any send level gives the same signal.
    SignalPathProbe::setRackSendLevel(*m_path, 0.3);
    std::vector<double> expected(64, 0.5 + 1e-30), expectedRight = expected;
    reference->process(expected.data(), expectedRight.data(), 64);
    const auto out = block(64);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_NEAR(out.first[i], expected[i], 1e-15);
}

TEST_F(SignalPathTest, DefaultModeRunsTheRackBeforeTheCueSendChainModeRunsSendUnitsAfterTheFader)
{
    EffectFactory::registerEffect(reverbType, &createEffectUnit<enginetest::MultiplyEffect>);
    build(1.0, 1.0);
    EffectsRack& rack = m_path->getEffectsRack();
    // A send unit doubling its input, added to the signal it gets.
    rack.setEffect(0, "Reverb");
    rack.setParameterKnobValue(0, 0, 1.0);
    rack.setSendMode(0, true);
    rack.setSendLevel(0, 1.0);
    rack.setEnabled(0, true);
    SignalPathProbe::setCueSelected(*m_path, true);
    SignalPathProbe::setChannelVolume(*m_path, 0.5);
    auto settle = [&] {
        for (int i = 0; i < 200; ++i)
            block(bufferSize);
        return block(bufferSize);
    };

    // Default mode: x + 2x before the fader, so the cue hears 3 and the output is 1.5.
    auto out = settle();
    EXPECT_NEAR(m_device->cueLeft[10], 3.0, 1e-6);
    EXPECT_NEAR(out.first[10], 1.5, 1e-6);

    // Chain mode: the send unit runs after the fader (the cue hears the dry 1) and adds
    // 2 x 0.5 to the faded 0.5.
    rack.setDefaultMode(false);
    out = settle();
    EXPECT_NEAR(m_device->cueLeft[10], 1.0, 1e-6);
    EXPECT_NEAR(out.first[10], 1.5, 1e-6);
}

TEST_F(SignalPathTest, AnEmptyBlockOnlyLandsGainAndVolumeOnTheirTargets)
{
    build(1.0, 1.0);
    SignalPathProbe::setTargetGain(*m_path, 0.5);
    SignalPathProbe::setChannelVolume(*m_path, 0.5);
    std::vector<double> l = {7.0}, r = {7.0};
    m_path->process(l.data(), r.data(), nullptr, nullptr, 0);
    EXPECT_EQ(l[0], 7.0);
    EXPECT_EQ(r[0], 7.0);
    EXPECT_EQ(m_device->lastFrames, 0);
    m_path->idle();
    ASSERT_FALSE(m_observer.meters.empty());
    EXPECT_EQ(m_observer.meters.back().second, 0.0);

    // The next block is scaled by both targets from its first sample on: no ramp.
    auto reference = referenceEqualizer();
    std::vector<double> expected(8, 0.5 + 1e-30), expectedRight = expected;
    reference->process(expected.data(), expectedRight.data(), 8);
    const auto out = block(8);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(out.first[i], expected[i] * 0.5);
}

TEST_F(SignalPathTest, MeterFollowsTheRightChannelsLargestValue)
{
    struct Case
    {
        const char* what;
        double left, right;
        double meter;
    };
    const Case cases[] = {
        {"steady 0.6 on both", 0.6, 0.6, 0.6},
        {"loud left, silent right", 0.9, 0.0, 0.0},
        {"negative right", 0.5, -0.8, 0.0},
    };
    for (const Case& c : cases) {
        m_observer.meters.clear();
        build(c.left, c.right);
        // Let the equaliser settle on the steady signal first.
        for (int i = 0; i < 200; ++i)
            block(bufferSize);
        m_path->idle();
        ASSERT_FALSE(m_observer.meters.empty()) << c.what;
        EXPECT_NEAR(m_observer.meters.back().second, c.meter, 1e-9) << c.what;
        EXPECT_EQ(m_observer.meters.back().first, 1) << c.what;
    }
}

TEST_F(SignalPathTest, RmsMetersMeasureTheRightChannelsPower)
{
    enginetest::setText(m_map.get(), "/Constants/UseRMSMeters", "true");
    // Pulses: an RMS of 0.5, a peak well above it.
    build(std::vector<double> {0.0}, std::vector<double> {1.0, 0.0, 0.0, 0.0});
    for (int i = 0; i < 200; ++i)
        block(bufferSize);
    m_path->idle();
    ASSERT_FALSE(m_observer.meters.empty());
    EXPECT_NEAR(m_observer.meters.back().second, 0.5, 0.011);
    m_observer.meters.clear();
    enginetest::setText(m_map.get(), "/Constants/UseRMSMeters", "false");
    block(bufferSize);
    m_path->idle();
    EXPECT_GT(m_observer.meters.back().second, 0.6);
}

TEST_F(SignalPathTest, MeterRoundsClipsAndDecaysPerIdleTick)
{
    build(0.0, 0.0);
    struct Step
    {
        double level; // the level of the last block
        double meter; // the meter the tick reports
        int clip;     // -1 no clip report, else the reported flag
    };
    // The meter shows the rounded level or the decayed previous value, whichever is higher.
    const Step steps[] = {
        {0.456, 0.46, 0}, {0.0, 0.435, -1}, {0.0, 0.41, -1},       {0.2, 0.385, 0},
        {0.39, 0.39, 0},  {1.2, 1.0, 1},    {0.000001, 0.975, -1},
    };
    for (const Step& s : steps) {
        m_observer.clips.clear();
        m_observer.meters.clear();
        m_path->setRMSVolume(0.0, s.level);
        m_path->idle();
        ASSERT_EQ(m_observer.meters.size(), 1u);
        EXPECT_NEAR(m_observer.meters[0].second, s.meter, 1e-9) << "level " << s.level;
        if (s.clip < 0) {
            EXPECT_TRUE(m_observer.clips.empty()) << "level " << s.level;
        } else {
            ASSERT_EQ(m_observer.clips.size(), 1u) << "level " << s.level;
            EXPECT_EQ(m_observer.clips[0].second, s.clip == 1) << "level " << s.level;
        }
    }
}

TEST_F(SignalPathTest, ASilentBlockAfterALevelOf0456ReadsTheDecayedMeter)
{
    build(0.0, 0.0);
    m_path->setRMSVolume(0.0, 0.456);
    m_path->idle();
    block(bufferSize); // silence: the block level becomes (almost) 0
    m_path->idle();
    ASSERT_EQ(m_observer.meters.size(), 2u);
    EXPECT_NEAR(m_observer.meters[0].second, 0.46, 1e-12);
    EXPECT_NEAR(m_observer.meters[1].second, 0.435, 1e-12);
}

TEST_F(SignalPathTest, PlayStatusIsReportedOnChangeOnly)
{
    build(0.0, 0.0);
    m_path->idle();
    m_lastSource->playing = true;
    m_path->idle();
    m_path->idle();
    m_lastSource->playing = false;
    m_path->idle();
    const std::vector<std::pair<int, bool>> expected = {{1, true}, {1, false}};
    EXPECT_EQ(m_observer.statuses, expected);
}

TEST_F(SignalPathTest, CrossoversComeFromTheFirstValueOfTheirPropertiesOnly)
{
    build(0.0, 0.0);
    EXPECT_FLOAT_EQ(m_path->getEqualizer().getLowFrequency(), 250.0);
    EXPECT_FLOAT_EQ(m_path->getEqualizer().getHighFrequency(), 5000.0);
    for (auto change : {std::make_pair("/Engine/Master/LowEqFrequency", 100.0f),
                        std::make_pair("/Engine/Master/HighEqFrequency", 2000.0f)}) {
        Property* property = m_map->getProperty(change.first);
        auto* translator = dynamic_cast<NormalizedFloatTranslator*>(property->translator());
        ASSERT_NE(translator, nullptr);
        translator->setUnnormalized(change.second);
        EXPECT_FLOAT_EQ(translator->unnormalized(), change.second);
    }
    EXPECT_FLOAT_EQ(m_path->getEqualizer().getLowFrequency(), 250.0);
    EXPECT_FLOAT_EQ(m_path->getEqualizer().getHighFrequency(), 5000.0);
}

TEST_F(SignalPathTest, ReplacedSourceIsMutedAndReleasedOnTheIdleThreadAfterTheBlockUsingIt)
{
    build(0.25, 0.25);
    zem::refptr<FakeSource> first = m_lastSource;
    std::mutex lock;
    std::condition_variable changed;
    bool inBlock = false, mayLeave = false;
    first->m_gate = [&] {
        std::unique_lock<std::mutex> hold(lock);
        inBlock = true;
        changed.notify_all();
        changed.wait(hold, [&] { return mayLeave; });
    };
    const int destroyedBefore = sourcesDestroyed.load();

    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        std::vector<double> l(bufferSize), r(bufferSize);
        m_path->process(l.data(), r.data(), nullptr, nullptr, bufferSize);
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return inBlock; });
    }
    // Replaced while the audio block renders it: told to stay quiet and not to save peaks.
    m_path->resetDeckSource(false);
    EXPECT_TRUE(first->feedbackStopped.load());
    EXPECT_FALSE(first->savePeaks.load());
    // The new one is built at the output rate, for this deck, in the device's stretch mode.
    EXPECT_EQ(m_madeWithRate, rate);
    EXPECT_EQ(m_madeForDeck, Deck2);
    EXPECT_TRUE(m_madeTimeStretching);
    EXPECT_NE(m_path->getDeckSource().get(), static_cast<SignalPathSource*>(first.get()));
    first.reset();
    m_path->idle(); // the block still uses it: kept
    EXPECT_EQ(sourcesDestroyed.load(), destroyedBefore);
    {
        std::lock_guard<std::mutex> hold(lock);
        mayLeave = true;
    }
    changed.notify_all();
    audio.join();
    EXPECT_EQ(sourcesDestroyed.load(), destroyedBefore); // the audio thread let go of nothing
    m_path->idle();
    EXPECT_EQ(sourcesDestroyed.load(), destroyedBefore + 1);
    EXPECT_EQ(sourcesDestroyedOnAudioThread.load(), 0);
}

TEST_F(SignalPathTest, SwappingSourcesWhileTheAudioThreadRendersIsSafe)
{
    std::vector<double> pattern(1000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = 0.001 * double(i);
    build(pattern, pattern);
    const int madeBefore = sourcesMade.load();
    const int destroyedBefore = sourcesDestroyed.load();
    const int audioBefore = sourcesDestroyedOnAudioThread.load();

    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0};
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        std::vector<double> l(bufferSize), r(bufferSize);
        while (!stop.load()) {
            m_path->process(l.data(), r.data(), nullptr, nullptr, bufferSize);
            ++blocks;
        }
    });
    std::thread controller([&] {
        // A command thread asking about the deck takes its own references meanwhile.
        int answers = 0;
        while (!stop.load())
            answers += m_path->isPlaying() ? 1 : 0;
        (void)answers;
    });
    const int swaps = 300;
    for (int i = 0; i < swaps; ++i) {
        m_path->resetDeckSource(i % 2 == 0);
        m_path->idle();
        // Let the audio thread run at least one block per few swaps, without timing anything.
        if (i % 10 == 0) {
            const int seen = blocks.load();
            while (blocks.load() == seen)
                std::this_thread::yield();
        }
    }
    stop = true;
    audio.join();
    controller.join();
    m_path->idle();
    EXPECT_EQ(sourcesMade.load() - madeBefore, swaps);
    // Every replaced source is gone, none of them on the audio thread.
    EXPECT_EQ(sourcesDestroyed.load() - destroyedBefore, swaps);
    EXPECT_EQ(sourcesDestroyedOnAudioThread.load(), audioBefore);
    EXPECT_TRUE(zem::RetireList::isEmpty());
}

/** Counts its references as zem::refcounted does, and every reference taken or dropped on
    a real-time thread; the last release deletes at once, wherever it happens. */
class AudioThreadWatchedCount : public virtual zem::Irefcounted
{
public:
    AudioThreadWatchedCount() { ++made; }
    ~AudioThreadWatchedCount() override
    {
        ++destroyed;
        if (zem::thread::RealTimeThread::isCurrent())
            ++destroyedOnAudioThread;
    }
    void addRef() override
    {
        noteAudioThread();
        m_count.fetch_add(1, std::memory_order_relaxed);
    }
    void release() override
    {
        noteAudioThread();
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    static inline std::atomic<int> made {0};
    static inline std::atomic<int> destroyed {0};
    static inline std::atomic<int> destroyedOnAudioThread {0};
    static inline std::atomic<int> touchedOnAudioThread {0};

private:
    static void noteAudioThread()
    {
        if (zem::thread::RealTimeThread::isCurrent())
            ++touchedOnAudioThread;
    }
    std::atomic<int> m_count {0};
};

TEST_F(SignalPathTest, AudioThreadQueriesLeaveTheSourcesCountAloneWhileLoadsReplaceIt)
{
    // The device asks its channels about their decks from the audio block (play state,
    // tempo, phase, sync) while loads replace the deck sources on the idle thread. The
    // answers come from inside the channel's reader count: no reference is taken there,
    // so none can be the last one dropped.
    using WatchedSource = enginetest::StubDeckSourceCountedBy<AudioThreadWatchedCount>;
    const int madeBefore = AudioThreadWatchedCount::made.load();
    const int destroyedBefore = AudioThreadWatchedCount::destroyed.load();
    m_path = new SignalPath(Deck2, m_listener.get(), m_device.get(), nullptr, m_timer.get(),
                            [](double, EDeck, bool, EngineListener*, ChannelDevice*) {
                                return zem::refptr<SignalPathSource>(new WatchedSource);
                            });
    m_path->setBufferSize(bufferSize);
    m_path->setOutputSampleRate(rate);

    std::atomic<bool> stop {false};
    std::atomic<int> rounds {0};
    AllocationCounter::Counts counts;
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        std::vector<double> l(bufferSize), r(bufferSize);
        AllocationCounter::Scope scope;
        double answers = 0.0;
        for (int i = 0; !stop.load(); ++i) {
            bool tooShort = false;
            double tempo = 0.0, sixteenth = 0.0;
            answers += m_path->isPlaying() + m_path->isScratching() + m_path->wasScratching()
                + m_path->isNudgingPlatter() + m_path->hasUsableTempoForSync() + m_path->isFullyLoaded()
                + m_path->isFastReading() + m_path->getNextReadPosition() + m_path->getDetectedTempo()
                + m_path->getAnchorCount() + m_path->getCurrentTempo() + m_path->getAverageTempo()
                + m_path->getCurrentTempoAverage() + m_path->getBarPhase(true, &tooShort) + m_path->getSpeed()
                + m_path->loopNeedTempoOnly(SyncBar, false) + m_path->getCurrentPositionInSeconds()
                + m_path->getRemainingTime();
            m_path->getNext16TempoAndPosition(tempo, sixteenth);
            m_path->setMasterDeck(i % 2 == 0);
            m_path->setSlave(i % 2 != 0);
            m_path->setOtherDeckTimeInfo(0.5, 128.0, true);
            m_path->synchronizeTo(128.0, 0.5, SyncBeat, false, false);
            m_path->synchronizeToOwnBPM(120.0, true);
            m_path->process(l.data(), r.data(), nullptr, nullptr, bufferSize);
            ++rounds;
        }
        counts = scope.finish();
        EXPECT_TRUE(std::isfinite(answers));
    });
    const int swaps = 300;
    for (int i = 0; i < swaps; ++i) {
        m_path->resetDeckSource(i % 2 == 0);
        m_path->idle();
        if (i % 10 == 0) {
            const int seen = rounds.load();
            while (rounds.load() == seen)
                std::this_thread::yield();
        }
    }
    stop = true;
    audio.join();
    m_path.reset();
    zem::RetireList::releaseRetired();

    EXPECT_EQ(AudioThreadWatchedCount::touchedOnAudioThread.load(), 0);
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
    EXPECT_EQ(AudioThreadWatchedCount::made.load() - madeBefore, swaps + 1);
    EXPECT_EQ(AudioThreadWatchedCount::destroyed.load() - destroyedBefore, swaps + 1);
    EXPECT_EQ(AudioThreadWatchedCount::destroyedOnAudioThread.load(), 0);
}

TEST_F(SignalPathTest, ProcessAllocatesNothing)
{
    build(0.5, -0.25);
    SignalPathProbe::setCueSelected(*m_path, true);
    const int longBlock = 2 * bufferSize + 10;
    std::vector<double> l(longBlock), r(longBlock);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        for (int i = 0; i < 20; ++i) {
            SignalPathProbe::setTargetGain(*m_path, i % 2 ? 0.5 : 1.0);
            SignalPathProbe::setChannelVolume(*m_path, i % 3 ? 0.8 : 1.0);
            m_path->process(l.data(), r.data(), nullptr, nullptr, bufferSize);
        }
        // Longer than the work arrays: processed in pieces that fit.
        m_path->process(l.data(), r.data(), nullptr, nullptr, longBlock);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

} // namespace SignalPathTest_cpp
