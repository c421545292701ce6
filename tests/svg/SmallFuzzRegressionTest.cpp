// Files the small SVG reader's fuzz harness found faults with
// (tests/fuzz/regressions/svg_small/), read and drawn again.
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/fuzz/targets/SvgSmallTarget.h"

#include <gtest/gtest.h>

namespace SmallFuzzRegressionTest_cpp {

TEST(SmallFuzzRegressionTest, SavedFilesLoadAndDraw)
{
    ZORVANE_SAVED_INPUTS(inputs, "svg_small")
    for (const auto& input : inputs) {
        const auto scratch = fuzztargets::regressionScratch("svg_small");
        const fuzztargets::SvgSmallOutcome outcome = fuzztargets::runSvgSmall(input.second, scratch->path());
        EXPECT_TRUE(outcome.opened) << qPrintable(input.first);
        EXPECT_EQ(outcome.rooted, outcome.nodes > 0) << qPrintable(input.first);
    }
}

} // namespace SmallFuzzRegressionTest_cpp
