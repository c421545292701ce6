// The mixer channels at start-up: what they hear while the engine is being built reaches
// no engine, the one notification round afterwards pushes every value, and a saved engine
// state brings back the preferences and the meter mode but none of the channel settings.
#include "controls/base/ControlStates.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "tests/controls/support/MixerHarness.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

namespace MixerStartUpTest_cpp {

using namespace controlstest;

const Tone startUpTone {0.0, 0.1, 1000.0};
constexpr int startUpFrames = 22050;
constexpr int startUpMeasured = 8820;
const double lineLevel = 0.1 / std::sqrt(2.0);

/** The preference and master nodes with the neighbours' properties, listed and unforced
    as their owners register them, so that they are saved and restored. */
struct ListedNeighbours
{
    explicit ListedNeighbours(MixerHarness& m)
    {
        PellorNode* engine = m.h.engineNode.get();
        StateMap* map = m.h.map.get();
        preferences = new PellorNode(engine, "Preferences", map, nullptr);
        engine->addChildNode(preferences.get());
        preferences->registerProperty("EffectsMode", controls::twoState(false, "Default", "Chain"),
                                      controls::kNotObserved, controls::kUnforced, controls::kListed);
        preferences->registerProperty("AutoGain",
                                      StringListTranslator::createInitialState(6, 6, "Off,-1,-2,-3,-4,-5,-6,-7,-8"),
                                      controls::kNotObserved, controls::kUnforced, controls::kListed);
        master = new PellorNode(engine, "Master", map, nullptr);
        engine->addChildNode(master.get());
        master->registerProperty("MeterMode", controls::twoState(false, "Deck Volume", "Master Volume"),
                                 controls::kNotObserved, controls::kUnforced, controls::kListed);
    }

