// The master section's engine-wide settings heard in the real engine's offline render: the
// metronome's click in the headphones, the master limiter only in normal quality, the
// equaliser crossovers a saved state brings back deciding which band a kill removes, the
// kill depth, the scratch power cut, time stretching swapped under a loaded deck, a
// loaded track announced to the deck controls, and effect units reading their tuning.
#include "engine/api/MixerChannelWrapper.h"
#include "engine/effects/Flanger.h"
#include "engine/mixer/Equalizer.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/utils/EffectNames.h"
#include "tests/controls/support/MasterQualityHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace MasterQualityRenderTest_cpp {

using namespace controlstest;

constexpr double kRate = MasterQualityHarness::rate;
constexpr int kSecond = int(kRate);

/** A WAV of a steady sine on both sides. */
juce::File writeTone(const enginetest::TestFolder& folder, const char* name, double hz, double amplitude,
                     double seconds)
{
    std::vector<float> samples(size_t(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate));
    const juce::File file = folder.file(name);
    EXPECT_TRUE(enginetest::writeWav(file, samples, samples, kRate));
    return file;
}

/** The frames where a click starts in signal: the first loud sample after a quiet stretch. */
std::vector<int> clickStarts(const std::vector<float>& signal)
{
    constexpr float loud = 0.05f;
    constexpr int quietFrames = 4410;
    std::vector<int> starts;
    int quiet = quietFrames;
    for (int k = 0; k < int(signal.size()); ++k) {
        if (std::fabs(signal[size_t(k)]) < loud) {
            ++quiet;
            continue;
        }
        if (quiet >= quietFrames)
            starts.push_back(k);
        quiet = 0;
    }
    return starts;
}

/** The level change in dB from before to after. */
double dropOf(double before, double after)
{
    return 20.0 * std::log10(before / after);
}

TEST(MasterQualityRenderTest, TheMetronomeClicksOnEveryBeatInTheHeadphonesWhileItIsOn)
{
    enginetest::TestFolder folder;
    const juce::File click = writeTone(folder, "click.wav", 1000.0, 0.5, 0.05);
    MasterQualityHarness q;
    EXPECT_EQ(clickStarts(q.render(kSecond).cue.left).size(), 0u) << "silent before";

    q.startMetronome(click);
    const MixerOutput on = q.render(4 * kSecond);
    const std::vector<int> starts = clickStarts(on.cue.left);
    ASSERT_GE(starts.size(), 7u) << "a beat every half second";
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i] - starts[i - 1], kSecond / 2, MasterQualityHarness::block) << "click " << i;
    EXPECT_LT(on.master.peak(), 1e-6) << "the click is for the headphones only";

    q.toggle("Metronome", false);
    q.render(MasterQualityHarness::block);
    EXPECT_LT(q.render(2 * kSecond).cue.peak(), 1e-6) << "silent again once off";
}

TEST(MasterQualityRenderTest, EconomyLetsTheMasterPastTheLimiterAndNormalQualityLimitsIt)
{
    MasterQualityHarness q;
    q.m.setButton(0, "Line", true);
    // Far above full scale at the master, even after the crossfader and the master volume.
    const MasterQualityHarness::Feed loud {0, {0.0, 2.5, 440.0}};
    const auto lastPeak = [&] {
        const MixerOutput out = q.render(kSecond, {loud});
        enginetest::StereoSignal tail;
        tail.left.assign(out.master.left.end() - kSecond / 2, out.master.left.end());
        tail.right.assign(out.master.right.end() - kSecond / 2, out.master.right.end());
        return tail.peak();
    };

    EXPECT_LT(lastPeak(), 1.0) << "\"NORMAL\": limited";
    q.toggle("Quality", false);
    EXPECT_GT(lastPeak(), 1.2) << "\"ECONOMY\": no limiter";
    q.toggle("Quality", true);
    EXPECT_LT(lastPeak(), 1.0) << "limited again";
}

