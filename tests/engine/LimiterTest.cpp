// The master and headphone limiter: its tuning constants, how it holds a hot signal, and its reports.
#include "engine/mixer/Limiter.h"

#include "engine/api/EngineListener.h"
#include "engine/mixer/TSELimiter.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/AudioThread.h"
#include "tests/engine/support/RecordingObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace LimiterTest_cpp {

// Drives the limiter with synthetic stereo buffers and checks timing, level and observer calls.
// Constants go into the state map as text, the limiter takes them up, and process() rewrites the
// left and right buffers in place, so a test keeps a copy when it needs the input again. Observer
// calls travel through the listener: process() only notes a change, and idle() hands it on. The
// timing checks set the sample rate first, because hold length and coefficients are counted in
// samples.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
const double kCeiling = std::pow(10.0, -0.3 / 20.0); // the default threshold, about 0.966

// Also how a constant is changed later: registering the same path again while a limiter exists
// gives that limiter the new value, which several tests below rely on.
void setText(StateMap* map, const char* path, const std::string& text)
{
    map->registerProperty(path, StringTranslator::createInitialState(text, false), true);
}

/** The limiter constants as the built-in constants file gives them. */
void registerDefaultConstants(StateMap* map)
{
    setText(map, "/Constants/LimiterActive", "True");
    setText(map, "/Constants/LimiterAttackTime", "0.0");
    setText(map, "/Constants/LimiterHoldTime", "10.0");
    setText(map, "/Constants/LimiterReleaseTime", "2.0");
    setText(map, "/Constants/LimiterThresholdLevel", "-0.3");
}

class LimiterTest : public ::testing::Test
{
protected:
    // The listener is built on the map, so the map has to stay declared before it. The observer is
    // a plain member that the listener only points to, so the destructor must detach it before the
    // members are destroyed.
    LimiterTest()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , listener(new EngineListener(map.get()))
    {
        listener->addObserver(&observer);
    }
    ~LimiterTest() override { listener->removeObserver(&observer); }

    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    enginetest::RecordingObserver observer;
};

/** Runs one full-scale sample and then a quiet probe (below the level table's first
    step, so never limited itself) and returns the gain seen at each probe sample. */
std::vector<double> gainAfterAPeak(Limiter& limiter, int samples)
{
    // Dividing each output by this constant input gives the gain directly. The peak itself is 1.0,
    // so its output already is its gain.
    const double probe = 0.0005;
    std::vector<double> l(size_t(samples), probe), r(size_t(samples), probe);
    l[0] = r[0] = 1.0;
    limiter.process(l.data(), r.data(), samples);
    std::vector<double> gain(static_cast<size_t>(samples));
    gain[0] = l[0];
    for (size_t i = 1; i < gain.size(); ++i)
        gain[i] = l[i] / probe;
    return gain;
}

/** Samples after the peak until the gain starts to rise again, and until it is back above 0.999. */
struct Recovery
{
    // Both fields are sample indexes counted from the peak at index 0, and -1 when the event does
    // not occur within the buffer.
    int held = 0;
    int recovered = 0;
};

// Takes gain[1] as the held level and looks for the first sample above it by more than rounding
// noise. Gains of 0.966, 0.966, 0.966, 0.97, 1.0 give held 3 and recovered 4. Index 2 is the
// earliest rise it can find, since gain[1] is compared with itself first.
Recovery recoveryOf(const std::vector<double>& gain)
{
    Recovery result {-1, -1};
    for (size_t i = 1; i < gain.size(); ++i) {
        if (result.held < 0 && gain[i] > gain[1] + 1e-6)
            result.held = int(i);
        if (result.recovered < 0 && gain[i] > 0.999)
            result.recovered = int(i);
    }
    return result;
}

std::vector<double> sine(double hz, double amplitude, int samples)
{
    std::vector<double> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        x[size_t(i)] = amplitude * std::sin(2.0 * kPi * hz * i / kRate);
    return x;
}

