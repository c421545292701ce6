#pragma once
// Runs a piece of code the way the audio callback would: on its own thread,
// marked as the real-time thread, with the allocation counter armed there.
#include "tests/common/AllocationCounter.h"
#include "foundation/thread/RealTimeThread.h"

#include <thread>
#include <utility>

namespace testsupport {

/** Runs f on a new thread marked real-time and returns what that thread
    allocated and freed meanwhile. The thread is joined before returning. */
template <typename F>
AllocationCounter::Counts runOnRealTimeThread(F&& f)
{
    AllocationCounter::Counts counts;
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        AllocationCounter::Scope scope;
        f();
        counts = scope.finish();
    });
    audio.join();
    return counts;
}

} // namespace testsupport
