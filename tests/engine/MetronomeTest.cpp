// The metronome renders offline block by block, the way the render device drives it:
// the master's tempo and bar phase at the start of each block, then the click added to
// the headphone mix. Clicks are generated tone bursts, so each one's start and pitch
// can be read back from the mix.
#include "audiofiles/decoding/FModImp.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "engine/master/Metronome.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/support/AudioThread.h"
#include "tests/engine/support/DeckModelHarness.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/StubDeckSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace enginetest;

namespace {

/** Damaged samples fall through to the compressed-audio decoders, which need the
    process's one FMOD system. */
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 44100.0; // of the click samples
constexpr double kThreshold = 0.05;     // a click sample's first half period crosses it

/** A click sample: a tone burst of `length` frames at `frequency` Hz, amplitude 0.5. */
std::vector<float> toneBurst(int length, double frequency)
{
    std::vector<float> samples(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        samples[size_t(i)] = float(0.5 * std::sin(2.0 * kPi * frequency * i / kSampleRate));
    return samples;
}

/** One click found in a rendered mix: where it starts and its pitch. */
struct Click
{
    int start;
    double frequency;
};

/** The pitch of a signal from its zero crossings over [from, to): the crossings, placed
    between samples by linear interpolation, and the time they span. */
double pitchOf(const std::vector<double>& mix, int from, int to, double rate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (int k = from + 1; k < to; ++k) {
        const double a = mix[size_t(k - 1)];
        const double b = mix[size_t(k)];
        if ((a < 0.0) == (b < 0.0))
            continue;
        const double at = k - 1 + a / (a - b);
        if (first < 0.0)
            first = at;
        last = at;
        ++crossings;
    }
    return crossings > 1 ? (crossings - 1) / 2.0 / ((last - first) / rate) : 0.0;
}

/** The clicks of a mix: a click starts where the signal rises above the threshold after
    at least `gap` quiet samples; its pitch is read over its first `measure` samples. */
std::vector<Click> findClicks(const std::vector<double>& mix, int gap, int measure, double rate)
{
    std::vector<Click> clicks;
    int quiet = gap;
    for (int i = 0; i < int(mix.size()); ++i) {
        if (std::fabs(mix[size_t(i)]) <= kThreshold) {
            ++quiet;
            continue;
        }
        if (quiet >= gap)
            clicks.push_back({i, pitchOf(mix, i, std::min(i + measure, int(mix.size())), rate)});
        quiet = 0;
    }
    return clicks;
}

/** The left channel of a WAV file as the loader reads it. */
std::vector<float> readLeft(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&buffer, 0, int(reader->lengthInSamples), 0, true, true);
    return std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
}

/** Waits, ticking the idle work, until the click is loaded and all its frames are
    resident, as they are long before the first beat in a real set. */
void waitUntilReady(Metronome& metronome, const std::vector<float>& samples, const std::function<void()>& idleTick)
{
    waitUntil([&] {
        idleTick();
        return metronome.isLoaded();
    });
    TimeStretchableAudioSource* source = metronome.getSource();
    waitUntil([&] {
        for (size_t i = 0; i < samples.size(); ++i) {
            double l = 0.0;
            double r = 0.0;
            int unused = 0;
            source->loader()->readInterpolatedStereoSample(double(i), false, unused, l, r);
            if (l != double(samples[i]))
                return false;
        }
        return true;
    });
}

/**
    A metronome over the deck-model harness (property map, listener, device), set up as
    the render device sets it up, and a mix rendered into block by block.
*/
class MetronomeRig
{
public:
    MetronomeRig(double outputRate, int blockSize)
        : rate(outputRate)
        , block(blockSize)
        , metronome(new Metronome(h.listener.get(), h.device.get()))
    {
        metronome->setBufferSize(block);
        metronome->setSampleRate(rate);
    }

    ~MetronomeRig() { metronome.reset(); }

