// Grid queries and edits of the beat detector at a rate of 100 samples per
// second: at 120 BPM a beat is 50 samples and a bar 200. The same questions
// are put to the plain grid (no analysis yet) and to the walker's grid.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace BeatGridTest_cpp {

using SyntheticTracks::regular;

// Positions are sample indices, so at this rate and 120 BPM one sample is 1/50 = 0.02 of a beat.
// The expected fractions below are built from that step.
constexpr double rate = 100.0;
// Holds 40 beats of 50 samples, at 0, 50, ... 1950. The end itself, 2000, would be beat 40, which
// the walker's grid does not contain.
constexpr int trackLength = 2000; // 20 seconds

// Selects how the fixture prepares the detector: with nothing but a tempo in the analysis data, or
// with a grid of beats that can be walked and edited.
enum class Mode
{
    Plain,
    Walker
};

// Keeps the analysis data next to the detector built on it, because tests also change the data
// directly (phase offset, first beat, BPM) and then check the effect through the detector.
class GridFixture
{
public:
    explicit GridFixture(Mode mode)
        : data(new BeatAnalysisData(trackLength / rate, int(rate), 60, 250))
        , detector(new BeatDetector(rate, trackLength, 5.0, data))
    {
        // The early return leaves the detector without a processing pass, so its answers can rest
        // only on the tempo stored here.
        if (mode == Mode::Plain) {
            data->setCurrentBpm(120.0);
            return;
        }
        // An empty pass builds a grid at the histogram's minimum; a regular
        // grid at 120 BPM from sample 0 replaces it.
        detector->process(nullptr, nullptr, 0, true);
        // Has to follow process(), whose own grid it replaces. It also makes 120 the initial
        // tempo, to which resetToInitialTempo() later returns.
        detector->setOriginalTempo(120.0);
    }

    // Collects the beats by feeding each position found back in as the start of the next search.
    // The loop ends only because a search from a beat yields a strictly later one and reports -1
    // after the last.
    std::vector<int> gridPositions() const
    {
        std::vector<int> out;
        int position = -1;
        const zem::refptr<BeatWalker> walker = detector->walker();
        // Starting at INT_MIN rather than 0 means that a beat placed before the track would show
        // up in the list too.
        for (walker->getNextBeat(INT_MIN, &position, nullptr, nullptr); position != -1;
             walker->getNextBeat(position, &position, nullptr, nullptr))
            out.push_back(position);
        return out;
    }

    // Declared first, so it exists before the data and detector are constructed and is destroyed
    // after them.
    LogCapture quiet;
    // Must stay above the detector: members are initialized in declaration order, and the
    // detector's constructor is given this pointer.
    zem::refptr<BeatAnalysisData> data;
    zem::refptr<BeatDetector> detector;
};

// The fraction tells how far the query lies into the beat interval around it, even when position
// names the later beat. The nearest beat to 176 is 200, yet the fraction is (176 - 150) / 50 =
// 0.52.
struct BeatInfo
{
    int position;
    int beatInBar;
    double fraction;
};

// Positions and beat numbers must match exactly; fractions get a tiny tolerance because values
// such as 0.98 have no exact binary form.
void expectBeatInfo(const BeatInfo& got, const BeatInfo& expected)
{
    EXPECT_EQ(got.position, expected.position);
    EXPECT_EQ(got.beatInBar, expected.beatInBar);
    EXPECT_NEAR(got.fraction, expected.fraction, 1e-12);
}

// Each TEST_P on this suite runs once per mode, so a single table of expected values holds both
// kinds of grid to the same answers.
class BothModes : public ::testing::TestWithParam<Mode>
{};

TEST_P(BothModes, PreviousBeatInfo)
{
    GridFixture grid(GetParam());
    struct Case
    {
        int x;
        BeatInfo expected;
    };
    // Worked example: 130 lies after beat 2 at 100, and (130 - 100) / 50 = 0.6. For 1999 the beat
    // is number 39 at 1950, and 39 mod 4 = 3.
    const Case cases[] = {
        {130, {100, 2, 0.6}},  {149, {100, 2, 0.98}},   {151, {150, 3, 0.02}},
        {201, {200, 0, 0.02}}, {1999, {1950, 3, 0.98}}, {trackLength, {0, 0, 0.0}}, // at or beyond the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Starting values that no case expects, so an output the query failed to write would be
        // noticed.
        BeatInfo got {-9, -9, -9.0};
        grid.detector->getPreviousBeatInfo(c.x, got.position, got.beatInBar, got.fraction);
        expectBeatInfo(got, c.expected);
    }
}

