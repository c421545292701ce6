// The delay unit on generated signals: echoes at the beat length with the feedback
// gain, lengths set in beats and by tapping (with the note grid and shuffle), the tempo
// hysteresis, the saturation of feedback above 1 and the limits of the line.
#include "engine/effects/DualMonoDelay.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace DelayEffectTest_cpp {

using namespace enginetest;

using Delay = OpenUnit<DualMonoDelay>;

class DelayEffectTest : public OneSlotRackTest
{
protected:
    zem::refptr<Delay> makeDelay(double rate, bool shuffle = false)
    {
        return zem::refptr<Delay>(new Delay(Deck1, 0, rate, m_listener.get(), shuffle));
    }

    /** Lets the tap and the feedback settle after a change. */
    static void settle(Delay& delay, double rate) { delay.run(std::vector<double>(std::size_t(rate * 0.2), 0.0)); }
};

TEST_F(DelayEffectTest, PassesInputThroughUntilTheDeckHasATempo)
{
    zem::refptr<Delay> delay = makeDelay(44100.0);
    delay->setParameterKnobValue(0, 0.5);
    const std::vector<double> in = noise(1000);
    EXPECT_EQ(delay->run(in), in);
    delay->setTempo(0.0);
    EXPECT_EQ(delay->run(in), in);
}

// An impulse comes back one beat length later (plus the one sample the line adds), and
// again after twice that, scaled by the feedback (knob × 4/3).
TEST_F(DelayEffectTest, EchoLandsAtTheBeatLengthWithTheFeedbackGain)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        zem::refptr<Delay> delay = makeDelay(rate);
        delay->setParameterKnobValue(0, 0.6);
        delay->setTempo(120.0);
        settle(*delay, rate);
        EXPECT_DOUBLE_EQ(delay->leftDelay()->getSettledTime(), 250.0); // half a beat at 120 BPM
        const int lag = int(std::trunc(rate * 0.25)) + 1;
        std::vector<double> in(std::size_t(3 * lag), 0.0);
        in[0] = 0.5;
        const std::vector<double> out = delay->run(in);
        for (int i = 0; i < int(out.size()); ++i) {
            if (i == lag)
                EXPECT_DOUBLE_EQ(out[std::size_t(i)], 0.5);
            else if (i == 2 * lag)
                EXPECT_NEAR(out[std::size_t(i)], 0.5 * 0.8, 1e-12);
            else
                ASSERT_EQ(out[std::size_t(i)], 0.0) << "sample " << i;
        }
    }
}

struct LengthCase
{
    double extra;
    double tempo;
    double expectedMs;
};

TEST_F(DelayEffectTest, LengthsInBeatsGiveTheirTimes)
{
    const LengthCase cases[] = {
        {-0.5, 120.0, 250.0},       {-2.0, 120.0, 1000.0},        {0.0, 120.0, 500.0}, // no length: one beat
        {-8.0, 120.0, 2730.0},                                                         // 4000 ms, limited
        {-1.0 / 3.0, 120.0, 125.0}, // sixths of a beat play on the nearest quarter
        {-0.75, 120.0, 375.0},      {-1.0, 90.0, 60000.0 / 90.0},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.extra);
        zem::refptr<Delay> delay = makeDelay(44100.0);
        delay->setExtraParameterValue(c.extra);
        delay->setTempo(c.tempo);
        delay->run(std::vector<double>(16, 0.0));
        EXPECT_NEAR(delay->leftDelay()->getTargetTime(), c.expectedMs, 1e-9);
        EXPECT_NEAR(delay->rightDelay()->getTargetTime(), c.expectedMs, 1e-9);
    }
}

TEST_F(DelayEffectTest, ShuffleKeepsSixthsOfABeat)
{
    zem::refptr<Delay> delay = makeDelay(44100.0, true);
    delay->setExtraParameterValue(-1.0 / 3.0);
    delay->setTempo(120.0);
    delay->run(std::vector<double>(16, 0.0));
    EXPECT_NEAR(delay->leftDelay()->getTargetTime(), 500.0 / 3.0, 1e-9);
}

TEST_F(DelayEffectTest, TempoChangesOfOneBeatPerMinuteOrLessAreIgnored)
{
    zem::refptr<Delay> delay = makeDelay(44100.0);
    delay->setTempo(120.0);
    delay->run(std::vector<double>(16, 0.0));
    delay->setTempo(121.0);
    delay->run(std::vector<double>(16, 0.0));
    EXPECT_EQ(delay->getAppliedTempo(), 120.0);
    EXPECT_DOUBLE_EQ(delay->leftDelay()->getTargetTime(), 250.0);
    delay->setTempo(121.01);
    delay->run(std::vector<double>(16, 0.0));
    EXPECT_EQ(delay->getAppliedTempo(), 121.01);
    EXPECT_DOUBLE_EQ(delay->leftDelay()->getTargetTime(), 0.5 / 121.01 * 60000.0);
}

struct TapCase
{
    double tapMs;
    bool shuffle;
    double reportedBeats;
    double expectedMs;
};

