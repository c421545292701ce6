// The master section's monitoring controls on the real engine with the real mixer
// channels: the properties and what a start keeps of a saved state, the exclusive cue
// across the channels' PFL switches, the combined PFL control with the deck switches and
// the headphone master mode, the start-up round they ignore, the meters and limiter
// indicators the engine reports at its idle tick, the guard against a missing engine
// and against flag changes, and changes from a controller thread while the idle thread
// reports levels.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/MasterMonitoringHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace MasterMonitoringTest_cpp {

using namespace controlstest;

/** Every change of the watched properties, in the order they were heard. */
class ChangeLog : public Property::Observer
{
public:
    void watch(Property* property, int id)
    {
        m_ids.emplace_back(property, id);
        property->addObserver(this);
        m_changes.clear();
    }
    void stateChanged(Property* property) override
    {
        for (const auto& entry : m_ids)
            if (entry.first == property) {
                auto* t = dynamic_cast<TwoStateTranslator*>(property->translator());
                m_changes.emplace_back(entry.second, t != nullptr && t->state());
            }
        ++m_count;
    }
    std::vector<std::pair<int, bool>> changes() const { return m_changes; }
    int count() const { return m_count; }
    void clear()
    {
        m_changes.clear();
        m_count = 0;
    }

private:
    std::vector<std::pair<Property*, int>> m_ids;
    std::vector<std::pair<int, bool>> m_changes;
    int m_count = 0;
};

std::vector<bool> onlyDeck(int d)
{
    std::vector<bool> states(4, false);
    if (d >= 0 && d < 4)
        states[size_t(d)] = true;
    return states;
}

// ---------------------------------------------------------------------------------------
// Properties and start

TEST(MasterMonitoringTest, ThePropertiesStartAtTheirLevelsAndShowThem)
{
    MasterMonitoringHarness h;
    // The gains of -2.5 dB and -1.5 dB, shown in decibels; the mix in percent with one sign.
    EXPECT_FLOAT_EQ(h.value("CueVolume"), 0.75f);
    EXPECT_EQ(h.text("CueVolume"), "-2.50 dB");
    EXPECT_FLOAT_EQ(h.value("MasterVolume"), 0.84139514f);
    EXPECT_EQ(h.text("MasterVolume"), "-1.50 dB");
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.0f);
    EXPECT_EQ(h.text("CueMix"), "0 %");
    h.setValue("CueMix", 0.25f);
    EXPECT_EQ(h.text("CueMix"), "25 %");
    EXPECT_EQ(h.text("CombinedPFL"), "0.00 %");
    for (const char* name : {"CueSplit", "HeadPhoneMasterMode", "MeterMode", "CueLimiter", "MasterLimiter"})
        EXPECT_FALSE(h.on(name)) << name;
    EXPECT_EQ(h.masterTranslator<TwoStateTranslator>("MeterMode")->getText(), "Deck Volume");
    h.toggle("MeterMode", true);
    EXPECT_EQ(h.masterTranslator<TwoStateTranslator>("MeterMode")->getText(), "Master Volume");
    EXPECT_EQ(h.meter("MasterMeter"), 0.0f);
    EXPECT_EQ(h.meter("CueMeter"), 0.0f);

    // Saved: the levels, the split and the meter mode, in this order; the rest is not.
    const QStringList children = h.masterTranslator<ChildListTranslator>("children")->children();
    QStringList mine;
    for (const QString& name : children)
        if (QStringList {"CueSplit", "CueMix", "CueVolume", "MasterVolume", "MeterMode"}.contains(name))
            mine << name;
    EXPECT_EQ(mine, (QStringList {"CueSplit", "CueMix", "CueVolume", "MasterVolume", "MeterMode"}));
    for (const char* name :
         {"CombinedPFL", "HeadPhoneMasterMode", "CueMeter", "MasterMeter", "CueLimiter", "MasterLimiter"}) {
        EXPECT_NE(h.masterProperty(name)->translator(), nullptr) << name;
        EXPECT_FALSE(children.contains(name)) << name;
    }
}

