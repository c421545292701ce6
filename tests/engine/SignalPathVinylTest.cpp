// Vinyl control of the deck channel: mode switches, the idle reports, the render rule
// without time-code input, skip and needle detection, and the time-code helpers.
#include "engine/deck/SignalPath.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/base/RetireList.h"
#include "tests/common/AllocationCounter.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"
#include "tests/engine/support/StubDeckSource.h"
#include "tests/engine/support/SignalPathProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace SignalPathVinylTest_cpp {

// Drives a real SignalPath between a fake deck source below and a recording observer above, and
// checks what the path hands down as speeds and modes and what it reports up through the
// EngineListener. The tests pass null time-code inputs to process() and plant the measured speed
// or the time-code position through SignalPathProbe instead. Timers are also run by hand, so no
// test waits for real time. build() has to come before any use of m_path or m_source and may be
// repeated within a test. The observer outlives such a rebuild, so a test that builds again must
// clear old records itself.
constexpr int frames = 256;

/** Counts the speed calls and control modes the channel hands to its deck. */
class SpeedSource : public enginetest::StubDeckSource
{
public:
    void process(double* left, double* right, int n) override
    {
        // A constant non-zero level makes silence in the output the channel's own doing: the muted
        // checks want less than 1e-20, the audible one more than 0.1.
        for (int i = 0; i < n; ++i)
            left[i] = right[i] = 0.5;
    }
    bool isPlaying() const override { return playing; }
    // Keeps the value only; the three flags are dropped, so no expectation here can depend on
    // them.
    void setSpeed(double speed, bool, bool, bool) override { speeds.push_back(speed); }
    void setSpeedNotLocally(double speed) override { normalSpeeds.push_back(speed); }
    void setControlMode(EControlMode mode) override { modes.push_back(mode); }

    // Set by the test alone: neither speed call changes it, so the fake never starts or stops by
    // itself.
    bool playing = false;
    std::vector<double> speeds, normalSpeeds;
    std::vector<EControlMode> modes;
};

/** Keeps the vinyl reports. */
class VinylObserver : public EngineObserver
{
public:
    void setRelativeVinylMode(int, bool on) override { relative.push_back(on); }
    void setVinylSpeed(int, double speed) override { vinylSpeeds.push_back(speed); }
    void setVinylSpeed(int, void*, double speed, double normal) override { smoothed.push_back({speed, normal}); }
    void setNeedleState(int, bool down) override { needle.push_back(down); }
    void skipProtection(int) override { ++skips; }
    void timecodeInfo(int channel, double speed, double position, double) override
    {
        // One row per report: channel, speed, position. The fourth argument is not kept.
        infos.push_back({double(channel), speed, position});
    }
    void relativeSpeedMeasurementFailed(int) override { ++failures; }

    std::vector<bool> relative, needle;
    std::vector<double> vinylSpeeds;
    // Pairs of the smoothed speed and the normal speed sent along with it.
    std::vector<std::pair<double, double>> smoothed;
    std::vector<std::vector<double>> infos;
    int skips = 0, failures = 0;
};

class SignalPathVinylTest : public ::testing::Test
{
protected:
    SignalPathVinylTest()
        : m_map(enginetest::makeStateMap())
    {
        // Listener and timer are built on this same map, after the properties have been registered
        // in it.
        enginetest::registerMasterProperties(m_map.get());
        m_listener = new EngineListener(m_map.get());
        m_listener->addObserver(&m_observer);
        m_timer = new PellorTimer(m_map.get());
    }
    ~SignalPathVinylTest() override
    {
        // The path goes first, while the listener and timer it was given still exist. Members are
        // destroyed in reverse order of declaration, so m_observer would die before m_listener; it
        // is therefore taken off the listener here.
        m_path.reset();
        m_listener->removeObserver(&m_observer);
        zem::RetireList::releaseRetired();
    }

