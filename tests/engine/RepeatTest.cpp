// The repeat unit: created by name with its labels and value texts, the loop of the
// knob's length from the last grid point (at several rates), the fades in and out, the
// capture button, tempo following once the longest loop is recorded, the constants
// (refused when they cannot make a buffer, taken at the next update, capacity only at
// a new rate), re-rates from another thread, and processing (a prepared re-rate
// included) free of allocation. Finite output over every signal and rate:
// EffectUnitsTableTest.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/EffectsRack.h"
#include "engine/effects/Repeat.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace RepeatTest_cpp {

using namespace enginetest;

using RepeatProbe = OpenUnit<Repeat>; // processing without the base's level ramp

// Tests that switch the unit between two calls of play do it at multiples of this, such as 44032 =
// 172 * 256. The scratch channel in play is this long, so a block may be shorter but not longer.
constexpr int kBlock = 256;

// Shared ground for the tests: play runs a ramp through the unit block by block, and since a ramp
// frame's value is its own index, an output value names the input frame it was taken from.
class RepeatTest : public EffectUnitFixture
{
protected:
    RepeatTest()
    {
        // Set in the constructor, so the values stand before a test builds a unit. With 2 and 256
        // the knob runs from two bars down to 1/1024 of a bar, and 16 puts the grid points a
        // sixteenth of a bar apart.
        setConstant("AdditionalGainRepeat", "1.0");
        setConstant("RepeatMaxLoopSize", "2");
        setConstant("RepeatMinLoopSize", "256");
        setConstant("RepeatLoopStartSync", "16");
    }

    /** Plays frames [from, to) of in through the unit as the rack does: tempo and the
        bar phase of the block's first frame (the deck at bar phase 0 at frame 0), then
        the block; writes the left output into out. */
    static void play(RepeatProbe& unit, const std::vector<double>& in, std::vector<double>& out, int from, int to,
                     double rate, double bpm)
    {
        // Takes the right output and is overwritten by the next block; the tests that use play
        // check the left channel.
        std::vector<double> right(kBlock);
        // Four beats to the bar: at 120 bpm and 44100 Hz a bar is 88200 frames, so a frame
        // advances the phase by 1/88200.
        const double barsPerFrame = bpm / (60.0 * 4.0 * rate);
        // done is a position in the whole signal, so a second call that starts where the first
        // ended continues both the sound and the bar phase. Both in and out must hold at least to
        // frames.
        for (int done = from; done < to; done += kBlock) {
            const int n = std::min(kBlock, to - done);
            unit.setTempo(bpm);
            unit.setBarPhase(std::fmod(done * barsPerFrame, 1.0));
            unit.processImp(in.data() + done, in.data() + done, out.data() + done, right.data(), n);
        }
    }

