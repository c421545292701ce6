// The desktop's path: ALSA's "default" PCM, as the program finds it, reaches a PulseAudio
// server (one of the test's own, with a null sink) and what the program plays arrives
// there whole. Skipped, saying what to install, where PulseAudio or ALSA's pulse plug-in
// is missing. How often the sound drops out is measured by bench_sound_server_output.
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/platform/support/SoundServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace SoundServerOutputTest_cpp {

using namespace zem::coreaudio;

/** A steady tone on both channels, phase-continuous from cycle to cycle. */
struct Tone
{
    static OSStatus cycle(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                          AudioBufferList* out, const AudioTimeStamp*, void* data)
    {
        auto* self = static_cast<Tone*>(data);
        if (out->mNumberBuffers < 1 || !out->mBuffers[0].mData)
            return 0;
        const AudioBuffer& buffer = out->mBuffers[0];
        auto* samples = static_cast<float*>(buffer.mData);
        const UInt32 channels = buffer.mNumberChannels;
        const UInt32 frames = buffer.mDataByteSize / UInt32(sizeof(float)) / channels;
        for (UInt32 f = 0; f < frames; ++f) {
            const float v = 0.25f * float(std::sin(self->phase));
            self->phase = std::fmod(self->phase + 2.0 * M_PI * 441.0 / 44100.0, 2.0 * M_PI);
            for (UInt32 c = 0; c < channels; ++c)
                samples[f * channels + c] = v;
        }
        self->cycles.fetch_add(1);
        return 0;
    }
    double phase = 0.0;
    std::atomic<int> cycles {0};
};

TEST(SoundServerOutputTest, TheDefaultPcmReachesTheSoundServerAndPlaysWhole)
{
    soundserver::SoundServer server;
    const QString why = server.start();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // ALSA reads its configuration once a process: now with the server running and routed.
    AlsaPcmDriver::Io().reloadConfiguration();
    ASSERT_TRUE(server.startRecording());

    HalSystem hal;
    ScopedBackEnd use {&hal};
    hal.addDevice(std::make_unique<VirtualDriver>());
    AudioObjectID output = 0;
    for (std::unique_ptr<AlsaPcmDriver>& pcm : AlsaPcmDriver::probeAll()) {
        if (pcm->pcmName() != AlsaPcmDriver::kDefaultPcm)
            continue;
        ASSERT_GT(pcm->outputChannels(), 0u)
            << "the \"default\" PCM does not open; the server says: " << server.log().toStdString();
        EXPECT_EQ(pcm->name(), "ALSA Default Output");
        output = hal.addDevice(std::move(pcm));
    }
    ASSERT_NE(output, 0u);

    Tone tone;
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(output, &Tone::cycle, &tone, &proc), 0);
    ASSERT_EQ(AudioDeviceStart(output, proc), 0);
    // Past the stream's start, the sink's recording gathers the tone. A starved machine may
    // break it up, so the recording is watched until it holds enough of it; only a stream
    // that stopped, or never reached the sink, runs out of patience.
    const qint64 second = soundserver::kRate * soundserver::kChannels * 2;
    const auto patience = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    qint64 from = 0;
    while ((from = server.recordedBytes()) < second / 2 || tone.cycles.load() < 50) {
        ASSERT_LT(std::chrono::steady_clock::now(), patience)
            << "nothing recorded; the server says: " << server.log().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double wantedSeconds = 2.0;
    const double wantedStretchMs = 400.0;
    soundserver::Holes holes;
    soundserver::Stretch stretch;
    for (;;) {
        const qint64 to = server.recordedBytes();
        holes = server.holesBetween(from, to);
        stretch = server.longestSoundBetween(from, to);
        if (holes.soundingSeconds >= wantedSeconds && stretch.ms >= wantedStretchMs)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), patience)
            << "the tone did not reach the sink: " << holes.soundingSeconds << " s sounded in " << holes.seconds
            << " s, at most " << stretch.ms << " ms on end; the server says: " << server.log().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    AudioDeviceStop(output, proc);
    AudioDeviceDestroyIOProcID(output, proc);

    // What sounded is the tone: its pitch and its level, untouched on the way.
    EXPECT_NEAR(stretch.hz, 441.0, 441.0 * 0.02);
    EXPECT_NEAR(stretch.peak, 0.25 * 32767, 0.25 * 32767 * 0.05);
    std::printf("%zu hole(s) of 3 ms or more in %.1f s, %.1f s sounding; %.0f ms on end\n", holes.lengthsMs.size(),
                holes.seconds, holes.soundingSeconds, stretch.ms);
}

TEST(SoundServerOutputTest, HolesAreRunsOfSilenceInASoundingSignal)
{
    // 100 ms of tone, a 2 ms gap (too short), tone, a 5 ms gap, tone, and silence at the end (cut).
    std::vector<std::int16_t> samples;
    auto tone = [&](int ms) {
        for (int i = 0; i < ms * 44; ++i)
            for (int c = 0; c < 2; ++c)
                samples.push_back(std::int16_t(8000 * std::sin(2 * M_PI * 441.0 * double(i) / 44100.0)));
    };
    auto silence = [&](int ms) { samples.insert(samples.end(), size_t(ms * 44 * 2), std::int16_t(0)); };
    silence(20);
    tone(100);
    silence(2);
    tone(50);
    silence(5);
    tone(50);
    silence(40);
    const soundserver::Holes holes = soundserver::findHoles(samples.data(), samples.size() / 2);
    ASSERT_EQ(holes.lengthsMs.size(), 1u);
    EXPECT_NEAR(holes.lengthsMs.front(), 5.0, 0.1);
    // The longest sound runs across the short gap, up to the hole.
    const soundserver::Stretch stretch = soundserver::longestSound(samples.data(), samples.size() / 2);
    EXPECT_NEAR(stretch.ms, 151.7, 0.5);
    EXPECT_NEAR(stretch.hz, 441.0, 441.0 * 0.02);
    EXPECT_NEAR(stretch.peak, 8000, 10);
}

} // namespace SoundServerOutputTest_cpp
