// The master deck and the MIDI clock on the real engine, driven as the engine root drives
// it: the user's choice, the engine's automatic choice of a playing deck and an external
// clock each decide who leads the render device and the sequencer, and whether the master
// tempo is the user's; the mixer mode rules the automatic choice; MIDI start waits for
// the downbeat and stop ends the clock; the master bar's beats and the anchor editing
// reach the display and the engine.
#include "tests/controls/support/MasterTempoHarness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace MasterTempoDeckTest_cpp {

using namespace controlstest;

class MasterTempoDeckTest : public ::testing::Test
{
protected:
    /** Whether the three tempo properties may be edited (they always agree). */
    bool tempoEditable()
    {
        const bool tempo = h.editable("MasterTempo");
        EXPECT_EQ(h.editable("IncrementMasterTempo"), tempo);
        EXPECT_EQ(h.editable("DecrementMasterTempo"), tempo);
        return tempo;
    }

    MasterTempoHarness h;
};

// ---------------------------------------------------------------------------------------
// The user's choice

struct ChoiceCase
{
    int choice;     // MasterDeckSet index: a deck, or 4 "External"
    int engineDeck; // what the render device and the sequencer follow afterwards
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c)
{
    return out << "choice " << c.choice;
}

class MasterTempoChoices : public MasterTempoDeckTest, public ::testing::WithParamInterface<ChoiceCase>
{};

TEST_P(MasterTempoChoices, TheUsersChoiceLeadsTheEngineInPlaceOfTheAutomaticOne)
{
    const ChoiceCase& c = GetParam();
    h.clockInput()->setCurrentIdx(2);
    ASSERT_EQ(h.index("MasterDeck"), 4) << "an external clock leads";
    h.toggle("AutoMasterDeck", true);
    ASSERT_EQ(h.clockInput()->currentIdx(), 0) << "the engine's choice replaces the clock input";
    h.clockInput()->setCurrentIdx(2);

    h.select("MasterDeckSet", c.choice);
    EXPECT_FALSE(h.on("AutoMasterDeck"));
    EXPECT_EQ(h.index("MasterDeck"), c.choice);
    EXPECT_EQ(h.clockInput()->currentIdx(), c.engineDeck == DeckNone ? 2 : 0)
        << "a deck replaces the external clock; \"External\" keeps it";
    EXPECT_EQ(int(h.sequencer->getMasterDeck()), c.engineDeck);
    h.renderBlocks(3);
    EXPECT_EQ(h.device->getMasterDeck(), c.engineDeck);
    EXPECT_EQ(h.index("MasterDeck"), c.choice) << "the engine chooses no more";
    EXPECT_EQ(tempoEditable(), c.engineDeck == DeckNone);
    EXPECT_TRUE(h.editable("TapMasterTempo")) << "tapping is always allowed";
}

INSTANTIATE_TEST_SUITE_P(Choices, MasterTempoChoices,
                         ::testing::Values(ChoiceCase {0, Deck1}, ChoiceCase {1, Deck2}, ChoiceCase {2, Deck3},
                                           ChoiceCase {3, Deck4}, ChoiceCase {4, DeckNone}));

TEST_F(MasterTempoDeckTest, TheMasterDeckSentOnlyWhenItChanges)
{
    h.select("MasterDeckSet", 1);
    ASSERT_EQ(h.sequencer->getMasterDeck(), Deck2);
    // Something else moved the sequencer; setting the index the control already has
    // sends nothing.
    h.sequencer->setMasterDeck(Deck4, false);
    h.select("MasterDeck", 1);
    EXPECT_EQ(h.sequencer->getMasterDeck(), Deck4);

    h.select("MasterDeck", 4);
    EXPECT_EQ(h.sequencer->getMasterDeck(), DeckNone);
    h.renderBlocks(1);
    EXPECT_EQ(h.device->getMasterDeck(), int(DeckNone));
    EXPECT_TRUE(tempoEditable());
}

