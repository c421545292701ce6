// The tempo a DJ counts, on generated dance, hip-hop, breakbeat, half-time, drum
// and bass and click tracks, with closed hi-hats on the eighths or sixteenths or
// open ones on the off-beats:
// in the full tempo range the analysis reports that tempo, never its double or
// half; the named musical styles keep the results their narrower ranges give.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/common/LogCapture.h"
#include "tests/audiofiles/support/DrumKit.h"
#include "tests/common/SyntheticTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace TempoOctaveTest_cpp {

using drum_kit::Kit;
using SyntheticTracks::Track;

constexpr int rate = 44100;
constexpr double trackSeconds = 64.0;

enum class Pattern
{
    /** A kick on every beat. */
    FourOnTheFloorKick,
    /** A kick on every beat, a hi-hat and a bass note on every off-beat. */
    FourOnTheFloorFull,
    /** Kick on 1, snare on 3 and hi-hats on the eighths of the counted tempo. */
    HalfTime,
    /** Kicks on 1 and 3 and after 3, snares on 2 and 4, hi-hats on the eighths. */
    HipHop,
    /** One click per beat. */
    Clicks,
    /** A kick on every beat, a closed hi-hat on every eighth. */
    KickEighthHats,
    /** A kick on every beat, a closed hi-hat on every sixteenth. */
    KickSixteenthHats,
    /** A kick on every beat, hi-hats on the sixteenths, a bass note on every off-beat. */
    KickSixteenthHatsBass,
    /** A kick on every beat, an open hi-hat on every off-beat. */
    KickOpenHat,
    /** The hip-hop kicks and snares under hi-hats on the sixteenths. */
    HipHopSixteenths,
    /** Kicks on 1, a sixteenth before 2, on 3 and after 3, snares on 2 and 4, hi-hats on the sixteenths. */
    RnBSixteenths,
    /** Kicks on 1, after 1 and after 3, snares on 2 and 4, hi-hats on the eighths. */
    Breakbeat,
    /** The two-step: kicks on 1 and after 3, snares on 2 and 4, hi-hats on the eighths. */
    DrumAndBass,
};

const char* patternName(Pattern pattern)
{
    switch (pattern) {
    case Pattern::FourOnTheFloorKick: return "FourOnTheFloorKick";
    case Pattern::FourOnTheFloorFull: return "FourOnTheFloorKickHatBass";
    case Pattern::HalfTime: return "HalfTime";
    case Pattern::HipHop: return "HipHop";
    case Pattern::Clicks: return "Clicks";
    case Pattern::KickEighthHats: return "KickEighthHats";
    case Pattern::KickSixteenthHats: return "KickSixteenthHats";
    case Pattern::KickSixteenthHatsBass: return "KickSixteenthHatsBass";
    case Pattern::KickOpenHat: return "KickOpenHat";
    case Pattern::HipHopSixteenths: return "HipHopSixteenths";
    case Pattern::RnBSixteenths: return "RnBSixteenths";
    case Pattern::Breakbeat: return "Breakbeat";
    case Pattern::DrumAndBass: return "DrumAndBass";
    }
    return "";
}

