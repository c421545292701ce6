// Band level detectors: coefficient design, energy measurement, block
// continuity and the wrappers' ownership of their filters.
#include "audiofiles/analysis/BandPassRMS.h"
#include "audiofiles/analysis/FilterRMS.h"
#include "audiofiles/analysis/TSEBandPassRMS.h"
#include "audiofiles/analysis/TSEFilterRMS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace BandLevelDetectorTest_cpp {

// Feeds generated sines and noise through the band level detectors and compares the energy that
// processBuffer returns with the energy of the input, with a second run, or checks the filter
// coefficients against known ones. The filter tests build their detector directly, while the
// parameterised ones get it from detectorCases(). A detector carries its filter history from one
// block to the next, so two runs that are to be compared need a detector each, and a steady-state
// measurement has to discard a first block.
constexpr double rate = 44100.0;

std::vector<float> sine(double hz, int count, double amplitude = 0.5)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
        out[size_t(n)] = float(amplitude * std::sin(2.0 * M_PI * hz * n / rate));
    return out;
}

std::vector<float> noise(int count)
{
    std::vector<float> out(static_cast<size_t>(count));
    // The fixed seed makes each call return the same sequence, so noise(800) equals the first 800
    // samples of noise(2000) and failures repeat.
    unsigned state = 7u;
    for (float& v : out) {
        // The mask keeps 31 bits, and unsigned overflow wraps by definition. Dividing by 2^30
        // gives 0 to 2, and subtracting 1 centres it on zero: the first state is 1282168116, which
        // becomes about 0.194.
        state = (1103515245u * state + 12345u) & 0x7fffffffu;
        v = float(state) / float(0x40000000) - 1.0f;
    }
    return out;
}

double plainEnergy(const std::vector<float>& x)
{
    // This is a sum of squares, neither divided by the count nor rooted, so it can be compared
    // directly with what processBuffer returns.
    double sum = 0.0;
    for (float v : x)
        sum += double(v) * v;
    return sum;
}

// A freshly made detector of each kind, as a function over (left, right, count).
struct DetectorCase
{
    std::string name;
    // Two levels of call: make builds a detector, and the function it returns feeds that one
    // detector. Calling the returned function again continues its history, while calling make
    // again starts from nothing.
    std::function<std::function<double(const float*, const float*, int)>()> make;
};

std::vector<DetectorCase> detectorCases()
{
    return {
        {"LowPassOneSection",
         [] {
             // The returned closure holds a copy of the refptr, which keeps the detector alive
             // after this local goes out of scope.
             auto f = zem::refptr<TSEFilterRMS>(new TSEFilterRMS(rate, TSEFilterRMS::LowPass, 1));
             f->setCutoffFrequency(200.0);
             return [f](const float* l, const float* r, int n) { return f->processBuffer(l, r, n); };
         }},
        {"LowPassTwoSections",
         [] {
             auto f = zem::refptr<TSEFilterRMS>(new TSEFilterRMS(rate, TSEFilterRMS::LowPass, 2));
             f->setCutoffFrequency(200.0);
             return [f](const float* l, const float* r, int n) { return f->processBuffer(l, r, n); };
         }},
        {"HighPass",
         [] {
             auto f = zem::refptr<TSEFilterRMS>(new TSEFilterRMS(rate, TSEFilterRMS::HighPass, 1));
             f->setCutoffFrequency(6000.0);
             return [f](const float* l, const float* r, int n) { return f->processBuffer(l, r, n); };
         }},
        {"BandPass",
         [] {
             auto f = zem::refptr<TSEBandPassRMS>(new TSEBandPassRMS(rate, 1));
             f->setCutoffFrequencies(250.0, 4000.0);
             return [f](const float* l, const float* r, int n) { return f->processBuffer(l, r, n); };
         }},
        {"BandPassTwoSections",
         [] {
             auto f = zem::refptr<TSEBandPassRMS>(new TSEBandPassRMS(rate, 0));
             f->setCutoffFrequencies(250.0, 4000.0);
             return [f](const float* l, const float* r, int n) { return f->processBuffer(l, r, n); };
         }},
    };
}

class EveryDetector : public ::testing::TestWithParam<DetectorCase>
{};

TEST_P(EveryDetector, ConsecutiveBlocksFilterAsOneSignal)
{
    const std::vector<float> x = noise(2000);
    auto whole = GetParam().make();
    auto split = GetParam().make();
    const double once = whole(x.data(), x.data(), 2000);
    const double twice = split(x.data(), x.data(), 1000) + split(x.data() + 1000, x.data() + 1000, 1000);
    EXPECT_NEAR(once, twice, 1e-9 * once);
}

