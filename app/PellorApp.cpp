/*
 * Brings the program up behind a splash screen, ticks it while it runs, and saves and dismantles
 * it at the end. initialize() first checks that the data folders can be made, then builds the
 * host, the client and the window around one shared state map, and starts the idle timer last. The
 * window's quit handler collects what could not be saved before it lets the event loop end. The
 * destructor accepts null members throughout, because start-up may have stopped before anything
 * was built.
 */
#include "app/PellorApp.h"

#include "app/AppLog.h"
#include "app/QuitSaveChecks.h"
#include "app/RecordingFailureReport.h"
#include "app/client/PellorClient.h"
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/dialogs/MessageBoxButton.h"
#include "app/engine/PellorEngine.h"
#include "app/gui/PellorGUI.h"
#include "app/keyboard/MappingNoticeBoxes.h"
#include "app/keyboard/PellorKeyboardHandler.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "app/splash/DeclarativeSplashScreen.h"
#include "app/vfs/zemVfs.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/waveform/WaveformViewControl.h"
#include "devices/host/zemHost.h"
#include "engine/api/EngineListener.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/thread/HighPerformanceTimer.h"
#include "foundation/utils/zemUtils.h"
#include "platform/cocoa/BundlePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <map>
#include <string>

namespace {

const char* const kAppTeardown = "virtual PellorApp::~PellorApp()";
// Goes to tr() as the disambiguation, so it is part of the key under which a progress text is
// looked up in the translation file.
const char* const kAppProgressComment = "Splash screen progress message";
const int kAppIdleIntervalMs = 30;

// With the folder "/r/translations" and the language "de_DE" this gives
// "/r/translations/Zorvane_2_0_de_DE.qm". The three values go in with one arg() call, so a percent
// sign in the folder's name is not taken for a placeholder.
QString translationFileOf(const QString& folder, const QString& language)
{
    return QStringLiteral("%1/%2_2_0_%3.qm").arg(folder, QStringLiteral("Zorvane"), language);
}

} // namespace

QString applicationFolder()
{
    const QString separator = QDir::separator();
    QString folder = QDir::cleanPath(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + separator));
    // cleanPath() drops a trailing separator except at the root, where "/" stays as it is, so one
    // is added only when it is missing.
    if (!folder.endsWith(separator))
        folder += separator;
    return folder;
}

QString getTranslationFile()
{
    QSettings settings;
    QString language = settings.value(QStringLiteral("Language"), QString()).toString();
    // The program's translations are installed with its resources.
    const QString folder = zem::platform::resourcePath() + QStringLiteral("/translations");
    // Empty means that no language was stored yet. A system name such as "fr_FR" is taken only if
    // its file is installed, otherwise "en_US" is. The result is stored, so a later change of the
    // system's language has no effect here. A stored language skips the test for its file.
    if (language.isEmpty()) {
        const QString system = QLocale::system().name();
        language = QFileInfo::exists(translationFileOf(folder, system)) ? system : QStringLiteral("en_US");
        settings.setValue(QStringLiteral("Language"), language);
    }
    return translationFileOf(folder, language);
}

PellorApp::PellorApp(QObject* parent)
    : QObject(parent)
{
    // Comes before initialize(), whose first step already loads QML for the splash screen.
    patchQml();
}

