#pragma once
// The engine root as the client object runs it: a user who never ran the program (a fresh
// HOME), the device host over fake audio and MIDI ports with a client that hands every
// MIDI packet to the root, the clock, the waveform registry, the root constructed and,
// when asked, assembled behind a progress recorder. Ticks and audio callbacks are the
// test's to make.
#include "app/engine/IProgressInterface.h"
#include "app/engine/PellorEngine.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/DelayedReactivate.h"
#include "controls/waveform/WaveformViewControl.h"
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/FreshHome.h"
#include "tests/devices/support/DeviceWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

/** Every progress report, in order. */
class RecordingProgress : public IProgressInterface
{
public:
    void setStatusMsg(const QString& message) override { messages.push_back(message); }
    void setProgress(float value) override { values.push_back(value); }
    void setProgress(float value, const QString& message) override { reports.emplace_back(value, message); }

    std::vector<std::pair<float, QString>> reports;
    std::vector<float> values;
    std::vector<QString> messages;
};

/** The client object's MIDI road: every packet of every started input goes to the root. */
class RootMidiClient : public zemClient
{
public:
    using zemClient::zemClient;

    void audio(zemAudioDevice*, int, float**, int, float**, int) override {}
    void midi(zemMidiInDevice* port, int count, zemMidiMessage* messages) override
    {
        if (PellorEngine* target = engine.load())
            target->midi(port, messages, count);
    }
    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>>) override {}

    std::atomic<PellorEngine*> engine {nullptr};
};

class EngineRootRig
{
public:
    /** The world and the host; no root yet. A non-empty applicationPath goes into the
        settings as "ApplicationPath" (else the test program's folder is used, whose
        ../share/zorvane is the build tree's resources). Qt finds the settings file once per
        process, so an earlier rig's setting would outlive its HOME: an empty one is removed. */
    explicit EngineRootRig(const QString& applicationPath = QString())
    {
        QSettings settings(QStringLiteral("Brixel"), QStringLiteral("Zorvane"));
        if (applicationPath.isEmpty())
            settings.remove(QStringLiteral("ApplicationPath"));
        else
            settings.setValue(QStringLiteral("ApplicationPath"), applicationPath);
    }

    ~EngineRootRig() { destroy(); }
    EngineRootRig(const EngineRootRig&) = delete;
    EngineRootRig& operator=(const EngineRootRig&) = delete;

    /** The device host over the fake ports made so far. */
    void startHost()
    {
        LogCapture quiet;
        host = std::make_unique<zemHost>(
            std::map<std::string, std::string> {{"UserDataDir", hostFolder.path().toStdString()},
                                                {"KnownDeviceList", ""}},
            map.get(), &world.timers);
        client = std::make_unique<RootMidiClient>(host.get());
        host->init();
    }

    /** Constructs the root (starting the host first when it is not running). */
    PellorEngine* construct()
    {
        if (!host)
            startHost();
        engine = new PellorEngine(map.get(), timer.get(), host->deviceManager());
        client->engine = engine.get();
        return engine.get();
    }

    /** Constructs and assembles the root; with controllers, also initControllerDeviceHandler()
        with short identity waits. */
    PellorEngine* assemble(bool controllers = false)
    {
        if (!engine)
            construct();
        engine->initEngine(&progress, views.get());
        if (controllers) {
            engine->controllerDeviceHandler()->setIdentityWaits(50, 10);
            engine->initControllerDeviceHandler();
        }
        return engine.get();
    }

    /** What the client object does at the end: prepareExit(), the host stops, the root goes. */
    void destroy()
    {
        if (engine)
            engine->prepareExit();
        if (client)
            client->engine = nullptr;
        {
            LogCapture quiet;
            host.reset();
            client.reset();
        }
        DelayedReactivate::finishAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine = nullptr;
        zem::RetireList::releaseRetired();
    }

    Property* property(const char* path) const { return map->getProperty(path); }
    QString text(const char* path) const
    {
        Translator* t = property(path)->translator();
        return t != nullptr ? t->string() : QStringLiteral("<no translator>");
    }
    template <typename T>
    T* translator(const char* path) const
    {
        return dynamic_cast<T*>(property(path)->translator());
    }
    /** The user's engine state file. */
    QString stateFile() const { return home.userFolder() + QStringLiteral("/State/PellorEngineState.xml"); }

    // Declared first: the fresh HOME and the fake devices outlive everything below.
    controlstest::FreshHome home;
    devicetest::DeviceWorld world;
    QTemporaryDir hostFolder {QDir::tempPath() + "/zorvane-root-XXXXXX"};
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    zem::refptr<PellorTimer> timer {new PellorTimer(map.get())};
    zem::refptr<WaveformViewControl> views {new WaveformViewControl(map.get())};
    std::unique_ptr<zemHost> host;
    std::unique_ptr<RootMidiClient> client;
    RecordingProgress progress;
    zem::refptr<PellorEngine> engine;
};

} // namespace apptest
