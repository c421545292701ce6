// The master section's frame on the real engine: the node and its properties as the
// engine root builds them, the first start and a start from a saved engine state, the
// guard against a missing engine and against flag changes, the controller handler it
// keeps, the decks' timecode hand-over, teardown, and changes from two threads.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/controls/support/MasterSectionHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace MasterSectionTest_cpp {

using namespace controlstest;

// The "children" list is the part of the node checked for saving and for order: names are compared
// by position, so a property inserted among the crossfader ones fails the test even when nothing
// is missing.
TEST(MasterSectionTest, TheNodeListsItsSavedPropertiesInRegistrationOrder)
{
    MasterSectionHarness h;
    EXPECT_EQ(h.master->path(), "/Engine/Master");
    // The cast gives null when the translator is of another type, so the assertion below has to
    // stop the test before the pointer is used.
    auto* engine = dynamic_cast<ChildListTranslator*>(h.map->getProperty("/Engine/children")->translator());
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->children().contains("Master"));

    auto* listed = h.masterTranslator<ChildListTranslator>("children");
    ASSERT_NE(listed, nullptr);
    const QStringList crossfader = {"Crossfader",
                                    "CrossfaderInverted",
                                    "CrossFaderPFL",
                                    "CrossfaderCurve",
                                    "CrossfaderStyleFreq",
                                    "CrossfaderStyleDuck",
                                    "CrossfaderStyleCut",
                                    "CrossfaderStyleMorph",
                                    "CrossfaderMorphType",
                                    "CrossfaderDuckType",
                                    "CrossfaderCutType",
                                    "CrossfaderFilterType",
                                    "CrossfaderStyleInverted",
                                    "Deck1CrossfaderLeft",
                                    "Deck1CrossfaderRight",
                                    "Deck2CrossfaderLeft",
                                    "Deck2CrossfaderRight",
                                    "Deck3CrossfaderLeft",
                                    "Deck3CrossfaderRight",
                                    "Deck4CrossfaderLeft",
                                    "Deck4CrossfaderRight"};
    // Just the first 21 entries are compared. Properties listed after the crossfader's, such as
    // the recording ones, can grow without touching this test.
    EXPECT_EQ(listed->children().mid(0, crossfader.size()), crossfader);

    // Registered but not saved.
    for (const char* name :
         {"CrossfaderTransformLeft", "CrossfaderTransformRight", "CrossfaderStyleSelect", "CrossfaderMasterValue"}) {
        // A translator proves that the property exists, so its absence from the list below means
        // it is not saved, rather than that its name is misspelt here.
        EXPECT_NE(h.masterProperty(name)->translator(), nullptr) << name;
        EXPECT_FALSE(listed->children().contains(name)) << name;
    }
    // The order of the texts matters as much as the words, because choices are made by index:
    // index 4 is "Morph" here, and index 2 of the cut types is "1/16 - 1/16".
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("CrossfaderStyleSelect")->getQStringList(),
              (QStringList {"Standard", "Filter", "Duck", "Cut", "Morph"}));
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("CrossfaderCutType")->getQStringList(),
              (QStringList {"1/8 - 1/8", "1/16 - 3/16", "1/16 - 1/16"}));
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("CrossfaderDuckType")->getQStringList(),
              (QStringList {"Standard", "Band-Duck"}));
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("CrossfaderMorphType")->getQStringList(),
              (QStringList {"Strong", "Gentle"}));
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("CrossfaderFilterType")->getQStringList(),
              (QStringList {"Low-High", "Mid"}));
}

