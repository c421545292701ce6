// Beat walker: onset searches, grid building from raw bass onsets, and tempo
// doubling and halving. A rate of 1000 makes a beat at 120 BPM 500 samples.
#include "audiofiles/analysis/BeatAnalysisData.h"
#include "audiofiles/analysis/BeatWalker.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace BeatWalkerTest_cpp {

using SyntheticTracks::regular;

// The tests pass a 5 % tolerance, which at 500 samples per beat means 25 samples to either side of
// a predicted beat.
constexpr int rate = 1000;

using Beat = BeatMap::Beat;

std::vector<int> positionsOf(const zem::refptr<BeatMap>& map)
{
    std::vector<int> out;
    for (const Beat& b : map->beats())
        out.push_back(b.position);
    return out;
}

// In a corrected grid the type holds the beat's number, not the TYPE_ flags of the raw map.
std::vector<int> indexesOf(const zem::refptr<BeatMap>& map)
{
    std::vector<int> out;
    for (const Beat& b : map->beats())
        out.push_back(b.type);
    return out;
}

// The walker works on the data object it is given, so the tests feed raw onsets and the tempo in
// through data and read the resulting grid from either of the two.
class BeatWalkerTest : public ::testing::Test
{
protected:
    // Tests that loop over cases call this again to start with empty maps and no tempo, since
    // onsets added for one case would otherwise remain for the next.
    void SetUp() override
    {
        data = new BeatAnalysisData(10.0, rate, 60, 250);
        walker = new BeatWalker(data, rate, 10 * rate, 5.0);
    }

    void addBass(const std::vector<int>& positions)
    {
        for (int p : positions)
            data->getRawBeatMap()->addBeat(p, 1.0, BeatMap::TYPE_BASS);
    }

    zem::refptr<BeatAnalysisData> data;
    zem::refptr<BeatWalker> walker;
    LogCapture quiet;
};

TEST_F(BeatWalkerTest, OnsetSearches)
{
    addBass({1000, 1200, 1480, 1980});
    // Lies closer to the predicted 1500 than the bass onset at 1480. The searches must pass over
    // it, or the midpoint below would be 1495 instead of 1490.
    data->getRawBeatMap()->addBeat(1490, 1.0, BeatMap::TYPE_HIGH);
    data->setCurrentBpm(120.0);

    struct Aligned
    {
        int position;
        int count;
        bool strict;
        bool expected;
    };
    // From 1000 the next beat is due in the window around 1500, where 1480 lies. The strict form
    // refuses it because of the bass onset at 1200 on the way; between 1480 and 1980 there is only
    // a high one, so strict succeeds there. A count of 3 fails because nothing follows 1980.
    for (const Aligned& c :
         {Aligned {1000, 1, false, true}, Aligned {1000, 1, true, false}, Aligned {1000, 2, false, true},
          Aligned {1000, 3, false, false}, Aligned {1480, 1, true, true}, Aligned {1980, 1, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.position << " n=" << c.count << " strict=" << c.strict);
        EXPECT_EQ(walker->hasNextAlignedBeats(c.position, c.count, c.strict), c.expected);
    }

    struct Found
    {
        const char* what;
        int result;
        int expected;
    };
    // The answer is the mean of the onset and the prediction: (1480 + 1500) / 2 = 1490, and
    // backwards (1000 + 980) / 2 = 990. A depth of 1 asks for one more beat after the one found:
    // 1490 leads on to 1980, but 1980 leads nowhere, hence -1.
    const Found found[] = {
        {"next: midpoint of onset and prediction", walker->findNextBeat(1000, 0), 1490},
        {"next with depth: the chain goes on", walker->findNextBeat(1000, 1), 1490},
        {"next with depth: the chain ends", walker->findNextBeat(1480, 1), -1},
        {"previous", walker->findPreviousBeat(1980, 0), 1480},
        {"previous skips onsets outside the window", walker->findPreviousBeat(1480, 0), 990},
        {"actual beat snaps to a bass onset", walker->findActualBeat(1010), 1000},
        {"actual beat keeps a position without one", walker->findActualBeat(1100), 1100},
    };
    for (const Found& f : found) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(f.result, f.expected);
    }
    EXPECT_TRUE(walker->isActualBeat(1475));
    EXPECT_FALSE(walker->isActualBeat(1300));
}