TEST(MasterQualityRenderTest, TheCrossoversASavedStateBringsBackMoveWhatAKillRemoves)
{
    struct Case
    {
        const char* setting;
        float value;
        double crossover;
        const char* kill;
        double hz;
        bool removedAtFirst;
    };
    // 2236 Hz lies in the middle band until the high crossover comes down to 1000 Hz;
    // 100 Hz lies in the low band until the low crossover goes down to 20 Hz.
    const Case cases[] = {
        {"HighEqFrequency", 0.0f, 1000.0, "EqHighKill", 2236.0, false},
        {"LowEqFrequency", 0.0f, 20.0, "EqLowKill", 100.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        enginetest::TestFolder folder;
        const QString file = folder.path() + "/PellorEngineState.xml";
        const MasterQualityHarness::Feed tone {0, {0.0, 0.1, c.hz}};
        const auto killDrop = [&](MasterQualityHarness& q) {
            q.m.setButton(0, "Line", true);
            const double open = q.render(kSecond / 2, {tone}).masterLevel(kSecond / 4);
            q.m.setButton(0, c.kill, true);
            const double killed = q.render(kSecond / 2, {tone}).masterLevel(kSecond / 4);
            q.m.setButton(0, c.kill, false);
            return dropOf(open, killed);
        };
        {
            MasterQualityHarness q;
            EXPECT_EQ(c.removedAtFirst, killDrop(q) > 15.0) << "drop " << killDrop(q) << " dB";
            q.setValue(c.setting, c.value);
            zem::refptr<StateSerializer> writer(new StateSerializer(q.m.h.map.get()));
            ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
        }
        zem::refptr<StateDeSerializer> reader;
        MasterQualityHarness q(true, [&](StateMap* map) {
            reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        });
        const Equalizer& eq = q.m.channel(0).getEqualizer();
        EXPECT_FLOAT_EQ(
            float(std::string(c.setting) == "HighEqFrequency" ? eq.getHighFrequency() : eq.getLowFrequency()),
            float(c.crossover));
        const double drop = killDrop(q);
        EXPECT_EQ(!c.removedAtFirst, drop > 15.0) << "drop " << drop << " dB";
    }
}

TEST(MasterQualityRenderTest, AKillTakesTheDepthSetWhenItGoesOn)
{
    MasterQualityHarness q;
    q.m.setButton(0, "Line", true);
    // In the middle of the middle band; the other bands still leak a little of it, so only
    // the shallow depths are heard exactly.
    const MasterQualityHarness::Feed tone {0, {0.0, 0.1, 1000.0}};
    const double open = q.render(kSecond / 2, {tone}).masterLevel(kSecond / 4);
    const auto heardDrop = [&] { return dropOf(open, q.render(kSecond / 2, {tone}).masterLevel(kSecond / 4)); };
    struct Case
    {
        float value;
        float depth;
        bool heardExactly;
    };
    const Case cases[] = {{1.0f, 20.0f, true}, {0.8f, 30.0f, true}, {0.4f, 50.0f, false}, {0.0f, 70.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        q.setValue("MediumKillAttenuation", c.value);
        q.m.setButton(0, "EqMidKill", true);
        EXPECT_FLOAT_EQ(float(q.m.channel(0).getEqualizer().getMedGain()), -c.depth);
        const double drop = heardDrop();
        if (c.heardExactly) {
            EXPECT_NEAR(drop, c.depth, 1.5);
        } else {
            EXPECT_GT(drop, 35.0);
        }
        q.m.setButton(0, "EqMidKill", false);
    }
    // The depth is read as the kill goes on: a change while killed waits for the next kill.
    q.setValue("MediumKillAttenuation", 1.0f);
    q.m.setButton(0, "EqMidKill", true);
    q.setValue("MediumKillAttenuation", 0.0f);
    EXPECT_NEAR(heardDrop(), 20.0, 1.5);
    q.m.setButton(0, "EqMidKill", false);
    q.m.setButton(0, "EqMidKill", true);
    EXPECT_GT(heardDrop(), 35.0);
}

TEST(MasterQualityRenderTest, APlayingDeckBelowThePowerCutThresholdFadesOutAtTheDecreaseTime)
{
    enginetest::TestFolder folder;
    const juce::File track = writeTone(folder, "tone.wav", 1000.0, 0.25, 20.0);
    MasterQualityHarness q;
    q.m.h.loadThroughTrackName(0, track);
    // Key lock off: the record's speed is the playback speed, which the power cut watches
    // (with key lock the time stretcher keeps it at normal).
    q.m.h.commands(0).setLock(true);
    q.m.h.commands(0).play();
    q.m.h.commands(0).setSpeed(0.9, false, false);
    const auto level = [&] {
        q.m.h.waitUntilResident(0);
        return q.render(MasterQualityHarness::block * 4).masterLevel(MasterQualityHarness::block);
    };
    q.render(kSecond / 4);
    const double playing = level();
    ASSERT_GT(playing, 0.05);

    // Nine tenths of the normal speed is well above the threshold of 0.05.
    q.render(kSecond / 2);
    EXPECT_NEAR(level() / playing, 1.0, 0.05);

    // Above nine tenths, the deck is cut: its level halves every 0.2 s.
    q.setValue("PowerCutDecreaseTime", 0.2f);
    q.setValue("PowerCutSpeedThreshold", 0.95f);
    const double first = level();
    const int blocks = int(0.2 * kRate) / MasterQualityHarness::block;
    for (int b = 0; b < blocks - 4; ++b)
        q.render(MasterQualityHarness::block);
    const double second = level();
    EXPECT_NEAR(second / first, 0.5, 0.05);

    // Back below the threshold the deck returns.
    q.setValue("PowerCutSpeedThreshold", 0.05f);
    q.render(kSecond / 4);
    EXPECT_NEAR(level() / playing, 1.0, 0.05);
}

TEST(MasterQualityRenderTest, ChangingTheTimeStretchModeReloadsTheLoadedDecksOnly)
{
    enginetest::TestFolder folder;
    const juce::File track = folder.file("drums.wav");
    writeDrumTrack(track, 120.0, 8.0);
    MasterQualityHarness q;
    EXPECT_EQ(q.device().getTimeStretchMode(), 1);
    q.m.h.loadThroughTrackName(0, track);
    ASSERT_EQ(q.made.of(0).back(), true) << "loaded with \"Elastique Transient\"";
    const size_t deck2Sources = q.made.of(1).size();

    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const size_t before = q.made.of(0).size();
        q.select("TimeStretchMode", mode);
        EXPECT_EQ(q.device().getTimeStretchMode(), mode);
        ASSERT_EQ(q.made.of(0).size(), before + 1) << "a new source for the loaded deck";
        EXPECT_EQ(q.made.of(0).back(), mode == 1);
        enginetest::waitUntil([&] {
            q.m.h.idle();
            return q.m.h.model(0).isFullyLoaded();
        });
        EXPECT_EQ(q.m.h.model(0).getFile(), track) << "the same track, loaded again";
        EXPECT_EQ(q.made.of(1).size(), deck2Sources) << "a deck without a track keeps its source";
    }
}

TEST(MasterQualityRenderTest, ALoadedTrackIsAnnouncedWithItsTempo)
{
    enginetest::TestFolder folder;
    const juce::File track = folder.file("drums.wav");
    writeDrumTrack(track, 120.0, 8.0);
    MasterQualityHarness q;
    q.m.h.loadThroughTrackName(1, track);
    // The loader announces the track just after it reports the load.
    QString announced;
    enginetest::waitUntil([&] {
        announced = q.masterTranslator<StringTranslator>("ChangedMetaDataFile")->string();
        return !announced.isEmpty();
    });
    const QString path = QString::fromStdString(track.getFullPathName().toStdString());
    ASSERT_TRUE(announced.endsWith("/" + path)) << announced.toStdString();
    bool number = false;
    const double tempo = announced.left(announced.size() - path.size() - 1).toDouble(&number);
    EXPECT_TRUE(number) << announced.toStdString();
    EXPECT_NEAR(tempo, 120.0, 1.0);
}

TEST(MasterQualityRenderTest, AFlangerReadsItsFeedbackLimitsFromTheMasterSection)
{
    MasterQualityHarness q;
    q.m.h.wrapper->mixerChannel(0)->setEffect(0, pellorNameForEffectType(2).toUtf8().constData());
    auto* flanger = dynamic_cast<Flanger*>(q.m.channel(0).getEffectsRack().slotValues(0).effect.get());
    ASSERT_NE(flanger, nullptr);
    EXPECT_DOUBLE_EQ(flanger->getLowFeedbackLimit(), double(0.2f));
    EXPECT_DOUBLE_EQ(flanger->getHighFeedbackLimit(), double(0.9f));
    q.setValue("FlangerLowFeedbackLimit", 0.35f);
    q.setValue("FlangerHighFeedbackLimit", 0.6f);
    EXPECT_DOUBLE_EQ(flanger->getLowFeedbackLimit(), double(0.35f));
    EXPECT_DOUBLE_EQ(flanger->getHighFeedbackLimit(), double(0.6f));
}

} // namespace MasterQualityRenderTest_cpp
