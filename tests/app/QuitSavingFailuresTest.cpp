// Quitting on a disk that takes no more: the whole program in the test's process, the test
// skin's message box, and a file size limit on the process (as a full disk refuses writes)
// while the window's quit saves. One message names everything not saved; the files written
// before stay as they were.
#include "app/PellorApp.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/gui/PellorGUI.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/FileSizeLimit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QSettings>

#include <gtest/gtest.h>

#include <map>

namespace QuitSavingFailuresTest_cpp {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(QuitSavingFailures, OneMessageNamesWhatWasNotSavedAndTheOldFilesStay)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
    auto* app = new PellorApp;
    app->initialize();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    StateMap* map = app->host()->stateMap().get();

    // A first save of everything, as an earlier run leaves it.
    auto* saveState = qobject_cast<TwoStateTranslator*>(map->getProperty("/Engine/SaveState")->translator());
    ASSERT_NE(saveState, nullptr);
    saveState->toggle(true);
    saveState->toggle(false);
    ASSERT_TRUE(app->host()->saveConfiguration());
    app->gui()->storeGeometry();
    QSettings().sync();
    const QString user = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share/Brixel/Zorvane/");
    const QString settingsFile = QSettings().fileName();
    std::map<QString, QByteArray> before;
    for (const QString& path : {user + QStringLiteral("State/PellorEngineState.xml"), settingsFile})
        before[path] = contentsOf(path);
    for (const QString& name : QDir(user).entryList({QStringLiteral("*.xml")}, QDir::Files))
        before[user + name] = contentsOf(user + name);
    for (const auto& file : before)
        ASSERT_NE(file.second, QByteArray("<missing>")) << file.first.toStdString();
    ASSERT_GE(before.size(), 3u) << "no device configuration file";
    // The keyboard's mapping, written at every quit: there or not, it stays as it was.
    const QString keyboard = user + QStringLiteral("UserAssignmentFiles/KeyboardAssignments.xml");
    before[keyboard] = contentsOf(keyboard);

    PellorScriptRoot* root = app->gui()->scriptRoot();
    ASSERT_TRUE(root->messageBoxes().isEmpty());
    {
        testsupport::FileSizeLimit full(16); // a full disk
        ASSERT_TRUE(full.active());
        // A replace passes the quit question: only the failures can ask anything.
        map->getProperty("/Client/Quit")->replace(TwoStateTranslator::createInitialState(true, false, "", ""), false);
    }
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(root->messageBoxes().size(), 1);
    auto* box = qobject_cast<DeclarativeMessageBox*>(root->messageBoxes().first());
    ASSERT_NE(box, nullptr);
    const QString message = box->view()->rootContext()->contextProperty(QStringLiteral("Message")).toString();
    for (const char* item : {"engine state", "keyboard and controller mappings", "audio device configuration",
                             "window, skin and language settings"})
        EXPECT_TRUE(message.contains(QLatin1String(item))) << item << " in: " << message.toStdString();

    for (const auto& file : before)
        EXPECT_EQ(contentsOf(file.first), file.second) << file.first.toStdString();

    box->done(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root->messageBoxes().isEmpty());
    delete app;
}

} // namespace QuitSavingFailuresTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "tests/app/fixtures/TestSkin");
}
