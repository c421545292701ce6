// The crossfader's slots and setters, and each blend algorithm measured on generated signals.
#include "engine/mixer/Crossfader.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace CrossfaderTest_cpp {

// The tests feed generated signals through a crossfader block by block and judge it by what comes
// out: the level of a constant input, the amplitude of a tone, or the step between neighbouring
// samples. Setters are called between runs, and the rig's frame count carries on from one run to
// the next, so signals and beat stay continuous. Levels glide after a change, so a test either
// lets the output settle before measuring or looks at the very first sample to tell a glide from
// an immediate change. The last tests render on a real-time thread and against a second thread
// that sends commands.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

/** A stereo test signal: frame index to (left, right). */
struct Signal
{
    // The frame is an absolute position, not an index into a block, so block borders leave no seam
    // in the signal.
    std::function<void(long frame, double& l, double& r)> at;

    static Signal silence()
    {
        return {[](long, double& l, double& r) { l = r = 0.0; }};
    }
    static Signal dc(double value)
    {
        return {[value](long, double& l, double& r) { l = r = value; }};
    }
    /** A sine in both channels (centre), or in opposite phase (stereo difference). */
    static Signal tone(double hz, double amplitude, bool side = false)
    {
        // With side set, left and right cancel when summed, so the tone has no centre part at all.
        return {[=](long frame, double& l, double& r) {
            l = amplitude * std::sin(2.0 * kPi * hz * double(frame) / kRate);
            r = side ? -l : l;
        }};
    }
    Signal operator+(const Signal& other) const
    {
        // Both operands are captured by value, because sums are built from temporaries that are
        // gone before the signal is first evaluated.
        Signal self = *this;
        return {[self, other](long frame, double& l, double& r) {
            double l2 = 0.0, r2 = 0.0;
            self.at(frame, l, r);
            other.at(frame, l2, r2);
            l += l2;
            r += r2;
        }};
    }
};

/** The master tempo the beat-synchronous algorithms follow. */
struct Beat
{
    double tempo = 120.0;
    bool shuffle = false;
    bool runOn = false; // pass −1 as phase after the first block

    // Beats per frame: at 120 beats per minute this is 120 / (60 × 44100), so one beat lasts 22050
    // frames.
    double step() const { return tempo / (60.0 * kRate); }
};

struct Output
{
    std::vector<double> l, r;
};

/** Drives a crossfader block by block with generated sides. */
class Rig
{
public:
    Rig() { fader.init(kRate, kBlock); }

    Output run(double seconds, const Signal& a, const Signal& b, const Beat& beat = Beat())
    {
        const long frames = long(seconds * kRate);
        Output out;
        out.l.reserve(size_t(frames));
        out.r.reserve(size_t(frames));
        std::vector<double> al(kBlock), ar(kBlock), bl(kBlock), br(kBlock), ol(kBlock), orr(kBlock);
        // These pointers stay valid through the loop because the block buffers are never resized.
        const double* aPair[2] = {al.data(), ar.data()};
        const double* bPair[2] = {bl.data(), br.data()};
        double* outPair[2] = {ol.data(), orr.data()};
        for (long done = 0; done < frames;) {
            // The last block is usually shorter: 0.5 s is 22050 frames, which makes 43 full blocks
            // and one of 34. Only n frames are generated, processed and kept.
            const int n = int(std::min<long>(kBlock, frames - done));
            for (int i = 0; i < n; ++i) {
                a.at(m_frame + i, al[size_t(i)], ar[size_t(i)]);
                b.at(m_frame + i, bl[size_t(i)], br[size_t(i)]);
            }
            // The beat position of the block's first frame, from 0 up to but not including 1. At
            // 120 beats per minute the second block starts at 512 / 22050, about 0.023.
            double phase = std::fmod(double(m_frame) * beat.step(), 1.0);
            // The test is on the rig's total frame count, so a real phase is passed only once per
            // rig, not once per run.
            if (beat.runOn && m_frame > 0)
                phase = -1.0;
            fader.process(aPair, bPair, outPair, n, phase, beat.step(), beat.shuffle);
            out.l.insert(out.l.end(), ol.begin(), ol.begin() + n);
            out.r.insert(out.r.end(), orr.begin(), orr.begin() + n);
            m_frame += n;
            done += n;
        }
        return out;
    }

    Crossfader fader;

private:
    long m_frame = 0;
};

