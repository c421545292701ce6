// The master section's commands rendered through the device where they are audible:
// crossfader transform and PFL, split cue, the meters after the internal mix is switched
// off, the timecode routing; the rest through the state they leave in the device and its
// deck channels; and the reload of loaded tracks when the time-stretch mode changes.
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"
#include "tests/engine/support/StubDeckSource.h"
#include "foundation/translators/StringListTranslator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace DeviceCommandsTest_cpp {

using namespace enginetest;

constexpr double rate = 44100.0;
constexpr int bufferSize = 512;

/** What each deck's test source plays: a constant per channel. */
std::array<std::pair<double, double>, 4> deckLevels;

/** A playing deck source that renders its deck's constant levels, its bar phase running
    at 120 BPM. */
class LevelSource : public StubDeckSource
{
public:
    explicit LevelSource(EDeck deck)
        : m_deck(deck)
    {
    }

    void process(double* left, double* right, int frames) override
    {
        for (int i = 0; i < frames; ++i) {
            left[i] = deckLevels[size_t(m_deck)].first;
            right[i] = deckLevels[size_t(m_deck)].second;
        }
        m_position += frames;
    }
    int getNextReadPosition() const override { return m_position; }
    double getBarPhase(bool, bool*) override { return std::fmod(m_position / (4.0 * 22050.0), 1.0); }

private:
    EDeck m_deck;
    int m_position = 0;
};

zem::refptr<SignalPathSource> makeLevelSource(double, EDeck deck, bool, EngineListener*, ChannelDevice*)
{
    return zem::refptr<SignalPathSource>(new LevelSource(deck));
}

class DeviceCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        deckLevels = {};
        r.reset(new OfflineRender(rate, bufferSize, &makeLevelSource));
        setText(r->map.get(), "/Constants/LimiterActive", "False");
        r->listener->addObserver(&observer);
    }
    void TearDown() override { r->listener->removeObserver(&observer); }

    Device& device() { return *r->device; }
    SignalPath& path(EDeck d) { return *device().getSignalPath(d); }
    /** Long enough for the faders to glide and the equalisers to settle. */
    void settle() { r->render(int(rate), bufferSize); }

    std::vector<std::string> notifications(const std::string& prefix) const { return observer.calls(prefix); }

    std::unique_ptr<OfflineRender> r;
    RecordingObserver observer;
};

TEST_F(DeviceCommandsTest, CrossfaderTransformHoldsOneSideOpen)
{
    struct Case
    {
        const char* name;
        std::function<void(Device&)> commands;
        double a, b; // the side levels both crossfaders get
    };
    const Case cases[] = {
        {"plain position", [](Device& d) { d.zem_crossFade(0.7); }, 0.3, 0.7},
        {"transform left",
         [](Device& d) {
             d.zem_crossFade(0.7);
             d.zem_startCrossfaderTransform(true);
         },
         1.0, 0.7},
        {"transform right",
         [](Device& d) {
             d.zem_crossFade(0.7);
             d.zem_startCrossfaderTransform(false);
         },
         0.3, 1.0},
        {"fader moves during the transform",
         [](Device& d) {
             d.zem_startCrossfaderTransform(true);
             d.zem_crossFade(0.2);
         },
         1.0, 0.2},
        {"transform stopped",
         [](Device& d) {
             d.zem_crossFade(0.7);
             d.zem_startCrossfaderTransform(true);
             d.zem_stopCrossfaderTransform();
         },
         0.3, 0.7},
        {"stopped, then moved",
         [](Device& d) {
             d.zem_startCrossfaderTransform(false);
             d.zem_stopCrossfaderTransform();
             d.zem_crossFade(0.9);
         },
         0.1, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.commands(device());
        for (const Crossfader* fader : {&device().getMainCrossfader(), &device().getPFLCrossfader()}) {
            EXPECT_DOUBLE_EQ(fader->getFadeA(), c.a);
            EXPECT_DOUBLE_EQ(fader->getFadeB(), c.b);
        }
    }

    // Audible: at side B only, a left transform brings side A in at full level.
    deckLevels[Deck1] = {0.5, 0.5};
    deckLevels[Deck2] = {0.25, 0.25};
    device().zem_crossFade(1.0);
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.25, 1e-4);
    device().zem_startCrossfaderTransform(true);
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.75, 1e-4);
    device().zem_stopCrossfaderTransform();
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.25, 1e-4);
}