    /** Builds the channel of deck 1; withSource false makes one without a deck source. */
    void build(bool withSource = true)
    {
        // The path gets its source from this factory. Every call with withSource true makes a
        // fresh fake and points m_source at it, so records read through m_source belong to the
        // newest source only.
        m_path = new SignalPath(Deck1, m_listener.get(), nullptr, nullptr, m_timer.get(),
                                [this, withSource](double, EDeck, bool, EngineListener*, ChannelDevice*) {
                                    if (!withSource)
                                        return zem::refptr<SignalPathSource>();
                                    m_source = new SpeedSource();
                                    return zem::refptr<SignalPathSource>(m_source.get());
                                });
        m_path->setBufferSize(frames);
        m_path->setOutputSampleRate(44100.0);
    }

    /** One block without time-code input; returns the left output. */
    std::vector<double> block()
    {
        // Starts from a non-zero level, so a silent result means that the path overwrote the
        // buffer.
        std::vector<double> l(frames, 0.25), r(frames, 0.25);
        m_path->process(l.data(), r.data(), nullptr, nullptr, frames);
        return l;
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<PellorTimer> m_timer;
    VinylObserver m_observer;
    zem::refptr<SpeedSource> m_source;
    zem::refptr<SignalPath> m_path;
};

TEST_F(SignalPathVinylTest, WithoutInputTheDeckIsSilentAndSetToSpeedOneOnceWithoutAllocating)
{
    build();
    SignalPathProbe::setMaster(*m_path, true);
    m_path->setVinylControlMode(true, false, false);
    ASSERT_TRUE(m_path->isVinylControlled());
    m_source->speeds.reserve(8); // the fake's own records must not count as the block's
    m_source->normalSpeeds.reserve(8);

    std::vector<double> l(frames, 0.25), r(frames, 0.25);
    // Three blocks, because the two speed calls must happen in the first one and not be repeated
    // in the next. The left buffer is refilled each time, or the silence of the block before would
    // satisfy the check.
    for (int i = 0; i < 3; ++i) {
        std::fill(l.begin(), l.end(), 0.25);
        EXPECT_NO_ALLOCATION(m_path->process(l.data(), r.data(), nullptr, nullptr, frames));
        for (double v : l)
            ASSERT_LT(std::abs(v), 1e-20);
    }
    EXPECT_EQ(m_source->speeds, std::vector<double> {1.0});
    EXPECT_EQ(m_source->normalSpeeds, std::vector<double> {1.0});
    EXPECT_FALSE(m_path->isPlaying()); // the record does not turn

    // Off again: the deck plays its track once more.
    m_path->setVinylControlMode(false, false, false);
    EXPECT_GT(block()[10], 0.1);
}

TEST_F(SignalPathVinylTest, OnAndOffWithoutInputLeavesTheSpeedAndReportsNoVinylSpeed)
{
    // Both states of the source are tried: with no measured speed, switching off must leave the
    // deck's speed alone whether or not it was playing.
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing);
        build();
        m_source->playing = playing;
        m_path->wantsTimeCodeInfo(true);
        m_path->setTimecodeChannel(3);
        m_path->setVinylControlMode(true, false, false);
        m_path->idle();
        m_path->idle();
        m_path->setVinylControlMode(false, false, false);
        m_path->idle();
        EXPECT_TRUE(m_source->speeds.empty());
        EXPECT_TRUE(m_source->normalSpeeds.empty());
        EXPECT_TRUE(m_observer.vinylSpeeds.empty());
        EXPECT_TRUE(m_observer.smoothed.empty());
        // The time-code info goes out only while under vinyl control: twice.
        ASSERT_EQ(m_observer.infos.size(), 2u);
        EXPECT_EQ(m_observer.infos[0], (std::vector<double> {3.0, 0.0, -1.0}));
        // The observer survives the rebuild in the next pass, where the count of two starts again
        // from zero.
        m_observer.infos.clear();
    }
}

