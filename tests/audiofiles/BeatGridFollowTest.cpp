// The followed beats of clicks whose tempo moves, straight from the onsets and band
// envelopes a detector would hand over: a steady track keeps its straight grid,
// one that steps, drifts or moves over a transition edit gets beats on its clicks.
#include "audiofiles/analysis/BeatGridFollow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace BeatGridFollowTest_cpp {

constexpr double rate = 44100.0;
constexpr int chunkSize = 220;
constexpr double seconds = 180.0;

struct Case
{
    const char* name;
    double bpm;
    /** The tempo after the step, or at the end of a drift or a transition. */
    double to;
    enum Curve
    {
        Step,
        Drift,
        Transition,
    } curve;
    /** A weaker hi-hat on each "and". */
    bool offBeats;
    bool followed;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

/** The clicks' beats, in samples: the tempo at bpm up to the bar nearest the middle, then
    at to (a step), or moving there evenly over eight bars (a transition), or rising
    evenly from the first beat to the last (a drift); each beat moved by up to 3 ms. */
std::vector<double> beatsOf(const Case& c)
{
    std::vector<double> beats {0.4 * rate};
    std::vector<double> played {0.4 * rate};
    std::uint32_t noise = 12345u;
    int changedAt = -1;
    while (beats.back() < (seconds - 1.0) * rate) {
        const int k = int(beats.size());
        if (changedAt < 0 && k % 4 == 1 && beats.back() >= 0.5 * seconds * rate)
            changedAt = k;
        double bpm = c.bpm;
        if (c.curve == Case::Drift)
            bpm = c.bpm + (c.to - c.bpm) * beats.back() / (seconds * rate);
        else if (changedAt >= 0)
            bpm = c.curve == Case::Step ? c.to : c.bpm + (c.to - c.bpm) * std::min(1.0, (k - changedAt) / 32.0);
        beats.push_back(beats.back() + 60.0 / bpm * rate);
        noise = noise * 1664525u + 1013904223u;
        played.push_back(beats.back() + (double(noise >> 8) / double(1u << 24) - 0.5) * 0.006 * rate);
    }
    return played;
}

struct Followed
{
    beat_grid_follow::Beats beats;
    std::vector<double> clicks;
};

Followed follow(const Case& c)
{
    Followed out;
    out.clicks = beatsOf(c);
    const long long length = (long long)(seconds * rate);
    std::vector<BeatGridFit::Onset> onsets;
    const int chunks = int(length / chunkSize);
    std::vector<double> bass(size_t(chunks), 0.0);
    std::vector<double> high(size_t(chunks), 0.0);
    for (size_t k = 0; k + 1 < out.clicks.size(); ++k) {
        const double beat = out.clicks[k];
        onsets.push_back({int(beat), 1.0, true});
        bass[size_t(beat / chunkSize)] += 1.0;
        if (c.offBeats) {
            const double off = 0.5 * (beat + out.clicks[k + 1]);
            onsets.push_back({int(off), 0.4, false});
            high[size_t(off / chunkSize)] += 0.2;
        }
    }
    out.clicks.pop_back();
    BeatGridFit fit(rate, chunkSize, length);
    for (int i = 0; i < chunks; ++i) {
        // Each hit a burst in its chunk: the envelope takes its rise.
        const double energies[BeatGridFit::BandCount] = {bass[size_t(i)], 0.0, high[size_t(i)]};
        fit.addChunk(energies);
    }
    const double mean = 60.0 * rate * double(out.clicks.size() - 1) / (out.clicks.back() - out.clicks.front());
    const BeatGridFit::Grid grid = fit.fit(mean, onsets, -1);
    EXPECT_TRUE(grid.valid);
    out.beats = beat_grid_follow::follow(fit, grid, onsets, rate, length, -1);
    return out;
}

class FollowedBeats : public ::testing::TestWithParam<Case>
{};

TEST_P(FollowedBeats, LieOnTheClicksWhereTheTempoMovesAndNowhereElse)
{
    const Case c = GetParam();
    const Followed f = follow(c);
    if (!c.followed) {
        EXPECT_TRUE(f.beats.positions.empty()) << f.beats.positions.size() << " beats followed";
        return;
    }
    ASSERT_FALSE(f.beats.positions.empty());
    // One beat a click, each within the flam (25 ms) of it and most within 10 ms.
    std::vector<double> distances;
    for (double click : f.clicks) {
        const auto it = std::lower_bound(f.beats.positions.begin(), f.beats.positions.end(), click);
        double nearest = 1e300;
        if (it != f.beats.positions.end())
            nearest = *it - click;
        if (it != f.beats.positions.begin())
            nearest = std::min(nearest, click - *(it - 1));
        distances.push_back(nearest / rate * 1000.0);
    }
    const long within = std::count_if(f.beats.positions.begin(), f.beats.positions.end(), [&](double at) {
        return at >= f.clicks.front() - 0.02 * rate && at <= f.clicks.back() + 0.02 * rate;
    });
    EXPECT_EQ(within, long(f.clicks.size()));
    std::sort(distances.begin(), distances.end());
    EXPECT_LE(distances[distances.size() / 2], 10.0);
    EXPECT_LE(distances.back(), 25.0);
    // The tempo read is one the clicks are played at, to the hundredth shown.
    EXPECT_NEAR(f.beats.bpm, 60.0 * rate / f.beats.beatLength, 0.005);
    EXPECT_GE(f.beats.bpm, std::min(c.bpm, c.to) - 0.005);
    EXPECT_LE(f.beats.bpm, std::max(c.bpm, c.to) + 0.005);
}

INSTANTIATE_TEST_SUITE_P(Clicks, FollowedBeats,
                         ::testing::Values(Case {"Steady", 124.0, 124.0, Case::Step, false, false},
                                           Case {"SteadyWithOffBeats", 124.0, 124.0, Case::Step, true, false},
                                           Case {"StepOf5Percent", 120.0, 126.0, Case::Step, false, true},
                                           Case {"StepOf5PercentWithOffBeats", 120.0, 126.0, Case::Step, true, true},
                                           Case {"StepOf25Percent", 120.0, 150.0, Case::Step, true, true},
                                           Case {"TransitionEdit", 100.0, 128.0, Case::Transition, true, true},
                                           Case {"DriftOf2Percent", 124.0, 126.48, Case::Drift, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace BeatGridFollowTest_cpp
