// The deck controls at start-up: nothing they hear before the engine is complete acts,
// the one notification round afterwards brings every branch in line with the values,
// and the deck settings that are saved come back from the engine state file while the
// rest starts afresh.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <gtest/gtest.h>

namespace DeckStartUpTest_cpp {

using namespace controlstest;

TEST(DeckStartUpTest, ChangesBeforeTheEngineIsCompleteAreDroppedUntilTheFirstRound)
{
    DeckControlHarness h(false);
    h.writeTrackName(0, "/m/notes.txt");
    h.set(0, "SeekTrackStart", true);
    h.set(1, "ExternalControl", true);
    h.set(2, "SetExternalControlChannelExclusively", true);
    h.set(3, "KeyTempoLock", true);
    EXPECT_EQ(h.text(0, "TrackName"), "/m/notes.txt") << "not written back";
    EXPECT_TRUE(h.isOn(0, "SeekTrackStart")) << "not acted on, so not reset";
    EXPECT_TRUE(h.translator<TwoStateTranslator>(1, "SeekForward")->editable());
    EXPECT_FALSE(h.isOn(2, "ExternalControl"));
    h.setKey(3, 2.0f);
    EXPECT_FLOAT_EQ(h.key(3), 2.0f) << "the key lock is not in force yet";
    h.setKey(3, 0.0f);

    h.complete();
    EXPECT_EQ(h.text(0, "TrackName"), "") << "refused now";
    EXPECT_TRUE(h.unloadFlags.of(0).empty()) << "and nothing was loaded";
    EXPECT_FALSE(h.isOn(0, "SeekTrackStart"));
    EXPECT_FALSE(h.translator<TwoStateTranslator>(1, "SeekForward")->editable());
    EXPECT_TRUE(h.isOn(2, "ExternalControl"));
    EXPECT_TRUE(h.model(3).getLock());
    h.setKey(3, 2.0f);
    EXPECT_FLOAT_EQ(h.key(3), 0.0f);
}

TEST(DeckStartUpTest, TheSavedDeckSettingsComeBackAndTheRestStartsAfresh)
{
    TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        DeckControlHarness h;
        h.set(0, "ExternalControl", true);
        h.translator<StringListTranslator>(0, "TimecodeChannel")->setCurrentIdx(3);
        h.set(0, "ShowClock", true);
        h.setKey(0, 5.0f);
        h.set(0, "KeyTempoLock", true);
        h.translator<StringListTranslator>(0, "DoubleInstanceTarget")->setCurrentIdx(0);
        h.writeTrackName(0, "/m/a.mp3");
        zem::refptr<StateSerializer> writer(new StateSerializer(h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    zem::refptr<StateDeSerializer> reader;
    DeckControlHarness h(true, [&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });

    // Listed and not forced: saved, restored, and acted on in the first round.
    EXPECT_TRUE(h.isOn(0, "ExternalControl"));
    EXPECT_FALSE(h.translator<TwoStateTranslator>(0, "SeekForward")->editable());
    EXPECT_EQ(h.translator<StringListTranslator>(0, "TimecodeChannel")->currentIdx(), 3);
    EXPECT_EQ(h.device->getTimecodeChannel(Deck1), 3);
    EXPECT_TRUE(h.isOn(0, "ShowClock"));
    EXPECT_TRUE(h.isOn(0, "KeyTempoLock"));
    EXPECT_TRUE(h.model(0).getLock());
    EXPECT_FALSE(h.translator<ExternalControllerTranslator>(0, "Key")->editable());
    EXPECT_EQ(h.translator<StringListTranslator>(0, "DoubleInstanceTarget")->string(), "B");

    // Forced, listed or not: every start begins from the initial value.
    EXPECT_EQ(h.text(0, "TrackName"), "");
    EXPECT_TRUE(h.unloadFlags.of(0).empty()) << "no track is loaded at start";
    EXPECT_FLOAT_EQ(h.key(0), 0.0f);
    EXPECT_FALSE(h.isOn(0, "KeyIsPitchedUp"));

    // The other decks kept theirs.
    EXPECT_FALSE(h.isOn(1, "ExternalControl"));
    EXPECT_EQ(h.device->getTimecodeChannel(Deck2), 0);
    EXPECT_EQ(h.translator<StringListTranslator>(1, "DoubleInstanceTarget")->string(), "C");
}

} // namespace DeckStartUpTest_cpp
