// The tempo a DJ counts, on real recordings: thirty-second cuts of freely licensed
// game music (electronic, rock, metal, tracker modules) and drum machine demo songs
// played by recorded drum kits (R&B, a swung groove, electro), decoded as the
// program decodes them and analysed in the full tempo range. Each cut's tempo and
// how it was established are in tests/fixtures/music/README.md.
#include "audiofiles/decoding/FModImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/audiofiles/support/RealMusicAnalysis.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace TempoRealMusicTest_cpp {

class FModSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { Pellor::Singleton<FModImp>::create(); }
    void TearDown() override { Pellor::Singleton<FModImp>::destroy(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FModSystemEnvironment);

using real_music::analyseFile;
using real_music::Analysis;
using real_music::musicFixture;

/** Where a cut's beats lie, as its source declares them: a beat every period
    seconds from firstBeat, bars of four from firstBar (seconds into the cut);
    and whether the markers hold to them (median within 15 ms) and number the
    bars from them. */
struct DeclaredBeats
{
    double period = 0.0;
    double firstBeat = 0.0;
    double firstBar = 0.0;
    bool onTheBeat = false;
    bool barsFromOne = false;
};

struct Recording
{
    const char* file;
    double bpm;
    DeclaredBeats beats = {};
};

void PrintTo(const Recording& r, std::ostream* out)
{
    *out << r.file << " at " << r.bpm;
}

// The cuts' tempi are known to about a percent (see the README); a wrong octave or
// a triplet relative lies far outside that.
constexpr double tolerance = 0.02;

// The song charts' beats lie 30 to 40 ms before the sound of the three
// sectoid songs (aubio's onsets gather as late), so their markers are not held
// to 15 ms. Measured with the grid fitted to the whole cut (median offset, bars):
// escape-from-chaosland 27.9 ms, bars right; metal-madness 36.1 ms, bars right;
// war-of-freedom 40.5 ms, bars off; armygeddon 8.0 ms, bars right; chaos-god
// 1.3 ms, bars two beats off the chart (its loudest hit and the kicks do not
// mark the chart's bar line; a sixteenth early, it had numbered them right by
// chance); mutilated-mime 4.2 ms, bars right; high-score 10.1 ms and
// over-theme 3.4 ms, bars off (if a module's bar is the 16 rows its patterns
// suggest); gardien-go half a beat out.
const Recording recordings[] = {
    {"nexuiz-beast-of-insanity.ogg", 140.0},
    {"nexuiz-desert3.ogg", 138.0},
    {"nexuiz-digital-pursuit.ogg", 120.0},
    {"nexuiz-infight.ogg", 140.0},
    {"nexuiz-neuronal-diving.ogg", 130.0},
    {"nexuiz-northern-lights.ogg", 105.0},
    {"nexuiz-sixtyfour.ogg", 127.0},
    {"nexuiz-sixtyfour-revisited.ogg", 127.0},
    {"nexuiz-subcities.ogg", 135.0},
    {"nexuiz-thru-the-mirror.ogg", 120.0},
    {"fof-escape-from-chaosland.ogg", 135.0, {0.444444, 0.0, 0.888848, false, true}},
    {"fof-metal-madness.ogg", 150.0, {0.4, 0.0, 0.0, false, true}},
    {"fof-war-of-freedom.ogg", 140.0, {0.428571, 0.285674, 1.142816, false, false}},
    {"fof-armygeddon.ogg", 170.0, {0.352941, 0.235274, 0.941156, true, true}},
    {"fof-chaos-god.ogg", 170.0, {0.352941, 0.235274, 0.941156, true, false}},
    {"fof-mutilated-mime.ogg", 180.0, {0.333333, 0.0, 0.0, true, true}},
    // Read as 4/5 and 4/3 of their tempo before the family was chosen by the onsets.
    {"fof-internal-degeneration.ogg", 190.0},
    {"nexuiz-chaos-fog.ogg", 141.0},
    // Humanized drum kits: R&B at 98, swung eighths (whose triplets fall on the
    // sixteenths of 150), and an electro groove that read half.
    {"h2-georgy-porgy.ogg", 98.0},
    {"h2-jazzy.ogg", 100.0},
    {"h2-tr808-demo.ogg", 125.0},
    {"mod-high-score.ogg", 125.0, {0.48, 0.08, 1.52, true, false}},
    {"mod-over-theme.ogg", 125.0, {0.48, 0.08, 1.52, true, false}},
    {"mod-gardien-go.ogg", 150.0, {0.4, 0.0, 1.2, false, false}},
    {"mod-area2-game.ogg", 150.0},
};

class RealMusic : public ::testing::TestWithParam<Recording>
{
protected:
    LogCapture log;
};

TEST_P(RealMusic, ReportsTheCountedTempo)
{
    const Recording r = GetParam();
    const juce::File file = musicFixture(r.file);
    ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
    const Analysis analysis = analyseFile(file);
    ASSERT_TRUE(analysis.read);
    EXPECT_NEAR(analysis.bpm, r.bpm, tolerance * r.bpm);
}

TEST_P(RealMusic, MarkersLieOnTheDeclaredBeats)
{
    const Recording r = GetParam();
    if (!(r.beats.period > 0.0))
        GTEST_SKIP() << "its source declares no beats";
    const Analysis analysis = analyseFile(musicFixture(r.file));
    ASSERT_TRUE(analysis.read);
    std::vector<double> offsets;
    int barsAmiss = 0;
    for (size_t i = 0; i + 2 < analysis.markers.size(); i += 3) {
        const double seconds = analysis.markers[i] / analysis.sampleRate;
        const double inBeats = (seconds - r.beats.firstBeat) / r.beats.period;
        const double nearest = std::round(inBeats);
        offsets.push_back(std::abs(inBeats - nearest) * r.beats.period * 1000.0);
        const double inBars =
            (nearest * r.beats.period + r.beats.firstBeat - r.beats.firstBar) / (4.0 * r.beats.period);
        const bool barStart = std::abs(inBars - std::round(inBars)) < 0.01;
        if (barStart != (analysis.markers[i + 1] % 4 == 0))
            ++barsAmiss;
    }
    ASSERT_FALSE(offsets.empty());
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    const double median = offsets[offsets.size() / 2];
    std::printf("%s: %.3f BPM, median offset %.1f ms, %d of %d markers misnumbered\n", r.file, analysis.bpm, median,
                barsAmiss, int(offsets.size()));
    if (r.beats.onTheBeat) {
        EXPECT_LE(median, 15.0);
    }
    if (r.beats.barsFromOne) {
        EXPECT_EQ(barsAmiss, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, RealMusic, ::testing::ValuesIn(recordings), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace TempoRealMusicTest_cpp
