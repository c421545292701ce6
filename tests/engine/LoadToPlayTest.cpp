// Loading a track and pressing play at once, on the render device with its real decks:
// the deck stands still until the start of the track is resident and then plays it
// from its first frame, while the loader's level data, side file and analysis are still
// to come. And a load that fails leaves a deck that reports stopped.
#include "audiofiles/decoding/FModImp.h"
#include "engine/api/EngineObserver.h"
#include "audiofiles/decoding/PellorAudioFormatReader.h"
#include "engine/sources/CompressedAudioSource.h"
#include "engine/sources/DecoderChoice.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/mixer/Device.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/OfflineRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace enginetest;

namespace {

constexpr double rate = 44100.0;
constexpr int blockFrames = 512;
// Long enough that indexing the whole file is real work for a decoder.
constexpr int trackSeconds = 300;

/** Compressed files decode through the process's one FMOD system. */
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

/** The long tracks, made once with the ffmpeg tool: a tone with a little noise, sounding from the first frame. */
class LongTracks
{
public:
    static const LongTracks& get()
    {
        static const LongTracks tracks;
        return tracks;
    }

    juce::File file(const char* name) const { return m_folder.file(name); }
    bool made() const { return m_made; }

private:
    LongTracks()
    {
        const juce::String source = "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)+0.05*(random(0)-0.5)|"
                                    "0.3*sin(2*PI*660*t)+0.05*(random(1)-0.5):s=44100:d="
            + juce::String(trackSeconds) + "\"";
        const std::pair<const char*, const char*> encodings[] = {{"long.mp3", "-c:a libmp3lame -b:a 192k"},
                                                                 {"long.ogg", "-c:a libvorbis -q:a 5"},
                                                                 {"long.wav", "-c:a pcm_s16le"}};
        // One encoder process per file, side by side.
        std::vector<std::thread> encoders;
        std::atomic<int> failed {0};
        for (const auto& encoding : encodings) {
            const juce::String command = "ffmpeg -hide_banner -loglevel error -y " + source + " " + encoding.second
                + " \"" + file(encoding.first).getFullPathName() + "\"";
            encoders.emplace_back([command, &failed] {
                if (std::system(command.toRawUTF8()) != 0)
                    failed.fetch_add(1);
            });
        }
        for (std::thread& encoder : encoders)
            encoder.join();
        m_made = failed.load() == 0;
    }

    TestFolder m_folder;
    bool m_made = false;
};

/**
    What the deck tells its controls, and a gate in front of the loader's level data: the
    first levels of deck 1 hold the loader thread until the test opens the gate.
*/
class LoadWatch : public EngineObserver
{
public:
    void sendWaveformData(int deck, const float*, int) override
    {
        if (deck != 0)
            return;
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_levelNotifications;
        m_changed.notify_all();
        if (m_gateArmed)
            m_changed.wait(lock, [this] { return !m_gateArmed; });
    }
    void loadingFile(int deck, const char*, bool) override { add(deck, "loadingFile"); }
    void fileLoaded(int deck) override { add(deck, "fileLoaded"); }
    void abortingFileLoading(int deck) override { add(deck, "abortingFileLoading"); }
    void playStatus(int deck, bool playing) override { add(deck, playing ? "playStatus(true)" : "playStatus(false)"); }

    void armGate()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gateArmed = true;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gateArmed = false;
        m_changed.notify_all();
    }
    /** Whether the loader has reached its level data (and waits at the gate when armed). */
    bool levelsReached() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_levelNotifications > 0;
    }
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    bool saw(const std::string& event) const
    {
        const std::vector<std::string> all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }
    /** The last play status sent, "" when none was. */
    std::string lastPlayStatus() const
    {
        std::string last;
        for (const std::string& event : events())
            if (event.compare(0, 10, "playStatus") == 0)
                last = event;
        return last;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
        m_levelNotifications = 0;
    }

private:
    void add(int deck, const char* event)
    {
        if (deck != 0)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
        m_changed.notify_all();
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    int m_levelNotifications = 0;
    bool m_gateArmed = false;
};

