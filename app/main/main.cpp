// The program's entry: prepares the process, builds the application behind the splash
// screen, runs the event loop and takes everything down in reverse order.
#include "app/AppLog.h"
#include "app/PellorApp.h"
#include "app/QuitSignals.h"
#include "app/debug/MixerDebugWindow.h"
#include "app/keyboard/KeyboardHandler.h"
#include "app/log/DebugSocketClient.h"
#include "app/qml/PatchQml.h"
#include "app/splash/ProgramVersion.h"
#include "app/view/SceneGraphBackend.h"
#include "browser/BrowserQmlTypes.h"
#include "foundation/state/Property.h"
#include "foundation/thread/HighPerformanceTimer.h"
#include "gui/GuiQmlTypes.h"

#include <juce_events/juce_events.h>

#include <QApplication>
#include <QHostAddress>
#include <QSettings>
#include <QTranslator>

#include <csignal>

int main(int argc, char** argv)
{
    auto* lifetime = new HighPerformanceTimer(QStringLiteral("Lifetime"));
    auto* log = new DebugSocketClient(QHostAddress(QHostAddress::LocalHost), 45454);
    qRegisterMetaType<Property*>("Property*");
    // Before the application object exists, as the native key source must be.
    Pellor::KeyboardHandler::installMacApp();
    // JUCE's GUI start-up owns the message manager and deletes it at its shut-down.
    juce::initialiseJuce_GUI();

    auto* application = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QStringLiteral("Brixel"));
    QCoreApplication::setApplicationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationVersion(Pellor::programVersion());
    // A logout, a service stop or Ctrl+C quits as the window's quit does, without the
    // question; caught from here on, acted on once the program is up.
    auto* quitSignals = new QuitSignals;
    // A file size limit (ulimit -f) fails the write, which the writer reports, instead of
    // ending the program with a recording and the state unsaved.
    std::signal(SIGXFSZ, SIG_IGN);

    log->parseCommandLineArguments(QCoreApplication::arguments());
    qCDebug(lcApp) << "HighPerformanceTimerDebug()"
                   << "{INIT NEW DATA SET}";
    qCDebug(lcApp) << "Starting Pellor...";

    auto* settings = new QSettings;
    settings->setValue(QStringLiteral("ApplicationPath"), applicationFolder());
    // Before the splash screen, the first Qt Quick window.
    Pellor::applySceneGraphBackend(*settings);

    auto* translator = new QTranslator;
    if (translator->load(getTranslationFile(), QString(), QString(), QString()))
        QCoreApplication::installTranslator(translator);

    // A diagnostic run: from here on messages go to the debug window's list and log file.
    // The process is a foreground one already, and nothing shows the window.
    if (settings->value(QStringLiteral("ShowDebugWindows"), false).toBool()) {
        auto* debugWindow = new MixerDebugWindow(applicationFolder() + QStringLiteral("Logs/PanelLog.log"), nullptr);
        QObject::connect(application, &QCoreApplication::aboutToQuit, debugWindow, &QObject::deleteLater);
    }

    // Seen at the default level: the program's own name and version, and no warning, as nothing went wrong.
    qCInfo(lcApp).noquote() << QStringLiteral("Zorvane %1 is starting ...").arg(QCoreApplication::applicationVersion());
    qCDebug(lcApp) << "ApplicationPath setting is: " << applicationFolder();

    // The GUI items and the browser are built after the shell, which reaches them only through its hook.
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    auto* app = new PellorApp;
    QObject::connect(quitSignals, &QuitSignals::quitRequested, app, &PellorApp::quitOnSignal);
    // A program that cannot start has said why in a box; the event loop runs until it is closed.
    const bool started = app->initialize();
    quitSignals->listen();
    const int result = started ? QApplication::exec() : qMax(1, QApplication::exec());

    qCDebug(lcApp) << "qApp->exec() done ...";
    // Saving at the end is not cut short by a further signal: they are caught until here.
    delete app;
    delete quitSignals;
    qCDebug(lcApp) << "Pellor closed." << QStringLiteral("Return code %1").arg(result);
    delete lifetime;

    delete translator;
    delete settings;
    delete application;
    juce::shutdownJuce_GUI();
    delete log;
    return result;
}
