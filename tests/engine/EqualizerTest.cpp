// The channel equaliser: band gains and kills measured on sine tones, glides, the
// silence bypass, sample-rate changes and out-of-range edges.
#include "engine/mixer/Equalizer.h"
#include "engine/mixer/TSEEqualizer.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace EqualizerTest_cpp {

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double pi = 3.141592653589793;
// The crossovers a fresh engine state holds.
constexpr double lowEdge = 250.0;
constexpr double highEdge = 5000.0;
// Tones well inside each band.
constexpr double lowCentre = 40.0;
constexpr double middleCentre = 1118.0; // geometric middle of the edges
constexpr double highCentre = 16000.0;

std::vector<double> tone(double hz, int frames, double amplitude = 0.5, double phase = 0.3)
{
    std::vector<double> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[size_t(i)] = amplitude * std::sin(2.0 * pi * hz * i / rate + phase);
    return v;
}

/** Runs a mono signal through one side of the equaliser in blocks. */
std::vector<double> run(Equalizer& eq, std::vector<double> signal, int blockSize = block)
{
    for (size_t start = 0; start < signal.size(); start += size_t(blockSize)) {
        const int n = int(std::min(size_t(blockSize), signal.size() - start));
        eq.process(signal.data() + start, nullptr, n);
    }
    return signal;
}

double rms(const std::vector<double>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += v[i] * v[i];
    return std::sqrt(sum / double(to - from));
}

