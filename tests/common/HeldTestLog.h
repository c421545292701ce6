#pragma once
// A passing test's log is noise that buries the lines of a failing one in a long run's
// output: what the code logs while a test runs is held and printed only if the test fails.

namespace testsupport {

/**
    From now on Qt's debug and info messages are held per test and written to stderr
    after the test's result only when it failed (the last kHeldLines of them). Warnings
    and worse, and messages outside a test, are written at once. Call after InitGoogleTest; a handler
    installed later (LogCapture) still sees every message while it is installed.
*/
void holdLogUntilFailure();

/** How many of a failing test's last log lines are written. */
constexpr int kHeldLines = 400;

} // namespace testsupport