// The factor comes from adding the channels without halving: a sample of 0.5 on both sides becomes
// 1.0, and its square goes from 0.25 to 1.0. The filter is linear, so the same ratio holds behind
// it.
TEST_P(EveryDetector, NullRightFiltersLeftAloneAndEqualChannelsGiveFourTimesTheEnergy)
{
    const std::vector<float> x = noise(1500);
    auto mono = GetParam().make();
    auto stereo = GetParam().make();
    const double alone = mono(x.data(), nullptr, 1500);
    const double both = stereo(x.data(), x.data(), 1500);
    // Without this check two zero energies would satisfy the comparison below.
    ASSERT_GT(alone, 0.0);
    EXPECT_NEAR(both, 4.0 * alone, 1e-9 * both);
}

TEST_P(EveryDetector, EmptyBlockReturnsZeroAndKeepsHistory)
{
    const std::vector<float> x = noise(800);
    auto touched = GetParam().make();
    auto fresh = GetParam().make();
    // Zero and negative counts must not run the filter; had they advanced the history, the block
    // of 800 below would differ from that of the fresh detector.
    EXPECT_EQ(touched(x.data(), x.data(), 0), 0.0);
    EXPECT_EQ(touched(x.data(), x.data(), -3), 0.0);
    EXPECT_DOUBLE_EQ(touched(x.data(), x.data(), 800), fresh(x.data(), x.data(), 800));
}

INSTANTIATE_TEST_SUITE_P(Filters, EveryDetector, ::testing::ValuesIn(detectorCases()),
                         [](const auto& info) { return info.param.name; });

TEST(TSEFilterRMS, ZeroSampleRateUsesAPeriodOfOne)
{
    TSEFilterRMS filter(0.0, TSEFilterRMS::LowPass, 1);
    EXPECT_EQ(filter.samplePeriod(), 1.0);
    TSEBandPassRMS band(0.0, 1);
    EXPECT_EQ(band.samplePeriod(), 1.0);
}

TEST(TSEFilterRMS, StartsAsPassThroughAndUnknownTypeStaysOne)
{
    const std::vector<float> x = noise(500);
    zem::refptr<TSEFilterRMS> unknown(new TSEFilterRMS(rate, static_cast<TSEFilterRMS::EType>(2), 1));
    // With a type the design does not know, setting a cutoff must leave b0 at 1 and the rest at 0,
    // so that output equals input.
    unknown->setCutoffFrequency(200.0);
    EXPECT_EQ(unknown->coefficients().b0, 1.0);
    EXPECT_EQ(unknown->coefficients().a1, 0.0);
    for (double other : {unknown->coefficients().b1, unknown->coefficients().b2, unknown->coefficients().a0,
                         unknown->coefficients().a2})
        EXPECT_EQ(other, 0.0);
    EXPECT_NEAR(unknown->processBuffer(x.data(), nullptr, 500), plainEnergy(x), 1e-9);
}

TEST(TSEFilterRMS, AnyOrderButOneMeansTwoSections)
{
    const std::vector<float> x = noise(1000);
    auto energy = [&](int order) {
        TSEFilterRMS f(rate, TSEFilterRMS::LowPass, order);
        f.setCutoffFrequency(200.0);
        return f.processBuffer(x.data(), x.data(), 1000);
    };
    const double two = energy(2);
    EXPECT_EQ(energy(0), two);
    EXPECT_EQ(energy(5), two);
    EXPECT_EQ(energy(-1), two);
    // Shows that the equalities above do not hold merely because the order is ignored.
    EXPECT_NE(energy(1), two);
}

