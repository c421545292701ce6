// Tempo histogram: harmonic votes, the estimate with its parabola and octave
// check, limits, and bounds-checked table access.
#include "audiofiles/analysis/BPMMap.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

#include <map>

namespace TempoMapTest_cpp {

// Turns a tempo into a table index: bin 0 is the minimum, so in a map from 60 the tempo 120 is bin
// 60. A tempo outside the limits reads as 0.0 and is logged, so tests that count messages must
// stay inside.
double entry(BPMMap& map, int bpm)
{
    return map.getBpmTableValue(bpm - map.getMinBpm());
}

TEST(BPMMap, StartsEmptyWithOneBinPerWholeBpmIncludingTheMaximum)
{
    BPMMap map(60, 250);
    // 250 - 60 + 1 = 191, as both ends have a bin.
    EXPECT_EQ(map.tableSize(), 191);
    for (int i = 0; i < map.tableSize(); ++i)
        EXPECT_EQ(map.getBpmTableValue(i), 0.0);
}

TEST(BPMMap, PeakAtTheMinimumReadsNothingBelowTheTable)
{
    // A deck estimates again and again while a track without bass beats plays:
    // the empty bin below the lowest tempo is no reason for a report each time.
    struct Case
    {
        const char* name;
        double vote; // 0: no vote
        double expected;
    };
    // Peak 60 (0.7), neighbours none (0) and 61 (0.3): vertex 60 + (0 - 0.3) / (2 (0 - 1.4 + 0.3)).
    for (const Case& c : {Case {"empty histogram", 0.0, 60.0}, Case {"peak on the minimum", 60.3, 60.0 + 0.3 / 2.2}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        BPMMap map(60, 250);
        if (c.vote > 0.0)
            map.writeSingleBpm(c.vote, 1.0);
        // The vote at 60.3 leaves 0.7 in bin 60 and 0.3 in bin 61, which puts the vertex near
        // 60.136. With no vote at all the estimate is the minimum itself.
        EXPECT_NEAR(map.getEstimatedBPM(), c.expected, 1e-9);
        EXPECT_FALSE(log.contains("INDEX OUT OF BOUNDS")) << log.messages().join("\n").toStdString();
    }
}

TEST(BPMMap, HarmonicVoteAddsOctavesAndTakesAwayTriplets)
{
    BPMMap map(60, 250);
    map.addBpm(120.0, 4.0);
    // From 120 come its double 240 with the full weight, and 80 (two thirds) and 160 (four thirds)
    // with the weight taken away. The half, 60, lies within the limits but gets nothing.
    const std::map<int, double> expected = {{120, 4.0}, {240, 4.0}, {80, -4.0}, {160, -4.0}};
    for (int bpm = 60; bpm <= 250; ++bpm) {
        const auto it = expected.find(bpm);
        EXPECT_EQ(entry(map, bpm), it == expected.end() ? 0.0 : it->second) << bpm;
    }
    // Twice the peak holds more than half its weight: the octave above wins.
    EXPECT_EQ(map.getEstimatedBPM(), 240.0);
}

TEST(BPMMap, FractionalVoteIsSplitBetweenNeighbours)
{
    BPMMap map(60, 250);
    // The fraction 0.25 goes to the bin above and the remaining 0.75 to the bin below, so the
    // total weight is kept.
    map.writeSingleBpm(119.25, 1.0);
    EXPECT_DOUBLE_EQ(entry(map, 119), 0.75);
    EXPECT_DOUBLE_EQ(entry(map, 120), 0.25);
}

TEST(BPMMap, VotesOutsideTheRangeAreDroppedAndJustBelowMaxReachesTheLastBin)
{
    BPMMap map(60, 250);
    // The maximum itself is refused although its bin exists, because a vote must lie below it.
    // 59.99 is dropped as well, not rounded up to 60.
    map.writeSingleBpm(250.0, 1.0);
    map.writeSingleBpm(59.99, 1.0);
    for (int i = 0; i < map.tableSize(); ++i)
        EXPECT_EQ(map.getBpmTableValue(i), 0.0);
    map.writeSingleBpm(249.5, 2.0);
    EXPECT_DOUBLE_EQ(entry(map, 249), 1.0);
    EXPECT_DOUBLE_EQ(map.getBpmTableValue(190), 1.0);
    // The odd start value shows that a refused call leaves the output alone. Tempo 250 is refused
    // here even though its bin now holds 1.0.
    double strength = -7.0;
    EXPECT_FALSE(map.getStrength(250, strength));
    EXPECT_EQ(strength, -7.0);
    EXPECT_TRUE(map.getStrength(249, strength));
    EXPECT_DOUBLE_EQ(strength, 1.0);
}

TEST(BPMMap, EstimatesTable)
{
    struct Vote
    {
        double bpm;
        double weight;
    };
    struct Case
    {
        const char* name;
        std::vector<Vote> votes;
        double expected;
    };
    // In the octave cases the peak is 80 with weight 1.0. A vote of 0.6 one bin beside 160 is more
    // than half of that, so the result is exactly twice the peak, not 161 or 159; 0.5 is just half
    // and not enough. 249.9 puts 9.0 into the last bin, which has no upper neighbour for a
    // parabola. A negative vote leaves the other bins at 0, and the lowest of them wins.
    const std::vector<Case> cases = {
        {"single plain vote", {{100.0, 1.0}}, 100.0},
        // Peak 100 (0.7), neighbours 99 (0) and 101 (0.3): vertex 100 + (0 - 0.3) / (2 (0 - 1.4 + 0.3)).
        {"parabola refines the peak", {{100.3, 1.0}}, 100.0 + 0.3 / 2.2},
        {"tie goes to the lower tempo", {{90.0, 1.0}, {150.0, 1.0}}, 90.0},
        {"octave check at 2b + 1", {{80.0, 1.0}, {161.0, 0.6}}, 160.0},
        {"octave check at 2b - 1", {{80.0, 1.0}, {159.0, 0.6}}, 160.0},
        {"octave too weak", {{80.0, 1.0}, {160.0, 0.5}}, 80.0},
        {"peak at the maximum is returned as is", {{249.9, 10.0}}, 250.0},
        {"negative bins never win", {{100.0, -3.0}}, 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture quiet;
        BPMMap map(60, 250);
        for (const Vote& v : c.votes)
            map.writeSingleBpm(v.bpm, v.weight);
        EXPECT_NEAR(map.getEstimatedBPM(), c.expected, 1e-9);
    }
}

TEST(BPMMap, ParabolaVertex)
{
    // The arguments are three points as x, y pairs. The first set is symmetric around 1; the
    // second has its vertex at 2 + -4 / -4 = 3. The third lies on a line, where the divisor 2 (1 -
    // 4 + 3) is 0, so the middle x is returned.
    EXPECT_DOUBLE_EQ(BPMMap::getEstimate(0, 1, 1, 2, 2, 1), 1.0);
    EXPECT_DOUBLE_EQ(BPMMap::getEstimate(1, 0, 2, 3, 3, 4), 2.0 + (0.0 - 4.0) / (2.0 * (0.0 - 6.0 + 4.0)));
    EXPECT_DOUBLE_EQ(BPMMap::getEstimate(4, 1, 5, 2, 6, 3), 5.0); // one line
}

TEST(BPMMap, NewLimitsClearTheHistogramAndTheCurrentOnesChangeNothing)
{
    BPMMap map(60, 250);
    map.addBpm(100.0, 1.0);
    // False means that nothing changed, so the votes collected so far stay. New limits give the
    // bins other tempos, which is why those votes cannot be kept.
    EXPECT_FALSE(map.setMinMaxBPM(60, 250));
    EXPECT_EQ(entry(map, 100), 1.0);
    EXPECT_TRUE(map.setMinMaxBPM(70, 180));
    EXPECT_EQ(map.getMinBpm(), 70);
    EXPECT_EQ(map.getMaxBpm(), 180);
    EXPECT_EQ(map.tableSize(), 111);
    EXPECT_EQ(entry(map, 100), 0.0);
}

TEST(BPMMap, LimitsWithoutAUsableTableAreRefused)
{
    struct Case
    {
        int minBpm;
        int maxBpm;
    };
    // 61..60 is the closest reversed pair and would give a table of 60 - 61 + 1 = 0 bins. The last
    // pair spans 4000000000, more than a 32-bit int can hold, so a plain subtraction would
    // overflow.
    for (const Case& c : {Case {200, 100}, Case {61, 60}, Case {-2000000000, 2000000000}}) {
        SCOPED_TRACE(testing::Message() << c.minBpm << ".." << c.maxBpm);
        BPMMap map(60, 250);
        map.addBpm(100.0, 1.0);
        LogCapture log;
        EXPECT_FALSE(map.setMinMaxBPM(c.minBpm, c.maxBpm));
        // A refusal is reported once, and limits and votes stay as they were.
        EXPECT_EQ(log.messages().size(), 1);
        EXPECT_EQ(map.getMinBpm(), 60);
        EXPECT_EQ(map.getMaxBpm(), 250);
        EXPECT_EQ(entry(map, 100), 1.0);
    }
}

TEST(BPMMap, ConstructionWithoutAUsableRangeFallsBackToTheDefault)
{
    // Must exist before the map, since the message comes from the constructor.
    LogCapture log;
    BPMMap map(250, 60);
    EXPECT_EQ(log.messages().size(), 1);
    EXPECT_EQ(map.getMinBpm(), 60);
    EXPECT_EQ(map.getMaxBpm(), 250);
    EXPECT_EQ(map.tableSize(), 191);
}

TEST(BPMMap, SingleBinRangeKeepsItsLimits)
{
    // The current minimum is not below the maximum: no change is accepted.
    BPMMap map(120, 120);
    EXPECT_FALSE(map.setMinMaxBPM(60, 250));
    EXPECT_EQ(map.tableSize(), 1);
}

TEST(BPMMap, OutOfBoundsAccessIsReportedAndHarmless)
{
    BPMMap map(60, 250);
    LogCapture log;
    // 191 is the first index past the end, the last bin being 190.
    map.setBpmTableValue(191, 5.0);
    EXPECT_EQ(map.getBpmTableValue(-1), 0.0);
    // Stops the test if a message is missing, as the list is indexed below. The write is reported
    // first, then the read.
    ASSERT_EQ(log.messages().size(), 2);
    EXPECT_TRUE(log.messages()[0].startsWith(
        "void BPMMap::setBpmTableValue(int, double) XXXX INDEX OUT OF BOUNDS!!! 191 VECTOR SIZE: 191"))
        << log.messages()[0].toStdString();
    EXPECT_TRUE(log.messages()[1].startsWith(
        "double BPMMap::getBpmTableValue(int) XXXX INDEX OUT OF BOUNDS!!! -1 VECTOR SIZE: 191"))
        << log.messages()[1].toStdString();
    // The last valid index still works, so the bounds check is not one too strict.
    map.setBpmTableValue(190, 5.0);
    EXPECT_EQ(map.getBpmTableValue(190), 5.0);
}

} // namespace TempoMapTest_cpp