// Largest magnitude from index `from` on, 0.0 for an empty range. Tests pass 441 to skip the first
// 10 ms, while the limiter settles. A NaN sample leaves the result unchanged, because std::max
// keeps p when the comparison is false, so finiteness needs its own check.
double peak(const std::vector<double>& x, size_t from = 0)
{
    double p = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// ---- Tuning -------------------------------------------------------------------------------

TEST_F(LimiterTest, DefaultsHoldAPeakForTenMillisecondsAndReleaseInTwo)
{
    // Registered as the built-in constants file gives them, or not at all: the same sound.
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        // A map of its own for each pass: the unregistered pass needs one that has no limiter
        // constants in it.
        zem::refptr<StateMap> ownMap(new StateMap(new TranslatorFactory, nullptr, true));
        if (registered)
            registerDefaultConstants(ownMap.get());
        zem::refptr<EngineListener> ownListener(new EngineListener(ownMap.get()));
        Limiter limiter(true, ownListener.get());
        limiter.setSampleRate(kRate);

        // 10 ms at 44.1 samples per millisecond.
        EXPECT_EQ(limiter.block().getHoldLength(), 441);
        // The coefficient is the share of the remaining distance covered per sample, chosen so
        // that a tenth of it is left after the set time. The expected times are 0.01 ms longer
        // than the constants, which keeps the division finite for a time of 0: the attack of 0.0
        // gives about 0.995.
        EXPECT_NEAR(limiter.block().getReleaseCoefficient(), 1.0 - std::pow(10.0, -1.0 / (2.01 * 44.1)), 1e-12);
        EXPECT_NEAR(limiter.block().getAttackCoefficient(), 1.0 - std::pow(10.0, -1.0 / (0.01 * 44.1)), 1e-12);

        const std::vector<double> gain = gainAfterAPeak(limiter, 2000);
        // With the ceiling near 0.966 and the attack near 0.995, the first sample comes out at
        // about 0.9662, just above the ceiling.
        EXPECT_NEAR(gain[0], 1.0 - (1.0 - kCeiling) * limiter.block().getAttackCoefficient(), 1e-7)
            << "the peak itself is pulled almost all the way down to the ceiling";
        const Recovery recovery = recoveryOf(gain);
        EXPECT_NEAR(recovery.held, 441, 2) << "held for 10 ms";
        // 2.01 ms is about 89 samples per tenfold fall, so 200 samples leave room for a little
        // over two of them.
        EXPECT_LT(recovery.recovered - recovery.held, 200) << "and back within a few 2 ms time constants";
    }
}

struct TimingCase
{
    const char* hold;
    // Hold and release are the texts put in the map, in milliseconds; holdLength is in samples at
    // 44.1 kHz, so "20" becomes 882.
    const char* release;
    int holdLength;
    double releaseMs; // as the block uses it
};

class LimiterTiming : public LimiterTest, public ::testing::WithParamInterface<TimingCase>
{};

TEST_P(LimiterTiming, HoldAndReleaseWorkAsTheirNamesSay)
{
    const TimingCase& c = GetParam();
    registerDefaultConstants(map.get());
    setText(map.get(), "/Constants/LimiterHoldTime", c.hold);
    setText(map.get(), "/Constants/LimiterReleaseTime", c.release);
    Limiter limiter(false, listener.get());
    limiter.setSampleRate(kRate);
    // The same formula as for the defaults, worked out here from the table row so that the block
    // is checked against an independent value.
    const double release = 1.0 - std::pow(10.0, -1.0 / (c.releaseMs * 44.1));
    EXPECT_EQ(limiter.block().getHoldLength(), c.holdLength);
    EXPECT_NEAR(limiter.block().getReleaseCoefficient(), release, 1e-12);

    // A peak is held for the hold time, then the held level falls with the release time.
    const int released = 40;
    // One peak sample, the whole hold, then exactly 40 samples of release, so the envelope can be
    // read at a known point when the buffer ends.
    const std::vector<double> gain = gainAfterAPeak(limiter, 1 + c.holdLength + released);
    EXPECT_NEAR(recoveryOf(gain).held, c.holdLength, 2);
    const double probe = 0.0005;
    // The envelope falls from 1.0 towards the probe level, not towards zero. For a release of 2.0
    // the factor per sample is about 0.974, which leaves about 0.354 after 40 samples.
    EXPECT_NEAR(limiter.block().getEnvelope(), probe + (1.0 - probe) * std::pow(1.0 - release, released), 1e-6);
}

