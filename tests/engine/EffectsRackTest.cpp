// The effect rack: units created by name, the pre- and post-fader passes in default and
// chain mode, bypass, blocked updates, per-block values, master settings, the chained
// states it reports, the re-rate of units built before the rate was known, and the
// audio-thread passes proven free of allocation, alone and while a writer races them.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/MasterProperties.h"
#include "tests/engine/support/EffectTestSupport.h"
#include "tests/engine/support/TestEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace EffectsRackTest_cpp {

using namespace enginetest;

/** A unit that remembers the shuffle mode it was built with. */
class SchaffelEffect : public MultiplyEffect
{
public:
    SchaffelEffect(EDeck deck, int slot, double rate, EngineListener* listener, bool schaffel)
        : MultiplyEffect(deck, slot, rate, listener)
        , createdWithSchaffel(schaffel)
    {
    }
    const bool createdWithSchaffel;
};

class FakeEffectsDevice : public zem::refcounted, public EffectsDevice
{
public:
    bool getSchaffelMode() const override { return schaffel; }
    std::atomic<bool> schaffel {false};
};

constexpr EffectType kReverb = 1;  // "Reverb"
constexpr EffectType kFlanger = 2; // "Flanger"
constexpr EffectType kDelay = 3;   // "Delay"

class EffectsRackTest : public ::testing::Test, public EffectTestTree
{
protected:
    EffectsRackTest()
        : m_device(new FakeEffectsDevice)
    {
        EffectFactory::registerEffect(kReverb, &createEffectUnit<MultiplyEffect>);
        EffectFactory::registerEffect(kFlanger, &createEffectUnit<MultiplyEffect>);
        EffectFactory::registerEffect(kDelay, &createEffectUnitWithSchaffelMode<SchaffelEffect>);
        registerRackProperties("3");
    }
    ~EffectsRackTest() override
    {
        m_rack.reset();
        for (EffectType type : {kReverb, kFlanger, kDelay})
            EffectFactory::registerEffect(type, nullptr);
    }

    /** A rack for deck 3 with the block size set and, when rate > 0, the rate. */
    EffectsRack& makeRack(double rate = 44100.0)
    {
        m_rack.reset(new EffectsRack(Deck3, m_listener.get(), m_device.get(), nullptr));
        testsupport::runOnRealTimeThread([&] {
            m_rack->setBufferSize(4096);
            if (rate > 0.0)
                m_rack->setSampleRate(rate);
        });
        return *m_rack;
    }

    MultiplyEffect* unit(int slot) const
    {
        return dynamic_cast<MultiplyEffect*>(m_rack->slotValues(slot).effect.get());
    }

    /** A unit in the slot, enabled, at level 1 with the given knob. */
    void enableUnit(int slot, const char* name, double knob, bool sendMode = false)
    {
        m_rack->setEffect(slot, name);
        m_rack->setParameterKnobValue(slot, 0, knob);
        m_rack->setSendMode(slot, sendMode);
        m_rack->setSendLevel(slot, 1.0);
        m_rack->setEnabled(slot, true);
    }

    /** One block of n samples of x through the pre-fader pass and, outside default mode,
        the post-fader pass, on a real-time thread; returns the left output and checks
        that the thread allocated and freed nothing. */
    std::vector<double> block(int n, double x)
    {
        std::vector<double> left(std::size_t(n), x), right(std::size_t(n), x);
        const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
            m_rack->process(left.data(), right.data(), n);
            if (!m_rack->defaultMode())
                m_rack->processSend(left.data(), right.data(), n);
        });
        EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
        EXPECT_EQ(left, right);
        return left;
    }

    /** Settles every level ramp, then returns the value one sample of x comes out as. */
    double settled(double x)
    {
        block(2000, 0.0);
        block(2000, 0.0);
        const std::vector<double> out = block(8, x);
        for (double v : out)
            EXPECT_DOUBLE_EQ(v, out[0]);
        return out[0];
    }

    void setBlockUpdates(bool on)
    {
        auto* translator =
            dynamic_cast<TwoStateTranslator*>(m_map->getProperty("/Engine/BlockEffectUpdates")->translator());
        ASSERT_NE(translator, nullptr);
        translator->setValue(on ? 1.0f : 0.0f);
    }

    std::vector<std::string> prefaderCalls() const { return recordedCalls("setPrefader"); }

    zem::refptr<FakeEffectsDevice> m_device;
    std::unique_ptr<EffectsRack> m_rack;
};