TEST_F(SignalPathVinylTest, IdleReportsAndSmoothsTheMeasuredSpeed)
{
    build();
    m_path->setVinylControlMode(true, false, false);
    SignalPathProbe::setMeasuredSpeed(*m_path, 1.5);
    m_path->idle();
    m_path->idle();
    // The plain report only when the value changes; the smoothed one every tick.
    EXPECT_EQ(m_observer.vinylSpeeds, std::vector<double> {1.5});
    ASSERT_EQ(m_observer.smoothed.size(), 2u);
    // Each tick moves the smoothed value 3% of the way to the measured one, starting at 1.0: with
    // 1.5 measured it goes to 1.015 and then to 1.02955.
    const double first = 1.0 - 0.03 * (1.0 - 1.5);
    EXPECT_NEAR(m_observer.smoothed[0].first, first, 1e-6);
    EXPECT_NEAR(m_observer.smoothed[1].first, first - 0.03 * (first - 1.5), 1e-6);
    EXPECT_DOUBLE_EQ(m_observer.smoothed[0].second, 1.0);
    // The fake's own playing flag is still false: under vinyl control the answer follows the
    // measured speed.
    EXPECT_TRUE(m_path->isPlaying());
    EXPECT_DOUBLE_EQ(m_path->getSpeed(), 1.5);

    // A stopped record resets the smoothing and reports the stop once.
    SignalPathProbe::setMeasuredSpeed(*m_path, 0.0);
    m_path->idle();
    EXPECT_EQ(m_observer.vinylSpeeds, (std::vector<double> {1.5, 0.0}));
    EXPECT_DOUBLE_EQ(SignalPathProbe::smoothed(*m_path), 1.0);
}

TEST_F(SignalPathVinylTest, SwitchingOffWhileTheRecordTurnsKeepsItsSpeed)
{
    build();
    m_source->playing = true;
    m_path->setVinylControlMode(true, false, false);
    SignalPathProbe::setMeasuredSpeed(*m_path, 1.2);
    m_path->setVinylControlMode(false, false, false);
    // The record's speed goes to the source through both speed calls, once each. In the on-and-off
    // test above no speed was measured, and there neither call is made.
    EXPECT_EQ(m_source->normalSpeeds, std::vector<double> {1.2});
    EXPECT_EQ(m_source->speeds, std::vector<double> {1.2});
}

TEST_F(SignalPathVinylTest, ForcedOnRecopiesTheNormalSpeed)
{
    build();
    SignalPathProbe::setMaster(*m_path, true);
    m_path->setVinylControlMode(true, false, false);
    block(); // the render rule makes 1.0 the normal speed
    SignalPathProbe::setMeasuredSpeed(*m_path, 2.0);
    m_path->idle();
    // Guards the rest of the test: had the tick not moved the value away from 1.0, the final check
    // would pass without any copying.
    ASSERT_NE(SignalPathProbe::smoothed(*m_path), 1.0);
    m_path->setVinylControlMode(true, false, false); // unforced: nothing
    EXPECT_NE(SignalPathProbe::smoothed(*m_path), 1.0);
    // The second argument forces the switch although the mode is already on, and that puts the
    // smoothed value back to the normal speed of 1.0.
    m_path->setVinylControlMode(true, true, false);
    EXPECT_DOUBLE_EQ(SignalPathProbe::smoothed(*m_path), 1.0);
}

TEST_F(SignalPathVinylTest, RelativeModeSwitches)
{
    build(false);
    m_path->setRelativeVynilControl(true);
    EXPECT_TRUE(m_path->isRelativeVinyl());
    // Drops whatever switching on reported, so that the empty check below speaks only for the
    // refused switch.
    m_observer.relative.clear();
    m_path->setRelativeVynilControl(false); // without a deck source: nothing
    EXPECT_TRUE(m_path->isRelativeVinyl());
    EXPECT_TRUE(m_observer.relative.empty());

    build();
    m_path->setRelativeVynilControl(true);
    m_path->setRelativeVynilControl(true); // unchanged: no report
    m_path->setRelativeVynilControl(false);
    EXPECT_EQ(m_observer.relative, (std::vector<bool> {true, false}));
}

