// Beat detection on generated tracks: tempo and grid of click and drum tracks,
// re-estimation after a tempo change, block-size independence, mono input,
// stopping, the tempo multiplier during a pass, the side file round trip, and grid
// queries from an audio thread while the pass, a load and edits change the grid.
#include "audiofiles/analysis/BeatDetector.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <limits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace BeatDetectorTest_cpp {

using SyntheticTracks::Kind;
using SyntheticTracks::Track;

// Runs the beat detector over generated tracks whose true beat positions are known, and compares
// raw beats, tempo histogram, grid and first bar with them. makeAnalysis ties a detector to the
// data object it fills, stream feeds the audio in blocks, and small helpers read the results back
// from that object. A pass ends with a block flagged as last, so tests that look at pending state
// leave the flag out and finish later with an empty flagged block. The final tests query the grid
// from a second thread while the main one changes it.
constexpr int rate = 44100;
constexpr int tenMilliseconds = rate / 100;

struct Analysis
{
    zem::refptr<BeatAnalysisData> data;
    zem::refptr<BeatDetector> detector;
};

Analysis makeAnalysis(const Track& track)
{
    // Both members share one data object: the detector writes raw beats, histogram and grids into
    // it, and the tests read them back there.
    Analysis a;
    a.data = new BeatAnalysisData(track.seconds(), track.sampleRate, 60, 250);
    a.detector = new BeatDetector(track.sampleRate, track.length(), 5.0, a.data);
    return a;
}

/** Streams the track in blocks; the last block is flagged when last is set.
    Calls afterBlock with the position reached after every block. */
template <typename AfterBlock>
void stream(BeatDetector& detector, const Track& track, int block, bool last, AfterBlock afterBlock, bool mono = false)
{
    // Only the block that reaches the end can carry the flag, and it may be shorter than the
    // others: 44100 samples in blocks of 4096 make ten full ones and a rest of 3140.
    for (int at = 0; at < track.length(); at += block) {
        const int count = std::min(block, track.length() - at);
        detector.process(track.left.data() + at, mono ? nullptr : track.right.data() + at, count,
                         last && at + count >= track.length());
        afterBlock(at + count);
    }
}

void stream(BeatDetector& detector, const Track& track, int block = 4096, bool last = true, bool mono = false)
{
    stream(
        detector, track, block, last, [](int) {}, mono);
}

std::vector<int> gridOf(const zem::refptr<BeatAnalysisData>& data)
{
    std::vector<int> out;
    const zem::refptr<BeatMap> grid = data->getCorrectedBeatMapToRead();
    int position = -1;
    // Starting from INT_MIN also finds a beat at sample 0. getNextBeat reports the next later beat
    // each time and -1 when there is none, which ends the walk.
    for (grid->getNextBeat(INT_MIN, &position, nullptr, nullptr); position != -1;
         grid->getNextBeat(position, &position, nullptr, nullptr))
        out.push_back(position);
    return out;
}

std::vector<int> rawOf(const zem::refptr<BeatAnalysisData>& data)
{
    int* table = nullptr;
    int count = 0;
    // getBeatTable hands over an array that the caller has to free with delete[], so it is copied
    // into a vector first.
    data->getRawBeatMap()->getBeatTable(table, count);
    std::vector<int> out(table, table + count);
    delete[] table;
    return out;
}

std::vector<double> histogramOf(const zem::refptr<BeatAnalysisData>& data)
{
    std::vector<double> out;
    const BPMMap& map = data->bpmMap();
    // The upper limit is not part of the range: 60 to 250 gives 190 entries, the first for 60 BPM.
    for (int bpm = map.getMinBpm(); bpm < map.getMaxBpm(); ++bpm) {
        double strength = 0.0;
        map.getStrength(bpm, strength);
        out.push_back(strength);
    }
    return out;
}

/** Every grid beat within the span of the clicks (first to last) lies within
    10 ms of a click, and every click from 'from' on has a grid beat within 10 ms. */
void expectGridOnClicks(const std::vector<int>& grid, const std::vector<int>& clicks, int from)
{
    ASSERT_FALSE(grid.empty());
    // Both directions are needed: this loop catches grid beats where nothing sounds, the next one
    // clicks that the grid has missed. Beats in the intro or after the last click are skipped,
    // since the grid may run on there.
    for (int beat : grid) {
        if (beat < clicks.front() - tenMilliseconds || beat > clicks.back() + tenMilliseconds)
            continue;
        EXPECT_LE(SyntheticTracks::distanceToNearest(clicks, beat), tenMilliseconds) << "grid beat at " << beat;
    }
    for (int click : clicks) {
        if (click < from)
            continue;
        EXPECT_LE(SyntheticTracks::distanceToNearest(grid, click), tenMilliseconds) << "click at " << click;
    }
}