/** The engine with the watch on its listener and deck 1's outputs on their own pair. */
struct Rig
{
    Rig()
        : render(rate, blockFrames)
    {
        render.listener->addObserver(&watch);
        // Short pauses in the analysis; the deck's own output pair, not the mix.
        render.device->zem_setEngineQuality(true);
        render.device->zem_setInternalMixerMode(false);
        render.prepare(blockFrames);
    }
    ~Rig()
    {
        watch.openGate();
        render.listener->removeObserver(&watch);
    }

    SignalPath& deck() { return *render.device->getSignalPath(Deck1); }
    TimeStretchableAudioSource& model() { return *render.deckModel(Deck1); }
    /** One block; returns deck 1's largest output magnitude. */
    double block()
    {
        for (std::vector<float>& out : render.deckOut)
            std::fill(out.begin(), out.end(), 0.0f);
        render.block(blockFrames, 0, true);
        double peak = 0.0;
        for (int c = 0; c < 2; ++c)
            for (float sample : render.deckOut[size_t(c)])
                peak = std::max(peak, double(std::fabs(sample)));
        return peak;
    }
    void sideFiles(bool on)
    {
        setSwitch(render.map.get(), "/Engine/ReadMetaData", on);
        setSwitch(render.map.get(), "/Engine/WriteMetaData", on);
    }

    OfflineRender render;
    LoadWatch watch;
};

// ---- Load and play at once ---------------------------------------------------------------

struct StartCase
{
    const char* file;
    bool fromSideFile; ///< analysed before, so the load restores the levels at once
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.file << (c.fromSideFile ? " with side file" : "");
}

class LoadAndPlayTest : public ::testing::TestWithParam<StartCase>
{};

TEST_P(LoadAndPlayTest, FirstAudioPlaysFromTheFirstFrameBeforeTheLevelData)
{
    const LongTracks& tracks = LongTracks::get();
    ASSERT_TRUE(tracks.made()) << "the ffmpeg tool could not make the test tracks";
    TestFolder folder;
    const juce::File file = folder.file(GetParam().file);
    ASSERT_TRUE(tracks.file(GetParam().file).copyFileTo(file));

    Rig rig;
    if (GetParam().fromSideFile) {
        // The whole analysis once; its side file is what the measured load restores from.
        // A larger slice keeps the analysis to a few chunks.
        setText(rig.render.map.get(), "/Constants/SliceLoadingDivisor", "4");
        rig.sideFiles(true);
        rig.deck().zem_loadFile(file.getFullPathName(), true);
        waitUntil([&] { return rig.watch.saw("fileLoaded"); });
        ASSERT_TRUE(juce::File(file.getFullPathName() + ".tqd").existsAsFile());
        rig.watch.clear();
    }

    // The loader may go no further than its first level data until the test has heard
    // the deck: what is heard before cannot have waited for the levels.
    rig.watch.armGate();
    rig.deck().zem_loadFile(file.getFullPathName(), true);
    rig.deck().zem_play();

    double peak = 0.0;
    int startPosition = -1;
    int idleTicks = 0;
    int blocksAfterLevels = 0;
    bool movedInSilence = false;
    for (;;) {
        const int before = rig.model().getNextReadPosition();
        peak = rig.block();
        if (peak > 0.05) {
            startPosition = before;
            break;
        }
        if (rig.model().getNextReadPosition() != before) {
            movedInSilence = true;
            break;
        }
        // Once the loader has reached its levels, everything it publishes before them
        // has been published: the next block plays it or nothing will.
        if (rig.watch.levelsReached() && ++blocksAfterLevels > 1)
            break;
        rig.render.device->idle();
        ++idleTicks;
    }

    EXPECT_FALSE(movedInSilence) << "the deck ran on before the start of the track was there";
    ASSERT_GT(peak, 0.05) << "nothing audible before the loader's level data";
    EXPECT_EQ(startPosition, 0);
    EXPECT_TRUE(rig.model().isPlaying());
    EXPECT_FALSE(rig.watch.saw("fileLoaded"));
    EXPECT_FALSE(rig.model().isFullyLoaded());
    // By then the track's whole first second is resident, as the track's decoder gives it.
    zem::refptr<CompressedAudioSource> decoder(
        new CompressedAudioSource(QString::fromUtf8(file.getFullPathName().toRawUTF8())));
    std::vector<float> left(44100), right(44100);
    decoder->readSamples(0, 44100, left.data(), right.data());
    for (int i = 0; i < 44100; ++i) {
        double l = 0.0, r = 0.0;
        int unused = 0;
        rig.model().loader()->readInterpolatedStereoSample(i, false, unused, l, r);
        ASSERT_EQ(l, double(left[size_t(i)])) << "left at " << i;
        ASSERT_EQ(r, double(right[size_t(i)])) << "right at " << i;
    }
    RecordProperty("idle_ticks_before_first_audio", idleTicks);

    // The rest of the load follows once the levels may go on.
    rig.watch.openGate();
    waitUntil([&] { return rig.watch.saw("fileLoaded"); });
    std::unique_ptr<PellorAudioFormatReader> reader(createSourceForAudioFile(file));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(rig.model().getTotalLength(), int(reader->lengthInSamples));
    EXPECT_TRUE(rig.watch.saw("loadingFile"));
    EXPECT_FALSE(rig.watch.saw("abortingFileLoading"));
}