/** Amplitude of the frequency hz in the last second of x. */
double amplitudeAt(const std::vector<double>& x, double hz)
{
    // The signal must hold at least one second, or the unsigned start index wraps around. Over
    // exactly one second each whole-numbered frequency completes whole periods, so tones only 1 Hz
    // apart, such as 40 and 41, don't leak into each other's result.
    const size_t n = size_t(kRate);
    const size_t start = x.size() - n;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2.0 * kPi * hz * double(start + i) / kRate;
        re += x[start + i] * std::cos(w);
        im += x[start + i] * std::sin(w);
    }
    // Combining the cosine and sine sums makes the result independent of the tone's phase, so
    // filters that shift it and runs that start mid-signal don't disturb the measurement.
    return 2.0 * std::sqrt(re * re + im * im) / double(n);
}

double largestStep(const std::vector<double>& x)
{
    double step = 0.0;
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

bool allFinite(const Output& out)
{
    for (size_t i = 0; i < out.l.size(); ++i)
        if (!std::isfinite(out.l[i]) || !std::isfinite(out.r[i]))
            return false;
    return true;
}

// ---- Slots -----------------------------------------------------------------------------

/** One tone per side at given levels, and the range each must come out in (relative to
    its input amplitude). */
struct ToneCase
{
    const char* what;
    int slot;
    double levelA, levelB;
    double hzA, hzB;
    double minA, maxA;
    double minB, maxB;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name instead
// of its raw bytes.
void PrintTo(const ToneCase& c, std::ostream* os)
{
    *os << c.what;
}

class CrossfaderSlots : public ::testing::TestWithParam<ToneCase>
{};

TEST_P(CrossfaderSlots, PassEachSideAsTheAlgorithmShapesIt)
{
    const ToneCase& c = GetParam();
    Rig rig;
    rig.fader.setAlgorithm(c.slot);
    rig.fader.setCrossfade(c.levelA, c.levelB);
    // Only the last of the three seconds is measured. The first two let the level glides and the
    // filters settle.
    const Output out = rig.run(3.0, Signal::tone(c.hzA, 0.5), Signal::tone(c.hzB, 0.5));
    // The tones are centred, so left and right must both meet the same limits.
    for (const std::vector<double>* channel : {&out.l, &out.r}) {
        const double a = amplitudeAt(*channel, c.hzA) / 0.5;
        const double b = amplitudeAt(*channel, c.hzB) / 0.5;
        EXPECT_TRUE(a >= c.minA && a <= c.maxA) << "side A at " << a;
        EXPECT_TRUE(b >= c.minB && b <= c.maxB) << "side B at " << b;
    }
}

constexpr double kExact = 1e-3;

// Each row gives the slot, the levels of A and B, their tone frequencies, then the lowest and
// highest gain allowed for A and for B. In "standard, quarter" the levels are 0.75 and 0.25. The
// gain is twice the level, capped at 1, so A comes out at 1 and B at 0.5. Rows for filtering slots
// have wide ranges where a tone lies near a band's edge, and narrow ones at the fader's ends,
// where a single side should remain.
INSTANTIATE_TEST_SUITE_P(
    Table, CrossfaderSlots,
    ::testing::Values(
        // Standard: linear law with full level from the middle on (the default curve).
        ToneCase {"standard, middle", 0, 0.5, 0.5, 1000, 1500, 1 - kExact, 1 + kExact, 1 - kExact, 1 + kExact},
        ToneCase {"standard, quarter", 0, 0.75, 0.25, 1000, 1500, 1 - kExact, 1 + kExact, 0.5 - kExact, 0.5 + kExact},
        // High/low: A loses its lows (at 6 dB per octave far below the corner), B its highs.
        ToneCase {"highlow, middle, A low B high", 1, 0.5, 0.5, 40, 8000, 0, 0.1, 0, 0.01},
        ToneCase {"highlow, middle, A high B low", 1, 0.5, 0.5, 4000, 40, 0.9, 1.1, 0.9, 1.1},
        ToneCase {"highlow, end B", 1, 0.0, 1.0, 4000, 40, 0, kExact, 1 - kExact, 1 + kExact},
        ToneCase {"highlow, end A", 1, 1.0, 0.0, 4000, 40, 1 - kExact, 1 + kExact, 0, kExact},
        // Mid: A keeps the mids only, B plays with them pulled down.
        ToneCase {"mid, middle, A low B mid", 2, 0.5, 0.5, 40, 1000, 0, 0.15, 0, 0.5},
        ToneCase {"mid, middle, A high B low", 2, 0.5, 0.5, 10000, 40, 0, 0.3, 0.9, 1.1},
        ToneCase {"mid, middle, A mid B high", 2, 0.5, 0.5, 1000, 10000, 0.9, 1.3, 0.9, 1.1},
        ToneCase {"mid, end A", 2, 1.0, 0.0, 1000, 40, 0.98, 1.02, 0, 0.02},
        ToneCase {"mid, end B", 2, 0.0, 1.0, 1000, 40, 0, 0.02, 0.98, 1.02},
        // Vocoders: at the ends each side plays dry.
        ToneCase {"vocoder 4-pole, end A", 3, 1.0, 0.0, 1000, 40, 1 - kExact, 1 + kExact, 0, kExact},
        ToneCase {"vocoder 4-pole, end B", 3, 0.0, 1.0, 1000, 40, 0, kExact, 1 - kExact, 1 + kExact},
        ToneCase {"vocoder 2-pole, end B", 4, 0.0, 1.0, 1000, 40, 0, kExact, 1 - kExact, 1 + kExact},
        // Beat cut at the ends: one side alone.
        ToneCase {"beat cut 0, end A", 5, 1.0, 0.0, 1000, 40, 1 - kExact, 1 + kExact, 0, kExact},
        ToneCase {"beat cut 1, end B", 6, 0.0, 1.0, 1000, 40, 0, kExact, 1 - kExact, 1 + kExact},
        ToneCase {"beat cut 2, end A", 7, 1.0, 0.0, 1000, 40, 1 - kExact, 1 + kExact, 0, kExact},
        // Duck with an inaudible key: B is not pushed down.
        ToneCase {"duck, end B", 8, 0.0, 1.0, 40, 1000, 0, kExact, 1 - kExact, 1 + kExact},
        ToneCase {"band duck, end A", 9, 1.0, 0.0, 1000, 40, 1 - kExact, 1 + kExact, 0, kExact},
        ToneCase {"band duck, end B", 9, 0.0, 1.0, 1000, 40, 0, kExact, 1 - kExact, 1 + kExact},
        // Halo: centred signals enter only near the middle.
        ToneCase {"halo, A centre at 0.4", 10, 0.4, 0.6, 1000, 1500, 0, kExact, 1 - kExact, 1 + kExact},
        ToneCase {"halo, middle", 10, 0.5, 0.5, 1000, 1500, 1 - kExact, 1 + kExact, 1 - kExact, 1 + kExact},
        // Fast bass: the bass swaps within a narrow window, the highs follow a gentle law.
        ToneCase {"fast bass, lows", 11, 0.52, 0.48, 40, 41, 0.87, 0.93, 0.07, 0.13},
        ToneCase {"fast bass, highs", 11, 0.52, 0.48, 3000, 3001, 0.99, 1.06, 0.95, 0.99}));

// ---- Standard law and curve -----------------------------------------------------------

struct CurveCase
{
    // The gain is the one expected for side A at this level, with B's level at 0.
    double curve;
    double level;
    double gain;
};

class CrossfaderCurve : public ::testing::TestWithParam<CurveCase>
{};

TEST_P(CrossfaderCurve, ShapesTheStandardGain)
{
    const CurveCase& c = GetParam();
    Rig rig;
    rig.fader.setCurve(c.curve);
    rig.fader.setCrossfade(c.level, 0.0);
    // With a constant 1 on A and silence on B, the output sample is the gain itself. The last
    // sample is read, long after the glide has ended.
    const Output out = rig.run(0.2, Signal::dc(1.0), Signal::dc(0.0));
    EXPECT_NEAR(out.l.back(), c.gain, 1e-6) << "curve " << c.curve << " level " << c.level;
    EXPECT_NEAR(out.r.back(), c.gain, 1e-6);
}

// At curve 0 the gain is the root of the level, at 0.5 it is twice the level, and between them the
// two are mixed with a root share of 1 - 2 × curve. For curve 0.25 and level 0.09 the linear gain
// is 0.18, the root 0.3 and the share 0.5, giving 0.24. Curve -0.25 raises the share to 1.5 and
// the gain to 0.36. Above 0.5 the slope is 1 / (1 - curve), and the gain stops at 1. The 0.97 cap
// is a float, so the expected value uses the same rounding.
INSTANTIATE_TEST_SUITE_P(Table, CrossfaderCurve,
                         ::testing::Values(CurveCase {0.0, 0.5, std::sqrt(0.5)}, // constant power
                                           CurveCase {0.0, 0.25, 0.5},
                                           CurveCase {0.5, 0.5, 1.0}, // linear, full from the middle
                                           CurveCase {0.5, 0.25, 0.5},
                                           CurveCase {0.25, 0.09, 0.18 + (0.3 - 0.18) * 0.5},
                                           CurveCase {0.75, 0.1, 0.4},  // slope 4
                                           CurveCase {0.97, 0.03, 1.0}, // sharp cut
                                           CurveCase {1.0, 0.03, 1.0},  // capped at 0.97
                                           CurveCase {1.0, 0.015, 0.015 / (1.0 - double(0.97f))},
                                           CurveCase {-0.25, 0.09, 0.18 + (0.3 - 0.18) * 1.5})); // root mix above 1

TEST(Crossfader, CurveShapesTheStandardSlotWhicheverSlotIsCurrent)
{
    Rig rig;
    rig.fader.setAlgorithm(3);
    rig.fader.setCrossfade(0.5, 0.0);
    rig.fader.setCurve(0.0);
    rig.run(0.1, Signal::dc(1.0), Signal::dc(0.0));
    rig.fader.setAlgorithm(0);
    const Output out = rig.run(0.01, Signal::dc(1.0), Signal::dc(0.0));
    // The first sample tells the curves apart: at level 0.5 the default curve would give 1 instead
    // of 0.707.
    EXPECT_NEAR(out.l.front(), std::sqrt(0.5), 1e-6) << "the standard law starts at the curve's gain";
}

// ---- Setters -----------------------------------------------------------------------------

TEST(Crossfader, StartsOnTheStandardSlotInTheMiddle)
{
    // No set-up is called here: these values have to come from construction alone.
    Crossfader fader;
    EXPECT_EQ(fader.getAlgorithm(), 0);
    EXPECT_EQ(fader.getFadeA(), 0.5);
    EXPECT_EQ(fader.getFadeB(), 0.5);
}

TEST(Crossfader, SlotsOutOfRangeChangeNothing)
{
    Rig rig;
    rig.fader.setAlgorithm(5);
    // 12 is the first number past the highest slot used in the table above, 11, so it probes the
    // upper border.
    for (int slot : {12, -1, 100})
        rig.fader.setAlgorithm(slot);
    EXPECT_EQ(rig.fader.getAlgorithm(), 5);
    rig.fader.setCrossfade(1.0, 0.0);
    // The sides have opposite signs, so a trace of B would pull the output below 1.
    const Output out = rig.run(0.1, Signal::dc(1.0), Signal::dc(-1.0));
    EXPECT_NEAR(out.l.back(), 1.0, 1e-6) << "beat cut at the end of A plays A alone";
}

TEST(Crossfader, LevelsGlideButASlotSwitchStartsAtTheLevels)
{
    Rig rig;
    rig.fader.setCrossfade(1.0, 0.0);
    rig.run(0.1, Signal::dc(1.0), Signal::dc(0.0));

    rig.fader.setCrossfade(0.0, 1.0);
    rig.fader.setAlgorithm(0); // the current slot again: no re-application, still gliding
    Output out = rig.run(10.0 / kRate, Signal::dc(1.0), Signal::dc(0.0));
    // One step is 1000 / 44100, about 0.0227, so the first sample is about 0.977. Had the levels
    // been applied at once it would be 0.
    EXPECT_NEAR(out.l[0], 1.0 - 1000.0 / kRate, 1e-9) << "one glide step toward 0";
    EXPECT_GT(out.l[9], 0.7);

    rig.fader.setAlgorithm(10); // halo starts at (0, 1) at once: A silent
    out = rig.run(10.0 / kRate, Signal::dc(1.0), Signal::dc(0.0));
    EXPECT_NEAR(out.l[0], 0.0, 1e-9);
}

TEST(Crossfader, SwitchesBetweenTwoBlocksApplyTheLevelsAtOnceWhereverTheyEnd)
{
    // Side A is 1, side B silent, so the left output is what the slot makes of A. The
    // fader sits at A and has settled; then, between two blocks, the requests below.
    struct Case
    {
        const char* name;
        int slot; // current before the requests
        // The requests run back to back with no block rendered between them, so the audio side
        // sees only their combined result.
        std::function<void(Crossfader&)> between;
        double first; // the first sample after them
    };
    const double glideStep = 1000.0 / kRate; // one glide step of the standard slot
    // In each case the slot and inversion end as they began, so comparing the state before and
    // after would miss the switch. The switch must be remembered until the next block. The last
    // case is the counterpart: without a real switch the levels have to glide.
    const Case cases[] = {
        {"away and back", 0,
         [](Crossfader& f) {
             f.setCrossfade(0.0, 1.0);
             f.setAlgorithm(5);
             f.setAlgorithm(0);
         },
         0.0},
        {"away and back, then the levels", 0,
         [](Crossfader& f) {
             f.setAlgorithm(5);
             f.setAlgorithm(0);
             f.setCrossfade(0.0, 1.0);
         },
         0.0},
        {"away, away again and back", 10,
         [](Crossfader& f) {
             f.setCrossfade(0.0, 1.0);
             f.setAlgorithm(0);
             f.setAlgorithm(5);
             f.setAlgorithm(10);
         },
         0.0},
        {"inverted and back", 0,
         [](Crossfader& f) {
             f.setCrossfade(0.0, 1.0);
             f.setCrossfaderAlgorithmInverted(true);
             f.setCrossfaderAlgorithmInverted(false);
         },
         0.0},
        {"no switch: the current slot chosen again glides", 0,
         [](Crossfader& f) {
             f.setCrossfade(0.0, 1.0);
             f.setAlgorithm(0);
         },
         1.0 - glideStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps a remembered switch or a half-finished glide from reaching
        // the next one.
        Rig rig;
        rig.fader.setAlgorithm(c.slot);
        rig.fader.setCrossfade(1.0, 0.0);
        rig.run(0.1, Signal::dc(1.0), Signal::dc(0.0));
        c.between(rig.fader);
        const Output out = rig.run(10.0 / kRate, Signal::dc(1.0), Signal::dc(0.0));
        // All cases end with A closed, so 0 means the levels were applied at once and about 0.977
        // means a glide had begun.
        EXPECT_NEAR(out.l[0], c.first, 1e-9);
    }
}

TEST(Crossfader, InvalidSetUpAndLevelsAreIgnored)
{
    Rig rig;
    // The rig has already set the fader up properly. Both calls must leave that set-up in force,
    // or the run at the end could not render.
    rig.fader.init(0.0, 512);
    rig.fader.init(44100.0, 0);
    {
        LogCapture log;
        // One invalid level rejects the call as a whole, and it is logged once, as is the invalid
        // curve.
        rig.fader.setCrossfade(std::nan(""), 0.5);
        rig.fader.setCurve(std::nan(""));
        EXPECT_EQ(log.messages().size(), 2);
    }
    EXPECT_EQ(rig.fader.getFadeA(), 0.5);
    rig.fader.setCrossfade(-3.0, 7.0); // clamped to the fader's range
    EXPECT_EQ(rig.fader.getFadeA(), 0.0);
    EXPECT_EQ(rig.fader.getFadeB(), 1.0);
    // Clamping has left the fader fully at B, so only B's constant 0.5 should remain.
    const Output out = rig.run(0.2, Signal::dc(1.0), Signal::dc(0.5));
    ASSERT_TRUE(allFinite(out));
    EXPECT_NEAR(out.l.back(), 0.5, 1e-6);
}

TEST(Crossfader, SetUpKeepsTheFaderPosition)
{
    Rig rig;
    rig.fader.setAlgorithm(10);
    rig.fader.setCrossfade(0.0, 1.0);
    rig.run(0.1, Signal::dc(1.0), Signal::dc(0.0));
    rig.fader.init(48000.0, 1024); // halo's own set-up is for levels (1, 1)
    // The rig still generates at its own rate, which doesn't matter for constant signals, and its
    // 512-frame blocks fit within the new maximum of 1024.
    const Output out = rig.run(0.01, Signal::dc(1.0), Signal::dc(0.0));
    EXPECT_NEAR(out.l.front(), 0.0, 1e-9);
}

TEST(Crossfader, InversionSwapsTheSidesAtOnce)
{
    Rig rig;
    rig.fader.setAlgorithm(1);
    rig.fader.setCrossfade(0.5, 0.5);
    // Each side carries the tone this slot removes from it: lows on A, highs on B. After the
    // inversion both tones should pass almost unchanged.
    rig.run(0.5, Signal::tone(40, 0.5), Signal::tone(4000, 0.5));
    rig.fader.setCrossfaderAlgorithmInverted(true);
    const Output out = rig.run(2.0, Signal::tone(40, 0.5), Signal::tone(4000, 0.5));
    EXPECT_NEAR(amplitudeAt(out.l, 40) / 0.5, 1.0, 0.1) << "A is now the low-passed side";
    EXPECT_NEAR(amplitudeAt(out.l, 4000) / 0.5, 1.0, 0.1) << "B is now the high-passed side";

    // Leaving the slot and coming back applies it anew. An inversion stored only in the running
    // slot would be lost here.
    rig.fader.setAlgorithm(0);
    rig.fader.setAlgorithm(1); // a slot chosen again takes the inversion along
    const Output again = rig.run(2.0, Signal::tone(40, 0.5), Signal::tone(4000, 0.5));
    EXPECT_NEAR(amplitudeAt(again.l, 40) / 0.5, 1.0, 0.1);
}

// ---- Algorithms ------------------------------------------------------------------------

TEST(Crossfader, VocoderShapesTheCarrierWithTheModulatorsSpectrum)
{
    for (int slot : {3, 4}) {
        SCOPED_TRACE(slot);
        Rig rig;
        rig.fader.setAlgorithm(slot);
        // The two levels are independent and need not add up to 1. With A at 0 the modulator isn't
        // heard itself, yet it still shapes the carrier.
        rig.fader.setCrossfade(0.0, 0.5); // only the vocoded carrier B
        // The carrier always holds both tones, so whichever comes through is decided by the
        // modulator alone.
        const Signal carrier = Signal::tone(40, 0.5) + Signal::tone(3000, 0.5);

        Output out = rig.run(3.0, Signal::silence(), carrier);
        EXPECT_LT(amplitudeAt(out.l, 40), 0.01) << "a silent modulator silences the carrier";
        EXPECT_LT(amplitudeAt(out.l, 3000), 0.01);

        // The same rig runs on, so the bands must also close again when the modulator changes.
        // Measuring only the last second gives them two to do so.
        out = rig.run(3.0, Signal::tone(40, 0.5), carrier);
        EXPECT_GT(amplitudeAt(out.l, 40), 0.3) << "the modulator's band opens";
        EXPECT_LT(amplitudeAt(out.l, 3000), 0.1);

        out = rig.run(3.0, Signal::tone(3000, 0.5), carrier);
        EXPECT_GT(amplitudeAt(out.l, 3000), 0.3) << "the top band follows the modulator's highs";
        EXPECT_LT(amplitudeAt(out.l, 40), 0.1);
    }
}

struct CutCase
{
    int slot;
    bool shuffle;
    // A fraction of the period, not of the beat: 0.25 of a one-beat period is a quarter beat.
    double firstShare; // of each cut period
    double periodBeats;
};

class CrossfaderBeatCut : public ::testing::TestWithParam<CutCase>
{};

TEST_P(CrossfaderBeatCut, SwitchesBetweenTheSidesOnTheBeat)
{
    const CutCase& c = GetParam();
    Rig rig;
    rig.fader.setAlgorithm(c.slot);
    rig.fader.setCrossfade(0.5, 0.5);
    Beat beat;
    beat.shuffle = c.shuffle;
    const double beatFrames = 1.0 / beat.step();
    // A plays a constant 1 and B a constant -1, so the sign of the output shows which side is on
    // and its size how fully.
    const Output out = rig.run(8.0 * beatFrames / kRate + 0.01, Signal::dc(1.0), Signal::dc(-1.0), beat);

    // Beats 2 to 7: the first side plays its share of each period, the second the rest,
    // each fully, and the switch to the second side lands just before its time.
    const size_t begin = size_t(2 * beatFrames), end = size_t(7 * beatFrames);
    size_t first = 0;
    for (size_t i = begin; i < end; ++i) {
        first += out.l[i] > 0.0;
        EXPECT_LE(std::fabs(out.l[i]), 1.0 + 1e-6);
    }
    // The first two beats are left out as settling time. The five that remain hold a whole number
    // of periods in every case, so the share isn't skewed by a partial one.
    EXPECT_NEAR(double(first) / double(end - begin), c.firstShare, 0.01);

    const double periodFrames = beatFrames * c.periodBeats;
    // For slot 5 without shuffle a period is 22050 frames, so the cut falls 11025 frames after the
    // start and the margin is about 661 frames.
    const size_t cutAt = begin + size_t(periodFrames * c.firstShare);
    const size_t margin = size_t(0.03 * periodFrames);
    EXPECT_GT(out.l[cutAt - margin], 0.0) << "the switch lands on time";
    EXPECT_LT(out.l[cutAt + margin], 0.0);
    if (c.periodBeats == 1.0) {
        EXPECT_LT(out.l[cutAt - 1], 0.0) << "a fiftieth of a beat early, with the attack";
    }
    // Both probes sit in the middle of a side's share, as far as possible from the fades at either
    // end.
    EXPECT_LT(out.l[cutAt + size_t(0.5 * periodFrames * (1.0 - c.firstShare))], -0.99) << "the second side plays fully";
    EXPECT_GT(out.l[begin + size_t(0.5 * periodFrames * c.firstShare)], 0.99) << "the first side plays fully";
}

// Slot 5 cuts at half a beat, slot 6 at a quarter, and slot 7 twice as often as slot 5. Shuffle
// moves the cuts to thirds: the first side gets two thirds or one third of the beat, and slot 7
// runs three periods per beat.
INSTANTIATE_TEST_SUITE_P(Table, CrossfaderBeatCut,
                         ::testing::Values(CutCase {5, false, 0.5, 1.0}, CutCase {5, true, 0.666667, 1.0},
                                           CutCase {6, false, 0.25, 1.0}, CutCase {6, true, 0.333333, 1.0},
                                           CutCase {7, false, 0.5, 0.5}, CutCase {7, true, 0.5, 1.0 / 3.0}));

TEST(Crossfader, BeatRunsOnWithoutPhaseUpdates)
{
    Beat explicitPhase;
    Beat runOn;
    runOn.runOn = true;
    Rig a, b;
    for (Rig* rig : {&a, &b}) {
        rig->fader.setAlgorithm(5);
        rig->fader.setCrossfade(0.5, 0.5);
    }
    // The first rig is told the phase with each block. The second gets it once and must then count
    // on by the step. Any drift would show at the cuts, where the output swings between 1 and -1.
    const Output withPhase = a.run(3.0, Signal::dc(1.0), Signal::dc(-1.0), explicitPhase);
    const Output ranOn = b.run(3.0, Signal::dc(1.0), Signal::dc(-1.0), runOn);
    ASSERT_EQ(withPhase.l.size(), ranOn.l.size());
    double largest = 0.0;
    for (size_t i = 0; i < withPhase.l.size(); ++i)
        largest = std::max(largest, std::fabs(withPhase.l[i] - ranOn.l[i]));
    EXPECT_LT(largest, 1e-6);
}

TEST(Crossfader, DuckPushesTheEnteringSideDownByTheKeysBass)
{
    // In this slot A is the key and B gives way. The band duck below has the roles the other way
    // round.
    const Signal key = Signal::tone(50, 0.8);
    const Signal other = Signal::tone(1000, 0.5);
    Rig quiet, loud, keyClosed;
    quiet.fader.setAlgorithm(8);
    loud.fader.setAlgorithm(8);
    keyClosed.fader.setAlgorithm(8);
    quiet.fader.setCrossfade(0.5, 0.5);
    loud.fader.setCrossfade(0.5, 0.5);
    // The same loud key, but with its level at 0: the ducking must follow the key as the fader
    // lets it through, not its raw input.
    keyClosed.fader.setCrossfade(0.0, 1.0);

    EXPECT_NEAR(amplitudeAt(quiet.run(2.0, Signal::silence(), other).l, 1000), 0.5, 0.01);
    EXPECT_LT(amplitudeAt(loud.run(2.0, key, other).l, 1000), 0.1);
    EXPECT_NEAR(amplitudeAt(keyClosed.run(2.0, key, other).l, 1000), 0.5, 0.01) << "a closed key ducks nothing";
}

TEST(Crossfader, BandDuckGivesWayOnlyWhereTheKeyPlays)
{
    // Both tones belong to the side that gives way, A. The 60 Hz tone shares the bass with the 50
    // Hz key and the 4000 Hz tone lies far from it, so one should vanish while the other stays.
    const Signal ducked = Signal::tone(60, 0.5) + Signal::tone(4000, 0.5);
    Rig withKey, withoutKey;
    for (Rig* rig : {&withKey, &withoutKey}) {
        rig->fader.setAlgorithm(9);
        rig->fader.setCrossfade(0.5, 0.5);
    }
    const Output keyed = withKey.run(3.0, ducked, Signal::tone(50, 0.8));
    // The run without a key shows that the 60 Hz tone passes when nothing pushes it down, so its
    // loss above is due to the key.
    const Output free = withoutKey.run(3.0, ducked, Signal::silence());
    EXPECT_GT(amplitudeAt(free.l, 60), 0.4);
    EXPECT_LT(amplitudeAt(keyed.l, 60), 0.1) << "the key's band is cleared";
    EXPECT_GT(amplitudeAt(keyed.l, 4000), 0.4) << "the rest stays";
    EXPECT_NEAR(amplitudeAt(keyed.l, 50), 0.8, 0.02) << "the key plays at full level";
}

TEST(Crossfader, HaloBringsTheStereoDifferenceInFirst)
{
    Rig rig;
    rig.fader.setAlgorithm(10);
    rig.fader.setCrossfade(0.4, 0.6);
    const Output out = rig.run(2.0, Signal::tone(1000, 0.5, true), Signal::silence());
    // The difference signal gets twice the level, 2 × 0.4 = 0.8, while the table above expects a
    // centred tone at the same level to be silent. The channels are in opposite phase, but the
    // measurement ignores phase, so both read 0.4.
    EXPECT_NEAR(amplitudeAt(out.l, 1000), 0.8 * 0.5, 1e-3);
    EXPECT_NEAR(amplitudeAt(out.r, 1000), 0.8 * 0.5, 1e-3);
}

TEST(Crossfader, ABadSampleSilencesNoSlotForGood)
{
    const double nan = std::nan("");
    // The frame count is absolute, so the bad sample comes once, in the first block of the first
    // run.
    const Signal spoiled = {[nan](long frame, double& l, double& r) {
        l = r = frame == 100 ? nan : 0.5 * std::sin(2.0 * kPi * 440.0 * double(frame) / kRate);
    }};
    for (int slot = 0; slot < Crossfader::slotCount; ++slot) {
        SCOPED_TRACE(slot);
        Rig rig;
        rig.fader.setAlgorithm(slot);
        rig.fader.setCrossfade(0.5, 0.5);
        rig.run(0.1, spoiled, spoiled);
        // This run starts at frame 4410 and its input is entirely finite. Any bad output now would
        // come from a value still held in a filter or envelope.
        const Output out = rig.run(0.5, spoiled, spoiled, Beat());
        EXPECT_TRUE(allFinite(out));
    }
}

// ---- Real time ----------------------------------------------------------------------------

TEST(Crossfader, GainsGlideWithoutClicksInEverySlot)
{
    // Bass-heavy sides whose own sample-to-sample change stays below 0.01.
    const Signal a = Signal::dc(0.3) + Signal::tone(55, 0.3);
    // The steepest tone changes by 0.3 × 2π × 82 / 44100, about 0.0035 per sample. Jumping from
    // one side's constant to the other's would be a step of 0.6, thirty times the limit below.
    const Signal b = Signal::dc(-0.3) + Signal::tone(82, 0.3);
    for (int slot = 0; slot < Crossfader::slotCount; ++slot) {
        SCOPED_TRACE(slot);
        Rig rig;
        rig.fader.setAlgorithm(slot);
        rig.fader.setCrossfade(1.0, 0.0);
        Output all = rig.run(1.0, a, b);
        for (const auto& levels : {std::make_pair(0.0, 1.0), std::make_pair(0.5, 0.5), std::make_pair(1.0, 0.0)}) {
            rig.fader.setCrossfade(levels.first, levels.second);
            const Output out = rig.run(0.5, a, b);
            // The pieces are joined before measuring, because the border between two runs is where
            // new levels take hold and a click would appear.
            all.l.insert(all.l.end(), out.l.begin(), out.l.end());
            all.r.insert(all.r.end(), out.r.begin(), out.r.end());
        }
        EXPECT_LT(std::max(largestStep(all.l), largestStep(all.r)), 0.02);
    }
}

TEST(Crossfader, RendersWithoutAllocating)
{
    // The buffers are created before the counted section, so that their own allocations aren't
    // counted.
    std::vector<double> al(kBlock, 0.25), ar(kBlock, -0.25), bl(kBlock, 0.5), br(kBlock, 0.1), ol(kBlock), orr(kBlock);
    const double* a[2] = {al.data(), ar.data()};
    const double* b[2] = {bl.data(), br.data()};
    double* out[2] = {ol.data(), orr.data()};
    Crossfader fader;
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        // Set-up is counted too, so it may not allocate either. Only the constructor runs outside.
        fader.init(kRate, kBlock);
        for (int slot = 0; slot < Crossfader::slotCount; ++slot) {
            fader.setAlgorithm(slot);
            fader.setCrossfade(0.3, 0.7);
            fader.setCurve(0.2);
            fader.setCrossfaderAlgorithmInverted(slot % 2 == 0);
            // The first block carries a phase and the other three let the beat run on, so both
            // paths are covered in each slot.
            for (int block = 0; block < 4; ++block)
                fader.process(a, b, out, kBlock, block == 0 ? 0.25 : -1.0, 120.0 / (60.0 * kRate), true);
        }
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

TEST(Crossfader, CommandsFromAnotherThreadMeetTheAudioThreadSafely)
{
    std::vector<double> al(kBlock, 0.25), ar(kBlock, -0.25), bl(kBlock, 0.5), br(kBlock, 0.1), ol(kBlock), orr(kBlock);
    const double* a[2] = {al.data(), ar.data()};
    const double* b[2] = {bl.data(), br.data()};
    double* out[2] = {ol.data(), orr.data()};
    Crossfader fader;
    fader.init(kRate, kBlock);
    std::atomic<bool> stop {false};
    // This thread only calls setters and never touches the sample buffers, so the fader is the one
    // object under test that both threads share. The different cycle lengths keep changing which
    // slot, level, curve and inversion meet.
    std::thread commands([&] {
        for (int i = 0; !stop.load(); ++i) {
            fader.setAlgorithm(i % Crossfader::slotCount);
            fader.setCrossfade((i % 11) / 10.0, 1.0 - (i % 11) / 10.0);
            fader.setCurve((i % 7) / 7.0);
            fader.setCrossfaderAlgorithmInverted(i % 3 == 0);
        }
    });
    bool finite = true;
    for (int block = 0; block < 2000; ++block) {
        fader.process(a, b, out, kBlock, -1.0, 120.0 / (60.0 * kRate), false);
        // Samples from the start of the left channel and the end of the right stand for the whole
        // block, which keeps the loop short and the two threads in close contention.
        finite = finite && std::isfinite(ol[0]) && std::isfinite(orr[kBlock - 1]);
    }
    // The flag has to be set before the join, since the command loop has no other way to end.
    stop = true;
    commands.join();
    EXPECT_TRUE(finite);
}

} // namespace CrossfaderTest_cpp
