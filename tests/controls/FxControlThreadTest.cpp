// The effect slots driven from another thread, as a mapped controller's worker drives
// them: an effect choice waits for the idle thread, every other control acts at once on
// the worker, and delay taps from the worker meet the idle thread's ticks.
#include "tests/controls/support/EffectRackHarness.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace FxControlThreadTest_cpp {

using namespace controlstest;

constexpr int deck = 0;

/** Notes the threads a property's changes arrive on. */
class ThreadRecorder : public Property::Observer
{
public:
    void stateChanged(Property*) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_threads.push_back(QThread::currentThread());
    }
    std::vector<QThread*> threads() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_threads;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_threads.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<QThread*> m_threads;
};

TEST(FxControlThreadTest, AnEffectChosenOnAnotherThreadIsHandledAtTheNextIdleTick)
{
    EffectRackHarness r(1);
    ThreadRecorder mixChanges;
    r.slotProperty(deck, 0, "Mix")->addObserver(&mixChanges);
    mixChanges.clear();

    std::thread worker([&] {
        r.chooseEffect(deck, 0, "Brake");
        r.setKnob(deck, 1, "Mix", 0.5f);
    });
    worker.join();
    EXPECT_EQ(r.effectName(deck, 0), "Brake");
    EXPECT_EQ(r.engineEffect(deck, 0), "") << "not yet";
    EXPECT_FALSE(r.editable(deck, 0, "Mix"));
    EXPECT_TRUE(mixChanges.threads().empty());
    EXPECT_DOUBLE_EQ(r.engineSlot(deck, 1).sendLevel, 0.5) << "other controls act on the worker";

    r.idle();
    EXPECT_EQ(r.engineEffect(deck, 0), "Brake");
    EXPECT_TRUE(r.engineSlot(deck, 0).enabled);
    EXPECT_FLOAT_EQ(r.knob(deck, 0, "Mix"), 1.0f);
    EXPECT_TRUE(r.editable(deck, 0, "Mix"));
    ASSERT_FALSE(mixChanges.threads().empty());
    for (QThread* thread : mixChanges.threads())
        EXPECT_EQ(thread, QThread::currentThread()) << "the preset is written on the idle thread";
    r.slotProperty(deck, 0, "Mix")->removeObserver(&mixChanges);
}

TEST(FxControlThreadTest, AChoicePostedForASlotThatIsGoneByTheTickIsDropped)
{
    EffectRackHarness r(1);
    std::thread worker([&] { r.chooseEffect(deck, 2, "Reverb"); });
    worker.join();
    r.slotControls[deck][2] = nullptr;
    r.idle();
    EXPECT_EQ(r.engineEffect(deck, 2), "");
}

TEST(FxControlThreadTest, DelayTapsFromAWorkerMeetTheIdleTicks)
{
    EffectRackHarness r(1);
    r.chooseEffect(deck, 0, "Delay");
    std::atomic<bool> done {false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            r.pressButton(deck, 0);
        done = true;
    });
    // The idle thread ticks meanwhile, each tick a few milliseconds of engine time.
    while (!done)
        r.advanceClock(0.004);
    worker.join();
    const double sent = r.engineSlot(deck, 0).extraParameterValue;
    EXPECT_GE(sent, 0.0);
    EXPECT_LE(sent, 1000.0);

    // Whatever the race left armed expires; then a pair of taps measures again.
    r.advanceClock(2.0);
    r.pressButton(deck, 0);
    r.advanceClock(0.5);
    r.pressButton(deck, 0);
    // The taps are measured on an engine clock that the ticks above summed step by
    // step, so half a second reads exact only to the rounding of that sum.
    EXPECT_NEAR(r.engineSlot(deck, 0).extraParameterValue, 500.0, 1e-6);
}

} // namespace FxControlThreadTest_cpp