// The rows vary hold and release separately and include a zero for each: no hold at all, and a
// release that is almost complete within one sample.
INSTANTIATE_TEST_SUITE_P(Table, LimiterTiming,
                         ::testing::Values(TimingCase {"10.0", "2.0", 441, 2.01}, TimingCase {"20", "2.0", 882, 2.01},
                                           TimingCase {"10.0", "20", 441, 20.01}, TimingCase {"0", "50", 0, 50.01},
                                           TimingCase {"50", "0", 2205, 0.01}));

TEST_F(LimiterTest, ConstantsChangedWhileRenderingReachTheNextBlock)
{
    registerDefaultConstants(map.get());
    Limiter limiter(true, listener.get());
    limiter.setSampleRate(kRate);
    setText(map.get(), "/Constants/LimiterHoldTime", "20");
    setText(map.get(), "/Constants/LimiterThresholdLevel", "-6");
    // The getter shows the new constant at once, while the block's hold length is checked only
    // after process() has run.
    EXPECT_EQ(limiter.getHoldTime(), 20.0f);
    std::vector<double> l = sine(1000, 1.0, 4410), r = l;
    limiter.process(l.data(), r.data(), int(l.size()));
    EXPECT_EQ(limiter.block().getHoldLength(), 882);
    // -6 dB is a ceiling of about 0.501.
    EXPECT_NEAR(peak(l, 441), std::pow(10.0, -6.0 / 20.0), 0.01);
}

TEST_F(LimiterTest, UnusableConstantsAreRefusedWithOneLine)
{
    registerDefaultConstants(map.get());
    Limiter limiter(true, listener.get());
    // Starts capturing after the defaults are registered and the limiter is built, so the count
    // covers just the three values below.
    LogCapture log;
    setText(map.get(), "/Constants/LimiterReleaseTime", "-5");
    setText(map.get(), "/Constants/LimiterHoldTime", "soon");
    setText(map.get(), "/Constants/LimiterThresholdLevel", "inf");
    EXPECT_EQ(log.messages().size(), 3) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.count("/Constants/LimiterReleaseTime"), 1);
    // A refused value leaves the previous one in force: negative, not a number and infinite are
    // each turned away.
    EXPECT_EQ(limiter.getReleaseTime(), 2.0f);
    EXPECT_EQ(limiter.getHoldTime(), 10.0f);
    EXPECT_EQ(limiter.getThresholdLevel(), -0.3f);

    setText(map.get(), "/Constants/LimiterActive", "False");
    EXPECT_FALSE(limiter.isActive());
}

// ---- Sound ------------------------------------------------------------------------------------

