// A deck plays compressed fixtures from start to end through the streaming buffer,
// block by block, and hands out what a plain FFmpeg decode of the file holds.
#include "audiofiles/decoding/FModImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/DecodingReference.h"
#include "tests/engine/support/DeckModelHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace {

constexpr int kBlock = 512;
// The fade-in of a starting deck lasts int(44100 / 1000) samples.
constexpr int kFadeIn = 44;

/** Compressed files decode through the process's one FMOD system. */
class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

class DeckModelPlaybackTest : public ::testing::TestWithParam<const char*>
{};

TEST_P(DeckModelPlaybackTest, PlaysTheWholeFileAsItsPlainDecode)
{
    const decoding_test::Decoded reference = decoding_test::referenceDecode(decoding_test::fixture(GetParam()));
    ASSERT_EQ(reference.channels.size(), 2u);
    const int frames = int(reference.frames());
    std::vector<float> left(static_cast<size_t>(frames));
    std::vector<float> right(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        left[size_t(i)] = float(reference.at(0, i) / 2147483648.0);
        right[size_t(i)] = float(reference.at(1, i) / 2147483648.0);
    }

    DeckModelHarness h;
    const juce::File file = h.folder.file(GetParam());
    ASSERT_TRUE(decoding_test::fixture(GetParam()).copyFileTo(file));
    TimeStretchableAudioSource& deck = h.makeDeck(Deck1);
    h.load(file);
    ASSERT_EQ(deck.getTotalLength(), frames);

    deck.start();
    std::vector<double> playedLeft;
    std::vector<double> playedRight;
    while (deck.getNextReadPosition() < frames) {
        // The streaming thread decodes ahead of the position; the test waits for it, as
        // the audio device's clock would.
        const int position = deck.getNextReadPosition();
        waitUntil([&] {
            const int end = std::min(position + kBlock, frames);
            for (int i = position; i < end; ++i) {
                double l = 0.0;
                double r = 0.0;
                int unused = 0;
                deck.loader()->readInterpolatedStereoSample(i, false, unused, l, r);
                if (std::fabs(l - left[size_t(i)]) > 1e-6 || std::fabs(r - right[size_t(i)]) > 1e-6)
                    return false;
            }
            return true;
        });
        h.block(kBlock);
        playedLeft.insert(playedLeft.end(), h.left.begin(), h.left.end());
        playedRight.insert(playedRight.end(), h.right.begin(), h.right.end());
    }
    ASSERT_GE(int(playedLeft.size()), frames);
    for (int i = kFadeIn; i < frames; ++i) {
        ASSERT_NEAR(playedLeft[size_t(i)], left[size_t(i)], 1e-6) << "frame " << i;
        ASSERT_NEAR(playedRight[size_t(i)], right[size_t(i)], 1e-6) << "frame " << i;
    }
    // The fade-in only scales the first frames.
    for (int i = 0; i < kFadeIn; ++i)
        ASSERT_LE(std::fabs(playedLeft[size_t(i)]), std::fabs(left[size_t(i)]) + 1e-6) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeckModelPlaybackTest, ::testing::Values("transients.ogg", "transients.mp3"));

} // namespace