TEST(MasterMonitoringTest, ASavedStateBringsBackTheMeterModeOnly)
{
    enginetest::TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        MasterMonitoringHarness h;
        h.toggle("CueSplit", true);
        h.setValue("CueMix", 0.6f);
        h.setValue("CueVolume", 0.3f);
        h.setValue("MasterVolume", 0.4f);
        h.toggle("MeterMode", true);
        zem::refptr<StateSerializer> writer(new StateSerializer(h.m.h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    zem::refptr<StateDeSerializer> reader;
    MasterMonitoringHarness h(true, [&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });
    // Forced: every start begins at the same levels.
    EXPECT_FALSE(h.on("CueSplit"));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.0f);
    EXPECT_FLOAT_EQ(h.value("CueVolume"), 0.75f);
    EXPECT_FLOAT_EQ(h.value("MasterVolume"), 0.84139514f);
    EXPECT_TRUE(h.on("MeterMode"));
}

// ---------------------------------------------------------------------------------------
// Exclusive cue

TEST(MasterMonitoringTest, AnExclusiveCueSwitchesTheOtherDecksOffInDeckOrder)
{
    MasterMonitoringHarness h;
    ChangeLog log;
    for (int d = 0; d < 4; ++d)
        log.watch(h.m.property(d, "PFL"), d);

    // Not exclusive: all four may listen together.
    h.setCueExclusive(false);
    for (int d = 0; d < 4; ++d)
        h.setPfl(d, true);
    EXPECT_EQ(h.pfls(), std::vector<bool>(4, true));

    // Switching one off never moves another, exclusive or not.
    h.setCueExclusive(true);
    log.clear();
    h.setPfl(2, false);
    EXPECT_EQ(h.pfls(), (std::vector<bool> {true, true, false, true}));
    EXPECT_EQ(log.changes(), (std::vector<std::pair<int, bool>> {{2, false}}));

    // Deck 3 on: decks 1, 2 and 4 go, in that order. The log listens after the master
    // section, so it hears them go before deck 3's own change reaches it.
    log.clear();
    h.setPfl(2, true);
    EXPECT_EQ(h.pfls(), onlyDeck(2));
    EXPECT_EQ(log.changes(), (std::vector<std::pair<int, bool>> {{0, false}, {1, false}, {3, false}, {2, true}}));

    h.setPfl(0, true);
    EXPECT_EQ(h.pfls(), onlyDeck(0));
    h.setPfl(0, false);
    EXPECT_EQ(h.pfls(), onlyDeck(-1));
}

TEST(MasterMonitoringTest, TheCueIsExclusiveUntilThePreferenceSaysOtherwise)
{
    // No preferences yet: the cue starts exclusive, as the preference does.
    MasterMonitoringHarness h(true, {}, false);
    ASSERT_EQ(h.m.h.map->getProperty("/Engine/Preferences/CueExclusive")->translator(), nullptr);
    h.setPfl(0, true);
    h.setPfl(1, true);
    EXPECT_EQ(h.pfls(), onlyDeck(1));

    // The preference arrives switched off.
    registerCueExclusivePreference(h.m.h.map.get(), false);
    h.setPfl(3, true);
    EXPECT_EQ(h.pfls(), (std::vector<bool> {false, true, false, true}));
}

// ---------------------------------------------------------------------------------------
// Combined PFL and headphone master mode

struct CombinedCase
{
    float combined;
    int leftIndex;
    int rightIndex;
    int cuedDeck;
    float cueMix;
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const CombinedCase& c)
{
    return out << "combined " << c.combined << ", switches " << c.leftIndex << "/" << c.rightIndex;
}

class MasterCombinedPflTable : public ::testing::TestWithParam<std::tuple<CombinedCase, bool>>
{};

TEST_P(MasterCombinedPflTable, PicksTheSideDeckAndTheCueMix)
{
    const CombinedCase c = std::get<0>(GetParam());
    const bool exclusive = std::get<1>(GetParam());
    MasterMonitoringHarness h;
    h.setCueExclusive(exclusive);
    // Another deck listens first: the control leaves only its own.
    h.setPfl((c.cuedDeck + 2) % 4, true);
    h.setDeckSwitch(true, c.leftIndex);
    h.setDeckSwitch(false, c.rightIndex);
    h.setValue("CombinedPFL", c.combined);
    EXPECT_EQ(h.pfls(), onlyDeck(c.cuedDeck));
    EXPECT_FLOAT_EQ(h.value("CueMix"), c.cueMix);
    EXPECT_EQ(h.text("CueMix"), c.shown);
}

// Left half: the left deck, the mix rising to the middle (which the left deck keeps);
// right half: the right deck, the mix falling back.
INSTANTIATE_TEST_SUITE_P(Values, MasterCombinedPflTable,
                         ::testing::Combine(::testing::Values(CombinedCase {0.0f, 0, 1, 0, 0.0f, "0 %"},
                                                              CombinedCase {0.25f, 0, 1, 0, 0.25f, "25 %"},
                                                              CombinedCase {0.5f, 0, 1, 0, 0.5f, "50 %"},
                                                              CombinedCase {0.5f, 2, 0, 2, 0.5f, "50 %"},
                                                              CombinedCase {0.75f, 0, 1, 1, 0.25f, "25 %"},
                                                              CombinedCase {0.9f, 0, 3, 3, 0.1f, "10 %"},
                                                              CombinedCase {1.0f, 0, 1, 1, 0.0f, "0 %"},
                                                              CombinedCase {0.1f, 3, 0, 3, 0.1f, "10 %"}),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<CombinedCase, bool>>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(MasterMonitoringTest, TheHeadphoneMasterModeHearsTheMasterWhileThePflFollowsTheSide)
{
    MasterMonitoringHarness h;
    h.setDeckSwitch(true, 0);
    h.setDeckSwitch(false, 3);
    h.setValue("CombinedPFL", 0.25f);
    ASSERT_FLOAT_EQ(h.value("CueMix"), 0.25f);

    LogCapture log;
    h.toggle("HeadPhoneMasterMode", true);
    EXPECT_TRUE(log.contains("headphone: true"));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 1.0f);
    EXPECT_EQ(h.pfls(), onlyDeck(0));
    for (float combined : {0.0f, 0.4f, 0.6f, 1.0f}) {
        h.setValue("CombinedPFL", combined);
        EXPECT_FLOAT_EQ(h.value("CueMix"), 1.0f) << combined;
        EXPECT_EQ(h.pfls(), onlyDeck(combined <= 0.5f ? 0 : 3)) << combined;
    }

    // Off again: the mix returns to what the control's position gives.
    h.setValue("CombinedPFL", 0.8f);
    h.toggle("HeadPhoneMasterMode", false);
    EXPECT_TRUE(log.contains("headphone: false"));
    EXPECT_NEAR(h.value("CueMix"), 0.2f, 1e-6f);
    EXPECT_EQ(h.pfls(), onlyDeck(3));
}

TEST(MasterMonitoringTest, TheFirstCombinedAndHeadphoneChangesAfterConstructionDoNothing)
{
    MasterMonitoringHarness h(false);
    h.attachEngineWithoutRound();
    h.setDeckSwitch(true, 0);
    h.setDeckSwitch(false, 1);
    h.setPfl(2, true);

    // Each control's first notification is the start-up round's: it recomputes nothing.
    h.toggle("HeadPhoneMasterMode", true);
    h.setValue("CombinedPFL", 0.25f);
    EXPECT_EQ(h.pfls(), onlyDeck(2));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.0f);

    // The second acts, with both controls' values as they stand.
    h.toggle("HeadPhoneMasterMode", false);
    EXPECT_EQ(h.pfls(), onlyDeck(0));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.25f);
    h.setValue("CombinedPFL", 0.75f);
    EXPECT_EQ(h.pfls(), onlyDeck(1));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.25f);
}