TEST_F(LimiterTest, HoldsAHotSignalWithinItsCeilingAndLeavesAQuietOneAlone)
{
    registerDefaultConstants(map.get());
    // At 60 Hz the peaks of the rectified sine are 367.5 samples apart, less than the 441 of the
    // hold, so the gain does not recover between them and the output stays close to the ceiling.
    for (double hz : {60.0, 1000.0, 7000.0}) {
        SCOPED_TRACE(hz);
        Limiter limiter(true, listener.get());
        limiter.setSampleRate(kRate);
        std::vector<double> l = sine(hz, 2.0, 44100), r = sine(hz, 1.0, 44100);
        limiter.process(l.data(), r.data(), int(l.size()));
        EXPECT_LT(peak(l), 0.98) << "not even the first peak clips";
        EXPECT_LE(peak(l, 441), kCeiling * 1.002);
        EXPECT_GE(peak(l, 441), kCeiling * 0.99);
        // The left channel at 2.0 needs a gain of about 0.483, and the right channel at 1.0 gets
        // the same, although it would need far less reduction alone.
        EXPECT_LE(peak(r, 441), kCeiling / 2.0 * 1.002) << "both channels share one gain";

        const std::vector<double> quiet = sine(hz, 0.9, 44100);
        std::vector<double> ql = quiet, qr = quiet;
        // A new limiter, because the first still carries the envelope and gain of the hot signal.
        Limiter fresh(true, listener.get());
        fresh.setSampleRate(kRate);
        fresh.process(ql.data(), qr.data(), int(ql.size()));
        // Exact equality: 0.9 is under the ceiling, so the samples must pass through bit for bit.
        EXPECT_EQ(ql, quiet);
    }
}

TEST_F(LimiterTest, SilenceLetsTheGainReturnAndBadSamplesDoNotStopTheLimiter)
{
    registerDefaultConstants(map.get());
    Limiter limiter(true, listener.get());
    limiter.setSampleRate(kRate);
    std::vector<double> l = sine(100, 3.0, 4410), r = l;
    limiter.process(l.data(), r.data(), 4410);
    std::vector<double> silence(4410, 0.0), silenceR(4410, 0.0);
    // 4410 samples are 100 ms: 441 of hold, then some 45 tenfold falls of the envelope, ample for
    // the gain to reach 1.
    limiter.process(silence.data(), silenceR.data(), 4410);
    EXPECT_NEAR(limiter.block().getGain(), 1.0, 1e-6);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> bad = {nan, inf, -inf, nan, 1e300, 0.5};
    std::vector<double> badR = bad;
    limiter.process(bad.data(), badR.data(), int(bad.size()));
    std::vector<double> hot = sine(100, 2.0, 44100), hotR = hot;
    limiter.process(hot.data(), hotR.data(), 44100);
    // Needed beside the level check below, since peak() passes over NaN samples.
    EXPECT_TRUE(std::isfinite(limiter.block().getGain()));
    EXPECT_LE(peak(hot, 22050), kCeiling * 1.002) << "limits again once the bad samples have passed";
}

// ---- Reports and real time ----------------------------------------------------------------------