INSTANTIATE_TEST_SUITE_P(LongTracks, LoadAndPlayTest,
                         ::testing::Values(StartCase {"long.mp3", false}, StartCase {"long.ogg", false},
                                           StartCase {"long.wav", false}, StartCase {"long.mp3", true}));

// ---- Loads that fail ----------------------------------------------------------------------

struct FailureCase
{
    const char* name;
    const char* file;   ///< in the test's folder; "damaged" files hold no audio
    bool playingBefore; ///< the deck plays a track when the load comes
    bool playAtOnce;    ///< play is pressed right after the load command
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedLoadTest : public ::testing::TestWithParam<FailureCase>
{};

TEST_P(FailedLoadTest, TheEmptyDeckReportsStopped)
{
    const FailureCase& c = GetParam();
    TestFolder folder;
    const juce::String words = juce::String::repeatedString("not a track ", 4000);
    ASSERT_TRUE(folder.file("damaged.mp3").replaceWithText(words));
    ASSERT_TRUE(folder.file("damaged.wav").replaceWithText("RIFF" + words));
    const SyntheticTracks::Track music = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, {{120.0, 3.0}});
    const juce::File good = folder.file("good.wav");
    ASSERT_TRUE(writeWav(good, music.left, music.right, rate));

    Rig rig;
    if (c.playingBefore) {
        rig.deck().zem_loadFile(good.getFullPathName(), true);
        rig.deck().zem_play();
        waitUntil([&] { return rig.model().getSourceSampleRate() > 0.0; });
        rig.block();
        rig.render.device->idle();
        ASSERT_EQ(rig.watch.lastPlayStatus(), "playStatus(true)");
        ASSERT_TRUE(rig.deck().isPlaying());
    }

    rig.deck().zem_loadFile(folder.file(c.file).getFullPathName(), true);
    if (c.playAtOnce)
        rig.deck().zem_play();
    waitUntil([&] { return rig.watch.saw("abortingFileLoading"); });
    for (int i = 0; i < 3; ++i) {
        rig.block();
        rig.render.device->idle();
    }

    EXPECT_FALSE(rig.deck().isPlaying());
    EXPECT_FALSE(rig.model().isPlaying());
    // A deck that was reported playing is reported stopped; one that was not is not
    // reported playing on the way.
    EXPECT_EQ(rig.watch.lastPlayStatus(), c.playingBefore ? "playStatus(false)" : "");
    EXPECT_LT(rig.block(), 1e-9);

    // Play on the empty deck does not start it either.
    rig.deck().zem_play();
    rig.block();
    rig.render.device->idle();
    EXPECT_FALSE(rig.deck().isPlaying());
    EXPECT_EQ(rig.watch.lastPlayStatus(), c.playingBefore ? "playStatus(false)" : "");
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedLoadTest,
                         ::testing::Values(FailureCase {"MissingFileThenPlay", "missing.mp3", false, true},
                                           FailureCase {"DamagedCompressedFileThenPlay", "damaged.mp3", false, true},
                                           FailureCase {"DamagedWaveFileThenPlay", "damaged.wav", false, true},
                                           FailureCase {"DamagedFileWhilePlaying", "damaged.mp3", true, false},
                                           FailureCase {"MissingFileWhilePlayingThenPlay", "missing.mp3", true, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