TEST_F(EffectsRackTest, SlotCountComesFromTheConstant)
{
    EXPECT_EQ(makeRack().getSlotCount(), 3);
    LogCapture log;
    for (const char* text : {"many", "-1", "1000"}) {
        m_map->registerProperty("/Constants/NumFX", StringTranslator::createInitialState(text, false), true);
        EXPECT_EQ(makeRack().getSlotCount(), 5) << text;
    }
    EXPECT_EQ(log.count("/Constants/NumFX"), 3);
}

TEST_F(EffectsRackTest, CreatesUnitsByNameAtTheRacksRateAndReportsTheirLabels)
{
    makeRack(48000.0);
    m_device->schaffel = true;
    m_recorder.clear();
    m_rack->setEffect(0, "Reverb");
    m_rack->setEffect(1, "Delay");

    MultiplyEffect* reverb = unit(0);
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->getSampleRate(), 48000.0);
    EXPECT_EQ(reverb->getDeck(), Deck3);
    EXPECT_EQ(reverb->getSlot(), 0);
    EXPECT_FALSE(m_rack->slotValues(0).enabled);
    auto* delay = dynamic_cast<SchaffelEffect*>(unit(1));
    ASSERT_NE(delay, nullptr);
    EXPECT_TRUE(delay->createdWithSchaffel);
    EXPECT_EQ(m_recorder.calls(),
              (std::vector<std::string> {
                  "setParameterKnobLabel(2, 0, \"\")",
                  "setParameterButtonLabel(2, 0, \"\")",
                  "setParameterKnobLabel(2, 0, \"Gain\")",
                  "setParameterButtonLabel(2, 0, \"Press\")",
                  "setParameterKnobValueLabel(2, 0, \"0%\")",
                  "setPrefader(2, 0, true)",
                  "setParameterKnobLabel(2, 1, \"\")",
                  "setParameterButtonLabel(2, 1, \"\")",
                  "setParameterKnobLabel(2, 1, \"Gain\")",
                  "setParameterButtonLabel(2, 1, \"Press\")",
                  "setParameterKnobValueLabel(2, 1, \"0%\")",
                  "setPrefader(2, 1, true)",
              }));
}

TEST_F(EffectsRackTest, EmptyNamesEmptyTheSlotAndUnknownNamesOnlyDisableIt)
{
    makeRack();
    enableUnit(0, "Reverb", 0.0);
    enableUnit(1, "Flanger", 0.0);
    enableUnit(2, "Reverb", 0.0);
    zem::refptr<Effect> kept = m_rack->slotValues(2).effect;

    LogCapture log;
    m_rack->setEffect(0, "");
    m_rack->setEffect(1, " ");
    m_rack->setEffect(2, "Chorus");
    EXPECT_FALSE(m_rack->slotValues(0).effect);
    EXPECT_FALSE(m_rack->slotValues(1).effect);
    EXPECT_EQ(m_rack->slotValues(2).effect, kept);
    EXPECT_FALSE(m_rack->slotValues(2).enabled);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_EQ(log.messages().first(),
              QStringLiteral("void EffectsRack::setEffect(int, const juce::String &) Invalid effect type: \"Chorus\""));
}

TEST_F(EffectsRackTest, DefaultModeRunsEveryUnitBeforeTheFaderAndSendUnitsAdd)
{
    makeRack();
    enableUnit(0, "Reverb", 1.0);        // insert, × 2
    enableUnit(1, "Flanger", 0.0, true); // send, × 1, adds its output
    EXPECT_TRUE(m_rack->isEffectPreFader(1));
    EXPECT_FALSE(m_rack->isEffectChained(1));
    EXPECT_DOUBLE_EQ(settled(1.0), 2.0 + 2.0);
}