TEST_F(DeviceCommandsTest, WithCrossfaderPflTheFaderAndItsAlgorithmOnlyReachTheHeadphones)
{
    deckLevels[Deck1] = {0.5, 0.5};   // side A
    deckLevels[Deck2] = {0.25, 0.25}; // side B
    device().zem_setCueMix(0.0);      // the headphones hear the cue side only
    device().zem_crossFade(0.0);
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.5, 1e-4);

    device().zem_setCrossFaderPFL(true);
    device().zem_crossFade(1.0);
    device().zem_setCrossfaderAlgorithm(8);
    device().zem_setCrossfaderAlgorithmInverted(true);
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.5, 1e-4) << "the master mix stays at side A";
    EXPECT_EQ(device().getMainCrossfader().getAlgorithm(), 0);
    EXPECT_EQ(device().getPFLCrossfader().getAlgorithm(), 8);
    EXPECT_DOUBLE_EQ(device().getPFLCrossfader().getFadeB(), 1.0);

    // Off again: the main crossfader takes the algorithm, but keeps its position until
    // the fader moves.
    device().zem_setCrossFaderPFL(false);
    device().zem_setCrossfaderAlgorithm(0);
    device().zem_setCrossfaderAlgorithmInverted(false);
    settle();
    EXPECT_EQ(device().getMainCrossfader().getAlgorithm(), 0);
    EXPECT_NEAR(r->master.left.back(), 0.5, 1e-4) << "the old position";
    device().zem_crossFade(1.0);
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.25, 1e-4);

    // The algorithm chosen during PFL reaches the main crossfader when PFL ends.
    device().zem_setCrossFaderPFL(true);
    device().zem_setCrossfaderAlgorithm(11);
    EXPECT_EQ(device().getMainCrossfader().getAlgorithm(), 0);
    device().zem_setCrossFaderPFL(false);
    EXPECT_EQ(device().getMainCrossfader().getAlgorithm(), 11);
}

TEST_F(DeviceCommandsTest, SplitCuePutsTheCueOnTheLeftAndTheMasterOnTheRight)
{
    deckLevels[Deck3] = {0.4, 0.2}; // master only
    deckLevels[Deck4] = {0.3, 0.1}; // cued, fader closed
    path(Deck4).zem_setChannelVolume(0.0);
    path(Deck4).zem_cueSelect(true);
    device().zem_enableSplitCueMode(true);
    struct Case
    {
        double cueMix;
        double left;  // the cue in mono
        double right; // the master in mono
    };
    const double g = 1.0 - std::sqrt(0.5);
    const Case cases[] = {{0.0, 0.2, 0.0}, {1.0, 0.0, 0.3}, {0.5, 0.2 * (1.0 - g), 0.3 * g}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cueMix);
        device().zem_setCueMix(c.cueMix);
        settle();
        EXPECT_NEAR(r->master.left.back(), 0.4, 1e-4);
        EXPECT_NEAR(r->cue.left.back(), c.left, 1e-4);
        EXPECT_NEAR(r->cue.right.back(), c.right, 1e-4);
    }
    device().zem_enableSplitCueMode(false);
    device().zem_setCueMix(0.0);
    settle();
    EXPECT_NEAR(r->cue.left.back(), 0.3, 1e-4) << "both ears hear the cue again";
}

TEST_F(DeviceCommandsTest, SchaffelModeShiftsTheBeatCutOfTheCrossfader)
{
    // The beat cut gives side A the first part of every beat: half of it straight, two
    // thirds of it in Schaffel mode.
    deckLevels[Deck1] = {0.5, 0.5};
    deckLevels[Deck2] = {0.25, 0.25};
    device().zem_setCrossfaderAlgorithm(5);
    device().zem_crossFade(0.5);
    for (bool schaffel : {false, true, false}) {
        SCOPED_TRACE(schaffel);
        device().zem_setSchaffelMode(schaffel);
        r->render(4 * int(rate), bufferSize);
        int sideA = 0;
        for (float sample : r->master.left)
            sideA += sample > 0.375f ? 1 : 0;
        EXPECT_NEAR(double(sideA) / r->master.length(), schaffel ? 2.0 / 3.0 : 0.5, 0.03);
    }
}