TEST_F(SignalPathVinylTest, ControlModeAndVinylStateReachEveryNewSource)
{
    build();
    m_source->modes.clear();
    m_path->zem_setControlMode(ControlNormal); // stored already: nothing
    EXPECT_TRUE(m_source->modes.empty());
    // Unlike the zem_ variant above, this call passes the mode on even when it is the stored one.
    m_path->setControlMode(ControlNormal);
    EXPECT_EQ(m_source->modes.size(), 1u);
    m_path->zem_setControlMode(ControlCDJ);
    EXPECT_EQ(m_source->modes.back(), ControlCDJ);

    m_path->setVinylControlMode(true, false, false);
    m_path->resetDeckSource(false);
    EXPECT_TRUE(m_path->isVinylControlled());
    // Stops the test here if there are no modes, since back() on an empty vector is undefined.
    ASSERT_FALSE(m_source->modes.empty());
    EXPECT_EQ(m_source->modes.back(), ControlCDJ);
    EXPECT_LT(std::abs(block()[0]), 1e-20); // the new deck is silent too
}

TEST_F(SignalPathVinylTest, NeedleDetection)
{
    build();
    struct Case
    {
        // Passed one by one as the first argument of needleUpDetection; the second is 0.0
        // throughout.
        std::vector<double> readings;
        int counter;
        bool up;
    };
    // A sudden loss counts as a lift, a fading signal does not. Three readings of 0.3 leave the
    // counter at 6 and the 0.0 after them is a lift; three of 0.2 bring it to 12 and the same 0.0
    // is not. In the last case the 0.9 leaves no count, so the drop is a lift again.
    const Case cases[] = {
        {{0.05}, 0, false},
        {{0.8, 0.6}, 1, false},
        {{0.3, 0.3, 0.3, 0.0}, 6, true},
        {{0.2, 0.2, 0.2, 0.0}, 12, false},
        {{0.6, 0.9, 0.0}, 0, true},
    };
    for (const Case& c : cases) {
        // A fresh path for each case, so that counter, state and timer do not carry over.
        build();
        for (double q : c.readings)
            m_path->needleUpDetection(q, 0.0);
        EXPECT_EQ(SignalPathProbe::needleCounter(*m_path), c.counter);
        EXPECT_EQ(SignalPathProbe::needleUp(*m_path), c.up);
        EXPECT_EQ(SignalPathProbe::needleTimer(*m_path).isArmed(), c.up);
    }

    // Up, then a good reading before the timer ends: down again.
    m_observer.needle.clear();
    // Continues on the path of the last case, which ended with the needle up and the timer armed.
    // Another case put at the end of the table must leave the same state.
    m_path->needleUpDetection(0.9, 0.0);
    EXPECT_EQ(m_observer.needle, std::vector<bool> {true});
    EXPECT_FALSE(SignalPathProbe::needleTimer(*m_path).isArmed());

    // Up until the timer ends: reported lifted once.
    m_path->needleUpDetection(0.0, 0.0);
    // Refers to a timer inside the current path, so build() must not be called while it is in use.
    SkipProtectionTimer& timer = SignalPathProbe::needleTimer(*m_path);
    EXPECT_DOUBLE_EQ(timer.getDuration(), 0.4);
    timer.timeUpdate(timer.getDeadline() - 0.01, 0.01, nullptr); // not yet
    SignalPathProbe::expire(timer);
    SignalPathProbe::expire(timer); // spent
    EXPECT_EQ(m_observer.needle, (std::vector<bool> {true, false}));
    m_path->needleDown();
    EXPECT_EQ(m_observer.needle, (std::vector<bool> {true, false, true}));
    m_path->needleDown(); // already down
    EXPECT_EQ(m_observer.needle.size(), 3u);
}