QString PellorApp::_unwritableDataFolder()
{
    // The folders the program keeps its state, mappings and content in. A folder that cannot be
    // made (a data folder that is read-only, a file in the way) would end the program at once.
    const QString base = zem::platform::userDataRoot();
    // Without a root there is nothing to try. The path returned only tells the user where the
    // folder would have been, and being non-empty it makes initialize() refuse to start.
    if (base.isEmpty())
        return QStringLiteral("%1/Brixel/Zorvane")
            .arg(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QString user = QDir(base).filePath(QStringLiteral("Brixel/Zorvane"));
    // The parent comes before its subfolders, so the outermost folder that fails is the one
    // reported. mkpath() also succeeds for a folder that is already there, and isDir() rejects
    // anything else that holds the name.
    for (const QString& folder :
         {user, user + QStringLiteral("/State"), user + QStringLiteral("/Plugins"), user + QStringLiteral("/Content")})
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
            return folder;
    return QString();
}

bool PellorApp::initialize()
{
    HighPerformanceTimer stopwatch(QStringLiteral("PellorApp::initialize()"));
    // The callers only mark their texts with QT_TRANSLATE_NOOP, which lets the translation tools
    // find them; the lookup itself happens here, at run time.
    auto progress = [this](float value, const char* text) {
        if (m_splash)
            m_splash->setProgress(value, staticMetaObject.tr(text, kAppProgressComment));
    };

    m_splash = new DeclarativeSplashScreen(QUrl(QStringLiteral("qrc:/SplashScreen.qml")));
    // The event loop is not running yet, so pending events are handled by hand to let the splash
    // screen appear before the long steps begin.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    // Checked before the host, the client or the window exists, so a refusal has only the splash
    // screen to close.
    const QString unwritable = _unwritableDataFolder();
    if (!unwritable.isEmpty()) {
        _refuseToStart(unwritable);
        return false;
    }

    const QString user = zemUtils::path::userAppFolder(QStringLiteral("Zorvane"), QStringLiteral("Brixel"));
    std::map<std::string, std::string> settings {
        {"UserDataDir", user.toStdString()},
        {"StateDirectory", zemUtils::path::cdAndCreate(user, QStringLiteral("State")).toStdString()},
        {"PELLORPlugins", zemUtils::path::cdAndCreate(user, QStringLiteral("Plugins")).toStdString()},
        {"PELLORContent", zemUtils::path::cdAndCreate(user, QStringLiteral("Content")).toStdString()},
        {"KnownDeviceList", "vfs:/Devices/KnownDevices.xml"}};

    progress(0.10f, QT_TRANSLATE_NOOP("PellorApp", "Creating Host"));
    zem::refptr<PellorTranslatorFactory> factory(new PellorTranslatorFactory);
    // The local references hold the factory and the map while the host is built; the client and
    // the window below get the map from the host.
    zem::refptr<StateMap> map(new PellorStateMap(factory.get()));
    m_host = new zemHost(settings, map.get());

    progress(0.15f, QT_TRANSLATE_NOOP("PellorApp", "Creating Client"));
    m_vfs = new zemVfs;

    progress(0.20f, QT_TRANSLATE_NOOP("PellorApp", "Initializing the File System"));
    // Made before the engine and the window because both are given this same registry.
    zem::refptr<WaveformViewControl> waveforms(new WaveformViewControl(map.get()));
    // The client takes the host's state map and device manager, so the host must exist by now, but
    // the host's own init() runs only after the client is constructed.
    m_client = new PellorClient(m_host, m_vfs, m_host->stateMap().get(), m_host->deviceManager());
    m_host->init();

    progress(0.30f, QT_TRANSLATE_NOOP("PellorApp", "Initializing Engine"));
    m_client->initEngine(m_splash, waveforms.get());

    progress(0.78f, QT_TRANSLATE_NOOP("PellorApp", "Initializing Content"));
    m_client->initContent();

    progress(0.80f, QT_TRANSLATE_NOOP("PellorApp", "Initializing GUI"));
    // The window has to exist before the next line, since the client's keyboard hook comes from
    // the window's keyboard handler.
    m_gui = new PellorGUI(nullptr, m_host->stateMap().get(), nullptr, waveforms.get());
    m_client->setKeyboardHandler(m_gui->keyboardHandler()->keyHook());
    m_host->stateMap()->setStateDeSerializer(nullptr);
    m_gui->init();
    // Set before the interface is loaded, so a quit from it finds the handler in place. Capturing
    // this is sound because the destructor deletes the window while this object still exists.
    m_gui->setQuitHandler([this] { _quitAfterSaving(); });

    progress(0.85f, QT_TRANSLATE_NOOP("PellorApp", "Loading User Interface"));
    m_gui->loadPellorUI();
    PellorEngine* engine = m_client->engine();
    // Both the engine and its listener may be null, and then no report is made. The destructor
    // must take the observer out again before it deletes it.
    if (engine != nullptr && engine->engineListener() != nullptr) {
        m_recordingFailureReport = new RecordingFailureReport(m_gui->scriptRoot(), m_host->stateMap().get(), this);
        engine->engineListener()->addObserver(m_recordingFailureReport);
    }
    m_gui->raise();
    if (m_splash)
        m_splash->raise();
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    progress(1.0f, QT_TRANSLATE_NOOP("PellorApp", "Complete"));
    if (m_splash)
        m_splash->close();
    m_splash = nullptr;
    // Notices kept since start-up (a damaged mapping file) are shown once the window stands
    // and nothing raises another window over them: without a window manager the last window
    // raised is the one on top.
    if (engine != nullptr && engine->controllerDeviceHandler() != nullptr)
        engine->controllerDeviceHandler()->setNoticeBoxMaker(
            MappingNoticeBoxes::scriptRootBoxes(m_gui->scriptRoot(), m_gui));
    // A folder that keeps no analysis is found by the library's and the decks' loader threads;
    // the idle tick shows what they found in the skin's message box.
    m_sideFileNotices = MappingNoticeBoxes::scriptRootBoxes(m_gui->scriptRoot(), m_gui);
    // Started as the very last step: a tick during one of the processEvents() calls above would
    // otherwise run idle() on a half-built program.
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(kAppIdleIntervalMs);
    connect(m_idleTimer, &QTimer::timeout, this, &PellorApp::idle);
    m_idleTimer->start();
    return true;
}

void PellorApp::_refuseToStart(const QString& folder)
{
    // What stands in the way: the first folder on the way that is there (the one the next
    // folder could not be made in), or a file where a folder belongs.
    QString blocker = QDir::cleanPath(folder);
    // Climbs until something exists. For "/data/Brixel/Zorvane" with only "/data" present it
    // passes "/data/Brixel" and stops at "/data". The second test ends the loop at the root, whose
    // path() is the root itself.
    while (!QFileInfo::exists(blocker) && QFileInfo(blocker).path() != blocker)
        blocker = QFileInfo(blocker).path();
    // If "/data/Brixel" is a plain file, the climb stops there and the message asks to move it; if
    // it stops at a folder, the message asks to check that folder's permissions.
    const bool aFile = QFileInfo::exists(blocker) && !QFileInfo(blocker).isDir();
    const QString message = aFile
        ? tr("Zorvane cannot start: it could not create the folder %1, where it keeps its settings, as %2 is a file. "
             "Move that file away, then start Zorvane again.")
              .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(blocker))
        : tr("Zorvane cannot start: it could not create the folder %1, where it keeps its settings. Check that %2 "
             "can be written to, then start Zorvane again.")
              .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(blocker));
    qCCritical(lcApp).noquote() << message;
    if (m_splash)
        m_splash->close();
    m_splash = nullptr;
    // No skin can be loaded yet, so the box is a plain one; the program ends when it is closed.
    m_startFailure = new QMessageBox(QMessageBox::Critical, QStringLiteral("Zorvane"), message, QMessageBox::Ok);
    m_startFailure->setObjectName(QStringLiteral("StartFailure"));
    // The box deletes itself once closed, and the QPointer that holds it then becomes null by
    // itself.
    m_startFailure->setAttribute(Qt::WA_DeleteOnClose);
    // Queued, because exit() does nothing before the event loop runs. show() returns at once, so
    // the caller must still enter the loop after initialize() returned false; closing the box then
    // ends it with code 1.
    connect(
        m_startFailure, &QDialog::finished, qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    m_startFailure->show();
}