TEST_F(BeatWalkerTest, OnsetWindowEdges)
{
    // At 120 BPM and 5 % the window after 1000 is [1475, 1525] and the one
    // before 2000 is [1475, 1525]; the scan stops before reaching the far edge.
    enum Search
    {
        Aligned,
        Next,
        Previous
    };
    struct Case
    {
        const char* name;
        int onset;
        Search search;
        int expected; // 1 or 0 for Aligned
    };
    // Near and far follow the direction of the scan, so 1525 is the far edge going forward and the
    // near one going back. Midpoints are truncated: (1475 + 1500) / 2 gives 1487 and (1525 + 1500)
    // / 2 gives 1512.
    const Case cases[] = {
        {"aligned at the near edge", 1475, Aligned, 1},      {"aligned at the far edge", 1525, Aligned, 0},
        {"next at the near edge", 1475, Next, 1487},         {"next at the far edge", 1525, Next, -1},
        {"previous at the near edge", 1525, Previous, 1512}, {"previous at the far edge", 1475, Previous, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        addBass({1000, c.onset, 2000});
        data->setCurrentBpm(120.0);
        switch (c.search) {
        case Aligned:
            EXPECT_EQ(walker->hasNextAlignedBeats(1000, 1, false), c.expected == 1);
            EXPECT_EQ(walker->hasNextAlignedBeats(1000, 1, true), c.expected == 1);
            break;
        case Next: EXPECT_EQ(walker->findNextBeat(1000, 0), c.expected); break;
        case Previous: EXPECT_EQ(walker->findPreviousBeat(2000, 0), c.expected); break;
        }
    }
}

TEST_F(BeatWalkerTest, WithoutBassOnsetsTheGridIsRegularFromZero)
{
    data->getRawBeatMap()->addBeat(1234, 1.0, BeatMap::TYPE_HIGH);
    walker->buildCorrectedMap(120.0, true);
    const zem::refptr<BeatMap> grid = data->getCorrectedBeatMapToRead();
    EXPECT_EQ(walker->currentMap(), grid);
    EXPECT_EQ(positionsOf(grid), regular(0, 500, 9500));
    // A grid built here is numbered from 0, unlike one laid out by setTempoAndBeatPosition, which
    // puts 4 on a beat at 0.
    EXPECT_EQ(indexesOf(grid), regular(0, 1, 19));
    EXPECT_EQ(data->getCurrentBpm(), 120.0);
    EXPECT_EQ(data->getOriginalPhase(), 0);
    EXPECT_TRUE(grid->isIndexed());
    // The finished grid is the one offered for reading; the map for writing is left empty for the
    // next build.
    EXPECT_EQ(data->getCorrectedBeatMapToWrite()->beatCount(), 0);
    int position = 0;
    grid->getBeatPosition(3, &position);
    EXPECT_EQ(position, 1500);
}

TEST_F(BeatWalkerTest, EstimateReplacesTheTempoOnlyWhenEarlyOrMoreThanOnePercentAway)
{
    struct Case
    {
        double estimate;
        bool early;
        double expected;
    };
    for (const Case& c : {Case {120.5, false, 120.0}, Case {120.5, true, 120.5}, Case {125.0, false, 125.0}}) {
        SCOPED_TRACE(testing::Message() << c.estimate << " early=" << c.early);
        // Restores 120 for each case, since an accepted estimate stays in data. 120.5 is about 0.4
        // % away and counts only when early; 125 is about 4 % away and counts regardless.
        data->setCurrentBpm(120.0);
        walker->buildCorrectedMap(c.estimate, c.early);
        EXPECT_EQ(data->getCurrentBpm(), c.expected);
    }
}

TEST_F(BeatWalkerTest, GridFollowsARunOfBassOnsetsAndTakesItsFirstOnsetAsDownbeat)
{
    addBass(regular(1250, 500, 6250));
    walker->buildCorrectedMap(120.0, true);
    const zem::refptr<BeatMap> grid = walker->currentMap();
    // The run is extended both ways in steps of 500: back from 1250 to 250, the last step that
    // stays above zero, and on to 9750 within the 10000 samples.
    EXPECT_EQ(positionsOf(grid), regular(250, 500, 9750));
    EXPECT_EQ(data->getOriginalPhase(), 250);
    // Beat 2 (at 1250) is the first on a bass onset.
    EXPECT_EQ(data->getBeatPhaseOffset(), 2);
    EXPECT_EQ(data->getOriginalBeatPhaseOffset(), 2);
}

TEST_F(BeatWalkerTest, SeventeenCountedBeatsRederiveTheBeatLength)
{
    // Onsets 490 samples apart (about 122.4 BPM) against an estimate of 120:
    // a run of n + 1 onsets gives n grid beats.
    struct Case
    {
        int onsets;
        bool rederived;
    };
    // 17 onsets give 16 grid beats and 18 give 17, so these cases sit on either side of the limit.
    // 60000 / 490 is about 122.4 BPM, and 490 lies within 25 samples of the estimated 500, so the
    // run is still followed.
    for (const Case& c : {Case {17, false}, Case {18, true}}) {
        SCOPED_TRACE(c.onsets);
        SetUp();
        addBass(regular(1000, 490, 1000 + 490 * (c.onsets - 1)));
        walker->buildCorrectedMap(120.0, true);
        if (c.rederived)
            EXPECT_NEAR(data->getCurrentBpm(), 122.4, 0.3);
        else
            EXPECT_EQ(data->getCurrentBpm(), 120.0);
    }
}

TEST_F(BeatWalkerTest, OfTwoEquallyLongRunsTheFirstFamilySurvives)
{
    addBass(regular(1000, 500, 3500));
    // Both runs have six onsets, but these lie 250 samples off the beat of the first run. Had they
    // won, the grid would start at 250 instead of 0.
    addBass(regular(6250, 500, 8750));
    walker->buildCorrectedMap(120.0, true);
    EXPECT_EQ(positionsOf(walker->currentMap()), regular(0, 500, 9500));
}

TEST_F(BeatWalkerTest, GapInsideAFamilyIsFilled)
{
    // A run bridges one missing onset and does not keep its last onset, so the
    // two runs leave grid beats at 3500 and 5515: a gap of 4.03 beats, which
    // misses three beats (the first one snaps onto the onset at 4000).
    addBass(regular(1000, 500, 4000));
    addBass(regular(5515, 500, 8015));
    walker->buildCorrectedMap(120.0, true);
    std::vector<int> inGap;
    for (int p : positionsOf(walker->currentMap()))
        if (p > 3500 && p < 5400) // smoothing moves the far end to 5504
            inGap.push_back(p);
    // Stops the test on a wrong count, because the lines below index three elements.
    ASSERT_EQ(inGap.size(), 3u);
    EXPECT_NEAR(inGap[0], 4000, 10);
    // From the snapped beat at 4000 to 5515 there are 1515 samples in three steps of 505, which
    // gives 4505 and 5010. The tolerance leaves room for the smoothing.
    EXPECT_NEAR(inGap[1], 4505, 10);
    EXPECT_NEAR(inGap[2], 5010, 10);
}

TEST_F(BeatWalkerTest, MissingMapsAndTempoAreReported)
{
    LogCapture log;
    // With no tempo to work from, the build logs the problem and leaves the grid to be read empty.
    walker->buildCorrectedMap(0.0, true);
    EXPECT_TRUE(log.contains("currentBpm is 0"));
    EXPECT_EQ(data->getCorrectedBeatMapToRead()->beatCount(), 0);
}

TEST_F(BeatWalkerTest, HalvingKeepsTheBeatsOnEvenBarBeats)
{
    walker->buildCorrectedMap(120.0, true);
    struct Case
    {
        int phase;
        int firstKept;
    };
    // A beat is kept when its number minus the phase offset is even: offset 0 keeps 0, 1000, 2000,
    // and offset 1 keeps 500, 1500, 2500.
    for (const Case& c : {Case {0, 0}, Case {1, 500}}) {
        SCOPED_TRACE(c.phase);
        // The previous case left a halved grid at 60 BPM, so the full one is laid out again. It
        // starts at number 4, which the shift by -4 brings to 0.
        walker->setTempoAndBeatPosition(120.0, 0);
        walker->offsetIndex(-4); // indexes 0, 1, 2, ...
        data->setBeatPhaseOffset(c.phase);
        walker->halveTempo();
        EXPECT_EQ(positionsOf(walker->currentMap()), regular(c.firstKept, 1000, 9500));
        // The survivors are renumbered: with offset 1 the first one had number 1 before.
        EXPECT_EQ(indexesOf(walker->currentMap()).front(), 0);
        EXPECT_EQ(data->getCurrentBpm(), 60.0);
        EXPECT_TRUE(walker->currentMap()->isIndexed());
    }
}

TEST_F(BeatWalkerTest, DoublingInsertsMidpointsAndABeatBeforeTheFirst)
{
    walker->buildCorrectedMap(120.0, true);
    walker->shiftMapPosition(300.0);
    walker->doubleTempo(250);
    // The 20 beats from 300 to 9800 gain 19 midpoints and one beat at 300 - 250 = 50, 40 in all.
    // Nothing is added after the last beat.
    EXPECT_EQ(positionsOf(walker->currentMap()), regular(50, 250, 9800));
    EXPECT_EQ(indexesOf(walker->currentMap()), regular(0, 1, 39));
    EXPECT_EQ(data->getCurrentBpm(), 240.0);

    walker->setTempoAndBeatPosition(120.0, 0);
    walker->doubleTempo(250); // the first beat at 0 gets no beat before it
    EXPECT_EQ(positionsOf(walker->currentMap()), regular(0, 250, 9500));
}

TEST_F(BeatWalkerTest, MovingABeatShiftsTheBarPhaseByTheCorrection)
{
    walker->buildCorrectedMap(120.0, true);
    data->setBeatPhaseOffset(2);
    // The beat at 0 is removed (3) and nothing fits before 400.
    walker->setAnchorPosition(500, 400);
    // The correction of 3 is added modulo the four beats of a bar: (2 + 3) % 4 = 1.
    EXPECT_EQ(data->getBeatPhaseOffset(), 1);
    EXPECT_EQ(positionsOf(walker->currentMap()).front(), 400);
}

TEST_F(BeatWalkerTest, NearestBeatInfo)
{
    walker->buildCorrectedMap(120.0, true);
    struct Case
    {
        int x;
        int position;
        int index;
        double fraction;
    };
    // The fraction is measured from the beat before x, not from the nearest one: 1400 is nearest
    // to 1500 but lies 400 / 500 = 0.8 of the way on from 1000. At 1250, exactly halfway, the
    // later beat is chosen.
    for (const Case& c : {Case {1100, 1000, 2, 0.2}, Case {1400, 1500, 3, 0.8}, Case {1250, 1500, 3, 0.5}}) {
        SCOPED_TRACE(c.x);
        int position = 0;
        int index = 0;
        double fraction = 0.0;
        walker->getNearestBeatInfo(c.x, position, index, fraction);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(index, c.index);
        EXPECT_DOUBLE_EQ(fraction, c.fraction);
    }

    // An empty grid answers with the original phase.
    zem::refptr<BeatAnalysisData> empty(new BeatAnalysisData(10.0, rate, 60, 250));
    empty->setCurrentBpm(120.0);
    empty->setOriginalPhase(300);
    zem::refptr<BeatWalker> idle(new BeatWalker(empty, rate, 10 * rate, 5.0));
    int position = 0;
    int index = 7;
    double fraction = 0.0;
    idle->getNearestBeatInfo(400, position, index, fraction);
    EXPECT_EQ(position, 300);
    EXPECT_EQ(index, 0);
    // (400 - 300) / 500 = 0.2, counted from the original phase at the current tempo.
    EXPECT_DOUBLE_EQ(fraction, 0.2);
}

} // namespace BeatWalkerTest_cpp
