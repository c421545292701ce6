// The flanger unit: its labels and value texts through the rack, the comb's delay for
// the knob and its glide, the LFO's sweep at its rate, the feedback mix in insert and
// send mode, the master feedback limits and the gain constant, and safety at rates the
// block cannot use.
#include "engine/effects/Flanger.h"
#include "engine/effects/TSEFlanger.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace FlangerTest_cpp {

using namespace enginetest;

// One row pairs a button state and knob position with the texts they must produce. With the LFO
// off the knob sets the delay, shown as a frequency; with it on the knob sets the sweep rate, so
// both knob labels change too.
struct LabelCase
{
    bool lfo;
    double knob;
    const char* knobLabel;
    const char* knobTip;
    const char* value;
};

class FlangerLabels : public ::testing::TestWithParam<LabelCase>
{};

TEST_P(FlangerLabels, ShowTheDelayOrTheLfoRate)
{
    const LabelCase& c = GetParam();
    UnitRack rig(44100.0);
    Effect* unit = rig.put(0, "Flanger", SlotSettings {c.knob, c.lfo, 0.0, false, 1.0});
    ASSERT_NE(dynamic_cast<Flanger*>(unit), nullptr);
    const LabelObserver::Labels labels = rig.labelsAfterSilentBlock(0);
    EXPECT_EQ(labels.button, "LFO");
    EXPECT_EQ(labels.buttonTip, "Enable LFO");
    EXPECT_EQ(labels.knob, c.knobLabel);
    EXPECT_EQ(labels.knobTip, c.knobTip);
    EXPECT_EQ(labels.value, c.value);
}

// The delay text drops its decimals, so 692.8 reads 692. The LFO rate is 1 / ((1 − knob)² × 16 +
// 0.2): knob 0 gives a period of 16.2 s and 0.06 Hz, knob 1 gives 0.2 s and 5 Hz.
INSTANTIATE_TEST_SUITE_P(Table, FlangerLabels,
                         ::testing::Values(LabelCase {false, 0.0, "Delay", "Delay", "60 Hz"},
                                           LabelCase {false, 1.0, "Delay", "Delay", "8000 Hz"},
                                           // 60 × (400/3)^0.5 = 692.8
                                           LabelCase {false, 0.5, "Delay", "Delay", "692 Hz"},
                                           LabelCase {true, 0.0, "Rate", "LFO Rate", "0.06 Hz"},
                                           LabelCase {true, 1.0, "Rate", "LFO Rate", "5.00 Hz"},
                                           // period 0.25² × 16 + 0.2 = 1.2 s
                                           LabelCase {true, 0.75, "Rate", "LFO Rate", "0.83 Hz"}));

// Unlike the table test, no block is processed before the labels are read, so they have to come
// from putting the unit into the slot.
TEST(FlangerTest, NewUnitReportsItsLabelsAtOnce)
{
    UnitRack rig(48000.0);
    rig.rack().setEffect(1, "Flanger");
    const LabelObserver::Labels labels = rig.labels(1);
    EXPECT_EQ(labels.knob, "Delay");
    EXPECT_EQ(labels.knobTip, "Delay");
    EXPECT_EQ(labels.button, "LFO");
    EXPECT_EQ(labels.buttonTip, "Enable LFO");
    EXPECT_EQ(labels.value, "60 Hz");
}

/** Runs the block over n samples of x; returns the left output. */
std::vector<double> run(TSEFlanger& flanger, int n, double x = 0.0, bool sendMode = false)
{
    const std::size_t size = std::size_t(n);
    // Both channels get the same constant. With the default of 0 a call only advances the delay
    // glide and leaves the line silent, which lets a test settle the delay before it sends a
    // signal.
    std::vector<double> inL(size, x), inR(size, x), outL(size), outR(size);
    flanger.Traitement(inL.data(), inR.data(), outL.data(), outR.data(), n, 1.0, sendMode);
    return outL;
}

TEST(FlangerTest, DelaySettlesWhereTheKnobPutsIt)
{
    struct Case
    {
        double rate;
        double knob;
        double delay;
    };
    // The expected delay is the rate divided by the knob's frequency: 44100 / 60 = 735 samples at
    // knob 0 and 48000 / 8000 = 6 at knob 1.
    for (const Case& c : {Case {44100.0, 0.0, 735.0}, Case {44100.0, 1.0, 44100.0 / 8000.0},
                          Case {96000.0, 0.0, 1600.0}, Case {48000.0, 1.0, 6.0}}) {
        zem::refptr<TSEFlanger> flanger(new TSEFlanger(c.rate, nullptr));
        // A tenth of a second of line, 4410 samples at 44.1 kHz, leaves ample room over the
        // longest knob delay of 735.
        EXPECT_EQ(flanger->getLineLength(), int(c.rate * 0.1));
        flanger->setParametre(false, c.knob, 0.9);
        // 20000 samples are 40 time constants of the glide, so what remains of the distance is far
        // below the 1e-3 tolerance.
        run(*flanger, 20000);
        EXPECT_NEAR(flanger->getSmoothedDelay(), c.delay, 1e-3) << c.rate << " Hz, knob " << c.knob;
    }
}