struct TrackCase
{
    Kind kind;
    double bpm;
    double intro;
};

std::string caseName(const TrackCase& c)
{
    return std::string(c.kind == Kind::Click ? "Click" : "Drums") + std::to_string(int(c.bpm))
        + (c.intro > 0.0 ? "WithIntro" : "");
}

class GeneratedTrack : public ::testing::TestWithParam<TrackCase>
{
protected:
    LogCapture quiet;
};

std::vector<TrackCase> trackCases()
{
    std::vector<TrackCase> cases;
    for (Kind kind : {Kind::Click, Kind::Drums})
        for (double bpm : {90.0, 120.0, 128.0, 140.0})
            for (double intro : {0.0, 1.3})
                cases.push_back({kind, bpm, intro});
    return cases;
}

TEST_P(GeneratedTrack, TempoAndGridMatchTheClicks)
{
    const TrackCase c = GetParam();
    // 36 seconds are more than the 30 that the first grid needs, so the pass builds a grid in
    // mid-stream and once more at the last block.
    const Track track = SyntheticTracks::generate(c.kind, c.bpm, 36.0, c.intro);
    Analysis a = makeAnalysis(track);
    stream(*a.detector, track);

    EXPECT_NEAR(a.detector->getEstimatedBPM(), c.bpm, 0.5);
    EXPECT_EQ(a.detector->getInitialDetectedTempo(), a.detector->getDetectedTempo());
    // The grid never reaches below sample 0, and onsets sit at the start of
    // their 5 ms chunk, so a click at sample 0 may stay without a grid beat.
    expectGridOnClicks(gridOf(a.data), track.beats, 1);
    // The first bass-aligned beat is taken as the first bar.
    const int firstBar = a.detector->getFirstBarPosition();
    // The second click counts as well, because a first click at sample 0 may have no grid beat.
    EXPECT_TRUE(std::abs(firstBar - track.beats[0]) <= tenMilliseconds
                || std::abs(firstBar - track.beats[1]) <= tenMilliseconds)
        << firstBar;
}

INSTANTIATE_TEST_SUITE_P(Tracks, GeneratedTrack, ::testing::ValuesIn(trackCases()),
                         [](const auto& info) { return caseName(info.param); });

TEST(BeatDetector, ChunksAreFiveMilliseconds)
{
    struct Case
    {
        double rate;
        int chunk;
    };
    // Fractions are cut off: 5 ms at 44100 Hz are 220.5 samples and at 22050 Hz 110.25, which
    // become 220 and 110.
    for (const Case& c : {Case {44100.0, 220}, Case {48000.0, 240}, Case {22050.0, 110}}) {
        zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(1.0, int(c.rate), 60, 250));
        zem::refptr<BeatDetector> detector(new BeatDetector(c.rate, int(c.rate), 5.0, data));
        EXPECT_EQ(detector->chunkSize(), c.chunk) << c.rate;
    }
}

TEST(BeatDetectorLine, OnsetIsReportedOneWindowLateAtTheStartOfItsChunk)
{
    // The high band of the detector (window 4, floor 0.0001): silence with one
    // chunk of noise in it.
    constexpr int chunk = 220;
    constexpr int burstChunk = 10;
    struct Case
    {
        const char* name;
        float amplitude;
        int reportedAfter; // chunks after the burst, -1 for no onset
    };
    for (const Case& c : {Case {"loud burst", 0.5f, 4}, Case {"burst below the floor", 0.0001f, -1}}) {
        SCOPED_TRACE(c.name);
        BeatDetectorLine line(rate, 0.0, 6000.0, 1, 1.2, 1.3, chunk, 4, 0.9772372209558107, 0.0001);
        SyntheticTracks::Noise noise;
        std::vector<int> reports;
        for (int k = 0; k < 30; ++k) {
            std::vector<float> left(chunk, 0.0f);
            if (k == burstChunk)
                for (float& v : left)
                    v = c.amplitude * noise.next();
            int position = -1;
            double energy = 0.0;
            // The window of 4 delays the report, so the burst in chunk 10 is announced while chunk
            // 14 is read, but with the position of its own start, 10 * 220 = 2200.
            if (line.nextBeat(left.data(), left.data(), &position, &energy)) {
                reports.push_back(k);
                EXPECT_EQ(position, burstChunk * chunk);
                EXPECT_GT(energy, 0.0);
            }
        }
        EXPECT_EQ(reports, c.reportedAfter < 0 ? std::vector<int> {} : std::vector<int> {burstChunk + c.reportedAfter});
        EXPECT_EQ(line.sampleCounter(), 30 * chunk);
    }
}