// The previous beat is strictly earlier than the query: 0 is itself a beat, yet the answer is -50.
// Beat numbers wrap downwards, so beat -1 is 3 in its bar, -2 is 2 and -3 is 1.
TEST_P(BothModes, BeforeTheFirstBeatTheGridIsExtendedBackward)
{
    GridFixture grid(GetParam());
    struct Case
    {
        int x;
        int position;
        int beat;
    };
    // Far before the track (42949673 beats back, 1 mod 4) the answer stays in range.
    for (const Case& c :
         {Case {0, -50, 3}, Case {-75, -100, 2}, Case {-100, -150, 1}, Case {INT_MIN + 30, INT_MIN, 3}}) {
        // For INT_MIN + 30 the beat would lie at -42949673 * 50 = -2147483650, two below what an
        // int can hold. The position is therefore clamped to INT_MIN, while the beat number still
        // follows from the true count: -42949673 mod 4 = 3.
        SCOPED_TRACE(c.x);
        int position = 0;
        int beat = 0;
        double fraction = 1.0;
        grid.detector->getPreviousBeatInfo(c.x, position, beat, fraction);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(beat, c.beat);
        if (GetParam() == Mode::Plain || c.x == 0) {
            EXPECT_EQ(fraction, 0.0); // elsewhere the walker's fraction is kept
        }
    }
}

TEST_P(BothModes, NearestBeatInfo)
{
    GridFixture grid(GetParam());
    struct Case
    {
        int x;
        BeatInfo expected;
    };
    // Unlike the previous-beat query, a position on a beat returns that beat, as 0 shows. Clamped
    // queries report a fraction of 0.
    const Case cases[] = {
        {125, {150, 3, 0.5}}, // exactly between two beats: the later one
        {124, {100, 2, 0.48}},  {176, {200, 0, 0.52}}, {0, {0, 0, 0.0}}, {-40, {0, 0, 0.0}}, // clamped to the start
        {9000, {2000, 0, 0.0}},                                                              // clamped to the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        if (GetParam() == Mode::Walker && c.x > trackLength)
            continue; // the walker's grid ends at its last beat (1950)
        BeatInfo got {-9, -9, -9.0};
        grid.detector->getNearestBeatInfo(c.x, got.position, got.beatInBar, got.fraction);
        expectBeatInfo(got, c.expected);
    }
}