    /** A frame ramp: each frame tells where it came from. */
    static std::vector<double> ramp(int frames)
    {
        // Whole numbers of this size are exact in a double, so looped frames can be compared with
        // EXPECT_EQ, without a tolerance.
        std::vector<double> in(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = double(i);
        return in;
    }
};

TEST_F(RepeatTest, IsCreatedByNameThroughTheRackWithItsLabels)
{
    EffectsRack rack(Deck1, m_listener.get(), nullptr, nullptr);
    // Drops what building the rack has recorded, so the list below holds the calls made by
    // setEffect.
    m_recorder.clear();
    rack.setEffect(0, "Repeat");
    ASSERT_NE(dynamic_cast<Repeat*>(rack.slotValues(0).effect.get()), nullptr);
    const std::vector<std::string> labels = recordedCalls("setParameter");
    // The vectors are compared whole: a missing, repeated or reordered call fails too. The empty
    // labels come before the unit's own, and the value text of the knob's starting position comes
    // last.
    EXPECT_EQ(labels,
              (std::vector<std::string> {
                  "setParameterKnobLabel(0, 0, \"\")",
                  "setParameterButtonLabel(0, 0, \"\")",
                  "setParameterKnobLabel(0, 0, \"Size\")",
                  "setParameterKnobToolTip(0, 0, \"Size\")",
                  "setParameterButtonLabel(0, 0, \"Capture\")",
                  "setParameterButtonToolTip(0, 0, \"Capture\")",
                  "setParameterKnobValueLabel(0, 0, \"2 bars\")",
              }));
}

TEST_F(RepeatTest, KnobSetsTheLoopLengthInMusicalDivisions)
{
    struct Case
    {
        double knob;
        const char* text;
        // A bar is 88200 frames here and lengths are cut to whole frames: a sixteenth is 5512.5
        // and becomes 5512.
        double frames; // at 120 bpm and 44100 Hz
        const char* shuffleText;
        // Two thirds of the straight length from the quarter note down, 22050 becoming 14700;
        // whole and half notes and longer keep their straight length.
        double shuffleFrames;
    };
    // Up to 0.62 the knob steps through note values, beyond that it glides. The text then shows a
    // whole divisor while the length follows the exact one: 88200 / 163 would give 541 frames, not
    // 539.
    const Case cases[] = {
        {0.0, "2 bars", 176400, "2 bars", 176400}, {0.05, "2 bars", 176400, "2 bars", 176400},
        {0.1, "1/1", 88200, "1/1", 88200},         {0.2, "1/2", 44100, "1/2", 44100},
        {0.3, "1/4", 22050, "1/4T", 14700},        {0.4, "1/8", 11025, "1/8T", 7350},
        {0.5, "1/16", 5512, "1/16T", 3675},        {0.6, "1/32", 2756, "1/32T", 1837},
        {0.62, "1/32", 2756, "1/32T", 1837},       {0.63, "1/34", 2594, "1/34T", 1729},
        {0.8, "1/163", 539, "1/163T", 359},        {1.0, "1/1024", 86, "1/1024T", 57},
    };
    for (const bool shuffle : {false, true}) {
        zem::refptr<RepeatProbe> unit(new RepeatProbe(Deck2, 1, 44100.0, m_listener.get(), shuffle));
        unit->setEnabled(true);
        unit->setTempo(120.0);
        for (const Case& c : cases) {
            unit->setParameterKnobValue(0, c.knob);
            const std::string text = shuffle ? c.shuffleText : c.text;
            EXPECT_EQ(lastValueLabel(), "setParameterKnobValueLabel(1, 1, \"" + text + "\")") << c.knob;
            EXPECT_EQ(unit->getLoopLength(), shuffle ? c.shuffleFrames : c.frames) << c.knob << " " << shuffle;
            // The longest loop is two bars, 2 * 88200 frames, whatever the knob and the shuffle
            // mode say.
            EXPECT_EQ(unit->getMaximumLoopLength(), 176400.0);
        }
    }
}

TEST_F(RepeatTest, LoopsTheKnobsLengthFromTheLastGridPoint)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        zem::refptr<RepeatProbe> unit(new RepeatProbe(Deck1, 0, rate, m_listener.get(), false));
        unit->setParameterKnobValue(0, 0.5); // a sixteenth note
        const int frames = int(rate * 4);
        const std::vector<double> in = ramp(frames);
        std::vector<double> out(in.size());

        // Enabled once before, so that the grid clock runs while the unit is off.
        unit->setEnabled(true);
        // The integer division comes first and rounds one second down to whole blocks: 44100 / 256
        // * 256 is 44032.
        play(*unit, in, out, 0, int(rate) / kBlock * kBlock, rate, 120.0);
        unit->setEnabled(false);
        // At 44100 Hz this is frame 101376, between two grid points. The loop therefore has to
        // begin with sound that came in while the unit was off.
        const int enableAt = int(rate * 2.3) / kBlock * kBlock;
        play(*unit, in, out, int(rate) / kBlock * kBlock, enableAt, rate, 120.0);
        unit->setEnabled(true);
        play(*unit, in, out, enableAt, frames, rate, 120.0);

