#pragma once
// The beat analysis over a whole generated track, for the tests that check what it finds.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/common/SyntheticTracks.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace analysis_test {

/** The detector after the count samples of the track from `from` on, as if they were a
    track of their own (a cut into it), given in blocks of 4096 frames with the last one
    flagged, looking for tempos from minBpm to maxBpm. */
inline zem::refptr<BeatDetector> analyseCut(const SyntheticTracks::Track& track, int from, int count, int minBpm,
                                            int maxBpm)
{
    from = std::clamp(from, 0, track.length());
    count = std::clamp(count, 0, track.length() - from);
    zem::refptr<BeatAnalysisData> data(
        new BeatAnalysisData(double(count) / track.sampleRate, track.sampleRate, minBpm, maxBpm));
    zem::refptr<BeatDetector> detector(new BeatDetector(track.sampleRate, count, 5.0, data));
    constexpr int block = 4096;
    for (int at = 0; at < count; at += block) {
        const int size = std::min(block, count - at);
        detector->process(track.left.data() + from + at, track.right.data() + from + at, size, at + size >= count);
    }
    return detector;
}

/** The detector after the whole track. */
inline zem::refptr<BeatDetector> analyseWholeTrack(const SyntheticTracks::Track& track, int minBpm, int maxBpm)
{
    return analyseCut(track, 0, track.length(), minBpm, maxBpm);
}

/** Keeps freed memory in the process for the next track: the tables make and drop
    thousands of tracks of several megabytes each, which the C library would otherwise
    hand back to the system at once, and faulting the pages of the next track in again
    cost more than a third of a table's time. */
inline void keepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

/** The names of the selected tests of the suite being set up: a table analyses only the
    cases this run (a filter, a ctest shard) selects. */
inline std::set<std::string> testsToRun()
{
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    std::set<std::string> toRun;
    for (int i = 0; suite != nullptr && i < suite->total_test_count(); ++i)
        if (suite->GetTestInfo(i)->should_run())
            toRun.insert(suite->GetTestInfo(i)->name());
    return toRun;
}

/** Runs work(i) for i from 0 to count, a few at a time. */
inline void inParallel(size_t count, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next {0};
    const auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool)
        thread.join();
}

/** How a misread tempo relates to the true one when it is one of the usual relatives
    (half, double, 3/2 ...), else "other". */
inline std::string tempoRelation(double found, double counted)
{
    static const struct
    {
        double ratio;
        const char* name;
    } relatives[] = {{0.5, "half"},      {2.0, "double"}, {1.5, "3/2"},  {2.0 / 3.0, "2/3"},
                     {4.0 / 3.0, "4/3"}, {0.75, "3/4"},   {1.25, "5/4"}, {0.8, "4/5"}};
    for (const auto& relative : relatives)
        if (std::abs(found / counted - relative.ratio) < 0.01)
            return relative.name;
    return "other";
}

} // namespace analysis_test
