#pragma once
// What the tests that build the whole program in their own process share: a user who never
// ran it, the skin they start on, the QML warnings the skin's engines write, and the skin's
// items by object name.
#include "tests/common/GuiTestMain.h"

#include <juce_events/juce_events.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QQuickItem>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace apptest {

/** The warnings (and worse) QML writes while installed; any of them fails a skin. */
class QmlWarnings
{
public:
    static void install() { previous() = qInstallMessageHandler(&QmlWarnings::keep); }
    static void uninstall()
    {
        if (previous() != nullptr)
            qInstallMessageHandler(previous());
        previous() = nullptr;
    }
    static QStringList take()
    {
        QMutexLocker lock(&mutex());
        QStringList taken;
        taken.swap(kept());
        return taken;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && isQml(context, message)) {
            QMutexLocker lock(&mutex());
            kept() << message;
        }
        if (previous() != nullptr)
            previous()(type, context, message);
    }
    static bool isQml(const QMessageLogContext& context, const QString& message)
    {
        const QByteArray category(context.category != nullptr ? context.category : "");
        const QByteArray file(context.file != nullptr ? context.file : "");
        return category == "qml" || category == "js" || category.startsWith("qt.qml") || file.contains(".qml")
            || message.contains(QLatin1String(".qml")) || message.startsWith(QLatin1String("QQml"));
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QStringList& kept()
    {
        static QStringList warnings;
        return warnings;
    }
};

/** Keeps the QML warnings for the whole run, behind the handler that holds a test's log. */
class QmlWarningsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { QmlWarnings::install(); }
    void TearDown() override { QmlWarnings::uninstall(); }
};

/** The item of that name below from, among the items drawn (which Repeaters and Loaders make
    without a QObject parent in the tree), or null. */
inline QQuickItem* findItem(QQuickItem* from, const QString& name)
{
    if (from == nullptr || from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

/**
    The main of a test program that builds the whole program in its process: a fresh HOME (set
    before anything reads the user's folders), "-skindir" with the skin folder (relative to the
    sources), JUCE, the application named as the program's, closing windows not quitting, and
    Qt's own dialogs, which a test can answer on any desktop.
*/
inline int runInProcessProgramTests(int argc, char** argv, const char* skinFolder,
                                    const std::function<void()>& beforeTests = {})
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        qunsetenv(name);

    std::vector<char*> arguments(argv, argv + argc);
    static char skinDirOption[] = "-skindir";
    static QByteArray skinDir =
        (qEnvironmentVariable("ZORVANE_SOURCE_DIR") + QLatin1Char('/') + QLatin1String(skinFolder)).toLocal8Bit();
    arguments.push_back(skinDirOption);
    arguments.push_back(skinDir.data());
    arguments.push_back(nullptr);
    int count = argc + 2;

    juce::ScopedJuceInitialiser_GUI juce;
    return testsupport::runGuiTests(count, arguments.data(), testsupport::GuiApplication::Widgets, [&] {
        QApplication::setQuitOnLastWindowClosed(false);
        QCoreApplication::setApplicationName(QStringLiteral("Zorvane"));
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        ::testing::AddGlobalTestEnvironment(new QmlWarningsEnvironment);
        if (beforeTests)
            beforeTests();
    });
}

} // namespace apptest

// Under AddressSanitizer, leaks keep their whole stack: Qt's libraries keep no frame pointers,
// and the suppressions of Qt Quick's own textures name frames deep in it. (One program includes
// this header once: the file with its main.)
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