// Checks the defaults on both sides, the properties and the engine's fader, since either could be
// right while the other was never told.
TEST(MasterSectionTest, AFirstStartWithoutSavedState)
{
    MasterSectionHarness h;
    for (int d = 0; d < 4; ++d) {
        // Decks 1 and 2 (d = 0 and 1) start on the left, decks 3 and 4 on the right. The second
        // argument of side() picks left when true.
        EXPECT_EQ(h.on(MasterSectionHarness::side(d, true)), d < 2) << d;
        EXPECT_EQ(h.on(MasterSectionHarness::side(d, false)), d >= 2) << d;
    }
    // An exact comparison works here because 0.5 has an exact binary form.
    EXPECT_EQ(h.mainFader().getFadeA(), 0.5);
    EXPECT_EQ(h.mainFader().getFadeB(), 0.5);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 0);
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("CrossfaderStyleSelect")->string(), "Standard");
    EXPECT_EQ(h.index("CrossfaderDuckType"), 1) << "Band-Duck is the default duck";
    EXPECT_TRUE(h.editable("CrossfaderCurve"));
    EXPECT_FALSE(h.editable("CrossFaderPFL")) << "0.5 lies inside the band";
    EXPECT_FLOAT_EQ(h.value("CrossfaderMasterValue"), 0.5f);
    // The curve's format has a single percent sign; it is shown as one.
    EXPECT_EQ(h.masterTranslator<NormalizedFloatTranslator>("CrossfaderCurve")->string(), "50 %");
    EXPECT_EQ(h.masterTranslator<NormalizedFloatTranslator>("Crossfader")->string(), "50.00 %");
}

// One harness changes values and saves them, and a second one starts from that file. A value
// counts as restored when it differs from the default of a first start, so the changes below move
// away from those defaults where it matters.
TEST(MasterSectionTest, ASavedStateBringsBackTheListedUnforcedValuesOnly)
{
    TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        MasterSectionHarness h;
        // The fader goes close to its end first, because pre-fade listening is locked while the
        // fader stands in the middle.
        h.setValue("Crossfader", 0.01f);
        h.toggle("CrossFaderPFL", true);
        h.setValue("CrossfaderCurve", 0.0f);
        h.select("CrossfaderCutType", 2);
        h.toggle("CrossfaderStyleCut", true);
        h.select("CrossfaderDuckType", 0);
        h.toggle("CrossfaderStyleInverted", true);
        // Deck 1 starts on the left, so this moves it across: its left switch goes off by itself,
        // as the restored state shows. Deck 3 starts on the right, and switching that off leaves
        // it on neither side.
        h.toggle(MasterSectionHarness::side(0, false), true);
        h.toggle(MasterSectionHarness::side(2, false), false);
        zem::refptr<StateSerializer> writer(new StateSerializer(h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    // Declared before the harness, and so destroyed after it: the reader stays alive for as long
    // as the second harness and its map may use it.
    zem::refptr<StateDeSerializer> reader;
    // ASSERT_EQ leaves its function with a plain return, so this callback must return nothing. A
    // failure ends the callback, not the test around it.
    MasterSectionHarness h(true, [&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });

    // Forced: every start begins from the initial value, and the style is the standard one.
    EXPECT_FLOAT_EQ(h.value("Crossfader"), 0.5f);
    EXPECT_FALSE(h.on("CrossFaderPFL"));
    EXPECT_FALSE(h.on("CrossfaderStyleCut"));
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 0);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 0);
    EXPECT_EQ(h.mainFader().getFadeB(), 0.5);
    // Listed and not forced: restored, and acted on in the first round.
    EXPECT_FLOAT_EQ(h.value("CrossfaderCurve"), 0.0f);
    EXPECT_TRUE(h.editable("CrossfaderCurve"));
    EXPECT_EQ(h.index("CrossfaderCutType"), 2);
    EXPECT_EQ(h.index("CrossfaderDuckType"), 0);
    EXPECT_TRUE(h.on("CrossfaderStyleInverted"));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(0, true)));
    EXPECT_TRUE(h.on(MasterSectionHarness::side(0, false)));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(2, false)));
    // Neither side is a state of its own: the restore must not put deck 3 back on its default
    // right side, nor on the left.
    EXPECT_FALSE(h.on(MasterSectionHarness::side(2, true)));

    // What the engine got: the constant-power curve at the middle, deck 1 on the right,
    // deck 3 on neither side (straight to the master).
    h.useLineInputs();
    h.setValue("MasterVolume", 1.0f); // the master at unity: the levels are the sides'
    // Just deck 1 carries a signal, so the output shows its side's gain alone. The constant-power
    // gain at the middle is the square root of 0.5, about 0.7071, and 0.25 times that is about
    // 0.1768.
    const MasterLevels d1 = h.renderConstant({{{0.25f, 0.25f}, {0, 0}, {0, 0}, {0, 0}}});
    EXPECT_NEAR(d1.left, 0.25 * std::sqrt(0.5), 1e-4);
    // The full 0.25 comes through, so no fader gain was applied to deck 3.
    const MasterLevels d3 = h.renderConstant({{{0, 0}, {0, 0}, {0.25f, 0.25f}, {0, 0}}});
    EXPECT_NEAR(d3.left, 0.25, 1e-4);
    // The restored variant is the one the style uses once it is chosen again.
    h.toggle("CrossfaderStyleCut", true);
    // The engine's algorithm number depends on style and variant together: Cut with variant 2 is
    // 7. Had the variant been restored in the property alone, the number would differ.
    EXPECT_EQ(h.mainFader().getAlgorithm(), 7);
}