TEST_F(DeviceCommandsTest, MetersFallByTheDecayOnceTheInternalMixIsOff)
{
    deckLevels[Deck3] = {0.5, 0.5};
    device().zem_setCueMix(1.0);
    settle();
    for (int tick = 0; tick < 100; ++tick) {
        r->render(bufferSize, bufferSize);
        device().idle();
    }
    EXPECT_NEAR(device().getMasterMeter(), 0.5, 1e-6);
    EXPECT_NEAR(device().getCueMeter(), 0.5, 1e-6);

    device().zem_setInternalMixerMode(false);
    // A block that was mixing while the mode changed raises the hold once more.
    device().setVolume(0.8, 0.8);
    device().setCueVolume(0.8, 0.8);
    for (double expected : {0.475, 0.45, 0.425, 0.4}) {
        r->render(bufferSize, bufferSize);
        device().idle();
        EXPECT_NEAR(device().getMasterMeter(), expected, 1e-6);
        EXPECT_NEAR(device().getCueMeter(), expected, 1e-6);
    }
    EXPECT_EQ(r->master.peak(), 0.0);

    // Back on, the meters follow the mix again.
    device().zem_setInternalMixerMode(true);
    r->render(bufferSize, bufferSize);
    device().idle();
    EXPECT_NEAR(device().getMasterMeter(), 0.5, 1e-6);
}

TEST_F(DeviceCommandsTest, VinylSettingsReachOnlyTheDecksReadingThatChannel)
{
    // Decks 1 and 2 read channel 2, deck 3 channel 0, deck 4 keeps its own channel 3.
    device().zem_setTimecodeChannel(Deck1, 2);
    device().zem_setTimecodeChannel(Deck2, 2);
    device().zem_setTimecodeChannel(Deck3, 0);
    struct Setting
    {
        const char* name;
        std::function<void(Device&, int channel, int value)> set;
        std::function<int(SignalPath&)> get;
        int initial;
    };
    auto leadIn = [](SignalPath& p) {
        // The lead-in shows in the time-code positions: 155 units per lead-in step.
        bool outOfRange = false;
        return (1000 - int(p.correctTimeCodePosition(false, 1000.0, outOfRange))) / 155 - 1;
    };
    const Setting settings[] = {
        {"generation", [](Device& d, int c, int v) { d.zem_setVinylGeneration(c, v); },
         [](SignalPath& p) { return p.getVinylGeneration(); }, 1},
        {"threshold", [](Device& d, int c, int v) { d.zem_setVinylThreshold(c, v); },
         [](SignalPath& p) { return p.getVinylThreshold(); }, 0},
        {"lead-in", [](Device& d, int c, int v) { d.zem_setLeadIn(c, v); }, leadIn, 0},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        s.set(device(), 2, 5);
        const int expected[4] = {5, 5, s.initial, s.initial};
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(s.get(path(EDeck(d))), expected[d]) << "deck " << d + 1;
        // A deck moved to the channel takes its values.
        s.set(device(), 1, 7);
        device().zem_setTimecodeChannel(Deck4, 1);
        EXPECT_EQ(s.get(path(Deck4)), 7);
        device().zem_setTimecodeChannel(Deck4, 3);
        EXPECT_EQ(s.get(path(Deck4)), s.initial) << "channel 3 kept its own value";
    }
    EXPECT_EQ(device().getTimecodeChannel(Deck1), 2);
    EXPECT_EQ(device().getTimecodeChannel(Deck4), 3);
}

