// The delay, dual filter and distortion units as the rack makes them: created by name,
// the labels, tool tips and knob value texts they show, units built before the rack
// knows its rate, and settings changing on other threads while the units run. Their
// output over hard signals, rates and rate changes, finite and bounded:
// EffectUnitsTableTest.
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace EffectUnits1aTest_cpp {

using namespace enginetest;

// Runs the delay, dual filter and distortion through a rack with one slot, and in the last test
// with three, checking the texts they report and that their output stays finite. Values set on the
// rack reach a unit when a block is processed, so the tests push a block through before reading a
// label. Recorded calls are then compared by their last arguments, where (0, 0, ...) stands for
// the deck and slot. The last test lets one thread change settings while a real-time thread
// processes, and checks its results after both have finished.
class EffectUnits1aTest : public OneSlotRackTest
{};

// What a unit shows right after it is created, before any block has run; the value label belongs
// to the knob's starting position.
struct StaticLabels
{
    const char* name;
    const char* knobLabel;
    const char* knobToolTip;
    const char* buttonLabel;
    const char* buttonToolTip;
    const char* valueLabel;
};

TEST_F(EffectUnits1aTest, UnitsCreatedByNameShowTheirLabels)
{
    const StaticLabels cases[] = {
        {"Delay", "FBK", "Feedback", "Tap", "Tap Tempo", "0%"},
        {"Dual-Filter", "Freq", "Freq", "BPF", "Band Pass", "LPF: 20 Hz"},
        {"Distortion", "Drive", "Drive", "Mode", "Mode", "0%"},
    };
    for (const StaticLabels& c : cases) {
        SCOPED_TRACE(c.name);
        makeRack(44100.0);
        // Drops what making the rack reported, so the labels found below come from setEffect.
        m_recorder.clear();
        m_rack->setEffect(0, c.name);
        ASSERT_TRUE(m_rack->slotValues(0).effect);
        auto quoted = [](const char* text) { return std::string("(0, 0, \"") + text + "\")"; };
        EXPECT_EQ(last("setParameterKnobLabel"), quoted(c.knobLabel));
        EXPECT_EQ(last("setParameterKnobToolTip"), quoted(c.knobToolTip));
        EXPECT_EQ(last("setParameterButtonLabel"), quoted(c.buttonLabel));
        EXPECT_EQ(last("setParameterButtonToolTip"), quoted(c.buttonToolTip));
        EXPECT_EQ(last("setParameterKnobValueLabel"), quoted(c.valueLabel));
    }
}

// Control positions and the value label they must lead to. The button can change what the knob
// means, so the same knob value appears with different texts.
struct ValueText
{
    const char* name;
    double knob;
    bool button;
    double extra;
    const char* expected;
};

// The knob value texts the slot shows after the audio thread applied the values.
TEST_F(EffectUnits1aTest, KnobValueTexts)
{
    // Frequencies follow the knob by ratio, not by difference. The low pass at 0.25 is halfway
    // through its half of the knob: 20 * sqrt(1000) = 632. The band pass at 0.5 gives 20 *
    // sqrt(500) = 447, and the distortion at 0.5 gives the middle between 100 and 44100, sqrt(100
    // * 44100) = 2100. Percentages are cut off, so half of 133 shows as 66.
    const ValueText cases[] = {
        {"Dual-Filter", 0.25, false, 0.0, "LPF: 632 Hz"},
        {"Dual-Filter", 0.75, false, 0.0, "HPF: 632 Hz"},
        {"Dual-Filter", 0.5, false, 0.0, "HPF: 20 Hz"},
        {"Dual-Filter", 0.0, false, 0.0, "LPF: 20 Hz"},
        {"Dual-Filter", 1.0, false, 0.0, "HPF: 20000 Hz"},
        {"Dual-Filter", 0.5, true, 0.0, "BPF: 447 Hz"},
        {"Dual-Filter", 1.0, true, 0.0, "BPF: 10000 Hz"},
        {"Delay", 0.0, false, 0.0, "0%"},
        {"Delay", 0.5, false, 0.0, "66%"},
        {"Delay", 1.0, false, 0.0, "133%"},
        {"Distortion", 0.5, false, 0.0, "50%"},
        {"Distortion", 1.0, false, 0.7, "100%"},
        {"Distortion", 0.0, true, 0.0, "44100 Hz"},
        {"Distortion", 0.5, true, 0.0, "2100 Hz"},
        {"Distortion", 1.0, true, 0.0, "100 Hz"},
    };
    for (const ValueText& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " knob " + std::to_string(c.knob) + (c.button ? " button" : ""));
        makeRack(44100.0);
        enableUnit(c.name, c.knob, c.button, c.extra);
        // The silent block matters only as a turn of the audio thread, which applies the knob and
        // button and so raises the label.
        throughRack(std::vector<double>(64, 0.0));
        EXPECT_EQ(last("setParameterKnobValueLabel"), std::string("(0, 0, \"") + c.expected + "\")");
    }
}

