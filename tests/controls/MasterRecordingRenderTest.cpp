// A take recorded through the master section's properties while the real engine renders
// offline, read back by JUCE's WAV reader and by sox: it holds the rendered master output
// frame for frame, within 16-bit quantisation, up to and including the last block before
// the switch went off; the next take with the same choice goes beside it.
#include "tests/controls/support/MasterRecordingHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace MasterRecordingRenderTest_cpp {

using namespace controlstest;
using enginetest::ReadBack;

/** The 16-bit take holds exactly the heard frames, each within one step of 1/32768. */
::testing::AssertionResult holdsHeardMaster(const ReadBack& take, const HeardMaster& heard)
{
    if (!take.ok())
        return ::testing::AssertionFailure() << take.error;
    if (take.sampleRate != MasterRecordingHarness::rate || take.channels != 2 || take.bits != 16)
        return ::testing::AssertionFailure()
            << take.channels << " channels of " << take.bits << " bits at " << take.sampleRate << " Hz";
    if (take.frames() != heard.frames())
        return ::testing::AssertionFailure() << take.frames() << " frames, " << heard.frames() << " rendered";
    for (int i = 0; i < heard.frames(); ++i) {
        const size_t k = size_t(i);
        const double left = double(heard.left[k]) * 32768.0;
        const double right = double(heard.right[k]) * 32768.0;
        // The writer cuts each sample to its 16-bit step; the float output rounds a little.
        if (std::abs(take.left[k] - left) > 1.001 || std::abs(take.right[k] - right) > 1.001)
            return ::testing::AssertionFailure() << "frame " << i << " is (" << take.left[k] << ", " << take.right[k]
                                                 << "), rendered (" << left << ", " << right << ")";
    }
    return ::testing::AssertionSuccess();
}

/** The mean square of both channels. */
double power(const HeardMaster& heard)
{
    double sum = 0.0;
    for (int i = 0; i < heard.frames(); ++i)
        sum += double(heard.left[size_t(i)]) * heard.left[size_t(i)]
            + double(heard.right[size_t(i)]) * heard.right[size_t(i)];
    return heard.frames() > 0 ? sum / (2.0 * heard.frames()) : 0.0;
}

class MasterRecordingRenderTest : public ::testing::Test
{
protected:
    MasterRecordingHarness h;
};

TEST_F(MasterRecordingRenderTest, ATakeHoldsTheRenderedMasterUpToItsLastBlock)
{
    const QString mix = h.inFolder("mix.wav");
    h.choose(mix);
    h.toggle("Record", true);
    h.idle();
    ASSERT_TRUE(h.recorder().isFileOpen());
    // Past the ring's second, so the writer must keep up; a short last block.
    const int frames = 2 * 44100 + 7 * MasterRecordingHarness::block + 301;
    const HeardMaster heard = h.renderTones(frames);
    h.idle();
    EXPECT_EQ(h.text("RecordTime"), "00:00:02");
    h.toggle("Record", false);
    ASSERT_GT(power(heard), 0.01) << "the tones reach the master";

    const juce::File file = h.fileInFolder("mix.wav");
    EXPECT_EQ(enginetest::riffProblem(file), "");
    EXPECT_TRUE(holdsHeardMaster(enginetest::readWithJuce(file), heard)) << "JUCE";
    if (enginetest::soxProgram().isEmpty())
        GTEST_SKIP() << "sox is not installed: only JUCE's reader read the take back";
    EXPECT_TRUE(holdsHeardMaster(enginetest::readWithSox(file), heard)) << "sox";
}

TEST_F(MasterRecordingRenderTest, TheNextTakeWithTheSameChoiceGoesBesideTheFirst)
{
    h.choose(h.inFolder("mix.wav"));
    h.toggle("Record", true);
    h.idle();
    const HeardMaster first = h.renderTones(5000);
    h.toggle("Record", false);

    // The same choice again, as a file dialog confirming the name gives it.
    h.choose(h.inFolder("other.mp3"));
    h.choose(h.inFolder("mix.wav"));
    h.toggle("Record", true);
    EXPECT_EQ(h.text("RecordName"), h.inFolder("mix001.wav"));
    h.idle();
    const HeardMaster second = h.renderTones(3000 + 17);
    h.toggle("Record", false);

    for (const bool sox : {false, true}) {
        if (sox && enginetest::soxProgram().isEmpty())
            GTEST_SKIP() << "sox is not installed: only JUCE's reader read the takes back";
        SCOPED_TRACE(sox ? "sox" : "JUCE");
        auto read = [sox](const juce::File& file) {
            return sox ? enginetest::readWithSox(file) : enginetest::readWithJuce(file);
        };
        EXPECT_TRUE(holdsHeardMaster(read(h.fileInFolder("mix.wav")), first)) << "the first take is intact";
        EXPECT_TRUE(holdsHeardMaster(read(h.fileInFolder("mix001.wav")), second));
    }
}

TEST_F(MasterRecordingRenderTest, AChoiceWhileRecordingNeitherStopsNorCutsTheTake)
{
    h.choose(h.inFolder("long.wav"));
    h.toggle("Record", true);
    h.idle();
    HeardMaster heard = h.renderTones(4000);
    h.choose(h.inFolder("next.wav"));
    EXPECT_EQ(h.text("RecordTime"), "00:00:00");
    const HeardMaster rest = h.renderTones(2500);
    heard.left.insert(heard.left.end(), rest.left.begin(), rest.left.end());
    heard.right.insert(heard.right.end(), rest.right.begin(), rest.right.end());
    h.toggle("Record", false);
    EXPECT_TRUE(holdsHeardMaster(enginetest::readWithJuce(h.fileInFolder("long.wav")), heard));

    // The new choice names the next take.
    h.toggle("Record", true);
    h.idle();
    const HeardMaster next = h.renderTones(1000);
    h.toggle("Record", false);
    EXPECT_TRUE(holdsHeardMaster(enginetest::readWithJuce(h.fileInFolder("next.wav")), next));
}

} // namespace MasterRecordingRenderTest_cpp
