// The effect base: the level ramp, the send and insert mixes under every combination
// of enable, bypass and process-when-disabled, rebuilds on enable and on a new rate
// (from a state prepared off the audio thread), labels, loop information and the
// label text builder.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/EffectLabelText.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/EffectTestSupport.h"
#include "tests/engine/support/TestEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace EffectTest_cpp {

using namespace enginetest;

// Drives a single test effect through short blocks of constant signal and compares output, level,
// block pointers and reported labels with values worked out by hand. The fixture supplies the
// listener, recorder, property map and idle timer; makeEffect() builds the unit and run() pushes
// one block through it in place. An enable, a reset or a new rate swaps the unit's inner block, so
// a pointer taken from block() goes stale and has to be fetched again. Tests that count
// allocations or frees run the calls on a real-time thread and look at the deferred results
// afterwards on the test's own thread.
class EffectTest : public ::testing::Test, public EffectTestTree
{
protected:
    // The buffer size is set on the Effect class, not on one effect, so a test that shrinks or
    // releases the scratch arrays would affect the next one; each fixture therefore sets them up
    // again before its effects process.
    EffectTest() { useEffectBuffers(); }

    // Deck2 and slot 2 come out as "(1, 2, ...)" in the recorded labels. A slot of -1 gives a unit
    // that reports no labels.
    zem::refptr<MultiplyEffect> makeEffect(double wetGain = 1.0, int slot = 2)
    {
        return zem::refptr<MultiplyEffect>(new MultiplyEffect(Deck2, slot, 44100.0, m_listener.get(), wetGain));
    }

    /** Runs one block of n samples of value x through effect; returns the left output. */
    static std::vector<double> run(Effect& effect, int n, double x, bool add = false)
    {
        // Both channels get the same input and are overwritten with the output, so any difference
        // between them afterwards means that the channels were treated differently.
        std::vector<double> left(std::size_t(n), x), right(std::size_t(n), x);
        effect.process(left.data(), right.data(), n, add);
        EXPECT_EQ(left, right);
        return left;
    }
};

// The step is a thousandth of the distance left when the block starts, so it has to be worked out
// again for each block and the glide slows down as it nears the target.
TEST_F(EffectTest, LevelGlidesAThousandthOfTheDistancePerSampleInShortBlocks)
{
    auto effect = makeEffect();
    effect->setEnabled(true);
    effect->setSendLevel(1.0);
    EXPECT_EQ(effect->getCurrentLevel(), 0.0) << "the level is not touched by the setter";

    // From 0 towards 1.0 the step is 0.001, so 100 samples bring the level to 0.1. With factor 1
    // the mix gives 1.0 at any level, which keeps the ramp apart from the unit's gain.
    const std::vector<double> out = run(*effect, 100, 1.0);
    EXPECT_NEAR(effect->getCurrentLevel(), 0.1, 1e-12);
    // Sample i mixes at level (i + 1) / 1000 with the unit's output 2x (knob 0: factor 1... + 0).
    EXPECT_NEAR(out[0], 1.0, 1e-12) << "factor 1: dry and wet are equal";

    effect->setParameterKnobValue(0, 1.0); // factor 2
    // The distance left is 0.9, so the step is 0.0009 and the first sample mixes at 0.1009: 0.8991
    // dry plus 0.2018 wet makes 1.1009.
    const std::vector<double> next = run(*effect, 10, 1.0);
    // Level starts at 0.1; step 0.9 / 1000.
    EXPECT_NEAR(next[0], (1 - 0.1009) + 0.1009 * 2.0, 1e-12);
    EXPECT_NEAR(effect->getCurrentLevel(), 0.1 + 10 * 0.0009, 1e-12);
}

TEST_F(EffectTest, LevelReachesItsTargetAtTheEndOfALongBlockAndSnapsWhenClose)
{
    auto effect = makeEffect();
    effect->setEnabled(true);
    effect->setSendLevel(0.5);
    // At a thousandth of the distance per sample the glide takes 1000 samples, so a single block
    // of 2000 is long enough to arrive.
    run(*effect, 2000, 1.0);
    EXPECT_NEAR(effect->getCurrentLevel(), 0.5, 1e-12);

    effect->setSendLevel(0.5009); // within 0.001: snaps, even for an empty block
    run(*effect, 0, 1.0);
    // Compared exactly, not nearly: a snap takes over the target itself instead of adding steps
    // that leave a rounding error.
    EXPECT_EQ(effect->getCurrentLevel(), 0.5009);

    effect->setEnabled(false); // not processed: the snap still happens, the glide does not
    effect->setSendLevel(0.5);
    run(*effect, 64, 1.0);
    EXPECT_EQ(effect->getCurrentLevel(), 0.5);
    // 0.4 away is too far to snap. Had the level glided, 64 steps of 0.0004 would have brought it
    // to 0.5256.
    effect->setSendLevel(0.9);
    run(*effect, 64, 1.0);
    EXPECT_EQ(effect->getCurrentLevel(), 0.5);
}

