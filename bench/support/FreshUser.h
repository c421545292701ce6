#pragma once
// A user who never ran the program, for the benchmarks that start a whole program.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace benchsupport {

/** HOME is an empty folder of its own and no XDG variable is set, while the object lives. */
struct FreshUser
{
    explicit FreshUser(const QString& name)
        : home(QDir::tempPath() + QStringLiteral("/zorvane-") + name + QStringLiteral("-XXXXXX"))
    {
        qputenv("HOME", home.path().toLocal8Bit());
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            qunsetenv(variable);
    }
    QTemporaryDir home;
};

} // namespace benchsupport
