// The render device with real deck models: four generated tracks through both
// crossfaders to the master and the headphones, a whole callback without allocation,
// commands from another thread while the audio thread renders, and a two-deck mix of
// compressed fixtures written to a WAV file.
#include "audiofiles/decoding/FModImp.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/mixer/Device.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/DecodingReference.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/OfflineRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace enginetest;

namespace {

constexpr double rate = 44100.0;
constexpr int bufferSize = 512;

/** Compressed files decode through the process's one FMOD system. */
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

/** Waits until every frame of the track reads back from the deck's streaming buffer. */
void waitUntilResident(TimeStretchableAudioSource& model, const std::vector<float>& left,
                       const std::vector<float>& right)
{
    waitUntil([&] {
        for (size_t i = 0; i < left.size(); ++i) {
            double l = 0.0;
            double r = 0.0;
            int unused = 0;
            model.loader()->readInterpolatedStereoSample(int(i), false, unused, l, r);
            if (std::fabs(l - left[i]) > 1e-6 || std::fabs(r - right[i]) > 1e-6)
                return false;
        }
        return true;
    });
}

/** Four generated drum tracks at different tempi, written once as WAV files. */
class FourTracks
{
public:
    FourTracks()
    {
        const double tempi[4] = {120.0, 124.0, 128.0, 100.0};
        for (int d = 0; d < 4; ++d) {
            tracks[d] = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, {{tempi[d], 3.0}});
            // Quieter, so that four decks together stay far from clipping.
            for (std::vector<float>* channel : {&tracks[d].left, &tracks[d].right})
                for (float& sample : *channel)
                    sample *= 0.25f;
            files[d] = folder.file(QString("deck%1.wav").arg(d + 1));
            EXPECT_TRUE(writeWav(files[d], tracks[d].left, tracks[d].right, rate));
        }
    }

    /** Loads the tracks of the decks in mask onto the render's decks and starts them. */
    void play(OfflineRender& r, unsigned mask)
    {
        for (int d = 0; d < 4; ++d) {
            if ((mask & (1u << d)) == 0)
                continue;
            r.load(EDeck(d), files[d]);
            TimeStretchableAudioSource* model = r.deckModel(EDeck(d));
            ASSERT_NE(model, nullptr);
            waitUntilResident(*model, tracks[d].left, tracks[d].right);
            model->start();
        }
    }

    TestFolder folder;
    SyntheticTracks::Track tracks[4];
    juce::File files[4];
};

TEST(DeviceDecksTest, FourDecksReachMasterAndHeadphonesThroughBothCrossfaders)
{
    // Main crossfader at side A, the headphones on the PFL crossfader at side B: the
    // master carries decks 1, 3 and 4 (3 and 4 bypass the crossfader), the headphones deck 2.
    // The mix of all four must be the sum of each deck rendered alone.
    FourTracks tracks;
    const int total = int(rate); // one second
    auto renderDecks = [&](unsigned mask) {
        OfflineRender r(rate, bufferSize);
        setText(r.map.get(), "/Constants/LimiterActive", "False"); // keeps the mix linear
        r.device->zem_crossFade(0.0);
        r.device->zem_setCrossFaderPFL(true);
        r.device->zem_crossFade(1.0);
        r.device->zem_setCueMix(0.0);
        tracks.play(r, mask);
        r.render(total, bufferSize);
        return std::make_pair(r.master, r.cue);
    };

    const auto all = renderDecks(0xf);
    std::pair<StereoSignal, StereoSignal> alone[4];
    for (int d = 0; d < 4; ++d)
        alone[d] = renderDecks(1u << d);

    // After the faders' glide (well under 0.1 s) each deck is where its side puts it.
    const int settled = int(0.1 * rate);
    const int rest = total - settled;
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(testing::Message() << "deck " << d + 1);
        const bool inMaster = d != 1;
        const double masterLevel = alone[d].first.rms(0, settled, rest);
        const double phoneLevel = alone[d].second.rms(0, settled, rest);
        if (inMaster) {
            EXPECT_GT(masterLevel, 0.02);
            EXPECT_LT(phoneLevel, 1e-6);
        } else {
            EXPECT_LT(masterLevel, 1e-6);
            EXPECT_GT(phoneLevel, 0.02);
        }
    }
    for (int k = 0; k < total; ++k) {
        float master = 0.0f;
        float phones = 0.0f;
        for (int d = 0; d < 4; ++d) {
            master += alone[d].first.left[size_t(k)];
            phones += alone[d].second.right[size_t(k)];
        }
        ASSERT_NEAR(all.first.left[size_t(k)], master, 1e-5) << "frame " << k;
        ASSERT_NEAR(all.second.right[size_t(k)], phones, 1e-5) << "frame " << k;
    }
}

