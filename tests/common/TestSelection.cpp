/*
 * Builds a GoogleTest filter from a file stem: it walks the registered tests, compares the stem of
 * each test's source path with the one asked for and joins the matching names. Without a stem, or
 * with a filter other than * already set, the filter stays as it was.
 */
#include "tests/common/TestSelection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace testsupport {

namespace {

constexpr const char* kOption = "--zorvane_test_file=";

/** The file name of a path without folder and extension ("a/b/CueTest.cpp": "CueTest"). */
std::string stemOf(const char* path)
{
    std::string name(path);
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool isSourceFile(const char* path)
{
    const std::size_t length = std::strlen(path);
    // More than four characters leaves something before the extension and keeps path + length - 4
    // inside the string.
    return length > 4 && std::strcmp(path + length - 4, ".cpp") == 0;
}

} // namespace

bool selectTestsOfFile(int argc, char** argv)
{
    std::string stem;
    for (int i = 1; i < argc; ++i) {
        // When the option is given twice, the last one counts.
        if (std::strncmp(argv[i], kOption, std::strlen(kOption)) == 0)
            stem = argv[i] + std::strlen(kOption);
    }
    if (stem.empty() || std::string(GTEST_FLAG_GET(filter)) != "*")
        return true;

    std::string filter;
    const ::testing::UnitTest& unitTest = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unitTest.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unitTest.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            // This comes before the stem comparison, so one test from a header can stop the run
            // whichever file was named.
            if (!isSourceFile(test.file())) {
                std::fprintf(stderr, "%s.%s is defined in %s, not in a test file: it cannot be run by file\n",
                             test.test_suite_name(), test.name(), test.file());
                return false;
            }
            if (stemOf(test.file()) != stem)
                continue;
            // Patterns are separated by colons: two matches give "Suite.A:Suite.B".
            if (!filter.empty())
                filter += ':';
            filter += test.test_suite_name();
            filter += '.';
            filter += test.name();
        }
    }
    if (filter.empty()) {
        std::fprintf(stderr, "No tests of %s.cpp in this program\n", stem.c_str());
        return false;
    }
    GTEST_FLAG_SET(filter, filter);
    return true;
}

} // namespace testsupport