TEST(BeatDetector, MergedBeatWaitsForALaterCandidateOrTheLastBlock)
{
    LogCapture quiet;
    constexpr int chunk = 220;
    struct Case
    {
        const char* name;
        std::vector<int> clickChunks;
        std::vector<int> beforeLast; // raw beats (in chunks) before the last block
        std::vector<int> atLast;
    };
    // Candidates less than 25 chunks apart become one beat at the position of the first: 24 chunks
    // are 5280 samples, about 120 ms. A beat is stored only when a candidate beyond that distance
    // arrives or the pass ends, because until then something could still merge into it.
    const std::vector<Case> cases = {
        {"one click", {100}, {}, {100}},
        {"a click 24 chunks later merges", {100, 124}, {}, {100}},
        {"a click 25 chunks later is a beat of its own", {100, 125}, {100}, {100, 125}},
        {"the last of three stays pending", {100, 200, 300}, {100, 200}, {100, 200, 300}},
    };
    // A position that is not a chunk start comes out as its negative sample number, which can
    // match no expected value.
    const auto inChunks = [](const std::vector<int>& positions) {
        std::vector<int> out;
        for (int p : positions)
            out.push_back(p % chunk == 0 ? p / chunk : -p);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track track;
        track.left.assign(size_t(2 * rate), 0.0f);
        track.right = track.left;
        SyntheticTracks::Noise noise;
        for (int k : c.clickChunks)
            SyntheticTracks::detail::click(track, k * chunk, noise);
        Analysis a = makeAnalysis(track);
        stream(*a.detector, track, 4096, false);
        EXPECT_EQ(inChunks(rawOf(a.data)), c.beforeLast);
        // An empty last block adds no audio and only finishes the pass, which stores the pending
        // beat.
        a.detector->process(nullptr, nullptr, 0, true);
        EXPECT_EQ(inChunks(rawOf(a.data)), c.atLast);
    }
}

TEST(BeatDetector, TempoChangeIsFollowedByReestimation)
{
    LogCapture quiet;
    const Track track = SyntheticTracks::generate(Kind::Drums, {{120.0, 20.0}, {128.0, 45.0}}, 0.5);
    Analysis a = makeAnalysis(track);
    std::vector<std::pair<int, double>> estimates;
    // Blocks of one second make entry i the estimate after i + 1 seconds, so entry 28 stands for
    // 29 s and entry 30 for 31 s.
    stream(*a.detector, track, rate, true, [&](int at) { estimates.emplace_back(at, a.detector->getEstimatedBPM()); });

    // Before 30 s of audio there is no grid and no tempo.
    EXPECT_EQ(estimates.at(28).second, -1.0);
    // The first grid, at 31 s, follows the first 20 s at 120 BPM.
    EXPECT_NEAR(estimates.at(30).second, 120.0, 0.5);
    // At the end the longer part at 128 BPM wins.
    EXPECT_NEAR(estimates.back().second, 128.0, 0.5);

    // The final grid is one regular grid at the final tempo: it sits on the
    // clicks of the part at 128 BPM.
    const std::vector<int> grid = gridOf(a.data);
    // Only clicks beyond 21 s are kept, because the part at 120 BPM fills the first 20 s and does
    // not fit the final grid.
    std::vector<int> laterClicks;
    for (int click : track.beats)
        if (click > 21 * rate)
            laterClicks.push_back(click);
    std::vector<int> laterGrid;
    for (int beat : grid)
        if (beat > 21 * rate)
            laterGrid.push_back(beat);
    expectGridOnClicks(laterGrid, laterClicks, 0);
}

