// The reverb unit: its labels and value texts through the rack, the filter lengths per
// rate, the tail's decay and the time knob, freeze, the rack-wide room size and width,
// the 64-sample chunks, and safety for settings outside their range.
#include "engine/effects/FreeverbModel.h"
#include "engine/effects/Reverb.h"
#include "engine/effects/TSEReverb.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ReverbTest_cpp {

using namespace enginetest;

struct ValueCase
{
    double knob;
    const char* value;
};

class ReverbLabels : public ::testing::TestWithParam<ValueCase>
{};

TEST_P(ReverbLabels, ShowTheTimeAsAPercentage)
{
    UnitRack rig(44100.0);
    ASSERT_NE(dynamic_cast<Reverb*>(rig.put(0, "Reverb", SlotSettings {GetParam().knob})), nullptr);
    const LabelObserver::Labels labels = rig.labelsAfterSilentBlock(0, 128);
    EXPECT_EQ(labels.knob, "Time");
    EXPECT_EQ(labels.knobTip, "Time");
    EXPECT_EQ(labels.button, "Freeze");
    EXPECT_EQ(labels.buttonTip, "Freeze");
    EXPECT_EQ(labels.value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, ReverbLabels,
                         ::testing::Values(ValueCase {0.456, "45%"}, ValueCase {0.0, "0%"}, ValueCase {1.0, "100%"},
                                           ValueCase {0.999, "99%"}, ValueCase {0.07, "7%"}));

TEST(ReverbTest, FilterLengthsFollowTheRate)
{
    const int combs[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                           1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
    const int allPasses[8] = {556, 441, 341, 225, 579, 464, 364, 248};
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        PELLORFREEVERB::revmodel model(rate);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(model.combLength(i), int(std::trunc(combs[i] * rate / 44100.0))) << rate << " comb " << i;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(model.allPassLength(i), int(std::trunc(allPasses[i] * rate / 44100.0)))
                << rate << " all-pass " << i;
    }
    EXPECT_EQ(PELLORFREEVERB::revmodel(44100.0).combLength(0), 1116);
    EXPECT_EQ(PELLORFREEVERB::revmodel(48000.0).combLength(0), 1214);
}

/** Runs the block over input (both channels), returning left and right. */
void run(TSEReverb& reverb, const std::vector<double>& input, std::vector<double>& left, std::vector<double>& right)
{
    left.assign(input.size(), 0.0);
    right.assign(input.size(), 0.0);
    reverb.Traitement(input.data(), input.data(), left.data(), right.data(), int(input.size()));
}

std::vector<double> impulseThenSilence(std::size_t n)
{
    std::vector<double> input(n, 0.0);
    input[0] = 1.0;
    return input;
}

TEST(ReverbTest, TailDecaysAndTheTimeKnobLengthensIt)
{
    const double rate = 44100.0;
    const std::size_t window = std::size_t(rate / 10); // 100 ms
    double lateEnergy[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
        zem::refptr<TSEReverb> reverb(new TSEReverb(rate, nullptr));
        reverb->setParametre(k == 0 ? 0.0 : 1.0, false);
        std::vector<double> left, right;
        run(*reverb, impulseThenSilence(std::size_t(rate * 3)), left, right);
        EXPECT_TRUE(allFinite(left) && allFinite(right));
        // After the build-up the level falls window by window.
        double previous = rms(left, 2 * window, 3 * window);
        EXPECT_GT(previous, 0.0);
        for (std::size_t w = 3; w < 30; ++w) {
            const double level = rms(left, w * window, (w + 1) * window);
            EXPECT_LT(level, previous) << "window " << w << ", knob " << k;
            previous = level;
        }
        lateEnergy[k] = rms(left, 20 * window, 30 * window);
    }
    // Room size 0.98 (knob 1) against 0.7 (knob 0): far more is left after two seconds.
    EXPECT_GT(lateEnergy[1], 100.0 * lateEnergy[0]);
}

TEST(ReverbTest, FreezeHoldsTheTailAndShutsTheInput)
{
    const double rate = 48000.0;
    const std::size_t window = std::size_t(rate / 10);
    Noise noise;
    std::vector<double> burst(std::size_t(rate / 2));
    for (double& s : burst)
        s = noise.next() * 0.5;

    zem::refptr<TSEReverb> a(new TSEReverb(rate, nullptr));
    zem::refptr<TSEReverb> b(new TSEReverb(rate, nullptr));
    std::vector<double> left, right, otherLeft, otherRight;
    for (TSEReverb* reverb : {a.get(), b.get()}) {
        reverb->setParametre(0.5, false);
        run(*reverb, burst, left, right);
        reverb->setParametre(0.5, true);
    }
    // Frozen: noise into one, silence into the other, the same output from both.
    std::vector<double> more(std::size_t(rate * 2));
    for (double& s : more)
        s = noise.next();
    run(*a, more, left, right);
    run(*b, std::vector<double>(more.size(), 0.0), otherLeft, otherRight);
    EXPECT_EQ(left, otherLeft);
    // And the level holds: the last window as loud as the first, to within a few percent.
    const double first = rms(left, 0, window);
    const double last = rms(left, 19 * window, 20 * window);
    EXPECT_GT(first, 1e-3);
    EXPECT_NEAR(last / first, 1.0, 0.1);

    // Released: it decays again, and the input enters again.
    a->setParametre(0.5, false);
    run(*a, std::vector<double>(std::size_t(rate * 2), 0.0), left, right);
    EXPECT_LT(rms(left, 19 * window, 20 * window), 0.05 * rms(left, 0, window));
    b->setParametre(0.5, false);
    run(*b, impulseThenSilence(window), otherLeft, otherRight);
    run(*a, std::vector<double>(window, 0.0), left, right);
    EXPECT_NE(left, otherLeft);
}

TEST(ReverbTest, WidthAndRoomSizeComeFromTheRack)
{
    const double rate = 44100.0;
    Noise noise;
    std::vector<double> input(std::size_t(rate / 2));
    for (double& s : input)
        s = noise.next();

    // Width 0: both channels take the same mix of both sides.
    zem::refptr<TSEReverb> narrow(new TSEReverb(rate, nullptr));
    narrow->setRoomSize(0.5f, false);
    narrow->setWidth(0.0f, true);
    std::vector<double> left, right;
    run(*narrow, input, left, right);
    EXPECT_EQ(left, right);
    zem::refptr<TSEReverb> wide(new TSEReverb(rate, nullptr));
    wide->setWidth(1.0f, true);
    run(*wide, input, left, right);
    EXPECT_NE(left, right);

    // The room-size setting is the damping: more of it takes the highs off the tail.
    auto roughness = [&](float roomSize) {
        zem::refptr<TSEReverb> reverb(new TSEReverb(rate, nullptr));
        reverb->setRoomSize(roomSize, false);
        reverb->setWidth(0.5f, true);
        std::vector<double> l, r;
        run(*reverb, input, l, r);
        std::vector<double> difference(l.size() - 1);
        for (std::size_t i = 1; i < l.size(); ++i)
            difference[i - 1] = l[i] - l[i - 1];
        return rms(difference, 0, difference.size()) / rms(l, 0, l.size());
    };
    EXPECT_LT(roughness(1.0f), 0.8 * roughness(0.0f));
    EXPECT_FLOAT_EQ(narrow->model().getdamp(), 0.5f);
}

TEST(ReverbTest, RackHandsItsRoomSizeAndWidthToTheUnit)
{
    UnitRack rig(44100.0);
    auto* reverb = dynamic_cast<Reverb*>(rig.put(0, "Reverb"));
    ASSERT_NE(reverb, nullptr);
    setMasterFloat(rig.map(), "ReverbWidth", 0.0f);
    setMasterFloat(rig.map(), "ReverbRoomSize", 0.25f);
    Noise noise;
    std::vector<double> left(1024), right(1024);
    for (int block = 0; block < 20; ++block) {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = noise.next() * 0.5;
        EXPECT_TRUE(rig.process(left, right).none());
    }
    EXPECT_EQ(left, right);
    EXPECT_FLOAT_EQ(reverb->reverb()->model().getwidth(), 0.0f);
    EXPECT_FLOAT_EQ(reverb->reverb()->model().getdamp(), 0.25f);
    EXPECT_FLOAT_EQ(reverb->reverb()->model().appliedDamping(), 0.25f * 0.4f);
    EXPECT_DOUBLE_EQ(reverb->getWetGain(), 1.3);
}

TEST(ReverbTest, ChunksOf64GiveTheSameTailAsSingleSamples)
{
    Noise noise;
    std::vector<double> input(150);
    for (double& s : input)
        s = noise.next();
    zem::refptr<TSEReverb> whole(new TSEReverb(44100.0, nullptr));
    zem::refptr<TSEReverb> single(new TSEReverb(44100.0, nullptr));
    std::vector<double> left, right, oneLeft(150), oneRight(150);
    run(*whole, input, left, right);
    for (std::size_t i = 0; i < input.size(); ++i)
        single->Traitement(&input[i], &input[i], &oneLeft[i], &oneRight[i], 1);
    EXPECT_EQ(left, oneLeft);
    EXPECT_EQ(right, oneRight);
}

TEST(ReverbTest, SettingsOutsideTheirRangeAreHeldToIt)
{
    // A knob above 1 would feed the combs back above 1 and run away; rate 0 would leave
    // empty filters. Out of range acts as the nearest end of the range; NaN keeps the width.
    for (double rate : {44100.0, 0.0, std::nan("")}) {
        zem::refptr<TSEReverb> wild(new TSEReverb(rate, nullptr));
        wild->setParametre(25.0, false);
        wild->setRoomSize(-3.0f, false);
        wild->setWidth(std::nanf(""), true);
        zem::refptr<TSEReverb> tame(new TSEReverb(rate, nullptr));
        tame->setParametre(1.0, false);
        tame->setRoomSize(0.0f, false);
        tame->setWidth(0.5f, true);
        Noise noise;
        std::vector<double> input(44100);
        for (double& s : input)
            s = noise.next();
        std::vector<double> left, right, tameLeft, tameRight;
        for (int pass = 0; pass < 5; ++pass) {
            run(*wild, input, left, right);
            run(*tame, input, tameLeft, tameRight);
        }
        EXPECT_TRUE(allFinite(left) && allFinite(right)) << rate;
        EXPECT_EQ(left, tameLeft) << rate;
        EXPECT_EQ(right, tameRight) << rate;
    }
}

} // namespace ReverbTest_cpp
