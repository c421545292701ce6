// The master section's monitoring heard through the real engine, rendered offline: tones
// at the line inputs of deck 3 (cued, its fader closed, so it reaches the headphones
// only) and deck 4 (not cued, fader open, so it reaches the master), both off the
// crossfader. Master volume, headphone volume and cue mix are measured as the gains of
// the master and headphone outputs and set against the laws the engine promises; then
// the split cue, the exclusive and combined cue, the headphone master mode, the meters
// and the limiter indicators as the engine reports them, and the guard.
#include "tests/controls/support/MasterMonitoringHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace MasterMonitoringSoundTest_cpp {

using namespace controlstest;

constexpr int cuedDeck = 2;
constexpr int masterDeck = 3;
constexpr int settleFrames = 4410;  // 0.1 s: the engine's gains ramp over one block
constexpr int measureFrames = 8820; // 0.2 s: whole periods of both tones
const Tone cuedTone {0.0, 0.1, 1000.0};
const Tone masterTone {0.0, 0.1, 1500.0};
const double toneLevel = 0.1 / std::sqrt(2.0);
// The channels' equalisers pass a tone within a few hundredths of a decibel: levels set
// against a tone's nominal level are compared within this share of it. A law's gains are
// measured against the tone at unity, and far closer.
constexpr double channelShare = 0.003;

void expectLevel(double heard, double expected, const char* what = "")
{
    EXPECT_NEAR(heard, expected, channelShare * expected + 1e-6) << what;
}

/** The RMS of each output pair's sides over the measured frames. */
struct Heard
{
    double masterLeft = 0.0;
    double masterRight = 0.0;
    double phonesLeft = 0.0;
    double phonesRight = 0.0;
};

class MasterMonitoringSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int d : {cuedDeck, masterDeck}) {
            h.m.setButton(d, "Line", true);
            h.offTheCrossfader(d);
        }
        h.m.setKnob(cuedDeck, "Volume", 0.0f);
        h.setPfl(cuedDeck, true);
        // The fader just closed ramps down over the next block.
        h.m.render(MasterMonitoringHarness::block, {});
    }

    /** Both tones at unity gain, as the channels deliver them: the cued one in the
        headphones on the cue alone, the other at the master. Leaves both volumes at 1. */
    void measureUnity()
    {
        h.setValue("CueVolume", 1.0f);
        h.setValue("MasterVolume", 1.0f);
        h.setValue("CueMix", 0.0f);
        cueUnity = playCued().phonesLeft;
        masterUnity = playMaster().masterLeft;
        expectLevel(cueUnity, toneLevel, "the cued tone");
        expectLevel(masterUnity, toneLevel, "the master tone");
    }

    Heard play(const std::vector<MixerHarness::Feed>& feeds)
    {
        const MixerOutput out = h.m.render(settleFrames + measureFrames, feeds);
        const int from = settleFrames;
        return {out.master.rms(0, from, measureFrames), out.master.rms(1, from, measureFrames),
                out.cue.rms(0, from, measureFrames), out.cue.rms(1, from, measureFrames)};
    }
    Heard playCued() { return play({{cuedDeck, cuedTone}}); }
    Heard playMaster() { return play({{masterDeck, masterTone}}); }

    MasterMonitoringHarness h;
    double cueUnity = toneLevel;
    double masterUnity = toneLevel;
};

/** One law's point: the property's value and the gain it should give. */
struct GainPoint
{
    float value;
    double gain;
};

/** Prints one measured law as a table, so a run shows the measured points. */
void printTable(const char* title, const std::vector<GainPoint>& points, const std::vector<double>& measured)
{
    std::printf("%s\n  value    law gain  measured\n", title);
    for (size_t i = 0; i < points.size(); ++i)
        std::printf("  %-7.4f  %-8.5f  %.6f\n", double(points[i].value), points[i].gain, measured[i]);
}