        // At 120 bpm a bar lasts two seconds and its sixteenth 0.125 s, which is rate / 8 frames.
        const double sixteenth = rate / 8.0;
        const double loop = std::floor(sixteenth);
        ASSERT_EQ(unit->getLoopLength(), loop);
        // Frame 101376 lies 18.39 sixteenths in, so the last grid point is 18 * 5512.5 = 99225.
        // The ceiling matters when that product is not whole.
        const double grid = std::ceil(std::floor(enableAt / sixteenth) * sixteenth);
        EXPECT_EQ(out[std::size_t(enableAt)], in[std::size_t(enableAt)]) << "the live sound goes on at the enable";

        // Clean frames (not inside a crossfade) repeat with the loop's period, within the
        // sixteenth that began at the last grid point.
        const int first = enableAt + int(rate / 100), last = int(out.size()) - int(loop) - 1;
        // Inside one pass of the loop the ramp climbs by exactly 1 per frame; a crossfade mixes
        // two places of the ramp while their weights change, which gives another slope. Needs t of
        // at least 1.
        auto clean = [&](int t) { return out[std::size_t(t)] - out[std::size_t(t - 1)] == 1.0; };
        int periodic = 0;
        double lowest = out[std::size_t(first)], highest = lowest;
        for (int t = first; t < last; ++t) {
            if (!clean(t))
                continue;
            lowest = std::min(lowest, out[std::size_t(t)]);
            highest = std::max(highest, out[std::size_t(t)]);
            // A frame whose counterpart one loop later falls into a crossfade is passed over, not
            // counted as a failure.
            if (clean(t + int(loop))) {
                ASSERT_EQ(out[std::size_t(t + int(loop))], out[std::size_t(t)]) << "rate " << rate << " frame " << t;
                ++periodic;
            }
        }
        // Keeps the loop above from passing on a handful of frames. A 1 ms fade in a loop of 125
        // ms costs under one percent of the frames, so nine tenths leaves ample room.
        EXPECT_GT(periodic, (last - first) * 9 / 10) << rate;
        // The loop's first frames lie inside the 1 ms wrap crossfade.
        EXPECT_NEAR(lowest, grid + rate / 1000.0 + 1.5, 2.0) << rate;
        // At 44100 Hz the loop covers frames 99225 to 104736, so the highest clean value must lie
        // within 2 of 99225 + 5512 = 104737.
        EXPECT_NEAR(highest, grid + loop, 2.0) << rate;
    }
}

TEST_F(RepeatTest, DisablingFadesBackToTheLiveSoundWithinOneMillisecond)
{
    zem::refptr<RepeatProbe> unit(new RepeatProbe(Deck1, 0, 44100.0, m_listener.get(), false));
    unit->setParameterKnobValue(0, 0.4);
    const std::vector<double> in = ramp(44100 * 2);
    std::vector<double> out(in.size());
    unit->setEnabled(true);
    play(*unit, in, out, 0, 44032, 44100.0, 120.0);
    EXPECT_EQ(unit->getState(), Repeat::Repeating);
    unit->setEnabled(false);
    // The state changes in setEnabled itself, before another block is processed; the blocks that
    // follow carry it from Resuming to Inactive.
    EXPECT_EQ(unit->getState(), Repeat::Resuming);
    play(*unit, in, out, 44032, int(in.size()), 44100.0, 120.0);
    EXPECT_EQ(unit->getState(), Repeat::Inactive);
    // The first frame after the disable still carries loop sound: the return is a fade, not a cut.
    EXPECT_NE(out[44032], in[44032]);
    // One millisecond is 44.1 frames, so from the 45th frame on the output must equal the input
    // exactly.
    for (std::size_t i = 44032 + 45; i < out.size(); ++i)
        ASSERT_EQ(out[i], in[i]) << i;

    // The next enable captures anew.
    unit->setEnabled(true);
    EXPECT_EQ(unit->getState(), Repeat::Starting);
}

