/*
 * Runs commands with administrator rights by handing them to a launcher program, pkexec unless
 * replaced, and waits for the result. runProcessAsAdministrator() does the work and turns each way
 * of failing into a readable reason; createFolderAsAdmin() builds on it. The launcher name is
 * shared between threads and is read and replaced only under its mutex.
 */
#include "platform/cocoa/AdministratorCommand.h"

#include <QDebug>
#include <QLoggingCategory>
#include <mutex>
#include <mutex>
#include <QProcess>
#include <QStandardPaths>

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "zorvane.platform")

std::mutex g_launcherMutex;
QString g_launcher = QStringLiteral("pkexec");

QString launcher()
{
    std::lock_guard<std::mutex> lock(g_launcherMutex);
    return g_launcher;
}

// pkexec's exit code when the authentication dialog was dismissed or refused.
constexpr int NotAuthorized = 126;

} // namespace

namespace zem {
namespace platform {

// Returns the previous launcher so that a caller can put it back.
QString setAdministratorLauncher(const QString& newLauncher)
{
    std::lock_guard<std::mutex> lock(g_launcherMutex);
    const QString previous = g_launcher;
    g_launcher = newLauncher;
    return previous;
}

} // namespace platform
} // namespace zem

// Either pointer may be null. Output is set on success and failure alike, error only on failure.
bool runProcessAsAdministrator(const QString& program, const QStringList& arguments, QString* output, QString* error)
{
    // Works on a copy, so the mutex is not held while the command runs.
    const QString launcherProgram = launcher();
    QStringList launcherArguments;
    launcherArguments << program << arguments;
    qCDebug(lcPlatform) << Q_FUNC_INFO << "Command:" << launcherProgram << launcherArguments;

    QProcess process;
    process.start(launcherProgram, launcherArguments, QIODevice::ReadOnly);
    // No time limit, because the user may take long to answer the password dialog; the calling
    // thread blocks until then.
    const bool started = process.waitForStarted(-1);
    const bool finished = started && process.waitForFinished(-1);
    QString stdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (stdOut.endsWith(QLatin1Char('\n')))
        stdOut.chop(1);

    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        if (output)
            *output = stdOut;
        return true;
    }

    QString reason;
    // An exit code means something only after a normal exit, so failed starts and crashes are
    // handled first.
    if (!started || !finished || process.exitStatus() != QProcess::NormalExit)
        reason = process.errorString();
    else if (process.exitCode() == NotAuthorized)
        reason = QStringLiteral("The administrator password is required to do this.");
    else
        reason = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // A command that fails silently with code 1 is reported as "Exit code 1".
    if (reason.isEmpty())
        reason = QStringLiteral("Exit code %1").arg(process.exitCode());
    qCDebug(lcPlatform) << Q_FUNC_INFO << "Output:" << stdOut << "Error:" << reason;
    if (output)
        *output = stdOut;
    if (error)
        *error = reason;
    return false;
}

// Because of -p, missing parent folders are created and an existing folder counts as success. The
// failure reason goes only to the debug log.
bool createFolderAsAdmin(const char* path)
{
    if (!path || !*path) {
        qCWarning(lcPlatform) << Q_FUNC_INFO << "No folder given";
        return false;
    }
    QString mkdir = QStandardPaths::findExecutable(QStringLiteral("mkdir"));
    if (mkdir.isEmpty())
        mkdir = QStringLiteral("/bin/mkdir");
    QString output;
    QString error;
    // "--" keeps a path that starts with "-" from being read as an option.
    return runProcessAsAdministrator(mkdir, {QStringLiteral("-p"), QStringLiteral("--"), QString::fromUtf8(path)},
                                     &output, &error);
}
