// The master tempo on the real engine, driven as the engine root drives it: the tempo the
// engine reports is shown on the 0.01 grid and only a tempo the grid moved goes back to
// the sequencer; a typed, stepped or tapped tempo reaches the sequencer; held buttons
// repeat on the engine clock's ticks, also while the other button is let go; a start
// sends the restored tempo; changes from a controller thread while the audio renders.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/controls/support/MasterTempoHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

namespace MasterTempoTest_cpp {

using namespace controlstest;

/** Counts the tempos the sequencer is given that differ from the one it had. */
class TempoChanges : public TempoListener
{
public:
    void tempoChanged(double tempo) override
    {
        count.fetch_add(1);
        last = tempo;
    }
    std::atomic<int> count {0};
    std::atomic<double> last {0.0};
};

class MasterTempoTest : public ::testing::Test
{
protected:
    MasterTempoTest() { h.sequencer->addTempoListener(&changes); }
    ~MasterTempoTest() override { h.sequencer->removeTempoListener(&changes); }

    /** A button pressed, as a controller does; release() lets it go. */
    void press(const char* button) { h.toggle(button, true); }
    void release(const char* button) { h.toggle(button, false); }

    MasterTempoHarness h;
    TempoChanges changes;
};

// ---------------------------------------------------------------------------------------
// The engine's reports

struct ReportCase
{
    double reported; // what the engine reports, BPM
    float shown;     // MasterTempo afterwards
    bool sentBack;   // whether the rounded tempo goes back to the sequencer
};

std::ostream& operator<<(std::ostream& out, const ReportCase& c)
{
    return out << "reported " << c.reported;
}

class MasterTempoReports : public MasterTempoTest, public ::testing::WithParamInterface<ReportCase>
{};

TEST_P(MasterTempoReports, AReportedTempoIsShownOnTheGridAndOnlyAMovedOneGoesBack)
{
    const ReportCase& c = GetParam();
    // An external clock sets the sequencer's tempo; the next block reports it.
    h.sequencer->midiInQuarter(c.reported, -1.0);
    h.renderBlocks(1);
    EXPECT_NEAR(h.tempo(), c.shown, 1e-4);
    if (c.sentBack) {
        EXPECT_EQ(changes.count.load(), 1);
        EXPECT_NEAR(h.sequencer->getTempo(), double(c.shown), 1e-4);
    } else {
        EXPECT_EQ(changes.count.load(), 0);
        EXPECT_EQ(h.sequencer->getTempo(), c.reported) << "the engine keeps its own tempo";
    }
    // The rounded tempo's own report comes back equal: the exchange ends there.
    h.renderBlocks(4);
    EXPECT_EQ(changes.count.load(), c.sentBack ? 1 : 0);
    EXPECT_NEAR(h.tempo(), c.shown, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Reports, MasterTempoReports,
                         ::testing::Values(ReportCase {128.0, 128.0f, false}, ReportCase {123.456, 123.46f, true},
                                           ReportCase {123.4504, 123.45f, false}, ReportCase {140.0049, 140.0f, true},
                                           ReportCase {12.0, 20.0f, true}));

TEST_F(MasterTempoTest, ATypedTempoReachesTheSequencerEvenNextToTheEnginesOwn)
{
    h.sequencer->midiInQuarter(128.0, -1.0);
    h.renderBlocks(1);
    ASSERT_EQ(changes.count.load(), 0);
    h.setTempo(128.01f);
    EXPECT_NEAR(h.sequencer->getTempo(), 128.01, 1e-4);
    // And the sequencer's tempo leads the master: it is reported back, equal.
    h.renderBlocks(2);
    EXPECT_NEAR(h.tempo(), 128.01f, 1e-4);
    EXPECT_EQ(changes.count.load(), 1);
}

// ---------------------------------------------------------------------------------------
// Held buttons

TEST_F(MasterTempoTest, AHeldIncrementStepsToWholeBpmAtOnceAndAgainASecondLater)
{
    h.setTempo(119.6f);
    const double pressed = h.now();
    press("IncrementMasterTempo");
    EXPECT_FLOAT_EQ(h.tempo(), 121.0f);
    EXPECT_NEAR(h.sequencer->getTempo(), 121.0, 1e-4);
    h.renderUntil(pressed + 0.99);
    EXPECT_FLOAT_EQ(h.tempo(), 121.0f) << "no repeat within the first second";
    h.renderUntil(pressed + 1.0);
    h.renderBlocks(1);
    EXPECT_FLOAT_EQ(h.tempo(), 122.0f);
    EXPECT_NEAR(h.sequencer->getTempo(), 122.0, 1e-4);
    release("IncrementMasterTempo");
}

TEST_F(MasterTempoTest, RepeatsComeAtLeastFiftyMillisecondsApartAndStopWithTheRelease)
{
    h.setTempo(100.0f);
    // The engine's report of each new tempo comes back equal: only the steps are kept.
    PropertyHistory history(h.masterProperty("MasterTempo"), h.timer.get(), true);
    const double pressed = h.now();
    press("DecrementMasterTempo");
    h.renderUntil(pressed + 2.0);
    release("DecrementMasterTempo");
    const size_t steps = history.entries.size();
    ASSERT_GE(steps, 10u);
    EXPECT_EQ(history.entries[0].time, pressed);
    EXPECT_GE(history.entries[1].time, pressed + 1.0);
    for (size_t i = 1; i < steps; ++i) {
        EXPECT_FLOAT_EQ(history.entries[i].value, history.entries[i - 1].value - 1.0f) << i;
        if (i >= 2) {
            EXPECT_GE(history.entries[i].time - history.entries[i - 1].time, 0.05 - 1e-9) << i;
        }
    }
    // The last repeat came within one step's time of the release.
    EXPECT_GT(history.entries.back().time, pressed + 2.0 - 0.05 - 2 * MasterTempoHarness::blockFrames / h.rate);

    h.renderUntil(h.now() + 1.5);
    EXPECT_EQ(history.entries.size(), steps) << "nothing after the release";
}

TEST_F(MasterTempoTest, StepsStopAtTheEndsOfTheRange)
{
    h.setTempo(20.0f);
    press("DecrementMasterTempo");
    EXPECT_FLOAT_EQ(h.tempo(), 20.0f);
    h.renderUntil(h.now() + 1.5);
    EXPECT_FLOAT_EQ(h.tempo(), 20.0f);
    release("DecrementMasterTempo");

    h.setTempo(399.7f);
    press("IncrementMasterTempo");
    EXPECT_FLOAT_EQ(h.tempo(), 400.0f);
    h.renderUntil(h.now() + 1.5);
    EXPECT_FLOAT_EQ(h.tempo(), 400.0f);
    release("IncrementMasterTempo");
    EXPECT_NEAR(h.sequencer->getTempo(), 400.0, 1e-4);
}

TEST_F(MasterTempoTest, LettingOneButtonGoKeepsTheOtherRepeating)
{
    h.setTempo(120.0f);
    const double start = h.now();
    press("DecrementMasterTempo");
    ASSERT_FLOAT_EQ(h.tempo(), 119.0f);
    h.renderUntil(start + 0.5);
    press("IncrementMasterTempo");
    ASSERT_FLOAT_EQ(h.tempo(), 120.0f);
    h.renderUntil(start + 0.6);
    release("IncrementMasterTempo");

    // The decrement, still held, repeats from its own second on.
    h.renderUntil(start + 0.99);
    EXPECT_FLOAT_EQ(h.tempo(), 120.0f);
    h.renderUntil(start + 1.3);
    EXPECT_LE(h.tempo(), 116.0f) << "the held button goes on stepping";
    release("DecrementMasterTempo");
    const float stopped = h.tempo();
    h.renderUntil(h.now() + 1.5);
    EXPECT_FLOAT_EQ(h.tempo(), stopped);

    // Pressed again later, each button repeats as at first.
    const double again = h.now();
    press("IncrementMasterTempo");
    h.renderUntil(again + 1.1);
    EXPECT_GE(h.tempo(), stopped + 2.0f);
    release("IncrementMasterTempo");
}

// ---------------------------------------------------------------------------------------
// Tap tempo

/** The instant after `from` at which a second tap estimates exactly bpm (60 s over the
    interval), where the double grid has one. */
double instantFor(double from, double bpm)
{
    double to = from + 60.0 / bpm;
    for (int i = 0; i < 16 && 60.0 / (to - from) != bpm; ++i)
        to = std::nextafter(to,
                            60.0 / (to - from) < bpm ? -std::numeric_limits<double>::infinity()
                                                     : std::numeric_limits<double>::infinity());
    return to;
}

struct TapCase
{
    double bpm;  // what two taps estimate
    float shown; // MasterTempo afterwards; 150 where the estimate is dropped
};

std::ostream& operator<<(std::ostream& out, const TapCase& c)
{
    return out << c.bpm << " BPM";
}

class MasterTempoTaps : public MasterTempoTest, public ::testing::WithParamInterface<TapCase>
{};

TEST_P(MasterTempoTaps, TwoTapsSetTheTempoInsideTheOpenRangeAndTheSequenceEndSetsItAgain)
{
    const TapCase& c = GetParam();
    const bool taken = c.shown != 150.0f;
    h.setTempo(150.0f);
    // From engine time 0, where the double grid is fine enough to place the second tap
    // exactly on the ends of the range.
    const double first = h.now();
    ASSERT_EQ(first, 0.0);
    h.fire("TapMasterTempo");
    EXPECT_FLOAT_EQ(h.tempo(), 150.0f) << "one tap is no tempo";
    const double second = instantFor(first, c.bpm);
    if (c.bpm == 10.0 || c.bpm == 400.0) {
        ASSERT_EQ(60.0 / (second - first), c.bpm) << "the taps are exactly that far apart";
    }
    h.advanceTo(second);
    h.fire("TapMasterTempo");
    EXPECT_NEAR(h.tempo(), c.shown, 1e-4);
    if (taken) {
        EXPECT_NEAR(h.sequencer->getTempo(), double(h.tempo()), 1e-9) << "the engine has it";
    }

    // The user moves the tempo; the silence that ends the sequence brings the taps back.
    h.setTempo(150.0f);
    h.advanceTo(second + 1.75);
    EXPECT_FLOAT_EQ(h.tempo(), 150.0f) << "the sequence is still open";
    h.advanceTo(second + 1.9);
    EXPECT_NEAR(h.tempo(), c.shown, 1e-4);
}

// Taken tempos below the master tempo's range are raised to its lowest, 20 BPM.
INSTANTIATE_TEST_SUITE_P(Taps, MasterTempoTaps,
                         ::testing::Values(TapCase {10.0, 150.0f}, TapCase {10.5, 20.0f}, TapCase {128.0, 128.0f},
                                           TapCase {399.9, 399.9f}, TapCase {400.0, 150.0f}));

// ---------------------------------------------------------------------------------------
// Start

TEST_F(MasterTempoTest, TheSavedPropertiesAreListedInRegistrationOrder)
{
    auto* listed = h.masterTranslator<ChildListTranslator>("children");
    ASSERT_NE(listed, nullptr);
    const QStringList children = listed->children();
    int previous = -1;
    for (const char* name :
         {"MasterDeck", "MasterDeckSet", "AutoMasterDeck", "DrawPhaseGrid", "WaveformZoom", "MasterTempo"}) {
        const int at = children.indexOf(name);
        EXPECT_GT(at, previous) << name;
        previous = at;
    }
    EXPECT_GT(children.indexOf("MasterDeck"), children.indexOf("Deck4CrossfaderRight"));
    for (const char* name :
         {"PhaseAlignmentDeck12", "PhaseAlignmentDeck34", "PhaseAlignmentDeckSwitch", "MasterPhase", "SendMidiDownBeat",
          "SendMidiStop", "WaitingForDownbeat", "AnchorEditMode", "TapMasterTempo", "IncrementMasterTempo",
          "DecrementMasterTempo", "PellorRunning", "BlankNumber", "BlankText", "BlankTime", "NoOperation"}) {
        EXPECT_NE(h.masterProperty(name)->translator(), nullptr) << name;
        EXPECT_FALSE(children.contains(name)) << name;
    }
    EXPECT_EQ(h.masterTranslator<NormalizedFloatTranslator>("MasterTempo")->string(), "120.00");
    EXPECT_EQ(h.masterTranslator<NormalizedFloatTranslator>("WaveformZoom")->string(), "10.0 s");
    EXPECT_FLOAT_EQ(h.masterTranslator<NormalizedFloatTranslator>("BlankNumber")->unnormalized(), -99999.0f);
    EXPECT_FLOAT_EQ(h.masterTranslator<NormalizedFloatTranslator>("PellorRunning")->unnormalized(), 1.0f);
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("MasterPhase")->string(), "Off");
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("MasterDeck")->getQStringList(),
              (QStringList {"Deck A", "Deck B", "Deck C", "Deck D", "MBC"}));
    EXPECT_EQ(h.masterTranslator<StringListTranslator>("MasterDeckSet")->getQStringList(),
              (QStringList {"Deck A", "Deck B", "Deck C", "Deck D", "External"}));
}

