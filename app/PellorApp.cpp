#include "app/PellorApp.h"

#include "app/AppLog.h"
#include "app/client/PellorClient.h"
#include "app/gui/PellorGUI.h"
#include "app/keyboard/PellorKeyboardHandler.h"
#include "app/qml/PatchQml.h"
#include "app/splash/DeclarativeSplashScreen.h"
#include "app/vfs/zemVfs.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/waveform/WaveformViewControl.h"
#include "devices/host/zemHost.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/HighPerformanceTimer.h"
#include "foundation/utils/zemUtils.h"
#include "platform/cocoa/BundlePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <map>
#include <string>

namespace {

const char* const kAppTeardown = "virtual PellorApp::~PellorApp()";
const char* const kAppProgressComment = "Splash screen progress message";
const int kAppIdleIntervalMs = 30;

QString translationFileOf(const QString& folder, const QString& language)
{
    return QStringLiteral("%1/%2_2_0_%3.qm").arg(folder, QStringLiteral("Zorvane"), language);
}

} // namespace

QString applicationFolder()
{
    const QString separator = QDir::separator();
    QString folder = QDir::cleanPath(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + separator));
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
    patchQml();
}

void PellorApp::initialize()
{
    HighPerformanceTimer stopwatch(QStringLiteral("PellorApp::initialize()"));
    auto progress = [this](float value, const char* text) {
        if (m_splash)
            m_splash->setProgress(value, staticMetaObject.tr(text, kAppProgressComment));
    };

    m_splash = new DeclarativeSplashScreen(QUrl(QStringLiteral("qrc:/SplashScreen.qml")));
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    const QString user = zemUtils::path::userAppFolder(QStringLiteral("Zorvane"), QStringLiteral("Brixel"));
    std::map<std::string, std::string> settings {
        {"UserDataDir", user.toStdString()},
        {"StateDirectory", zemUtils::path::cdAndCreate(user, QStringLiteral("State")).toStdString()},
        {"PELLORPlugins", zemUtils::path::cdAndCreate(user, QStringLiteral("Plugins")).toStdString()},
        {"PELLORContent", zemUtils::path::cdAndCreate(user, QStringLiteral("Content")).toStdString()},
        {"KnownDeviceList", "vfs:/Devices/KnownDevices.xml"}};

    progress(0.10f, QT_TRANSLATE_NOOP("PellorApp", "Creating Host"));
    zem::refptr<PellorTranslatorFactory> factory(new PellorTranslatorFactory);
    zem::refptr<StateMap> map(new PellorStateMap(factory.get()));
    m_host = new zemHost(settings, map.get());

    progress(0.15f, QT_TRANSLATE_NOOP("PellorApp", "Creating Client"));
    m_vfs = new zemVfs;

    progress(0.20f, QT_TRANSLATE_NOOP("PellorApp", "Initializing the File System"));
    zem::refptr<WaveformViewControl> waveforms(new WaveformViewControl(map.get()));
    m_client = new PellorClient(m_host, m_vfs, m_host->stateMap().get(), m_host->deviceManager());
    m_host->init();

    progress(0.30f, QT_TRANSLATE_NOOP("PellorApp", "Initializing Engine"));
    m_client->initEngine(m_splash, waveforms.get());

    progress(0.78f, QT_TRANSLATE_NOOP("PellorApp", "Initializing Content"));
    m_client->initContent();

    progress(0.80f, QT_TRANSLATE_NOOP("PellorApp", "Initializing GUI"));
    m_gui = new PellorGUI(nullptr, m_host->stateMap().get(), nullptr, waveforms.get());
    m_client->setKeyboardHandler(m_gui->keyboardHandler()->keyHook());
    m_host->stateMap()->setStateDeSerializer(nullptr);
    m_gui->init();

    progress(0.85f, QT_TRANSLATE_NOOP("PellorApp", "Loading User Interface"));
    m_gui->loadPellorUI();
    m_gui->raise();
    if (m_splash)
        m_splash->raise();
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    progress(1.0f, QT_TRANSLATE_NOOP("PellorApp", "Complete"));
    if (m_splash)
        m_splash->close();
    m_splash = nullptr;
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(kAppIdleIntervalMs);
    connect(m_idleTimer, &QTimer::timeout, this, &PellorApp::idle);
    m_idleTimer->start();
}

void PellorApp::idle()
{
    if (m_host)
        m_host->idle();
    if (m_client)
        m_client->idle();
    if (m_gui)
        m_gui->idle();
}

PellorApp::~PellorApp()
{
    qCDebug(lcApp).noquote() << kAppTeardown;
    if (m_client)
        m_client->prepareExit();
    HighPerformanceTimer stopwatch(QStringLiteral("PellorApp::~PellorApp()"));

    if (m_idleTimer)
        m_idleTimer->stop();
    qCDebug(lcApp).noquote() << kAppTeardown << "Deleting timer ...";
    delete m_idleTimer;
    m_idleTimer = nullptr;

    qCDebug(lcApp).noquote() << kAppTeardown << "Deleting host ...";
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
