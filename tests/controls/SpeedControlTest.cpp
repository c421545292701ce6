// The speed side of a deck's speed control against the real engine: the pitch slider and
// its ranges command the deck's speed, speeds the engine reports without the slider are
// shown and widen the range, loading and locking move the slider, and in the end the
// rendered deck plays faster or slower by exactly what the slider says.
#include "controls/deck/SpeedControl.h"
#include "engine/api/MixerChannelWrapper.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/controls/support/SpeedControlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace SpeedControlTest_cpp {

using namespace controlstest;

enum Range
{
    Range4,
    Range8,
    Range10,
    Range20,
    Range50,
    Range100
};

class SpeedControlTest : public ::testing::Test
{
protected:
    SpeedControlTest()
        : h(true, registerSpeedControlNeighbours)
        , deck(h, 0)
    {
    }

    void SetUp() override
    {
        writeDrumTrack(folder.file("track.wav"), 120.0, 6.0);
        h.loadThroughTrackName(0, folder.file("track.wav"));
        h.observer.clear();
    }

    void setSwitch(const char* path, bool on)
    {
        dynamic_cast<TwoStateTranslator*>(h.map->getProperty(path)->translator())->toggle(on);
    }
    void setMasterDeck(int index)
    {
        dynamic_cast<StringListTranslator*>(h.map->getProperty("/Engine/Master/MasterDeck")->translator())
            ->setCurrentIdx(index);
    }

    TestFolder folder;
    DeckControlHarness h;
    SpeedDeck deck;
};