TEST(DeviceDecksTest, TheWholeCallbackAllocatesNothingWithFourDecksPlaying)
{
    FourTracks tracks;
    OfflineRender r(rate, bufferSize);
    tracks.play(r, 0xf);
    for (EDeck d : {Deck1, Deck2})
        r.deckModel(d)->setLock(false); // key lock on
    for (EDeck d : {Deck1, Deck2, Deck3, Deck4})
        r.deckModel(d)->setPitch(1.04);
    r.device->zem_setCueMix(0.5);
    r.device->zem_setMasterVolume(0.7); // a ramp inside the measured blocks
    r.device->zem_crossFade(0.3);
    r.prepare(4 * bufferSize + 100);
    r.block(bufferSize); // first block outside the count: nothing is set up lazily there

    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        r.block(bufferSize, bufferSize);
        r.block(2 * bufferSize + 100, 2 * bufferSize); // longer than the buffer: in pieces
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_GT(r.master.rms(0, bufferSize, 3 * bufferSize), 0.01) << "the decks did play";
}

TEST(DeviceDecksTest, TheWholeCallbackAllocatesNothingWithTwoDecksPlayingAndTwoPaused)
{
    // A paused deck standing still skips its reads, and once its power cut has silenced it
    // renders its blocks at once: those paths on the audio thread too.
    FourTracks tracks;
    OfflineRender r(rate, bufferSize);
    tracks.play(r, 0xf);
    r.deckModel(Deck1)->setLock(false); // key lock on
    r.deckModel(Deck3)->setLock(false);
    for (EDeck d : {Deck1, Deck2, Deck3, Deck4})
        r.deckModel(d)->setPitch(1.04);
    for (EDeck d : {Deck1, Deck2})
        r.deckModel(d)->setLoopActive(true, false, false); // on through the pauses below
    for (EDeck d : {Deck3, Deck4})
        r.deckModel(d)->stop();
    r.render(int(2.5 * rate), bufferSize); // the fades and the power cut's decay, outside the count
    r.prepare(4 * bufferSize + 100);

    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        r.block(bufferSize, bufferSize);
        r.block(2 * bufferSize + 100, 2 * bufferSize);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_GT(r.master.rms(0, bufferSize, 3 * bufferSize), 0.01) << "the playing decks did play";
}

TEST(DeviceDecksTest, CommandsAndIdleTicksWhileTheAudioThreadRenders)
{
    FourTracks tracks;
    OfflineRender r(rate, bufferSize);
    tracks.play(r, 0xf);
    r.prepare(bufferSize);

    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0};
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        while (!stop.load()) {
            r.block(bufferSize);
            blocks.fetch_add(1);
        }
    });
    // The main thread moves the faders and runs the idle work meanwhile.
    for (int i = 0; i < 200; ++i) {
        r.device->zem_crossFade((i % 11) / 10.0);
        r.device->zem_setMasterVolume(0.5 + (i % 5) / 10.0);
        r.device->zem_setCueMix((i % 3) / 2.0);
        r.device->zem_setCrossFaderPFL(i % 7 == 0);
        r.device->zem_setCrossfaderInputRight(Deck3, i % 2 == 0);
        if (i % 13 == 0)
            r.device->addToCue(Deck2);
        if (i % 17 == 0)
            r.device->removeFromCue(Deck2);
        r.device->idle();
        const int seen = blocks.load();
        waitUntil([&] { return blocks.load() > seen; });
    }
    stop.store(true);
    audio.join();
    for (float sample : r.master.left)
        ASSERT_TRUE(std::isfinite(sample));
    EXPECT_GT(blocks.load(), 200);
}

