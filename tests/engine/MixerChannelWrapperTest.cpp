// The mixer channel's command object on a render device: knob positions to decibels for
// the gain and the equaliser, every command on its own channel only, the effect commands
// that move to the idle thread, and commands after the device has gone.
#include "engine/api/MixerChannelWrapper.h"
#include "engine/deck/SignalPath.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectsRack.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/StubDeckSource.h"
#include "tests/engine/support/TestEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace MixerChannelWrapperTest_cpp {

using namespace enginetest;

constexpr double rate = 44100.0;
// The tests measure levels over one block of this length, which the sine fills with whole periods.
constexpr int bufferSize = 512;
// The third channel is on neither crossfader side: it reaches the master unchanged.
constexpr int channel = 2;
constexpr EffectType reverbType = 1; // "Reverb": the test unit stands in for it

/** A sine of eight periods per block, the same in every block. */
class SineSource : public StubDeckSource
{
public:
    // The position within the block is taken modulo 512, so each block ends where the next begins,
    // without a click, and every block has the same level. Eight periods in 512 frames are about
    // 689 Hz, and the amplitude of 0.25 gives an RMS of about 0.177 at unity gain.
    void process(double* left, double* right, int frames) override
    {
        for (int i = 0; i < frames; ++i, ++m_cursor)
            left[i] = right[i] = 0.25 * std::sin(2.0 * M_PI * 8.0 * double(m_cursor % bufferSize) / bufferSize);
    }

private:
    long m_cursor = 0;
};

/** The sine on the tested channel, silence on the others. */
zem::refptr<SignalPathSource> makeSource(double, EDeck deck, bool, EngineListener*, ChannelDevice*)
{
    // With silence on the other channels, the level of the master is that of the tested channel
    // alone.
    if (deck == channel)
        return zem::refptr<SignalPathSource>(new SineSource);
    return zem::refptr<SignalPathSource>(new StubDeckSource);
}

double decibelsToGain(double dB)
{
    // Amplitude, not power: -20 dB gives 0.1 and 6 dB about 1.995.
    return std::pow(10.0, dB / 20.0);
}

// The fixture renders offline through a whole device and drives one channel through the wrapper,
// so a test can check either the channel's state through path() or the sound through levelAfter().
// The test unit is registered in a factory shared by the whole process, which is why the
// destructor takes it out again.
class MixerChannelWrapperTest : public ::testing::Test
{
protected:
    MixerChannelWrapperTest()
        : r(rate, bufferSize, &makeSource)
        , wrapper(r.device.get(), channel)
    {
        // The loudest gain tested, +18 dB, brings the sine to a peak of nearly 2. An active
        // limiter would bend such levels and the ratios would no longer match the decibels.
        setText(r.map.get(), "/Constants/LimiterActive", "False"); // keeps the master linear
        EffectFactory::registerEffect(reverbType, &createEffectUnit<MultiplyEffect>);
    }
    ~MixerChannelWrapperTest() override { EffectFactory::registerEffect(reverbType, nullptr); }

    // This goes through the device, so it must not be called once a test has released it.
    SignalPath& path(int i) { return *r.device->getSignalPath(EDeck(i)); }

    /** Renders blocks and returns the master's level over the last one. */
    double levelAfter(int blocks)
    {
        // The offset counts from the start of this render: with 3 blocks, frames 1024 to 1535 are
        // measured. At least one block is needed, and the earlier ones give glides and filters
        // time to settle.
        r.render(blocks * bufferSize, bufferSize);
        return r.master.rms(0, (blocks - 1) * bufferSize, bufferSize);
    }

    // The wrapper takes its device from the render, so the render has to be declared first.
    OfflineRender r;
    MixerChannelWrapper wrapper;
};