// Chain mode with [send, insert, insert]: slot 1 follows a send unit, so it is chained
// and runs on the send bus after the fader; slot 2 runs before the fader.
TEST_F(EffectsRackTest, ChainModeRunsSendAndChainedUnitsOnTheBusAfterTheFader)
{
    makeRack();
    m_rack->setDefaultMode(false);
    enableUnit(0, "Reverb", 1.0, true); // send, × 2
    enableUnit(1, "Flanger", 2.0);      // chained, × 3
    enableUnit(2, "Reverb", 4.0);       // pre-fader, × 5

    EXPECT_FALSE(m_rack->isEffectPreFader(0));
    EXPECT_FALSE(m_rack->isEffectPreFader(1));
    EXPECT_TRUE(m_rack->isEffectChained(1));
    EXPECT_TRUE(m_rack->isEffectPreFader(2));
    EXPECT_FALSE(m_rack->isEffectChained(2));
    const std::vector<std::string> prefader = prefaderCalls();
    EXPECT_EQ(prefader.back(), "setPrefader(2, 2, true)");
    EXPECT_NE(std::find(prefader.begin(), prefader.end(), "setPrefader(2, 1, false)"), prefader.end());

    // Before the fader: 5x. After it: the send unit makes 2 × 5x on the bus, the chained
    // unit triples the bus, and the bus is added: 5x + 30x.
    EXPECT_DOUBLE_EQ(settled(1.0), 35.0);

    // Back in default mode all three run before the fader, the send unit adding.
    m_recorder.clear();
    m_rack->setDefaultMode(true);
    EXPECT_EQ(
        prefaderCalls(),
        (std::vector<std::string> {"setPrefader(2, 0, true)", "setPrefader(2, 1, true)", "setPrefader(2, 2, true)"}));
    // x + 2x = 3x, × 3, × 5.
    EXPECT_DOUBLE_EQ(settled(1.0), 45.0);
}

TEST_F(EffectsRackTest, PostFaderPassWhereNothingRanLeavesTheSignal)
{
    makeRack();
    m_rack->setDefaultMode(false);
    enableUnit(0, "Reverb", 1.0, true);
    m_rack->setEnabled(0, false);
    std::vector<double> left(64, 0.25), right(64, -0.5);
    testsupport::runOnRealTimeThread([&] { m_rack->processSend(left.data(), right.data(), 64); });
    EXPECT_EQ(left, std::vector<double>(64, 0.25));
    EXPECT_EQ(right, std::vector<double>(64, -0.5));
}

TEST_F(EffectsRackTest, BypassCoversEverySlotAndUnitsCreatedLater)
{
    makeRack();
    enableUnit(0, "Reverb", 1.0);
    m_rack->bypass(true);
    EXPECT_DOUBLE_EQ(settled(1.0), 1.0);
    m_rack->setEffect(2, "Flanger");
    EXPECT_TRUE(m_rack->slotValues(2).bypassed);
    m_rack->bypass(false);
    EXPECT_FALSE(m_rack->slotValues(2).bypassed);
    EXPECT_DOUBLE_EQ(settled(1.0), 2.0);
}

TEST_F(EffectsRackTest, TwoKnobChangesBeforeABlockArriveOnceWithTheLastValue)
{
    makeRack();
    enableUnit(0, "Reverb", 0.1);
    block(16, 0.0);
    MultiplyEffect* reverb = unit(0);
    reverb->knobValues.clear();
    m_rack->setParameterKnobValue(0, 0, 0.2);
    m_rack->setParameterKnobValue(0, 0, 0.7);
    block(16, 0.0);
    block(16, 0.0);
    EXPECT_EQ(reverb->knobValues, (std::vector<double> {0.7}));
}

TEST_F(EffectsRackTest, BlockedUpdatesReachTheAudioThreadTogetherWhenUnblocked)
{
    makeRack();
    m_rack->setEffect(0, "Reverb");
    block(16, 0.0);
    MultiplyEffect* reverb = unit(0);

    setBlockUpdates(true);
    setBlockUpdates(true); // a second "on" changes nothing
    m_rack->setParameterKnobValue(0, 0, 1.0);
    m_rack->setSendLevel(0, 1.0);
    m_rack->setEnabled(0, true);
    EXPECT_DOUBLE_EQ(settled(1.0), 1.0);
    EXPECT_FALSE(reverb->isEnabled());
    EXPECT_EQ(reverb->getKnobValue(), 0.0);

    setBlockUpdates(false);
    block(1, 0.0);
    EXPECT_TRUE(reverb->isEnabled());
    EXPECT_EQ(reverb->getKnobValue(), 1.0);
    EXPECT_DOUBLE_EQ(settled(1.0), 2.0);

    // Nothing is left locked: the next change is published at once.
    m_rack->setParameterKnobValue(0, 0, 2.0);
    block(1, 0.0);
    EXPECT_EQ(reverb->getKnobValue(), 2.0);
    // And a writer on another thread gets through.
    std::thread writer([&] { m_rack->setParameterKnobValue(0, 0, 3.0); });
    writer.join();
    block(1, 0.0);
    EXPECT_EQ(reverb->getKnobValue(), 3.0);
}

