// The property tree's readers of outside bytes fed the inputs their fuzz
// harnesses found faults with (tests/fuzz/regressions/<harness>/): state
// files, a peer's channel messages, and translator values and changes.
#include "foundation/base/FatalError.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/fuzz/targets/StateChannelTarget.h"
#include "tests/fuzz/targets/StateXmlTarget.h"
#include "tests/fuzz/targets/TranslatorsTarget.h"

#include <gtest/gtest.h>

namespace FuzzRegressionTest_cpp {

/** Misuse reports (a wrong payload type) are logged, not fatal, while in scope. */
class SurvivedMisuse
{
public:
    SurvivedMisuse()
        : m_previous(Pellor::setFatalErrorsAbort(false))
    {
    }
    ~SurvivedMisuse() { Pellor::setFatalErrorsAbort(m_previous); }

private:
    bool m_previous;
};

TEST(FuzzRegressionTest, DamagedStateFilesRestoreWhatIsUsable)
{
    SurvivedMisuse misuse;
    ZORVANE_SAVED_INPUTS(inputs, "state_xml")
    for (const auto& input : inputs) {
        const auto scratch = fuzztargets::regressionScratch("state_xml");
        const fuzztargets::StateXmlOutcome outcome = fuzztargets::runStateXml(input.second, scratch->path());
        EXPECT_TRUE(outcome.attached || !outcome.nodeRestored) << qPrintable(input.first);
    }
}

TEST(FuzzRegressionTest, DamagedChannelMessagesAreTakenAndSkipped)
{
    SurvivedMisuse misuse;
    ZORVANE_SAVED_INPUTS(inputs, "state_channel")
    for (const auto& input : inputs)
        EXPECT_GE(fuzztargets::runStateChannel(input.second), 0) << qPrintable(input.first);
}

TEST(FuzzRegressionTest, DamagedTranslatorValuesKeepTheirType)
{
    SurvivedMisuse misuse;
    ZORVANE_SAVED_INPUTS(inputs, "translators")
    for (const auto& input : inputs) {
        const fuzztargets::TranslatorOutcome outcome = fuzztargets::runTranslators(input.second);
        EXPECT_EQ(outcome.value.type(), outcome.typeCode) << qPrintable(input.first);
    }
}

} // namespace FuzzRegressionTest_cpp
