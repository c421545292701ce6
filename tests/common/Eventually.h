#pragma once
// Waiting, off the GUI thread, for what another thread brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

/** Polls the condition until it holds; false when it did not come within a patience meant
    for a loaded machine. */
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration patience = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testsupport