TEST(MasterMonitoringTest, ANormalStartLeavesThePflsAndTheMixAlone)
{
    // The round notifies the combined control too; it must not pick a deck then.
    MasterMonitoringHarness h;
    EXPECT_EQ(h.pfls(), onlyDeck(-1));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.0f);
    h.setDeckSwitch(true, 1);
    h.setValue("CombinedPFL", 0.1f);
    EXPECT_EQ(h.pfls(), onlyDeck(1)) << "the first change after the start acts";
}

// ---------------------------------------------------------------------------------------
// Guard

TEST(MasterMonitoringTest, WithoutEngineOrForAFlagChangeNothingIsRecomputed)
{
    MasterMonitoringHarness h(false);
    // No render device: the combined control and the exclusive cue are deaf.
    h.setValue("CombinedPFL", 0.3f);
    h.setValue("CombinedPFL", 0.7f);
    h.setPfl(0, true);
    h.setPfl(1, true);
    EXPECT_EQ(h.pfls(), (std::vector<bool> {true, true, false, false}));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.0f);

    // The start-up round applies the exclusive cue to what stands.
    h.complete();
    EXPECT_EQ(h.pfls(), onlyDeck(0));
    h.setDeckSwitch(true, 3);
    // A change of a flag (type 5 and above) is not a move of the control; a snapshot's
    // (type 4) is.
    h.setValue("CombinedPFL", 0.2f, 5);
    EXPECT_EQ(h.pfls(), onlyDeck(0));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.0f);
    h.setValue("CombinedPFL", 0.3f, 4);
    EXPECT_EQ(h.pfls(), onlyDeck(3));
    EXPECT_FLOAT_EQ(h.value("CueMix"), 0.3f);
}

// ---------------------------------------------------------------------------------------
// Meters and limiter indicators, as the engine reports them at its idle tick