    juce::File writeClick(const char* name, int length, double frequency)
    {
        const std::vector<float> samples = toneBurst(length, frequency);
        const juce::File file = h.folder.file(name);
        EXPECT_TRUE(writeWav(file, samples, samples, kSampleRate));
        return file;
    }

    /** Names the sample, switches on and waits until the click is ready. */
    void switchOnWith(const juce::File& file)
    {
        metronome->setFileName(file.getFullPathName());
        metronome->trigger();
        waitUntilReady(*metronome, readLeft(file), [this] { metronome->idle(); });
    }

    /** Renders blocks: before each, the master's tempo and the bar phase at its start. */
    void render(int blocks, double tempo, const std::function<double(int)>& phaseAtSample, double cueMix = 0.0)
    {
        left.assign(size_t(blocks * block), 0.0);
        right.assign(size_t(blocks * block), 0.0);
        for (int b = 0; b < blocks; ++b) {
            const int at = b * block;
            metronome->syncToMaster(tempo, phaseAtSample(at), SyncBar);
            metronome->replay(left.data() + at, right.data() + at, block, cueMix);
        }
    }

    /** The bar phase of a master at a steady tempo that starts at `first`. */
    std::function<double(int)> steady(double tempo, double first) const
    {
        const double perSample = tempo / (240.0 * rate);
        return [=](int sample) {
            const double phase = first + sample * perSample;
            return phase - std::floor(phase);
        };
    }