/** A track of the pattern at the counted tempo bpm. */
Track generate(Pattern pattern, double bpm)
{
    Track track;
    track.sampleRate = rate;
    track.left.assign(size_t(trackSeconds * rate), 0.0f);
    track.right = track.left;
    Kit kit(track);
    const double beat = 60.0 / bpm * rate;
    const double end = double(track.length());
    for (int k = 0; k * beat < end; ++k) {
        const double at = k * beat;
        const double offBeat = at + beat / 2.0;
        const auto sixteenths = [&] {
            for (int s = 0; s < 4; ++s)
                kit.hat(at + s * beat / 4.0);
        };
        switch (pattern) {
        case Pattern::FourOnTheFloorKick: kit.kick(at); break;
        case Pattern::FourOnTheFloorFull:
            kit.kick(at);
            kit.hat(offBeat);
            kit.bass(offBeat, 0.35 * beat / rate);
            break;
        case Pattern::HalfTime:
            if (k % 4 == 0)
                kit.kick(at);
            if (k % 4 == 2)
                kit.snare(at);
            kit.hat(at);
            kit.hat(offBeat);
            break;
        case Pattern::HipHop:
            if (k % 2 == 0)
                kit.kick(at);
            else
                kit.snare(at);
            if (k % 4 == 2)
                kit.kick(offBeat);
            kit.hat(at);
            kit.hat(offBeat);
            break;
        case Pattern::Clicks: kit.click(at); break;
        case Pattern::KickEighthHats:
            kit.kick(at);
            kit.hat(at);
            kit.hat(offBeat);
            break;
        case Pattern::KickSixteenthHats:
            kit.kick(at);
            sixteenths();
            break;
        case Pattern::KickSixteenthHatsBass:
            kit.kick(at);
            sixteenths();
            kit.bass(offBeat, 0.35 * beat / rate);
            break;
        case Pattern::KickOpenHat:
            kit.kick(at);
            kit.openHat(offBeat);
            break;
        case Pattern::HipHopSixteenths:
            if (k % 2 == 0)
                kit.kick(at);
            else
                kit.snare(at);
            if (k % 4 == 2)
                kit.kick(offBeat);
            sixteenths();
            break;
        case Pattern::RnBSixteenths:
            if (k % 2 == 1)
                kit.snare(at);
            if (k % 2 == 0)
                kit.kick(at);
            if (k % 4 == 0)
                kit.kick(at + 0.75 * beat);
            if (k % 4 == 2)
                kit.kick(offBeat);
            sixteenths();
            break;
        case Pattern::Breakbeat:
            if (k % 2 == 1)
                kit.snare(at);
            if (k % 4 == 0) {
                kit.kick(at);
                kit.kick(offBeat);
            }
            if (k % 4 == 2)
                kit.kick(offBeat);
            kit.hat(at);
            kit.hat(offBeat);
            break;
        case Pattern::DrumAndBass:
            if (k % 2 == 1)
                kit.snare(at);
            if (k % 4 == 0)
                kit.kick(at);
            if (k % 4 == 2)
                kit.kick(offBeat);
            kit.hat(at);
            kit.hat(offBeat);
            break;
        }
    }
    return track;
}

/** The tempo the whole analysis finds for the track with the given tempo limits. */
double analyse(const Track& track, int minBpm, int maxBpm)
{
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(track.seconds(), track.sampleRate, minBpm, maxBpm));
    zem::refptr<BeatDetector> detector(new BeatDetector(track.sampleRate, track.length(), 5.0, data));
    constexpr int block = 4096;
    for (int at = 0; at < track.length(); at += block) {
        const int count = std::min(block, track.length() - at);
        detector->process(track.left.data() + at, track.right.data() + at, count, at + count >= track.length());
    }
    return detector->getEstimatedBPM();
}

struct Case
{
    Pattern pattern;
    double bpm;
};

std::string caseName(const Case& c)
{
    return std::string(patternName(c.pattern)) + std::to_string(int(c.bpm));
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << caseName(c);
}

std::vector<Case> allStylesCases()
{
    std::vector<Case> cases;
    for (double bpm : {100.0, 110.0, 118.0, 120.0, 124.0, 128.0, 133.0, 140.0}) {
        cases.push_back({Pattern::FourOnTheFloorKick, bpm});
        cases.push_back({Pattern::FourOnTheFloorFull, bpm});
    }
    for (double bpm : {170.0, 172.0, 174.0, 176.0})
        cases.push_back({Pattern::HalfTime, bpm});
    for (double bpm : {85.0, 88.0, 90.0, 93.0, 95.0})
        cases.push_back({Pattern::HipHop, bpm});
    for (double bpm : {100.0, 110.0, 120.0, 128.0, 130.0})
        cases.push_back({Pattern::Clicks, bpm});
    // The hi-hats a DJ hears over a four-on-the-floor kick.
    for (double bpm : {96.0, 100.0, 110.0, 118.0, 120.0, 124.0, 128.0, 132.0}) {
        cases.push_back({Pattern::KickEighthHats, bpm});
        cases.push_back({Pattern::KickSixteenthHats, bpm});
        cases.push_back({Pattern::KickSixteenthHatsBass, bpm});
        cases.push_back({Pattern::KickOpenHat, bpm});
    }
    for (double bpm : {70.0, 75.0, 80.0, 85.0, 90.0, 95.0, 100.0}) {
        cases.push_back({Pattern::HipHopSixteenths, bpm});
        cases.push_back({Pattern::RnBSixteenths, bpm});
    }
    for (double bpm : {120.0, 130.0, 135.0, 140.0})
        cases.push_back({Pattern::Breakbeat, bpm});
    cases.push_back({Pattern::HalfTime, 140.0});
    for (double bpm : {170.0, 172.0, 174.0, 176.0})
        cases.push_back({Pattern::DrumAndBass, bpm});
    return cases;
}

class AllStyles : public ::testing::TestWithParam<Case>
{
protected:
    LogCapture log;
};

