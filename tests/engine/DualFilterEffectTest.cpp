// The dual filter unit on generated sines: the measured −3 dB point follows the knob
// on both halves, the centre is flat, the button makes a band-pass round the knob's
// centre frequency, the resonance and the master settings, and when coefficients
// glide or jump.
#include "engine/effects/DualFilter.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace DualFilterEffectTest_cpp {

using namespace enginetest;

using Filter = OpenUnit<DualFilter>;

class DualFilterEffectTest : public OneSlotRackTest
{
protected:
    zem::refptr<Filter> makeFilter(double rate, double knob, bool button = false, double extra = 0.0)
    {
        return makeEnabledUnit<Filter>(rate, knob, button, extra);
    }

    /** The filter's steady gain in dB for a sine (fresh filter each time). */
    double gainDb(double rate, double knob, double hertz, bool button = false)
    {
        zem::refptr<Filter> filter = makeFilter(rate, knob, button);
        const std::size_t n = std::size_t(rate * 0.25);
        const std::vector<double> in = sine(hertz, rate, n);
        const std::vector<double> out = filter->run(in);
        return 20.0 * std::log10(rms(out, n / 2, n) / rms(in, n / 2, n));
    }

    /** The frequency between low and high where the measured gain crosses −3 dB. */
    double minus3dB(double rate, double knob, double low, double high)
    {
        const bool rising = gainDb(rate, knob, low) < gainDb(rate, knob, high);
        for (int i = 0; i < 24; ++i) {
            const double middle = std::sqrt(low * high);
            if ((gainDb(rate, knob, middle) > -3.0) == rising)
                high = middle;
            else
                low = middle;
        }
        return std::sqrt(low * high);
    }
};

struct CutOffCase
{
    double knob;
    double minus3dB; // Hz
};

// Left of centre the low-pass comes down from 20 kHz, right of centre the high-pass goes
// up from 20 Hz, on 20 × 1000^(2k) and 20 × 1000^(2k − 1): knob 0.15 and 0.65 put the
// cut-off at 20 × 10^0.9 = 158.87 Hz, 0.25 and 0.75 at 20 × 10^1.5 = 632.46 Hz, 0.35 and
// 0.85 at 20 × 10^2.1 = 2517.85 Hz. Each filter is two equal sections, so at its −3 dB
// point each section is 1.5 dB down: (1 − v²)² + v²/Q² = 10^0.15 for v = f / cut-off
// gives v = 1.01008 in the low-pass (Q 0.85) and v = 1 / 0.80124 = 1.24806 in the
// high-pass (Q 0.707, no resonance). Measured on sines at every rate; the bilinear
// transform moves the highest point, at 44.1 kHz, by 0.6 %.
TEST_F(DualFilterEffectTest, MeasuredCutOffFollowsTheKnob)
{
    const CutOffCase cases[] = {
        {0.15, 160.47},  // 158.87 Hz × 1.01008
        {0.25, 638.83},  // 632.46 Hz × 1.01008
        {0.35, 2543.23}, // 2517.85 Hz × 1.01008
        {0.65, 198.27},  // 158.87 Hz × 1.24806
        {0.75, 789.34},  // 632.46 Hz × 1.24806
        {0.85, 3142.43}, // 2517.85 Hz × 1.24806
    };
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const CutOffCase& c : cases) {
            SCOPED_TRACE(std::to_string(rate) + " knob " + std::to_string(c.knob));
            const double measured = minus3dB(rate, c.knob, c.minus3dB / 3.0, c.minus3dB * 3.0);
            EXPECT_NEAR(measured / c.minus3dB, 1.0, 0.03) << measured << " Hz against " << c.minus3dB;
        }
}

TEST_F(DualFilterEffectTest, SweepLawRunsFrom20HzToTheTop)
{
    EXPECT_NEAR(DualFilter::ratioToFreq(0.0, 20000.0), 20.0, 1e-9);
    EXPECT_NEAR(DualFilter::ratioToFreq(0.5, 20000.0), 632.4555320336759, 1e-9);
    EXPECT_NEAR(DualFilter::ratioToFreq(1.0, 15000.0), 15000.0, 1e-9);
}

TEST_F(DualFilterEffectTest, CentreIsFlat)
{
    for (double hertz : {50.0, 440.0, 5000.0, 12000.0})
        EXPECT_NEAR(gainDb(44100.0, 0.5, hertz), 0.0, 0.6) << hertz;
}

// Button on at knob 0.5: a band round 447 Hz (266 Hz to 832 Hz).
TEST_F(DualFilterEffectTest, ButtonMakesABandPassRoundTheKnobsCentre)
{
    EXPECT_GT(gainDb(44100.0, 0.5, 447.0, true), -2.0);
    EXPECT_LT(gainDb(44100.0, 0.5, 100.0, true), -20.0);
    EXPECT_LT(gainDb(44100.0, 0.5, 3000.0, true), -20.0);
    // The centre moves with the knob: at 0.75 it lies near 20 × 500^0.75 = 2115 Hz.
    EXPECT_GT(gainDb(44100.0, 0.75, 2115.0, true), -2.0);
    EXPECT_LT(gainDb(44100.0, 0.75, 447.0, true), -20.0);

    zem::refptr<Filter> top = makeFilter(44100.0, 1.0, true);
    EXPECT_DOUBLE_EQ(top->leftFilter()->getLowPassFrequency(), 20000.0);
    EXPECT_DOUBLE_EQ(top->getShownFrequency(), 10000.0);
}