struct MixCase
{
    const char* name;
    bool sendMode;
    bool enabled;
    bool bypassed;
    bool processWhenDisabled;
    // Passed on to process(); it changes the result in send mode, while an insert gives the same
    // output either way.
    bool add;
    double expected; // input 1.0, level 0.5, unit output 2 × its input, wet gain 1.5
    // Serves two checks: what hasToProcess() returns, and whether the unit's call counter goes up
    // by one. It is true when the unit is enabled and not bypassed, or when processing while
    // disabled is on.
    bool unitRuns;
};

// Insert: (1 − L)·x + L·g·out with g the wet gain when enabled, 1 when not.
// Send: the unit gets L·x; add gives x + g·out, replace gives g·out.
const MixCase kMixCases[] = {
    {"insert, enabled", false, true, false, false, false, 0.5 + 0.5 * 1.5 * 2.0, true},
    {"insert, enabled, add ignored", false, true, false, false, true, 0.5 + 0.5 * 1.5 * 2.0, true},
    {"insert, disabled", false, false, false, false, false, 1.0, false},
    {"insert, disabled, processed anyway: gain 1", false, false, false, true, false, 0.5 + 0.5 * 1.0 * 2.0, true},
    {"insert, bypassed", false, true, true, false, false, 1.0, false},
    {"insert, bypassed, processed anyway: dropped", false, true, true, true, false, 1.0, true},
    {"send, enabled, add", true, true, false, false, true, 1.0 + 1.5 * (2.0 * 0.5), true},
    {"send, enabled, replace", true, true, false, false, false, 1.5 * (2.0 * 0.5), true},
    {"send, disabled, processed anyway: dropped", true, false, false, true, true, 1.0, true},
    {"send, bypassed, processed anyway: dropped", true, true, true, true, true, 1.0, true},
    {"send, bypassed", true, true, true, false, true, 1.0, false},
};

TEST_F(EffectTest, MixesByModeEnableBypassAndProcessWhenDisabled)
{
    for (const MixCase& c : kMixCases) {
        SCOPED_TRACE(c.name);
        auto effect = makeEffect(1.5);
        effect->setEnabled(true);
        effect->setParameterKnobValue(0, 1.0); // factor 2
        effect->setSendLevel(0.5);
        // This has to come before the switches below: a unit that is disabled and not processed
        // does not glide, so its level would stay at 0 and the expected sums would not hold.
        run(*effect, 2000, 0.0); // settles the level at 0.5

        effect->setSendMode(c.sendMode);
        // Disabling keeps the inner block, so the factor of 2 set above still applies in the rows
        // that process a disabled unit.
        effect->setEnabled(c.enabled);
        effect->bypass(c.bypassed);
        effect->setProcessWhenDisabled(c.processWhenDisabled);
        EXPECT_EQ(effect->hasToProcess(), c.unitRuns);
        // The settling run has already raised the counter, so only the difference over the next
        // block counts.
        const int impsBefore = effect->imps;
        const std::vector<double> out = run(*effect, 8, 1.0, c.add);
        EXPECT_EQ(effect->imps - impsBefore, c.unitRuns ? 1 : 0);
        for (double v : out)
            EXPECT_NEAR(v, c.expected, 1e-12);
    }
}

TEST_F(EffectTest, SendModeClearsThePreFaderFlag)
{
    auto effect = makeEffect();
    EXPECT_TRUE(effect->getPrefader());
    // Choosing insert mode drops the flag, so a caller who wants pre-fader there has to set it
    // after the mode; the later setPrefader(true) holds.
    effect->setSendMode(false);
    EXPECT_FALSE(effect->getPrefader());
    effect->setPrefader(true);
    EXPECT_TRUE(effect->getPrefader());
}

