// The brake unit: its labels and durations, the slow-down to a stop and the fade, the
// return to the live sound, repeated and new presses, the maximum-duration constant,
// rings that never get shorter than a frame, and a re-rate racing the audio thread.
// Finite output over every signal and rate: EffectUnitsTableTest.
#include "engine/effects/Brake.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace BrakeTest_cpp {

using namespace enginetest;

constexpr double kRate = 44100.0;

class BrakeTest : public ::testing::Test
{
protected:
    BrakeTest()
    {
        h.setConstant("BrakeMaxDuration", "10");
        h.setConstant("AdditionalGainRepeat", "0.5");
    }

    /** A brake in slot 0 at knob, enabled, its level settled over a ramp of live input. */
    Brake* brake(double knob)
    {
        h.makeRack(kRate);
        h.enable(0, "Brake", knob);
        next(4096);
        return h.unit<Brake>(0);
    }

    /** The next n frames of the live input (a slow ramp, the same on both channels)
        through the rack; returns the left output. */
    std::vector<double> next(int n)
    {
        std::vector<double> left(static_cast<std::size_t>(n));
        std::vector<double> right;
        for (double& x : left)
            x = live(m_frame++);
        right = left;
        h.run(left, right);
        return left;
    }

    static double live(long frame) { return 1e-6 * double(frame); }

    void press(bool on) { h.rack->setParameterButtonState(0, 0, on); }

    SingleUnitRack h;
    long m_frame = 0;
};

TEST_F(BrakeTest, ReportsItsLabelsAndDurations)
{
    h.makeRack(kRate);
    h.rack->setEffect(0, "Brake");
    Brake* unit = h.unit<Brake>(0);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(h.reported(0),
              (std::vector<std::string> {
                  "setParameterKnobLabel(1, 0, \"\")",
                  "setParameterButtonLabel(1, 0, \"\")",
                  "setParameterKnobLabel(1, 0, \"Speed\")",
                  "setParameterKnobToolTip(1, 0, \"Speed\")",
                  "setParameterButtonLabel(1, 0, \"Brake!\")",
                  "setParameterButtonToolTip(1, 0, \"Brake\")",
                  "setParameterKnobValueLabel(1, 0, \"0.19 s\")",
              }));
    EXPECT_EQ(unit->getKnobValue(), 0.25);
    EXPECT_EQ(unit->getSendLevel(), 1.0);
    EXPECT_EQ(unit->getWetGain(), 1.0) << "the gain constant counts from its next change";
    EXPECT_EQ(unit->getRingLength(), 441000);

    const struct
    {
        double knob;
        const char* label;
    } cases[] = {{0.0, "0.05 s"}, {0.25, "0.19 s"}, {0.5, "0.71 s"}, {0.75, "2.66 s"}, {1.0, "10.00 s"}};
    std::vector<double> left(16), right(16);
    for (const auto& c : cases) {
        h.rack->setParameterKnobValue(0, 0, c.knob);
        h.run(left, right);
        EXPECT_EQ(h.lastValueLabel(0), c.label) << c.knob;
    }
}

// Knob 0: 0.05 s. The speed falls from 1 to 0 in 44100 × 0.051 frames, the braked sound
// starting where the live sound was and lagging it by about half the braking's frames;
// then the held value fades out within 45 frames and the output stays silent.
TEST_F(BrakeTest, SlowsToAStopInTheSetTimeThenFadesToSilence)
{
    Brake* unit = brake(0.0);
    ASSERT_NE(unit, nullptr);
    ASSERT_DOUBLE_EQ(unit->getBrakeDuration(), 10.0 * std::exp(-5.29832));
    const long start = m_frame;
    press(true);
    const std::vector<double> out = next(4000);
    EXPECT_EQ(unit->getState(), Brake::Braking);
    EXPECT_EQ(unit->getSpeed(), 0.0);

    const double frames = (unit->getBrakeDuration() + 0.001) * kRate; // 2249.1
    const int stop = int(std::ceil(frames)) - 1;                      // the frame the speed reaches 0
    EXPECT_DOUBLE_EQ(out[0], live(start));
    for (int i = 1; i < stop; ++i)
        ASSERT_LT(out[std::size_t(i)] - out[std::size_t(i - 1)], 1.0001e-6) << "never faster than live, frame " << i;
    EXPECT_LT(out[std::size_t(stop) - 1] - out[std::size_t(stop) - 2], 0.01e-6) << "almost standing";
    // Read position after the braking: half the frames behind the start (within a frame).
    EXPECT_NEAR(out[std::size_t(stop)], live(start) + 1e-6 * frames / 2.0, 2e-6);
    // The 1 ms fade: strictly falling to 0 within 45 frames, then silence.
    for (int i = stop + 1; i <= stop + 44; ++i)
        ASSERT_LT(out[std::size_t(i)], out[std::size_t(i - 1)]) << i;
    for (std::size_t i = std::size_t(stop) + 45; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0) << i;
    EXPECT_EQ(next(512), std::vector<double>(512, 0.0)) << "silent while held";
}

TEST_F(BrakeTest, ReleaseReturnsToTheLiveSoundWithinOneMillisecond)
{
    Brake* unit = brake(0.5);
    press(true);
    next(1000);
    press(false);
    const long start = m_frame;
    const std::vector<double> out = next(200);
    EXPECT_EQ(unit->getState(), Brake::Inactive);
    EXPECT_LT(out[0], live(start) - 10e-6) << "the braked sound first, about 16 frames behind";
    for (std::size_t i = 45; i < out.size(); ++i)
        ASSERT_DOUBLE_EQ(out[i], live(start + long(i))) << i;
}

