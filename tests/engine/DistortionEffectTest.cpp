// The distortion unit on generated signals: full drive saturating, the drive ramp, the
// low cut at drive 0, the tone filter the extra parameter sets (and its following a
// change of rate, from 0 Hz too), sample-rate reduction at its effective rate,
// bit-depth reduction and the master bass emphasis. Drive staying finite and bounded:
// EffectUnitsTableTest.
#include "engine/effects/Distortion.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace DistortionEffectTest_cpp {

using namespace enginetest;

using Unit = OpenUnit<Distortion>;

class DistortionEffectTest : public OneSlotRackTest
{
protected:
    zem::refptr<Unit> makeUnit(double rate, double knob, bool reduction = false, double extra = 0.0)
    {
        return makeEnabledUnit<Unit>(rate, knob, reduction, extra);
    }
};

// Full drive saturates: a loud sine comes out at most 0.75, and the gentler the drive
// the closer the output stays to the input.
TEST_F(DistortionEffectTest, FullDriveSaturates)
{
    zem::refptr<Unit> unit = makeUnit(44100.0, 1.0);
    const std::vector<double> in = sine(220.0, 44100.0, 44100, 1.0);
    std::vector<double> out = unit->run(in);
    out.erase(out.begin(), out.begin() + 4410); // past the 10 ms drive ramp
    double peak = 0.0;
    ASSERT_TRUE(allFinite(out, &peak));
    EXPECT_LE(peak, 0.75);
    EXPECT_GT(peak, 0.6);
}

TEST_F(DistortionEffectTest, DriveRampsOverTenMilliseconds)
{
    zem::refptr<TSEDistortion> block(new TSEDistortion(44100.0, nullptr));
    block->setParametre(1.0, 1.0, 0.0, false);
    std::vector<double> buffer(440, 0.0);
    block->Traitement(buffer.data(), buffer.data(), 440);
    EXPECT_LT(block->getCurrentDrive(), 1.0);
    EXPECT_NEAR(block->getCurrentDrive(), 440.0 / 441.0, 1e-9);
    block->Traitement(buffer.data(), buffer.data(), 1);
    EXPECT_EQ(block->getCurrentDrive(), 1.0);
}

// At drive 0 the block still takes off half of what its low-cut follower holds: DC of
// 0.5 settles at 0.25.
TEST_F(DistortionEffectTest, DriveZeroRemovesHalfTheLowCutFollower)
{
    zem::refptr<TSEDistortion> block(new TSEDistortion(44100.0, nullptr));
    block->setParametre(0.0, 0.0, 0.0, false);
    std::vector<double> buffer(44100, 0.5);
    block->Traitement(buffer.data(), buffer.data(), int(buffer.size()));
    EXPECT_NEAR(buffer.back(), 0.25, 1e-9);
    EXPECT_NEAR(buffer.front(), 0.5 - 0.5 * 0.5 * 500.0 / 44100.0, 1e-12);
}

struct ToneCase
{
    double extra;
    double toneKnob;
    const char* lowOrHigh;
};

// The extra parameter tilts the tone: 1 a low-pass at 632 Hz, −1 a high-pass at 632 Hz,
// 0 nearly flat.
TEST_F(DistortionEffectTest, ExtraParameterSetsTheToneFilter)
{
    const ToneCase cases[] = {{0.0, double(0.4999f), "flat"}, {1.0, 0.25, "low"}, {-1.0, 0.75, "high"}};
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.lowOrHigh);
        zem::refptr<Unit> unit = makeUnit(44100.0, 0.0, false, c.extra);
        EXPECT_EQ(unit->toneFilter()->getKnobValue(), c.toneKnob);
        const std::vector<double> low = unit->run(sine(150.0, 44100.0, 22050, 0.1));
        zem::refptr<Unit> other = makeUnit(44100.0, 0.0, false, c.extra);
        const std::vector<double> high = other->run(sine(5000.0, 44100.0, 22050, 0.1));
        const double lowGain = rms(low, 11025, 22050) / 0.0707;
        const double highGain = rms(high, 11025, 22050) / 0.0707;
        if (std::string(c.lowOrHigh) == "low") {
            EXPECT_LT(highGain, 0.01);
            EXPECT_GT(lowGain, 0.5);
        } else if (std::string(c.lowOrHigh) == "high") {
            EXPECT_LT(lowGain, 0.01);
            EXPECT_GT(highGain, 0.8);
        } else {
            EXPECT_GT(lowGain, 0.5);
            EXPECT_GT(highGain, 0.8);
        }
    }
}

// A unit built before the rack knew its rate (0 Hz) takes the real rate in its tone
// filter too: output stays finite and the tone filter filters at the new rate.
TEST_F(DistortionEffectTest, ToneFilterFollowsARateChangeFromZero)
{
    makeRack(0.0);
    enableUnit("Distortion", 0.0, false, 1.0); // tone: low-pass at 632 Hz
    auto* unit = dynamic_cast<Distortion*>(m_rack->slotValues(0).effect.get());
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(allFinite(throughRack(noise(4096))));

    testsupport::runOnRealTimeThread([&] { m_rack->setSampleRate(48000.0); });
    EXPECT_EQ(unit->toneFilter()->getSampleRate(), 48000.0);
    const std::vector<double> out = throughRack(sine(5000.0, 48000.0, 24000, 0.1));
    ASSERT_TRUE(allFinite(out));
    EXPECT_LT(rms(out, 12000, 24000), 0.0707 * 0.01);

    testsupport::runOnRealTimeThread([&] { m_rack->setSampleRate(96000.0); });
    EXPECT_EQ(unit->toneFilter()->getSampleRate(), 96000.0);
    EXPECT_EQ(unit->toneFilter()->leftFilter()->getSampleRate(), 96000.0);
}