TEST_F(MixerChannelWrapperTest, EqualiserKnobPositionsBecomeDecibelsOnEachBand)
{
    struct Band
    {
        const char* name;
        void (MixerChannelWrapper::*set)(double);
        double (Equalizer::*get)() const;
    };
    // Setter and getter of a band are paired as member pointers, so a wrapper command wired to the
    // wrong band shows up as a wrong value in the band read back.
    const Band bands[] = {{"low", &MixerChannelWrapper::setEqLowGain, &Equalizer::getLowGain},
                          {"medium", &MixerChannelWrapper::setEqMediumGain, &Equalizer::getMedGain},
                          {"high", &MixerChannelWrapper::setEqHighGain, &Equalizer::getHighGain}};
    struct Point
    {
        double position;
        double dB;
    };
    // Two linear halves: -26 dB to 0 below the centre, 0 to +6 dB above; no clamping.
    const Point points[] = {{0.0, -26.0}, {0.25, -13.0}, {0.5, 0.0}, {0.75, 3.0},
                            {1.0, 6.0},   {-0.5, -52.0}, {1.5, 12.0}};
    // Below the centre a full turn would be 52 dB, above it 12: position 0.25 gives -0.25 * 52 =
    // -13, and 1.5 gives 1.0 * 12 = 12.
    for (const Band& band : bands) {
        for (const Point& point : points) {
            SCOPED_TRACE(testing::Message() << band.name << " band at " << point.position);
            (wrapper.*band.set)(point.position);
            EXPECT_DOUBLE_EQ((path(channel).getEqualizer().*band.get)(), point.dB);
            // The untouched channels must still be flat at 0 dB.
            for (int other : {0, 1, 3})
                EXPECT_EQ((path(other).getEqualizer().*band.get)(), 0.0) << "channel " << other;
        }
    }
}

TEST_F(MixerChannelWrapperTest, GainKnobPositionsScaleTheChannelByTheirDecibels)
{
    // All later levels are divided by this one, which removes the sine's own level and whatever
    // the rest of the path does to it.
    const double unity = levelAfter(20); // the equaliser's filters settled
    ASSERT_GT(unity, 0.1);
    struct Point
    {
        double position;
        double dB;
    };
    // -12 dB to +12 dB over the knob, 0 dB at the centre; no clamping.
    const Point points[] = {{0.0, -12.0}, {0.25, -6.0}, {1.0, 12.0}, {1.25, 18.0}, {0.5, 0.0}, {-0.25, -18.0}};
    // The gain is (position - 0.5) * 24 dB: 0.25 gives -6 dB, a factor of about 0.501, and 1.25
    // gives 18 dB, about 7.94. The points jump up and down, so a gain that added up from call to
    // call would be found.
    for (const Point& point : points) {
        SCOPED_TRACE(testing::Message() << "position " << point.position);
        wrapper.setGain(point.position);
        // The first block glides to the new gain; the next ones hold it.
        EXPECT_NEAR(levelAfter(3) / unity, decibelsToGain(point.dB), 1e-5);
    }
}

// A NaN that got into the gain or a recursive filter would stay in the sound from then on. The
// refused calls must leave the values set before them in force, and each must write its line to
// the log.
TEST_F(MixerChannelWrapperTest, AKnobPositionThatIsNoNumberIsRefusedWithOneLine)
{
    wrapper.setGain(0.25);
    wrapper.setEqHighGain(0.75);
    const double before = levelAfter(20);
    // The capture starts after the two valid commands and so counts only what the refused ones
    // write.
    LogCapture log;
    wrapper.setGain(std::numeric_limits<double>::quiet_NaN());
    wrapper.setEqHighGain(std::numeric_limits<double>::infinity());
    EXPECT_EQ(log.count("MixerChannelWrapper::setGain"), 1);
    EXPECT_EQ(log.count("MixerChannelWrapper::setEqHighGain"), 1);
    // 3 dB is what position 0.75 set earlier; the infinite position has not replaced it.
    EXPECT_EQ(path(channel).getEqualizer().getHighGain(), 3.0);
    const double after = levelAfter(3);
    EXPECT_TRUE(std::isfinite(after));
    EXPECT_NEAR(after, before, 1e-6);
}