    DeckModelHarness h;
    double rate;
    int block;
    std::unique_ptr<Metronome> metronome;
    std::vector<double> left;
    std::vector<double> right;
};

// ---------------------------------------------------------------------------------------
// Clicks on the beats

struct BeatCase
{
    const char* name;
    double rate;
    int block;
    double tempo;
};

class MetronomeBeatTest : public ::testing::TestWithParam<BeatCase>
{};

TEST_P(MetronomeBeatTest, ClicksOnEveryBeatOfTheMasterBarWithinAMillisecondAccentedOnTheDownbeat)
{
    const BeatCase& c = GetParam();
    MetronomeRig rig(c.rate, c.block);
    const int length = 2205;
    rig.switchOnWith(rig.writeClick("click.wav", length, 2000.0));
    // Starting a tenth into the bar, the first beat falls well after the first blocks.
    const double first = 0.1;
    const int blocks = int(8.0 * c.rate / c.block);
    rig.render(blocks, c.tempo, rig.steady(c.tempo, first));

    const double samplesPerBeat = 60.0 * c.rate / c.tempo;
    const std::vector<Click> clicks = findClicks(rig.left, 400, int(0.01 * c.rate), c.rate);
    // Every beat of the rendered span (beat b is at bar phase b / 4, counted from the bar
    // the master started in), and nothing else.
    std::vector<int> beats;
    for (int b = 1;; ++b) {
        const double at = (b / 4.0 - first) * 4.0 * samplesPerBeat;
        if (at >= double(blocks * c.block - 2000))
            break;
        beats.push_back(b);
    }
    ASSERT_EQ(clicks.size(), beats.size());
    for (size_t i = 0; i < beats.size(); ++i) {
        const double beatAt = (beats[i] / 4.0 - first) * 4.0 * samplesPerBeat;
        EXPECT_LE(std::fabs(clicks[i].start - beatAt), c.rate * 0.001) << "beat " << beats[i];
        // The plain click keeps its pitch at any output rate; the downbeat's is raised
        // by half.
        const double pitch = beats[i] % 4 == 0 ? 3000.0 : 2000.0;
        EXPECT_NEAR(clicks[i].frequency, pitch, 0.03 * pitch) << "beat " << beats[i];
    }
    // The click is in both ears.
    EXPECT_EQ(rig.left, rig.right);
}

INSTANTIATE_TEST_SUITE_P(RatesBlocksAndTempi, MetronomeBeatTest,
                         ::testing::Values(BeatCase {"At44100", 44100.0, 512, 123.0},
                                           BeatCase {"At48000", 48000.0, 512, 128.0},
                                           BeatCase {"At48000LongBlocks", 48000.0, 2048, 174.0},
                                           BeatCase {"At44100ShortBlocks", 44100.0, 64, 90.0}),
                         [](const ::testing::TestParamInfo<BeatCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Phases that jump, stand or go missing: clicks at the start of a block

// Blocks of 2048 frames and a click of 1000: each block holds its own click, if any.
constexpr int kLongBlock = 2048;
constexpr int kShortClick = 1000;

/** What the blocks of a rendered mix start with: 0 nothing, 1 a plain click, 2 an accent. */
std::vector<int> clicksByBlock(const MetronomeRig& rig, int blocks)
{
    std::vector<int> found(size_t(blocks), 0);
    for (const Click& click : findClicks(rig.left, 500, 600, rig.rate)) {
        // Within the millisecond the click fades in over.
        EXPECT_LT(click.start % rig.block, int(rig.rate / 1000.0))
            << "a click inside block " << click.start / rig.block;
        found[size_t(click.start / rig.block)] = click.frequency > 2500.0 ? 2 : 1;
    }
    return found;
}

/** A rig switched on with the short 2 kHz click, for blocks that start with clicks. */
std::unique_ptr<MetronomeRig> shortClickRig()
{
    std::unique_ptr<MetronomeRig> rig(new MetronomeRig(44100.0, kLongBlock));
    rig->switchOnWith(rig->writeClick("short.wav", kShortClick, 2000.0));
    return rig;
}

/** The phase at the start of each block, from a list. */
std::function<double(int)> blockPhases(std::vector<double> phases)
{
    return [phases](int sample) { return phases[size_t(sample / kLongBlock)]; };
}

struct SequenceCase
{
    const char* name;
    std::vector<double> phases; // the master bar phase at the start of each block
    std::vector<int> clicks;    // what each block starts with
};

class MetronomeSequenceTest : public ::testing::TestWithParam<SequenceCase>
{};

TEST_P(MetronomeSequenceTest, ClicksWhereTheBarPhaseCrossedAQuarter)
{
    const SequenceCase& c = GetParam();
    const std::unique_ptr<MetronomeRig> rig = shortClickRig();
    // No tempo: nothing to foresee, as when the master's tempo is not known.
    rig->render(int(c.phases.size()), -1.0, blockPhases(c.phases));
    EXPECT_EQ(clicksByBlock(*rig, int(c.phases.size())), c.clicks);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, MetronomeSequenceTest,
    ::testing::Values(SequenceCase {"ThreeBeatsAndTheDownbeat", {0.20, 0.30, 0.55, 0.80, 0.05}, {0, 1, 1, 1, 2}},
                      SequenceCase {"TheFirstPhaseOnlySeeds", {0.30, 0.35, 0.40, 0.45}, {0, 0, 0, 0}},
                      SequenceCase {"AStandingMasterIsSilent", {0.25, 0.25, 0.25, 0.25}, {0, 0, 0, 0}},
                      SequenceCase {"ANegativePhaseIsSkipped", {0.20, -1.0, -1.0, 0.30}, {0, 0, 0, 1}},
                      SequenceCase {"AJumpBackCrossesToo", {0.60, 0.40, 0.10, 0.95}, {0, 1, 1, 2}},
                      SequenceCase {"SmallStepsAcrossTheBarLine", {0.99, 0.995, 0.001, 0.006}, {0, 0, 2, 0}},
                      SequenceCase {
                          "NoDoubleClickWhenThePhaseWavers", {0.24, 0.251, 0.249, 0.252, 0.26}, {0, 1, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(MetronomeTest, TheClickKeepsItsLevelUpToAnEvenCueMixAndFadesWithTheMasterBeyond)
{
    const std::pair<double, double> cases[] = {{0.0, 1.0}, {0.25, 1.0}, {0.5, 0.5}, {0.75, 0.25}, {1.0, 0.0}};
    const std::unique_ptr<MetronomeRig> rig = shortClickRig();
    const auto phases = blockPhases({0.2, 0.3});
    // Every case starts as a click does after the first one, which fades in.
    rig->render(2, -1.0, phases);
    std::vector<double> full;
    for (const auto& c : cases) {
        rig->metronome->stop();
        rig->metronome->trigger();
        rig->render(2, -1.0, phases, c.first);
        if (full.empty()) {
            ASSERT_EQ(clicksByBlock(*rig, 2), (std::vector<int> {0, 1}));
            full = rig->left;
        }
        for (size_t i = 0; i < full.size(); ++i)
            ASSERT_NEAR(rig->left[i], c.second * full[i], 1e-12) << "cue mix " << c.first << " at " << i;
    }
}

TEST(MetronomeTest, SwitchedOffItIsSilentAndSwitchedOnAgainItWaitsForTheNextBeat)
{
    const std::unique_ptr<MetronomeRig> rig = shortClickRig();
    rig->render(2, -1.0, blockPhases({0.2, 0.3}));
    ASSERT_EQ(clicksByBlock(*rig, 2), (std::vector<int> {0, 1}));

    rig->metronome->stop();
    EXPECT_FALSE(rig->metronome->isPlaying());
    rig->render(2, -1.0, blockPhases({0.45, 0.55}));
    EXPECT_EQ(clicksByBlock(*rig, 2), (std::vector<int> {0, 0}));

    // The phase before switching off is forgotten: the first one after only seeds.
    rig->metronome->trigger();
    EXPECT_TRUE(rig->metronome->isPlaying());
    rig->render(3, -1.0, blockPhases({0.70, 0.80, 0.85}));
    EXPECT_EQ(clicksByBlock(*rig, 3), (std::vector<int> {0, 1, 0}));
}

TEST(MetronomeTest, TheClickWaitsForTheIdleTickThatTakesItsLoadedSample)
{
    MetronomeRig rig(44100.0, kLongBlock);
    const juce::File file = rig.writeClick("short.wav", kShortClick, 2000.0);
    rig.metronome->setFileName(file.getFullPathName());
    rig.metronome->trigger();
    // However far the loader thread got, no idle tick took the click yet.
    rig.render(4, -1.0, blockPhases({0.2, 0.3, 0.55, 0.8}));
    EXPECT_FALSE(rig.metronome->isLoaded());
    EXPECT_EQ(clicksByBlock(rig, 4), (std::vector<int> {0, 0, 0, 0}));

    waitUntilReady(*rig.metronome, readLeft(file), [&] { rig.metronome->idle(); });
    rig.render(3, -1.0, blockPhases({0.9, 0.05, 0.1}));
    EXPECT_EQ(clicksByBlock(rig, 3), (std::vector<int> {0, 2, 0}));
}

TEST(MetronomeTest, ANewSampleNameAfterTheFirstStartDoesNotChangeTheClick)
{
    const std::unique_ptr<MetronomeRig> rig = shortClickRig();
    const juce::File first = rig->metronome->getFile();
    rig->metronome->stop();
    rig->metronome->setFileName(rig->writeClick("second.wav", kShortClick, 500.0).getFullPathName());
    rig->metronome->trigger();
    EXPECT_EQ(rig->metronome->getFile(), first);
    rig->render(2, -1.0, blockPhases({0.2, 0.3}));
    const std::vector<Click> clicks = findClicks(rig->left, 500, 600, rig->rate);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_NEAR(clicks[0].frequency, 2000.0, 100.0);
}

// ---------------------------------------------------------------------------------------
// Samples that cannot click

struct UnusableCase
{
    const char* name;
    std::function<juce::String(MetronomeRig&)> sample; // the sample name given
    const char* logged;                                // what the report says
    bool oneLine;                                      // else the decoders say it in their words
};

class MetronomeUnusableSampleTest : public ::testing::TestWithParam<UnusableCase>
{};

TEST_P(MetronomeUnusableSampleTest, IsReportedOnceAndLeavesTheMetronomeSilent)
{
    const UnusableCase& c = GetParam();
    MetronomeRig rig(44100.0, 512);
    LogCapture log;
    JuceLogCapture juceLog;
    rig.metronome->setFileName(c.sample(rig));
    rig.metronome->trigger();
    const auto quarters = [](int sample) { return 0.2 + 0.1 * (sample / 512); };
    rig.render(8, 120.0, quarters);
    for (double v : rig.left)
        ASSERT_EQ(v, 0.0);
    const int lines = log.count(c.logged) + juceLog.count(c.logged);
    if (c.oneLine)
        EXPECT_EQ(lines, 1) << log.messages().join("\n").toStdString() << "\n" << juceLog.text();
    else
        EXPECT_GE(lines, 1) << log.messages().join("\n").toStdString() << "\n" << juceLog.text();
    EXPECT_EQ(log.count("the metronome stays silent"), c.oneLine ? 1 : 0);

    // Switching on again says nothing new, and stays silent.
    rig.metronome->stop();
    rig.metronome->trigger();
    rig.render(8, 120.0, quarters);
    for (double v : rig.left)
        ASSERT_EQ(v, 0.0);
    EXPECT_EQ(log.count(c.logged) + juceLog.count(c.logged), lines);
}

juce::String writeBytes(MetronomeRig& rig, const char* name, const char* bytes)
{
    const juce::File file = rig.h.folder.file(name);
    EXPECT_TRUE(file.replaceWithText(bytes));
    return file.getFullPathName();
}

INSTANTIATE_TEST_SUITE_P(
    Samples, MetronomeUnusableSampleTest,
    ::testing::Values(
        UnusableCase {"NoName", [](MetronomeRig&) { return juce::String(); }, "no click sample is named", true},
        UnusableCase {"RelativePath", [](MetronomeRig&) { return juce::String("MetronomeSamples/Tiny.wav"); },
                      "not absolute", true},
        UnusableCase {"Missing", [](MetronomeRig& rig) { return rig.h.folder.file("missing.wav").getFullPathName(); },
                      "there is no click sample", true},
        UnusableCase {"NotAnAudioFile", [](MetronomeRig& rig) { return writeBytes(rig, "click.txt", "tick"); },
                      "not an audio file", true},
        UnusableCase {"Damaged",
                      [](MetronomeRig& rig) { return writeBytes(rig, "damaged.wav", "RIFF1234WAVEjunkjunk"); },
                      "damaged.wav", false},
        UnusableCase {"NoFrames",
                      [](MetronomeRig& rig) {
                          const juce::File file = rig.h.folder.file("empty.wav");
                          EXPECT_TRUE(writeWav(file, {}, {}, kSampleRate));
                          return file.getFullPathName();
                      },
                      "holds no audio", true}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Real time and the shipped sample

TEST(MetronomeTest, SyncAndReplayAllocateNothing)
{
    MetronomeRig rig(48000.0, 256);
    const int length = 2205;
    rig.switchOnWith(rig.writeClick("click.wav", length, 2000.0));
    const int blocks = int(4.0 * rig.rate / rig.block);
    rig.left.assign(size_t(blocks * rig.block), 0.0);
    rig.right.assign(size_t(blocks * rig.block), 0.0);
    const auto phase = rig.steady(140.0, 0.1);
    // Foreseen clicks on a steady master, then block-start clicks on one that jumps by a
    // quarter every 32 blocks.
    EXPECT_NO_ALLOCATION(for (int b = 0; b < blocks; ++b) {
        const int at = b * rig.block;
        rig.metronome->syncToMaster(140.0, b < blocks / 2 ? phase(at) : 0.1 + 0.25 * ((b / 32) % 4), SyncBar);
        rig.metronome->replay(rig.left.data() + at, rig.right.data() + at, rig.block, 0.3);
    });
    // Two seconds at 140 BPM and 11 jumps.
    EXPECT_GE(findClicks(rig.left, 200, 500, rig.rate).size(), 4u + 10u);
}

// ---------------------------------------------------------------------------------------
// In the render device

zem::refptr<SignalPathSource> silentDeck(double, EDeck, bool, EngineListener*, ChannelDevice*)
{
    return zem::refptr<SignalPathSource>(new StubDeckSource);
}

TEST(MetronomeTest, TheDeviceClicksOnTheBeatInTheHeadphonesOnlyAtItsOutputRateWithoutAllocating)
{
    OfflineRender r(48000.0, 512, &silentDeck);
    setText(r.map.get(), "/Constants/LimiterActive", "False");
    TestFolder folder;
    const int length = 2205;
    const std::vector<float> samples = toneBurst(length, 2000.0);
    const juce::File file = folder.file("click.wav");
    ASSERT_TRUE(writeWav(file, samples, samples, kSampleRate));

    Device& device = *r.device;
    Metronome& metronome = *device.getMetronome();
    device.zem_setMetronomeFilename(file.getFullPathName());
    device.zem_setMetronome(true);
    EXPECT_TRUE(metronome.isPlaying());
    waitUntilReady(metronome, samples, [&] { device.idle(); });

    // No deck is master: the sequencer's tempo and bar phase lead, handed to the device
    // before each block as the engine root does, on the audio thread.
    const int blocks = int(3.0 * r.rate / 512);
    const double perSample = 120.0 / (240.0 * r.rate);
    AudioThread audio;
    const auto renderBlocks = [&] {
        r.prepare(blocks * 512);
        ::testing::AssertionResult allocated = ::testing::AssertionSuccess();
        audio.run([&] {
            allocated = allocatesNothing([&] {
                for (int b = 0; b < blocks; ++b) {
                    double tempo = 120.0;
                    double phase = 0.1 + b * 512 * perSample;
                    phase -= std::floor(phase);
                    device.setMasterSyncInfo(tempo, phase);
                    r.block(512, b * 512);
                }
            });
        });
        return allocated;
    };
    EXPECT_TRUE(renderBlocks());

    for (float v : r.master.left)
        ASSERT_EQ(v, 0.0f);
    std::vector<double> cue(r.cue.left.begin(), r.cue.left.end());
    const std::vector<Click> clicks = findClicks(cue, 400, 480, r.rate);
    ASSERT_EQ(clicks.size(), 6u);
    const double samplesPerBeat = 0.5 * r.rate;
    for (size_t i = 0; i < clicks.size(); ++i) {
        const double beatAt = ((i + 1) / 4.0 - 0.1) * 4.0 * samplesPerBeat;
        EXPECT_LE(std::fabs(clicks[i].start - beatAt), r.rate * 0.001) << i;
        const double pitch = i == 3 ? 3000.0 : 2000.0; // from a tenth into the bar, the fourth beat is the downbeat
        EXPECT_NEAR(clicks[i].frequency, pitch, 0.03 * pitch) << i;
    }

    device.zem_setMetronome(false);
    EXPECT_FALSE(metronome.isPlaying());
    EXPECT_TRUE(renderBlocks());
    for (float v : r.cue.left)
        ASSERT_EQ(v, 0.0f);
}

TEST(MetronomeTest, TheShippedClickSoundsOnTheBeat)
{
    const juce::File sources(juce::String::fromUTF8(qgetenv("ZORVANE_SOURCE_DIR").constData()));
    const juce::File tiny = sources.getChildFile("resources/MetronomeSamples/Tiny.wav");
    ASSERT_TRUE(tiny.existsAsFile()) << tiny.getFullPathName();
    MetronomeRig rig(48000.0, 512);
    rig.switchOnWith(tiny);
    rig.render(int(3.0 * rig.rate / rig.block), 120.0, rig.steady(120.0, 0.1));
    const std::vector<Click> clicks = findClicks(rig.left, 1000, 200, rig.rate);
    ASSERT_EQ(clicks.size(), 6u);
    for (const Click& click : clicks) {
        const double beats = (0.1 + click.start * 120.0 / (240.0 * rig.rate)) * 4.0;
        EXPECT_LE(std::fabs(beats - std::round(beats)) * 0.5, 0.001) << click.start;
    }
}

} // namespace