TEST(MasterSectionTest, NothingActsBeforeTheEngineHasItsDevice)
{
    MasterSectionHarness h(false);
    // The lock's state this early is read, not assumed. The fader is then sent to the value that
    // would flip it: the middle locks pre-fade listening, 0.01 unlocks it. An unchanged lock
    // therefore proves that the move was ignored.
    const bool pflEditable = h.editable("CrossFaderPFL");
    h.setValue("Crossfader", pflEditable ? 0.5f : 0.01f);
    h.toggle("CrossfaderStyleDuck", true);
    EXPECT_EQ(h.editable("CrossFaderPFL"), pflEditable);
    // The button was switched on, yet the selector still shows "Standard": the control did not
    // carry the change over.
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 0);
    EXPECT_TRUE(h.editable("CrossfaderCurve"));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(0, false)));
}

TEST(MasterSectionTest, WithTheRenderDeviceGoneAMoveSendsAndWritesNothing)
{
    MasterSectionHarness h;
    for (int d = 0; d < 4; ++d)
        h.device->getSignalPath(EDeck(d))->zem_pause();
    // The weak pointer is taken while the harness still owns the device. Once that reference is
    // dropped, a null here proves that nobody else keeps the device alive.
    zem::weakptr<Device> gone(h.device.get());
    h.device = nullptr;
    ASSERT_EQ(gone.get(), nullptr);
    ASSERT_FALSE(h.wrapper->hasDevice());

    // The lock has to be closed at this point, or the move to 0.0 below, which normally opens it,
    // would prove nothing.
    ASSERT_FALSE(h.editable("CrossFaderPFL"));
    const int before = h.map->writes.load();
    h.setValue("Crossfader", 0.0f);
    h.toggle("CrossfaderStyleDuck", true);
    h.toggle(MasterSectionHarness::side(0, false), true);
    // A control that acted would also write the selector, the opposite side or the lock, and the
    // count would pass 3.
    EXPECT_EQ(h.map->writes.load() - before, 3) << "only the three writes of the test";
    EXPECT_FALSE(h.editable("CrossFaderPFL"));
    // Deck 1's right side was switched on, which normally turns the left one off. With no device
    // the left stays on as well.
    EXPECT_TRUE(h.on(MasterSectionHarness::side(0, true)));
}

TEST(MasterSectionTest, FlagChangesAreNotActedOnButSnapshotValuesAre)
{
    MasterSectionHarness h;
    // A change type above 4 switches how a value is shown, not the value.
    h.masterTranslator<TwoStateTranslator>("CrossfaderStyleCut")->setValue(1.0f, 0, 5);
    // The value itself is stored, so the checks that follow show the control ignoring a real
    // change, not one that was lost.
    ASSERT_TRUE(h.on("CrossfaderStyleCut"));
    EXPECT_EQ(h.mainFader().getAlgorithm(), 0);
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 0);
    h.masterTranslator<NormalizedFloatTranslator>("Crossfader")->setValue(0.9f, 0, 6);
    EXPECT_EQ(h.mainFader().getFadeB(), 0.5);

    // A snapshot writes with change type 4: acted on.
    h.masterTranslator<TwoStateTranslator>("CrossfaderStyleDuck")->setValue(1.0f, 0, 4);
    // Duck with its default variant, Band-Duck, is algorithm 8.
    EXPECT_EQ(h.mainFader().getAlgorithm(), 8);
    // Cut was on without ever having been acted on. The first change that is acted on clears it,
    // so the style buttons agree again.
    EXPECT_FALSE(h.on("CrossfaderStyleCut"));
    h.masterTranslator<NormalizedFloatTranslator>("Crossfader")->setValue(0.25f, 0, 4);
    EXPECT_FLOAT_EQ(float(h.mainFader().getFadeB()), 0.25f);
}