TEST_F(EffectTest, EnablingRebuildsOnceAndDisablingKeepsTheState)
{
    auto effect = makeEffect();
    // Kept for comparison only. The enable replaces this block, so the pointer must not be
    // followed afterwards.
    MultiplyBlock* original = effect->block();
    effect->setEnabled(true);
    MultiplyBlock* first = effect->block();
    EXPECT_NE(first, original) << "an enable starts from a fresh block";
    run(*effect, 16, 1.0);
    // 16 samples in each of two channels count as 32.
    EXPECT_EQ(first->processed, 32);

    effect->setEnabled(true);
    EXPECT_EQ(effect->block(), first) << "enabling an enabled unit rebuilds nothing";
    effect->setEnabled(false);
    effect->setEnabled(false);
    EXPECT_EQ(effect->block(), first);
    // The unit is disabled at this point, yet the reset still builds a new block, with its count
    // back at 0 and the factor worked out again from the knob at 0.
    effect->reset(true);
    EXPECT_NE(effect->block(), first);
    EXPECT_EQ(effect->block()->processed, 0);
    EXPECT_EQ(effect->block()->factor, 1.0) << "update() ran on the new block";
}

TEST_F(EffectTest, NewSampleRateRebuildsAndTheSameRateDoesNot)
{
    auto effect = makeEffect();
    MultiplyBlock* block = effect->block();
    effect->setSampleRate(44100.0);
    EXPECT_EQ(effect->block(), block);
    effect->setSampleRate(48000.0);
    EXPECT_NE(effect->block(), block);
    EXPECT_EQ(effect->block()->rate, 48000.0);
    EXPECT_EQ(effect->getSampleRate(), 48000.0);

    // A dual mono unit holds one block per channel. A new rate must replace both and keep them
    // distinct, or the two channels would share their state.
    zem::refptr<DualMultiplyEffect> dual(new DualMultiplyEffect(Deck1, 0, 44100.0, nullptr));
    MultiplyBlock* left = dual->left();
    dual->setSampleRate(96000.0);
    EXPECT_NE(dual->left(), left);
    EXPECT_NE(dual->left(), dual->right());
    EXPECT_EQ(dual->right()->rate, 96000.0);
}

// The state an enable needs is built by a writer; on the audio thread the unit only
// swaps it in, and the blocks it lets go there are retired for the idle thread.
TEST_F(EffectTest, PreparedStateMakesAnEnableOnTheAudioThreadAllocationFree)
{
    for (bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "dual mono" : "stereo");
        // Slot -1 in both variants keeps label reports out of the measured turn, so the counts
        // concern the state swap alone.
        zem::refptr<Effect> effect;
        if (dual)
            effect = new DualMultiplyEffect(Deck1, -1, 44100.0, nullptr);
        else
            effect = makeEffect(1.0, -1);
        // Made here on the test's thread, so the allocations happen before the measured turn
        // begins.
        zem::refptr<Effect::PreparedState> state = effect->prepareState(44100.0);
        ASSERT_TRUE(state);
        const int destroyedBefore = MultiplyBlock::destroyed().load();
        const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
            effect->offerPreparedState(state.get());
            effect->setEnabled(true);
            effect->offerPreparedState(nullptr);
        });
        EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
        EXPECT_EQ(MultiplyBlock::destroyed().load(), destroyedBefore) << "an old block was freed on the audio thread";
        zem::RetireList::releaseRetired();
        // Up to this release the count had not moved; now the replaced blocks go, one for the
        // stereo unit and two for dual mono.
        EXPECT_EQ(MultiplyBlock::destroyed().load(), destroyedBefore + (dual ? 2 : 1));

        // A state is taken once: a second enable builds anew.
        effect->setEnabled(false);
        effect->offerPreparedState(state.get());
        // The used state is offered again, but its blocks already went to the first enable, so the
        // built count has to rise.
        const int builtBefore = MultiplyBlock::built().load();
        effect->setEnabled(true);
        EXPECT_EQ(MultiplyBlock::built().load(), builtBefore + (dual ? 2 : 1));
    }
}

TEST_F(EffectTest, PreparedStateForAnotherRateIsNotTaken)
{
    auto effect = makeEffect();
    zem::refptr<Effect::PreparedState> state = effect->prepareState(48000.0);
    effect->offerPreparedState(state.get());
    effect->setEnabled(true);
    // An enable keeps the unit's own rate. Taking the offered blocks would have left a 44100 Hz
    // unit running blocks made for 48000 Hz.
    EXPECT_EQ(effect->block()->rate, 44100.0);

    // For a re-rate it fits.
    effect->offerPreparedState(state.get());
    effect->setSampleRate(48000.0);
    EXPECT_EQ(effect->block()->rate, 48000.0);
}