    zem::refptr<PellorNode> preferences;
    zem::refptr<PellorNode> master;
};

TEST(MixerStartUpTest, NothingReachesTheEngineBeforeTheFirstRoundWhichBringsEveryValue)
{
    MixerHarness m(false);
    // Deck 3 is heard (gain and line input), deck 4 is read from the engine's channel.
    m.setButton(2, "Line", true);
    m.setKnob(2, "EqGain", 0.25f);
    m.setButton(3, "GainKill", true);
    m.setButton(3, "Line", true);
    m.setKnob(3, "Volume", 0.3f);
    m.setKnob(3, "EqHigh", 0.25f);
    m.setKnob(3, "EqMid", 0.75f);
    m.setButton(3, "EqLowKill", true);
    m.setButton(3, "PFL", true);
    m.setEffectsMode(true);
    m.setMeterMode(true);
    m.setAutoGain(2);

    m.h.attachDevice();
    // The render device exists now, but every change above was dropped: the engine is at
    // its own start values, and the preferences are not in force.
    SignalPath& heard = m.channel(2);
    SignalPath& read = m.channel(3);
    EXPECT_FALSE(heard.isLineInActive());
    EXPECT_EQ(read.getChannelVolume(), 1.0);
    EXPECT_FALSE(read.isLineInActive());
    EXPECT_FALSE(read.isCueSelected());
    EXPECT_EQ(read.getEqualizer().getHighGain(), 0.0);
    EXPECT_EQ(read.getEqualizer().getMedGain(), 0.0);
    EXPECT_EQ(read.getEqualizer().getLowGain(), 0.0);
    for (int d = 0; d < 4; ++d)
        EXPECT_TRUE(m.channel(d).getEffectsRack().defaultMode());
    EXPECT_LT(m.render(startUpFrames, 2, startUpTone).masterLevel(startUpMeasured), 1e-6) << "no line input yet";
    m.h.listener->setDeckVolumeMeter(1, 0.3);
    EXPECT_EQ(m.meterValue(1, "VolumeMeterCombined"), MixerHarness::shown(0.3)) << "deck mode still";
    const float peak[] = {1.0f};
    m.h.listener->setwaveformInfo(0, 44100, 44100.0);
    m.h.listener->sendWaveformData(0, peak, 1);
    EXPECT_EQ(m.knobValue(0, "EqGain"), 0.5f) << "no automatic gain yet";

    m.h.map->updateObservers();
    // The one round: every property is heard once, and the engine holds them all.
    EXPECT_TRUE(heard.isLineInActive());
    EXPECT_NEAR(decibels(m.render(startUpFrames, 2, startUpTone).masterLevel(startUpMeasured) / lineLevel), -6.0, 0.01)
        << "the gain knob";
    EXPECT_EQ(read.getChannelVolume(), double(0.3f));
    EXPECT_TRUE(read.isLineInActive());
    EXPECT_TRUE(read.isCueSelected());
    EXPECT_EQ(read.getEqualizer().getHighGain(), -13.0);
    EXPECT_EQ(read.getEqualizer().getMedGain(), 3.0);
    EXPECT_LE(read.getEqualizer().getLowGain(), -60.0) << "killed";
    for (int d = 0; d < 4; ++d)
        EXPECT_FALSE(m.channel(d).getEffectsRack().defaultMode()) << "\"Chain\"";
    EXPECT_LT(m.render(startUpFrames, 3, startUpTone).masterLevel(startUpMeasured), 1e-6) << "deck 4 is muted";
    m.h.listener->setDeckVolumeMeter(1, 0.4);
    m.h.listener->setMasterVolumeMeter(0.8);
    EXPECT_EQ(m.meterValue(1, "VolumeMeterCombined"), MixerHarness::shown(0.8)) << "master mode";
    m.h.listener->setwaveformInfo(0, 44100, 44100.0);
    m.h.listener->sendWaveformData(0, peak, 1);
    EXPECT_EQ(m.knobText(0, "EqGain"), "-2.50 dB") << "automatic gain at -2 dB";
}

TEST(MixerStartUpTest, TheChannelsStartAfreshWhateverTheSavedStateHoldsAndThePreferencesComeBack)
{
    enginetest::TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        MixerHarness m(false, false);
        ListedNeighbours neighbours(m);
        m.complete();
        m.setKnob(2, "Volume", 0.3f);
        m.setKnob(2, "EqGain", 0.25f);
        m.setKnob(2, "EqHigh", 0.75f);
        for (const char* name : {"GainKill", "EqHighKill", "Line", "PFL"})
            m.setButton(2, name, true);
        m.setEffectsMode(true);
        m.setMeterMode(true);
        m.setAutoGain(2);
        zem::refptr<StateSerializer> writer(new StateSerializer(m.h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("\"Mixer\"") && text.contains("\"Volume\"")) << "the channel's settings were saved";

    zem::refptr<StateDeSerializer> reader;
    MixerHarness m(false, false, [&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });
    ListedNeighbours neighbours(m);
    m.complete();

    // Forced: the start values, in the properties and in the engine.
    EXPECT_EQ(m.knobValue(2, "Volume"), 1.0f);
    for (const char* name : {"EqGain", "EqHigh"})
        EXPECT_EQ(m.knobValue(2, name), 0.5f) << name;
    for (const char* name : {"GainKill", "EqHighKill", "Line", "PFL"})
        EXPECT_FALSE(m.isOn(2, name)) << name;
    EXPECT_EQ(m.channel(2).getChannelVolume(), 1.0);
    EXPECT_EQ(m.channel(2).getEqualizer().getHighGain(), 0.0);
    EXPECT_FALSE(m.channel(2).isLineInActive());
    EXPECT_FALSE(m.channel(2).isCueSelected());
    m.setButton(2, "Line", true);
    EXPECT_NEAR(m.render(startUpFrames, 2, startUpTone).masterLevel(startUpMeasured), lineLevel, 0.002)
        << "unity gain, not muted";

    // Listed and not forced: restored, and in force from the first round on.
    for (int d = 0; d < 4; ++d)
        EXPECT_FALSE(m.channel(d).getEffectsRack().defaultMode()) << "\"Chain\"";
    m.h.listener->setMasterVolumeMeter(0.8);
    EXPECT_EQ(m.meterValue(1, "VolumeMeterCombined"), MixerHarness::shown(0.8)) << "master mode";
    const float peak[] = {1.0f};
    m.h.listener->setwaveformInfo(0, 44100, 44100.0);
    m.h.listener->sendWaveformData(0, peak, 1);
    EXPECT_EQ(m.knobText(0, "EqGain"), "-2.50 dB") << "automatic gain at -2 dB";
}

TEST(MixerStartUpTest, WithoutTheirOwnersThePreferencesStayOutOfTheWay)
{
    // Neither the preferences nor the master section exist: the channels keep the engine's
    // effect default mode, no automatic gain, and combined meters that follow the deck.
    MixerHarness m(true, false);
    for (int d = 0; d < 4; ++d)
        EXPECT_TRUE(m.channel(d).getEffectsRack().defaultMode());
    const float peak[] = {1.0f};
    m.h.listener->setwaveformInfo(0, 44100, 44100.0);
    m.h.listener->sendWaveformData(0, peak, 1);
    EXPECT_EQ(m.knobValue(0, "EqGain"), 0.5f);
    m.h.listener->setMasterVolumeMeter(0.8);
    m.h.listener->setDeckVolumeMeter(0, 0.3);
    EXPECT_EQ(m.meterValue(0, "VolumeMeterCombined"), MixerHarness::shown(0.3));

    // Registered later, they take effect at once.
    registerMixerNeighbours(m.h.map.get());
    m.setEffectsMode(true);
    EXPECT_FALSE(m.channel(0).getEffectsRack().defaultMode());
    m.h.listener->sendWaveformData(0, peak, 1);
    EXPECT_EQ(m.knobText(0, "EqGain"), "-6.00 dB");
}

} // namespace MixerStartUpTest_cpp
