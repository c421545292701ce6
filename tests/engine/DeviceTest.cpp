// The render device's buses rendered offline: crossfader routing, master gain, the
// headphone mix, the limiter, block splitting, meters and separate deck outputs.
#include "engine/mixer/Device.h"
#include "tests/engine/support/StubDeckSource.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/SignalPathProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace DeviceTest_cpp {

using enginetest::OfflineRender;

constexpr double rate = 44100.0;
constexpr int bufferSize = 512;

/** What each deck's test source plays: a constant per channel, or a sine of that amplitude. */
struct DeckSignal
{
    double left = 0.0;
    double right = 0.0;
    double frequency = 0.0; // 0: constant
};
std::array<DeckSignal, 4> deckSignals;
std::atomic<int> largestSourceBlock {0};

/** Arithmetic at the bottom of the double range: half the smallest normal number comes out
    subnormal, and twice the smallest subnormal stays so, unless the mode flushes them. */
struct SubnormalProbe
{
    double halfOfSmallestNormal = 0.0;
    double twiceSmallestSubnormal = 0.0;

    static SubnormalProbe take()
    {
        volatile double smallestNormal = std::numeric_limits<double>::min();
        volatile double smallestSubnormal = std::numeric_limits<double>::denorm_min();
        return {smallestNormal / 2.0, smallestSubnormal * 2.0};
    }
};
/** What the last source block computed. */
SubnormalProbe probedInRender;

/** A playing deck source that renders its deck's test signal. */
class SignalSource : public enginetest::StubDeckSource
{
public:
    explicit SignalSource(EDeck deck)
        : m_deck(deck)
    {
    }

    void process(double* left, double* right, int frames) override
    {
        const DeckSignal& s = deckSignals[size_t(m_deck)];
        for (int i = 0; i < frames; ++i, ++m_cursor) {
            const double shape = s.frequency > 0.0 ? std::sin(2.0 * M_PI * s.frequency * m_cursor / rate) : 1.0;
            left[i] = s.left * shape;
            right[i] = s.right * shape;
        }
        if (frames > largestSourceBlock.load())
            largestSourceBlock.store(frames);
        probedInRender = SubnormalProbe::take();
    }
    int getNextReadPosition() const override { return int(m_cursor); }
    int getNextDownBeatPosition() override { return int(m_cursor) + 1000; }

private:
    EDeck m_deck;
    long long m_cursor = 0;
};

zem::refptr<SignalPathSource> makeSignalSource(double, EDeck deck, bool, EngineListener*, ChannelDevice*)
{
    return zem::refptr<SignalPathSource>(new SignalSource(deck));
}

/** A device over test sources, every deck silent, the limiter off unless asked for. */
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        deckSignals = {};
        largestSourceBlock = 0;
        r.reset(new OfflineRender(rate, bufferSize, &makeSignalSource));
        limiter(false);
    }

    /** One second of rendering, so the channels' equaliser filters settle on a new signal. */
    void settle() { r->render(int(rate), bufferSize); }
    /** settle(), then blocks and idle ticks until the displayed meters show the settled
        signal (they fall by one decay step per tick from the start-up transient). */
    void settleMeters()
    {
        settle();
        for (int tick = 0; tick < 100; ++tick) {
            r->render(bufferSize, bufferSize);
            device().idle();
        }
    }

    void limiter(bool on) { enginetest::setText(r->map.get(), "/Constants/LimiterActive", on ? "True" : "False"); }
    Device& device() { return *r->device; }
    SignalPath& path(EDeck d) { return *device().getSignalPath(d); }

    std::unique_ptr<OfflineRender> r;
};

