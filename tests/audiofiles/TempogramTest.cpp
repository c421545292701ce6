#include "audiofiles/analysis/Tempogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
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

TEST(Tempogram, ReadsAlikeWithTheBuffersOfEarlierAnalyses)
{
    // An analysis starts from the buffers and envelopes the last one to end
    // left, a longer or shorter track's: nothing of that one may leak into it.
    for (double seconds : {90.0, 30.0, 60.0}) {
        SCOPED_TRACE(seconds);
        const Groove g = backbeat(seconds < 40.0 ? 100.0 : 128.0, seconds);
        TempoEnvelope envelope;
        envelope.reserve(g.bass.size());
        TempoEnvelope unreserved;
        for (size_t c = 0; c < g.bass.size(); ++c) {
            const double energies[TempoEnvelope::BandCount] = {g.bass[c], g.middle[c], g.high[c]};
            envelope.addChunk(energies);
            unreserved.addChunk(energies);
        }
        for (int band = 0; band < TempoEnvelope::BandCount; ++band)
            EXPECT_EQ(envelope.onsets(band), unreserved.onsets(band)) << band;

        const std::vector<float>* bands[Tempogram::BandCount] = {&g.bass, &g.middle, &g.high};
        Tempogram::Workspace kept;
        kept.reserve(g.bass.size(), chunkSeconds);
        const Tempogram reused(bands, chunkSeconds, &kept);
        const Tempogram fresh(bands, chunkSeconds);
        for (double bpm : {70.0, 100.0, 128.0, 175.0})
            EXPECT_EQ(fresh.evidence(bpm), reused.evidence(bpm)) << bpm;
    }
}

TEST(TempoEnvelope, AHeldBassNoteRisesWhereItStartsOnly)
{
    // A 5 ms chunk holds less than a period of a low note's energy swing: taken
    // chunk by chunk, a held note would rise again and again, as much as where
    // it starts (more for lower notes), and where those rises fall would move
    // with where the track starts.
    constexpr double rate = 44100.0;
    constexpr int chunk = 220;
    constexpr int silentChunks = 20;
    constexpr int noteChunks = 400;
    for (double hz : {40.0, 45.0, 55.0, 65.0, 82.0, 110.0, 150.0}) {
        for (double phase : {0.0, 1.1, 2.0}) {
            SCOPED_TRACE(testing::Message() << hz << " Hz, phase " << phase);
            TempoEnvelope envelope;
            for (int c = 0; c < silentChunks + noteChunks; ++c) {
                double energy = 0.0;
                for (int n = c * chunk; n < (c + 1) * chunk && c >= silentChunks; ++n) {
                    const double x = 0.5 * std::sin(2.0 * M_PI * hz * n / rate + phase);
                    energy += x * x;
                }
                const double energies[TempoEnvelope::BandCount] = {energy, 0.0, 0.0};
                envelope.addChunk(energies);
            }
            const std::vector<float>& bass = envelope.onsets(0);
            ASSERT_EQ(bass.size(), size_t(silentChunks + noteChunks));
            // The note's start: the rises while it fills the window, from the first.
            const auto first = std::find_if(bass.begin(), bass.end(), [](float rise) { return rise > 0.0f; });
            ASSERT_LT(first + TempoEnvelope::windowChunks, bass.end());
            const double start = std::accumulate(first, first + TempoEnvelope::windowChunks, 0.0);
            const float held = *std::max_element(first + TempoEnvelope::windowChunks, bass.end());
            EXPECT_LE(held, 0.15 * start);
        }
    }
}

} // namespace