TEST_F(EffectTest, ReportsLabelsWithDeckAndSlot)
{
    auto effect = makeEffect();
    // Construction first blanks the knob and button labels, then sets the unit's own, so text from
    // an earlier unit in the slot does not stay on show.
    EXPECT_EQ(m_recorder.calls(),
              (std::vector<std::string> {
                  "setParameterKnobLabel(1, 2, \"\")",
                  "setParameterButtonLabel(1, 2, \"\")",
                  "setParameterKnobLabel(1, 2, \"Gain\")",
                  "setParameterButtonLabel(1, 2, \"Press\")",
                  "setParameterKnobValueLabel(1, 2, \"0%\")",
              }));
    m_recorder.clear();
    // 0.256 is 25.6 percent, and whole numbers truncate, so the label reads 25%.
    effect->setParameterKnobValue(0, 0.256);
    effect->setParameterButtonState(0, true);
    effect->setExtraParameterValue(3.0); // no label
    effect->setSendLevel(0.3);
    EXPECT_EQ(m_recorder.calls(),
              (std::vector<std::string> {
                  "setParameterKnobValueLabel(1, 2, \"25%\")",
                  "setParameterKnobValueLabel(1, 2, \"25%\")",
                  "setParameterKnobValueLabel(1, 2, \"25%\")",
              }));
}

TEST_F(EffectTest, ReportsNothingWithoutASlotOrListener)
{
    auto unslotted = makeEffect(1.0, -1);
    unslotted->setParameterKnobValue(0, 0.5);
    {
        zem::refptr<EngineListener> shortLived(new EngineListener(m_map.get()));
        RecordingObserver other;
        shortLived->addObserver(&other);
        zem::refptr<MultiplyEffect> orphan(new MultiplyEffect(Deck1, 0, 44100.0, shortLived.get()));
        EXPECT_EQ(other.calls().size(), 5u);
        shortLived->removeObserver(&other);
        // The effect does not keep the listener alive, so dropping the test's reference ends it
        // while the orphan still exists.
        shortLived = nullptr;
        orphan->setParameterKnobValue(0, 0.5); // the listener is gone: nothing, no crash
        orphan->setEnabled(true);
        run(*orphan, 4, 1.0);
    }
    // The unslotted unit reported nothing, and the orphan's five construction labels went to the
    // other listener.
    EXPECT_TRUE(m_recorder.calls().empty());
    EXPECT_EQ(unslotted->getKnobValue(), 0.5);
}

TEST_F(EffectTest, LabelsFromTheAudioThreadAllocateNothingAndArriveAtTheIdleTick)
{
    auto effect = makeEffect();
    m_recorder.clear();
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        effect->setParameterKnobValue(0, 0.75);
        // The mode change reports the knob value again, which is why 75% is expected twice below.
        effect->setSendMode(true);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    EXPECT_TRUE(m_recorder.calls().empty());
    // Stands in for the idle tick: labels raised on the audio thread wait until this call hands
    // them to the recorder.
    m_timer->process();
    EXPECT_EQ(m_recorder.calls(),
              (std::vector<std::string> {
                  "setParameterKnobValueLabel(1, 2, \"75%\")",
                  "setParameterKnobValueLabel(1, 2, \"75%\")",
              }));
}

TEST_F(EffectTest, KnobAndButtonChangesRunUpdateWithTheChangingIndex)
{
    auto effect = makeEffect();
    effect->setParameterKnobValue(0, 0.25);
    effect->setParameterKnobValue(0, 0.5);
    effect->setSendLevel(0.4); // not a knob change
    EXPECT_EQ(effect->knobValues, (std::vector<double> {0.25, 0.5}));
    effect->setParameterButtonState(0, true);
    // Knob 0.5 gives 1.5, and the pressed button accounts for the other 10.
    EXPECT_EQ(effect->block()->factor, 11.5);
}