/** A counted object standing in for the controller layer's device handler. */
class HandlerStandIn : public zem::refcounted
{};

TEST(MasterSectionTest, TheControllerHandlerLivesAsLongAsTheControlHoldsIt)
{
    zem::weakptr<HandlerStandIn> first;
    zem::weakptr<HandlerStandIn> second;
    {
        MasterSectionHarness h;
        // A weak pointer does not keep the new object alive. It must be handed to the control at
        // once, and the control must take its own reference.
        first = new HandlerStandIn;
        h.master->setControllerDeviceHandler(first.get());
        EXPECT_NE(first.get(), nullptr) << "the control's reference is the only one";
        second = new HandlerStandIn;
        h.master->setControllerDeviceHandler(second.get());
        EXPECT_EQ(first.get(), nullptr) << "replaced, so released";
        EXPECT_NE(second.get(), nullptr);
        h.master->setControllerDeviceHandler(nullptr);
        EXPECT_EQ(second.get(), nullptr);

        // The earlier handler is gone by now, so a fresh one is needed to see the release that
        // comes with the control's destruction.
        second = new HandlerStandIn;
        h.master->setControllerDeviceHandler(second.get());
    }
    EXPECT_EQ(second.get(), nullptr) << "released with the control";
}

TEST(MasterSectionTest, ADeckClaimingItsTimecodeChannelTakesItFromTheDecksOnIt)
{
    MasterSectionHarness h;
    // Decks 1 and 3 on input 3, deck 2 on input 1; decks 2 and 3 under external control.
    h.translator<StringListTranslator>(0, "TimecodeChannel")->setCurrentIdx(2);
    h.translator<StringListTranslator>(2, "TimecodeChannel")->setCurrentIdx(2);
    h.translator<StringListTranslator>(1, "TimecodeChannel")->setCurrentIdx(0);
    h.set(1, "ExternalControl", true);
    h.set(2, "ExternalControl", true);
    // Deck 3 must really be under timecode control in the engine beforehand, or its loss of
    // control below would prove nothing.
    ASSERT_TRUE(h.device->isTimecodeControlled(Deck3));

    // One click has two effects: deck 1 comes under external control itself, and the other decks
    // on its channel lose theirs. The property and the device are both checked, as they could
    // drift apart.
    h.click(0, "SetExternalControlChannelExclusively");
    EXPECT_TRUE(h.isOn(0, "ExternalControl"));
    EXPECT_TRUE(h.device->isTimecodeControlled(Deck1));
    EXPECT_FALSE(h.isOn(2, "ExternalControl")) << "deck 3 shared the channel";
    EXPECT_FALSE(h.device->isTimecodeControlled(Deck3));
    EXPECT_FALSE(h.isOn(2, "StealExternalControl")) << "the deck let its trigger go";
    EXPECT_TRUE(h.isOn(1, "ExternalControl")) << "deck 2 is on another channel";
    EXPECT_TRUE(h.device->isTimecodeControlled(Deck2));
}

TEST(MasterSectionTest, OnlyTheFiredClaimStealsAndOnlyFromTheSameChannel)
{
    MasterSectionHarness h;
    h.translator<StringListTranslator>(0, "TimecodeChannel")->setCurrentIdx(2);
    h.translator<StringListTranslator>(2, "TimecodeChannel")->setCurrentIdx(2);
    h.translator<StringListTranslator>(3, "TimecodeChannel")->setCurrentIdx(2);
    h.translator<StringListTranslator>(1, "TimecodeChannel")->setCurrentIdx(0);
    for (int d : {1, 2, 3})
        h.set(d, "ExternalControl", true);

    // The trigger's return to Idle is no claim.
    h.set(0, "DeckOwnsTimeCodeChannel", false);
    for (int d : {1, 2, 3})
        EXPECT_TRUE(h.isOn(d, "ExternalControl")) << d;

    // Writing the claim directly skips the deck's own click, so this shows the master section's
    // share alone: it takes control from decks 3 and 4 but does not switch it on for deck 1.
    h.set(0, "DeckOwnsTimeCodeChannel", true);
    EXPECT_TRUE(h.isOn(1, "ExternalControl"));
    EXPECT_FALSE(h.isOn(2, "ExternalControl"));
    EXPECT_FALSE(h.isOn(3, "ExternalControl"));
    EXPECT_FALSE(h.isOn(0, "ExternalControl")) << "the claiming deck itself is left alone";
}

