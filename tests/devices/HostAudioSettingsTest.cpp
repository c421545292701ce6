// The audio settings the device host shows over a real ALSA PCM ("null", with scripted
// failures): the sample rates offered are those the device takes (not a fixed list with
// rates no interface uses), and the dropouts its stream recovered from are counted in
// AudioDropouts at the host's idle tick, for the settings to show.
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/HostBackEnds.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/ScriptedAlsaIo.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace HostAudioSettingsTest_cpp {

class HostAudioSettingsTest : public ::testing::Test, protected devicetest::HostBackEnds
{
protected:
    HostAudioSettingsTest()
    {
        hal.addDevice(std::make_unique<zem::coreaudio::VirtualDriver>());
        auto scripted = std::make_unique<devicetest::ScriptedAlsaIo>();
        io = scripted.get();
        io->priorityAnswer.store(0);
        auto driver = std::make_unique<zem::coreaudio::AlsaPcmDriver>("null", "USB Interface", std::move(scripted));
        pcm = driver.get();
        if (driver->outputChannels() > 0)
            hal.setDefaultDevices(0, usbOutput = hal.addDevice(std::move(driver)));
    }

    ~HostAudioSettingsTest() override
    {
        LogCapture quiet;
        host.reset();
        client.reset();
    }

    void SetUp() override
    {
        if (!usbOutput)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        LogCapture quiet;
        host = std::make_unique<zemHost>(
            std::map<std::string, std::string> {{"UserDataDir", folder.path().toStdString()}, {"KnownDeviceList", ""}},
            nullptr, &timers);
        client = std::make_unique<devicetest::HostTestClient>(host.get());
        client->recordSlices = false;
        host->init();
    }

    Translator* translator(const char* name) const
    {
        Property* property = host->stateMap()->getProperty((std::string("/Host/") + name).c_str());
        return property ? property->translator() : nullptr;
    }

    QTemporaryDir folder {QDir::tempPath() + "/zorvane-audio-settings-XXXXXX"};
    devicetest::ManualTimerSource timers;
    zem::coreaudio::AudioObjectID usbOutput = 0;
    devicetest::ScriptedAlsaIo* io = nullptr;
    zem::coreaudio::AlsaPcmDriver* pcm = nullptr;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<devicetest::HostTestClient> client;
};

TEST_F(HostAudioSettingsTest, TheRatesOfferedAreTheCommonRatesTheDeviceTakes)
{
    auto* rates = dynamic_cast<StringListTranslator*>(translator("AudioDeviceSampleRates"));
    ASSERT_NE(rates, nullptr);
    // ALSA's "null" PCM takes any rate: offered are the rates interfaces use, and only those.
    EXPECT_EQ(rates->getQStringList(),
              (QStringList {"8000", "11025", "16000", "22050", "32000", "44100", "48000", "88200", "96000", "176400",
                            "192000"}));
    EXPECT_EQ(rates->string(), "44100");
}

TEST_F(HostAudioSettingsTest, DropoutsOfThePlayingDeviceAreCountedForTheSettings)
{
    auto* dropouts = dynamic_cast<IntegerTranslator*>(translator("AudioDropouts"));
    ASSERT_NE(dropouts, nullptr) << "no dropout count for the settings to show";
    client->waitForCalls(3);
    host->idle();
    EXPECT_EQ(dropouts->value(), 0);

    LogCapture quiet;
    io->underRuns.store(3);
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pcm->xrunCount() < 3 && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(pcm->xrunCount(), 3);
    EXPECT_EQ(dropouts->value(), 0) << "shown at the idle tick, on the main thread";
    host->idle();
    EXPECT_EQ(dropouts->value(), 3);

    // Counted for the run, not saved with the device configuration.
    host.reset();
    QFile saved(folder.path() + "/DeviceConfiguration.xml");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the host saves its configuration when it goes";
    EXPECT_FALSE(saved.readAll().contains("AudioDropouts"));
}

} // namespace HostAudioSettingsTest_cpp
