// The reverse unit: its labels, the deck model playing backwards while the button is
// held, bypass and release ending it, the slot switch changing nothing, and removing
// the unit ending a held reverse. Finite output over every signal and rate:
// EffectUnitsTableTest.
#include "engine/deck/DeckEngine.h"
#include "engine/effects/Reverse.h"
#include "tests/engine/support/DeckModelHarness.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ReverseTest_cpp {

using namespace enginetest;

class ReverseTest : public ::testing::Test
{
public:
    ReverseTest()
        : m_track(SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 8.0))
    {
        deck.makeDeck(Deck2);
        deck.load(deck.write(m_track));
        deck.device->setRecording(false); // the fake device's records would allocate on the audio thread
        rack.makeRack(DeckModelHarness::rate);
        rack.rack->setDeckSource(deck.deck.get());
        rack.rack->setEffect(1, "Reverse");
    }

    /** One block of the rack (delivering the slot's changes) on the audio thread. */
    void apply()
    {
        std::vector<double> left(64, 0.25), right(64, 0.25);
        rack.run(left, right);
        EXPECT_EQ(left, std::vector<double>(64, 0.25)) << "the unit processes no audio";
    }

    void press(bool on)
    {
        rack.rack->setParameterButtonState(1, 0, on);
        apply();
    }

    void bypass(bool on)
    {
        rack.rack->bypass(on);
        apply();
    }

    /** The position the deck plays from, in frames. */
    double heard() const { return deck.deck->playbackCore().engine().getActualPlaybackPosition(); }

    bool reversing() const { return deck.deck->isReverseEffectActive(); }

    SyntheticTracks::Track m_track;
    DeckModelHarness deck;
    SingleUnitRack rack;
};

TEST_F(ReverseTest, ReportsItsLabels)
{
    ASSERT_NE(rack.unit<Reverse>(1), nullptr);
    EXPECT_EQ(rack.reported(1),
              (std::vector<std::string> {
                  "setParameterKnobLabel(1, 1, \"\")",
                  "setParameterButtonLabel(1, 1, \"\")",
                  "setParameterKnobLabel(1, 1, \"\")",
                  "setParameterKnobToolTip(1, 1, \"\")",
                  "setParameterButtonLabel(1, 1, \"Reverse!\")",
                  "setParameterButtonToolTip(1, 1, \"Reverse\")",
                  "setParameterKnobValueLabel(1, 1, \"\")",
              }));
}

TEST_F(ReverseTest, TheDeckPlaysBackwardsWhileTheButtonIsHeld)
{
    deck.deck->start();
    for (int i = 0; i < 20; ++i)
        deck.block();
    const double before = heard();
    press(true);
    EXPECT_TRUE(reversing());
    for (int i = 0; i < 20; ++i)
        deck.block();
    const double during = heard();
    EXPECT_LT(during, before - 5000.0) << "20 blocks of 512 frames backwards";
    press(false);
    EXPECT_FALSE(reversing());
    for (int i = 0; i < 20; ++i)
        deck.block();
    EXPECT_GT(heard(), during + 5000.0);
}

TEST_F(ReverseTest, BypassAndReleaseEndItAndTheSlotSwitchChangesNothing)
{
    const struct
    {
        const char* step;
        void (ReverseTest::*action)(bool);
        bool on;
        bool reversing;
    } steps[] = {
        {"press", &ReverseTest::press, true, true},
        {"bypass while held", &ReverseTest::bypass, true, false},
        {"un-bypass while held", &ReverseTest::bypass, false, true},
        {"release", &ReverseTest::press, false, false},
        {"bypass while released", &ReverseTest::bypass, true, false},
        {"press while bypassed", &ReverseTest::press, true, false},
        {"un-bypass while held", &ReverseTest::bypass, false, true},
    };
    for (const auto& s : steps) {
        (this->*s.action)(s.on);
        EXPECT_EQ(reversing(), s.reversing) << s.step;
    }
    rack.rack->setEnabled(1, true);
    apply();
    EXPECT_TRUE(reversing());
    EXPECT_FALSE(rack.unit<Reverse>(1)->isEnabled()) << "never enabled, never processed";
    rack.rack->setEnabled(1, false);
    apply();
    EXPECT_TRUE(reversing()) << "disabling the slot does not end a reverse";
}

TEST_F(ReverseTest, RemovingTheUnitEndsAHeldReverse)
{
    press(true);
    ASSERT_TRUE(reversing());
    rack.rack->setEffect(1, "");
    apply(); // the audio side takes the empty slot
    rack.rack->setParameterKnobValue(1, 0, 0.0);
    apply();                           // and lets go of its older copy of the slot
    zem::RetireList::releaseRetired(); // the idle tick destroys the unit
    EXPECT_FALSE(reversing());
}

TEST_F(ReverseTest, NoDeckSourceMeansNothingHappens)
{
    rack.rack->setDeckSource(nullptr);
    press(true);
    bypass(true);
    EXPECT_FALSE(reversing());
    rack.rack->setEffect(1, "");
    apply();
    zem::RetireList::releaseRetired();
}

// The rack hands the unit a new deck model on a writer thread while the button acts on
// the audio thread: the audio side never waits, allocates or uses a model let go.
TEST_F(ReverseTest, DeckSourceReplacedWhileTheButtonActs)
{
    std::atomic<bool> done {false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            rack.rack->setDeckSource(i % 3 == 2 ? nullptr : deck.deck.get());
            rack.rack->setParameterButtonState(1, 0, i % 2 == 0);
        }
        rack.rack->setDeckSource(deck.deck.get());
        done = true;
    });
    std::vector<double> left(64), right(64);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        while (!done.load())
            rack.rack->process(left.data(), right.data(), 64);
    });
    writer.join();
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    press(false);
    EXPECT_FALSE(reversing());
}

} // namespace ReverseTest_cpp