TEST(BeatDetector, BlockSizeDoesNotChangeTheRawBeatsOrTheHistogram)
{
    LogCapture quiet;
    const Track track = SyntheticTracks::generate(Kind::Drums, 128.0, 12.0, 0.2);
    Analysis reference = makeAnalysis(track);
    // One block for the whole track, without the last flag, so that what is compared is the
    // running pass and not the work at its end.
    stream(*reference.detector, track, track.length(), false);
    // Keeps the equalities below from holding merely because no beats were found.
    ASSERT_GT(rawOf(reference.data).size(), 20u);
    // One sample at a time, a size that shares no factor with the chunk, exactly one chunk, and
    // many chunks with a rest: each has to be cut into the same chunks.
    for (int block : {1, 37, 220, 4096}) {
        SCOPED_TRACE(block);
        Analysis a = makeAnalysis(track);
        stream(*a.detector, track, block, false);
        EXPECT_EQ(rawOf(a.data), rawOf(reference.data));
        EXPECT_EQ(histogramOf(a.data), histogramOf(reference.data));
        // Samples beyond the last full chunk are not counted until the chunk is complete: 1000
        // samples would count as 880.
        EXPECT_EQ(a.detector->processedSamples(), track.length() / 220 * 220);
    }
}

TEST(BeatDetector, NullRightChannelReadsTheLeftAsMono)
{
    LogCapture quiet;
    Track track = SyntheticTracks::generate(Kind::Click, 120.0, 12.0, 0.0);
    // Passing the left channel twice gives the reference, and the mono run must match it exactly,
    // without a tolerance.
    track.right = track.left;
    Analysis twice = makeAnalysis(track);
    stream(*twice.detector, track);
    Analysis mono = makeAnalysis(track);
    stream(*mono.detector, track, 4096, true, true);
    EXPECT_EQ(rawOf(mono.data), rawOf(twice.data));
    EXPECT_EQ(gridOf(mono.data), gridOf(twice.data));
    EXPECT_EQ(mono.detector->getEstimatedBPM(), twice.detector->getEstimatedBPM());
}

TEST(BeatDetector, DamagedSamplesLeaveTheGridInOrderAndTheTempoFinite)
{
    // A decoder may hand over NaN, infinities or wild values from a damaged file.
    // Whatever the analysis makes of them, its grid stays in order and its
    // tempo finite; the drums around the damage still count. Long enough for
    // the whole-track fit, the following of a moving tempo and the bar choice.
    LogCapture quiet;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Damage
    {
        const char* name;
        float value;
        int every; // samples between damaged ones; 0: the whole track
    };
    const Damage damages[] = {
        {"NaN now and then", nan, 997}, {"infinity now and then", inf, 1499},
        {"huge values", 3.0e38f, 301},  {"denormals throughout", 1.0e-40f, 1},
        {"NaN throughout", nan, 0},     {"minus infinity throughout", -inf, 0},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        Track track = SyntheticTracks::generate(Kind::Drums, 124.0, 70.0, 0.5);
        for (std::vector<float>* channel : {&track.left, &track.right}) {
            for (size_t n = 0; n < channel->size(); ++n) {
                // Zero is tested first, which also keeps it out of the modulo. With every at 1 the
                // value is added, so the drums survive and only silence turns into denormals; in
                // the other cases it replaces the sample.
                if (damage.every == 0 || n % size_t(damage.every) == 0)
                    (*channel)[n] = damage.every == 1 ? (*channel)[n] + damage.value : damage.value;
            }
        }
        Analysis a = makeAnalysis(track);
        stream(*a.detector, track);
        const double bpm = a.detector->getEstimatedBPM();
        EXPECT_TRUE(std::isfinite(bpm));
        const std::vector<int> grid = gridOf(a.data);
        EXPECT_TRUE(std::is_sorted(grid.begin(), grid.end()));
        EXPECT_TRUE(std::adjacent_find(grid.begin(), grid.end()) == grid.end());
        // Three numbers for each marker, with the position first, and room for 2048 markers.
        std::vector<int> table(3 * 2048);
        int count = 0;
        a.detector->fillBeatTable(table.data(), int(table.size()), &count);
        for (int i = 1; i < count; ++i) {
            EXPECT_LT(table[size_t(3 * (i - 1))], table[size_t(3 * i)]) << "marker " << i;
        }
        // A track that is NaN or infinite throughout holds no drums to find, so there only a
        // finite tempo is asked for.
        if (damage.every > 1 || damage.value == 1.0e-40f) {
            EXPECT_NEAR(bpm, 124.0, 1.0);
        }
    }
}