// Reduction mode samples at fs / (fs/100)^knob: at knob 1 the output changes about a
// hundred times a second at every rate.
TEST_F(DistortionEffectTest, ReductionSamplesAtTheEffectiveRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        zem::refptr<Unit> unit = makeUnit(rate, 1.0, true);
        EXPECT_EQ(unit->leftDistortion()->getSampleReduxRate(), 100);
        EXPECT_DOUBLE_EQ(unit->leftDistortion()->getTargetHoldLength(), rate / 100.0);
        // 1234.5 Hz: not a multiple of the sampling rate, so successive samples differ.
        unit->run(sine(1234.5, rate, std::size_t(rate * 0.3))); // the hold length ramps over 100 ms
        const std::vector<double> out = unit->run(sine(1234.5, rate, std::size_t(rate), 0.5));
        int changes = 0;
        for (std::size_t i = 1; i < out.size(); ++i)
            changes += out[i] != out[i - 1];
        EXPECT_GE(changes, 95);
        EXPECT_LE(changes, 105);
    }
}

TEST_F(DistortionEffectTest, ReductionAtKnobZeroFollowsTheInputQuantised)
{
    zem::refptr<Unit> unit = makeUnit(44100.0, 0.0, true);
    EXPECT_NEAR(unit->leftDistortion()->getQuantiserScale(), 32768.0, 0.1);
    const std::vector<double> in = noise(4096);
    const std::vector<double> out = unit->run(in);
    EXPECT_EQ(out[0], 0.0); // nothing sampled yet
    for (std::size_t i = 1; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1.0 / 32767.0) << i;
}

TEST_F(DistortionEffectTest, DepthOneQuantisesToQuarters)
{
    zem::refptr<Unit> unit = makeUnit(44100.0, 0.0, true, 1.0);
    const std::vector<double> out = unit->run(sine(440.0, 44100.0, 4410, 0.9));
    bool sawNonZero = false;
    for (double y : out) {
        ASSERT_EQ(y * 4.0, std::trunc(y * 4.0)) << y;
        sawNonZero = sawNonZero || y != 0.0;
    }
    EXPECT_TRUE(sawNonZero);
}

// The rack hands the master bass emphasis to the unit before each block.
TEST_F(DistortionEffectTest, BassEmphasisFollowsTheMasterSettingFromTheNextBlock)
{
    makeRack(44100.0);
    enableUnit("Distortion", 0.5);
    throughRack(std::vector<double>(64, 0.0));
    auto* unit = dynamic_cast<Distortion*>(m_rack->slotValues(0).effect.get());
    ASSERT_NE(unit, nullptr);
    EXPECT_FALSE(unit->distortioBassEmphasis());
    m_map->registerProperty("/Engine/Master/DistortionBassEmphasis",
                            TwoStateTranslator::createInitialState(true, false, "Off", "On"), true);
    EXPECT_FALSE(unit->distortioBassEmphasis());
    throughRack(std::vector<double>(64, 0.0));
    EXPECT_TRUE(unit->distortioBassEmphasis());
}

TEST_F(DistortionEffectTest, ProcessingAllocatesNothing)
{
    zem::refptr<Unit> unit = makeUnit(44100.0, 0.4);
    std::vector<double> in = noise(512), outL(512), outR(512);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        unit->setExtraParameterValue(0.5);
        unit->processImp(in.data(), in.data(), outL.data(), outR.data(), 512);
        unit->setParameterButtonState(0, true);
        unit->setParameterKnobValue(0, 0.8);
        unit->processImp(in.data(), in.data(), outL.data(), outR.data(), 512);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
}

// A re-rate with blocks a writer prepared allocates nothing on the audio thread, the
// tone filter's included.
TEST_F(DistortionEffectTest, PreparedRerateAllocatesNothing)
{
    zem::refptr<Unit> unit = makeUnit(44100.0, 0.4, false, 1.0);
    zem::refptr<Effect::PreparedState> prepared = unit->prepareState(48000.0);
    ASSERT_TRUE(prepared);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        unit->offerPreparedState(prepared.get());
        unit->setSampleRate(48000.0);
        unit->offerPreparedState(nullptr);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    EXPECT_EQ(unit->leftDistortion()->getSampleRate(), 48000.0);
    EXPECT_EQ(unit->toneFilter()->getSampleRate(), 48000.0);
    EXPECT_EQ(unit->toneFilter()->rightFilter()->getSampleRate(), 48000.0);
    zem::RetireList::releaseRetired(); // the old blocks, retired on the audio thread
}

} // namespace DistortionEffectTest_cpp