TEST(TSEFilterRMS, ResponseFollowsTheBands)
{
    // Energy of a steady sine after the filter, relative to the sine's own
    // energy (after a settling block).
    struct Case
    {
        const char* name;
        TSEFilterRMS::EType type;
        int order;
        double cutoff;
        double hz;
        double minRatio;
        double maxRatio;
    };
    // Well above its cutoff a second-order low-pass lets power through at roughly (cutoff / hz)^4:
    // (200 / 4000)^4 is about 6e-6, below the limit of 1e-4. A second section squares that to
    // about 4e-11, hence the much smaller limit. At the cutoff, Q = 0.707 gives half the power.
    const Case cases[] = {
        {"low-pass passes the bass", TSEFilterRMS::LowPass, 1, 200.0, 40.0, 0.95, 1.05},
        {"low-pass at its cutoff is half power", TSEFilterRMS::LowPass, 1, 200.0, 200.0, 0.45, 0.55},
        {"low-pass stops the highs", TSEFilterRMS::LowPass, 1, 200.0, 4000.0, 0.0, 0.0001},
        {"two sections stop harder", TSEFilterRMS::LowPass, 2, 200.0, 4000.0, 0.0, 1e-8},
        {"high-pass passes the highs", TSEFilterRMS::HighPass, 1, 6000.0, 15000.0, 0.9, 1.1},
        {"high-pass stops the bass", TSEFilterRMS::HighPass, 1, 6000.0, 100.0, 0.0, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSEFilterRMS f(rate, c.type, c.order);
        f.setCutoffFrequency(c.cutoff);
        const std::vector<float> x = sine(c.hz, 44100);
        // The first half second only lets the filter's start-up transient die away, and its energy
        // is dropped. The measured half continues the same sine without a jump in phase.
        f.processBuffer(x.data(), nullptr, 22050);
        const double ratio = f.processBuffer(x.data() + 22050, nullptr, 22050)
            / plainEnergy(std::vector<float>(x.begin() + 22050, x.end()));
        EXPECT_GE(ratio, c.minRatio);
        EXPECT_LE(ratio, c.maxRatio);
    }
}

TEST(TSEFilterRMS, CoefficientsOfThePrewarpedSections)
{
    // At 1000 Hz with Q = 0.707; a0 is the unnormalised denominator sum.
    using Coefficients = BiquadSection::Coefficients;
    struct Case
    {
        const char* name;
        std::function<Coefficients()> design;
        Coefficients expected;
    };
    const auto filter = [](TSEFilterRMS::EType type, double cutoff) {
        return [type, cutoff] {
            TSEFilterRMS f(1000.0, type, 1);
            f.setCutoffFrequency(cutoff);
            return f.coefficients();
        };
    };
    // The band-pass is a low-pass at the upper edge and a high-pass at the lower one, so with
    // edges 100 and 250 its parts must equal the single filters at 250 and 100.
    const auto band = [](bool lowPart) {
        return [lowPart] {
            TSEBandPassRMS f(1000.0, 1);
            f.setCutoffFrequencies(100.0, 250.0);
            return lowPart ? f.lowPassCoefficients() : f.highPassCoefficients();
        };
    };
    const Coefficients low100 {0.06745228281719011,    0.13490456563438022, 0.06745228281719011,
                               3.7063237826591082e-06, -1.1429298210046335, 0.41273895227339386};
    const Coefficients high100 {0.6389171933195068,     -1.2778343866390136, 0.6389171933195068,
                                3.7063237826591082e-06, -1.1429298210046335, 0.41273895227339386};
    const Coefficients low250 {0.29287489643744818,    0.58574979287489637,     0.29287489643744818,
                               8.5360678925035364e-07, -1.2403734335310487e-16, 0.17149958574979285};
    const Case cases[] = {
        {"low-pass at 100 Hz", filter(TSEFilterRMS::LowPass, 100.0), low100},
        {"high-pass at 100 Hz", filter(TSEFilterRMS::HighPass, 100.0), high100},
        {"low-pass at 250 Hz", filter(TSEFilterRMS::LowPass, 250.0), low250},
        {"band-pass: low part at the upper edge", band(true), low250},
        {"band-pass: high part at the lower edge", band(false), high100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Coefficients got = c.design();
        const double want[] = {c.expected.b0, c.expected.b1, c.expected.b2,
                               c.expected.a0, c.expected.a1, c.expected.a2};
        const double have[] = {got.b0, got.b1, got.b2, got.a0, got.a1, got.a2};
        // The tolerance is relative but never below 1e-15, because the scale is at least 1e-3. A
        // purely relative one would ask the near-zero a1 of low250 for about 1e-28.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(have[i], want[i], 1e-12 * std::max(1e-3, std::fabs(want[i]))) << "coefficient " << i;
    }
}

TEST(TSEFilterRMS, LowPassHasUnityGainAtRestAndHighPassNone)
{
    TSEFilterRMS low(rate, TSEFilterRMS::LowPass, 1);
    low.setCutoffFrequency(200.0);
    const auto& l = low.coefficients();
    // At 0 Hz each delayed sample equals the current one, so the gain is the sum of the b values
    // over 1 + a1 + a2. For low100 in the test above, that is 0.2698 / 0.2698.
    EXPECT_NEAR((l.b0 + l.b1 + l.b2) / (1.0 + l.a1 + l.a2), 1.0, 1e-9);
    TSEFilterRMS high(rate, TSEFilterRMS::HighPass, 1);
    high.setCutoffFrequency(6000.0);
    const auto& h = high.coefficients();
    EXPECT_NEAR(h.b0 + h.b1 + h.b2, 0.0, 1e-12);
}

TEST(TSEFilterRMS, PrewarpingMatchesTheTangent)
{
    TSEFilterRMS f(rate, TSEFilterRMS::LowPass, 1);
    // Prewarping gives rate / pi * tan(pi * f / rate). At a quarter of the rate the tangent is 1,
    // and at 10 Hz it is almost its argument, so the frequency barely moves.
    EXPECT_NEAR(f.TransformationFrequence(rate / 4.0), rate / M_PI, 1e-6);
    EXPECT_NEAR(f.TransformationFrequence(10.0), 10.0, 1e-3);
}

TEST(TSEFilterRMS, BilinearTransformOfTheStoredPrototype)
{
    // Pass-through prototype b = 1, a = 0: numerator 1 becomes k^2 (1, 2, 1).
    TSEFilterRMS f(100.0, TSEFilterRMS::LowPass, 1);
    f.TransformationBilineaire();
    // Half the sample period at 100 Hz, 1 / (2 * 100), which makes b0 and b2 0.000025 and b1
    // 0.00005.
    const double k = 0.005;
    EXPECT_NEAR(f.coefficients().b0, k * k, 1e-15);
    EXPECT_NEAR(f.coefficients().b1, 2.0 * k * k, 1e-15);
    EXPECT_NEAR(f.coefficients().b2, k * k, 1e-15);
    EXPECT_EQ(f.coefficients().a0, 0.0);
}

TEST(FilterRMS, RateChangeRestartsTheFilterAndTheSameRateKeepsIt)
{
    const std::vector<float> x = noise(3000);
    FilterRMS reference(rate, 200.0, FilterRMS::LowPass, 2);
    const double continued = reference.processBuffer(x.data(), x.data(), 1500)
        + reference.processBuffer(x.data() + 1500, x.data() + 1500, 1500);

    FilterRMS same(rate, 200.0, FilterRMS::LowPass, 2);
    double total = same.processBuffer(x.data(), x.data(), 1500);
    // Setting the rate already in use must not rebuild the filter; a restart here would drop the
    // history of the first 1500 samples and change the total.
    same.setSampleRate(rate);
    total += same.processBuffer(x.data() + 1500, x.data() + 1500, 1500);
    EXPECT_DOUBLE_EQ(total, continued);

    FilterRMS changed(rate, 200.0, FilterRMS::LowPass, 2);
    changed.processBuffer(x.data(), x.data(), 1500);
    // Going to 48000 and back ends with the original design but an empty history, so the next
    // block must match a fresh filter and not a continued one.
    changed.setSampleRate(48000.0);
    changed.setSampleRate(rate);
    FilterRMS fresh(rate, 200.0, FilterRMS::LowPass, 2);
    EXPECT_DOUBLE_EQ(changed.processBuffer(x.data() + 1500, x.data() + 1500, 1500),
                     fresh.processBuffer(x.data() + 1500, x.data() + 1500, 1500));
    EXPECT_EQ(changed.cutoff(), 200.0);
}

TEST(BandPassRMS, PassesTheMiddleAndStopsBothEnds)
{
    struct Case
    {
        double hz;
        double minRatio;
        double maxRatio;
    };
    // The limits at both ends are loose for single sections: 30 Hz against the 250 Hz edge leaves
    // about (30 / 250)^4 = 0.0002 of the power.
    for (const Case& c : {Case {1000.0, 0.8, 1.1}, Case {30.0, 0.0, 0.01}, Case {16000.0, 0.0, 0.05}}) {
        SCOPED_TRACE(c.hz);
        BandPassRMS band(rate, 250.0, 4000.0, 1);
        const std::vector<float> x = sine(c.hz, 44100);
        band.processBuffer(x.data(), nullptr, 22050);
        const double ratio = band.processBuffer(x.data() + 22050, nullptr, 22050)
            / plainEnergy(std::vector<float>(x.begin() + 22050, x.end()));
        EXPECT_GE(ratio, c.minRatio);
        EXPECT_LE(ratio, c.maxRatio);
    }
}

} // namespace BandLevelDetectorTest_cpp