TEST(BeatDetector, ShortTrackGetsItsOnlyGridAtTheLastBlock)
{
    LogCapture quiet;
    const Track track = SyntheticTracks::generate(Kind::Click, 128.0, 12.0, 0.0);
    Analysis a = makeAnalysis(track);
    // 12 seconds end before the first grid is due at 30 s, so neither tempo nor walker exists
    // until the last block asks for them.
    stream(*a.detector, track, 4096, false);
    EXPECT_EQ(a.detector->getEstimatedBPM(), -1.0);
    EXPECT_FALSE(a.detector->walker());
    a.detector->process(nullptr, nullptr, 0, true);
    EXPECT_TRUE(a.detector->walker());
    EXPECT_NEAR(a.detector->getEstimatedBPM(), 128.0, 0.5);
    EXPECT_FALSE(gridOf(a.data).empty());
}

TEST(BeatDetector, StopRequestAbandonsThePassAndKeepsTheState)
{
    LogCapture quiet;
    const Track track = SyntheticTracks::generate(Kind::Click, 120.0, 6.0, 0.0);
    Analysis a = makeAnalysis(track);
    // One second fills 200 chunks, so 44000 samples are processed and 100 remain waiting across
    // the stop.
    a.detector->process(track.left.data(), track.right.data(), 44100, false);
    const int processed = a.detector->processedSamples();
    const std::vector<int> raw = rawOf(a.data);

    a.detector->stopRequested = true;
    // The stopped call must not take in these samples, and even the last flag does no work. The
    // same samples are passed again below, and the pass goes on to the right tempo.
    a.detector->process(track.left.data() + 44100, track.right.data() + 44100, track.length() - 44100, true);
    EXPECT_EQ(a.detector->processedSamples(), processed);
    EXPECT_EQ(rawOf(a.data), raw);
    EXPECT_FALSE(a.detector->walker()); // no end-of-block work either
    EXPECT_EQ(a.detector->getEstimatedBPM(), -1.0);

    a.detector->stopRequested = false;
    a.detector->process(track.left.data() + 44100, track.right.data() + 44100, track.length() - 44100, true);
    EXPECT_NEAR(a.detector->getEstimatedBPM(), 120.0, 0.5);
}