TEST_F(MixerChannelWrapperTest, ChannelCommandsReachTheirOwnChannelOnly)
{
    // The default mode is compared with its value at the start, so the test holds whichever mode a
    // rack begins with.
    const bool initialDefaultMode = path(channel).getEffectsRack().defaultMode();
    struct Case
    {
        const char* name;
        std::function<void()> command;
        std::function<bool(SignalPath&)> changed;
    };
    // Each case pairs a command with a check that must be true on the tested channel and false on
    // the rest. Nothing is undone between cases, so a check may look only at what its own command
    // changes. The kill switches need just a deep cut, below -20 dB, not an exact value.
    const Case cases[] = {
        {"setChannelVolume", [&] { wrapper.setChannelVolume(0.3); },
         [](SignalPath& p) { return p.getChannelVolume() == 0.3; }},
        {"activateLineIn", [&] { wrapper.activateLineIn(true); }, [](SignalPath& p) { return p.isLineInActive(); }},
        {"cueSelect", [&] { wrapper.cueSelect(true); }, [](SignalPath& p) { return p.isCueSelected(); }},
        {"setKillLowEq", [&] { wrapper.setKillLowEq(true); },
         [](SignalPath& p) { return p.getEqualizer().getLowGain() < -20.0; }},
        {"setKillMedEq", [&] { wrapper.setKillMedEq(true); },
         [](SignalPath& p) { return p.getEqualizer().getMedGain() < -20.0; }},
        {"setKillHighEq", [&] { wrapper.setKillHighEq(true); },
         [](SignalPath& p) { return p.getEqualizer().getHighGain() < -20.0; }},
        {"setEffectDefaultMode", [&] { wrapper.setEffectDefaultMode(!initialDefaultMode); },
         [&](SignalPath& p) { return p.getEffectsRack().defaultMode() != initialDefaultMode; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.command();
        EXPECT_TRUE(c.changed(path(channel)));
        for (int other : {0, 1, 3})
            EXPECT_FALSE(c.changed(path(other))) << "channel " << other;
    }
}

TEST_F(MixerChannelWrapperTest, MuteSilencesTheChannelAndUnmuteReturnsToItsGain)
{
    wrapper.setGain(0.25);
    const double level = levelAfter(20);
    // The equaliser's filters ring on for a few blocks after the gain has reached 0.
    wrapper.mute(true);
    EXPECT_LT(levelAfter(20), 1e-6);
    // Unmuting has to bring back the -6 dB set before, not unity gain, so the wrapper's gain must
    // survive the mute.
    wrapper.mute(false);
    EXPECT_NEAR(levelAfter(20), level, 1e-6);
}

TEST_F(MixerChannelWrapperTest, EffectCommandsReachTheSlotOfTheChannelsRack)
{
    // Commands given on the test's own thread take effect at once, so the slot can be read without
    // an idle tick.
    wrapper.setEffect(1, "Reverb");
    wrapper.setEffectParameterKnobValue(1, 0, 0.7);
    wrapper.setEffectParameterButtonState(1, 0, true);
    wrapper.setEffectExtraParameterValue(1, 0.4);
    wrapper.setEffectSendLevel(1, 0.6);
    wrapper.setEffectSendMode(1, true);
    wrapper.setEnableEffect(1, true);
    wrapper.bypassEffects(true);

    const EffectsRack::EffectSlot slot = path(channel).getEffectsRack().slotValues(1);
    // An empty slot ends the test here, as its other values would say nothing about the effect.
    ASSERT_TRUE(slot.effect);
    EXPECT_EQ(slot.knobValue, 0.7);
    EXPECT_TRUE(slot.buttonState);
    EXPECT_EQ(slot.extraParameterValue, 0.4);
    EXPECT_EQ(slot.sendLevel, 0.6);
    EXPECT_TRUE(slot.sendMode);
    EXPECT_TRUE(slot.enabled);
    EXPECT_TRUE(slot.bypassed);
    for (int other : {0, 1, 3})
        EXPECT_FALSE(path(other).getEffectsRack().slotValues(1).effect) << "channel " << other;
    // Slot 0 is looked at as well, since a slot index off by one would otherwise go unseen.
    EXPECT_FALSE(path(channel).getEffectsRack().slotValues(0).effect) << "slot 0";

    wrapper.setEffect(1, nullptr);
    EXPECT_FALSE(path(channel).getEffectsRack().slotValues(1).effect) << "no name empties the slot";
}

TEST_F(MixerChannelWrapperTest, RackSendLevelBlendsTheDrySignalWithTheRacks)
{
    // A send unit doubling its input, added to the signal: the rack gives three times it.
    wrapper.setEffect(0, "Reverb");
    wrapper.setEffectParameterKnobValue(0, 0, 1.0);
    wrapper.setEffectSendMode(0, true);
    wrapper.setEffectSendLevel(0, 1.0);
    wrapper.setEnableEffect(0, true);
    // At 0 the rack is not heard, yet the 200 blocks, about 2.3 s, let the unit's glides run out,
    // so the wet level can be read after only 3 blocks.
    wrapper.setEffectRackSendLevel(0.0);
    const double dry = levelAfter(200); // the unit's glides settled
    wrapper.setEffectRackSendLevel(1.0);
    const double wet = levelAfter(3);
    // The blend is linear between the dry level 1 and the rack's 3, so halfway gives 1 + 0.5 * 2 =
    // 2.
    wrapper.setEffectRackSendLevel(0.5);
    const double half = levelAfter(3);
    EXPECT_NEAR(wet / dry, 3.0, 1e-4);
    EXPECT_NEAR(half / dry, 2.0, 1e-4);
}

TEST_F(MixerChannelWrapperTest, EffectChangesFromAnotherThreadWaitForTheIdleTick)
{
    std::thread controller([&] {
        wrapper.setEffect(2, "Reverb");
        wrapper.setEffectSendMode(2, true);
        wrapper.setEnableEffect(2, true);
    });
    // The join makes sure all three commands have been given before the slot is read, so an empty
    // slot means they are waiting and not merely late.
    controller.join();
    EXPECT_FALSE(path(channel).getEffectsRack().slotValues(2).effect) << "not before the idle tick";

    // Running the timer here is the idle tick: it carries out all the waiting commands in one go.
    r.timer->process();
    const EffectsRack::EffectSlot slot = path(channel).getEffectsRack().slotValues(2);
    ASSERT_TRUE(slot.effect);
    EXPECT_TRUE(slot.sendMode);
    EXPECT_TRUE(slot.enabled) << "in the order they were given";
}

TEST_F(MixerChannelWrapperTest, CommandsAfterTheDeviceHasGoneDoNothing)
{
    // The wrapper outlives the device it was built on, so every command has to notice that the
    // device is gone before it touches a channel.
    r.device = nullptr;
    wrapper.setGain(0.2);
    wrapper.setChannelVolume(0.2);
    wrapper.activateLineIn(true);
    wrapper.cueSelect(true);
    wrapper.mute(true);
    wrapper.setEqLowGain(0.2);
    wrapper.setEqMediumGain(0.2);
    wrapper.setEqHighGain(0.2);
    wrapper.setKillLowEq(true);
    wrapper.setKillMedEq(true);
    wrapper.setKillHighEq(true);
    wrapper.setEffect(0, "Reverb");
    wrapper.setEffectParameterKnobValue(0, 0, 0.2);
    wrapper.setEffectParameterButtonState(0, 0, true);
    wrapper.setEffectExtraParameterValue(0, 0.2);
    wrapper.setEffectSendLevel(0, 0.2);
    wrapper.setEffectRackSendLevel(0.2);
    wrapper.setEnableEffect(0, true);
    wrapper.setEffectSendMode(0, true);
    wrapper.setEffectRackSendMode(true);
    wrapper.setEffectDefaultMode(true);
    wrapper.bypassEffects(true);
    // No state is left to compare, so the test passes by getting here without a crash.
    SUCCEED() << "nothing reached a device that no longer exists";
}

} // namespace MixerChannelWrapperTest_cpp