TEST_F(MasterTempoDeckTest, TheChoiceIsNotReappliedByTheStartButActedOnAfterwards)
{
    // The start-up round notified the choice ("Deck A") without switching the engine's
    // own choice off.
    EXPECT_TRUE(h.on("AutoMasterDeck"));
    h.renderBlocks(1);
    EXPECT_EQ(h.index("MasterDeck"), 4) << "no deck plays: the engine chose none";
    h.select("MasterDeckSet", 0);
    EXPECT_FALSE(h.on("AutoMasterDeck"));
    EXPECT_EQ(h.index("MasterDeck"), 0);
}

// ---------------------------------------------------------------------------------------
// External clock, mixer mode

TEST_F(MasterTempoDeckTest, AnExternalClockTakesTheLeadAndItsTempoIsShownOnTheGrid)
{
    h.select("MasterDeckSet", 2);
    h.toggle("AutoMasterDeck", true);
    ASSERT_TRUE(h.on("AutoMasterDeck"));

    h.clockInput()->setCurrentIdx(1);
    EXPECT_EQ(h.index("MasterDeck"), 4);
    EXPECT_FALSE(h.on("AutoMasterDeck"));
    EXPECT_EQ(h.sequencer->getMasterDeck(), DeckNone);
    EXPECT_TRUE(tempoEditable());
    // The clock's quarters set the sequencer's tempo; the engine reports it.
    h.sequencer->midiInQuarter(123.456, -1.0);
    h.renderBlocks(2);
    EXPECT_EQ(h.device->getMasterDeck(), int(DeckNone));
    EXPECT_FLOAT_EQ(h.tempo(), 123.46f);
    EXPECT_NEAR(h.sequencer->getTempo(), 123.46, 1e-4);

    // Back to "None": nothing changes here.
    h.clockInput()->setCurrentIdx(0);
    EXPECT_FALSE(h.on("AutoMasterDeck"));
    EXPECT_EQ(h.index("MasterDeck"), 4);
}

TEST_F(MasterTempoDeckTest, MixedOutsideTheEngineCannotChooseTheMasterDeck)
{
    h.setInternalMixer(false);
    EXPECT_FALSE(h.on("AutoMasterDeck"));
    EXPECT_FALSE(h.editable("AutoMasterDeck"));
    h.setInternalMixer(true);
    EXPECT_TRUE(h.editable("AutoMasterDeck"));
    EXPECT_FALSE(h.on("AutoMasterDeck")) << "switched off, it stays off";
}

TEST(MasterTempoDeckStartTest, StartedWithAnExternalMixerTheAutomaticChoiceIsOffAndLocked)
{
    MasterTempoHarness h(true, [](StateMap* map) { registerMasterTempoNeighbours(map, false); });
    EXPECT_FALSE(h.on("AutoMasterDeck"));
    EXPECT_FALSE(h.editable("AutoMasterDeck"));
}

// ---------------------------------------------------------------------------------------
// The engine's choice of a playing deck

TEST_F(MasterTempoDeckTest, TheEngineChoosesThePlayingDeckWhoseTempoThenLeads)
{
    enginetest::TestFolder folder;
    writeDrumTrack(folder.file("deck2.wav"), 124.0, 6.0);
    h.loadThroughTrackName(1, folder.file("deck2.wav"));
    h.waitUntilResident(1);
    // The generator's tempo, in place of what the analysis made of it.
    h.model(1).setOriginalTempo(124.0);
    ASSERT_TRUE(h.on("AutoMasterDeck"));
    h.commands(1).play();

    h.renderBlocks(20);
    EXPECT_EQ(h.index("MasterDeck"), 1) << "the engine's report reached the choice";
    EXPECT_EQ(h.device->getMasterDeck(), int(Deck2));
    EXPECT_FALSE(tempoEditable()) << "a deck leads";
    const double deckTempo = h.device->getSignalPath(Deck2)->getCurrentTempo();
    EXPECT_NEAR(deckTempo, 124.0, 0.01);
    EXPECT_NEAR(double(h.tempo()), deckTempo, 0.006) << "the deck's tempo is the master tempo";
    EXPECT_NEAR(h.sequencer->getTempo(), deckTempo, 0.006);

    // The user hands the lead to the sequencer: the tempo is the user's again.
    h.select("MasterDeckSet", 4);
    h.renderBlocks(2);
    EXPECT_EQ(h.device->getMasterDeck(), int(DeckNone));
    EXPECT_EQ(h.index("MasterDeck"), 4);
    EXPECT_TRUE(tempoEditable());
    h.setTempo(100.0f);
    h.renderBlocks(2);
    EXPECT_NEAR(h.sequencer->getTempo(), 100.0, 1e-4);
    EXPECT_FLOAT_EQ(h.tempo(), 100.0f);
    EXPECT_EQ(h.map->writesFromRealTimeThread.load(), 0) << "the engine's reports were written at the idle tick";
}