TEST_F(SignalPathVinylTest, SkipFarAwayIsConfirmedAndReported)
{
    build();
    m_path->setRelativeVynilControl(false);
    SignalPathProbe::setMeasuredSpeed(*m_path, 1.0);
    SignalPathProbe::setTimeCodePosition(*m_path, 1000.0);

    // Measured from the planted 1000: a step of 100 passes, while the 4000 to position 5000 below
    // raises the suspicion.
    m_path->skipDetection(1.0, 1100.0); // a small step: no skip
    EXPECT_FALSE(SignalPathProbe::skipSuspected(*m_path));
    m_path->skipDetection(1.0, 5000.0);
    EXPECT_TRUE(SignalPathProbe::skipSuspected(*m_path));
    EXPECT_TRUE(SignalPathProbe::skipTimer(*m_path).isArmed());
    EXPECT_TRUE(m_path->isRelativeVinyl()); // forced relative, silently
    EXPECT_TRUE(m_observer.relative.empty());

    // The planted position is still 1000, far from the 5000 of the suspected skip, and so the
    // expiry confirms it. In the next test the position is 5100 at this point and the path waits
    // instead.
    SignalPathProbe::expire(SignalPathProbe::skipTimer(*m_path)); // the record stays far away
    EXPECT_TRUE(SignalPathProbe::skipConfirmed(*m_path));
    // The timer only sets the confirmed flag; this next call uses it up, and relative mode stays
    // on.
    m_path->skipDetection(1.0, 1000.0);
    EXPECT_EQ(m_observer.skips, 1);
    EXPECT_FALSE(SignalPathProbe::skipConfirmed(*m_path));
    EXPECT_TRUE(m_path->isRelativeVinyl());
}

TEST_F(SignalPathVinylTest, SkipBackNearbyWaitsThenRestoresTheRelativeFlag)
{
    // Waiting can end in two ways, a second expiry or a reading close to the skip, and both must
    // give the same result.
    for (bool expiresAgain : {false, true}) {
        SCOPED_TRACE(expiresAgain);
        build();
        SignalPathProbe::setMeasuredSpeed(*m_path, 1.0);
        SignalPathProbe::setTimeCodePosition(*m_path, 1000.0);
        m_path->skipDetection(1.0, 5000.0);
        SignalPathProbe::setTimeCodePosition(*m_path, 5100.0); // the code went on near the skip
        SignalPathProbe::expire(SignalPathProbe::skipTimer(*m_path));
        EXPECT_TRUE(SignalPathProbe::waiting(*m_path));
        EXPECT_FALSE(SignalPathProbe::skipConfirmed(*m_path));

        if (expiresAgain) {
            // The first expiry has used the timer up, so it is armed again by hand before it can
            // expire a second time.
            SignalPathProbe::skipTimer(*m_path).arm(false);
            SignalPathProbe::expire(SignalPathProbe::skipTimer(*m_path));
        } else {
            m_path->skipDetection(1.0, 5100.0);
        }
        EXPECT_FALSE(SignalPathProbe::waiting(*m_path));
        EXPECT_FALSE(m_path->isRelativeVinyl());
        // Forcing relative mode on was silent, but taking it back is reported, so a single false
        // arrives without a true before it.
        EXPECT_EQ(m_observer.relative, std::vector<bool> {false});
        EXPECT_EQ(m_observer.skips, 0);
        m_observer.relative.clear();
    }
}

TEST_F(SignalPathVinylTest, TimeCodePositionsUnwrapAndDropTheLeadIn)
{
    build();
    // A lead-in of 2 takes off three units of 155, 465 in all.
    m_path->zem_setLeadIn(2);
    bool out = true;
    // 70000 lies beyond the range of 65535: less one range it is 4465, and less the lead-in 4000.
    // The path remembers that it wrapped, so the order of the next two calls matters.
    EXPECT_DOUBLE_EQ(m_path->correctTimeCodePosition(false, 70000.0, out), 4465.0 - 155.0 * 3);
    EXPECT_FALSE(out);
    EXPECT_TRUE(SignalPathProbe::timeCodeWrapped(*m_path));
    // After the wrap a position near the top of the range counts as lying before the start: it is
    // held at 0, less the lead-in, and flagged as out.
    EXPECT_DOUBLE_EQ(m_path->correctTimeCodePosition(false, 64000.0, out), 0.0 - 155.0 * 3);
    EXPECT_TRUE(out);
    // A low position ends the wrapped state; 1000 becomes 535.
    EXPECT_DOUBLE_EQ(m_path->correctTimeCodePosition(false, 1000.0, out), 1000.0 - 155.0 * 3);
    EXPECT_FALSE(out);
    EXPECT_FALSE(SignalPathProbe::timeCodeWrapped(*m_path));

    // Several ranges away, an exact multiple, and no position at all: no hang.
    EXPECT_DOUBLE_EQ(m_path->correctTimeCodePosition(false, 3.0 * 65535.0 + 10.0, out), 10.0 - 465.0);
    // An exact multiple comes down to 65535, not to 0.
    EXPECT_DOUBLE_EQ(m_path->correctTimeCodePosition(false, 2.0 * 65535.0, out), 65535.0 - 465.0);
    // Doubles near 1e15 are 0.125 apart, so the reduction may round; hence the tolerance of 1.0.
    EXPECT_NEAR(m_path->correctTimeCodePosition(false, 1e15, out), std::fmod(1e15, 65535.0) - 465.0, 1.0);
    // Taking ranges off infinity would never bring it down. Only the flag is checked, not the
    // returned value.
    m_path->correctTimeCodePosition(false, std::numeric_limits<double>::infinity(), out);
    EXPECT_TRUE(out);
}

