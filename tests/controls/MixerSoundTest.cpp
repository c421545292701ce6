// The mixer channel heard through the real engine, rendered offline: a tone at the third
// deck's line input (a deck on neither crossfader side, so the master carries it as the
// channel leaves it), the channel's properties moved as a skin moves them, and the gains
// the master and the headphones show measured against the laws the knobs display. Also
// the meters and the clip indicator as the engine's idle tick reports them, and the
// automatic gain as a track loads on the deck's loading thread.
#include "tests/controls/support/MixerHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace MixerSoundTest_cpp {

using namespace controlstest;

constexpr int deck = 2;
// Long enough for the equaliser's filters to settle after a change; the measured part
// holds whole periods of the lowest tone.
constexpr int settleFrames = 13230; // 0.3 s
constexpr int measureFrames = 8820; // 0.2 s: eight periods of 40 Hz

// Tones inside the three bands (crossovers 250 Hz and 5 kHz by default), and one for
// level checks. Quiet enough to stay below the master limiter at +12 dB.
const Tone lowTone {0.0, 0.1, 40.0};
const Tone middleTone {0.0, 0.1, 1118.0};
const Tone highTone {0.0, 0.1, 16000.0};
const Tone testTone {0.0, 0.1, 1000.0};

class MixerSoundTest : public ::testing::Test
{
protected:
    void SetUp() override { m.setButton(deck, "Line", true); }

    double level(const Tone& tone) { return m.masterLevel(deck, tone, settleFrames, measureFrames); }

    MixerHarness m;
};

TEST_F(MixerSoundTest, TheFaderScalesTheChannelByItsPosition)
{
    const double unity = level(testTone);
    ASSERT_NEAR(unity, 0.1 / std::sqrt(2.0), 0.002) << "the line input at unity";
    for (float position : {0.5f, 0.25f, 0.1f, 0.0f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "fader at " << position);
        m.setKnob(deck, "Volume", position);
        EXPECT_NEAR(level(testTone) / unity, position, 1e-4);
    }
}

TEST_F(MixerSoundTest, TheGainKnobScalesTheChannelByTheDecibelsItShows)
{
    const double unity = level(testTone);
    struct Point
    {
        float position;
        double dB;
        const char* shown;
    };
    const Point points[] = {{0.0f, -12.0, "-12.00 dB"},
                            {0.25f, -6.0, "-6.00 dB"},
                            {0.75f, 6.0, "6.00 dB"},
                            {1.0f, 12.0, "12.00 dB"},
                            {0.5f, 0.0, "0.00 dB"}};
    for (const Point& p : points) {
        SCOPED_TRACE(testing::Message() << "gain at " << p.position);
        m.setKnob(deck, "EqGain", p.position);
        EXPECT_EQ(m.knobText(deck, "EqGain"), p.shown);
        EXPECT_NEAR(decibels(level(testTone) / unity), p.dB, 0.01);
    }
}

TEST_F(MixerSoundTest, EachBandKnobScalesItsBandByTheDecibelsItShows)
{
    struct Band
    {
        const char* knob;
        Tone tone;
    };
    const Band bands[] = {{"EqLow", lowTone}, {"EqMid", middleTone}, {"EqHigh", highTone}};
    struct Point
    {
        float position;
        double dB;
    };
    // Down to -26 dB below the centre, up to +6 dB above it.
    const Point points[] = {{0.0f, -26.0}, {0.25f, -13.0}, {0.75f, 3.0}, {1.0f, 6.0}, {0.5f, 0.0}};
    for (const Band& band : bands) {
        const double unity = level(band.tone);
        for (const Point& p : points) {
            SCOPED_TRACE(testing::Message() << band.knob << " at " << p.position);
            m.setKnob(deck, band.knob, p.position);
            EXPECT_NEAR(decibels(level(band.tone) / unity), p.dB, 0.75);
        }
    }
}

TEST_F(MixerSoundTest, AKillSilencesItsBandAndLeavesTheOthers)
{
    struct Band
    {
        const char* kill;
        Tone tone;
    };
    const Band bands[] = {{"EqLowKill", lowTone}, {"EqMidKill", middleTone}, {"EqHighKill", highTone}};
    double unity[3];
    for (int b = 0; b < 3; ++b)
        unity[b] = level(bands[b].tone);
    for (const Band& killed : bands) {
        m.setButton(deck, killed.kill, true);
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE(testing::Message() << killed.kill << ", tone of " << bands[b].kill);
            const double dB = decibels(level(bands[b].tone) / unity[b]);
            if (&bands[b] == &killed)
                EXPECT_LT(dB, -40.0);
            else
                EXPECT_NEAR(dB, 0.0, 0.5);
        }
        m.setButton(deck, killed.kill, false);
    }
}