// A tapped interval snaps to the note grid (sixteenths, or twenty-fourths with shuffle)
// and the snapped length in beats goes back to the slot's control.
TEST_F(DelayEffectTest, TapsSnapToTheNoteGridAndAreReported)
{
    const TapCase cases[] = {
        {130.0, false, 0.25, 125.0},
        {130.0, true, 1.0 / 3.0, 500.0 / 3.0},
        {490.0, false, 1.0, 500.0},
        {10.0, false, 0.0, 500.0}, // shorter than half a step: reported 0, plays a beat
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.tapMs) + (c.shuffle ? " shuffle" : ""));
        zem::refptr<Delay> delay = makeDelay(44100.0);
        delay->setSchaffelMode(c.shuffle);
        delay->setTempo(120.0);
        m_recorder.clear();
        delay->setExtraParameterValue(c.tapMs);
        delay->run(std::vector<double>(16, 0.0));
        const std::string reported = last("setExtraParamValue");
        ASSERT_EQ(reported.rfind("(0, 0, ", 0), 0u) << reported;
        EXPECT_NEAR(std::stod(reported.substr(7)), c.reportedBeats, 1e-12);
        EXPECT_NEAR(delay->leftDelay()->getTargetTime(), c.expectedMs, 1e-9);
    }
}

TEST_F(DelayEffectTest, QuantizeConstantSetsTheGrid)
{
    zem::refptr<Delay> delay = makeDelay(44100.0);
    setConstant("DelayQuantizeValue", "4"); // quarter notes: 500 ms at 120 BPM
    delay->setTempo(120.0);
    delay->setExtraParameterValue(700.0);
    delay->run(std::vector<double>(16, 0.0));
    EXPECT_DOUBLE_EQ(delay->getDelayLength(), 1.0);
}

// Feedback of 4/3 (knob 1) recirculates through a soft saturator: repeats of a loud
// signal neither run away nor leave the range; feedback 1 (knob 0.75) is not saturated.
TEST_F(DelayEffectTest, FeedbackAboveOneSaturatesAndStaysBounded)
{
    for (const double knob : {0.75, 1.0}) {
        SCOPED_TRACE(knob);
        zem::refptr<Delay> delay = makeDelay(44100.0);
        delay->setParameterKnobValue(0, knob);
        delay->setExtraParameterValue(-0.125); // 62.5 ms: many repeats in a few seconds
        delay->setTempo(120.0);
        settle(*delay, 44100.0);
        EXPECT_NEAR(delay->leftDelay()->getCurrentFeedBack(), knob * 4.0 / 3.0, 1e-12);
        std::vector<double> in = noise(44100 * 4);
        for (std::size_t i = 44100; i < in.size(); ++i)
            in[i] = 0.0;
        double peak = 0.0;
        const std::vector<double> out = delay->run(in);
        ASSERT_TRUE(allFinite(out, &peak));
        EXPECT_LE(peak, 1.0);
        const double tail = rms(out, out.size() - 4410, out.size());
        if (knob == 1.0)
            EXPECT_GT(tail, 0.05); // the saturated loop keeps ringing, bounded
        else
            EXPECT_GT(tail, 0.2); // no loss at feedback 1
    }
}

// At 96 kHz the line holds 1365 ms; a longer time uses the whole line rather than
// wrapping round to the newest sample.
TEST_F(DelayEffectTest, TimesBeyondTheLineUseTheWholeLine)
{
    zem::refptr<Delay> delay = makeDelay(96000.0);
    delay->setExtraParameterValue(-4.0); // 2000 ms at 120 BPM
    delay->setTempo(120.0);
    delay->run(std::vector<double>(96000, 0.0));
    EXPECT_NEAR(delay->leftDelay()->getSettledTime(), delay->leftDelay()->getMaximumTime(), 1e-9);
    std::vector<double> in(TSEDelay::LineLength + 10, 0.0);
    in[0] = 0.5;
    const std::vector<double> out = delay->run(in);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[TSEDelay::LineLength], 0.5);
}

// A change of time fades from the old tap to the new one within a few milliseconds.
TEST_F(DelayEffectTest, ChangesOfTimeCrossfade)
{
    zem::refptr<Delay> delay = makeDelay(44100.0);
    delay->setTempo(120.0);
    settle(*delay, 44100.0);
    delay->setExtraParameterValue(-1.0);
    const std::vector<double> out = delay->run(std::vector<double>(64, 0.0));
    EXPECT_GT(delay->leftDelay()->getCrossfadePosition(), 0.0);
    EXPECT_LT(delay->leftDelay()->getCrossfadePosition(), 1.0);
    EXPECT_DOUBLE_EQ(delay->leftDelay()->getSettledTime(), 250.0);
    settle(*delay, 44100.0);
    EXPECT_EQ(delay->leftDelay()->getCrossfadePosition(), 1.0);
    EXPECT_DOUBLE_EQ(delay->leftDelay()->getSettledTime(), 500.0);
}

TEST_F(DelayEffectTest, AdditionalGainConstantCountsFromItsNextChange)
{
    setConstant("AdditionalGainDelay", "2.0");
    zem::refptr<Delay> delay = makeDelay(44100.0);
    EXPECT_EQ(delay->getWetGain(), 1.0);
    setConstant("AdditionalGainDelay", "0.5");
    delay->run(std::vector<double>(16, 0.0));
    EXPECT_EQ(delay->getWetGain(), 0.5);
}

TEST_F(DelayEffectTest, ProcessingAllocatesNothing)
{
    zem::refptr<Delay> delay = makeDelay(44100.0);
    delay->setParameterKnobValue(0, 1.0);
    std::vector<double> in = noise(512), outL(512), outR(512);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        delay->setTempo(128.0);
        delay->setExtraParameterValue(130.0); // a tap, reported from the audio thread
        delay->processImp(in.data(), in.data(), outL.data(), outR.data(), 512);
        delay->setParameterKnobValue(0, 0.3);
        delay->processPublic(in.data(), in.data(), outL.data(), outR.data(), 512);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
}

} // namespace DelayEffectTest_cpp
