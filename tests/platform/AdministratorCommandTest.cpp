/*
 * Checks how programs are run and folders created with administrator rights, with a shell script
 * standing in for the launcher. The launcher path is shared state outside the fixture, so a test
 * sets it before its calls. The script then decides the outcome: it either runs the command it is
 * given or exits with a chosen code, and the tests compare the result, error text, log and disk.
 */
#include "platform/cocoa/AdministratorCommand.h"

#include "tests/common/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace AdministratorCommandTest_cpp {

/** Runs commands through a generated launcher script instead of the real privilege prompt. */
class AdministratorCommand : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        if (m_replaced)
            zem::platform::setAdministratorLauncher(m_previous);
    }

    /** Installs a launcher script with the given body; "$@" is the program and its arguments. */
    void useLauncher(const QByteArray& body)
    {
        const QString path = m_dir.filePath("launcher.sh");
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + "\n");
        // Closing flushes the script to disk, so the launch finds it complete.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_previous = zem::platform::setAdministratorLauncher(path);
        m_replaced = true;
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    // Set by useLauncher; while false, TearDown leaves the launcher alone.
    bool m_replaced = false;
};

TEST_F(AdministratorCommand, RunsTheProgramAndReturnsItsOutput)
{
    // exec with a quoted "$@" keeps each argument whole and passes on the program's own output and
    // exit code.
    useLauncher("exec \"$@\"");
    QString output, error;
    EXPECT_TRUE(runProcessAsAdministrator("/bin/echo", {"hello", "world"}, &output, &error));
    // echo ends its line with a line break, so this also expects the output to come back without
    // it.
    EXPECT_EQ(output, QStringLiteral("hello world"));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(AdministratorCommand, ArgumentsAreNeverReadByAShell)
{
    useLauncher("exec \"$@\"");
    const QString marker = path("injected");
    // arg() fills in all three %1, so a shell parsing this name would create the marker. The
    // marker's slashes also make the name several nested folders.
    const QString folder = path(QStringLiteral("a \"b\" $(touch %1) `touch %1`; touch %1 'c'").arg(marker));
    EXPECT_TRUE(createFolderAsAdmin(folder.toUtf8().constData()));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(AdministratorCommand, FoldersAreCreatedWithTheirParents)
{
    useLauncher("exec \"$@\"");
    const QString folder = path("-dash/one/two");
    EXPECT_TRUE(createFolderAsAdmin(folder.toUtf8().constData()));
    EXPECT_TRUE(QDir(folder).exists());
}

TEST_F(AdministratorCommand, FailuresGiveTheirReason)
{
    struct Case
    {
        const char* name;
        QByteArray launcher;
        QString error;
    };
    // Exit code 126 has a fixed message; otherwise the error output is the reason, or the exit
    // code when nothing was written.
    const std::vector<Case> cases = {
        {"prompt cancelled", "exit 126", QStringLiteral("The administrator password is required to do this.")},
        {"program failed", "echo 'mkdir: cannot create' >&2; exit 1", QStringLiteral("mkdir: cannot create")},
        {"silent failure", "exit 3", QStringLiteral("Exit code 3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening with WriteOnly truncates, so each pass fully replaces the previous script.
        useLauncher(c.launcher);
        LogCapture log;
        QString output, error;
        EXPECT_FALSE(runProcessAsAdministrator("/bin/true", {}, &output, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(log.contains("Output:"));
        EXPECT_FALSE(createFolderAsAdmin(path("never").toUtf8().constData()));
    }
}

TEST_F(AdministratorCommand, MissingLauncherIsAFailure)
{
    // Set without useLauncher, so TearDown will not undo it and the test must.
    const QString previous = zem::platform::setAdministratorLauncher(path("no-such-launcher"));
    QString error;
    EXPECT_FALSE(runProcessAsAdministrator("/bin/true", {}, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    zem::platform::setAdministratorLauncher(previous);
}

TEST_F(AdministratorCommand, EmptyFolderIsRefused)
{
    LogCapture log;
    // No script is installed here, so the refusal has to come before any launch.
    EXPECT_FALSE(createFolderAsAdmin(nullptr));
    EXPECT_FALSE(createFolderAsAdmin(""));
    EXPECT_EQ(log.count("No folder given"), 2);
}

} // namespace AdministratorCommandTest_cpp