double peak(const std::vector<double>& v, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t i = from; i < to && i < v.size(); ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

/** Gain in dB of a tone through the equaliser, measured after it settled. */
double measuredGain(Equalizer& eq, double hz)
{
    const int frames = int(rate); // one second: the slowest tone has settled long before
    const std::vector<double> in = tone(hz, frames);
    const std::vector<double> out = run(eq, in);
    const size_t from = size_t(frames / 2);
    return 20.0 * std::log10(rms(out, from, size_t(frames)) / rms(in, from, size_t(frames)));
}

void prepare(Equalizer& eq)
{
    eq.setLowFrequency(lowEdge);
    eq.setHighFrequency(highEdge);
    eq.setSampleRate(rate);
}

TEST(Equalizer, FlatSettingsPassEveryFrequencyAtUnityGain)
{
    // The three bands sum back to an all-pass: no bump or dip at the crossovers.
    for (double hz : {30.0, 150.0, 250.0, 600.0, 2500.0, 5000.0, 9000.0, 18000.0}) {
        Equalizer eq;
        prepare(eq);
        EXPECT_NEAR(measuredGain(eq, hz), 0.0, 0.05) << hz << " Hz";
    }
}

TEST(Equalizer, EachBandFollowsItsKnobAtTheBandCentre)
{
    // Knob positions 0, 0.25, 0.5, 0.75 and 1 reach the equaliser as these decibels: the
    // mixer channel's command interface maps the knob (down to -26 dB, up to +6 dB).
    const double knobDecibels[] = {-26.0, -13.0, 0.0, 3.0, 6.0};
    struct Band
    {
        const char* name;
        void (Equalizer::*set)(double);
        double centre;
    };
    const Band bands[] = {{"low", &Equalizer::setLowGain, lowCentre},
                          {"middle", &Equalizer::setMedGain, middleCentre},
                          {"high", &Equalizer::setHighGain, highCentre}};
    for (const Band& band : bands) {
        for (double dB : knobDecibels) {
            Equalizer eq;
            prepare(eq);
            (eq.*band.set)(dB);
            EXPECT_NEAR(measuredGain(eq, band.centre), dB, 0.75) << band.name << " at " << dB << " dB";
            // The other bands' centres stay where they were.
            for (const Band& other : bands) {
                if (&other != &band) {
                    EXPECT_NEAR(measuredGain(eq, other.centre), 0.0, 0.5) << band.name << " moved " << other.name;
                }
            }
        }
    }
}

TEST(Equalizer, KillsAttenuateByTheKillConstant)
{
    struct Case
    {
        void (Equalizer::*set)(double);
        double centre;
        double attenuation;
        double expectedAtMost;
        double expectedAtLeast;
    };
    // A kill is the band's gain set to minus the attenuation constant; deep kills leave only
    // the neighbouring bands' skirts at the band centre.
    const Case cases[] = {
        {&Equalizer::setLowGain, lowCentre, 20.0, -19.5, -20.5},
        {&Equalizer::setMedGain, middleCentre, 20.0, -19.5, -20.5},
        {&Equalizer::setHighGain, highCentre, 20.0, -19.5, -20.5},
        {&Equalizer::setLowGain, lowCentre, 70.0, -50.0, -90.0},
        {&Equalizer::setMedGain, middleCentre, 70.0, -40.0, -90.0},
        {&Equalizer::setHighGain, highCentre, 70.0, -50.0, -90.0},
    };
    for (const Case& c : cases) {
        Equalizer eq;
        prepare(eq);
        (eq.*c.set)(-c.attenuation);
        const double g = measuredGain(eq, c.centre);
        EXPECT_LE(g, c.expectedAtMost) << c.centre << " Hz, kill " << c.attenuation;
        EXPECT_GE(g, c.expectedAtLeast) << c.centre << " Hz, kill " << c.attenuation;
    }
}

TEST(Equalizer, AKillGlidesInOverAFewMillisecondsWithoutAClick)
{
    Equalizer eq;
    prepare(eq);
    const double hz = middleCentre;
    const int settle = 94 * block;
    const int after = 20 * block;
    std::vector<double> out = run(eq, tone(hz, settle + after));
    // Run again with the kill pressed at the block boundary at `settle`.
    Equalizer killed;
    prepare(killed);
    std::vector<double> signal = tone(hz, settle + after);
    for (int start = 0; start < settle + after; start += block) {
        if (start == settle)
            killed.setMedGain(-70.0);
        killed.process(signal.data() + start, nullptr, std::min(block, settle + after - start));
    }
    const double steady = peak(out, size_t(settle - 4800), size_t(settle));
    const size_t ms = size_t(rate / 1000);
    const size_t s = size_t(settle);
    // Still mostly there in the first millisecond, most of the way down after 10 ms, gone by 40.
    EXPECT_GT(peak(signal, s, s + ms), 0.6 * steady);
    EXPECT_LT(peak(signal, s + 10 * ms, s + 11 * ms), 0.1 * steady);
    EXPECT_LT(peak(signal, s + 40 * ms, s + 41 * ms), 0.01 * steady);
    // No step larger than the tone's own steepest slope.
    const double slope = 2.0 * pi * hz / rate * steady;
    double largestStep = 0.0;
    for (size_t i = s - 100; i < s + 50 * ms; ++i)
        largestStep = std::max(largestStep, std::fabs(signal[i] - signal[i - 1]));
    EXPECT_LT(largestStep, slope * 1.05);
}

TEST(Equalizer, SilenceStopsFilteringAfterTwoTenthsOfASecondAndToneWakesItAtOnce)
{
    Equalizer eq;
    prepare(eq);
    eq.setLowGain(3.0);
    run(eq, tone(middleCentre, int(rate / 4)));

    const int silence = int(rate / 4);
    std::vector<double> quiet = run(eq, std::vector<double>(size_t(silence), 0.0));
    const size_t hold = size_t(rate * double(0.2f));
    // From the first block that starts after the hold, exact zeros.
    const size_t firstSleepingBlock = ((hold + block - 1) / block + 1) * block;
    for (size_t i = firstSleepingBlock; i < quiet.size(); ++i)
        ASSERT_EQ(quiet[i], 0.0) << "sample " << i;
    // Not silenced before the hold ran out: the filters' ring-out still shows.
    EXPECT_NE(quiet[block], 0.0);

    // While asleep the knob moves; the waking tone has the new gain at once, as a fresh
    // equaliser with the same settings gives it (the memories hold only denormal-guard dust).
    eq.setMedGain(-13.0);
    const std::vector<double> waking = tone(middleCentre, 4 * block, 0.5, 1.0);
    const std::vector<double> out = run(eq, waking);
    Equalizer fresh;
    prepare(fresh);
    fresh.setLowGain(3.0);
    fresh.setMedGain(-13.0);
    run(fresh, std::vector<double>(block, 0.0)); // lands the fresh design at its targets
    fresh.setSampleRate(rate);
    const std::vector<double> reference = run(fresh, waking);
    EXPECT_NE(out[0], 0.0);
    // The reference glides from pass-through, the woken one jumped: compare the settled part.
    for (size_t i = 2 * block; i < out.size(); ++i)
        ASSERT_NEAR(out[i], reference[i], 0.02) << "sample " << i;
    EXPECT_NEAR(20.0 * std::log10(peak(out, 2 * block, out.size()) / 0.5), -13.0, 0.6);
}

// The silence check reads a block in runs: one sample above the threshold wakes a sleeping
// equaliser wherever it lies, on either side of zero; one at the threshold does not.
TEST(Equalizer, OneLoudSampleAnywhereInABlockWakesIt)
{
    const double threshold = double(1e-6f);
    struct Case
    {
        int frames;
        int at;
        double value;
        bool wakes;
    };
    const Case cases[] = {{block, 0, 0.5, true},
                          {block, 7, -0.5, true},
                          {block, 8, 1e-5, true},
                          {block, block - 1, -1e-5, true},
                          {13, 12, 0.5, true},
                          {13, 7, -0.5, true},
                          {5, 4, 0.5, true},
                          {block, 100, threshold, false},
                          {block, 100, -threshold, false},
                          {block, 100, NAN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.value << " at " << c.at);
        Equalizer eq;
        prepare(eq);
        run(eq, std::vector<double>(size_t(rate / 4), 0.0)); // asleep
        std::vector<double> samples(size_t(c.frames), 0.0);
        samples[size_t(c.at)] = c.value;
        const std::vector<double> out = run(eq, samples, c.frames);
        bool sounds = false;
        for (double v : out)
            sounds = sounds || v != 0.0;
        EXPECT_EQ(sounds, c.wakes);
    }
}

TEST(Equalizer, SameRateKeepsTheFiltersANewRateResetsThem)
{
    const std::vector<double> first = tone(middleCentre, 8 * block);
    const std::vector<double> second = tone(lowCentre, 8 * block, 0.4, 0.7);

    // Flat gains: a new rate leaves the gains where they were, and a fresh equaliser's
    // running gains start at 1.
    Equalizer a, b;
    prepare(a);
    prepare(b);
    run(a, first);
    run(b, first);
    a.setSampleRate(rate); // the same rate: nothing happens
    EXPECT_EQ(run(a, second), run(b, second));

    // A new rate: the same as a fresh equaliser at that rate with the same settings.
    a.setSampleRate(44100.0);
    Equalizer fresh;
    fresh.setLowFrequency(lowEdge);
    fresh.setHighFrequency(highEdge);
    fresh.setSampleRate(44100.0);
    const std::vector<double> fromA = run(a, second);
    const std::vector<double> fromFresh = run(fresh, second);
    for (size_t i = 0; i < fromA.size(); ++i)
        ASSERT_NEAR(fromA[i], fromFresh[i], 1e-7) << "sample " << i;
    EXPECT_EQ(a.getSampleRate(), 44100.0);
}

TEST(Equalizer, ANewRateWhilePlayingStartsFromTheNewDesignWithoutABurst)
{
    // Gliding from pass-through coefficients would sum three unfiltered bands: three times
    // the input for the first milliseconds after a device reopened at another rate.
    Equalizer eq;
    prepare(eq);
    run(eq, tone(middleCentre, int(rate)));
    eq.setSampleRate(44100.0);
    const std::vector<double> in = tone(middleCentre, 4 * block);
    const std::vector<double> out = run(eq, in);
    EXPECT_LT(peak(out, 0, out.size()), 1.2 * peak(in, 0, in.size()));
}

TEST(Equalizer, OutOfRangeEdgesNeverYieldNonFiniteSamples)
{
    const double edges[] = {0.0, -100.0, 24000.0, 30000.0, 1e12, NAN, INFINITY};
    for (double edge : edges) {
        for (bool low : {true, false}) {
            Equalizer eq;
            prepare(eq);
            if (low)
                eq.setLowFrequency(edge);
            else
                eq.setHighFrequency(edge);
            const std::vector<double> out = run(eq, tone(middleCentre, 16 * block));
            for (double v : out)
                ASSERT_TRUE(std::isfinite(v)) << (low ? "low" : "high") << " edge " << edge;
        }
    }
    // No rate yet: the blocks stay pass-through per band and finite.
    Equalizer unrated;
    for (double v : run(unrated, tone(middleCentre, block)))
        ASSERT_TRUE(std::isfinite(v));
}

TEST(Equalizer, ProcessingAllocatesNothingOnTheAudioThread)
{
    Equalizer eq;
    prepare(eq);
    std::vector<double> left = tone(lowCentre, block);
    std::vector<double> right = tone(highCentre, block);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        for (int i = 0; i < 50; ++i) {
            eq.setMedGain(i % 2 ? -70.0 : 0.0); // a redesign every block
            eq.process(left.data(), right.data(), block);
        }
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

struct StereoCase
{
    const char* name;
    /** The right channel falls silent (and its block sleeps) while the left one plays. */
    bool rightFallsSilent;
    /** A gain moves halfway, so both channels glide for a while. */
    bool gainMoves;
};

class EqualizerStereo : public ::testing::TestWithParam<StereoCase>
{};

// Both channels of a pair are filtered side by side where they can be: each must come out
// exactly as it would alone.
TEST_P(EqualizerStereo, EachChannelComesOutAsItWouldAlone)
{
    const StereoCase& c = GetParam();
    const int frames = int(rate);
    std::vector<double> left = tone(middleCentre, frames, 0.5, 0.3);
    std::vector<double> right = tone(lowCentre, frames, 0.4, 1.1);
    for (int i = 0; i < frames; ++i)
        left[size_t(i)] += 0.2 * std::sin(2.0 * pi * highCentre * i / rate);
    if (c.rightFallsSilent)
        std::fill(right.begin() + frames / 4, right.begin() + 3 * frames / 4, 0.0);

    Equalizer pair, leftAlone, rightAlone;
    for (Equalizer* eq : {&pair, &leftAlone, &rightAlone}) {
        prepare(*eq);
        eq->setLowGain(-4.0);
    }
    std::vector<double> alone[2] = {left, right};
    for (int start = 0; start < frames; start += block) {
        if (c.gainMoves && start == frames / 2)
            for (Equalizer* eq : {&pair, &leftAlone, &rightAlone})
                eq->setMedGain(6.0);
        const int n = std::min(block, frames - start);
        pair.process(left.data() + start, right.data() + start, n);
        leftAlone.process(alone[0].data() + start, nullptr, n);
        rightAlone.process(alone[1].data() + start, nullptr, n);
    }
    for (size_t i = 0; i < size_t(frames); ++i) {
        ASSERT_EQ(left[i], alone[0][i]) << "left, sample " << i;
        ASSERT_EQ(right[i], alone[1][i]) << "right, sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EqualizerStereo,
                         ::testing::Values(StereoCase {"BothPlaying", false, false},
                                           StereoCase {"OneSideSilentAWhile", true, false},
                                           StereoCase {"AGainMoves", false, true},
                                           StereoCase {"SilenceAndAMove", true, true}),
                         [](const ::testing::TestParamInfo<StereoCase>& info) { return std::string(info.param.name); });

} // namespace EqualizerTest_cpp
