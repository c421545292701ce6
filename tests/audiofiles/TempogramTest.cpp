#include "audiofiles/analysis/Tempogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double chunkSeconds = 512.0 / 44100.0;

/** Onset envelopes of a drum groove: a kick on 1 and 3, a snare on 2 and 4, hats
    on every eighth, each onset a chunk long, for `seconds` at `bpm`. How the score
    reads real grooves is held by the tempo tables and the recordings; these are
    the edges where it must read none. */
struct Groove
{
    std::vector<float> bass, middle, high;
};

Groove backbeat(double bpm, double seconds)
{
    const size_t chunks = size_t(seconds / chunkSeconds);
    Groove g {std::vector<float>(chunks), std::vector<float>(chunks), std::vector<float>(chunks)};
    const double eighth = 30.0 / bpm;
    for (int k = 0; k * eighth < seconds; ++k) {
        const size_t at = size_t(std::lround(k * eighth / chunkSeconds));
        if (at >= chunks)
            break;
        g.high[at] = 0.3f;
        if (k % 4 == 0)
            g.bass[at] = 1.0f;
        if (k % 4 == 2) {
            g.middle[at] = 1.0f;
            g.bass[at] = 0.2f;
        }
    }
    return g;
}

TEST(Tempogram, ReadsNoTempoWithoutOnsets)
{
    const std::vector<float> silent(10000, 0.0f);
    const std::vector<float> shortBand(50, 1.0f);
    const std::vector<float>* silence[Tempogram::BandCount] = {&silent, &silent, &silent};
    const std::vector<float>* tooShort[Tempogram::BandCount] = {&shortBand, &shortBand, &shortBand};
    EXPECT_EQ(Tempogram(silence, chunkSeconds).tempo(60.0, 250.0), 0.0);
    EXPECT_EQ(Tempogram(tooShort, chunkSeconds).tempo(60.0, 250.0), 0.0);
    EXPECT_EQ(Tempogram(silence, 0.0).tempo(60.0, 250.0), 0.0);
    const Groove g = backbeat(120.0, 60.0);
    const std::vector<float>* bands[Tempogram::BandCount] = {&g.bass, &g.middle, &g.high};
    EXPECT_EQ(Tempogram(bands, chunkSeconds).tempo(0.0, 250.0), 0.0);
    EXPECT_EQ(Tempogram(bands, chunkSeconds).tempo(200.0, 100.0), 0.0);
}

TEST(Tempogram, ReadsAlikeWithTheBuffersOfEarlierBuilds)
{
    // A growing track's builds reuse one workspace, a band going silent or
    // short among them: nothing of an earlier build may leak into a later one.
    Tempogram::Workspace kept;
    kept.reserve(4000, chunkSeconds);
    const std::vector<float> silent(20000, 0.0f);
    for (double seconds : {30.0, 60.0, 12.0, 90.0, 45.0}) {
        SCOPED_TRACE(seconds);
        Groove g = backbeat(seconds < 40.0 ? 100.0 : 128.0, seconds);
        if (seconds == 12.0)
            g.high.resize(40);
        const std::vector<float>* bands[Tempogram::BandCount] = {&g.bass, seconds == 45.0 ? &silent : &g.middle,
                                                                 &g.high};
        const Tempogram fresh(bands, chunkSeconds);
        const Tempogram reused(bands, chunkSeconds, &kept);
        for (double bpm : {70.0, 100.0, 128.0, 175.0})
            EXPECT_EQ(fresh.evidence(bpm), reused.evidence(bpm)) << bpm;
        EXPECT_EQ(fresh.tempo(60.0, 250.0), reused.tempo(60.0, 250.0));
    }
}

} // namespace