TEST_P(AllStyles, ReportsTheCountedTempo)
{
    const Case c = GetParam();
    const double found = analyse(generate(c.pattern, c.bpm), 60, 250);
    EXPECT_NEAR(found, c.bpm, 0.1);
    EXPECT_FALSE(log.contains("INDEX OUT OF BOUNDS"));
}

INSTANTIATE_TEST_SUITE_P(Tracks, AllStyles, ::testing::ValuesIn(allStylesCases()),
                         [](const auto& info) { return caseName(info.param); });

// The results the analysis gave for the named styles' narrower ranges before the
// full range learnt to find the counted tempo: they stay as they were, whatever
// octave a narrow range forces on a track.
TEST(NamedStyles, KeepTheirResults)
{
    struct Row
    {
        const char* style;
        int low;
        int high;
        Case track;
        double expected;
    };
    const std::vector<Row> rows = {
        {"Hip-Hop / Urban", 70, 118, {Pattern::FourOnTheFloorFull, 118.0}, 117.999215},
        {"Electronica / Acid-Jazz", 69, 139, {Pattern::FourOnTheFloorFull, 118.0}, 117.999215},
        {"House / Deep-House", 110, 133, {Pattern::FourOnTheFloorFull, 118.0}, 117.999215},
        {"Trance", 125, 150, {Pattern::FourOnTheFloorFull, 118.0}, 134.861921},
        {"Drum & Bass / Jungle", 150, 220, {Pattern::FourOnTheFloorFull, 118.0}, 188.219695},
        {"Dub", 60, 110, {Pattern::FourOnTheFloorFull, 118.0}, 94.2454775},
        {"Pop / Top40", 80, 155, {Pattern::FourOnTheFloorFull, 118.0}, 117.999215},
        {"Hardcore", 135, 230, {Pattern::FourOnTheFloorFull, 118.0}, 188.219695},
        {"Hip-Hop / Urban", 70, 118, {Pattern::HalfTime, 174.0}, 87.0012553},
        {"Electronica / Acid-Jazz", 69, 139, {Pattern::HalfTime, 174.0}, 87.0012553},
        {"House / Deep-House", 110, 133, {Pattern::HalfTime, 174.0}, 110},
        {"Trance", 125, 150, {Pattern::HalfTime, 174.0}, 125},
        {"Drum & Bass / Jungle", 150, 220, {Pattern::HalfTime, 174.0}, 174.00409},
        {"Dub", 60, 110, {Pattern::HalfTime, 174.0}, 87.0012553},
        {"Pop / Top40", 80, 155, {Pattern::HalfTime, 174.0}, 87.0012553},
        {"Hardcore", 135, 230, {Pattern::HalfTime, 174.0}, 174.00409},
        {"Hip-Hop / Urban", 70, 118, {Pattern::HipHop, 90.0}, 90.0009006},
        {"Electronica / Acid-Jazz", 69, 139, {Pattern::HipHop, 90.0}, 90.0009006},
        {"House / Deep-House", 110, 133, {Pattern::HipHop, 90.0}, 110},
        {"Trance", 125, 150, {Pattern::HipHop, 90.0}, 144.00003},
        {"Drum & Bass / Jungle", 150, 220, {Pattern::HipHop, 90.0}, 179.92971},
        {"Dub", 60, 110, {Pattern::HipHop, 90.0}, 90.0009006},
        {"Pop / Top40", 80, 155, {Pattern::HipHop, 90.0}, 90.0009006},
        {"Hardcore", 135, 230, {Pattern::HipHop, 90.0}, 179.92971},
        {"Hip-Hop / Urban", 70, 118, {Pattern::Clicks, 120.0}, 70},
        {"Electronica / Acid-Jazz", 69, 139, {Pattern::Clicks, 120.0}, 69},
        {"House / Deep-House", 110, 133, {Pattern::Clicks, 120.0}, 110},
        {"Trance", 125, 150, {Pattern::Clicks, 120.0}, 125},
        {"Drum & Bass / Jungle", 150, 220, {Pattern::Clicks, 120.0}, 150},
        {"Dub", 60, 110, {Pattern::Clicks, 120.0}, 60},
        {"Pop / Top40", 80, 155, {Pattern::Clicks, 120.0}, 80},
        {"Hardcore", 135, 230, {Pattern::Clicks, 120.0}, 135},
    };
    LogCapture quiet;
    Track track;
    Case generated {Pattern::Clicks, 0.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.style) + " " + caseName(row.track));
        if (row.track.pattern != generated.pattern || row.track.bpm != generated.bpm) {
            generated = row.track;
            track = generate(generated.pattern, generated.bpm);
        }
        EXPECT_NEAR(analyse(track, row.low, row.high), row.expected, 1e-5);
    }
}

} // namespace TempoOctaveTest_cpp