TEST_F(EffectsRackTest, EnablingAnEmptySlotOnlySetsTheFlagAndReportsTheOthers)
{
    makeRack();
    m_rack->setEffect(1, "Reverb");
    m_recorder.clear();
    m_rack->setEnabled(0, true);
    EXPECT_TRUE(m_rack->slotValues(0).enabled);
    EXPECT_EQ(prefaderCalls(), (std::vector<std::string> {"setPrefader(2, 1, true)"}));
    m_recorder.clear();
    m_rack->setSendMode(0, true); // empty slot: nothing reported
    EXPECT_TRUE(prefaderCalls().empty());
}

TEST_F(EffectsRackTest, PerBlockValuesArriveOnTheFirstPassThenWhenPendingOrFresh)
{
    makeRack();
    enableUnit(0, "Reverb", 0.0);
    auto pass = [&](bool withTempo, double bpm) {
        testsupport::runOnRealTimeThread([&] {
            if (withTempo)
                m_rack->setTempo(bpm);
            m_rack->setBarPhase(0.25);
            double l[4] = {}, r[4] = {};
            m_rack->process(l, r, 4);
        });
    };
    pass(false, 0.0); // pending from construction
    MultiplyEffect* reverb = unit(0);
    EXPECT_EQ(reverb->tempoCalls, 1);
    EXPECT_EQ(reverb->syncCalls, 1);
    pass(false, 0.0);
    EXPECT_EQ(reverb->tempoCalls, 1);
    EXPECT_EQ(reverb->barPhaseCalls, 2) << "bar phase is set every block";
    pass(true, 126.0);
    EXPECT_EQ(reverb->tempoCalls, 2);
    EXPECT_EQ(reverb->tempo, 126.0);
    m_rack->setParameterKnobValue(0, 0, 0.5); // a fresh copy gets all four
    pass(false, 0.0);
    EXPECT_EQ(reverb->tempoCalls, 3);
    EXPECT_EQ(reverb->syncCalls, 2);
    EXPECT_EQ(reverb->getLoopLength(), -1.0);
}

TEST_F(EffectsRackTest, MasterSettingsReachTheUnitsBeforeTheyProcess)
{
    makeRack();
    enableUnit(0, "Reverb", 0.0);
    setMasterFloat(m_map.get(), "ReverbRoomSize", 0.75f);
    setMasterFloat(m_map.get(), "ReverbWidth", 0.25f);
    auto* bass =
        dynamic_cast<TwoStateTranslator*>(m_map->getProperty("/Engine/Master/DistortionBassEmphasis")->translator());
    ASSERT_NE(bass, nullptr);
    bass->setValue(1.0f);
    block(4, 0.0);
    MultiplyEffect* reverb = unit(0);
    EXPECT_FLOAT_EQ(reverb->rackRoomSize, 0.75f);
    EXPECT_FLOAT_EQ(reverb->rackWidth, 0.25f);
    EXPECT_TRUE(reverb->rackBassEmphasis);
}

TEST_F(EffectsRackTest, WriterSideCallsReachEveryUnit)
{
    makeRack();
    m_rack->setEffect(0, "Reverb");
    m_rack->setEffect(2, "Flanger");
    m_rack->setSchaffelMode(true);
    m_rack->idle();
    EXPECT_TRUE(unit(0)->schaffel);
    EXPECT_TRUE(unit(2)->schaffel);
    EXPECT_EQ(unit(2)->idleCalls, 1);
}

