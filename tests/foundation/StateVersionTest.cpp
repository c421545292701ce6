/*
 * Checks how version texts are split and compared, and what the version of a state file means for
 * its contents. versionFromString turns a text into numbers, compareVersion and versionGreaterThan
 * order two texts, and applyVersionRules clears a value in place when the file's version rules it
 * out. acceptsStateFileVersion is stricter than the comparison: it wants the root element StateXML
 * and exactly the expected "rev" text. The tests are tables whose rows run independently of each
 * other.
 */
#include "foundation/files/StateVersion.h"

#include "tests/common/LogCapture.h"
#include "foundation/state/State.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace StateVersionTest_cpp {

TEST(StateVersion, ComponentsOfVersionTexts)
{
    struct Case
    {
        QString text;
        std::vector<int> components;
    };
    // The digits at the start of a part count and the rest is dropped, so "0ca6d5c" gives 0. A
    // part without digits counts as 0 as well, which is why "1..2" gives 1, 0, 2 and an empty or
    // null text gives a single 0.
    const std::vector<Case> cases = {
        {QStringLiteral("1.0.0"), {1, 0, 0}},
        {QStringLiteral("1.0.0.0ca6d5c"), {1, 0, 0, 0}},
        {QStringLiteral("1..2"), {1, 0, 2}},
        {QStringLiteral("2.10"), {2, 10}},
        {QStringLiteral(""), {0}},
        {QString(), {0}},
        {QStringLiteral("x"), {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(versionFromString(c.text), c.components);
    }
}

TEST(StateVersion, CompareVersion)
{
    struct Case
    {
        QString a;
        QString b;
        int expected; // 1: a lower, -1: a higher
    };
    // Parts are compared as numbers and missing ones count as 0: "1.10" is higher than "1.9"
    // because 10 is above 9, and "1.0" equals "1.0.0". A null text counts as version 0.
    const std::vector<Case> cases = {
        {"1.0", "1.0.0", 0}, {"1.0.0.0ca6d5c", "1.0.0", 0}, {"1.10", "1.9", -1},     {"1.9", "1.10", 1},
        {"", "0", 0},        {QString(), "0", 0},           {QString(), "1.0.0", 1}, {"2.0.0", "1.0.0", -1},
        {"0.9", "1.0.2", 1}, {"1.0.1", "1.0.2", 1},         {"1.0.2", "1.0.2.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " vs " + c.b.toStdString());
        EXPECT_EQ(compareVersion(c.a, c.b), c.expected);
        // Swapping the arguments must flip the sign, and equal versions stay at 0 both ways.
        EXPECT_EQ(compareVersion(c.b, c.a), -c.expected);
    }
}

TEST(StateVersion, VersionGreaterThan)
{
    EXPECT_TRUE(versionGreaterThan("2.1", "2.0.9"));
    EXPECT_FALSE(versionGreaterThan("2.0", "2.0.0"));
    EXPECT_FALSE(versionGreaterThan("2.0.9", "2.1"));
}

TEST(StateVersion, MigrationRules)
{
    struct Case
    {
        const char* name;
        QString fileVersion;
        QString expectedVersion;
        const char* path;
        int type;
        bool stands;
    };
    const char* quality = "/Engine/Preferences/QualityLevelMp3";
    const char* target = "/Engine/Preferences/DoubleInstanceTarget";
    const char* plain = "/Engine/Deck1/Volume";
    // The rows pin the limits of the rules. The quality level is dropped from files before 1.0.2,
    // and the double instance target from a 2.0.0 file, there only with type 4. A file newer than
    // expected loses plain values too. Two null versions, as when reading from a document, change
    // nothing.
    const std::vector<Case> cases = {
        {"same version", "1.0.0", "1.0.0", quality, 3, true},
        {"numerically equal", "1.0.0.0ca6d5c", "1.0.0", quality, 3, true},
        {"document reader", QString(), QString(), quality, 3, true},
        {"older file: quality level dropped", "0.9", "1.0.0", quality, 3, false},
        {"older file: other values stay", "0.9", "1.0.0", plain, 3, true},
        {"no rev: quality level dropped", QString(), "1.0.0", quality, 3, false},
        {"no rev: other values stay", QString(), "1.0.0", plain, 3, true},
        {"1.0.1 is before 1.0.2", "1.0.1", "1.0.2.1", quality, 3, false},
        {"1.0.2 keeps the quality level", "1.0.2", "1.0.3", quality, 3, true},
        {"2.0.0 string list target dropped", "2.0.0", "2.1.0", target, 4, false},
        {"2.0 string list target dropped", "2.0", "2.1.0", target, 4, false},
        {"2.0.0 target of another type stays", "2.0.0", "2.1.0", target, 3, true},
        {"2.0.0 other string lists stay", "2.0.0", "2.1.0", plain, 4, true},
        {"newer file restores nothing", "2.0.0", "1.0.0", plain, 3, false},
        {"newer file", "1.0.1", "1.0.0", plain, 3, false},
        {"path match is case-sensitive", "0.9", "1.0.0", "/Engine/qualitylevelmp3", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char payload[4] = {1, 2, 3, 4};
        // The value is not const because applyVersionRules works on it directly: a refused value
        // comes back unset, an accepted one keeps its type and size.
        State value(c.type, 4, payload);
        EXPECT_EQ(applyVersionRules(value, QString::fromLatin1(c.path), c.fileVersion, c.expectedVersion), c.stands);
        if (c.stands) {
            EXPECT_EQ(value.type(), c.type);
            EXPECT_EQ(value.size(), 4);
        } else {
            EXPECT_TRUE(value.isUnset());
            EXPECT_EQ(value.size(), 0);
            EXPECT_EQ(value.data(), nullptr);
        }
    }
}

TEST(StateVersion, StrictAcceptanceOfStateFiles)
{
    struct Case
    {
        const char* xml;
        bool accepted;
    };
    // "1.0" is refused here although compareVersion finds it equal to "1.0.0", since this check
    // compares the text itself.
    const std::vector<Case> cases = {
        {"<StateXML rev=\"1.0.0\"/>", true},
        {"<StateXML rev=\"1.0\"/>", false},
        {"<StateXML/>", false},
        {"<Snapshot rev=\"1.0.0\"/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QByteArray(c.xml)));
        LogCapture log;
        EXPECT_EQ(acceptsStateFileVersion(document.documentElement(), "1.0.0", "PellorEngineState.xml"), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(log.messages().isEmpty());
        } else {
            // A refusal logs exactly three messages in this order: file name, file version,
            // application version. The second is matched loosely because "<StateXML/>" has no
            // version to print.
            ASSERT_EQ(log.messages().size(), 3);
            EXPECT_TRUE(log.messages()[0].endsWith(
                "StateSerializer denied the File due to version mismatch. FileName: \"PellorEngineState.xml\""));
            EXPECT_TRUE(log.messages()[1].contains("File Version: "));
            EXPECT_TRUE(log.messages()[2].endsWith("Application Version: \"1.0.0\""));
        }
    }
}

} // namespace StateVersionTest_cpp