struct MeterStep
{
    double level;
    double shows; // what the meter holds afterwards (one byte of it)
    int writes;   // writes of the meter so far
};

std::ostream& operator<<(std::ostream& out, const MeterStep& s)
{
    return out << "level " << s.level;
}

TEST(MasterMonitoringTest, AMeterShowsTheLevelInHundredthsAndIsWrittenOnlyWhenThatMoves)
{
    // 0.125 and 0.13 are different bytes: rounding up to hundredths shows.
    ASSERT_NE(MasterMonitoringHarness::shown(0.125), MasterMonitoringHarness::shown(0.13));
    ASSERT_NE(MasterMonitoringHarness::shown(0.004), MasterMonitoringHarness::shown(0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const MeterStep steps[] = {
        {0.0, 0.0, 0},    // the cache starts at silence
        {0.123, 0.12, 1}, //
        {0.121, 0.12, 1}, // the same hundredth
        {0.125, 0.13, 2}, // half a hundredth rounds up
        {1.37, 1.0, 3},   // above full scale: full scale
        {1.0, 1.0, 3},    //
        {0.996, 1.0, 3},  //
        {0.004, 0.0, 4},  // below half a hundredth: silence
        {nan, 0.0, 4},    // no number: silence, which the meter already shows
        {0.5, 0.5, 5},    //
        {nan, 0.0, 6},    // silence is written once
        {nan, 0.0, 6},    //
        {-0.5, 0.0, 7},   // nothing clamps below; the byte holds silence
    };
    for (const char* name : {"MasterMeter", "CueMeter"}) {
        SCOPED_TRACE(name);
        MasterMonitoringHarness h;
        ChangeLog master, cue;
        master.watch(h.masterProperty("MasterMeter"), 0);
        cue.watch(h.masterProperty("CueMeter"), 1);
        master.clear();
        cue.clear();
        const bool isMaster = std::string(name) == "MasterMeter";
        for (const MeterStep& step : steps) {
            SCOPED_TRACE(testing::Message() << step);
            if (isMaster)
                h.m.h.listener->setMasterVolumeMeter(step.level);
            else
                h.m.h.listener->setCueVolumeMeter(step.level);
            EXPECT_EQ(h.meter(name), MasterMonitoringHarness::shown(step.shows));
            EXPECT_EQ((isMaster ? master : cue).count(), step.writes);
            EXPECT_EQ((isMaster ? cue : master).count(), 0) << "the other meter";
        }
    }
}

TEST(MasterMonitoringTest, TheLimiterIndicatorsShowWhatTheEngineReports)
{
    MasterMonitoringHarness h;
    h.m.h.listener->setMasterLimiterActive(true);
    EXPECT_TRUE(h.on("MasterLimiter"));
    EXPECT_FALSE(h.on("CueLimiter"));
    h.m.h.listener->setCueLimiterActive(true);
    EXPECT_TRUE(h.on("CueLimiter"));
    h.m.h.listener->setMasterLimiterActive(false);
    EXPECT_FALSE(h.on("MasterLimiter"));
    EXPECT_TRUE(h.on("CueLimiter"));
    h.m.h.listener->setCueLimiterActive(false);
    EXPECT_FALSE(h.on("CueLimiter"));
}

// ---------------------------------------------------------------------------------------
// Threads

TEST(MasterMonitoringTest, AControllerMovesTheCombinedPflWhileTheEngineReportsLevels)
{
    MasterMonitoringHarness h;
    h.setDeckSwitch(true, 0);
    h.setDeckSwitch(false, 3);
    h.m.setButton(0, "Line", true);
    std::atomic<bool> done {false};
    constexpr int moves = 400;
    std::thread controller([&] {
        for (int i = 0; i < moves; ++i) {
            h.setValue("CombinedPFL", float(i % 11) / 10.0f);
            h.setValue("MasterVolume", float(i % 7) / 7.0f);
            if (i % 50 < 2)
                h.toggle("HeadPhoneMasterMode", i % 50 == 0);
        }
        h.toggle("HeadPhoneMasterMode", false);
        h.setValue("CombinedPFL", 0.7f);
        done = true;
    });
    // The idle thread renders and ticks: the engine's meter and limiter reports arrive here.
    const Tone tone {0.0, 0.5, 1000.0};
    while (!done)
        h.m.render(MasterMonitoringHarness::block, 0, tone);
    controller.join();
    EXPECT_EQ(h.pfls(), onlyDeck(3));
    EXPECT_NEAR(h.value("CueMix"), 0.3f, 1e-6f);
}

} // namespace MasterMonitoringTest_cpp