TEST_F(DualFilterEffectTest, ExtraParameterSetsTheResonance)
{
    zem::refptr<Filter> filter = makeFilter(44100.0, 0.25, false, 0.5);
    EXPECT_DOUBLE_EQ(filter->leftFilter()->getResonance(), 2.0);
    // Q 2 in both sections: the response peaks well above the pass band near the cut-off.
    const std::vector<double> in = sine(632.0, 44100.0, 22050);
    const std::vector<double> out = filter->run(in);
    EXPECT_GT(rms(out, 11025, 22050) / rms(in, 11025, 22050), 3.0);
}

// The master band-width ratio widens the band; the constant limits the sweep's top.
TEST_F(DualFilterEffectTest, MasterSettingsApplyFromTheNextBlock)
{
    zem::refptr<Filter> filter = makeFilter(44100.0, 0.5, true);
    // Band edges at 20 × 500^(k / (1 + ratio)) and 20 × 500^(k × (1 + ratio)): at knob 0.5
    // with ratio 0.2, 20 × 500^(5/12) = 266.44 Hz (the ratio is a single-precision
    // property value, 0.2f, hence the looser tolerance); with 0.5, 20 × 500^(1/3) =
    // 158.74 Hz and 20 × 500^(3/4) = 2114.74 Hz.
    EXPECT_NEAR(filter->leftFilter()->getHighPassFrequency(), 266.440862472541, 1e-4);
    setMasterFloat(m_map.get(), "DualFilterBandWidthRatio", 0.5f);
    EXPECT_NEAR(filter->leftFilter()->getHighPassFrequency(), 266.440862472541, 1e-4);
    filter->run(std::vector<double>(16, 0.0));
    EXPECT_NEAR(filter->leftFilter()->getHighPassFrequency(), 158.740105196820, 1e-9);
    EXPECT_NEAR(filter->rightFilter()->getLowPassFrequency(), 2114.742526881128, 1e-9);

    setConstant("DualFilterHighFrequencyLimit", "10000");
    filter->setParameterButtonState(0, false);
    filter->setParameterKnobValue(0, 1.0);
    filter->run(std::vector<double>(16, 0.0));
    EXPECT_DOUBLE_EQ(filter->leftFilter()->getHighPassFrequency(), 10000.0);
}

struct GlideCase
{
    double earlier;
    double last;
    double next;
    bool jumps;
};

// Whether a knob change glides or jumps is judged against the value before the last
// change; gliding returns after one block when the knob lies strictly inside 0.2 to 0.8.
TEST_F(DualFilterEffectTest, LargeJumpsCentreCrossingsAndOuterFifthsJump)
{
    const GlideCase cases[] = {
        {0.3, 0.32, 0.35, false}, {0.3, 0.32, 0.75, true}, // more than 0.4 from the earlier value
        {0.45, 0.47, 0.55, true},                          // across the centre
        {0.3, 0.32, 0.15, true},                           // outer fifth
        {0.7, 0.72, 0.85, true},
    };
    for (const GlideCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.earlier) + " " + std::to_string(c.last) + " " + std::to_string(c.next));
        zem::refptr<Filter> filter = makeFilter(44100.0, c.earlier);
        filter->run(std::vector<double>(44100, 0.0));
        filter->setParameterKnobValue(0, c.last);
        filter->run(std::vector<double>(44100, 0.0));
        filter->setParameterKnobValue(0, c.next);
        filter->run(std::vector<double>(1, 0.0));
        const TSEDualFilter& block = *filter->leftFilter();
        const bool atTarget = block.lowPassCurrent().a1 == block.lowPassTarget().a1
            && block.highPassCurrent().a1 == block.highPassTarget().a1;
        EXPECT_EQ(atTarget, c.jumps);
        EXPECT_EQ(block.isGliding(), c.next > 0.2 && c.next < 0.8);
    }
}

TEST_F(DualFilterEffectTest, NewBlockPassesAudioThrough)
{
    zem::refptr<TSEDualFilter> block(new TSEDualFilter(44100.0, nullptr));
    const std::vector<double> in = noise(256);
    std::vector<double> out(256);
    block->Traitement(in.data(), out.data(), 256);
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(out[i], in[i], 1e-15);
}

// Cut-offs at or above half the rate would make the sections unstable.
TEST_F(DualFilterEffectTest, CutOffsAboveNyquistStayStable)
{
    setConstant("DualFilterHighFrequencyLimit", "30000");
    zem::refptr<Filter> filter = makeFilter(32000.0, 0.5);
    double peak = 0.0;
    EXPECT_TRUE(allFinite(filter->run(noise(32000)), &peak));
    EXPECT_LT(peak, 4.0);
}

TEST_F(DualFilterEffectTest, ProcessingAllocatesNothing)
{
    zem::refptr<Filter> filter = makeFilter(44100.0, 0.3);
    std::vector<double> in = noise(512), outL(512), outR(512);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        filter->setParameterKnobValue(0, 0.7);
        filter->processImp(in.data(), in.data(), outL.data(), outR.data(), 512);
        filter->setParameterButtonState(0, true);
        filter->processPublic(in.data(), in.data(), outL.data(), outR.data(), 512);
        filter->rerate(48000.0);
        filter->processImp(in.data(), in.data(), outL.data(), outR.data(), 512);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
}

} // namespace DualFilterEffectTest_cpp