TEST_P(BothModes, FirstBarPlacedByTheUserShiftsTheBars)
{
    GridFixture grid(GetParam());
    // 675 mod 200 = 75. The whole beat grid moves along with the bars, so beats now fall at 75,
    // 125, 175 and so on.
    grid.detector->setFirstBarPosition(75 + 3 * 200); // reduced into the first bar
    EXPECT_EQ(grid.detector->getFirstBarPosition(), 75);
    struct Case
    {
        int x;
        bool previous;
        BeatInfo expected;
    };
    // Beat numbers count from the bar start at 75: 125 is beat 1, 175 is beat 2, and 275 = 75 +
    // 200 is beat 0 of the next bar.
    const Case cases[] = {
        {130, true, {125, 1, 0.1}},
        {130, false, {125, 1, 0.1}},
        {280, true, {275, 0, 0.1}},
        {176, false, {175, 2, 0.02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << (c.previous ? " previous" : " nearest"));
        BeatInfo got {-9, -9, -9.0};
        if (c.previous)
            grid.detector->getPreviousBeatInfo(c.x, got.position, got.beatInBar, got.fraction);
        else
            grid.detector->getNearestBeatInfo(c.x, got.position, got.beatInBar, got.fraction);
        expectBeatInfo(got, c.expected);
    }
    // A negative position removes the user's choice, and the first bar falls back to the one given
    // by the grid.
    grid.detector->setFirstBarPosition(-1);
    EXPECT_FALSE(grid.data->isDefinedFirstBarPositionSet());
    EXPECT_EQ(grid.detector->getFirstBarPosition(), 0);
}

TEST_P(BothModes, TempoAtAPositionAndBeatLength)
{
    GridFixture grid(GetParam());
    EXPECT_EQ(grid.detector->getTempoAt(500, nullptr), 120.0);
    EXPECT_EQ(grid.detector->getEstimatedBPM(), 120.0);
    EXPECT_EQ(grid.detector->getBeatLength(), 50.0);

    // The sampler tempo overrides the estimated tempo, the tempo at a position and the beat
    // length, but leaves the detected tempo alone. That is why 0.0 can bring 120 back.
    grid.detector->setTempoForSampler(90.0);
    EXPECT_EQ(grid.detector->getTempoAt(500, nullptr), 90.0);
    EXPECT_EQ(grid.detector->getEstimatedBPM(), 90.0);
    EXPECT_EQ(grid.detector->getDetectedTempo(), 120.0);
    EXPECT_DOUBLE_EQ(grid.detector->getBeatLength(), 100.0 * 60.0 / 90.0);
    grid.detector->setTempoForSampler(0.0); // back to the detected tempo
    EXPECT_EQ(grid.detector->getEstimatedBPM(), 120.0);

    bool valid = true;
    EXPECT_EQ(grid.detector->getBeatLengthAt(500, &valid), 50.0);
    EXPECT_TRUE(valid);
}

// A beat at 60 BPM is 100 samples, so 130 is 0.3 into beat 1. The walker's own grid, still at 120
// BPM, would have answered beat 2 and 0.6, so the defined tempo takes precedence over it.
TEST_P(BothModes, DefinedTempoMakesAPlainGrid)
{
    GridFixture grid(GetParam());
    grid.detector->setTempoForSampler(60.0);
    int position = 0;
    int beat = 0;
    double fraction = 0.0;
    grid.detector->getPreviousBeatInfo(130, position, beat, fraction);
    EXPECT_EQ(position, 100);
    EXPECT_EQ(beat, 1);
    EXPECT_DOUBLE_EQ(fraction, 0.3);
}

TEST_P(BothModes, TempoDoublingAndHalving)
{
    GridFixture grid(GetParam());
    // With a defined tempo, doubling and halving act on it and not on the detected 120: 100
    // becomes 200, then 100, then 50.
    grid.detector->setTempoForSampler(100.0);
    grid.detector->doubleTempo();
    EXPECT_EQ(grid.detector->getEstimatedBPM(), 200.0);
    grid.detector->halveTempo();
    grid.detector->halveTempo();
    EXPECT_EQ(grid.detector->getEstimatedBPM(), 50.0);
}

// The lambda names the instances, so a failure shows the mode instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(Grid, BothModes, ::testing::Values(Mode::Plain, Mode::Walker),
                         [](const auto& info) { return info.param == Mode::Plain ? "Plain" : "Walker"; });

