// The start of a track decoded without indexing the file: bit for bit what the track's
// own decoder hands the streaming buffer, for every format it is used for; refused for
// the others; and the source that serves it in front of the track's own.
#include "audiofiles/decoding/FModImp.h"
#include "engine/sources/CompressedAudioSource.h"
#include "engine/sources/TrackStartSource.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/DecodingReference.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace enginetest;

namespace {

/** The track's own decoder works through the process's one FMOD system. */
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

// Counted in frames at 44100 Hz; both the length requested from decodeQuickly and the length
// compared.
constexpr int kSecond = 44100;

struct Channels
{
    std::vector<float> left;
    std::vector<float> right;
};

/** What the streaming thread reads from the track's own source. */
Channels readThroughTrackSource(const juce::File& file, int firstFrame, int frames)
{
    zem::refptr<CompressedAudioSource> source(
        new CompressedAudioSource(QString::fromUtf8(file.getFullPathName().toRawUTF8())));
    // The 7.0f prefill is not silence, so a stretch the source failed to write would not pass for
    // the zeros expected after a short track.
    Channels read {std::vector<float>(size_t(frames), 7.0f), std::vector<float>(size_t(frames), 7.0f)};
    source->readSamples(firstFrame, frames, read.left.data(), read.right.data());
    return read;
}

struct QuickCase
{
    const char* file;
};

void PrintTo(const QuickCase& c, std::ostream* os)
{
    *os << c.file;
}

class QuickStartTest : public ::testing::TestWithParam<QuickCase>
{};

// Decodes the opening second twice, once quickly and once through the track's own source, and
// allows no tolerance, because playback may pass from one to the other.
TEST_P(QuickStartTest, EqualsTheTrackDecoderBitForBit)
{
    const juce::File file = decoding_test::fixture(GetParam().file);
    TrackStartSource::Start start;
    ASSERT_TRUE(TrackStartSource::decodeQuickly(file, kSecond, start));
    const Channels expected = readThroughTrackSource(file, 0, kSecond);

    // With no frames, only the silent tail would be left to compare, so an empty start ends the
    // test here.
    ASSERT_GT(start.frames(), 0);
    EXPECT_EQ(start.firstFrame, 0);
    const int frames = start.frames();
    // A fixture shorter than a second ends inside it: the rest is the decoder's silence.
    EXPECT_EQ(start.reachesEnd, frames < kSecond);
    // Runs over the full second, not just the decoded frames. If the start held 30000 frames,
    // entries 30000 to 44099 of the track's source would have to be zero.
    for (int i = 0; i < kSecond; ++i) {
        const float left = i < frames ? start.left[size_t(i)] : 0.0f;
        const float right = i < frames ? start.right[size_t(i)] : 0.0f;
        ASSERT_EQ(left, expected.left[size_t(i)]) << "left at " << i;
        ASSERT_EQ(right, expected.right[size_t(i)]) << "right at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QuickStartTest,
                         ::testing::Values(QuickCase {"stereo.mp3"}, QuickCase {"mono.mp3"},
                                           QuickCase {"transients.mp3"}, QuickCase {"stereo.ogg"},
                                           QuickCase {"transients.oga"}, QuickCase {"stereo.flac"},
                                           QuickCase {"quad24.flac"}, QuickCase {"transients.flac"}));

TEST(TrackStartSourceTest, FormatsTheTrackDecoderReadsDifferentlyAreLeftToIt)
{
    // WAV and AIFF open at once anyway; AAC and WMA decode through layers of their own.
    for (const char* name : {"stereo16.wav", "stereo16.aiff", "stereo.m4a", "stereo.wma"}) {
        TrackStartSource::Start start;
        EXPECT_FALSE(TrackStartSource::decodeQuickly(decoding_test::fixture(name), kSecond, start)) << name;
    }
}

// Covers wrong content, a file of length zero and a path with no file behind it; each has to come
// back as false.
TEST(TrackStartSourceTest, DamagedOrMissingFilesAreRefused)
{
    TestFolder folder;
    const juce::File garbage = folder.file("garbage.mp3");
    // Makes 7000 characters of text, so this refusal cannot be put down to an empty file, which is
    // the next case.
    ASSERT_TRUE(garbage.replaceWithText(juce::String::repeatedString("no audio here ", 500)));
    const juce::File empty = folder.file("empty.ogg");
    ASSERT_TRUE(empty.create());
    for (const juce::File& file : {garbage, empty, folder.file("missing.flac")}) {
        TrackStartSource::Start start;
        EXPECT_FALSE(TrackStartSource::decodeQuickly(file, kSecond, start)) << file.getFileName();
    }
}

/** A track source that writes down what it was asked for. */
class RecordingSource : public AudioSource, public zem::refcounted
{
public:
    void readSamples(int firstFrame, int frames, float* left, float* right) override
    {
        requests.push_back({firstFrame, frames});
        // The decoded left channel in these tests holds 0 to 99, so a -1 there can only have come
        // from this source.
        std::fill(left, left + frames, -1.0f);
        std::fill(right, right + frames, -2.0f);
    }
    // Grows by one entry per call, so a test can check both that the source was called and with
    // exactly which range.
    std::vector<std::pair<int, int>> requests;
};

// The values count from the start of the decoded part, not of the track: with firstFrame 100,
// track frame 150 holds 50 on the left and -50 on the right.
TrackStartSource::Start countingStart(int firstFrame, int frames, bool reachesEnd)
{
    TrackStartSource::Start start;
    start.sampleRate = 44100.0;
    start.firstFrame = firstFrame;
    start.reachesEnd = reachesEnd;
    for (int i = 0; i < frames; ++i) {
        start.left.push_back(float(i));
        start.right.push_back(float(-i));
    }
    return start;
}

// A read is served whole or passed on whole. It is served when it lies inside the decoded frames,
// and also when it runs past them if they reach the track's end, where silence follows.
TEST(TrackStartSourceTest, ServesReadsInsideTheDecodedSecondAndPassesTheRestOn)
{
    struct Case
    {
        const char* name;
        bool reachesEnd;
        int firstFrame;
        int frames;
        bool served;
    };
    // The decoded frames are 100 to 199.
    const Case cases[] = {
        {"whole", false, 100, 100, true},
        {"inside", false, 150, 20, true},
        {"before", false, 90, 20, false},
        {"across the end", false, 190, 20, false},
        {"after", false, 200, 10, false},
        {"across the track's end", true, 190, 20, true},
        {"at the track's end", true, 200, 10, true},
    };
    for (const Case& c : cases) {
        // Kept in a pointer of its own so that its requests can be inspected after the read; a new
        // one for each case starts with an empty list.
        zem::refptr<RecordingSource> track(new RecordingSource);
        zem::refptr<TrackStartSource> source(new TrackStartSource(track, countingStart(100, 100, c.reachesEnd)));
        std::vector<float> left(size_t(c.frames), 9.0f);
        std::vector<float> right(size_t(c.frames), 9.0f);
        source->readSamples(c.firstFrame, c.frames, left.data(), right.data());
        if (!c.served) {
            ASSERT_EQ(track->requests.size(), 1u) << c.name;
            // The range has to arrive unsplit: for "across the end" the track is asked for 20
            // frames from 190, although ten of them were already decoded.
            EXPECT_EQ(track->requests[0], std::make_pair(c.firstFrame, c.frames)) << c.name;
            EXPECT_EQ(left[0], -1.0f) << c.name;
            continue;
        }
        EXPECT_TRUE(track->requests.empty()) << c.name;
        for (int i = 0; i < c.frames; ++i) {
            const int frame = c.firstFrame + i;
            // For "across the track's end", frames 190 to 199 give 90 to 99 and frames 200 to 209
            // give silence, without the track being asked.
            EXPECT_EQ(left[size_t(i)], frame < 200 ? float(frame - 100) : 0.0f) << c.name << " at " << frame;
            EXPECT_EQ(right[size_t(i)], frame < 200 ? -float(frame - 100) : 0.0f) << c.name << " at " << frame;
        }
    }
}

} // namespace
