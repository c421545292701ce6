// Each subsystem logs under its own Qt category, so a rule (as in QT_LOGGING_RULES) silences one of them and leaves
// the others audible.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TranslatorFactory.h"
#include "platform/cocoa/AdministratorCommand.h"
#include "tests/common/LogCapture.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace LoggingCategoriesTest_cpp {

// Both constants are fragments that the captured log is searched for, so they have to match the
// wording of the two warnings.
const QString FoundationWarning = QStringLiteral("not a readable state file");
const QString PlatformWarning = QStringLiteral("No folder given");

/** Warns from foundation: a state file that is not XML. */
void readDamagedStateFile(const QString& fileName)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x01\x02 no state here");
    file.close();
    // The map starts out with no reader registered, so the null check at the end shows that the
    // unreadable file did not attach one.
    zem::refptr<StateMap> map = new StateMap(new TranslatorFactory, nullptr, true);
    zem::refptr<StateDeSerializer> reader =
        new StateDeSerializer(fileName, map.get(), QStringLiteral("1.0.0"), QString(), QString(), false);
    EXPECT_EQ(map->stateDeSerializer(), nullptr);
}

TEST(LoggingCategoriesTest, ARuleSilencesItsSubsystemOnly)
{
    struct Case
    {
        const char* rules;
        bool foundationHeard;
        bool platformHeard;
    };
    // The row with no rule is the baseline: it shows that both warnings are really emitted, so a
    // missing one in the later rows is the work of the rule.
    const std::vector<Case> cases = {
        {"", true, true},
        {"zorvane.foundation.warning=false", false, true},
        {"zorvane.platform.warning=false", true, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        // Filter rules are process-wide and each call replaces the previous set, so the cases do
        // not add up.
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        LogCapture log;
        readDamagedStateFile(dir.filePath(QStringLiteral("damaged.xml")));
        // The null argument is what provokes the platform warning; the call is expected to fail.
        EXPECT_FALSE(createFolderAsAdmin(nullptr));
        EXPECT_EQ(log.contains(FoundationWarning), c.foundationHeard);
        EXPECT_EQ(log.contains(PlatformWarning), c.platformHeard);
    }
    // Clears the last rule, which would otherwise keep platform warnings silent for later tests in
    // the same process.
    QLoggingCategory::setFilterRules(QString());
}

} // namespace LoggingCategoriesTest_cpp