TEST_F(RepeatTest, TheButtonCapturesOnlyWhilePressedAndEnabled)
{
    zem::refptr<RepeatProbe> unit(new RepeatProbe(Deck1, 0, 44100.0, m_listener.get(), false));
    const std::vector<double> in = ramp(44100);
    std::vector<double> out(in.size());
    unit->setParameterButtonState(0, true);
    EXPECT_EQ(unit->getState(), Repeat::Inactive) << "pressed while disabled";
    unit->setParameterButtonState(0, false);
    unit->setEnabled(true);
    unit->setTempo(120.0);
    play(*unit, in, out, 0, 22016, 44100.0, 120.0);
    EXPECT_EQ(unit->getState(), Repeat::Repeating);
    unit->setParameterButtonState(0, false);
    EXPECT_EQ(unit->getState(), Repeat::Repeating) << "released";
    // A press during a running loop begins a new capture at once, at the tempo set last, without a
    // disable in between.
    unit->setParameterButtonState(0, true);
    EXPECT_EQ(unit->getState(), Repeat::Starting) << "pressed while enabled";
    EXPECT_EQ(unit->getCapturedTempo(), 120.0);
    // Frame 22016 lies about 5478 frames after the grid point at 3 * 5512.5 = 16537.5. That
    // stretch counts as recorded already, so the position need not be 0 but stays below one
    // sixteenth.
    EXPECT_LT(unit->getWritePosition(), 5513.0) << "the new loop starts at the last grid point";
}

TEST_F(RepeatTest, FollowsTheTempoOnceTheLongestLoopIsRecorded)
{
    zem::refptr<RepeatProbe> unit(new RepeatProbe(Deck1, 0, 44100.0, m_listener.get(), false));
    unit->setParameterKnobValue(0, 0.5);
    const std::vector<double> in = ramp(44100 * 6);
    std::vector<double> out(in.size());
    unit->setEnabled(true);
    // Two seconds are 88200 frames, half of the longest loop of 176400, so the tempo change below
    // must leave the play rate alone.
    play(*unit, in, out, 0, 44100 * 2, 44100.0, 120.0);
    unit->setTempo(126.0);
    EXPECT_EQ(unit->getPlayRate(), 1.0) << "two bars are not recorded yet";
    play(*unit, in, out, 44100 * 2, 44100 * 5, 44100.0, 120.0);
    EXPECT_GE(unit->getWritePosition(), unit->getMaximumLoopLength());
    unit->setTempo(126.0);
    // The new tempo over the captured one: 126 / 120.
    EXPECT_DOUBLE_EQ(unit->getPlayRate(), 1.05);
    EXPECT_EQ(unit->getLoopLength(), 5512.0) << "lengths stay counted at the captured tempo";
    play(*unit, in, out, 44100 * 5, 44100 * 6, 44100.0, 126.0);
    // At a rate of 1.05 reads fall between frames, so exact values are not compared. The bounds
    // still catch sound from outside the recording: no value may be negative or newer than the
    // frame being played.
    for (std::size_t i = 44100 * 5; i < out.size(); ++i)
        ASSERT_TRUE(out[i] >= 0.0 && out[i] <= double(i)) << i;
}

