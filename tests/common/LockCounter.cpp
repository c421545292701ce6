#include "tests/common/LockCounter.h"

#include <atomic>

namespace {
// Plain thread-locals of trivial type: the stand-ins may run before anything else of
// the program is set up, and reading these needs nothing.
thread_local bool t_armed = false;
thread_local int t_locks = 0;

std::atomic<bool> g_hooked {false};
} // namespace

bool LockCounter::available()
{
    return ZORVANE_LOCK_COUNTER_HOOKS != 0 && g_hooked.load();
}

void LockCounter::arm()
{
    t_locks = 0;
    t_armed = true;
}

int LockCounter::disarm()
{
    t_armed = false;
    return t_locks;
}

void LockCounter::count() noexcept
{
    if (t_armed)
        ++t_locks;
}

bool LockCounter::hooked() noexcept
{
    g_hooked.store(true);
    return true;
}