TEST_F(DeviceCommandsTest, ATimecodeControlledDeckReadsTheInputPairOfItsChannel)
{
    // Real deck models: the silence rule sets the speed of a deck under vinyl control to
    // 1.0 when its channel's input is missing, and leaves it when the input is there.
    OfflineRender models(rate, bufferSize);
    models.listener->addObserver(&observer);
    Device& d = *models.device;
    TimeStretchableAudioSource* deck = models.deckModel(Deck2);
    ASSERT_NE(deck, nullptr);
    deck->setSpeed(1.3, false, false, false);
    d.zem_setTimecodeChannel(Deck2, 3);
    d.zem_setDeckTimecodeControlled(Deck2, true, false);
    EXPECT_TRUE(d.isTimecodeControlled(Deck2));
    EXPECT_TRUE(d.getSignalPath(Deck2)->isVinylControlled());

    std::vector<float> input(bufferSize, 0.0f), out(bufferSize, 0.0f);
    auto block = [&] {
        float* master[2] = {out.data(), out.data()};
        float* cue[2] = {out.data(), out.data()};
        float* deckOutputs[8] = {};
        float* deckInputs[8] = {};
        const float* deviceInputs[8] = {};
        deviceInputs[6] = deviceInputs[7] = input.data(); // only channel 3 is connected
        int masterDeck = -1;
        double tempo = 120.0, barPhase = 0.0, next16Tempo = -1.0, next16Position = -1.0;
        bool nudging = false;
        d.audio(master, deckOutputs, cue, deckInputs, deviceInputs, bufferSize, masterDeck, tempo, barPhase,
                next16Tempo, next16Position, nudging);
    };
    block();
    EXPECT_EQ(deck->getCurrentSpeed(), 1.3) << "channel 3 has its input";
    d.zem_setTimecodeChannel(Deck2, 0);
    block();
    EXPECT_EQ(deck->getCurrentSpeed(), 1.0) << "channel 0 has none";

    // The idle tick reports the deck's time code with its channel while it wants it.
    observer.clear();
    d.idle();
    EXPECT_EQ(notifications("timecodeInfo"), std::vector<std::string> {"timecodeInfo(0, 0, -1, -1)"});
    d.zem_setDeckTimecodeControlled(Deck2, false, true);
    EXPECT_FALSE(d.getSignalPath(Deck2)->isVinylControlled());
    observer.clear();
    d.idle();
    EXPECT_TRUE(notifications("timecodeInfo").empty());
    models.listener->removeObserver(&observer);
}

TEST_F(DeviceCommandsTest, SettingsForEveryDeckReachAllFour)
{
    device().zem_setSkipProtection(true);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(path(EDeck(d)).getSkipProtection(), 1.0) << "deck " << d + 1;
    device().zem_setSkipProtection(false);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(path(EDeck(d)).getSkipProtection(), 0.0) << "deck " << d + 1;

    device().zem_setSchaffelMode(true);
    EXPECT_TRUE(device().getSchaffelMode());
    device().zem_enableEditAnchors(true);
    const ChannelDevice& asChannelsSeeIt = device();
    EXPECT_TRUE(asChannelsSeeIt.getEditAnchorMode());
    device().zem_enableEditAnchors(false);
    EXPECT_FALSE(asChannelsSeeIt.getEditAnchorMode());

    // A relative vinyl switch from the playback core reaches the controls and the channel.
    observer.clear();
    device().setRelativeVinylMode(Deck3, true);
    EXPECT_TRUE(path(Deck3).isRelativeVinyl());
    EXPECT_EQ(notifications("setRelativeVinylMode").front(), "setRelativeVinylMode(2, true)");
}

TEST_F(DeviceCommandsTest, ARelativeVinylSwitchFromThePlaybackCoreAllocatesNothing)
{
    // The playback core switches on the audio thread.
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        device().setRelativeVinylMode(Deck1, true);
        device().setRelativeVinylMode(Deck1, false);
        device().setRelativeVinylMode(Deck2, true);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
    EXPECT_FALSE(path(Deck1).isRelativeVinyl());
    EXPECT_TRUE(path(Deck2).isRelativeVinyl());
}