void PellorApp::idle()
{
    if (m_host)
        m_host->idle();
    if (m_client)
        m_client->idle();
    if (m_gui)
        m_gui->idle();
    PeakFileManagerImp* sideFiles = Pellor::Singleton<PeakFileManagerImp>::theInstance_;
    // The notice function is set only near the end of initialize(), and calling an empty
    // std::function would throw.
    if (sideFiles != nullptr && m_sideFileNotices)
        for (const PeakFileManagerImp::Notice& notice : sideFiles->takeNotices())
            m_sideFileNotices(notice.title, notice.message);
}

// Every step is tried even when an earlier one failed, so one failure does not cost the other
// data, and the list returned names all of them. An empty list means that everything was saved.
QStringList PellorApp::_saveAtQuit()
{
    QStringList notSaved;
    // The engine state is not written here: stateSaved() only tells how that went. prepareExit()
    // below reports the names of the mappings that failed, and they are joined into a single line.
    PellorEngine* engine = m_client ? m_client->engine() : nullptr;
    if (engine != nullptr && !engine->stateSaved())
        notSaved << tr("the mixer, deck and preference settings (the engine state)");
    QStringList failedMappings;
    if (engine != nullptr && !engine->prepareExit(&failedMappings))
        notSaved << tr("the keyboard and controller mappings (%1)").arg(failedMappings.join(QStringLiteral(", ")));
    if (m_host != nullptr && !m_host->saveConfiguration())
        notSaved << tr("the audio device configuration");
    // Settings whose write failed stay pending, and this write tries them again.
    QSettings settings;
    // status() reports the outcome of this write only after sync() has forced it; without the call
    // the settings would be written later, with nobody left to tell.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        notSaved << tr("the window, skin and language settings (%1)").arg(settings.fileName());
    // The parts built after the shell (the music library) save what they keep and say what failed.
    notSaved << Pellor::runQuitSaveChecks();
    return notSaved;
}