TEST_F(EffectTest, LoopInfosStoreOnlyChanges)
{
    auto effect = makeEffect();
    struct Step
    {
        bool active;
        double length;
        bool expectedActive;
        double expectedLength;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Step steps[] = {
        {false, -1.0, false, -1.0}, // the values at construction
        {true, 2.0, true, 2.0},     {true, 2.0, true, 2.0}, {false, 2.0, false, 2.0}, {false, 0.5, false, 0.5},
    };
    // The steps run on one effect, so each is judged against the values left by the one before:
    // the second {true, 2.0} is a repeat, the next changes only the flag and the last only the
    // length.
    for (const Step& s : steps) {
        effect->setLoopInfos(s.active, s.length);
        EXPECT_EQ(effect->getLoopActive(), s.expectedActive);
        EXPECT_EQ(effect->getLoopLength(), s.expectedLength);
    }
    effect->setLoopInfos(false, nan);
    EXPECT_TRUE(std::isnan(effect->getLoopLength()));
    effect->setLoopInfos(true, nan); // NaN always counts as a change
    EXPECT_TRUE(effect->getLoopActive());
}

TEST_F(EffectTest, EmptyOrNegativeBlocksLeaveTheArraysAlone)
{
    auto effect = makeEffect();
    effect->setEnabled(true);
    effect->setSendLevel(1.0);
    double left[2] = {3.0, 4.0}, right[2] = {5.0, 6.0};
    effect->process(left, right, 0, false);
    effect->process(left, right, -5, true);
    EXPECT_EQ(left[0], 3.0);
    EXPECT_EQ(right[1], 6.0);
    // The base does not filter out empty blocks, so a unit's own processing has to cope with n of
    // zero or below.
    EXPECT_EQ(effect->imps, 2) << "the unit is still called, with n";
}

TEST_F(EffectTest, BlocksLongerThanTheScratchArraysRunInPieces)
{
    Effect::setBufferSize(64);
    auto effect = makeEffect();
    effect->setEnabled(true);
    effect->setParameterKnobValue(0, 1.0);
    effect->setSendLevel(1.0);
    // Each piece covers 6.4 percent of the distance left, so after about 105 pieces, some 6700
    // samples, the level is within 0.001 and snaps; 20000 leaves ample room.
    run(*effect, 20000, 0.0); // in pieces of 64 the glide settles more slowly, then snaps
    const std::vector<double> out = run(*effect, 300, 1.0);
    for (double v : out)
        ASSERT_NEAR(v, 2.0, 1e-9);
    // The count covers both channels, 40600 in all, so no sample was skipped or processed twice
    // where two pieces meet.
    EXPECT_EQ(effect->block()->processed, 2 * (20000 + 300));
    Effect::releaseBuffers();
    run(*effect, 16, 1.0); // no arrays at all: nothing runs, nothing overruns
}

TEST_F(EffectTest, PluginFilePathIsEmptyAndDefaultsDoNothing)
{
    auto effect = makeEffect();
    EXPECT_TRUE(effect->pluginFilePath().isEmpty());
    Effect& base = *effect;
    // No expectation follows; the point is that these calls return, with a null deck source too.
    base.setDeckSource(nullptr);
    base.setSyncInfo(1.0, 2.0, 3.0, true);
}

struct LabelCase
{
    double value;
    bool twoDecimals;
    const char* unit;
    const char* expected;
};

TEST(EffectLabelText, WholeNumbersTruncateAndDecimalsRound)
{
    const LabelCase cases[] = {
        {0.0, false, "%", "0%"},
        {25.6, false, "%", "25%"},
        {-3.7, false, " Hz", "-3 Hz"},
        {-0.4, false, "", "0"},
        {12000.0, false, " Hz", "12000 Hz"},
        {0.456, true, "", "0.46"},
        {-1.005, true, " s", "-1.00 s"},
        {2.0, true, "x", "2.00x"},
        {-0.001, true, "", "0.00"},
        {1e15, false, "", "1000000000000000"},
    };
    for (const LabelCase& c : cases) {
        EffectLabelText label;
        if (c.twoDecimals)
            label.twoDecimals(c.value);
        else
            label.whole(c.value);
        label.append(c.unit);
        EXPECT_STREQ(label.text(), c.expected) << c.value;
    }
    EffectLabelText full;
    // 200 characters are offered in total; appending stops at the capacity instead of running past
    // it.
    for (int i = 0; i < 100; ++i)
        full.append("ab");
    EXPECT_EQ(full.length(), EffectLabelText::Capacity);
    EXPECT_TRUE(allocatesNothing([] {
        EffectLabelText label;
        label.twoDecimals(123.456).append(" ms");
    }));
}

} // namespace EffectTest_cpp
