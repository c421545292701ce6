// The phaser units and their DSP block: labels and value texts through the rack, the
// break frequency for the knob and its glide, the all-pass coefficient, the LFO's sweep
// at its rate (heard as a periodic notch), the tempo-synced delay stage, the master
// settings, and safety at rates and settings the block cannot use.
#include "engine/effects/Phaser.h"
#include "engine/effects/PhaserDelay.h"
#include "engine/effects/TSEPhaser.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <vector>

namespace PhaserTest_cpp {

using namespace enginetest;

constexpr double kPi = 3.141592653589793;

// One row of the label table: the settings given to the slot and the texts expected back. The knob
// caption is also expected as its tooltip, so it is listed once.
struct LabelCase
{
    bool lfo;
    double knob;
    const char* knobLabel;
    const char* value;
};

class PhaserLabels : public ::testing::TestWithParam<LabelCase>
{};

TEST_P(PhaserLabels, ShowTheLfoRate)
{
    const LabelCase& c = GetParam();
    UnitRack rig(44100.0);
    // The name "Phaser" yields a PhaserDelay in the rack, not the plain Phaser. The cast checks
    // this, because the two classes use different captions ("LFO" here, "Rate" on the plain unit).
    ASSERT_NE(dynamic_cast<PhaserDelay*>(rig.put(0, "Phaser", SlotSettings {c.knob, c.lfo})), nullptr);
    const LabelObserver::Labels labels = rig.labelsAfterSilentBlock(0);
    EXPECT_EQ(labels.button, "LFO");
    EXPECT_EQ(labels.buttonTip, "Enable LFO");
    EXPECT_EQ(labels.knob, c.knobLabel);
    EXPECT_EQ(labels.knobTip, c.knobLabel);
    EXPECT_EQ(labels.value, c.value);
}

// The rates are the reciprocals of the LFO periods measured further down: knob 1 has a period of
// 0.2 s, hence 5.00 Hz, and knob 0.5 has 4.2 s, hence 1 / 4.2 = 0.238, shown as 0.24 Hz.
INSTANTIATE_TEST_SUITE_P(Table, PhaserLabels,
                         ::testing::Values(LabelCase {true, 0.0, "LFO", "0.06 Hz"},
                                           LabelCase {true, 1.0, "LFO", "5.00 Hz"},
                                           LabelCase {true, 0.5, "LFO", "0.24 Hz"},
                                           // a new block has reached 100 Hz, whatever the knob
                                           LabelCase {false, 0.5, "Freq", "100 Hz"}));

// The value text trails the knob by one position. After the knob goes from 0.5 to 0 the label
// still reads 632 Hz, and only after the next move and block does it read 20 × 1000^0 = 20 Hz. The
// expected figures are the full knob frequencies, not points along the glide.
TEST(PhaserTest, FrequencyLabelShowsWhereTheLastBlockGot)
{
    UnitRack rig(44100.0);
    rig.put(0, "Phaser", SlotSettings {0.5});
    std::vector<double> left(256, 0.0), right(256, 0.0);
    rig.process(left, right);
    rig.rack().setParameterKnobValue(0, 0, 0.0);
    rig.process(left, right);
    rig.deliver();
    EXPECT_EQ(rig.labels(0).value, "632 Hz"); // 20 × 1000^0.5, not yet the new knob's
    rig.rack().setParameterKnobValue(0, 0, 1.0);
    rig.process(left, right);
    rig.deliver();
    EXPECT_EQ(rig.labels(0).value, "20 Hz");
}

// No block is processed before the labels are read, so they have to come from putting the unit
// into the slot. 100 Hz is the frequency a new TSEPhaser starts from.
TEST(PhaserTest, NewUnitReportsItsLabelsAtOnce)
{
    UnitRack rig(48000.0);
    rig.rack().setEffect(1, "Phaser");
    const LabelObserver::Labels labels = rig.labels(1);
    EXPECT_EQ(labels.knob, "Freq");
    EXPECT_EQ(labels.knobTip, "Freq");
    EXPECT_EQ(labels.button, "LFO");
    EXPECT_EQ(labels.buttonTip, "Enable LFO");
    EXPECT_EQ(labels.value, "100 Hz");
}

// Advances the block by n samples when only its frequency matters. Both channels may read the same
// input buffer because the outputs go elsewhere.
void runSilence(TSEPhaser& phaser, int n)
{
    std::vector<double> in(std::size_t(n), 0.0), outL(in.size()), outR(in.size());
    phaser.Traitement(in.data(), in.data(), outL.data(), outR.data(), n);
}

TEST(PhaserTest, KnobSetsTheBreakFrequencyAndItGlides)
{
    struct Case
    {
        double knob;
        double frequency;
    };
    // The target is 20 × 1000^knob, so equal knob steps multiply the frequency equally: 20, 632.46
    // and 20000 Hz.
    for (const Case& c : {Case {0.0, 20.0}, Case {0.5, 20.0 * std::sqrt(1000.0)}, Case {1.0, 20000.0}}) {
        zem::refptr<TSEPhaser> phaser(new TSEPhaser(44100.0, nullptr));
        EXPECT_DOUBLE_EQ(phaser->getPhaseRate(), 100.0);
        phaser->setParametre(c.knob, false, 100.0, 0.5, 0.0, c.knob / 10.0, 0.4);
        runSilence(*phaser, 1000);
        EXPECT_NEAR(phaser->getPhaseRate(), c.frequency, c.frequency * 1e-12);
        // The smoothed value closes 0.3 % of the remaining gap per sample, starting from 100 Hz.
        // For knob 0.5, 0.997^1000 is about 0.0496, which leaves 632.46 - 532.46 × 0.0496, roughly
        // 606 Hz, while getPhaseRate() already gives the full target.
        EXPECT_NEAR(phaser->getSmoothedFrequency(), c.frequency - (c.frequency - 100.0) * std::pow(0.997, 1000.0),
                    1e-6);
    }
}

TEST(PhaserTest, AllPassCoefficientFollowsTheFrequency)
{
    // A first sample through silent sections: six times the coefficient, mixed half
    // and half with the input.
    for (double frequency : {632.4555320336759, 100.0, 5000.0}) {
        // A new block for each frequency: the closed form holds only while the sections have no
        // history.
        zem::refptr<TSEPhaser> phaser(new TSEPhaser(44100.0, nullptr));
        const double x = frequency * kPi / 44100.0;
        const double a = (1.0 - x) / (1.0 + x);
        // For 5000 Hz, x is about 0.356 and a about 0.475, so a^6 is about 0.0114 and the output
        // about 0.506. The right channel is called after the left and must give the same
        // first-sample answer, which shows that the channels keep separate filter state.
        EXPECT_NEAR(phaser->Filtrage6_L(frequency, 1.0), (std::pow(a, 6.0) + 1.0) * 0.5, 1e-12) << frequency;
        EXPECT_NEAR(phaser->Filtrage6_R(frequency, 1.0), (std::pow(a, 6.0) + 1.0) * 0.5, 1e-12) << frequency;
    }
}

TEST(PhaserTest, LfoSweepsTheFrequencyAtItsRate)
{
    struct Case
    {
        double rate;
        double knob;
        double period;
    };
    // Two sample rates share the 0.2 s period to show that it is kept in seconds, not samples:
    // 8820 samples at 44.1 kHz, 19200 at 96 kHz.
    for (const Case& c : {Case {44100.0, 1.0, 0.2}, Case {96000.0, 1.0, 0.2}, Case {48000.0, 0.5, 4.2}}) {
        zem::refptr<TSEPhaser> phaser(new TSEPhaser(c.rate, nullptr));
        phaser->setParametre(c.knob, true, 100.0, 0.5, 0.0, c.knob / 10.0, 0.4);
        double lowest = 1e9, highest = 0.0;
        std::vector<int> minima;
        double before = 0.0, previous = 0.0, in = 0.0, outL = 0.0, outR = 0.0;
        // Two and a half periods contain at least two minima wherever in its cycle the LFO starts.
        const int total = int(c.rate * c.period * 2.5);
        for (int i = 0; i < total; ++i) {
            // One sample per call, since getPhaseRate() can only be read between calls and the
            // minima are located to the sample.
            phaser->Traitement(&in, &in, &outL, &outR, 1);
            const double f = phaser->getPhaseRate();
            lowest = std::min(lowest, f);
            highest = std::max(highest, f);
            // A minimum is a sample strictly below the one before it and not above the one after,
            // so a flat bottom counts once. The first two passes are skipped because before and
            // previous do not both hold real readings until i is 2. The lowest sample is the
            // previous one, hence i - 1.
            if (i >= 2 && previous < before && previous <= f)
                minima.push_back(i - 1);
            before = previous;
            previous = f;
        }
        // With the LFO on, the sweep runs from about 159 Hz to about 10024 Hz for both knob
        // positions: the knob then changes the rate, not the range.
        EXPECT_NEAR(lowest, 20.0 * std::pow(1000.0, 0.3), 0.5);
        EXPECT_NEAR(highest, 20.0 * std::pow(1000.0, 0.9), 10.0);
        // Stops the test here if a minimum is missing, as the next line indexes two of them.
        ASSERT_GE(minima.size(), 2u);
        EXPECT_NEAR(minima[1] - minima[0], c.period * c.rate, 2.0) << c.rate << " Hz, knob " << c.knob;
    }
}

/** The level of a tone through the block in windows of 5 ms. */
std::vector<double> toneEnvelope(TSEPhaser& phaser, double rate, double tone, double seconds)
{
    // Truncated to whole samples: 220 at 44.1 kHz, where 5 ms would be 220.5.
    const int window = int(rate * 0.005);
    const int windows = int(seconds / 0.005);
    const std::size_t size = std::size_t(window);
    std::vector<double> in(size), outL(size), outR(size), envelope;
    // Counts on across windows so that the sine keeps its phase; restarting it in each window
    // would add a jump at every boundary.
    long n = 0;
    for (int w = 0; w < windows; ++w) {
        for (double& s : in)
            s = 0.5 * std::sin(2.0 * kPi * tone * double(n++) / rate);
        phaser.Traitement(in.data(), in.data(), outL.data(), outR.data(), window);
        envelope.push_back(rms(outL, 0, outL.size()));
    }
    return envelope;
}

TEST(PhaserTest, SweepIsHeardAsANotchThatComesBackEachPeriod)
{
    const double rate = 44100.0;
    zem::refptr<TSEPhaser> phaser(new TSEPhaser(rate, nullptr));
    phaser->setParametre(1.0, true, 100.0, 0.5, 0.0, 0.1, 0.4); // period 0.2 s
    const std::vector<double> envelope = toneEnvelope(*phaser, rate, 1000.0, 1.0);
    // 40 windows of 220 samples are 8800 samples against a true period of 8820, so the compared
    // windows slip by 20 samples. The mismatch limit has to leave room for that.
    const std::size_t period = 40; // windows of 5 ms
    double lowest = 1e9, highest = 0.0, mismatch = 0.0;
    // Skips the first period, while the frequency is still gliding from its start at 100 Hz. Of
    // the 200 windows, 40 to 159 are each compared with the one 40 later.
    for (std::size_t w = 40; w + period < envelope.size(); ++w) {
        lowest = std::min(lowest, envelope[w]);
        highest = std::max(highest, envelope[w]);
        mismatch = std::max(mismatch, std::fabs(envelope[w + period] - envelope[w]));
    }
    EXPECT_LT(lowest, 0.3 * highest) << "the notch passes the tone";
    EXPECT_LT(mismatch, 0.05 * highest) << "and passes it again one period later";

    // Without the LFO the same tone comes through at a steady level.
    zem::refptr<TSEPhaser> still(new TSEPhaser(rate, nullptr));
    still->setParametre(0.2, false, 100.0, 0.5, 0.0, 0.02, 0.4);
    const std::vector<double> steady = toneEnvelope(*still, rate, 1000.0, 0.5);
    // Compares windows 99 and 80, which lie 95 ms apart and late enough for the start-up to have
    // faded.
    EXPECT_NEAR(steady.back() / steady[steady.size() - 20], 1.0, 0.01);
}

class PhaserDelayTest : public ::testing::Test
{
protected:
    // The buffers are set up through static calls on Effect, and the units here have no rack
    // around them. 4096 covers the longest block used in this fixture, 4000 frames; a longer one
    // needs a larger size here.
    PhaserDelayTest() { Effect::setBufferSize(4096); }
    ~PhaserDelayTest() override { Effect::releaseBuffers(); }

