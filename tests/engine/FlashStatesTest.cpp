// The beat-synchronised flash states of the engine clock: idle decks blink at their
// tempo, playing decks with their bar phase, the global state with the seconds; the
// properties follow at the idle tick, the proxies at once, also after a day of uptime.
#include "engine/core/BeatAndTempoSyncedStateProxy.h"
#include "engine/core/PellorTimer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/AllocationCounter.h"
#include "tests/engine/support/AudioThread.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace FlashStatesTest_cpp {

using namespace enginetest;

std::string deckPath(int deck, const char* name)
{
    return "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/" + name;
}

/** Counts the changes of one property. */
class ChangeCounter : public Property::Observer
{
public:
    void stateChanged(Property*) override { ++changes; }
    int changes = 0;
};

/** A timer set up by the engine root, with the deck properties registered as the deck
    controls register them (when asked to). */
class FlashStatesTest : public ::testing::Test
{
protected:
    FlashStatesTest()
        : map(makeStateMap())
        , timer(new PellorTimer(map.get(), &stoppedClock))
    {
    }

    /** The absolute clock only serves the interpolated engine time, which is not asked here. */
    static double stoppedClock() { return 0.0; }

    void registerDeckProperties(bool withTempo = true)
    {
        for (int deck = 0; deck < PellorTimer::deckFlashStateCount; ++deck) {
            if (withTempo)
                map->registerProperty(deckPath(deck, "CurrentBPM"),
                                      NormalizedFloatTranslator::createInitialState(
                                          0.3f, 0.3f, 0.0f, 400.0f, 0.0f, "%.2f", NormalizedFloatTranslator::Linear),
                                      true);
            map->registerProperty(deckPath(deck, "Play"),
                                  TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
            map->registerProperty(deckPath(deck, "Phase"),
                                  NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 4.0f, 0.0f, "%.2f",
                                                                                NormalizedFloatTranslator::Linear),
                                  true);
            map->registerProperty(deckPath(deck, "ButtonFlashState"),
                                  TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
        }
    }

    void setTempo(int deck, float bpm)
    {
        translator<NormalizedFloatTranslator>(deckPath(deck, "CurrentBPM"))->setUnnormalized(bpm);
    }
    void setPlaying(int deck, bool on) { translator<TwoStateTranslator>(deckPath(deck, "Play"))->toggle(on); }
    void setPhase(int deck, float normalized)
    {
        translator<NormalizedFloatTranslator>(deckPath(deck, "Phase"))->setValue(normalized);
    }
    bool flashProperty(const std::string& path) { return translator<TwoStateTranslator>(path)->state(); }

    template <typename T>
    T* translator(const std::string& path)
    {
        auto* t = dynamic_cast<T*>(map->getProperty(path.c_str())->translator());
        EXPECT_NE(t, nullptr) << path;
        return t;
    }

    PellorTimer::BeatAndTempoSyncedStateProxy* deckProxy(int deck)
    {
        return timer->getBeatAndTempoSyncedStateProxy(QString::fromStdString(deckPath(deck, "Play")), deck);
    }
    PellorTimer::BeatAndTempoSyncedStateProxy* globalProxy()
    {
        return timer->getBeatAndTempoSyncedStateProxy(QString(), -1);
    }

    zem::refptr<StateMap> map;
    zem::refptr<PellorTimer> timer;
};

/** Whether a blink of `period` seconds is on at time t (on for the first half), or -1
    when t is too close to a flip to tell. */
int expectedBlink(double t, double period)
{
    const double x = t / period - std::floor(t / period);
    if (std::fabs(x - 0.5) < 1e-6 || x < 1e-6 || x > 1.0 - 1e-6)
        return -1;
    return x <= 0.5 ? 1 : 0;
}

struct IdleBlinkCase
{
    const char* name;
    float reportedTempo; // 0: the deck never reports one
    double period;       // seconds per beat
};

class FlashStatesIdleDeckTest : public FlashStatesTest, public ::testing::WithParamInterface<IdleBlinkCase>
{};

TEST_P(FlashStatesIdleDeckTest, BlinksHalfABeatOnAndHalfABeatOffWithItsPropertyFollowingAtTheIdleTick)
{
    const IdleBlinkCase& c = GetParam();
    registerDeckProperties(c.reportedTempo > 0.0f);
    timer->setEngine(nullptr);
    if (c.reportedTempo > 0.0f)
        setTempo(1, c.reportedTempo);
    ChangeCounter counter;
    map->getProperty(deckPath(1, "ButtonFlashState").c_str())->addObserver(&counter);
    counter.changes = 0; // observing delivers the value at once

    const double step = 0.01;
    const int steps = int(std::lround(3.9 * c.period / step));
    for (int k = 1; k <= steps; ++k) {
        timer->updateTime(step);
        timer->process();
        const int expected = expectedBlink(k * step, c.period);
        if (expected < 0)
            continue;
        EXPECT_EQ(deckProxy(1)->getState(), expected == 1) << "at " << k * step << " s";
        EXPECT_EQ(flashProperty(deckPath(1, "ButtonFlashState")), expected == 1) << "at " << k * step << " s";
    }
    // The property changes only when the state flips: on at once, then twice a beat.
    EXPECT_EQ(counter.changes, 8);
    map->getProperty(deckPath(1, "ButtonFlashState").c_str())->removeObserver(&counter);
}

INSTANTIATE_TEST_SUITE_P(Tempi, FlashStatesIdleDeckTest,
                         ::testing::Values(IdleBlinkCase {"NoTempoYet", 0.0f, 0.5},
                                           IdleBlinkCase {"At90", 90.0f, 2.0 / 3.0},
                                           IdleBlinkCase {"At174", 174.0f, 60.0 / 174.0}),
                         [](const ::testing::TestParamInfo<IdleBlinkCase>& info) { return info.param.name; });

TEST_F(FlashStatesTest, TheGlobalStateIsOnForTheFirstHalfOfEachSecond)
{
    timer->setEngine(nullptr);
    // The timer gives the global property its two-state value itself, off.
    auto* global = translator<TwoStateTranslator>("/Engine/Master/GlobalButtonFlashState");
    ASSERT_NE(global, nullptr);
    EXPECT_FALSE(global->state());
    EXPECT_EQ(global->getQStringList(), (QStringList {"Off", "On"}));

    for (int k = 1; k <= 300; ++k) {
        timer->updateTime(0.01);
        timer->process();
        const int expected = expectedBlink(k * 0.01, 1.0);
        if (expected < 0)
            continue;
        EXPECT_EQ(globalProxy()->getState(), expected == 1) << k;
        EXPECT_EQ(timer->getBeatAndTempoSyncedToggleState(4), expected == 1) << k;
        EXPECT_EQ(global->state(), expected == 1) << k;
    }
}

struct PhaseCase
{
    float normalizedPhase;
    bool on;
};

TEST_F(FlashStatesTest, APlayingDeckBlinksWithTheBeatsOfItsBarPhase)
{
    registerDeckProperties();
    timer->setEngine(nullptr);
    setPlaying(2, true);
    // Normalized phase 0.3 is beat 1.2 of the bar: first half of the beat.
    const PhaseCase cases[] = {{0.0f, true},   {0.3f, true},    {0.45f, false}, {0.125f, true},
                               {0.13f, false}, {0.999f, false}, {0.76f, true}};
    for (const PhaseCase& c : cases) {
        setPhase(2, c.normalizedPhase);
        timer->updateTime(0.01);
        timer->process();
        EXPECT_EQ(deckProxy(2)->getState(), c.on) << c.normalizedPhase;
        EXPECT_EQ(timer->getBeatAndTempoSyncedToggleState(2), c.on) << c.normalizedPhase;
        EXPECT_EQ(flashProperty(deckPath(2, "ButtonFlashState")), c.on) << c.normalizedPhase;
    }
}

TEST_F(FlashStatesTest, AStoppedDeckResumesItsFreePhaseWhereItLeftItWhenItStartedPlaying)
{
    registerDeckProperties();
    timer->setEngine(nullptr);
    setTempo(0, 120.0f);
    // 0.2 s at 120 BPM: 0.4 of a beat, on.
    for (int k = 0; k < 20; ++k)
        timer->updateTime(0.01);
    ASSERT_TRUE(deckProxy(0)->getState());

    setPlaying(0, true);
    setPhase(0, 0.45f); // off while playing
    for (int k = 0; k < 37; ++k)
        timer->updateTime(0.01);
    EXPECT_FALSE(deckProxy(0)->getState());

    setPlaying(0, false);
    EXPECT_TRUE(deckProxy(0)->getState()); // still 0.4 of a beat
    timer->updateTime(0.04);               // 0.48
    EXPECT_TRUE(deckProxy(0)->getState());
    timer->updateTime(0.02); // 0.52
    EXPECT_FALSE(deckProxy(0)->getState());
}

TEST_F(FlashStatesTest, APropertyPathAndADeckIndexPickTheProxy)
{
    timer->setEngine(nullptr);
    struct Case
    {
        const char* path;
        int index;
        int expected;
    };
    const Case cases[] = {
        {"", 2, 4},                            // no path: the global state
        {"", -1, 4},                           //
        {"/Engine/Deck3/Deck/Play", 0, 0},     // the index given wins
        {"/Engine/Deck3/Deck/Play", -1, 2},    // else the deck named in the path
        {"/Engine/Deck4/Deck/Play", 7, 3},     // an index beyond the decks counts as none
        {"Deck2/Play", -1, 4},                 // a deck name at the start does not count
        {"Deck2/Play", 1, 4},                  //
        {"/Engine/Master/CueMix", 1, 4},       // no deck named
        {"/Engine/Deck1/Deck/Deck4", -1, 0},   // the lowest deck number found first
        {"/Controllers/X/Deck2Button", -1, 1}, //
    };
    for (const Case& c : cases) {
        PellorTimer::BeatAndTempoSyncedStateProxy* proxy = timer->getBeatAndTempoSyncedStateProxy(c.path, c.index);
        ASSERT_NE(proxy, nullptr) << c.path;
        EXPECT_EQ(proxy->index(), c.expected) << c.path << " with index " << c.index;
    }
    // One proxy per state: asking again, even after a repeated set-up, gives the same one.
    PellorTimer::BeatAndTempoSyncedStateProxy* held = deckProxy(1);
    timer->setEngine(nullptr);
    EXPECT_EQ(deckProxy(1), held);
}

TEST_F(FlashStatesTest, AFlashPropertyWithoutTwoStateValueIsLeftAloneUntilItHasOne)
{
    timer->setEngine(nullptr);
    for (int k = 0; k < 60; ++k) {
        timer->updateTime(0.01);
        timer->process();
    }
    Property* flash = map->getProperty(deckPath(3, "ButtonFlashState").c_str());
    EXPECT_EQ(flash->translator(), nullptr);

    map->registerProperty(deckPath(3, "ButtonFlashState"),
                          TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
    timer->process(); // 0.6 s at 120 BPM: 0.2 of a beat, on
    EXPECT_TRUE(flashProperty(deckPath(3, "ButtonFlashState")));
}

TEST_F(FlashStatesTest, ADeckValueThatIsNoNumberDoesNotStopTheOtherStates)
{
    registerDeckProperties();
    timer->setEngine(nullptr);
    timer->updateTime(std::nan(""));
    timer->updateTime(0.3);
    EXPECT_FALSE(deckProxy(0)->getState()); // 0.6 of a beat
    EXPECT_TRUE(globalProxy()->getState());
    timer->updateTime(0.3);
    EXPECT_TRUE(deckProxy(0)->getState()); // 1.2 beats
    EXPECT_FALSE(globalProxy()->getState());
}

TEST_F(FlashStatesTest, StatesStayOnTheBeatAfterADayOfUptime)
{
    registerDeckProperties();
    timer->setEngine(nullptr);
    setTempo(0, 128.0f);
    setTempo(1, 97.0f);
    // Blocks of 512 frames at 44.1 kHz, as the audio callback advances the time, for a day.
    const double delta = 512.0 / 44100.0;
    const std::int64_t day = std::int64_t(86400.0 / delta);
    for (std::int64_t k = 0; k < day; ++k)
        timer->updateTime(delta);

    // From here the exact state follows from whole numbers: after k blocks a deck at
    // bpm has played k * 512 * bpm / (44100 * 60) beats, the global state k * 512 / 44100 s.
    auto onAt = [](std::int64_t blocks, std::int64_t numerator, std::int64_t denominator) {
        const std::int64_t rest = (blocks * numerator) % denominator;
        const double x = double(rest) / double(denominator);
        if (std::fabs(x - 0.5) < 1e-6 || x < 1e-6 || x > 1.0 - 1e-6)
            return -1;
        return x <= 0.5 ? 1 : 0;
    };
    int flips = 0;
    bool previous = deckProxy(0)->getState();
    for (std::int64_t k = day; k < day + 400; ++k) {
        if (k > day)
            timer->updateTime(delta);
        timer->process();
        const int deck1 = onAt(k, 512 * 128, 44100 * 60);
        const int deck2 = onAt(k, 512 * 97, 44100 * 60);
        const int global = onAt(k, 512, 44100);
        if (deck1 >= 0) {
            EXPECT_EQ(deckProxy(0)->getState(), deck1 == 1) << "block " << k;
            EXPECT_EQ(flashProperty(deckPath(0, "ButtonFlashState")), deck1 == 1) << "block " << k;
        }
        if (deck2 >= 0) {
            EXPECT_EQ(deckProxy(1)->getState(), deck2 == 1) << "block " << k;
        }
        if (global >= 0) {
            EXPECT_EQ(globalProxy()->getState(), global == 1) << "block " << k;
            EXPECT_EQ(flashProperty("/Engine/Master/GlobalButtonFlashState"), global == 1) << "block " << k;
        }
        flips += deckProxy(0)->getState() != previous ? 1 : 0;
        previous = deckProxy(0)->getState();
    }
    // 400 blocks are 4.64 s: about 9.9 beats at 128 BPM, two flips each.
    EXPECT_GE(flips, 19);
    EXPECT_LE(flips, 20);
}

TEST_F(FlashStatesTest, TheTimeStepWritesNoPropertyAndAllocatesNothing)
{
    registerDeckProperties();
    timer->setEngine(nullptr);
    setTempo(0, 140.0f);
    ChangeCounter counter;
    map->getProperty(deckPath(0, "ButtonFlashState").c_str())->addObserver(&counter);
    counter.changes = 0; // observing delivers the value at once
    // Two seconds of blocks cross many flips of every state.
    const double delta = 256.0 / 48000.0;
    EXPECT_NO_ALLOCATION(for (int k = 0; k < 375; ++k) timer->updateTime(delta));
    EXPECT_EQ(counter.changes, 0);
    timer->process();
    EXPECT_LE(counter.changes, 1);
    map->getProperty(deckPath(0, "ButtonFlashState").c_str())->removeObserver(&counter);
}

TEST_F(FlashStatesTest, TheAudioThreadMovesTheStatesWhileOtherThreadsReadAndPublishThem)
{
    registerDeckProperties();
    timer->setEngine(nullptr);
    std::atomic<bool> done {false};
    // A controller thread reads the states through their proxies meanwhile.
    PellorTimer::BeatAndTempoSyncedStateProxy* deck = deckProxy(0);
    PellorTimer::BeatAndTempoSyncedStateProxy* global = globalProxy();
    std::thread controller([&] {
        while (!done.load())
            (void)(deck->getState() && global->getState());
    });
    AudioThread audio;
    for (int round = 0; round < 50; ++round) {
        audio.run([&] {
            for (int k = 0; k < 20; ++k)
                timer->updateTime(0.005);
        });
        if (round == 20)
            setPlaying(0, true);
        setPhase(0, float(round % 8) / 8.0f);
        timer->process();
    }
    done = true;
    controller.join();
    // Five seconds of engine time went by; a quarter more is the first half of a second.
    timer->updateTime(0.25);
    timer->process();
    EXPECT_TRUE(globalProxy()->getState());
    EXPECT_TRUE(flashProperty("/Engine/Master/GlobalButtonFlashState"));
}

} // namespace FlashStatesTest_cpp