/** The amplitude of one frequency in a window of a signal (a single DFT bin). */
double toneAmplitude(const std::vector<float>& samples, int from, int count, double frequency)
{
    double re = 0.0;
    double im = 0.0;
    for (int k = 0; k < count; ++k) {
        const double phase = 2.0 * M_PI * frequency * k / rate;
        re += samples[size_t(from + k)] * std::cos(phase);
        im += samples[size_t(from + k)] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / count;
}

TEST(DeviceDecksTest, TenSecondsOfATwoDeckMixOfCompressedFilesToAWavFile)
{
    // Deck 1 loops the tone fixture (left 0.5 at 440 Hz, right 0.25 at 660 Hz), deck 2 the
    // noise-burst fixture (tones at 220 and 330 Hz); the crossfader holds side A for two
    // seconds, moves to side B over six and holds it for the last two.
    TestFolder folder;
    OfflineRender r(rate, bufferSize);
    const char* names[2] = {"stereo.ogg", "transients.ogg"};
    for (int d = 0; d < 2; ++d) {
        const juce::File file = folder.file(names[d]);
        ASSERT_TRUE(decoding_test::fixture(names[d]).copyFileTo(file));
        const decoding_test::Decoded reference = decoding_test::referenceDecode(file);
        std::vector<float> left(reference.frames());
        std::vector<float> right(reference.frames());
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = float(reference.at(0, int(i)) / 2147483648.0);
            right[i] = float(reference.at(1, int(i)) / 2147483648.0);
        }
        r.load(EDeck(d), file);
        TimeStretchableAudioSource* model = r.deckModel(EDeck(d));
        waitUntilResident(*model, left, right);
        model->setLoopActive(true, false, false); // the loader set the loop to the whole track
        model->start();
    }

    const int total = int(10 * rate);
    r.prepare(total);
    for (int at = 0; at < total; at += bufferSize) {
        r.device->zem_crossFade(std::min(1.0, std::max(0.0, (at / rate - 2.0) / 6.0)));
        r.block(std::min(bufferSize, total - at), at);
    }

    const juce::File wav = folder.file("mix.wav");
    {
        std::unique_ptr<juce::FileOutputStream> stream(new juce::FileOutputStream(wav));
        ASSERT_TRUE(stream->openedOk());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), rate, 2, 16, juce::StringPairArray(), 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        const float* channels[2] = {r.master.left.data(), r.master.right.data()};
        ASSERT_TRUE(writer->writeFromFloatArrays(channels, 2, total));
    }

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(wav), true));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, total);
    juce::AudioBuffer<float> read(2, total);
    ASSERT_TRUE(reader->read(&read, 0, total, 0, true, true));
    std::vector<float> left(read.getReadPointer(0), read.getReadPointer(0) + total);
    std::vector<float> right(read.getReadPointer(1), read.getReadPointer(1) + total);

    // One second windows: deck 1's tone at the start, both in the middle (full level on
    // both sides there), deck 2's alone at the end; it plays on through every loop.
    const int window = int(rate);
    struct Window
    {
        double second;
        double tone440;
        double tone220;
    };
    const Window windows[] = {{0.5, 0.5, 0.0}, {4.5, 0.49, 0.29}, {8.5, 0.0, 0.3}};
    for (const Window& w : windows) {
        SCOPED_TRACE(testing::Message() << "second " << w.second);
        const int from = int(w.second * rate);
        const int count = std::min(window, total - from);
        EXPECT_NEAR(toneAmplitude(left, from, count, 440.0), w.tone440, 0.05);
        EXPECT_NEAR(toneAmplitude(left, from, count, 220.0), w.tone220, 0.05);
    }
    for (int second = 0; second < 10; ++second) {
        SCOPED_TRACE(testing::Message() << "second " << second);
        StereoSignal signal {left, right};
        EXPECT_GT(signal.rms(0, second * window, window), 0.1) << "no gap, also across the loops";
    }
    EXPECT_LE(r.master.peak(), 1.0);
}

} // namespace