void PellorApp::_quitAfterSaving()
{
    // Queued, so the quit runs from the event loop after the current call has returned, not in the
    // middle of the window's own quit handling.
    auto quit = [] { QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection); };
    // A second request (a signal while the message waits) ends the program at once.
    if (m_quitting) {
        quit();
        return;
    }
    // Set before saving, because the event loop goes on while the message box is open and another
    // request can arrive then. It also keeps the saving from running twice.
    m_quitting = true;
    const QStringList notSaved = _saveAtQuit();
    if (notSaved.isEmpty()) {
        quit();
        return;
    }
    const QString message = tr("Zorvane could not save the following; their files keep what they held before:")
        + QStringLiteral("\n") + notSaved.join(QLatin1Char('\n'));
    qCWarning(lcApp).noquote() << message;
    // Stays null when a signal asked for the quit or the script root is missing. The log line
    // above is then the only report, and the program quits without waiting for an answer.
    DeclarativeMessageBox* box = nullptr;
    if (!m_quitBySignal && m_gui != nullptr && m_gui->scriptRoot() != nullptr) {
        const char* const comment = "This key closes the message box";
        QList<QKeySequence> keys;
        // All five keys trigger the one OK button, so a habitual yes, no or escape closes the box
        // alike.
        for (const char* key : {"Y", "ENTER", "RETURN", "N", "ESC"})
            keys << QKeySequence(tr(key, comment));
        box = m_gui->scriptRoot()->createMessageBox(QStringLiteral("Default"), tr("Warning"), message,
                                                    {MessageBoxButton(tr("OK"), keys, 1)}, QString());
    }
    if (box == nullptr) {
        quit();
        return;
    }
    // Waits for the box to be destroyed rather than for its button, so the program ends whichever
    // way the box goes away.
    connect(box, &QObject::destroyed, qApp, quit, Qt::QueuedConnection);
}

void PellorApp::quitOnSignal(int signal)
{
    // Set before the property is replaced, since that may lead to _quitAfterSaving() within the
    // same call, which reads the flag to leave out the message box.
    m_quitBySignal = true;
    // Needs the window as well as the host, as the window is what reacts to the property. A null
    // property or a refused replace() falls through to the plain quit below.
    Property* quit = m_host && m_gui ? m_host->stateMap()->getProperty("/Client/Quit") : nullptr;
    if (quit != nullptr && quit->replace(TwoStateTranslator::createInitialState(true, false, "", ""), false))
        return;
    // Without the window nothing reacts to the property: the teardown saves what it can.
    qCWarning(lcApp) << "Quitting on signal" << signal << "without the window's quit";
    QCoreApplication::quit();
}

PellorApp::~PellorApp()
{
    qCDebug(lcApp).noquote() << kAppTeardown;
    // Must come while the client still exists, because the listener is reached through its engine.
    // Left to the parent, the report would be deleted only after this body, when the engine's
    // owner is already gone and the observer could no longer be taken out.
    if (m_recordingFailureReport) {
        if (PellorEngine* engine = m_client ? m_client->engine() : nullptr)
            if (EngineListener* listener = engine->engineListener())
                listener->removeObserver(m_recordingFailureReport);
        delete m_recordingFailureReport;
        m_recordingFailureReport = nullptr;
    }
    // Runs before any of the large parts is deleted, so the client prepares its exit with the host
    // and the window still present.
    if (m_client)
        m_client->prepareExit();
    HighPerformanceTimer stopwatch(QStringLiteral("PellorApp::~PellorApp()"));

    // Stopped before the host goes, so no further tick can call into parts that are being deleted.
    if (m_idleTimer)
        m_idleTimer->stop();
    qCDebug(lcApp).noquote() << kAppTeardown << "Deleting timer ...";
    delete m_idleTimer;
    m_idleTimer = nullptr;

    qCDebug(lcApp).noquote() << kAppTeardown << "Deleting host ...";
    // Deleting null is allowed, so these steps also serve a start that was refused. Each pointer
    // is cleared at once, which keeps the null tests in this class valid during the rest of the
    // teardown.
    delete m_host;
    m_host = nullptr;

    if (m_gui)
        m_gui->setVisible(false);
    qCDebug(lcApp).noquote() << kAppTeardown << "Deleting gui ...";
    delete m_gui;
    m_gui = nullptr;

    m_vfs = nullptr;

    qCDebug(lcApp).noquote() << kAppTeardown << "Deleting client ...";
    delete m_client;
    m_client = nullptr;
}
