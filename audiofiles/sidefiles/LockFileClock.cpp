/*
 * Supplies the clock for lock waits: an atomic pointer holds the installed one, and a static
 * system clock serves while that is null.
 */
#include "audiofiles/sidefiles/LockFileClock.h"

#include <atomic>

namespace {

class SystemClock : public LockFileClock
{
public:
    juce::int64 milliseconds() override { return juce::int64(juce::Time::getMillisecondCounterHiRes()); }
    void sleep(int milliseconds) override { juce::Thread::sleep(milliseconds); }
};

SystemClock g_systemClock;
std::atomic<LockFileClock*> g_installed {nullptr};

} // namespace

LockFileClock& LockFileClock::current()
{
    // Pairs with the release in install, so another thread sees the clock fully built.
    LockFileClock* clock = g_installed.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : g_systemClock;
}

void LockFileClock::install(LockFileClock* clock)
{
    g_installed.store(clock, std::memory_order_release);
}