TEST_F(DeviceTest, DecksReachTheMasterThroughTheirCrossfaderSideOrDirectly)
{
    struct Case
    {
        EDeck deck;
        double position;
        double expected; // master level of a deck playing 0.5
    };
    // Deck 1 feeds side A, deck 2 side B, decks 3 and 4 bypass the crossfader.
    const Case cases[] = {
        {Deck1, 0.0, 0.5}, {Deck1, 0.5, 0.5}, {Deck1, 1.0, 0.0}, {Deck2, 0.0, 0.0}, {Deck2, 0.5, 0.5},
        {Deck2, 1.0, 0.5}, {Deck3, 0.0, 0.5}, {Deck3, 1.0, 0.5}, {Deck4, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deck " << c.deck + 1 << " at " << c.position);
        SetUp();
        deckSignals[size_t(c.deck)] = {0.5, 0.5, 0.0};
        device().zem_crossFade(c.position);
        r->render(20 * bufferSize, bufferSize); // the fader glides, then holds
        EXPECT_NEAR(r->master.left.back(), c.expected, 1e-4);
        EXPECT_NEAR(r->master.right.back(), c.expected, 1e-4);
    }
}

TEST_F(DeviceTest, ADeckOnBothSidesOrNeitherFollowsItsAssignment)
{
    deckSignals[Deck3] = {0.25, 0.25, 0.0};
    device().zem_setCrossfaderInputLeft(Deck3, true);
    device().zem_crossFade(1.0);
    r->render(20 * bufferSize, bufferSize);
    EXPECT_NEAR(r->master.left.back(), 0.0, 1e-4) << "on side A only, the fader at B silences it";

    device().zem_setCrossfaderInputRight(Deck3, true);
    r->render(20 * bufferSize, bufferSize);
    EXPECT_NEAR(r->master.left.back(), 0.25, 1e-4) << "on both sides it passes at B";

    device().zem_setCrossfaderInputLeft(Deck1, false);
    deckSignals[Deck1] = {0.5, 0.5, 0.0};
    device().zem_crossFade(1.0);
    r->render(20 * bufferSize, bufferSize);
    EXPECT_NEAR(r->master.left.back(), 0.75, 1e-4) << "deck 1 taken off side A goes straight to the master";
}

TEST_F(DeviceTest, CueMixQuarterGivesMasterAndCueLevelsInTheHeadphones)
{
    // Deck 3 plays to the master only; deck 4 is cued with its fader closed, so it
    // reaches the headphones only.
    deckSignals[Deck3] = {0.4, 0.4, 0.0};
    deckSignals[Deck4] = {0.0, 0.0, 0.0};
    device().zem_setCueMix(0.25);
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.4, 1e-6);
    EXPECT_NEAR(r->cue.left.back() / 0.4, 1.0 - std::sqrt(0.5), 1e-4); // 0.293
    EXPECT_NEAR(r->cue.left.back() / 0.4, 0.293, 1e-3);

    deckSignals[Deck3] = {};
    deckSignals[Deck4] = {0.4, 0.4, 0.0};
    SignalPathProbe::setChannelVolume(path(Deck4), 0.0);
    SignalPathProbe::setCueSelected(path(Deck4), true);
    device().addToCue(Deck4);
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.0, 1e-9);
    EXPECT_NEAR(r->cue.left.back() / 0.4, std::sqrt(0.75), 1e-4); // 0.866
    EXPECT_NEAR(r->cue.right.back() / 0.4, 0.866, 1e-3);
}

TEST_F(DeviceTest, MasterVolumeRampsOverOneBlockAndHoldsAfterwards)
{
    deckSignals[Deck3] = {0.5, -0.5, 0.0};
    settle();
    r->render(bufferSize, bufferSize);
    EXPECT_NEAR(r->master.left[7], 0.5f, 1e-7) << "a master gain of 1.0 leaves the samples untouched";

    device().zem_setMasterVolume(0.5);
    r->render(2 * bufferSize, bufferSize);
    for (int k = 0; k < bufferSize; ++k) {
        const double gain = 1.0 - 0.5 * k / bufferSize;
        ASSERT_NEAR(r->master.left[size_t(k)], 0.5 * gain, 1e-6) << "sample " << k;
        ASSERT_NEAR(r->master.right[size_t(k)], -0.5 * gain, 1e-6) << "sample " << k;
    }
    for (int k = bufferSize; k < 2 * bufferSize; ++k)
        ASSERT_NEAR(r->master.left[size_t(k)], 0.25, 1e-6) << "the next block starts at 0.5";
}

TEST_F(DeviceTest, PhoneVolumeRampsAndAppliesAtUnity)
{
    deckSignals[Deck3] = {0.5, 0.5, 0.0};
    device().zem_setCueMix(1.0); // master only
    settle();
    device().zem_setPhoneVolume(0.0);
    r->render(2 * bufferSize, bufferSize);
    for (int k : {0, 128, 256, 511})
        EXPECT_NEAR(r->cue.left[size_t(k)], 0.5 * (1.0 - double(k) / bufferSize), 1e-6) << "sample " << k;
    EXPECT_EQ(r->cue.left[size_t(bufferSize + 3)], 0.0f);
}