// A unit built while the rate was unknown, and hidden from the audio side when the rate
// came (updates blocked), is re-rated from a state the idle tick prepares; until then it
// sits out rather than run at rate 0.
TEST_F(EffectsRackTest, UnitsBuiltBeforeTheRateWasKnownAreReRated)
{
    makeRack(0.0);
    m_rack->setEffect(0, "Reverb");
    EXPECT_EQ(unit(0)->getSampleRate(), 0.0);
    block(1, 0.0); // the audio side holds slot 0's unit from here on
    setBlockUpdates(true);
    m_rack->setEffect(1, "Flanger");
    m_rack->setParameterKnobValue(1, 0, 1.0);
    m_rack->setSendLevel(1, 1.0);
    m_rack->setEnabled(1, true);

    testsupport::runOnRealTimeThread([&] { m_rack->setSampleRate(48000.0); });
    EXPECT_EQ(unit(0)->getSampleRate(), 48000.0) << "the unit the audio side held";
    EXPECT_EQ(unit(1)->getSampleRate(), 0.0);

    setBlockUpdates(false);
    EXPECT_DOUBLE_EQ(settled(1.0), 1.0) << "a unit at the wrong rate must not run";
    m_rack->idle();
    const double out = settled(1.0); // block() checks that the re-rate allocated nothing
    EXPECT_EQ(unit(1)->getSampleRate(), 48000.0);
    EXPECT_EQ(unit(1)->block()->rate, 48000.0);
    EXPECT_DOUBLE_EQ(out, 2.0);
}

// Replacing, enabling and re-enabling units: the audio thread frees nothing (old blocks
// and units go on other threads or through the retire list).
TEST_F(EffectsRackTest, AudioThreadFreesNothingWhenUnitsAreReplacedAndReEnabled)
{
    makeRack();
    m_rack->setDefaultMode(false);
    enableUnit(0, "Reverb", 1.0, true);
    enableUnit(1, "Flanger", 1.0);
    block(64, 1.0);
    const int destroyedBefore = MultiplyBlock::destroyed().load();
    for (int round = 0; round < 4; ++round) {
        m_rack->setEnabled(1, false);
        m_rack->setEnabled(1, true);
        m_rack->setEffect(0, round % 2 ? "Reverb" : "Flanger");
        m_rack->setEnabled(0, true);
        m_rack->setSendMode(0, round % 2 == 0);
        block(64, 1.0); // checks: nothing allocated or freed there
    }
    EXPECT_GT(zem::RetireList::releaseRetired() + std::size_t(MultiplyBlock::destroyed().load() - destroyedBefore), 0u);
}

// One writer thread changes every kind of slot value while the audio thread renders;
// the audio thread never allocates, frees or waits, and ThreadSanitizer sees no race.
TEST_F(EffectsRackTest, WriterRacingTheAudioThread)
{
    makeRack();
    enableUnit(0, "Reverb", 0.5);
    enableUnit(1, "Flanger", 0.5, true);
    std::atomic<bool> done {false};
    std::thread writer([&] {
        const char* names[] = {"Reverb", "Flanger", "", "Delay"};
        for (int i = 0; i < 1500; ++i) {
            const int slot = i % 3;
            m_rack->setParameterKnobValue(slot, 0, (i % 10) / 10.0);
            m_rack->setSendLevel(slot, (i % 7) / 7.0);
            if (i % 5 == 0)
                m_rack->setEnabled(slot, (i / 5) % 2 == 0);
            if (i % 17 == 0)
                m_rack->setEffect(slot, names[(i / 17) % 4]);
            if (i % 23 == 0)
                m_rack->setSendMode(slot, (i / 23) % 2 == 0);
            if (i % 101 == 0)
                m_rack->setDefaultMode(!m_rack->defaultMode());
            if (i % 50 == 0)
                m_rack->idle();
        }
        done = true;
    });
    std::vector<double> left(256), right(256);
    long blocks = 0;
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        while (!done.load()) {
            std::fill(left.begin(), left.end(), 0.5);
            std::fill(right.begin(), right.end(), 0.5);
            m_rack->setTempo(120.0);
            m_rack->process(left.data(), right.data(), 256);
            if (!m_rack->defaultMode())
                m_rack->processSend(left.data(), right.data(), 256);
            ++blocks;
        }
    });
    writer.join();
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s) in " << blocks
                               << " blocks";
    m_timer->process(); // delivers (or reports dropping) the labels raised on the audio thread
}

} // namespace EffectsRackTest_cpp