TEST(SpeedControlStartUpTest, OnlyTheSpeedRangeComesBackFromTheEngineState)
{
    TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        DeckControlHarness h(true, registerSpeedControlNeighbours);
        SpeedDeck deck(h, 0);
        deck.setRange(Range20);
        deck.setSlider(0.75f);
        h.set(0, "FlattenTempo", false);
        auto* children =
            dynamic_cast<ChildListTranslator*>(h.map->getProperty("/Engine/Deck1/Deck/children")->translator());
        ASSERT_NE(children, nullptr);
        for (const char* listed : {"Speed", "SpeedRange", "CurrentBPM", "TempoMultiplier", "FlattenTempo"})
            EXPECT_TRUE(children->hasChild(listed)) << listed;
        // ExternalPlatterControlled is not among them: the scratch wheel control lists it.
        for (const char* unlisted : {"SpeedState", "SpeedNeutral", "ExternalPlatterMotorSpeed", "TapTempo",
                                     "SongLoaded", "ResetTempo", "SetOriginalTempo"})
            EXPECT_FALSE(children->hasChild(unlisted)) << unlisted;
        zem::refptr<StateSerializer> writer(new StateSerializer(h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    zem::refptr<StateDeSerializer> reader;
    DeckControlHarness h(true, [&](StateMap* map) {
        registerSpeedControlNeighbours(map);
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
    });
    SpeedDeck deck(h, 0);
    EXPECT_EQ(deck.range(), "20%");
    EXPECT_FLOAT_EQ(deck.number("Speed")->maximum(), 20.0f) << "the first round applied the range";
    EXPECT_FLOAT_EQ(deck.number("SpeedState")->maximum(), 20.0f);
    EXPECT_FLOAT_EQ(deck.slider(), 0.5f) << "the slider starts centred";
    EXPECT_TRUE(h.isOn(0, "FlattenTempo"));
    EXPECT_EQ(deck.multiplier(), "*1");
    EXPECT_EQ(deck.list("TempoMultiplier")->numStrings(), 13);
    EXPECT_EQ(SpeedDeck(h, 1).range(), "8%");
    EXPECT_EQ(deck.list("SpeedRange")->getQStringList(), (QStringList {"4%", "8%", "10%", "20%", "50%", "100%"}));
}

TEST_F(SpeedControlTest, TheSliderCommandsTheSpeedItShows)
{
    struct Case
    {
        Range range;
        float value;
        double ratio;
        bool neutral;
        float motor;
    };
    const Case cases[] = {
        {Range8, 1.0f, 1.08, false, 0.54f},  {Range8, 0.5f, 1.0, true, 0.5f},       {Range8, 0.0f, 0.92, false, 0.46f},
        {Range4, 0.75f, 1.02, false, 0.51f}, {Range50, 0.25f, 0.75, false, 0.375f}, {Range100, 1.0f, 2.0, false, 1.0f},
        {Range100, 0.0f, 0.0, false, 0.0f},  {Range10, 0.55f, 1.01, false, 0.505f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << deck.list("SpeedRange")->getQStringList()[c.range].toStdString() << " at "
                                        << c.value);
        deck.setRange(c.range);
        h.observer.clear();
        deck.setSlider(c.value);
        EXPECT_DOUBLE_EQ(deck.engineSpeed(), c.ratio);
        const std::vector<SpeedReport> reports = deck.speedReports();
        ASSERT_EQ(reports.size(), 1u) << "one command";
        EXPECT_DOUBLE_EQ(reports[0].speed, c.ratio);
        EXPECT_TRUE(reports[0].ownCommand);
        EXPECT_EQ(h.isOn(0, "SpeedNeutral"), c.neutral);
        EXPECT_FLOAT_EQ(deck.shownPercent(), deck.sliderPercent());
        EXPECT_NEAR(deck.motorSpeed(), c.motor, 1e-6);
    }
}

TEST_F(SpeedControlTest, OnlyTheCentreOfTheSliderIsNeutral)
{
    // The widest range, whose steps of 0.01 % come closest to the edges of the centre:
    // -0.2 % is the slider value 0.499 itself, 0.5001 lies between +0.02 % and +0.03 %.
    deck.setRange(Range100);
    struct Case
    {
        float percent;
        bool neutral;
    };
    const Case cases[] = {{-0.2f, false}, {-0.19f, true}, {0.0f, true}, {0.02f, true}, {0.03f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        deck.number("Speed")->setUnnormalized(c.percent);
        EXPECT_EQ(h.isOn(0, "SpeedNeutral"), c.neutral);
    }
    deck.number("Speed")->setUnnormalized(-0.2f);
    EXPECT_EQ(deck.slider(), 0.499f);
}

TEST_F(SpeedControlTest, ChangingTheRangeKeepsTheSlidersPercentage)
{
    deck.setSlider(0.75f); // +4 %
    h.observer.clear();
    deck.setRange(Range20);
    EXPECT_FLOAT_EQ(deck.sliderPercent(), 4.0f);
    EXPECT_FLOAT_EQ(deck.slider(), 0.6f);
    EXPECT_FLOAT_EQ(deck.number("SpeedState")->maximum(), 20.0f);
    EXPECT_FLOAT_EQ(deck.shownPercent(), 4.0f);
    EXPECT_DOUBLE_EQ(deck.engineSpeed(), 1.04);
    for (const SpeedReport& report : deck.speedReports())
        EXPECT_DOUBLE_EQ(report.speed, 1.04) << "the old position was commanded in the new range";

    // Narrower than the slider stands: the slider stops at the new end.
    deck.setSlider(0.875f); // +15 %
    deck.setRange(Range8);
    EXPECT_FLOAT_EQ(deck.sliderPercent(), 8.0f);
    EXPECT_DOUBLE_EQ(deck.engineSpeed(), 1.08);
}

TEST(SpeedControlStartUpTest, TheEngineStateKeepsTheRangeChosenNotOneASpeedReportWidenedItTo)
{
    TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        DeckControlHarness h(true, registerSpeedControlNeighbours);
        SpeedDeck deck(h, 0);
        SpeedDeck other(h, 1);
        deck.setRange(Range10);
        other.setRange(Range20);
        // Deck 1 follows a master half as fast again, as sync moves it; deck 2 is left alone.
        h.commands(0).setSpeed(1.5, false, false);
        ASSERT_EQ(deck.range(), "50%");
        const float shown = deck.shownPercent();
        const int commands = deck.speedCommands();

        SpeedControl* speed = h.decks[0]->speedControl();
        ASSERT_NE(speed, nullptr);
        speed->setSavingState(true);
        h.decks[1]->speedControl()->setSavingState(true);
        EXPECT_EQ(deck.range(), "10%") << "the range chosen is the one kept";
        EXPECT_EQ(other.range(), "20%");
        zem::refptr<StateSerializer> writer(new StateSerializer(h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
        speed->setSavingState(false);
        h.decks[1]->speedControl()->setSavingState(false);

        // The deck plays on as it did, its slider as wide as its speed needs.
        EXPECT_EQ(deck.range(), "50%");
        EXPECT_FLOAT_EQ(deck.number("Speed")->maximum(), 50.0f);
        EXPECT_FLOAT_EQ(deck.shownPercent(), shown);
        EXPECT_DOUBLE_EQ(deck.engineSpeed(), 1.5);
        EXPECT_EQ(deck.speedCommands(), commands) << "the save commanded a speed";

        // A range the user chooses after the widening is the one chosen.
        deck.setRange(Range100);
        speed->setSavingState(true);
        EXPECT_EQ(deck.range(), "100%");
        speed->setSavingState(false);
    }

    zem::refptr<StateDeSerializer> reader;
    DeckControlHarness h(true, [&](StateMap* map) {
        registerSpeedControlNeighbours(map);
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
    });
    EXPECT_EQ(SpeedDeck(h, 0).range(), "10%");
    EXPECT_EQ(SpeedDeck(h, 1).range(), "20%");
}

TEST_F(SpeedControlTest, ASpeedTheSliderDidNotCommandIsShownAndWidensTheRange)
{
    struct Case
    {
        Range from;
        double speed;
        const char* range;
        float shown;
    };
    const Case cases[] = {
        {Range8, 1.15, "20%", 15.0f}, // 10 % is too narrow, 20 % holds it
        {Range8, 3.0, "100%", 100.0f}, {Range8, 0.95, "8%", -5.0f},    {Range4, 1.041, "8%", 4.1f},
        {Range50, 0.6, "50%", -40.0f}, {Range10, 0.2, "100%", -80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        deck.setRange(c.from);
        deck.setSlider(0.5f);
        h.observer.clear();
        h.commands(0).setSpeed(c.speed, false, false); // as sync or a platter would
        EXPECT_EQ(deck.range(), c.range);
        EXPECT_NEAR(deck.shownPercent(), c.shown, 0.01);
        EXPECT_FLOAT_EQ(deck.sliderPercent(), 0.0f) << "the slider stays where it was";
        EXPECT_DOUBLE_EQ(deck.engineSpeed(), c.speed) << "the reported speed was commanded back";
        EXPECT_EQ(deck.speedCommands(), 0);
    }

    // The report of a speed the control commanded itself changes no range.
    deck.setRange(Range8);
    h.commands(0).setSpeed(1.5, true, false);
    EXPECT_EQ(deck.range(), "8%");
}

TEST_F(SpeedControlTest, WithoutTrackAWiderSpeedStillWidensTheRangeButIsNotShown)
{
    SpeedDeck empty(h, 1);
    h.listener->setSpeed(1, 1.15, false, 1.0);
    EXPECT_EQ(empty.range(), "20%");
    EXPECT_FLOAT_EQ(empty.shownPercent(), 0.0f);
    EXPECT_EQ(deck.range(), "8%") << "another deck's report";
}

TEST_F(SpeedControlTest, LoadingCentresTheSliderUnlessTheDeckDoublesOrThePreferenceSaysNo)
{
    struct Step
    {
        const char* name;
        bool resetPreference;
        bool doubling;
        bool centred;
    };
    const Step steps[] = {
        {"a load", true, false, true},
        {"the load of an instant double", true, true, false},
        {"the load after it", true, false, true},
        {"a load the preference leaves alone", false, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        setSwitch("/Engine/Preferences/ResetSpeedOnFileLoad", step.resetPreference);
        h.set(0, "InstantDoubling", step.doubling);
        deck.setSlider(0.75f);
        deck.setMultiplier(8);
        h.loadThroughTrackName(0, folder.file("track.wav"));
        EXPECT_FLOAT_EQ(deck.sliderPercent(), step.centred ? 0.0f : 4.0f);
        EXPECT_DOUBLE_EQ(deck.engineSpeed(), step.centred ? 1.0 : 1.04);
        EXPECT_EQ(deck.multiplier(), "*1");
        EXPECT_TRUE(h.isOn(0, "SongLoaded"));
    }
}

TEST_F(SpeedControlTest, AFailedLoadLeavesTheDeckWithoutSong)
{
    EXPECT_TRUE(h.isOn(0, "SongLoaded"));
    h.observer.clear();
    h.writeTrackName(0, folder.path() + "/missing.wav");
    waitUntil([&] {
        h.idle();
        return h.notified("abortingFileLoading", 0);
    });
    EXPECT_FALSE(h.isOn(0, "SongLoaded"));
    EXPECT_FALSE(h.isOn(1, "SongLoaded"));
}

TEST_F(SpeedControlTest, SyncToAnotherMasterLocksTheSliderAndUnlockingShowsTheSpeedPlayed)
{
    struct Case
    {
        bool sync;
        int master; // 0 to 3 a deck, 4 the MIDI beat clock
        bool external;
        bool editable;
    };
    const Case cases[] = {
        {false, 1, false, true}, {true, 0, false, true},  {true, 1, false, false},
        {true, 4, false, false}, {false, 0, true, false}, {false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sync " << c.sync << ", master " << c.master << ", external " << c.external);
        setMasterDeck(c.master);
        h.set(0, "Sync", c.sync);
        h.set(0, "ExternalControl", c.external);
        for (const char* name : {"Speed", "TapTempo", "CurrentBPM"})
            EXPECT_EQ(deck.editable(name), c.editable) << name;
    }

    // Locked while the deck follows the master at +5 %; unlocked, the slider shows that.
    setMasterDeck(1);
    h.set(0, "Sync", true);
    h.commands(0).setSpeed(1.05, false, false);
    EXPECT_NEAR(deck.shownPercent(), 5.0f, 1e-4);
    h.observer.clear();
    h.set(0, "Sync", false);
    EXPECT_TRUE(deck.editable("Speed"));
    EXPECT_FLOAT_EQ(deck.sliderPercent(), 5.0f);
    EXPECT_EQ(deck.speedCommands(), 0) << "the jump is not commanded";
    EXPECT_DOUBLE_EQ(deck.engineSpeed(), 1.05);
    setMasterDeck(0);
}

TEST_F(SpeedControlTest, ASyncedDeckShowsThePitchItPlaysAtOnItsLockedSlider)
{
    // A 126 BPM track synced to 128: the deck plays 1.59 % fast, and the slider and its
    // text say so without commanding anything.
    setMasterDeck(1);
    h.set(0, "Sync", true);
    ASSERT_FALSE(deck.editable("Speed"));
    h.observer.clear();
    const double ratio = 128.0 / 126.0;
    h.commands(0).setSpeed(ratio, false, false);
    EXPECT_NEAR(deck.shownPercent(), 1.587f, 0.01f);
    EXPECT_NEAR(deck.sliderPercent(), 1.587f, 0.01f) << "the locked slider follows the deck";
    EXPECT_EQ(deck.number("Speed")->string(), "1.59 %");
    EXPECT_EQ(deck.speedCommands(), 0) << "following the deck commands nothing";
    EXPECT_DOUBLE_EQ(deck.engineSpeed(), ratio);
    EXPECT_FALSE(deck.editable("Speed")) << "still locked";

    // Back to the deck's own tempo: the slider comes back with it.
    h.commands(0).setSpeed(1.0, false, false);
    EXPECT_FLOAT_EQ(deck.slider(), 0.5f);
    EXPECT_EQ(deck.speedCommands(), 0);
    h.set(0, "Sync", false);
    setMasterDeck(0);
}

TEST_F(SpeedControlTest, UnderExternalControlTheSliderCommandsNothingAndTheTimecodeSpeedIsShown)
{
    deck.setSlider(0.75f); // +4 %
    h.set(0, "ExternalControl", true);
    h.observer.clear();
    deck.setSlider(1.0f);
    EXPECT_EQ(deck.speedCommands(), 0);
    EXPECT_DOUBLE_EQ(deck.engineSpeed(), 1.04);
    EXPECT_FLOAT_EQ(deck.shownPercent(), 4.0f) << "the moved slider is not shown";

    // The timecode's speed, as the idle tick reports it.
    h.listener->setVinylSpeed(0, nullptr, 1.3, 1.0);
    EXPECT_EQ(deck.range(), "50%");
    EXPECT_NEAR(deck.shownPercent(), 30.0f, 0.01);

    // Back: the displays show the slider's +20 % (of the widened range), still uncommanded.
    h.set(0, "ExternalControl", false);
    EXPECT_EQ(deck.speedCommands(), 0);
    EXPECT_NEAR(deck.shownPercent(), deck.sliderPercent(), 0.01);
    EXPECT_NEAR(deck.bpm(), h.model(0).getCurrentTempo() * (1.0 + deck.sliderPercent() / 100.0), 0.02);

    // Without external control the timecode's reports change nothing.
    const float shown = deck.shownPercent();
    h.listener->setVinylSpeed(0, nullptr, 0.5, 1.0);
    EXPECT_FLOAT_EQ(deck.shownPercent(), shown);
}

TEST_F(SpeedControlTest, AMotorisedPlatterIsGivenTheSpeedItDrivesTheDeckAt)
{
    h.set(0, "ExternalPlatterControlled", true);
    h.listener->setSpeed(0, 1.3, false, 1.25);
    EXPECT_NEAR(deck.motorSpeed(), 0.625f, 1e-6);
    h.listener->setSpeed(0, 3.0, false, 2.5);
    EXPECT_NEAR(deck.motorSpeed(), 1.0f, 1e-6) << "at most full speed";
    h.listener->setSpeed(0, 1.1, true, 1.1);
    EXPECT_NEAR(deck.motorSpeed(), 1.0f, 1e-6) << "a commanded speed's report is not followed";

    h.set(0, "ExternalPlatterControlled", false);
    h.listener->setSpeed(0, 1.3, false, 1.25);
    EXPECT_NEAR(deck.motorSpeed(), 1.0f, 1e-6) << "no platter, nothing followed";
}

// ---------------------------------------------------------------------------------------
// End to end

/** A steady 441 Hz tone: a period of 100 frames of track time. */
void writeTone(const juce::File& file, double seconds)
{
    const int frames = int(seconds * DeckControlHarness::rate);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        left[size_t(i)] = right[size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * 441.0 * i / DeckControlHarness::rate));
    ASSERT_TRUE(enginetest::writeWav(file, left, right, DeckControlHarness::rate));
}

TEST_F(SpeedControlTest, AnAcceptedTypedTempoIsAnnouncedToTheLibraryAsTheLoaderDoes)
{
    auto* message =
        dynamic_cast<StringTranslator*>(h.map->getProperty("/Engine/Master/ChangedMetaDataFile")->translator());
    ASSERT_NE(message, nullptr);
    const QString path = QString::fromStdString(folder.file("track.wav").getFullPathName().toStdString());
    // The loader's own announcement comes just after the load.
    waitUntil([&] { return message->string().endsWith(QLatin1Char('/') + path); });

    struct Case
    {
        float slider; // at "8%"
        const char* typed;
        QString announced; // empty when nothing is announced
    };
    const Case cases[] = {
        {0.5f, "128", "128/" + path},    {0.75f, "130", "125/" + path}, // +4 %: the track's own tempo is the typed one / 1.04
        {0.5f, "99.5f", "99.5/" + path}, {0.5f, "abc", QString()},      {0.5f, "400", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        deck.setRange(Range8);
        deck.setSlider(c.slider);
        message->setString(QString());
        deck.typeTempo(c.typed);
        EXPECT_EQ(message->string(), c.announced);
        deck.typeTempo(QString());
    }

    // A deck without track announces nothing.
    message->setString(QString());
    SpeedDeck(h, 1).typeTempo("128");
    EXPECT_EQ(message->string(), QString());
}

TEST_F(SpeedControlTest, ATypedTempoPutsTheMarkersOnTheTracksBeats)
{
    // An analysis that read another relative of the tempo may leave its grid
    // anywhere between the beats; the DJ types the tempo the track is played
    // at, and the markers then lie on its beats.
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 140.0, 40.0, 0.37);
    ASSERT_TRUE(
        enginetest::writeWav(folder.file("drums140.wav"), track.left, track.right, int(DeckControlHarness::rate)));
    h.loadThroughTrackName(1, folder.file("drums140.wav"));
    SpeedDeck other(h, 1);
    other.setRange(Range8);
    ASSERT_FLOAT_EQ(other.slider(), 0.5f);
    const double beat = 60.0 / 140.0 * DeckControlHarness::rate;
    h.commands(1).setTempoAndBeatPosition(68.0, track.beats[8] + int(0.37 * beat), false);

    other.typeTempo("140");
    EXPECT_NEAR(other.bpm(), 140.0f, 0.01f);
    TimeStretchableAudioSource& model = h.model(1);
    int onTheBeat = 0;
    for (size_t k = 4; k + 4 < track.beats.size(); ++k) {
        int position = 0;
        int beatInBar = 0;
        double fraction = 0.0;
        model.getPreviousBeatInfo(track.beats[k] + int(0.25 * beat), position, beatInBar, fraction);
        onTheBeat += std::abs(position - track.beats[k]) <= 0.005 * DeckControlHarness::rate;
    }
    EXPECT_EQ(onTheBeat, int(track.beats.size()) - 8);
}

TEST_F(SpeedControlTest, TheRenderedDeckPlaysAtTheSlidersSpeedAndTheKeyFollowsOnlyUnderTheKeyTempoLock)
{
    writeTone(folder.file("tone.wav"), 30.0);
    h.device->zem_setInternalMixerMode(false);
    h.loadThroughTrackName(0, folder.file("tone.wav"));
    h.commands(0).play();

    /** Renders a second of the deck's own output and returns how far the deck moved and
        the tone's period in frames. */
    const auto playSecond = [&]() -> std::pair<int, double> {
        const int frames = int(DeckControlHarness::rate);
        std::vector<float> left(DeckControlHarness::block), right(DeckControlHarness::block), sound;
        std::vector<std::vector<float>> outputs(8, std::vector<float>(DeckControlHarness::block));
        const int from = h.translator<IntegerTranslator>(0, "TrackPosition")->value();
        for (int done = 0; done < frames; done += DeckControlHarness::block) {
            float* deckOutputs[8];
            for (int i = 0; i < 8; ++i) {
                std::fill(outputs[size_t(i)].begin(), outputs[size_t(i)].end(), 0.0f);
                deckOutputs[i] = outputs[size_t(i)].data();
            }
            h.waitUntilResident(0);
            h.audio(left.data(), right.data(), DeckControlHarness::block, deckOutputs);
            sound.insert(sound.end(), outputs[0].begin(), outputs[0].end());
        }
        h.idle();
        // The period is the lag of the strongest self-similarity (between 50 and 150 frames,
        // one period of every tone played here), refined between its neighbours. Counting
        // zero crossings instead heard the stretcher's splices, whose places depend on how
        // far the reading had got. The first block may still hold the change of speed.
        const size_t start = DeckControlHarness::block;
        const auto similarity = [&](size_t lag) {
            double sum = 0.0;
            for (size_t i = start; i + lag < sound.size(); ++i)
                sum += double(sound[i]) * sound[i + lag];
            return sum / double(sound.size() - start - lag);
        };
        size_t best = 50;
        std::vector<double> values(152, 0.0);
        for (size_t lag = 49; lag <= 151; ++lag) {
            values[lag] = similarity(lag);
            if (lag >= 50 && lag <= 150 && values[lag] > values[best])
                best = lag;
        }
        const double before = values[best - 1], at = values[best], after = values[best + 1];
        const double curvature = before - 2.0 * at + after;
        const double shift = curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0;
        return {h.translator<IntegerTranslator>(0, "TrackPosition")->value() - from, double(best) + shift};
    };

    struct Case
    {
        bool keyTempoLock;
        Range range;
        float value;
        double ratio;
    };
    const Case cases[] = {
        {false, Range8, 1.0f, 1.08}, {false, Range20, 0.25f, 0.9}, {false, Range50, 0.8f, 1.3},
        {true, Range8, 1.0f, 1.08},  {true, Range20, 0.25f, 0.9},  {true, Range50, 0.8f, 1.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key tempo lock " << c.keyTempoLock << ", ratio " << c.ratio);
        h.set(0, "KeyTempoLock", c.keyTempoLock);
        deck.setRange(c.range);
        deck.setSlider(0.5f);
        playSecond();
        const auto normal = playSecond();
        deck.setSlider(c.value);
        playSecond();
        const auto changed = playSecond();
        EXPECT_NEAR(double(changed.first) / normal.first, c.ratio, 0.002) << "the position's pace";
        // Under the key-tempo lock the key follows the speed (as a record's would), else
        // the tone keeps its pitch.
        const double pitch = c.keyTempoLock ? c.ratio : 1.0;
        EXPECT_NEAR(normal.second / changed.second, pitch, 0.01) << "the tone's pitch";
    }
}

} // namespace SpeedControlTest_cpp