TEST(FlangerTest, DelayGlidesWithA500SampleTimeConstant)
{
    zem::refptr<TSEFlanger> flanger(new TSEFlanger(44100.0, nullptr));
    flanger->setParametre(false, 0.0, 0.9);
    // 0.998^500 is about 0.3675, so the delay should stand near 465.2 samples.
    run(*flanger, 500);
    // From 1 sample toward 735: 1 − 0.998^500 of the way after 500 samples.
    EXPECT_NEAR(flanger->getSmoothedDelay(), 1.0 + 734.0 * (1.0 - std::pow(0.998, 500.0)), 1e-6);
}

TEST(FlangerTest, LfoSweepsBetweenItsLimitsAtItsRate)
{
    struct Case
    {
        double rate;
        double knob;
        double period; // seconds
    };
    for (const Case& c : {Case {44100.0, 1.0, 0.2}, Case {48000.0, 0.5, 4.2}, Case {96000.0, 1.0, 0.2}}) {
        zem::refptr<TSEFlanger> flanger(new TSEFlanger(c.rate, nullptr));
        flanger->setParametre(true, c.knob, 0.9);
        // Two and a half periods hold at least two maxima whatever phase the sweep starts in.
        const int total = int(c.rate * c.period * 2.5);
        double lowest = 1e9, highest = 0.0;
        std::vector<int> peaks; // samples where the target delay is longest
        double before = 0.0, previous = 0.0;
        double in = 0.0, out = 0.0;
        for (int i = 0; i < total; ++i) {
            // Blocks of one sample let the target be read after every step. The target is used
            // rather than the smoothed delay, which lags behind and would not reach the extremes.
            flanger->Traitement(&in, &in, &out, &out, 1, 1.0, false);
            const double target = flanger->getTargetDelay();
            lowest = std::min(lowest, target);
            highest = std::max(highest, target);
            // The middle of three values is a peak when it lies strictly above the one before and
            // not below the one after, so a flat top counts once. The first two passes only fill
            // the history.
            if (i >= 2 && previous > before && previous >= target)
                peaks.push_back(i - 1);
            before = previous;
            previous = target;
        }
        EXPECT_NEAR(lowest, c.rate / 8000.0, c.rate / 8000.0 * 1e-3);
        EXPECT_NEAR(highest, c.rate / 250.0, c.rate / 250.0 * 1e-3);
        ASSERT_GE(peaks.size(), 2u);
        // At 44.1 kHz and knob 1 the peaks lie 0.2 × 44100 = 8820 samples apart. Peaks are found
        // on whole samples, hence the tolerance of 2.
        EXPECT_NEAR(peaks[1] - peaks[0], c.period * c.rate, 2.0) << c.rate << " Hz, knob " << c.knob;
    }
}

TEST(FlangerTest, FeedbackMixesTheCombInInsertAndSendMode)
{
    // A steady input fills the line: h = 0.9 h + 0.1 x gives h = x.
    zem::refptr<TSEFlanger> insert(new TSEFlanger(44100.0, nullptr));
    // Insert output is (0.1 x + 0.9 × the delayed sample) × 1.9, the last factor being 1 +
    // feedback. For x = 0.5 it starts at 0.095 and settles at 0.95.
    insert->setParametre(false, 1.0, 0.9);
    EXPECT_NEAR(run(*insert, 1, 0.5)[0], 0.1 * 0.5 * 1.9, 1e-12); // an empty line: the dry part alone
    EXPECT_NEAR(run(*insert, 44100, 0.5).back(), 0.5 * 1.9, 1e-9);

    // Send mode leaves the direct part out: the first sample is zero, and the steady value is 0.9
    // × 1.9 = 1.71 times the input, 0.855 here.
    zem::refptr<TSEFlanger> send(new TSEFlanger(44100.0, nullptr));
    send->setParametre(false, 1.0, 0.9);
    EXPECT_NEAR(run(*send, 1, 0.5, true)[0], 0.0, 1e-12);
    EXPECT_NEAR(run(*send, 44100, 0.5, true).back(), 0.5 * 1.71, 1e-9);
}