TEST_F(MasterMonitoringSoundTest, TheStartLevelsReachTheEngine)
{
    // The gains of -1.5 dB on the master and -2.5 dB in the headphones; the headphones on
    // the cue alone.
    const Heard master = playMaster();
    EXPECT_LT(master.phonesLeft, 1e-6);
    const Heard cued = playCued();
    EXPECT_LT(cued.masterLeft, 1e-6);
    measureUnity();
    EXPECT_NEAR(master.masterLeft / masterUnity, 0.84139514, 1e-4) << "-1.50 dB";
    EXPECT_NEAR(cued.phonesLeft / cueUnity, 0.75, 1e-4) << "-2.50 dB";
}

TEST_F(MasterMonitoringSoundTest, TheMasterVolumeIsTheMastersLinearGain)
{
    const std::vector<GainPoint> points = {
        {1.0f, 1.0}, {0.84139514f, 0.84139514}, {0.5f, 0.5}, {0.25f, 0.25}, {0.1f, 0.1}, {0.0f, 0.0}};
    measureUnity();
    std::vector<double> measured;
    for (const GainPoint& p : points) {
        SCOPED_TRACE(testing::Message() << "MasterVolume " << p.value);
        h.setValue("MasterVolume", p.value);
        const Heard heard = playMaster();
        measured.push_back(heard.masterLeft / masterUnity);
        EXPECT_NEAR(measured.back(), p.gain, 1e-4);
        EXPECT_NEAR(heard.masterRight / masterUnity, p.gain, 1e-4);
    }
    printTable("MasterVolume -> master gain", points, measured);
    h.setValue("MasterVolume", 0.5f);
    EXPECT_EQ(h.text("MasterVolume"), "-6.02 dB");
}

TEST_F(MasterMonitoringSoundTest, TheCueVolumeIsTheHeadphonesLinearGain)
{
    const std::vector<GainPoint> points = {{1.0f, 1.0}, {0.75f, 0.75}, {0.5f, 0.5}, {0.1f, 0.1}, {0.0f, 0.0}};
    measureUnity();
    std::vector<double> measured;
    for (const GainPoint& p : points) {
        SCOPED_TRACE(testing::Message() << "CueVolume " << p.value);
        h.setValue("CueVolume", p.value);
        const Heard heard = playCued();
        measured.push_back(heard.phonesLeft / cueUnity);
        EXPECT_NEAR(measured.back(), p.gain, 1e-4);
        EXPECT_NEAR(heard.phonesRight / cueUnity, p.gain, 1e-4);
        EXPECT_LT(heard.masterLeft, 1e-6) << "the cue stays out of the master";
    }
    printTable("CueVolume -> headphone gain", points, measured);
    // The master volume does not reach the cue.
    h.setValue("CueVolume", 1.0f);
    h.setValue("MasterVolume", 0.25f);
    EXPECT_NEAR(playCued().phonesLeft / cueUnity, 1.0, 1e-4);
}

TEST_F(MasterMonitoringSoundTest, TheCueMixFadesTheCueAndBringsInTheMaster)
{
    // The cue along sqrt(1 - mix); the master rising along 1 - sqrt(1 - 2 mix) to full
    // level at the middle. The headphones hear the master after its volume.
    measureUnity();
    h.setValue("MasterVolume", 0.5f);
    struct MixPoint
    {
        float mix;
        double cue;
        double master;
    };
    const MixPoint points[] = {{0.0f, 1.0, 0.0},
                               {0.1f, std::sqrt(0.9), 1.0 - std::sqrt(0.8)},
                               {0.25f, std::sqrt(0.75), 1.0 - std::sqrt(0.5)},
                               {0.5f, std::sqrt(0.5), 1.0},
                               {0.75f, 0.5, 1.0},
                               {1.0f, 0.0, 1.0}};
    std::vector<GainPoint> cueLaw, masterLaw;
    std::vector<double> cueMeasured, masterMeasured;
    for (const MixPoint& p : points) {
        SCOPED_TRACE(testing::Message() << "CueMix " << p.mix);
        h.setValue("CueMix", p.mix);
        const Heard cued = playCued();
        const Heard master = playMaster();
        cueLaw.push_back({p.mix, p.cue});
        cueMeasured.push_back(cued.phonesLeft / cueUnity);
        masterLaw.push_back({p.mix, p.master});
        masterMeasured.push_back(master.phonesLeft / master.masterLeft);
        EXPECT_NEAR(cueMeasured.back(), p.cue, 1e-4);
        EXPECT_NEAR(masterMeasured.back(), p.master, 1e-4);
        EXPECT_NEAR(master.masterLeft / masterUnity, 0.5, 1e-4) << "the master itself stays";
    }
    printTable("CueMix -> cue gain in the headphones", cueLaw, cueMeasured);
    printTable("CueMix -> master gain in the headphones", masterLaw, masterMeasured);
}