    /** A unit outside any rack, enabled, level settled at 1, after its settings. */
    template <typename Unit>
    zem::refptr<Unit> make(double knob, double extra, double tempo)
    {
        zem::refptr<Unit> unit(new Unit(DeckNone, -1, 44100.0, nullptr));
        // A tempo of 0 stands for "none known yet". A real one goes in before the knob and extra
        // parameter, because the delay time follows the tempo only when a parameter is updated.
        if (tempo > 0.0)
            unit->setTempo(tempo);
        unit->setParameterKnobValue(0, knob);
        unit->setExtraParameterValue(extra);
        unit->setSendLevel(1.0);
        unit->setEnabled(true);
        std::vector<double> left(1000, 0.0), right(1000, 0.0);
        // Runs silence until the level is exactly 1, so later comparisons see no fade-in. The loop
        // ends only if the level ramp lands on 1.0 itself.
        while (unit->getCurrentLevel() != 1.0)
            unit->process(left.data(), right.data(), 1000, false);
        return unit;
    }

    // Processes in place as a single block, so n must fit the buffer size set by the fixture. Only
    // the left channel is returned.
    static std::vector<double> impulse(Effect& unit, int n)
    {
        std::vector<double> left(std::size_t(n), 0.0), right(std::size_t(n), 0.0);
        left[0] = right[0] = 1.0;
        unit.process(left.data(), right.data(), n, false);
        return left;
    }
};

TEST_F(PhaserDelayTest, DelayStageEchoesASixteenthOfABeatLater)
{
    struct Case
    {
        double tempo;
        int delay; // samples
    };
    // At 120 BPM a beat is 500 ms and a sixteenth of it 31.25 ms, or 1378 samples at 44.1 kHz. At
    // 100 BPM it is 37.5 ms, or 1653.75 samples, hence the tolerance of one sample.
    for (const Case& c : {Case {120.0, 1378}, Case {100.0, 1653}}) {
        zem::refptr<PhaserDelay> unit = make<PhaserDelay>(0.3, 1.0, c.tempo);
        EXPECT_NEAR(unit->leftDelay()->getTargetTime(), 0.5 / (c.tempo * 8.0) * 60000.0, 1e-9);
        EXPECT_NEAR(unit->leftDelay()->getTargetFeedBack(), 2.0 / 3.0, 1e-12);
        EXPECT_DOUBLE_EQ(unit->getDelayAmount(), 1.0);
        const std::vector<double> out = impulse(*unit, 4000);
        // Amount 1: the delayed signal alone, nothing before it arrives.
        std::size_t first = 0;
        // The bounds check comes first, so an output that stays silent ends with first at 4000 and
        // fails the comparison instead of reading past the end.
        while (first < out.size() && std::fabs(out[first]) < 1e-9)
            ++first;
        EXPECT_NEAR(double(first), double(c.delay), 1.0) << c.tempo << " BPM";
        EXPECT_TRUE(allFinite(out));
    }
}

TEST_F(PhaserDelayTest, WithoutDelayOrTempoItIsThePlainPhaser)
{
    zem::refptr<Phaser> plain = make<Phaser>(0.4, 0.0, 0.0);
    const std::vector<double> expected = impulse(*plain, 3000);
    // Amount 0: the delay stage leaves the phaser's output as it is.
    zem::refptr<PhaserDelay> noAmount = make<PhaserDelay>(0.4, 0.0, 120.0);
    // Compared without tolerance: at amount 0 the delay stage must return every sample unchanged.
    EXPECT_EQ(impulse(*noAmount, 3000), expected);
    // No tempo yet: the amount stays 0 whatever the extra parameter.
    zem::refptr<PhaserDelay> noTempo = make<PhaserDelay>(0.4, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(noTempo->getDelayAmount(), 0.0);
    EXPECT_EQ(impulse(*noTempo, 3000), expected);
}

TEST_F(PhaserDelayTest, TempoMovesTheDelayAtTheNextUpdateOnly)
{
    zem::refptr<PhaserDelay> unit = make<PhaserDelay>(0.4, 0.5, 120.0);
    EXPECT_NEAR(unit->leftDelay()->getTargetTime(), 31.25, 1e-9);
    unit->setTempo(60.0);
    EXPECT_DOUBLE_EQ(unit->getTempo(), 60.0);
    // The new tempo is stored at once, but the delay target stays at the 120 BPM value until the
    // knob change below recalculates it to 62.5 ms.
    EXPECT_NEAR(unit->leftDelay()->getTargetTime(), 31.25, 1e-9);
    // Zero and NaN are ignored, so the last usable tempo, 60, remains.
    unit->setTempo(0.0);
    unit->setTempo(std::nan(""));
    EXPECT_DOUBLE_EQ(unit->getTempo(), 60.0);
    unit->setParameterKnobValue(0, 0.6);
    EXPECT_NEAR(unit->leftDelay()->getTargetTime(), 62.5, 1e-9);
    EXPECT_NEAR(unit->rightDelay()->getTargetTime(), 62.5, 1e-9);
}

TEST_F(PhaserDelayTest, TappedTimeAsExtraParameterMixesNoMoreThanTheWholeDelay)
{
    // A tapped time (milliseconds) reaches the extra parameter too; taken as an amount
    // it would scale the channel by hundreds.
    zem::refptr<PhaserDelay> unit = make<PhaserDelay>(0.4, 480.0, 120.0);
    EXPECT_DOUBLE_EQ(unit->getDelayAmount(), 1.0);
    EXPECT_NEAR(unit->leftDelay()->getTargetFeedBack(), 2.0 / 3.0, 1e-12);
    Noise noise;
    std::vector<double> left(4000), right(4000);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = noise.next();
    unit->process(left.data(), right.data(), 4000, false);
    EXPECT_LT(rms(left, 0, left.size()), 3.0);
}

TEST(PhaserTest, MasterSettingsReachTheBlockThroughTheRack)
{
    UnitRack rig(44100.0);
    auto* unit = dynamic_cast<PhaserDelay*>(rig.put(0, "Phaser", SlotSettings {0.5}));
    ASSERT_NE(unit, nullptr);
    std::vector<double> left(512, 0.0), right(512, 0.0);
    rig.process(left, right);
    EXPECT_DOUBLE_EQ(unit->phaser()->getResonance(), 0.0);
    EXPECT_DOUBLE_EQ(unit->phaser()->getSweep(), 100.0);
    // Settings arrive as floats, so the expectation widens 0.4f rather than using 0.4, which is a
    // different double. The result is about 1638.4.
    EXPECT_DOUBLE_EQ(unit->phaser()->sineLFO().getStereoOffset(), 8192 * double(0.4f) * 0.5);

    setMasterFloat(rig.map(), "PhaserResonance", 1.0f);
    setMasterFloat(rig.map(), "PhaserSweep", 0.25f);
    setMasterFloat(rig.map(), "PhaserDepth", 0.75f);
    // The three settings take effect during this block, and taking them must not allocate or free
    // memory.
    EXPECT_TRUE(rig.process(left, right).none());
    EXPECT_DOUBLE_EQ(unit->phaser()->getResonance(), 1.0);
    EXPECT_DOUBLE_EQ(unit->phaser()->getSweep(), 25.0);
    EXPECT_DOUBLE_EQ(unit->phaser()->getDepth(), double(0.75f));
    EXPECT_DOUBLE_EQ(unit->getWetGain(), 1.6);

    // Full resonance over full-scale noise for five seconds stays bounded, at the top
    // of the band too, where feedback near 1 would run away.
    rig.rack().setParameterKnobValue(0, 0, 1.0);
    Noise noise;
    double loudest = 0.0;
    for (int block = 0; block < 5 * 44100 / 512; ++block) {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = noise.next();
        rig.process(left, right);
        ASSERT_TRUE(allFinite(left) && allFinite(right));
        for (double s : left)
            loudest = std::max(loudest, std::fabs(s));
    }
    EXPECT_LT(loudest, 100.0);
}

TEST(PhaserTest, MasterChangesRacingTheAudioThreadAreTakenThere)
{
    // The master section changes settings on its own thread while the deck plays; the
    // unit takes them on the audio thread, so the block is never written from two.
    UnitRack rig(44100.0);
    auto* unit = dynamic_cast<PhaserDelay*>(rig.put(0, "Phaser", SlotSettings {0.5, true, 0.5}));
    ASSERT_NE(unit, nullptr);
    std::atomic<bool> stop {false};
    std::thread master([&] {
        for (int i = 0; !stop.load(); ++i) {
            setMasterFloat(rig.map(), "PhaserResonance", float(i % 10) / 10.0f);
            setMasterFloat(rig.map(), "PhaserStereoDepth", float(i % 7) / 7.0f);
            std::this_thread::yield();
        }
    });
    Noise noise;
    std::vector<double> left(256), right(256);
    // Collected in a flag rather than asserted inside the loop: a fatal assertion would return
    // while the master thread is still joinable, and destroying it then terminates the process.
    bool finite = true;
    for (int block = 0; block < 300; ++block) {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = noise.next();
        rig.process(left, right);
        finite = finite && allFinite(left) && allFinite(right);
    }
    stop = true;
    master.join();
    EXPECT_TRUE(finite);
    // Set once the other thread has ended, so the value is known; a single block must be enough to
    // pick it up.
    setMasterFloat(rig.map(), "PhaserResonance", 0.3f);
    rig.process(left, right);
    EXPECT_DOUBLE_EQ(unit->phaser()->getResonance(), double(0.3f));
}

TEST(PhaserTest, PlainPhaserLabels)
{
    UnitRack rig(44100.0);
    zem::refptr<Phaser> unit(new Phaser(Deck1, 1, 44100.0, rig.listener()));
    EXPECT_EQ(rig.labels(1).value, "100 Hz");
    unit->setParameterKnobValue(0, 0.5);
    EXPECT_EQ(rig.labels(1).button, "Rate");
    EXPECT_EQ(rig.labels(1).buttonTip, "LFO Rate");
    EXPECT_EQ(rig.labels(1).knob, "Freq");
    // Switching the button turns the same knob from frequency to LFO rate, so its caption, tooltip
    // and value text all change without a block being processed.
    unit->setParameterButtonState(0, true);
    EXPECT_EQ(rig.labels(1).knob, "Rate");
    EXPECT_EQ(rig.labels(1).knobTip, "LFO Rate");
    EXPECT_EQ(rig.labels(1).value, "0.24 Hz");
}

TEST(PhaserTest, UnusableRatesAndKnobsStayFinite)
{
    for (double rate : {0.0, -1.0, std::nan(""), 44100.0}) {
        zem::refptr<TSEPhaser> phaser(new TSEPhaser(rate, nullptr));
        // One block goes through all ten combinations for its rate, so a NaN that entered the
        // filter state at one setting would also show up in the later ones.
        for (bool lfo : {false, true})
            for (double knob : {-5.0, 0.0, 1.0, 9.0, std::nan("")}) {
                phaser->setParametre(knob, lfo, 100.0, 0.5, std::nan(""), knob / 10.0, std::nan(""));
                Noise noise;
                std::vector<double> in(2000), outL(2000), outR(2000);
                for (double& s : in)
                    s = noise.next();
                phaser->Traitement(in.data(), in.data(), outL.data(), outR.data(), 2000);
                EXPECT_TRUE(allFinite(outL) && allFinite(outR)) << rate << " Hz, knob " << knob;
                // Written as a negated comparison so that a NaN rate counts as unusable too; rate
                // <= 0.0 would be false for it.
                if (!(rate > 0.0)) {
                    EXPECT_EQ(outL, in) << "an unusable rate passes the input";
                }
            }
    }
}

} // namespace PhaserTest_cpp