TEST(MasterSectionTest, ADestroyedControlHearsNoPropertyAndNoEngineReport)
{
    DeckControlHarness h(false);
    zem::weakptr<MasterControl> gone;
    {
        // This reference is meant to be the sole owner, so the control dies at the end of the
        // block. The setup is completed inside the block, so that the control is fully connected
        // before it goes.
        zem::refptr<MasterControl> master(
            new MasterControl(h.engineNode.get(), h.listener.get(), h.map.get(), h.timer.get()));
        gone = master.get();
        h.complete();
    }
    // If anything still held the control, the calls below would reach a living object and the test
    // would show nothing.
    ASSERT_EQ(gone.get(), nullptr);
    // The properties of other owners it observed, and the listener, outlive it.
    h.set(0, "DeckOwnsTimeCodeChannel", true);
    h.translator<StringListTranslator>(0, "TimecodeChannel")->setCurrentIdx(1);
    // The listener was given to the control, so a subscription left behind would call into freed
    // memory here. The idle tick below does the same for work put off until later.
    h.listener->setMasterVolumeMeter(0.5);
    h.listener->setMasterTempo(128.0);
    h.listener->recordedSamples(44100);
    h.idle();
    EXPECT_FALSE(h.map->propertyExists("/Engine/Master/Crossfader")) << "its own properties left with it";
}

TEST(MasterSectionTest, ChangesFromTheGuiAndAControllerThreadAtOnce)
{
    MasterSectionHarness h;
    const char* styles[] = {"CrossfaderStyleFreq", "CrossfaderStyleDuck", "CrossfaderStyleCut", "CrossfaderStyleMorph"};
    std::atomic<bool> started {false};
    // A controller's worker thread presses the style buttons, moves the fader and the
    // sides, while the GUI thread works the selector, the variants and pre-fade listening.
    std::thread controller([&] {
        // Set from inside the thread, so the main loop does not begin before the worker runs and
        // the two loops can overlap.
        started = true;
        // The steps are chosen to mix: two presses out of three switch a style on, the fader
        // climbs from 0.00 to 1.00 in 101 steps and starts again, and the side changes after every
        // four decks, left for i = 0 to 3 and right for 4 to 7.
        for (int i = 0; i < 300; ++i) {
            h.toggle(styles[i % 4], i % 3 != 0);
            h.setValue("Crossfader", float(i % 101) / 100.0f);
            h.toggle(MasterSectionHarness::side(i % 4, (i / 4) % 2 == 0), true);
        }
    });
    while (!started)
        std::this_thread::yield();
    // Nothing is checked inside the loops, since the outcome of each step depends on how the
    // threads interleave.
    for (int i = 0; i < 300; ++i) {
        h.select("CrossfaderStyleSelect", i % 5);
        h.select("CrossfaderCutType", i % 3);
        h.select("CrossfaderDuckType", i % 2);
        h.toggle("CrossFaderPFL", i % 2 == 0);
    }
    controller.join();

    // Once the threads are done, the next changes act as they would have before.
    h.toggle("CrossFaderPFL", false);
    // The threads may leave any style behind, so the checks start from one chosen here. Morph with
    // variant 1, "Gentle", is algorithm 4.
    h.toggle("CrossfaderStyleMorph", true);
    h.select("CrossfaderMorphType", 1);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 4);
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 4);
    for (const char* other : {"CrossfaderStyleFreq", "CrossfaderStyleDuck", "CrossfaderStyleCut"})
        EXPECT_FALSE(h.on(other)) << other;
    // Switching the active style off falls back to the standard algorithm, 0.
    h.toggle("CrossfaderStyleMorph", false);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 0);
    h.setValue("Crossfader", 0.0f);
    EXPECT_TRUE(h.editable("CrossFaderPFL"));
    // Whatever order the side changes came in, no deck may end on both sides. Being on neither is
    // allowed, so just the pair is tested.
    for (int d = 0; d < 4; ++d)
        EXPECT_FALSE(h.on(MasterSectionHarness::side(d, true)) && h.on(MasterSectionHarness::side(d, false))) << d;
}

} // namespace MasterSectionTest_cpp
