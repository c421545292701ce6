// Key/value files fed the inputs their fuzz harness found faults with
// (tests/fuzz/regressions/key_value/).
#include "tests/fuzz/targets/KeyValueTarget.h"
#include "tests/fuzz/targets/SavedInputs.h"

#include <gtest/gtest.h>

namespace FuzzRegressionTest_cpp {

// Whatever the lines hold, loading and saving must both succeed, and the colour keys found may not
// outnumber the scheme keys.
TEST(FuzzRegressionTest, KeyValueFilesLoadWhateverTheirLines)
{
    ZORVANE_SAVED_INPUTS(inputs, "key_value")
    for (const auto& input : inputs) {
        // Scratch space is requested for each input, within the loop, and must outlive the run
        // that uses its path.
        const auto scratch = fuzztargets::regressionScratch("key_value");
        const fuzztargets::KeyValueOutcome outcome = fuzztargets::runKeyValue(input.second, scratch->path());
        EXPECT_TRUE(outcome.loaded) << qPrintable(input.first);
        EXPECT_LE(outcome.colourKeys, outcome.schemeKeys) << qPrintable(input.first);
        EXPECT_TRUE(outcome.saved) << qPrintable(input.first);
    }
}

} // namespace FuzzRegressionTest_cpp