TEST_F(DeviceTest, LimiterHoldsTheMasterAndCueWithinTheCeiling)
{
    limiter(true);
    deckSignals[Deck3] = {0.9, 0.9, 997.0};
    deckSignals[Deck4] = {0.9, 0.9, 997.0};
    device().zem_setCueMix(1.0);
    r->render(int(rate), bufferSize);
    // Within 0.05 dB of the -0.3 dB ceiling, even over the hot onset.
    const double ceiling = std::pow(10.0, -0.25 / 20.0);
    EXPECT_LE(r->master.peak(), ceiling);
    EXPECT_GT(r->master.peak(), 0.8 * ceiling) << "the limiter holds the level, it does not mute";
    EXPECT_LE(r->cue.peak(), ceiling);

    device().zem_setEngineQuality(false);
    r->render(bufferSize, bufferSize);
    EXPECT_GT(r->master.peak(), 1.5) << "without engine quality the limiter does not run";
}

TEST_F(DeviceTest, HostBlocksLongerThanTheBufferAreRenderedInPieces)
{
    deckSignals[Deck1] = {0.3, 0.2, 440.0};
    deckSignals[Deck3] = {0.2, 0.3, 660.0};
    device().zem_setCueMix(0.5);
    device().zem_setMasterVolume(0.8); // a ramp inside the long block
    r->render(3000, 3000);
    EXPECT_LE(largestSourceBlock.load(), bufferSize);
    const enginetest::StereoSignal longBlocks[2] = {r->master, r->cue};

    SetUp();
    deckSignals[Deck1] = {0.3, 0.2, 440.0};
    deckSignals[Deck3] = {0.2, 0.3, 660.0};
    device().zem_setCueMix(0.5);
    device().zem_setMasterVolume(0.8);
    r->prepare(3000);
    for (int at = 0; at < 3000; at += bufferSize)
        r->block(std::min(bufferSize, 3000 - at), at);
    for (int k = 0; k < 3000; ++k) {
        ASSERT_FLOAT_EQ(longBlocks[0].left[size_t(k)], r->master.left[size_t(k)]) << "sample " << k;
        ASSERT_FLOAT_EQ(longBlocks[1].right[size_t(k)], r->cue.right[size_t(k)]) << "sample " << k;
    }
}

TEST_F(DeviceTest, ALargerSetupGrowsTheBuffersAndASmallerOneKeepsThem)
{
    deckSignals[Deck3] = {0.25, 0.25, 0.0};
    device().setup(rate, 2048);
    EXPECT_EQ(device().getBufferSize(), 2048);
    r->render(2048, 2048);
    EXPECT_EQ(largestSourceBlock.load(), 2048) << "one piece now";
    device().setup(rate, 256);
    EXPECT_EQ(device().getBufferSize(), 2048);
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.25, 1e-6);
}

TEST_F(DeviceTest, OutputsAreAddedToWhatTheHostGave)
{
    deckSignals[Deck3] = {0.25, 0.25, 0.0};
    settle();
    r->prepare(bufferSize);
    std::fill(r->master.left.begin(), r->master.left.end(), 0.5f);
    std::fill(r->cue.right.begin(), r->cue.right.end(), -0.5f);
    device().zem_setCueMix(1.0);
    r->block(bufferSize);
    EXPECT_FLOAT_EQ(r->master.left[100], 0.75f);
    EXPECT_FLOAT_EQ(r->cue.right[100], -0.5f + 0.25f);
}

