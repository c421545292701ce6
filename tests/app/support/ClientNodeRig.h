#pragma once
// The client node as the application runs it: a user who never ran the program (a fresh
// HOME), the device host over fake audio hardware (cycles run by the test) or the virtual
// output (cycles clocked on its own thread), the mount, the waveform registry and the
// client registered with the host. The engine root is built when the test asks.
#include "app/client/PellorClient.h"
#include "app/engine/PellorEngine.h"
#include "app/vfs/zemVfs.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controllers/devices/DelayedReactivate.h"
#include "controls/waveform/WaveformViewControl.h"
#include "devices/combined/zemCombinedDevice.h"
#include "devices/host/zemHost.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "engine/core/PellorTimer.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/translators/Translator.h"
#include "platform/coreaudio/VirtualDriver.h"
#include "tests/app/support/EngineRootRig.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/FreshHome.h"
#include "tests/devices/support/DeviceWorld.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

class ClientNodeRig
{
public:
    /** The application folder is the test program's (the build tree's resources). */
    ClientNodeRig() { QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane")).remove("ApplicationPath"); }
    ~ClientNodeRig() { destroy(); }
    ClientNodeRig(const ClientNodeRig&) = delete;
    ClientNodeRig& operator=(const ClientNodeRig&) = delete;

    /** A fake output the test runs cycles of. */
    zem::coreaudio::AudioObjectID addOutput(const std::string& name, unsigned channels)
    {
        return world.addAudio(name, channels);
    }
    /** The virtual output: real cycles on a thread of its own. */
    zem::coreaudio::AudioObjectID addVirtualOutput(unsigned channels)
    {
        return world.hal.addDevice(
            std::make_unique<zem::coreaudio::VirtualDriver>("Virtual Output", 0, channels, "zem.virtual.client"));
    }

    /** The host with output as the default device, the client, then the host's first
        selection (which starts the device). */
    void start(zem::coreaudio::AudioObjectID output)
    {
        world.hal.setDefaultDevices(0, output);
        LogCapture quiet;
        std::map<std::string, std::string> settings = hostSettings;
        settings["UserDataDir"] = hostFolder.path().toStdString();
        settings["KnownDeviceList"] = "";
        host = std::make_unique<zemHost>(settings, map.get(), &world.timers);
        client = std::make_unique<PellorClient>(host.get(), vfs, map.get(), host->deviceManager());
        host->init();
    }

    /** What the application's start-up does with the client: the engine, then the content. */
    PellorEngine* initEngine()
    {
        client->initEngine(&progress, views.get());
        client->initContent();
        return client->engine();
    }

    /** What the application's end does: prepareExit(), the host goes, then the client. */
    void destroy()
    {
        if (client)
            client->prepareExit();
        {
            LogCapture quiet;
            host.reset();
            client.reset();
        }
        DelayedReactivate::finishAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        zem::RetireList::releaseRetired();
    }

    Property* property(const char* path) const { return map->getProperty(path); }
    template <typename T>
    T* translator(const char* path) const
    {
        return dynamic_cast<T*>(property(path)->translator());
    }
    QString text(const char* path) const
    {
        Translator* t = property(path)->translator();
        return t != nullptr ? t->string() : QStringLiteral("<no translator>");
    }
    QStringList entries(const char* path) const
    {
        auto* list = translator<StringListTranslator>(path);
        return list != nullptr ? list->getQStringList() : QStringList {QStringLiteral("<no list>")};
    }
    int index(const char* path) const
    {
        auto* list = translator<StringListTranslator>(path);
        return list != nullptr ? list->currentIdx() : -2;
    }
    /** Selects the entry of a host list by its text. */
    bool selectHost(const char* name, const QString& entry) const
    {
        const std::string path = std::string("/Host/") + name;
        auto* list = translator<StringListTranslator>(path.c_str());
        const int at = list != nullptr ? list->getQStringList().indexOf(entry) : -1;
        if (at < 0)
            return false;
        list->setCurrentIdx(at);
        return true;
    }
    /** The running device's buffer size in frames. */
    int bufferSize() const { return int(host->currentAudioDevice()->bufferSize()); }

    // Declared first: the fresh HOME and the fake devices outlive everything below.
    controlstest::FreshHome home;
    devicetest::DeviceWorld world;
    QTemporaryDir hostFolder {QDir::tempPath() + "/zorvane-client-XXXXXX"};
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    zem::refptr<WaveformViewControl> views {new WaveformViewControl(map.get())};
    zem::refptr<zemVfs> vfs {new zemVfs};
    /** Further settings of the host, given before start(). */
    std::map<std::string, std::string> hostSettings;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<PellorClient> client;
    RecordingProgress progress;
};

/** Runs cycles of a fake output through the host and keeps the peak of each channel. */
struct FakeCycles
{
    FakeCycles(ClientNodeRig& rig, zem::coreaudio::AudioObjectID device, int channels)
        : rig(rig)
        , device(device)
        , channels(channels)
        , frames(rig.bufferSize())
        , output(std::size_t(frames * channels))
        , input(std::size_t(frames * 2))
        , peaks(std::size_t(channels))
    {
    }

    bool run(int count)
    {
        for (int n = 0; n < count; ++n) {
            if (!rig.world.hal.runCycleInto(device, unsigned(frames), input.data(), output.data()))
                return false;
            for (int k = 0; k < frames; ++k)
                for (int c = 0; c < channels; ++c)
                    peaks[std::size_t(c)] =
                        std::max(peaks[std::size_t(c)], std::fabs(double(output[std::size_t(k * channels + c)])));
        }
        return true;
    }
    /** Cycles, paced so the decks' readers keep up and with the engine's idle tick between,
        until both channels of a pair peaked above 0.01 or timeoutMs passed; true when they did. */
    bool runUntilLoud(int left, int right, int timeoutMs = 10000)
    {
        QElapsedTimer waited;
        waited.start();
        for (int n = 0; waited.elapsed() < timeoutMs; ++n) {
            if (!run(1))
                return false;
            if (std::min(peaks[std::size_t(left)], peaks[std::size_t(right)]) > 0.01)
                return true;
            if (n % 8 == 0 && rig.client->engine())
                rig.client->engine()->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void clearPeaks() { std::fill(peaks.begin(), peaks.end(), 0.0); }

    ClientNodeRig& rig;
    zem::coreaudio::AudioObjectID device;
    int channels;
    int frames;
    std::vector<float> output;
    std::vector<float> input;
    std::vector<double> peaks;
};

/** Counts the blocks that reach the engine root: a closure the root runs first in its
    audio entry. */
struct EngineEntries
{
    void expectOne(PellorTimer* timer)
    {
        std::atomic<int>* counter = &count;
        timer->scheduleCallForRenderThread([counter] { counter->fetch_add(1); });
    }
    std::atomic<int> count {0};
};

/** Loads a click track on deck 1 and plays it, rendering cycles meanwhile. */
inline void playDeckOne(ClientNodeRig& rig, FakeCycles& cycles, const juce::File& file)
{
    rig.translator<StringTranslator>("/Engine/Deck1/Deck/TrackName")
        ->setString(QString::fromStdString(file.getFullPathName().toStdString()));
    QElapsedTimer waited;
    waited.start();
    auto* play = rig.translator<TwoStateTranslator>("/Engine/Deck1/Deck/Play");
    ASSERT_NE(play, nullptr);
    while (!play->state() && waited.elapsed() < 30000) {
        play->toggle(true);
        ASSERT_TRUE(cycles.run(1));
        rig.client->engine()->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(play->state());
}

} // namespace apptest