// The rack re-applies the held button with every fresh copy of the slot (a knob turn):
// the brake goes on; a press while resuming restarts it from the live position.
TEST_F(BrakeTest, OnlyAChangeOfTheButtonActs)
{
    Brake* unit = brake(0.5);
    press(true);
    next(1000);
    const double speed = unit->getSpeed();
    h.rack->setParameterKnobValue(0, 0, 0.5);
    next(1);
    EXPECT_LT(unit->getSpeed(), speed);
    EXPECT_EQ(unit->getState(), Brake::Braking);

    press(false);
    next(10); // resuming: 10 of the 45 crossfade frames
    ASSERT_EQ(unit->getState(), Brake::Resuming);
    press(true);
    const long start = m_frame;
    const std::vector<double> out = next(4);
    EXPECT_EQ(unit->getState(), Brake::Braking);
    EXPECT_DOUBLE_EQ(out[0], live(start));
    EXPECT_GT(unit->getSpeed(), 0.99);
}

TEST_F(BrakeTest, MaximumDurationConstantScalesDurationsButKeepsTheRing)
{
    Brake* unit = brake(0.25);
    h.setConstant("BrakeMaxDuration", "20");
    next(1);
    EXPECT_NEAR(unit->getBrakeDuration(), 20.0 * std::exp(-0.75 * 5.29832), 1e-12);
    EXPECT_EQ(h.lastValueLabel(0), "0.38 s");
    EXPECT_EQ(unit->getRingLength(), 441000) << "resized only by a change of rate";

    LogCapture log;
    for (const char* bad : {"0", "-3", "nothing"})
        h.setConstant("BrakeMaxDuration", bad);
    EXPECT_EQ(log.count("/Constants/BrakeMaxDuration"), 3);
    EXPECT_EQ(unit->getMaximumDuration(), 20.0);

    testsupport::runOnRealTimeThread([&] { h.rack->setSampleRate(48000.0); });
    EXPECT_EQ(unit->getRingLength(), 960000);

    // The gain constant changes the wet gain from the next block on.
    h.setConstant("AdditionalGainRepeat", "0.75");
    next(1);
    EXPECT_EQ(unit->getWetGain(), 0.75);
}

// A rate of 0 would make an empty ring, indexed modulo its length.
TEST_F(BrakeTest, RingKeepsAtLeastOneFrame)
{
    zem::refptr<Brake> unit(new Brake(Deck1, -1, 0.0, nullptr));
    EXPECT_EQ(unit->getRingLength(), 1);
    unit->setSampleRate(44100.0);
    EXPECT_EQ(unit->getRingLength(), 441000);
    unit->setSampleRate(0.0);
    EXPECT_EQ(unit->getRingLength(), 1);
}

// A unit the audio side did not hold when the rate came gets its ring for the rate from
// the idle tick, so taking it there allocates nothing.
TEST_F(BrakeTest, RingForANewRateIsBuiltOnTheWriterSide)
{
    h.makeRack(0.0);
    std::vector<double> left(16), right(16);
    h.run(left, right);
    auto* block = dynamic_cast<TwoStateTranslator*>(h.m_map->getProperty("/Engine/BlockEffectUpdates")->translator());
    ASSERT_NE(block, nullptr);
    block->setValue(1.0f);
    h.enable(1, "Brake", 0.0);
    testsupport::runOnRealTimeThread([&] { h.rack->setSampleRate(48000.0); });
    block->setValue(0.0f);
    Brake* unit = h.unit<Brake>(1);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getRingLength(), 1) << "built at rate 0";
    h.rack->idle();
    h.run(left, right); // checks that the re-rate allocated and freed nothing
    EXPECT_EQ(unit->getSampleRate(), 48000.0);
    EXPECT_EQ(unit->getRingLength(), 480000);
}

// A writer re-rates the unit while the audio thread brakes: blocks the lock holds up pass
// unchanged, the audio thread allocates and frees nothing, and every sample is finite.
TEST_F(BrakeTest, ReRateRacingTheAudioThread)
{
    Effect::setBufferSize(256);
    zem::refptr<Brake> unit(new Brake(Deck1, -1, kRate, nullptr));
    unit->setEnabled(true);
    unit->setParameterKnobValue(0, 0.0);
    unit->setParameterButtonState(0, true);
    std::atomic<bool> done {false};
    std::atomic<bool> started {false};
    std::thread writer([&] {
        while (!started.load())
            std::this_thread::yield();
        for (int i = 0; i < 20; ++i)
            unit->setSampleRate(i % 2 ? 44100.0 : 48000.0);
        done = true;
    });
    bool finite = true;
    std::vector<double> left(256), right(256);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        while (!done.load()) {
            std::fill(left.begin(), left.end(), 0.5);
            std::fill(right.begin(), right.end(), -0.5);
            unit->process(left.data(), right.data(), 256, false);
            started = true;
            for (std::size_t i = 0; i < left.size(); ++i)
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        }
    });
    writer.join();
    EXPECT_TRUE(finite);
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    unit = nullptr;
    Effect::releaseBuffers();
}

} // namespace BrakeTest_cpp
