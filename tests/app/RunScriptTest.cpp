// ./run, the script that checks the packages, builds and starts the program, run on a copy of
// itself whose build and program only say that they ran: it says what it checks before the
// package check (which can take a minute on a busy machine) and, with nothing missing, says
// nothing else of its own.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace RunScriptTest_cpp {

const char* const kCheckingLine = "Checking the packages Zorvane needs (scripts/packages.txt)...";

bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct RunCase
{
    const char* what;
    // The package check: a stand-in that says it ran, or the real one on installed packages.
    bool realCheck;
    std::vector<std::string> said;
};

std::ostream& operator<<(std::ostream& out, const RunCase& c)
{
    return out << c.what;
}

class RunScript : public ::testing::TestWithParam<RunCase>
{};

TEST_P(RunScript, SaysWhatItChecksFirstAndNothingElseOfItsOwnWhenNothingIsMissing)
{
    const RunCase& c = GetParam();
    const QString source = qEnvironmentVariable("ZORVANE_SOURCE_DIR");
    ASSERT_FALSE(source.isEmpty()) << "ZORVANE_SOURCE_DIR is not set";
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    const QDir root(tree.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("scripts")) && root.mkpath(QStringLiteral("build/bin")));
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("/run"), root.filePath(QStringLiteral("run"))));
    if (c.realCheck) {
        ASSERT_TRUE(QFile::copy(source + QStringLiteral("/scripts/install-deps.sh"),
                                root.filePath(QStringLiteral("scripts/install-deps.sh"))));
        // Packages every Debian system has: nothing to install.
        QFile packages(root.filePath(QStringLiteral("scripts/packages.txt")));
        ASSERT_TRUE(packages.open(QIODevice::WriteOnly));
        packages.write("# what the stand-in build needs\ndpkg\ncoreutils\n");
    } else {
        ASSERT_TRUE(writeScript(root.filePath(QStringLiteral("scripts/install-deps.sh")), "echo checked\n"));
    }
    ASSERT_TRUE(writeScript(root.filePath(QStringLiteral("scripts/build.sh")), "echo \"built $*\"\n"));
    ASSERT_TRUE(writeScript(root.filePath(QStringLiteral("build/bin/zorvane")), "echo \"started $*\"\n"));

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("/bin/sh"), {root.filePath(QStringLiteral("run")), QStringLiteral("-d0")});
    ASSERT_TRUE(run.waitForFinished(120000)) << run.errorString().toStdString();
    EXPECT_EQ(run.exitCode(), 0);
    std::vector<std::string> said;
    for (const QString& line : QString::fromUtf8(run.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        said.push_back(line.toStdString());
    EXPECT_EQ(said, c.said);
}

INSTANTIATE_TEST_SUITE_P(RunScript, RunScript,
                         ::testing::Values(RunCase {"ACheckThatSaysItRan",
                                                    false,
                                                    {kCheckingLine, "checked", "built zorvane zorvane_content",
                                                     "started -d0"}},
                                           RunCase {"TheRealCheckWithNothingMissing",
                                                    true,
                                                    {kCheckingLine, "built zorvane zorvane_content", "started -d0"}}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.what; });

} // namespace RunScriptTest_cpp