TEST_F(MixerSoundTest, MuteSilencesTheChannelAndReleasingItReturnsToTheGain)
{
    m.setKnob(deck, "EqGain", 0.25f);
    const double before = level(testTone);
    m.setButton(deck, "GainKill", true);
    EXPECT_LT(level(testTone), 1e-6);
    m.setButton(deck, "GainKill", false);
    EXPECT_NEAR(level(testTone), before, 1e-6);
}

TEST_F(MixerSoundTest, TheLineInputIsHeardOnlyWhileLineIsOn)
{
    // No track on the deck: without the line input the channel plays silence.
    m.setButton(deck, "Line", false);
    EXPECT_LT(level(testTone), 1e-6);
    m.setButton(deck, "Line", true);
    EXPECT_NEAR(level(testTone), 0.1 / std::sqrt(2.0), 0.002);
    // Another deck's line input does not carry this deck's input.
    m.setButton(deck, "Line", false);
    m.setButton(deck + 1, "Line", true);
    EXPECT_LT(level(testTone), 1e-6);
}

TEST_F(MixerSoundTest, PreFaderListeningSendsTheChannelToTheHeadphonesBeforeTheFader)
{
    // The headphones start at the cue alone: only cued channels are heard there.
    m.setKnob(deck, "Volume", 0.0f);
    m.setKnob(deck, "EqGain", 0.25f); // -6 dB
    const double gainAt6 = std::pow(10.0, -6.0 / 20.0);
    struct Case
    {
        bool pfl;
        double headphones;
    };
    const Case cases[] = {{true, 0.1 / std::sqrt(2.0) * gainAt6}, {false, 0.0}, {true, 0.1 / std::sqrt(2.0) * gainAt6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "PFL " << c.pfl);
        m.setButton(deck, "PFL", c.pfl);
        const MixerOutput out = m.render(settleFrames + measureFrames, deck, testTone);
        EXPECT_LT(out.masterLevel(measureFrames), 1e-6) << "the fader is closed";
        EXPECT_NEAR(out.cueLevel(measureFrames), c.headphones, 0.002);
    }
}

// ---------------------------------------------------------------------------------------
// Meters and clip indicator from the engine's idle tick

TEST_F(MixerSoundTest, TheMetersShowTheChannelAfterItsFader)
{
    const Tone loud {0.0, 0.5, 1000.0};
    m.render(settleFrames, deck, loud);
    // The level is the block's peak, rounded to hundredths; a meter holds it as a byte.
    const float tolerance = 1.5f / 255.0f;
    EXPECT_NEAR(m.meterValue(deck, "VolumeMeter"), 0.5f, tolerance);
    EXPECT_NEAR(m.meterValue(deck, "VolumeMeterCombined"), 0.5f, tolerance);
    EXPECT_EQ(m.meterValue(deck + 1, "VolumeMeter"), 0.0f) << "another deck's meter";

    m.setKnob(deck, "Volume", 0.5f);
    // The meter falls by its decay step per tick: tick until it reaches the new level.
    for (int tick = 0; tick < 20; ++tick)
        m.render(MixerHarness::block, deck, loud);
    EXPECT_NEAR(m.meterValue(deck, "VolumeMeter"), 0.25f, tolerance);
    EXPECT_NEAR(m.meterValue(deck, "VolumeMeterCombined"), 0.25f, tolerance);
}

TEST_F(MixerSoundTest, InMasterModeTheCombinedMeterShowsTheMasterAlsoWhenOneDeckPlaysAlone)
{
    // One deck alone: once the master meter has fallen from the onset to the steady level,
    // master and deck levels are the same number at every tick. The deck meter's last
    // level must not keep the master level from the combined meter.
    m.setMeterMode(true);
    const Tone loud {0.0, 0.5, 1000.0};
    const auto settle = [&](const std::vector<MixerHarness::Feed>& feeds) {
        m.render(settleFrames, feeds);
        // The master meter holds the loudest peak since the last tick and falls by a
        // step per tick.
        for (int tick = 0; tick < 20; ++tick)
            m.render(MixerHarness::block, feeds);
    };
    settle({{deck, loud}});
    const float tolerance = 1.5f / 255.0f;
    EXPECT_NEAR(m.meterValue(deck, "VolumeMeter"), 0.5f, tolerance);
    EXPECT_NEAR(m.meterValue(deck, "VolumeMeterCombined"), 0.5f, tolerance);
    for (int d : {0, 1, 3})
        EXPECT_NEAR(m.meterValue(d, "VolumeMeterCombined"), 0.5f, tolerance) << "deck " << d + 1;

    // Two decks: the combined meters show their sum, each deck meter its own deck.
    m.setButton(deck + 1, "Line", true);
    m.setKnob(deck + 1, "Volume", 0.4f);
    settle({{deck, loud}, {deck + 1, loud}});
    EXPECT_NEAR(m.meterValue(deck + 1, "VolumeMeter"), 0.2f, tolerance);
    EXPECT_NEAR(m.meterValue(deck + 1, "VolumeMeterCombined"), 0.7f, tolerance);
    EXPECT_NEAR(m.meterValue(deck, "VolumeMeterCombined"), 0.7f, tolerance);

    // Back in deck mode each combined meter shows its own deck again.
    m.setMeterMode(false);
    m.render(MixerHarness::block, {{deck, loud}, {deck + 1, loud}});
    EXPECT_NEAR(m.meterValue(deck, "VolumeMeterCombined"), 0.5f, tolerance);
    EXPECT_NEAR(m.meterValue(deck + 1, "VolumeMeterCombined"), 0.2f, tolerance);
}

