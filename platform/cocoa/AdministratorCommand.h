#pragma once
// Runs one program with administrator rights. The program and its arguments
// are handed to the privilege launcher (pkexec) as separate arguments, never
// as one shell text, so no argument can be read as further commands.
#include <QString>
#include <QStringList>

extern "C" {

/**
    Runs program with arguments as administrator and waits for it. On success
    returns true and stores its standard output in output (when given). On
    failure returns false and stores the reason in error (when given); a
    refused or cancelled password prompt gives "The administrator password is
    required to do this.".
*/
bool runProcessAsAdministrator(const QString& program, const QStringList& arguments, QString* output, QString* error);

/** Creates the folder path (and its parents) as administrator; true on success. */
bool createFolderAsAdmin(const char* path);
}

namespace zem {
namespace platform {

/** Replaces the privilege launcher ("pkexec"); tests run commands through a stand-in. Returns the previous one. */
QString setAdministratorLauncher(const QString& launcher);

} // namespace platform
} // namespace zem