TEST_F(LimiterTest, ReportsStartAndStopOfReductionOnTheIdleTick)
{
    registerDefaultConstants(map.get());
    Limiter master(true, listener.get());
    Limiter cue(false, listener.get());
    enginetest::AudioThread audio;
    std::vector<double> hot = sine(100, 2.0, 4410), hotR = hot;
    std::vector<double> silence(4410, 0.0), silenceR(4410, 0.0);
    audio.run([&] {
        master.setSampleRate(kRate);
        cue.setSampleRate(kRate);
        master.process(hot.data(), hotR.data(), 4410);
    });
    EXPECT_TRUE(observer.calls().empty()) << "nothing is reported from the audio thread";

    master.idle();
    cue.idle();
    // The cue limiter has processed nothing yet, so its idle() adds no call.
    EXPECT_EQ(observer.calls(), std::vector<std::string> {"setMasterLimiterActive(true)"});
    master.idle();
    cue.idle();
    EXPECT_EQ(observer.calls().size(), 1u) << "no change, no report";

    audio.run([&] {
        master.process(silence.data(), silenceR.data(), 4410);
        cue.process(hot.data(), hotR.data(), 4410);
    });
    master.idle();
    cue.idle();
    // The order follows the idle() calls, master before cue, not the order of processing.
    EXPECT_EQ(observer.calls(),
              (std::vector<std::string> {"setMasterLimiterActive(true)", "setMasterLimiterActive(false)",
                                         "setCueLimiterActive(true)"}));
    for (std::thread::id id : observer.threads())
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(LimiterTest, AReportRaisedOnTheAudioThreadWaitsForTheIdleTick)
{
    registerDefaultConstants(map.get());
    Limiter limiter(true, listener.get());
    std::vector<double> hot = sine(100, 2.0, 1024), hotR = hot;
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        limiter.setSampleRate(kRate);
        limiter.process(hot.data(), hotR.data(), 1024);
        // Here idle() itself runs on the real-time thread, so the report has to be queued without
        // allocating and reaches the observer only through deliverDeferredNotifications().
        limiter.idle();
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
    EXPECT_TRUE(observer.calls().empty());
    listener->deliverDeferredNotifications();
    EXPECT_EQ(observer.calls(), std::vector<std::string> {"setMasterLimiterActive(true)"});
}

TEST_F(LimiterTest, RendersWithoutAllocating)
{
    registerDefaultConstants(map.get());
    Limiter limiter(true, listener.get());
    std::vector<double> l = sine(100, 2.0, 1024), r = l;
    // Changed before the counted section, so that taking up a new constant while rendering is part
    // of what must not allocate, as are the two changes of sample rate.
    setText(map.get(), "/Constants/LimiterReleaseTime", "5");
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        limiter.setSampleRate(48000.0);
        limiter.process(l.data(), r.data(), 1024);
        limiter.setSampleRate(kRate);
        limiter.process(l.data(), r.data(), 1024);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

TEST_F(LimiterTest, TheSharedLevelTableOutlivesItsRelease)
{
    registerDefaultConstants(map.get());
    Limiter first(true, listener.get());
    first.setSampleRate(kRate);
    // Releases the shared table while `first` is still in use; it must go on limiting, and a
    // limiter built afterwards must give identical samples.
    Limiter::freeResources();
    std::vector<double> l = sine(100, 2.0, 4410), r = l;
    first.process(l.data(), r.data(), 4410);
    EXPECT_LE(peak(l, 441), kCeiling * 1.002);

    Limiter second(false, listener.get());
    second.setSampleRate(kRate);
    std::vector<double> l2 = sine(100, 2.0, 4410), r2 = l2;
    second.process(l2.data(), r2.data(), 4410);
    EXPECT_EQ(l, l2);
    createLogTable();
    EXPECT_NEAR(getLog10(1.0), 0.0, 1e-12);
    EXPECT_NEAR(getLog10(0.5), std::log10(0.5), 1e-12);
    // The result is capped at 1.0, the logarithm of 10, where the true value for 20 would be about
    // 1.301.
    EXPECT_EQ(getLog10(20.0), 1.0);
    EXPECT_TRUE(std::isinf(getLog10(-1.0)));
    Limiter::freeResources();
}

TEST_F(LimiterTest, ConstantsChangedOnAnotherThreadMeetTheAudioThreadSafely)
{
    registerDefaultConstants(map.get());
    Limiter limiter(true, listener.get());
    limiter.setSampleRate(kRate);
    std::atomic<bool> stop {false};
    // Cycles the hold time through 5 to 14 ms until told to stop, so that changes land at
    // arbitrary points within the rendering.
    std::thread tuner([&] {
        for (int i = 0; !stop.load(); ++i)
            setText(map.get(), "/Constants/LimiterHoldTime", std::to_string(5 + i % 10));
    });
    std::vector<double> block = sine(100, 2.0, 512), blockR = block;
    // Collected here and checked after the join: leaving the test early with the thread still
    // joinable would end the process through std::terminate.
    bool bounded = true;
    for (int n = 0; n < 2000; ++n) {
        // Fresh copies each round, because process() overwrites its buffers and the input must
        // stay hot.
        std::vector<double> l = block, r = blockR;
        limiter.process(l.data(), r.data(), 512);
        bounded = bounded && peak(l) < 1.0;
    }
    stop = true;
    tuner.join();
    EXPECT_TRUE(bounded);
}

} // namespace LimiterTest_cpp
