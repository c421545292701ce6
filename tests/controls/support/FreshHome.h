#pragma once
// A user account that has never run the program: HOME points at an empty folder and the
// XDG variables are unset, so every folder of the user's is derived from HOME as on a
// first start. The variables are restored when the account goes.
#include "controls/app/AppConstants.h"
#include "foundation/utils/PellorUtils.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace controlstest {

class FreshHome
{
public:
    FreshHome()
        : m_home(root() + QStringLiteral("/home-XXXXXX"))
    {
        EXPECT_TRUE(m_home.isValid());
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv("HOME", m_home.path().toLocal8Bit());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            qunsetenv(name);
    }
    ~FreshHome()
    {
        for (const Saved& variable : m_saved) {
            if (variable.set)
                qputenv(variable.name, variable.value);
            else
                qunsetenv(variable.name);
        }
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

    /** The home folder. */
    QString home() const { return m_home.path(); }
    /** Where the program keeps this user's data: <home>/.local/share/Brixel/Zorvane. */
    QString userFolder() const { return home() + QStringLiteral("/.local/share/Brixel/Zorvane"); }

private:
    struct Saved
    {
        const char* name;
        bool set;
        QByteArray value;
    };

    static QString root()
    {
        const QString configured = qEnvironmentVariable("ZORVANE_TEST_TMP");
        const QString folder = configured.isEmpty() ? QDir::tempPath() : configured;
        QDir().mkpath(folder);
        return folder;
    }

    QTemporaryDir m_home;
    std::vector<Saved> m_saved;
};

/** Where the engine root keeps the engine state: the State folder of the user's data
    folder (made when missing). */
inline QString engineStateFile()
{
    const QString user = Pellor::Utils::userAppFolder(QStringLiteral("Zorvane"));
    return Pellor::Utils::cdAndCreate(user, QStringLiteral("State")) + "/" + controls::kEngineStateFileName;
}

} // namespace controlstest