TEST(MasterTempoStartTest, AStartSendsTheRestoredTempoAndResetsTheForcedChoice)
{
    enginetest::TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        MasterTempoHarness h;
        h.setTempo(133.33f);
        h.select("MasterDeckSet", 2);
        h.toggle("DrawPhaseGrid", false);
        h.setValue("WaveformZoom", 0.5f);
        ASSERT_FALSE(h.on("AutoMasterDeck"));
        zem::refptr<StateSerializer> writer(new StateSerializer(h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    zem::refptr<StateDeSerializer> reader;
    MasterTempoHarness h(true, [&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });
    // Restored, and sent to the engine by its first notification.
    EXPECT_NEAR(h.tempo(), 133.33f, 1e-4);
    EXPECT_NEAR(h.sequencer->getTempo(), 133.33, 1e-4);
    EXPECT_FALSE(h.on("DrawPhaseGrid"));
    EXPECT_FLOAT_EQ(h.value("WaveformZoom"), 0.5f);
    // Forced: the choice starts over, and its first notification switches nothing off.
    EXPECT_EQ(h.index("MasterDeckSet"), 0);
    EXPECT_TRUE(h.on("AutoMasterDeck"));
    // No deck plays: the engine's own choice is none, and the tempo is the user's.
    h.renderBlocks(1);
    EXPECT_EQ(h.index("MasterDeck"), 4);
    EXPECT_TRUE(h.editable("MasterTempo"));
    EXPECT_TRUE(h.editable("IncrementMasterTempo"));
    EXPECT_TRUE(h.editable("DecrementMasterTempo"));
}

TEST(MasterTempoStartTest, NothingReachesTheSequencerBeforeTheEngineHasItsDevice)
{
    MasterTempoHarness h(false);
    TempoChanges changes;
    h.sequencer->addTempoListener(&changes);
    h.setTempo(90.0f);
    h.toggle("IncrementMasterTempo", true);
    h.toggle("IncrementMasterTempo", false);
    EXPECT_EQ(changes.count.load(), 0);
    EXPECT_EQ(h.sequencer->getTempo(), 120.0);
    EXPECT_FLOAT_EQ(h.tempo(), 90.0f) << "the press did not step";
    h.sequencer->removeTempoListener(&changes);
}

// ---------------------------------------------------------------------------------------
// Threads

TEST_F(MasterTempoTest, AControllerWorksTheTempoWhileTheAudioRendersAndTheIdleThreadTicks)
{
    std::atomic<bool> rendering {true};
    std::atomic<bool> controllerDone {false};
    // The audio thread renders; its reports wait for the idle ticks of this thread.
    std::thread audio([&] {
        while (rendering.load())
            h.audioBlock();
    });
    // A controller's worker thread holds and lets go the buttons, taps and types.
    std::thread controller([&] {
        for (int i = 0; i < 400; ++i) {
            h.toggle(i % 2 == 0 ? "IncrementMasterTempo" : "DecrementMasterTempo", i % 3 != 0);
            if (i % 7 == 0)
                h.fire("TapMasterTempo");
            if (i % 11 == 0)
                h.setTempo(float(100 + i % 50));
            if (i % 13 == 0)
                h.select("MasterDeckSet", i % 5);
        }
        h.toggle("IncrementMasterTempo", false);
        h.toggle("DecrementMasterTempo", false);
        controllerDone = true;
    });
    while (!controllerDone.load())
        h.idle();
    controller.join();
    rendering = false;
    audio.join();
    // A tap sequence still open ends in this silence.
    h.renderUntil(h.now() + 2.0);

    // Both buttons are up: whatever the threads did, nothing repeats any more.
    h.select("MasterDeckSet", 4);
    h.setTempo(111.0f);
    h.renderUntil(h.now() + 1.5);
    EXPECT_FLOAT_EQ(h.tempo(), 111.0f);
    EXPECT_NEAR(h.sequencer->getTempo(), 111.0, 1e-4);
    EXPECT_EQ(h.map->writesFromRealTimeThread.load(), 0) << "no property is written on the audio thread";
}

} // namespace MasterTempoTest_cpp