TEST_F(DeviceCommandsTest, CommandsForNoSuchDeckOrChannelOrWithNoNumberChangeNothing)
{
    device().zem_setTimecodeChannel(4, 1);
    device().zem_setTimecodeChannel(Deck1, 4);
    device().zem_setTimecodeChannel(-1, 0);
    device().zem_setDeckTimecodeControlled(7, true, true);
    device().zem_setDeckRelativeSpeedMode(-2, true);
    device().zem_setVinylGeneration(4, 9);
    device().zem_setVinylThreshold(-1, 9);
    device().zem_setLeadIn(9, 9);
    device().zem_setCrossfaderInputLeft(EDeck(4), true);
    device().zem_setCrossfaderInputRight(DeckNone, true);
    // Levels that are no number would poison the faders for good.
    deckLevels[Deck1] = {0.5, 0.5};
    device().zem_crossFade(0.0);
    device().zem_setMasterVolume(0.5);
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        device().zem_crossFade(bad);
        device().zem_setMasterVolume(bad);
        device().zem_setPhoneVolume(bad);
    }
    settle();
    EXPECT_NEAR(r->master.left.back(), 0.25, 1e-4);
    EXPECT_TRUE(std::isfinite(r->cue.left.back()));

    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(device().getTimecodeChannel(EDeck(d)), d);
        EXPECT_FALSE(device().isTimecodeControlled(EDeck(d)));
        EXPECT_EQ(path(EDeck(d)).getVinylGeneration(), 1);
    }
    EXPECT_EQ(device().getTimecodeChannel(EDeck(4)), -1);
}

/** Real deck models, with the stretch mode each new deck source was made in. */
struct StretchRecord
{
    std::mutex lock;
    std::vector<std::pair<EDeck, bool>> made;
};
StretchRecord stretchRecord;

zem::refptr<SignalPathSource> makeRecordedDeckSource(double rate, EDeck deck, bool timeStretch,
                                                     EngineListener* listener, ChannelDevice* device)
{
    {
        std::lock_guard<std::mutex> hold(stretchRecord.lock);
        stretchRecord.made.emplace_back(deck, timeStretch);
    }
    return Device::createDeckSource(rate, deck, timeStretch, listener, device);
}

TEST_F(DeviceCommandsTest, ANewTimeStretchModeReloadsEveryLoadedDeckOnTheIdleThread)
{
    TestFolder folder;
    OfflineRender models(rate, bufferSize, &makeRecordedDeckSource);
    const juce::File files[2] = {folder.file("one.wav"), folder.file("two.wav")};
    for (int d = 0; d < 2; ++d) {
        const SyntheticTracks::Track track =
            SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0 + 4 * d, 3.0);
        ASSERT_TRUE(writeWav(files[d], track.left, track.right, rate));
        models.load(EDeck(d), files[d]);
    }
    SignalPathSource* before[4];
    for (int d = 0; d < 4; ++d)
        before[d] = models.device->getSignalPath(EDeck(d))->getDeckSource().get();
    {
        std::lock_guard<std::mutex> hold(stretchRecord.lock);
        stretchRecord.made.clear();
    }

    // The preference changes on a thread that is not the idle thread.
    Property* mode = models.map->getProperty("/Engine/Master/TimeStretchMode");
    std::thread worker([&] { dynamic_cast<StringListTranslator*>(mode->translator())->setCurrentIdx(0); });
    worker.join();
    EXPECT_EQ(models.device->getTimeStretchMode(), 0);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(models.device->getSignalPath(EDeck(d))->getDeckSource().get(), before[d])
            << "nothing is loaded before the idle tick";

    models.timer->process();
    {
        std::lock_guard<std::mutex> hold(stretchRecord.lock);
        const std::vector<std::pair<EDeck, bool>> expected = {{Deck1, false}, {Deck2, false}};
        EXPECT_EQ(stretchRecord.made, expected) << "the two loaded decks, in the new mode";
    }
    for (int d = 0; d < 2; ++d) {
        SignalPath* path = models.device->getSignalPath(EDeck(d));
        EXPECT_NE(path->getDeckSource().get(), before[d]);
        waitUntil([&] { return path->isFullyLoaded(); });
        EXPECT_EQ(path->getFile(), files[d]);
    }
    for (int d = 2; d < 4; ++d)
        EXPECT_EQ(models.device->getSignalPath(EDeck(d))->getDeckSource().get(), before[d]);
}

} // namespace DeviceCommandsTest_cpp