TEST(BeatDetector, OnlyBassBeatsLessThanFourSecondsApartVote)
{
    LogCapture quiet;
    struct Case
    {
        const char* name;
        Track track;
        bool bassBeats;
        bool votes;
    };
    // Hi-hats alone: beats without the bass flag.
    Track hats = SyntheticTracks::generate(Kind::Click, 120.0, 8.0, 0.0);
    // Only the beat positions of the generated track are used; its sound is erased and replaced by
    // hi-hats.
    std::fill(hats.left.begin(), hats.left.end(), 0.0f);
    std::fill(hats.right.begin(), hats.right.end(), 0.0f);
    SyntheticTracks::Noise noise;
    for (int beat : hats.beats)
        SyntheticTracks::detail::hat(hats, beat, noise);
    // Two clicks at chunk starts of a 16 kHz track (chunks of 80 samples).
    const auto twoClicks = [](int chunksApart) {
        // At 16 kHz a chunk is exactly 5 ms, so 800 chunks are 64000 samples or exactly 4 s, and
        // 799 are 3.995 s. At 44100 Hz, 4 s are 801.8 chunks of 220, and the limit could not be
        // hit.
        Track track;
        track.sampleRate = 16000;
        track.left.assign(size_t(5 * track.sampleRate), 0.0f);
        track.right = track.left;
        SyntheticTracks::Noise noise;
        for (int k : {50, 50 + chunksApart})
            SyntheticTracks::detail::click(track, k * 80, noise);
        return track;
    };
    const Case cases[] = {
        {"middle and high onsets", hats, false, false},
        {"bass beats 4.5 s apart", SyntheticTracks::generate(Kind::Click, 60.0 / 4.5, 20.0, 0.5), true, false},
        {"bass beats exactly 4 s apart", twoClicks(800), true, false},
        {"bass beats just under 4 s apart", twoClicks(799), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis a = makeAnalysis(c.track);
        stream(*a.detector, c.track, 4096, true);
        // Without raw beats an empty histogram would prove nothing.
        ASSERT_FALSE(rawOf(a.data).empty());
        int bass = 0;
        a.data->getRawBeatMap()->getNextBassBeat(INT_MIN, &bass, nullptr, nullptr);
        EXPECT_EQ(bass != -1, c.bassBeats);
        const std::vector<double> histogram = histogramOf(a.data);
        const bool voted = std::any_of(histogram.begin(), histogram.end(), [](double v) { return v != 0.0; });
        EXPECT_EQ(voted, c.votes);
    }
}

TEST(BeatDetector, TempoMultiplierScalesThePass)
{
    LogCapture quiet;
    const Track track = SyntheticTracks::generate(Kind::Drums, 90.0, 34.0, 0.0);
    Analysis a = makeAnalysis(track);
    a.detector->setTempoMultiplier(2.0);
    int checked = 0;
    stream(*a.detector, track, rate, true, [&](int at) {
        if (at > 10 * rate && at < 30 * rate) {
            // Before the first grid the tempo is twice the histogram's estimate.
            EXPECT_EQ(a.detector->getEstimatedBPM(), 2.0 * a.data->getEstimatedBpm());
            ++checked;
        }
    });
    EXPECT_GT(checked, 0);
    EXPECT_NEAR(a.detector->getEstimatedBPM(), 180.0, 1.0);
    const std::vector<int> doubled = gridOf(a.data);
    // At twice the tempo the grid also has a beat halfway between clicks: at 90 BPM the clicks are
    // 29400 samples apart, so one lies 14700 after each.
    std::vector<int> halfBeats;
    for (size_t i = 0; i < track.beats.size(); ++i) {
        halfBeats.push_back(track.beats[i]);
        if (i + 1 < track.beats.size())
            halfBeats.push_back((track.beats[i] + track.beats[i + 1]) / 2);
    }
    expectGridOnClicks(doubled, halfBeats, track.beats[1]);

    // A multiplier of -1.0 returns to the detected tempo, here 90 BPM; it is not a factor.
    a.detector->setTempoMultiplier(-1.0);
    EXPECT_NEAR(a.detector->getEstimatedBPM(), 90.0, 0.5);
    const std::vector<int> halved = gridOf(a.data);
    EXPECT_NEAR(double(halved.size()), doubled.size() / 2.0, 1.0);
    // Halving keeps the doubled grid's beats that lie on the clicks.
    for (int beat : halved)
        EXPECT_LE(SyntheticTracks::distanceToNearest(doubled, beat), 0) << beat;
    expectGridOnClicks(halved, track.beats, track.beats[1]);
}

TEST(BeatDetector, ScaledPassReturnsToTheBeatsAndTheFirstBar)
{
    LogCapture quiet;
    // The first kick comes later than half a beat, so doubling inserts a beat
    // before it: the bars and a later return must not move to that off-beat.
    const Track track = SyntheticTracks::generate(Kind::Drums, 90.0, 34.0, 0.5);
    // In numbers: the first kick is at 22050 and half a beat lasts 14700, so doubling puts an
    // off-beat at 7350. With 0.5 the grid thins out instead, and the bar has to stay on the first
    // kick all the same.
    for (double multiplier : {2.0, 0.5}) {
        SCOPED_TRACE(multiplier);
        Analysis a = makeAnalysis(track);
        a.detector->setTempoMultiplier(multiplier);
        stream(*a.detector, track);
        EXPECT_NEAR(a.detector->getEstimatedBPM(), 90.0 * multiplier, 1.0);
        EXPECT_NEAR(a.detector->getFirstBarPosition(), track.beats[0], tenMilliseconds);

        a.detector->setTempoMultiplier(-1.0);
        EXPECT_NEAR(a.detector->getEstimatedBPM(), 90.0, 0.5);
        expectGridOnClicks(gridOf(a.data), track.beats, track.beats[1]);
        EXPECT_NEAR(a.detector->getFirstBarPosition(), track.beats[0], tenMilliseconds);
    }
}

TEST(BeatDetector, SavedAnalysisLoadsIntoANewDetector)
{
    LogCapture quiet;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString audio = dir.path() + "/track.wav";
    const Track track = SyntheticTracks::generate(Kind::Drums, 128.0, 14.0, 0.7);
    Analysis analysed = makeAnalysis(track);
    stream(*analysed.detector, track);
    // Moved by 30 samples, so the loaded value cannot be mistaken for one that detection alone
    // would give.
    analysed.detector->setFirstBarPosition(analysed.detector->getFirstBarPosition() + 30);
    ASSERT_TRUE(analysed.detector->save(audio));

    // This detector never sees the audio, so the grid it answers from comes from the file.
    Analysis loaded = makeAnalysis(track);
    EXPECT_FALSE(loaded.detector->load(dir.path() + "/other.wav", false));
    EXPECT_FALSE(loaded.detector->walker());
    ASSERT_TRUE(loaded.detector->load(audio, false));
    ASSERT_TRUE(loaded.detector->walker());
    EXPECT_NEAR(loaded.detector->getEstimatedBPM(), analysed.detector->getEstimatedBPM(), 0.01);
    EXPECT_EQ(loaded.detector->getFirstBarPosition(), analysed.detector->getFirstBarPosition());
    for (int x : {2 * rate, 7 * rate + 123, 13 * rate}) {
        int position[2];
        int beat[2];
        double fraction[2];
        analysed.detector->getPreviousBeatInfo(x, position[0], beat[0], fraction[0]);
        loaded.detector->getPreviousBeatInfo(x, position[1], beat[1], fraction[1]);
        EXPECT_NEAR(position[1], position[0], 1) << x; // the file keeps 6 digits of the tempo
        EXPECT_EQ(beat[1], beat[0]) << x;
        EXPECT_NEAR(fraction[1], fraction[0], 1e-3) << x;
    }
}

TEST(BeatDetector, FailedLoadLeavesTheWalkerAsItWas)
{
    LogCapture quiet;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString audio = dir.path() + "/track.wav";
    // Grids of 20 s at 100 samples per second, built from an empty pass.
    const auto makeGridded = [](double bpm) {
        Analysis a;
        a.data = new BeatAnalysisData(20.0, 100, 60, 250);
        a.detector = new BeatDetector(100.0, 2000, 5.0, a.data);
        // An empty last block creates a walker without any audio, and setting the tempo afterwards
        // gives it a regular grid to compare.
        a.detector->process(nullptr, nullptr, 0, true);
        a.detector->setOriginalTempo(bpm);
        return a;
    };
    ASSERT_TRUE(makeGridded(120.0).detector->save(audio));
    QFile file(audio + ".xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();

    struct Case
    {
        const char* name;
        QString fileName; // the audio file asked for
        QString sideFile; // what is written as its side file
        QByteArray bytes; // empty: no side file
    };
    const std::vector<Case> cases = {
        {"missing", "a.wav", "", QByteArray()},
        {"written for another track", "b.wav", "b.wav.xml", good},
        {"cut short", "track.wav", "track.wav.xml", good.left(good.size() - 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.isEmpty()) {
            QFile out(dir.path() + "/" + c.sideFile);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(c.bytes), c.bytes.size());
        }
        // 90 BPM against the 120 in the file, so a grid taken over from the file would show.
        Analysis a = makeGridded(90.0);
        // Holding a reference keeps the old walker alive, so a new one cannot get the same address
        // and pass the comparison below.
        const zem::refptr<BeatWalker> before = a.detector->walker();
        const std::vector<int> grid = gridOf(a.data);
        ASSERT_FALSE(grid.empty());
        EXPECT_FALSE(a.detector->load(dir.path() + "/" + c.fileName, false));
        EXPECT_EQ(a.detector->walker(), before);
        EXPECT_EQ(gridOf(a.data), grid);
    }
}

/** A deck's audio thread asks the grid at every block while the loader analyses the
    track (new grids at 30 s, 1 and 2 minutes and the end), reads a side file (a new walker) and
    the commands edit the grid. Every answer must come from one whole grid, and the
    asking thread never allocates, frees or waits. followed: the tempo moves, and the
    grid follows it. */
void queriesSeeWholeGrids(const Track& track, bool followed)
{
    LogCapture quiet;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString audio = dir.path() + "/track.wav";
    {
        // A full pass over the same track supplies the side file that the loads below read; the
        // inner scope ends that analysis before the measured one begins.
        Analysis saved = makeAnalysis(track);
        stream(*saved.detector, track);
        ASSERT_TRUE(saved.detector->save(audio));
    }

    Analysis a = makeAnalysis(track);
    BeatDetector& detector = *a.detector;
    const int length = track.length();
    // The two atomics are shared while both threads run. wrong, firstWrongAt and counts are plain,
    // because the audio thread alone writes them and they are read after join.
    std::atomic<bool> changing {true};
    std::atomic<int> asked {0};
    int wrong = 0;
    int firstWrongAt = -1;
    AllocationCounter::Counts counts;
    std::thread deckAudio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        AllocationCounter::Scope scope;
        int x = 0;
        while (changing.load()) {
            // Steps of about 0.18 s that wrap around at the end, so the questions spread over the
            // track instead of staying in one place.
            x = (x + 7919) % length;
            const double tempo = detector.getTempoAt(x, nullptr);
            bool known = true;
            const double beat = detector.getBeatLengthAt(x, &known);
            int previous = 0, previousInBar = 0, nearest = 0, nearestInBar = 0, indexed = -2;
            double previousFraction = 0.0, nearestFraction = 0.0;
            detector.getPreviousBeatInfo(x, previous, previousInBar, previousFraction);
            detector.getNearestBeatInfo(x, nearest, nearestInBar, nearestFraction);
            detector.getBeatPosition(x % 300, indexed);
            detector.getPreviousBeatAbsoluteIndex(x);
            detector.getFirstBarPosition();
            // Accepts what one consistent grid can answer: a tempo that is unknown (-1) or
            // plausible, a previous beat that does not lie after x, bar numbers 0 to 3, and a
            // nearest beat within one second. Position 0 with fraction 0 also passes, for the time
            // when there is no beat to report. Values mixed from two grids could break these
            // relations.
            const bool whole = std::isfinite(tempo) && (tempo == -1.0 || (tempo > 20.0 && tempo < 1000.0))
                && std::isfinite(beat) && beat > 0.0 && previousInBar >= 0 && previousInBar < 4
                && (previous < x || (previous == x && previousFraction == 0.0)
                    || (previous == 0 && previousFraction == 0.0))
                && nearestInBar >= 0 && nearestInBar < 4
                && (std::abs(nearest - x) <= rate || (nearest == 0 && nearestFraction == 0.0))
                && (indexed == -2 || indexed == -1 || (indexed >= 0 && indexed < length))
                && detector.getAnchorCount() >= 0;
            if (!whole && wrong++ == 0)
                firstWrongAt = x;
            ++asked;
        }
        counts = scope.finish();
    });

    stream(detector, track, 8192);
    if (followed) {
        const std::vector<int> grid = gridOf(a.data);
        ASSERT_GT(grid.size(), 20u);
        // Beat lengths near both ends, a few beats inside so that the edges do not count. From 122
        // to 130 BPM the length shrinks by about 6 percent, well over the 1 percent asked for.
        const double first = grid[5] - grid[4];
        const double last = grid[grid.size() - 5] - grid[grid.size() - 6];
        ASSERT_GT(std::abs(last / first - 1.0), 0.01) << "the grid did not follow the tempo";
    }
    const int bar = int(4.0 * detector.getCurrentBeatLength());
    // Each load brings in a new walker, and the edits after it change its grid in several ways
    // while the audio thread keeps asking. Every round ends by setting 126 BPM, which the last
    // check expects.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(detector.load(audio, false));
        detector.setTempoMultiplier(2.0);
        detector.setTempoMultiplier(-1.0);
        detector.setFirstBarPosition(detector.getFirstBarPosition() + bar / 8);
        int beatPosition = 0, inBar = 0;
        double fraction = 0.0;
        // The grid has just been edited, so the anchor's position is asked from it and not taken
        // from the track's clicks.
        detector.getNearestBeatInfo(track.beats[size_t(40 + round)], beatPosition, inBar, fraction);
        detector.setAnchor(beatPosition, true);
        detector.setAnchorPosition(beatPosition, beatPosition + 300);
        detector.setTempoAndBeatPosition(126.0, detector.getFirstBarPosition());
    }
    changing = false;
    deckAudio.join();

    // A thread that never got to ask would pass the other checks.
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(wrong, 0) << "first at " << firstWrongAt;
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_NEAR(detector.getEstimatedBPM(), 126.0, 0.5);
}

TEST(BeatDetector, AudioThreadQueriesSeeWholeGridsWhileThePassLoadsAndEditsChangeThem)
{
    // 150 s are long enough to pass 30 s, 1 minute and 2 minutes, so the new grids at those points
    // arrive while the queries run.
    queriesSeeWholeGrids(SyntheticTracks::generate(Kind::Drums, 126.0, 150.0, 0.4), false);
}

TEST(BeatDetector, AudioThreadQueriesSeeWholeGridsWhileAFollowedGridReplacesAStraightOne)
{
    // The tempo rises twice, so a straight grid gives way to one that follows it; the flag makes
    // the test prove that this happened.
    queriesSeeWholeGrids(SyntheticTracks::generate(Kind::Drums, {{122.0, 50.0}, {126.0, 50.0}, {130.0, 50.0}}, 0.4),
                         true);
}

} // namespace BeatDetectorTest_cpp