TEST_F(EffectUnits1aTest, DistortionButtonSwitchesTheKnobToSampleRate)
{
    makeRack(44100.0);
    enableUnit("Distortion", 0.5, true);
    throughRack(std::vector<double>(64, 0.0));
    EXPECT_EQ(last("setParameterKnobLabel"), "(0, 0, \"SRATE\")");
    EXPECT_EQ(last("setParameterKnobToolTip"), "(0, 0, \"Sample Rate\")");
    m_rack->setParameterButtonState(0, 0, false);
    // Releasing the button alone is not enough; the knob's old name returns once a block has
    // picked the change up.
    throughRack(std::vector<double>(64, 0.0));
    EXPECT_EQ(last("setParameterKnobLabel"), "(0, 0, \"Drive\")");
    EXPECT_EQ(last("setParameterKnobToolTip"), "(0, 0, \"Drive\")");
}

// A unit built before the rack knows its rate runs at 0 Hz until the rate comes.
TEST_F(EffectUnits1aTest, UnitsBuiltAtRateZeroStayFinite)
{
    for (const char* name : {"Delay", "Dual-Filter", "Distortion"}) {
        SCOPED_TRACE(name);
        makeRack(0.0);
        enableUnit(name, 1.0, false, 1.0);
        // Confirms that the unit really runs at 0 Hz and was not given a default rate, or the
        // checks below would prove little.
        EXPECT_EQ(m_rack->slotValues(0).effect->getSampleRate(), 0.0);
        EXPECT_TRUE(allFinite(throughRack(noise(4096))));
        // Runs on the same unit straight after the noise, so it starts from whatever state the
        // noise left behind.
        EXPECT_TRUE(allFinite(throughRack(std::vector<double>(4096, 1.0))));
    }
}

// The constants, the master settings and the shuffle mode change on other threads while
// the audio thread runs all three units: no data race (ThreadSanitizer), no allocation on
// the audio thread, finite output.
TEST_F(EffectUnits1aTest, SettingsChangeOnOtherThreadsWhileTheUnitsRun)
{
    // Has to be registered before the rack is made, so that slots 1 and 2 exist for the loop
    // below.
    m_map->registerProperty("/Constants/NumFX", StringTranslator::createInitialState("3", false), true);
    makeRack(44100.0);
    const char* names[] = {"Delay", "Dual-Filter", "Distortion"};
    for (int slot = 0; slot < 3; ++slot) {
        m_rack->setEffect(slot, names[slot]);
        m_rack->setParameterKnobValue(slot, 0, 0.6);
        m_rack->setSendLevel(slot, 1.0);
        m_rack->setEnabled(slot, true);
    }

    std::atomic<bool> done {false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            // Each round flips every setting between two values, so the units see a real change
            // each time and not a repeat of the same value.
            const bool odd = (i % 2) != 0;
            setConstant("AdditionalGainDelay", odd ? "0.8" : "1.0");
            setConstant("DelayQuantizeValue", odd ? "8" : "16");
            setConstant("DualFilterHighFrequencyLimit", odd ? "15000" : "20000");
            setConstant("AdditionalGainRepeat", odd ? "0.9" : "1.0");
            setMasterFloat(m_map.get(), "DualFilterBandWidthRatio", odd ? 0.3f : 0.2f);
            setMasterFloat(m_map.get(), "DualFilterResonanceRatio", odd ? 0.5f : 0.4f);
            m_map->registerProperty("/Engine/Master/DistortionBassEmphasis",
                                    TwoStateTranslator::createInitialState(odd, false, "Off", "On"), true);
            m_rack->setSchaffelMode(odd);
            // Moves on by one slot a round, so all three units get knob changes while they are
            // processing.
            m_rack->setParameterKnobValue(i % 3, 0, odd ? 0.3 : 0.7);
            m_rack->setExtraParameterValue(0, odd ? 130.0 : -1.0);
        }
        done = true;
    });
    std::vector<double> left(256), right(256);
    bool finite = true;
    long blocks = 0;
    // The noise is made and both channels are sized up front, so the copies in the loop fit
    // existing storage and add no allocation to the count.
    const std::vector<double> in = noise(256);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        // The floor of 8 blocks covers a writer that finishes before the audio loop gets going;
        // otherwise the loop might not run at all.
        while (!done.load() || blocks < 8) {
            left = in;
            right = in;
            m_rack->setTempo(blocks % 2 ? 120.0 : 126.0);
            m_rack->process(left.data(), right.data(), 256);
            // Results are gathered in a flag and checked after the loop, which keeps test
            // assertions, and anything they might allocate, out of the counted turn.
            finite = finite && allFinite(left) && allFinite(right);
            ++blocks;
        }
    });
    // The writer uses the rack, the map and local variables by reference, so it must have ended
    // before the test returns.
    writer.join();
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s) in " << blocks
                               << " blocks";
    EXPECT_TRUE(finite);
    // Gives the idle side its turn once both threads are done, to take up what they left waiting
    // for it.
    m_timer->process();
}

} // namespace EffectUnits1aTest_cpp