TEST_F(MasterMonitoringSoundTest, ASplitCuePutsTheCueLeftAndTheMasterRight)
{
    measureUnity();
    h.setValue("CueMix", 0.25f);
    const double cueGain = std::sqrt(0.75);

    h.toggle("CueSplit", true);
    Heard cued = playCued();
    EXPECT_NEAR(cued.phonesLeft / cueUnity, cueGain, 1e-4);
    EXPECT_LT(cued.phonesRight, 1e-6);
    Heard master = playMaster();
    EXPECT_LT(master.phonesLeft, 1e-6);
    EXPECT_NEAR(master.phonesRight / masterUnity, 1.0 - cueGain, 1e-4);
    EXPECT_NEAR(master.masterLeft / masterUnity, 1.0, 1e-4) << "the master output stays whole";

    // Mixed again: both ears hear both.
    h.toggle("CueSplit", false);
    cued = playCued();
    EXPECT_NEAR(cued.phonesLeft / cueUnity, cueGain, 1e-4);
    EXPECT_NEAR(cued.phonesRight / cueUnity, cueGain, 1e-4);
    master = playMaster();
    EXPECT_NEAR(master.phonesLeft / masterUnity, 1.0 - std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(master.phonesRight / masterUnity, 1.0 - std::sqrt(0.5), 1e-4);
}

TEST_F(MasterMonitoringSoundTest, TheHeadphonesHearOnlyTheExclusiveCue)
{
    h.setValue("CueVolume", 1.0f);
    h.m.setKnob(masterDeck, "Volume", 0.0f);
    const std::vector<MixerHarness::Feed> both = {{cuedDeck, cuedTone}, {masterDeck, Tone {0.0, 0.3, 1500.0}}};
    const double loudLevel = 0.3 / std::sqrt(2.0);

    // Exclusive: cueing deck 4 takes deck 3 out of the headphones; one source at full level.
    h.setPfl(masterDeck, true);
    expectLevel(play(both).phonesLeft, loudLevel);

    // Not exclusive: both, each about 3 dB down.
    h.setCueExclusive(false);
    h.setPfl(cuedDeck, true);
    const double down3 = std::pow(10.0, -3.0 / 20.0);
    expectLevel(play(both).phonesLeft, down3 * std::hypot(toneLevel, loudLevel));
}

TEST_F(MasterMonitoringSoundTest, TheCombinedPflCuesTheSideDeckAtItsMix)
{
    h.setValue("CueVolume", 1.0f);
    h.m.setKnob(masterDeck, "Volume", 0.0f);
    h.setDeckSwitch(true, cuedDeck);
    h.setDeckSwitch(false, masterDeck);
    const std::vector<MixerHarness::Feed> both = {{cuedDeck, cuedTone}, {masterDeck, Tone {0.0, 0.3, 1500.0}}};
    const double loudLevel = 0.3 / std::sqrt(2.0);

    h.setValue("CombinedPFL", 0.25f);
    expectLevel(play(both).phonesLeft, std::sqrt(0.75) * toneLevel, "deck 3 at mix 0.25");
    h.setValue("CombinedPFL", 0.9f);
    expectLevel(play(both).phonesLeft, std::sqrt(0.9) * loudLevel, "deck 4 at mix 0.1");

    // The headphone master mode hears the master alone (both faders closed: silence).
    h.toggle("HeadPhoneMasterMode", true);
    EXPECT_LT(play(both).phonesLeft, 1e-6);
    h.m.setKnob(masterDeck, "Volume", 1.0f);
    expectLevel(play(both).phonesLeft, h.value("MasterVolume") * loudLevel);
}

TEST_F(MasterMonitoringSoundTest, TheMetersShowTheOutputsPeaks)
{
    h.setValue("MasterVolume", 1.0f);
    h.setValue("CueVolume", 1.0f);
    const float tolerance = 1.5f / 255.0f;
    const std::vector<MixerHarness::Feed> feeds = {{cuedDeck, Tone {0.0, 0.4, 1000.0}},
                                                   {masterDeck, Tone {0.0, 0.6, 1500.0}}};
    play(feeds);
    // A meter holds the loudest peak since the last tick and falls by a step per tick:
    // tick until the onset has gone.
    for (int tick = 0; tick < 40; ++tick)
        h.m.render(MasterMonitoringHarness::block, feeds);
    EXPECT_NEAR(h.meter("MasterMeter"), 0.6f, tolerance);
    EXPECT_NEAR(h.meter("CueMeter"), 0.4f, tolerance);

    // Silence: each meter falls by the engine's decay step per tick, down to nothing.
    for (int tick = 0; tick < 40; ++tick)
        h.m.render(MasterMonitoringHarness::block, {});
    EXPECT_EQ(h.meter("MasterMeter"), 0.0f);
    EXPECT_EQ(h.meter("CueMeter"), 0.0f);
}

TEST_F(MasterMonitoringSoundTest, TheLimiterIndicatorsLightWhileTheEngineLimits)
{
    h.setValue("MasterVolume", 1.0f);
    h.setValue("CueVolume", 1.0f);
    const Tone loud {0.0, 1.5, 1000.0};

    play({{masterDeck, loud}});
    EXPECT_TRUE(h.on("MasterLimiter"));
    EXPECT_FALSE(h.on("CueLimiter"));
    play({{masterDeck, masterTone}});
    EXPECT_FALSE(h.on("MasterLimiter"));

    play({{cuedDeck, loud}});
    EXPECT_TRUE(h.on("CueLimiter"));
    EXPECT_FALSE(h.on("MasterLimiter"));
    play({{cuedDeck, cuedTone}});
    EXPECT_FALSE(h.on("CueLimiter"));
}

TEST_F(MasterMonitoringSoundTest, TheMeterModeChangesNothingInTheEngine)
{
    h.setValue("CueMix", 0.3f);
    const std::vector<MixerHarness::Feed> feeds = {{cuedDeck, cuedTone}, {masterDeck, masterTone}};
    const Heard before = play(feeds);
    h.toggle("MeterMode", true);
    const Heard after = play(feeds);
    EXPECT_NEAR(after.masterLeft, before.masterLeft, 1e-6);
    EXPECT_NEAR(after.phonesLeft, before.phonesLeft, 1e-6);
}

// ---------------------------------------------------------------------------------------
// Guard

TEST(MasterMonitoringGuardTest, NoLevelReachesTheEngineBeforeItExistsNorWithAFlagChange)
{
    MasterMonitoringHarness h(false);
    // Set while the engine has no render device: dropped.
    h.setValue("MasterVolume", 0.5f);
    h.attachEngineWithoutRound();
    h.m.setButton(masterDeck, "Line", true);
    h.offTheCrossfader(masterDeck);
    const auto masterGain = [&] {
        const MixerOutput out = h.m.render(settleFrames + measureFrames, masterDeck, masterTone);
        return out.master.rms(0, settleFrames, measureFrames);
    };
    const double unity = masterGain();
    expectLevel(unity, toneLevel, "the engine's own start gain");
    // A flag change (type 5 and above) is no move of the fader; a snapshot's (4) is.
    h.setValue("MasterVolume", 0.25f, 5);
    EXPECT_NEAR(masterGain() / unity, 1.0, 1e-4);
    h.setValue("MasterVolume", 0.3f, 4);
    EXPECT_NEAR(masterGain() / unity, 0.3, 1e-4);
}

} // namespace MasterMonitoringSoundTest_cpp