TEST_F(DeviceTest, MetersHoldTheLargestLevelAndDecayPerIdleTick)
{
    struct Case
    {
        const char* name;
        DeckSignal signal;
        bool rms;
        double expected;
    };
    const Case cases[] = {
        {"peak of a positive block", {0.6, 0.3, 0.0}, false, 0.6},
        {"negative-only block", {-0.6, -0.3, 0.0}, false, 0.0},
        {"largest value, not magnitude", {-0.6, 0.3, 0.0}, false, 0.3},
        {"rms of a constant", {-0.6, 0.3, 0.0}, true, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        enginetest::setText(r->map.get(), "/Constants/UseRMSMeters", c.rms ? "True" : "False");
        deckSignals[Deck3] = c.signal;
        device().zem_setCueMix(1.0);
        settleMeters();
        r->render(4 * bufferSize, bufferSize);
        device().idle();
        EXPECT_NEAR(device().getMasterMeter(), c.expected, 1e-3);
        EXPECT_NEAR(device().getCueMeter(), c.expected, 1e-3);
    }

    // The displayed value rises at once to the largest value since the last tick and
    // falls by the decay (0.025) per tick. The master volume changes the level without
    // an equaliser transient.
    SetUp();
    deckSignals[Deck3] = {0.5, 0.5, 0.0};
    settleMeters();
    EXPECT_NEAR(device().getMasterMeter(), 0.5, 1e-6);
    device().zem_setMasterVolume(0.2);
    const double expected[] = {0.5, 0.475, 0.45, 0.425};
    for (double value : expected) {
        r->render(bufferSize, bufferSize); // the first block ramps down from 0.5
        device().idle();
        EXPECT_NEAR(device().getMasterMeter(), value, 1e-6);
    }
    device().zem_setMasterVolume(1.8);
    r->render(2 * bufferSize, bufferSize);
    device().idle();
    EXPECT_NEAR(device().getMasterMeter(), 0.9, 1e-6) << "rises at once";
}

TEST_F(DeviceTest, SeparateDeckOutputsCarryEachDeckOnItsOwnPair)
{
    for (int d = 0; d < 4; ++d)
        deckSignals[size_t(d)] = {0.1 * (d + 1), -0.1 * (d + 1), 0.0};
    device().zem_setInternalMixerMode(false);
    settle();
    r->render(2 * bufferSize, bufferSize, true);
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (int k : {0, 1, 2, 513, 1023}) {
            EXPECT_NEAR(r->deckOut[size_t(2 * d)][size_t(k)], 0.1 * (d + 1), 1e-6);
            EXPECT_NEAR(r->deckOut[size_t(2 * d + 1)][size_t(k)], -0.1 * (d + 1), 1e-6);
        }
    }
    EXPECT_EQ(r->master.peak(), 0.0) << "nothing reaches the master or the headphones";
    EXPECT_EQ(r->cue.peak(), 0.0);
    device().idle();
    EXPECT_EQ(device().getMasterMeter(), 0.0);
}

TEST_F(DeviceTest, CrossfaderPFLFeedsTheHeadphonesInsteadOfTheCue)
{
    deckSignals[Deck1] = {0.3, 0.3, 0.0};
    deckSignals[Deck2] = {0.2, 0.2, 0.0};
    SignalPathProbe::setCueSelected(path(Deck1), true);
    device().addToCue(Deck1);
    device().zem_crossFade(0.0);
    device().zem_setCrossFaderPFL(true);
    device().zem_crossFade(1.0); // moves only the PFL crossfader now
    device().zem_setCueMix(0.0); // cue only
    r->render(20 * bufferSize, bufferSize);
    EXPECT_NEAR(r->master.left.back(), 0.3, 1e-4) << "the main crossfader stays at side A";
    EXPECT_NEAR(r->cue.left.back(), 0.2, 1e-4) << "the PFL crossfader at side B, and no cue send";
}

TEST_F(DeviceTest, RequestedMasterTempoReachesTheCallerOnceWithoutAMasterDeck)
{
    device().zem_setMasterTempo(128.0);
    r->render(bufferSize, bufferSize);
    EXPECT_EQ(r->report.masterDeck, -1);
    EXPECT_EQ(r->report.tempo, 128.0);
    r->render(bufferSize, bufferSize);
    EXPECT_EQ(r->report.tempo, -1.0) << "no master deck, no request: no master information";
}

// Filter tails that decay into subnormal numbers take the processor's slow path: the render
// flushes them to zero, and leaves its caller's mode as it was.
TEST_F(DeviceTest, TheRenderFlushesSubnormalNumbersAndGivesTheCallerItsModeBack)
{
    probedInRender = {-1.0, -1.0};
    r->render(bufferSize, bufferSize);
    EXPECT_EQ(probedInRender.halfOfSmallestNormal, 0.0) << "a subnormal result inside the render";
    EXPECT_EQ(probedInRender.twiceSmallestSubnormal, 0.0) << "a subnormal operand inside the render";
    const SubnormalProbe after = SubnormalProbe::take();
    EXPECT_GT(after.halfOfSmallestNormal, 0.0) << "the caller's mode was not restored";
    EXPECT_GT(after.twiceSmallestSubnormal, 0.0) << "the caller's mode was not restored";
}

TEST_F(DeviceTest, BlocksBeforeSetupOrOfNoFramesRenderNothing)
{
    OfflineRender unset(rate, 0, &makeSignalSource);
    deckSignals[Deck3] = {0.5, 0.5, 0.0};
    unset.render(bufferSize, bufferSize);
    EXPECT_EQ(unset.master.peak(), 0.0);
    settle();
    r->block(0);
    EXPECT_NEAR(r->master.left.back(), 0.5, 1e-9);
}

} // namespace DeviceTest_cpp