TEST_F(MixerSoundTest, TheClipIndicatorLightsWhileTheChannelGoesAboveFullScale)
{
    const Tone loud {0.0, 0.5, 1000.0};
    m.render(settleFrames, deck, loud);
    EXPECT_FALSE(m.isOn(deck, "VolumeClipped"));
    m.setKnob(deck, "EqGain", 1.0f); // +12 dB: a peak of 2
    m.render(MixerHarness::block * 4, deck, loud);
    EXPECT_TRUE(m.isOn(deck, "VolumeClipped"));
    EXPECT_EQ(m.meterValue(deck, "VolumeMeter"), 1.0f) << "held at full scale";
    EXPECT_FALSE(m.isOn(deck + 1, "VolumeClipped"));
    m.setKnob(deck, "EqGain", 0.5f);
    m.render(MixerHarness::block * 4, deck, loud);
    EXPECT_FALSE(m.isOn(deck, "VolumeClipped"));

    // Silence after clipping: the engine reports no level, and the indicator holds.
    m.setKnob(deck, "EqGain", 1.0f);
    m.render(MixerHarness::block * 4, deck, loud);
    ASSERT_TRUE(m.isOn(deck, "VolumeClipped"));
    m.setButton(deck, "GainKill", true);
    m.render(settleFrames, deck, loud);
    EXPECT_TRUE(m.isOn(deck, "VolumeClipped"));
}

// ---------------------------------------------------------------------------------------
// Automatic gain as tracks load

/** A square wave of the given height, whose waveform levels (block RMS) are that height. */
void writeSquareTrack(const juce::File& file, float height, double seconds)
{
    const int frames = int(seconds * MixerHarness::rate);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = (i / 220) % 2 == 0 ? height : -height; // about 100 Hz
    ASSERT_TRUE(enginetest::writeWav(file, samples, samples, MixerHarness::rate));
}

TEST_F(MixerSoundTest, AutomaticGainLevelsEachTrackAsItLoads)
{
    enginetest::TestFolder folder;
    writeSquareTrack(folder.file("loud.wav"), 0.8f, 3.0);
    writeSquareTrack(folder.file("quiet.wav"), 0.25f, 3.0);
    const double unity = level(testTone);

    // "AutoGain" "-6" (the preference's start value).
    m.h.loadThroughTrackName(deck, folder.file("loud.wav"));
    EXPECT_FLOAT_EQ(m.knobValue(deck, "EqGain"), 0.3125f);
    EXPECT_EQ(m.knobText(deck, "EqGain"), "-4.50 dB");
    EXPECT_NEAR(decibels(level(testTone) / unity), -4.5, 0.01) << "the engine's gain follows the knob";

    // The next track is levelled on its own, not on the loudest level so far.
    m.h.loadThroughTrackName(deck, folder.file("quiet.wav"));
    EXPECT_FLOAT_EQ(m.knobValue(deck, "EqGain"), 1.0f);
    EXPECT_NEAR(decibels(level(testTone) / unity), 12.0, 0.01);

    // Off: a loaded track leaves the knob where the user put it.
    m.setAutoGain(0);
    m.setKnob(deck, "EqGain", 0.5f);
    m.h.loadThroughTrackName(deck, folder.file("loud.wav"));
    EXPECT_FLOAT_EQ(m.knobValue(deck, "EqGain"), 0.5f);
    EXPECT_FLOAT_EQ(m.knobValue(deck + 1, "EqGain"), 0.5f) << "another deck";
}

} // namespace MixerSoundTest_cpp