TEST(BeatGrid, PlainGridWithAShiftedFirstBeat)
{
    GridFixture grid(Mode::Plain);
    grid.data->setCurrentFirstBeatPosition(20);
    struct Case
    {
        int x;
        BeatInfo previous;
        BeatInfo nearest;
    };
    // With beat 0 at 20, the beat before it is 20 - 50 = -30, number 3. At 5 and 20 the previous
    // query goes back there, while the nearest query stays at the first beat.
    const Case cases[] = {
        {5, {-30, 3, 0.0}, {20, 0, 0.0}},
        {20, {-30, 3, 0.0}, {20, 0, 0.0}},
        {21, {20, 0, 0.02}, {20, 0, 0.02}},
        {96, {70, 1, 0.52}, {120, 2, 0.52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        BeatInfo got {};
        grid.detector->getPreviousBeatInfo(c.x, got.position, got.beatInBar, got.fraction);
        expectBeatInfo(got, c.previous);
        grid.detector->getNearestBeatInfo(c.x, got.position, got.beatInBar, got.fraction);
        expectBeatInfo(got, c.nearest);
    }
}

TEST(BeatGrid, BeforeAnyTempoTheQueriesAnswerZero)
{
    LogCapture quiet;
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(20.0, 100, 60, 250));
    zem::refptr<BeatDetector> detector(new BeatDetector(rate, trackLength, 5.0, data));
    // A negative BPM stands for "no tempo yet".
    EXPECT_EQ(detector->getEstimatedBPM(), -1.0);
    // Nonzero starting values prove that the queries write their zeros.
    int position = 7;
    int beat = 7;
    double fraction = 7.0;
    detector->getPreviousBeatInfo(130, position, beat, fraction);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(beat, 0);
    EXPECT_EQ(fraction, 0.0);
    detector->getNearestBeatInfo(130, position, beat, fraction);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(detector->getPreviousBeatAbsoluteIndex(130), 0);
    // Without a grid the conversion is plain time times rate: 1.5 * 100.
    EXPECT_EQ(detector->convertAbsolutePositionToGridPosition(1.5), 150);
    int table[3] = {1, 2, 3};
    int count = 9;
    EXPECT_EQ(detector->fillBeatTable(table, 3, &count), 0);
    EXPECT_EQ(count, 0);
    // Unlike the queries above, getBeatPosition() leaves its output untouched when there is no
    // beat to report.
    position = 42;
    detector->getBeatPosition(0, position);
    EXPECT_EQ(position, 42);

    // Without a grid an anchor has nothing to pin.
    detector->setAnchor(100, true);
    EXPECT_EQ(detector->getAnchorCount(), 0);

    bool valid = true;
    // The fallback length equals that of a true 120 BPM beat, so only the valid flag tells the two
    // apart.
    data->setCurrentBpm(0.0);
    EXPECT_EQ(detector->getBeatLengthAt(100, &valid), 50.0); // half a second
    EXPECT_FALSE(valid);
}

TEST(BeatGrid, FirstBarFollowsTheBeatPhaseOffset)
{
    GridFixture grid(Mode::Walker);
    struct Case
    {
        int phase;
        int firstBar;
        int absoluteIndexAt130;
    };
    // The grid's first beat (at 0) has index 4.
    for (const Case& c : {Case {0, 0, 6}, Case {1, 50, 9}, Case {2, 100, 8}, Case {3, 150, 7}}) {
        SCOPED_TRACE(c.phase);
        // Each call replaces the previous phase rather than adding to it. Indices are renumbered
        // so that the first bar's beat is divisible by 4: with phase 1 the beat at 50 becomes 8,
        // and the one at 100 becomes 9.
        grid.detector->setBeatPhaseOffset(c.phase);
        EXPECT_EQ(grid.detector->getFirstBarPosition(), c.firstBar);
        EXPECT_EQ(grid.detector->getPreviousBeatAbsoluteIndex(130), c.absoluteIndexAt130);
    }
}

TEST(BeatGrid, SettingTheFirstBarSetsThePhaseAndTheTableFollows)
{
    GridFixture grid(Mode::Walker);
    grid.detector->setFirstBarPosition(75);
    // Nearest beat to 75 is 100 (index 6): bar phase 2, phase offset -0.5 beat.
    EXPECT_EQ(grid.detector->getBeatPhaseOffset(), 2);
    // (75 - 100) / 50 = -0.5: the grid beats stay in place and the offset carries the shift.
    EXPECT_DOUBLE_EQ(grid.data->getPhaseOffset(), -0.5);

    // Each entry takes three ints, position and index first, so nine ints hold three beats, and
    // both the return value and count are in entries.
    int table[9] = {};
    int count = 0;
    EXPECT_EQ(grid.detector->fillBeatTable(table, 9, &count), 3);
    EXPECT_EQ(count, 3);
    // Shifted by the phase, numbered so the bar start at 75 is divisible by 4.
    EXPECT_EQ((std::vector<int>(table, table + 9)), (std::vector<int> {-25, 6, 0, 25, 7, 0, 75, 8, 0}));

    grid.detector->resetBeatPhaseOffset();
    EXPECT_EQ(grid.detector->getBeatPhaseOffset(), 0);
}

TEST(BeatGrid, TempoMultiplierDoublesAndHalvesTheGrid)
{
    GridFixture grid(Mode::Walker);
    // Doubling puts a beat between each pair of neighbours. Nothing follows the last beat, so the
    // grid still ends at 1950 and not at 1975.
    grid.detector->setTempoMultiplier(2.0);
    EXPECT_EQ(grid.detector->getDetectedTempo(), 240.0);
    EXPECT_EQ(grid.gridPositions(), regular(0, 25, 1950));
    // A negative multiplier is stored as 1.0. Going from 2.0 to 1.0 is a ratio of 0.5, which
    // halves the grid back.
    grid.detector->setTempoMultiplier(-1.0);
    EXPECT_EQ(grid.detector->tempoMultiplier(), 1.0);
    EXPECT_EQ(grid.detector->getDetectedTempo(), 120.0);
    EXPECT_EQ(grid.gridPositions(), regular(0, 50, 1950));

    grid.detector->setTempoMultiplier(3.0); // no grid change for other ratios
    EXPECT_EQ(grid.detector->tempoMultiplier(), 3.0);
    EXPECT_EQ(grid.gridPositions(), regular(0, 50, 1950));

    // The ratio is taken against the stored multiplier, here 3.0, although that one left the grid
    // unchanged: 0.75 / 3.0 = 0.25, giving 120 / 4 = 30 BPM.
    grid.detector->setTempoMultiplier(0.75); // ratio 0.25: halved twice
    EXPECT_EQ(grid.detector->getDetectedTempo(), 30.0);
    EXPECT_EQ(grid.gridPositions(), regular(0, 200, 1800));
}

TEST(BeatGrid, HalvingKeepsTheFirstBar)
{
    // The grid's first beat (at 0) has index 4; each beat phase offset puts the
    // first bar on another beat, which the halved grid keeps as its first bar.
    for (int phase : {0, 1, 2, 3}) {
        SCOPED_TRACE(phase);
        GridFixture grid(Mode::Walker);
        grid.detector->setBeatPhaseOffset(phase);
        ASSERT_EQ(grid.detector->getFirstBarPosition(), 50 * phase);
        grid.detector->halveTempo();
        EXPECT_EQ(grid.detector->getFirstBarPosition(), 50 * phase);
        // Halving drops every other beat, and which half survives depends on the first bar: phases
        // 1 and 3 start on odd beats, so 50, 150, ... remain.
        EXPECT_EQ(grid.gridPositions(), regular(phase % 2 == 0 ? 0 : 50, 100, 1950));
        int position = 0;
        int beat = -1;
        double fraction = 0.0;
        // At the halved tempo a bar is 4 * 100 = 400 samples, so this position is the start of the
        // second bar.
        grid.detector->getNearestBeatInfo(50 * phase + 400, position, beat, fraction);
        EXPECT_EQ(position, 50 * phase + 400);
        EXPECT_EQ(beat, 0) << "one bar of the halved tempo later";
    }
}

TEST(BeatGrid, TempoEditsRebuildTheGrid)
{
    GridFixture grid(Mode::Walker);
    EXPECT_EQ(grid.detector->getInitialDetectedTempo(), 120.0);

    // 100 BPM gives 60 samples per beat, and the given beat position becomes both the grid's start
    // and the first bar.
    grid.detector->setTempoAndBeatPosition(100.0, 30);
    EXPECT_EQ(grid.detector->getDetectedTempo(), 100.0);
    EXPECT_EQ(grid.gridPositions(), regular(30, 60, 1950));
    EXPECT_EQ(grid.detector->getFirstBarPosition(), 30);

    grid.detector->setTempoAndBeatPosition(150.0, -1); // keeps the phase
    EXPECT_EQ(grid.gridPositions(), regular(30, 40, 1990));

    // Only the tempo goes back; the start at 30 stays. The edits above did not touch the initial
    // tempo, whereas setOriginalTempo() below replaces it and restarts the grid at 0.
    grid.detector->resetToInitialTempo();
    EXPECT_EQ(grid.detector->getDetectedTempo(), 120.0);
    EXPECT_EQ(grid.gridPositions(), regular(30, 50, 1980));

    grid.detector->setOriginalTempo(60.0);
    EXPECT_EQ(grid.gridPositions(), regular(0, 100, 1900));
    EXPECT_EQ(grid.detector->getInitialDetectedTempo(), 60.0);
}

TEST(BeatGrid, GridPositionOfAUniformTime)
{
    GridFixture grid(Mode::Walker);
    struct Case
    {
        double seconds;
        int expected;
    };
    // On a uniform grid the result is seconds times rate. 19.7 s lies past the last beat at 1950,
    // so the conversion must also carry on beyond the grid.
    for (const Case& c : {Case {1.0, 100}, Case {1.25, 125}, Case {0.0, 0}, Case {19.7, 1970}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(grid.detector->convertAbsolutePositionToGridPosition(c.seconds), c.expected);
    }
    grid.detector->setTempoAndBeatPosition(120.0, 30);
    EXPECT_EQ(grid.detector->convertAbsolutePositionToGridPosition(0.2), 20); // before the first beat
    int first = 0;
    grid.detector->getBeatPosition(0, first);
    EXPECT_EQ(first, 30);
}

TEST(BeatGrid, AnchorsHoldTheirLocalTempo)
{
    GridFixture grid(Mode::Walker);
    grid.detector->setAnchor(500, true);
    grid.detector->setAnchor(1000, true);
    EXPECT_EQ(grid.detector->getAnchorCount(), 2);

    // Dragging the anchor at 1000 to 1040 stretches the ten beats after 500.
    grid.detector->setAnchorPosition(1000, 1040);
    // The slice starts at index 10, the beat at 500, and runs through the first beat after the
    // moved anchor.
    const std::vector<int> positions = grid.gridPositions();
    EXPECT_EQ(std::vector<int>(positions.begin() + 10, positions.begin() + 22),
              (std::vector<int> {500, 554, 608, 662, 716, 770, 824, 878, 932, 986, 1040, 1090}));
    // 54 samples are 0.54 s, about 111.1 BPM; outside the two anchors the tempo remains 120.
    EXPECT_NEAR(grid.detector->getTempoAt(700, nullptr), 60.0 / 0.54, 1e-9);
    EXPECT_NEAR(grid.detector->getTempoAt(300, nullptr), 120.0, 1e-9);
    EXPECT_NEAR(grid.detector->getTempoAt(1500, nullptr), 120.0, 1e-9);
    // The track tempo becomes the mean of the per-beat tempi.
    EXPECT_LT(grid.detector->getDetectedTempo(), 120.0);
    EXPECT_GT(grid.detector->getDetectedTempo(), 60.0 / 0.54);

    int position = 0;
    int beat = 0;
    double fraction = 0.0;
    grid.detector->getPreviousBeatInfo(700, position, beat, fraction);
    EXPECT_EQ(position, 662);
    // The fraction is the walker's, taken from the nearest beat (716) in beats
    // of the track tempo; stepping back to 662 keeps it.
    EXPECT_NEAR(fraction, 1.0 - 16.0 / grid.detector->getCurrentBeatLength(), 1e-9);
}

TEST(BeatGrid, AnchoredTempoIsNotPulledTowardsTheTrackTempo)
{
    GridFixture grid(Mode::Walker);
    // The anchors sit on neighbouring beats, so moving the second changes the length of just one
    // interval.
    grid.detector->setAnchor(500, true);
    grid.detector->setAnchor(550, true);
    // Squeezing the beat interval to 10 samples gives 600 BPM there.
    grid.detector->setAnchorPosition(550, 510);
    const std::vector<int> positions = grid.gridPositions();
    // Stops the test if the beat did not land on 510, since the tempo check below depends on the
    // interval from 500 to 510.
    ASSERT_NE(std::find(positions.begin(), positions.end(), 510), positions.end());
    EXPECT_NEAR(grid.detector->getTempoAt(505, nullptr), 600.0, 1e-9);
}

TEST(BeatGrid, FirstAnchorFoldsThePhaseOffsetIntoTheGrid)
{
    GridFixture grid(Mode::Walker);
    grid.data->setPhaseOffset(0.2); // ten samples
    // 510 is where the grid beat at 500 appears once the offset is added. Folding moves the beats
    // by ten samples and clears the offset, so what the user sees stays in place.
    grid.detector->setAnchor(510, true);
    EXPECT_EQ(grid.data->getPhaseOffset(), 0.0);
    EXPECT_EQ(grid.gridPositions().front(), 10);
    EXPECT_EQ(grid.detector->getAnchorCount(), 1);

    // With anchors present the position is taken against the shifted grid.
    grid.data->setPhaseOffset(0.2);
    // Grid beats now lie at 10 + 50n. The one at 1010 appears at 1020 with the new offset.
    grid.detector->setAnchor(1020, true);
    EXPECT_EQ(grid.detector->getAnchorCount(), 2);
}

TEST(BeatGrid, OffsetIndexRenumbersTheGrid)
{
    GridFixture grid(Mode::Walker);
    // The first beat's index goes from 4 to 1, so the first index divisible by 4 falls three beats
    // later, at 150, and the bar start moves there.
    grid.detector->offsetIndex(-3);
    int table[3] = {};
    int count = 0;
    grid.detector->fillBeatTable(table, 3, &count);
    EXPECT_EQ(table[1], 1);
    EXPECT_EQ(grid.detector->getFirstBarPosition(), 150);
}

} // namespace BeatGridTest_cpp