TEST(FlangerTest, TheCombDelaysByTheKnobsTime)
{
    // Feedback 0.5: an impulse returns after the settled delay, scaled by 0.5 × 1.5.
    zem::refptr<TSEFlanger> flanger(new TSEFlanger(44100.0, nullptr));
    flanger->setParametre(false, 0.0, 0.5);
    run(*flanger, 20000); // settle at 735 samples over silence
    std::vector<double> in(2000, 0.0), outL(2000), outR(2000);
    in[0] = 1.0;
    // The line and the settled delay carry over from the silent run. The 2000 samples hold two
    // echoes, at 735 and 1470 with heights 0.375 and 0.1875, each half the one before; the third
    // would fall at 2205.
    flanger->Traitement(in.data(), in.data(), outL.data(), outR.data(), 2000, 1.0, false);
    EXPECT_NEAR(outL[0], 0.5 * 1.5, 1e-9);
    EXPECT_NEAR(outL[735], 0.5 * 0.5 * 1.5, 1e-6);
    EXPECT_NEAR(outL[1470], 0.5 * 0.5 * 0.5 * 1.5, 1e-6);
    EXPECT_NEAR(outL[700], 0.0, 1e-9);
}

TEST(FlangerTest, FeedbackLimitsTakeEffectAtTheNextUpdate)
{
    UnitRack rig(44100.0);
    auto* flanger = dynamic_cast<Flanger*>(rig.put(0, "Flanger"));
    ASSERT_NE(flanger, nullptr);
    std::vector<double> left(64, 0.0), right(64, 0.0);
    rig.process(left, right);
    EXPECT_DOUBLE_EQ(flanger->flanger()->getFeedback(), double(0.9f));

    setMasterFloat(rig.map(), "FlangerHighFeedbackLimit", 0.5f);
    setMasterFloat(rig.map(), "FlangerLowFeedbackLimit", 0.1f);
    rig.process(left, right);
    // The new limits are already stored, as the low one shows, but the running feedback is only
    // recomputed when a setting of the unit changes.
    EXPECT_DOUBLE_EQ(flanger->flanger()->getFeedback(), double(0.9f)) << "no update yet";
    EXPECT_DOUBLE_EQ(flanger->getLowFeedbackLimit(), double(0.1f));

    // Moving the knob triggers that update, and the feedback lands on the new high limit of 0.5.
    rig.rack().setParameterKnobValue(0, 0, 0.25);
    rig.process(left, right);
    EXPECT_NEAR(flanger->flanger()->getFeedback(), 0.5, 1e-6);
}

TEST(FlangerTest, GainConstantCountsFromItsNextChange)
{
    UnitRack rig(44100.0);
    // The constant is registered before the unit exists, so its 2.5 is there from the start; the
    // unit must still begin with its own gain of 1.2.
    rig.map()->registerProperty("/Constants/AdditionalGainFlanger", StringTranslator::createInitialState("2.5", false),
                                true);
    auto* flanger = dynamic_cast<Flanger*>(rig.put(0, "Flanger"));
    ASSERT_NE(flanger, nullptr);
    std::vector<double> left(64, 0.0), right(64, 0.0);
    rig.process(left, right);
    EXPECT_DOUBLE_EQ(flanger->getWetGain(), 1.2);

    auto* gain =
        dynamic_cast<StringTranslator*>(rig.map()->getProperty("/Constants/AdditionalGainFlanger")->translator());
    ASSERT_NE(gain, nullptr);
    // A change made while the unit exists is what gets through, and the check follows after one
    // more block.
    gain->setString("0.75");
    rig.process(left, right);
    EXPECT_DOUBLE_EQ(flanger->getWetGain(), 0.75);
}

TEST(FlangerTest, UnusableRatesAndKnobsStayFinite)
{
    // Rate 0 leaves no line (the LFO would divide by zero); knobs outside 0..1 would put
    // the delay off the line.
    for (double rate : {0.0, -44100.0, std::nan(""), 10.0}) {
        // One block serves all knobs of a rate, so a non-finite value that one setting left in the
        // line or the glide would also show up in the settings after it.
        zem::refptr<TSEFlanger> flanger(new TSEFlanger(rate, nullptr));
        for (bool lfo : {false, true})
            for (double knob : {-20.0, 0.0, 1.0, 7.0, std::nan("")}) {
                flanger->setParametre(lfo, knob, 0.9);
                const std::vector<double> out = run(*flanger, 500, 1.0);
                EXPECT_TRUE(allFinite(out)) << rate << " Hz, knob " << knob;
            }
    }
    zem::refptr<TSEFlanger> flanger(new TSEFlanger(44100.0, nullptr));
    // At knob −1000 the power in 60 × (400/3)^knob underflows to zero, and the rate divided by it
    // would be an infinite delay.
    flanger->setParametre(false, -1000.0, std::nan(""));
    EXPECT_TRUE(allFinite(run(*flanger, 5000, 1.0)));
    // The comparison is also false for NaN, so this catches a delay that is no number as well as
    // one beyond the line.
    EXPECT_LT(flanger->getSmoothedDelay(), flanger->getLineLength());
}

} // namespace FlangerTest_cpp