TEST_F(RepeatTest, ConstantsThatCannotMakeABufferAreRefused)
{
    // Has to exist before the unit, whose constructor reports the refused values.
    LogCapture log;
    setConstant("RepeatMaxLoopSize", "0");
    setConstant("RepeatMinLoopSize", "-4");
    setConstant("RepeatLoopStartSync", "0");
    zem::refptr<RepeatProbe> unit(new RepeatProbe(Deck1, 0, 44100.0, m_listener.get(), false));
    EXPECT_EQ(log.count("RepeatMaxLoopSize"), 1);
    EXPECT_EQ(log.count("RepeatMinLoopSize"), 1);
    EXPECT_EQ(log.count("RepeatLoopStartSync"), 1);
    // The same capacity as with the fixture's value of 2: sixteen seconds for each bar of the
    // longest loop, 1411200 frames.
    EXPECT_EQ(unit->getLoopCapacity(), 16 * 44100 * 2);

    // A later bad value is refused as well; the unit keeps working.
    auto* translator =
        dynamic_cast<StringTranslator*>(m_map->getProperty("/Constants/RepeatMaxLoopSize")->translator());
    ASSERT_NE(translator, nullptr);
    translator->setString(QString("-1"));
    // The refusal is logged when the value is set, before the rate change that would use it.
    EXPECT_EQ(log.count("RepeatMaxLoopSize"), 2);
    unit->setSampleRate(48000.0);
    EXPECT_EQ(unit->getLoopCapacity(), 16 * 48000 * 2);

    // Built before the rate is known: buffers of one frame, never an empty ring.
    zem::refptr<RepeatProbe> early(new RepeatProbe(Deck1, 0, 0.0, m_listener.get(), false));
    EXPECT_EQ(early->getLoopCapacity(), 1);
    EXPECT_EQ(early->getPreBufferCapacity(), 1);
    const std::vector<double> in = ramp(4096);
    std::vector<double> out(in.size());
    early->setEnabled(true);
    // The 1.0 is for play, which divides by its rate; the unit itself still has rate 0. Blocks of
    // 256 frames here pass through buffers of a single frame.
    play(*early, in, out, 0, 4096, 1.0, 120.0);
    for (double v : out)
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(RepeatTest, CapacityChangesOnlyWithTheRateAndAlwaysFitsTheBuffers)
{
    zem::refptr<RepeatProbe> unit(new RepeatProbe(Deck1, 0, 44100.0, m_listener.get(), false));
    auto* translator =
        dynamic_cast<StringTranslator*>(m_map->getProperty("/Constants/RepeatMaxLoopSize")->translator());
    ASSERT_NE(translator, nullptr);
    translator->setString(QString("0.0625")); // a sixteenth of a bar: one second of buffer per rate
    EXPECT_EQ(unit->getLoopCapacity(), 16 * 44100 * 2) << "not before the rate changes";
    unit->setParameterKnobValue(0, 0.0);
    EXPECT_STREQ(unit->getValueText(), "1/16") << "the text follows at the next update";

    unit->setSampleRate(48000.0);
    // Sixteen seconds a bar times 0.0625 bar is one second, 48000 frames.
    EXPECT_EQ(unit->getLoopCapacity(), 48000);
    translator->setString(QString("2"));
    unit->setSampleRate(48000.0); // the same rate keeps the buffers and their capacity
    EXPECT_EQ(unit->getLoopCapacity(), 48000);

    // Recording fills the whole buffer and playback wraps at its end, inside the arrays.
    unit->setParameterKnobValue(0, 0.0);
    const std::vector<double> in = ramp(48000 * 3);
    std::vector<double> out(in.size());
    unit->setEnabled(true);
    // At 60 bpm two bars are 384000 frames, eight times the buffer, and the three seconds of input
    // overrun it as well. The capacity has to limit the loop here, not the musical length.
    play(*unit, in, out, 0, int(in.size()), 48000.0, 60.0);
    EXPECT_GE(unit->getWritePosition(), 48000.0);
    for (double v : out)
        ASSERT_TRUE(v >= 0.0 && v < double(in.size()));

    // The rack may store a rate right before an enable; the enable re-rates the buffers.
    unit->setEnabled(false);
    unit->storeSampleRate(44100.0);
    unit->setEnabled(true);
    // The constant went back to 2 earlier, but takes effect on the capacity here, with the new
    // rate.
    EXPECT_EQ(unit->getLoopCapacity(), 16 * 44100 * 2);
    EXPECT_EQ(unit->getPreBufferCapacity(), 44100);
}

TEST_F(RepeatTest, ARerateFromAnotherThreadNeverStopsTheAudioThread)
{
    zem::refptr<RepeatProbe> unit(new RepeatProbe(Deck1, 0, 44100.0, m_listener.get(), false));
    unit->setParameterKnobValue(0, 0.5);
    unit->setEnabled(true);
    std::atomic<bool> done {false};
    std::thread writer([&] {
        // Six changes, the last one with an odd i, so the unit ends at 44100 Hz; the capacity
        // check after the join relies on that.
        for (int i = 0; i < 6; ++i)
            unit->setSampleRate(i % 2 == 0 ? 48000.0 : 44100.0);
        unit->setSchaffelMode(true);
        done = true;
    });
    std::vector<double> in(kBlock), left(kBlock), right(kBlock);
    std::uint32_t state = 1;
    bool finite = true;
    testsupport::runOnRealTimeThread([&] {
        // Runs at least 200 blocks and goes on until the writer is through, so the last re-rate
        // and the mode change also meet a processing thread.
        for (int b = 0; b < 200 || !done.load(); ++b) {
            for (double& x : in)
                x = noise(state);
            unit->processImp(in.data(), in.data(), left.data(), right.data(), kBlock);
            for (double v : left)
                finite = finite && std::isfinite(v);
        }
    });
    writer.join();
    EXPECT_TRUE(finite);
    // One more block with the writer finished, so the capacity is read after processing has had a
    // chance to take up the last re-rate.
    unit->processImp(in.data(), in.data(), left.data(), right.data(), kBlock);
    EXPECT_EQ(unit->getLoopCapacity(), 16 * 44100 * 2);
    zem::RetireList::releaseRetired();
}

TEST_F(RepeatTest, ProcessingAndAPreparedRerateAllocateNothing)
{
    // The plain class, not the probe: process is called as a whole, so the base's level ramp is
    // measured too.
    zem::refptr<Repeat> unit(new Repeat(Deck1, 0, 44100.0, m_listener.get(), false));
    unit->setSendLevel(1.0);
    EXPECT_EQ(unit->prepareState(44100.0), nullptr) << "the buffers in use fit";
    // Built before the counting starts, so its allocations stay out of the measured part. This
    // reference keeps the state alive while the unit is handed the bare pointer.
    const zem::refptr<Effect::PreparedState> prepared = unit->prepareState(48000.0);
    ASSERT_NE(prepared, nullptr);
    std::vector<double> left(512, 0.5), right(512, -0.5);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        for (int b = 0; b < 400; ++b) {
            if (b == 200) {
                // The offer has to stand before the rate changes, or the new buffers would not be
                // at hand; it is withdrawn right after, so no later change meets it.
                unit->offerPreparedState(prepared.get());
                unit->setSampleRate(48000.0);
                unit->offerPreparedState(nullptr);
            }
            if (b == 120)
                unit->setSchaffelMode(true);
            // On for 70 blocks, off for 30. The re-rate at block 200 thus finds the unit disabled,
            // and the same pass enables it again on the new buffers.
            unit->setEnabled(b % 100 < 70);
            unit->setTempo(120.0 + b % 7);
            unit->setParameterKnobValue(0, (b % 10) / 10.0);
            unit->setParameterButtonState(0, b % 9 == 0);
            unit->setBarPhase(std::fmod(b * 0.01, 1.0));
            unit->process(left.data(), right.data(), 512, false);
        }
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    // Shows that the re-rate really happened inside the measured run: 1536000 frames, where 44100
    // Hz gives 1411200.
    EXPECT_EQ(unit->getLoopCapacity(), 16 * 48000 * 2);
    m_timer->process();
    zem::RetireList::releaseRetired();
}

} // namespace RepeatTest_cpp
