#pragma once
// One test program holds the tests of a whole folder (one link instead of one per
// file); ctest still runs each file's tests on their own, in a process of their own.

namespace testsupport {

/**
    Keeps the run to the tests written in one source file when the command line
    names it: --zorvane_test_file=<file name without extension> sets GoogleTest's
    filter to that file's tests. An explicit --gtest_filter (or GTEST_FILTER) wins,
    as death tests re-run the program with one. Call after InitGoogleTest.

    Returns false, having said why on stderr, when the named file has no tests here
    or a test cannot be told apart by its file (a test defined in a header).
*/
bool selectTestsOfFile(int argc, char** argv);

} // namespace testsupport
