// The program as a user starts it: the real executable in an X server, a user who never ran
// it, a skin that reads and changes a setting and quits. Start-up, the saved state and the
// end are checked from what the program logs and leaves in the user's folders.
#include "tests/app/support/ProgramDisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace ProgramEndToEndTest_cpp {

struct ProgramRun
{
    int exitCode = -1;
    QString log;
};

/** Runs the program with a test HOME and the skin folder; the X server comes from the
    test's environment (the ctest entry runs under xvfb-run). The program is told to draw
    with Qt Quick's software renderer, as the tests are, unless quickBackend says otherwise
    (empty: the environment names none). */
ProgramRun runProgram(const QString& home, const QString& skin,
                      const QString& quickBackend = QStringLiteral("software"))
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.remove(QStringLiteral("QMLSCENE_DEVICE"));
    if (quickBackend.isEmpty())
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    else
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), quickBackend);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZORVANE_PROGRAM), {QStringLiteral("-d0"), QStringLiteral("-skindir"), skin});
    ProgramRun run;
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.log = QString::fromUtf8(program.readAll());
    return run;
}

/** True when the texts appear in the log in this order. */
::testing::AssertionResult inOrder(const QString& log, const QStringList& texts)
{
    int at = 0;
    for (const QString& text : texts) {
        const int found = log.indexOf(text, at);
        if (found < 0)
            return ::testing::AssertionFailure() << "not found after position " << at << ": " << text.toStdString();
        at = found + text.size();
    }
    return ::testing::AssertionSuccess();
}

TEST(ProgramEndToEnd, StartsOnTheSkinQuitsCleanlyAndKeepsTheSettingForTheNextStart)
{
    if (!apptest::realProgramRunsHere())
        GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString skin = QStringLiteral(ZORVANE_SOURCE) + QStringLiteral("/tests/app/fixtures/QuitSkin");

    const ProgramRun first = runProgram(home.path(), skin);
    EXPECT_EQ(first.exitCode, 0) << first.log.toStdString();
    EXPECT_TRUE(inOrder(first.log,
                        {"Startup:",
                         "0.1",
                         "Creating Host",
                         "0.15",
                         "Creating Client",
                         "0.2",
                         "Initializing the File System",
                         "0.3",
                         "Initializing Engine",
                         "Creating deck ... 0",
                         "Creating deck ... 3",
                         "Initializing audio device manager ...",
                         "0.78",
                         "Initializing Content",
                         "0.8",
                         "Initializing GUI",
                         "0.85",
                         "Loading User Interface",
                         "1",
                         "Complete",
                         "Deleting timer ...",
                         "Deleting host ...",
                         "Deleting gui ...",
                         "Deleting client ...",
                         "Return code 0"}))
        << first.log.toStdString();
    EXPECT_TRUE(first.log.contains(QStringLiteral("MixerMode=Internal"))) << first.log.toStdString();
    // Everything a start reads is shipped: the known controller models among it.
    EXPECT_FALSE(first.log.contains(QStringLiteral("DeviceHandler: Cannot"))) << first.log.toStdString();
    // The output the client routes to is named once the host knows its devices; a machine
    // without a sound card plays to the virtual output.
    const bool soundCard =
        !QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*p")}, QDir::System).isEmpty();
    const QString output = soundCard ? QStringLiteral("rebuildOutputLists() \"") : QStringLiteral("\"Virtual Output\"");
    EXPECT_TRUE(inOrder(first.log, {"Initializing the File System", output, "Complete"})) << first.log.toStdString();

    const QString user = home.path() + QStringLiteral("/.local/share/Brixel/Zorvane");
    for (const char* folder : {"State", "Plugins", "Content"})
        EXPECT_TRUE(QDir(user + "/" + folder).exists()) << folder;
    EXPECT_TRUE(QFile::exists(user + QStringLiteral("/State/PellorEngineState.xml")));
    const QSettings settings(home.path() + QStringLiteral("/.config/Brixel/Zorvane.conf"), QSettings::IniFormat);
    EXPECT_TRUE(settings.contains(QStringLiteral("Geometry")));
    EXPECT_TRUE(settings.contains(QStringLiteral("WindowState")));
    EXPECT_EQ(settings.value(QStringLiteral("Language")).toString(), QStringLiteral("en_US"));

    const ProgramRun second = runProgram(home.path(), skin);
    EXPECT_EQ(second.exitCode, 0) << second.log.toStdString();
    EXPECT_TRUE(second.log.contains(QStringLiteral("MixerMode=External"))) << second.log.toStdString();
}

struct RendererCase
{
    const char* name;
    /** QT_QUICK_BACKEND; empty: not set. */
    const char* environment;
    /** The user's setting; null: none. */
    const char* setting;
    const char* drawnWith;
};

class ProgramRenderer : public ::testing::TestWithParam<RendererCase>
{};

// An X server without a graphics card (as xvfb is) has OpenGL drawn on the processor only.
TEST_P(ProgramRenderer, WithoutAGraphicsCardTheSoftwareRendererUnlessTheUserChoseOtherwise)
{
    if (!apptest::realProgramRunsHere())
        GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
    const RendererCase& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    if (c.setting != nullptr) {
        QSettings settings(home.path() + QStringLiteral("/.config/Brixel/Zorvane.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("SceneGraphBackend"), QString::fromLatin1(c.setting));
    }
    const QString skin = QStringLiteral(ZORVANE_SOURCE) + QStringLiteral("/tests/app/fixtures/QuitSkin");
    const ProgramRun run = runProgram(home.path(), skin, QString::fromLatin1(c.environment));
    EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(QStringLiteral("Renderer=") + QLatin1String(c.drawnWith))) << run.log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramRenderer,
    ::testing::Values(RendererCase {"NothingChosen", "", nullptr, "software"},
                      RendererCase {"TheUserChoseOpenGL", "", "opengl", "opengl"},
                      RendererCase {"TheEnvironmentOverTheUser", "software", "opengl", "software"}),
    [](const ::testing::TestParamInfo<RendererCase>& info) { return std::string(info.param.name); });

} // namespace ProgramEndToEndTest_cpp
