// The beat-reverse unit: created by name with its labels and value texts, the previous
// beat played backwards (with and without align), the countdown after enabling, the
// fall back to the dry sound when the deck stops, and processing (an enable included)
// free of allocation. Finite output over every signal and rate: EffectUnitsTableTest.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/BeatReverse.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace BeatReverseTest_cpp {

using namespace enginetest;

using BeatReverseProbe = OpenUnit<BeatReverse>; // processing without the base's level ramp

/** Normalised correlation of two equally long runs. */
double correlation(const double* a, const double* b, int n)
{
    // A single pass gathers the cross product and both energies. The result lies between -1 and 1,
    // and scaling either run by a positive gain does not change it.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // A silent run yields 0 instead of a division by zero, so a unit that outputs nothing fails a
    // check for high correlation.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

class BeatReverseTest : public EffectUnitFixture
{
protected:
    /** Plays in (both channels) through the unit as the rack does, a bar phase per block
        moving with the tempo from startPhase (or standing still from frame stopAt on). */
    static std::vector<double> play(BeatReverseProbe& unit, const std::vector<double>& in, double rate, double bpm,
                                    double startPhase, int stopAt = -1)
    {
        const int block = 256;
        std::vector<double> out(in.size()), right(in.size());
        // Four beats make a bar: at 120 bpm and 44100 Hz this is 1/88200, so a beat of 22050
        // frames moves the phase by 0.25.
        const double barsPerFrame = bpm / (60.0 * 4.0 * rate);
        for (int done = 0; done < int(in.size()); done += block) {
            const int n = std::min(block, int(in.size()) - done);
            // From stopAt on, every block gets the same position, which is how the unit sees a
            // stopped deck. With stopAt 88200, the block at 88320 is given the phase of frame
            // 88200, and the block at 88576 is the first to repeat it.
            const int at = stopAt >= 0 ? std::min(done, stopAt) : done;
            unit.setTempo(bpm);
            // The fmod keeps the phase below 1 as the run passes from one bar into the next.
            unit.setBarPhase(std::fmod(startPhase + at * barsPerFrame, 1.0));
            // Both channels get the same input; the right output is dropped, so callers judge the
            // left one only.
            unit.processImp(in.data() + done, in.data() + done, out.data() + done, right.data() + done, n);
        }
        return out;
    }
};

TEST_F(BeatReverseTest, IsCreatedByNameThroughTheRackWithItsLabels)
{
    EffectsRack rack(Deck2, m_listener.get(), nullptr, nullptr);
    // Drops what building the rack recorded, so the list below holds only the calls setEffect
    // caused, in order.
    m_recorder.clear();
    rack.setEffect(0, "Beat-Reverse");
    ASSERT_NE(dynamic_cast<BeatReverse*>(rack.slotValues(0).effect.get()), nullptr);
    const std::vector<std::string> labels = recordedCalls("setParameter");
    EXPECT_EQ(labels,
              (std::vector<std::string> {
                  "setParameterKnobLabel(1, 0, \"\")",
                  "setParameterButtonLabel(1, 0, \"\")",
                  "setParameterButtonLabel(1, 0, \"HPF\")",
                  "setParameterButtonToolTip(1, 0, \"Highpass\")",
                  "setParameterKnobLabel(1, 0, \"Align\")",
                  "setParameterKnobToolTip(1, 0, \"Align\")",
                  "setParameterKnobValueLabel(1, 0, \"0 %\")",
              }));
}

TEST_F(BeatReverseTest, KnobAndButtonSetAlignFilterAndText)
{
    struct Case
    {
        double knob;
        bool button;
        const char* label;
        double coefficient;
    };
    // The coefficient expected below depends on the button alone: 8000/48000 when pressed, about
    // 0.005 of that when not. The long factor is 0.005 as a float widened to double; a plain 0.005
    // would miss the tolerance of EXPECT_DOUBLE_EQ. The 0.999 case shows that the text cuts off
    // the fraction: 99.9 reads "99 %".
    const double base = 8000.0 / 48000.0;
    const Case cases[] = {
        {0.0, false, "0 %", base * 0.004999999888241291},
        {0.5, false, "50 %", base * 0.004999999888241291},
        {0.999, true, "99 %", base},
        {1.0, true, "100 %", base},
    };
    for (const Case& c : cases) {
        zem::refptr<BeatReverseProbe> unit(new BeatReverseProbe(Deck1, 0, 48000.0, m_listener.get()));
        unit->setParameterButtonState(0, c.button);
        // Set after the button, so the last value label recorded is the one for the knob.
        unit->setParameterKnobValue(0, c.knob);
        EXPECT_EQ(lastValueLabel(), "setParameterKnobValueLabel(0, 0, \"" + std::string(c.label) + "\")");
        EXPECT_DOUBLE_EQ(unit->block()->getCoefficient(), c.coefficient) << c.knob;
    }
    zem::refptr<BeatReverseProbe> unit(new BeatReverseProbe(Deck1, 0, 44100.0, m_listener.get()));
    unit->setTempo(120.0);
    EXPECT_DOUBLE_EQ(unit->block()->getBeatStep(), 1.0 / 22050.0);
    // A tempo of zero or below must leave the last valid step in place: 120 bpm at 44100 Hz is
    // 22050 frames a beat, hence still 1/22050.
    unit->setTempo(0.0);
    unit->setTempo(-5.0);
    EXPECT_DOUBLE_EQ(unit->block()->getBeatStep(), 1.0 / 22050.0);
}

TEST_F(BeatReverseTest, EachBeatPlaysThePreviousBeatBackwards)
{
    struct Case
    {
        double rate;
        double align;
    };
    for (const Case c : {Case {44100.0, 0.0}, Case {48000.0, 0.5}, Case {96000.0, 0.25}}) {
        zem::refptr<BeatReverseProbe> unit(new BeatReverseProbe(Deck1, 0, c.rate, m_listener.get()));
        unit->setSendLevel(1.0);
        unit->setParameterKnobValue(0, c.align);
        unit->setEnabled(true);
        const double bpm = 120.0;
        const int beat = int(c.rate * 60.0 / bpm);
        std::vector<double> in(std::size_t(beat * 7));
        // The fixed seed repeats the same noise on every run. Noise hardly correlates with itself
        // at another offset, so a high correlation pins down which frames were played.
        std::uint32_t state = 99;
        for (double& x : in)
            x = noise(state);
        const std::vector<double> out = play(*unit, in, c.rate, bpm, 0.0);
        ASSERT_EQ(unit->block()->getState(), BeatReverseImp::Reversing);

        // Beats 3 to 5: the middle of beat k mirrors the audio before its start, align back.
        const int back = int(c.align * beat);
        for (int k = 3; k <= 5; ++k) {
            const int w = k * beat;
            // Compares from 5 % to 85 % of the beat, leaving out the frames around its boundaries:
            // at 22050 frames a beat, 17640 frames from 1102 on.
            const int first = beat / 20, count = beat * 8 / 10;
            std::vector<double> mirrored(static_cast<std::size_t>(count));
            double best = 0.0;
            for (int shift = -3; shift <= 3; ++shift) { // the boundary may fall a frame either way
                // The input index falls as j rises. At 44100 Hz, beat 3 and shift 0, output frame
                // 67252 is compared with input frame 65048, each 1102 frames from the boundary at
                // 66150.
                for (int j = 0; j < count; ++j)
                    mirrored[std::size_t(j)] = in[std::size_t(w + shift - back - (first + j))];
                best = std::max(best, correlation(out.data() + w + first, mirrored.data(), count));
            }
            EXPECT_GT(best, 0.99) << "rate " << c.rate << " align " << c.align << " beat " << k;
            // The dry signal must be gone too; fabs also catches it with its sign flipped.
            EXPECT_LT(std::fabs(correlation(out.data() + w + first, in.data() + w + first, count)), 0.05);
        }
    }
}

TEST_F(BeatReverseTest, OutputIsDryUntilTheCountdownHasPassed)
{
    zem::refptr<BeatReverseProbe> unit(new BeatReverseProbe(Deck1, 0, 44100.0, m_listener.get()));
    unit->setSendLevel(1.0);
    unit->setParameterKnobValue(0, 0.5);
    unit->setEnabled(true);
    std::vector<double> in(22050 * 4);
    std::uint32_t state = 3;
    for (double& x : in)
        x = noise(state);
    // First bar phase at 0.1: a beat position of 0.4, so the countdown is 0.6 + 1 + 0.5 beats.
    const std::vector<double> out = play(*unit, in, 44100.0, 120.0, 0.1);
    // The beat is 0.4 over, so 0.6 remains of it; one whole beat and the align of 0.5 follow. That
    // makes 2.1 beats, about frame 46305.
    const int countdownEnd = int(2.1 * 22050);
    // Dry means bit for bit here, hence the exact comparison. The last 256 frames before the end
    // are left out because the phase reaches the unit only once per block.
    for (int i = 0; i < countdownEnd - 256; ++i)
        ASSERT_EQ(out[std::size_t(i)], in[std::size_t(i)]) << i;
    // Counts frames instead of demanding that each one differ, since two noise samples can happen
    // to lie close together. About 40900 frames are looked at.
    int differing = 0;
    for (std::size_t i = std::size_t(countdownEnd + 1000); i < out.size(); ++i)
        differing += std::fabs(out[i] - in[i]) > 0.01;
    EXPECT_GT(differing, 10000);
}

TEST_F(BeatReverseTest, AStoppedDeckFadesBackToTheDrySound)
{
    zem::refptr<BeatReverseProbe> unit(new BeatReverseProbe(Deck1, 0, 44100.0, m_listener.get()));
    unit->setSendLevel(1.0);
    unit->setEnabled(true);
    std::vector<double> in(22050 * 6);
    std::uint32_t state = 5;
    for (double& x : in)
        x = noise(state);
    const int stopAt = 22050 * 4;
    const std::vector<double> out = play(*unit, in, 44100.0, 120.0, 0.0, stopAt);
    EXPECT_TRUE(unit->block()->isFrozen());
    // Shows that the unit was still altering the sound shortly before the stop; without this, a
    // unit that never left the dry sound would pass the loop below.
    EXPECT_GT(std::fabs(out[std::size_t(stopAt - 3000)] - in[std::size_t(stopAt - 3000)]), 1e-3);
    // Allows one block for the standing phase to arrive and 3000 frames for the fade, so the check
    // starts at frame 91456. The tolerance leaves room for a tiny remainder of the fade.
    for (std::size_t i = std::size_t(stopAt + 256 + 3000); i < out.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-6) << i;
}

TEST_F(BeatReverseTest, ProcessingAndAPreparedEnableAllocateNothing)
{
    // The plain unit instead of the probe, so the base's level ramp is part of what is measured.
    zem::refptr<BeatReverse> unit(new BeatReverse(Deck1, 0, 48000.0, m_listener.get()));
    unit->setSendLevel(1.0);
    const AllocationCounter::Counts counts = preparedEnableAllocations(*unit, 48000.0);
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    // Runs after the counts were taken, so nothing it allocates or frees can enter them.
    m_timer->process();
}

} // namespace BeatReverseTest_cpp