TEST_F(SignalPathVinylTest, ConstantSpeedAgainstTheReference)
{
    build();
    SignalPathProbe::setReferenceSpeeds(*m_path, 1.0, 1.0);
    struct Case
    {
        double speed, x;
        bool constant;
    };
    // The tolerance depends on x. At 0.2 only slow speeds fail, since even 3.0 passes; at 1.0 the
    // upper limit lies between 1.08 and 1.12; at 3.0 both 1.08 and 0.949 are already too far off.
    // A speed of 0 is not constant.
    const Case cases[] = {{0.0, 0.0, false}, {0.95, 0.2, true},  {3.0, 0.2, true},   {0.93, 0.2, false},
                          {1.08, 1.0, true}, {1.12, 1.0, false}, {1.08, 3.0, false}, {0.949, 3.0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(m_path->constantSpeed(c.speed, c.x), c.constant) << c.speed << " " << c.x;
    // With the second reference at 2.0, a speed of 2.0 passes at x = 3.0, where 1.08 failed
    // against 1.0.
    SignalPathProbe::setReferenceSpeeds(*m_path, 1.0, 2.0);
    EXPECT_TRUE(m_path->constantSpeed(2.0, 3.0));

    m_path->setVinylControlMode(true, false, true);
    m_path->deactivateRelativeSpeed();
    EXPECT_EQ(m_observer.failures, 1);
    EXPECT_TRUE(m_path->constantSpeed(1.0, 3.0)); // reference back to 1
}

TEST_F(SignalPathVinylTest, TestSignalFollowsTheGivenSpeed)
{
    build();
    // 86.1328125 is 44100 / 512, so one unit of time code stands for 512 frames and the position
    // becomes 44100.
    m_path->__testTimeCodeSignal_setTimeCode(86.1328125, 2.0);
    EXPECT_DOUBLE_EQ(SignalPathProbe::testPosition(*m_path), 44100.0);
    EXPECT_EQ(m_path->__testTimeCodeSignal_timePasses(100), 100);
    // 100 frames at speed 2.0 move the position by 200.
    EXPECT_DOUBLE_EQ(SignalPathProbe::testPosition(*m_path), 44300.0);
    // Asks for 44250, only 50 from the current 44300, so the position stays. The new speed is
    // taken all the same: the next 100 frames add 100, not 200.
    m_path->__testTimeCodeSignal_setTimeCode(44250.0 / 44100.0 * 86.1328125, 1.0); // within 100: kept
    EXPECT_DOUBLE_EQ(SignalPathProbe::testPosition(*m_path), 44300.0);
    m_path->__testTimeCodeSignal_timePasses(100);
    EXPECT_DOUBLE_EQ(SignalPathProbe::testPosition(*m_path), 44400.0);
    m_path->__testTimeCodeSignal_setTimeCode(86.1328125, 1.0); // 300 away: taken
    EXPECT_DOUBLE_EQ(SignalPathProbe::testPosition(*m_path), 44100.0);
}

} // namespace SignalPathVinylTest_cpp