// ---------------------------------------------------------------------------------------
// MIDI clock start and stop, the master bar, anchors

TEST_F(MasterTempoDeckTest, MidiStartWaitsForTheDownbeatAndStopEndsTheClock)
{
    h.fire("SendMidiDownBeat");
    EXPECT_TRUE(h.on("WaitingForDownbeat"));
    EXPECT_EQ(h.sequencer->getStartRequest(), 1);
    // 120 BPM: the next bar line is at most two seconds away.
    h.renderUntil(h.now() + 1.0);
    const bool beforeDownbeat = h.on("WaitingForDownbeat");
    h.renderUntil(h.now() + 1.5);
    EXPECT_FALSE(h.on("WaitingForDownbeat")) << "the engine reported the start";
    EXPECT_TRUE(h.sequencer->isClockOutputRunning());
    EXPECT_EQ(h.output->count('S'), 1);
    EXPECT_GT(h.output->count('c'), 0);
    EXPECT_TRUE(beforeDownbeat) << "the start waited for the bar line";

    h.fire("SendMidiStop");
    EXPECT_FALSE(h.sequencer->isClockOutputRunning());
    EXPECT_EQ(h.output->count('P'), 1);
    EXPECT_FALSE(h.on("WaitingForDownbeat"));
}

TEST_F(MasterTempoDeckTest, AStopWhileTheStartWaitsCancelsIt)
{
    h.fire("SendMidiDownBeat");
    h.renderBlocks(10);
    ASSERT_TRUE(h.on("WaitingForDownbeat"));
    h.fire("SendMidiStop");
    EXPECT_FALSE(h.on("WaitingForDownbeat"));
    EXPECT_EQ(h.sequencer->getStartRequest(), 0);
    h.renderUntil(h.now() + 2.5);
    EXPECT_EQ(h.output->count('S'), 0);
    EXPECT_FALSE(h.on("WaitingForDownbeat"));
}

TEST_F(MasterTempoDeckTest, TheMasterPhaseShowsEachBeatOfTheBarOnce)
{
    PropertyHistory history(h.masterProperty("MasterPhase"), h.timer.get());
    // 120 BPM from phase 0: a beat every half second.
    h.renderUntil(2.3);
    std::vector<float> shown;
    for (const PropertyHistory::Entry& entry : history.entries)
        shown.push_back(entry.value);
    EXPECT_EQ(shown, (std::vector<float> {2, 3, 4, 1}));
    EXPECT_NEAR(history.entries.front().time, 0.5, 0.03);

    // A report of the same beat again writes nothing.
    history.entries.clear();
    h.listener->setMasterSyncInfo(-1, 2, 120.0, 0.5);
    h.listener->setMasterSyncInfo(-1, 2, 120.0, 0.51);
    EXPECT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("MasterPhase")->string(), "3");
}

TEST_F(MasterTempoDeckTest, AnchorEditingSwitchesTheEngine)
{
    EXPECT_FALSE(h.device->getEditAnchorMode());
    h.toggle("AnchorEditMode", true);
    EXPECT_TRUE(h.device->getEditAnchorMode());
    h.toggle("AnchorEditMode", false);
    EXPECT_FALSE(h.device->getEditAnchorMode());
}

} // namespace MasterTempoDeckTest_cpp
