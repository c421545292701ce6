#pragma once
// The program's client in small for the engine's full set (enginetest::ProductionEngine):
// the master on the device's first output pair and the cue on the second where the device
// has one, for every slice the host hands over, and optionally a steady pilot tone added to
// the master's right channel after the engine rendered, whose every silence is the way
// out's. Free of the test framework, so that benchmarks use it too.
#include "devices/host/zemClient.h"
#include "devices/model/zemAudioDevice.h"
#include "tests/engine/support/ProductionEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

namespace devicetest {

/** A phase-continuous tone added to a buffer. */
struct PilotTone
{
    static constexpr double kHz = 997.0;
    static constexpr float kLevel = 0.1f;

    void addTo(float* channel, int frames, int stride, double rate)
    {
        for (int i = 0; i < frames; ++i) {
            channel[i * stride] += kLevel * float(std::sin(phase));
            phase += 2.0 * M_PI * kHz / rate;
            if (phase > 2.0 * M_PI)
                phase -= 2.0 * M_PI;
        }
    }
    double phase = 0.0;
};

/** One call of the client: when it began, the frames the decks played before it, and on what. */
struct DecksCall
{
    std::chrono::steady_clock::time_point at;
    long long framesBefore;
    zemAudioDevice* device;
};

/** The engine's master (with the pilot on its right channel, if asked for) and cue. Its last
    kCallRing calls are kept: the decks play as many frames as the client is called for. */
class DecksClient : public zemClient
{
public:
    static constexpr long kCallRing = 1 << 14;
    /** The longest slice it renders: the engine is set up for it before the audio runs. */
    static constexpr int kLargestSlice = 8192;

    DecksClient(zemHost* host, enginetest::ProductionEngine& engine, bool pilot)
        : zemClient(host)
        , m_engine(engine)
        , m_pilot(pilot)
        , m_cueLeft(size_t(kLargestSlice))
        , m_cueRight(size_t(kLargestSlice))
        , m_calls(size_t(kCallRing))
    {
    }

    void audio(zemAudioDevice* device, int, float**, int outputs, float** out, int frames) override
    {
        if (outputs < 2 || frames > kLargestSlice)
            return;
        m_calls[size_t(calls.load() % kCallRing)] = DecksCall {std::chrono::steady_clock::now(), m_frames, device};
        m_frames += frames;
        float* cueLeft = outputs >= 4 ? out[2] : m_cueLeft.data();
        float* cueRight = outputs >= 4 ? out[3] : m_cueRight.data();
        m_engine.audio(out[0], out[1], cueLeft, cueRight, frames);
        if (m_pilot)
            m_pilotTone.addTo(out[1], frames, 1, m_engine.rate);
        playedOn.store(device);
        lastPlayedOn.store(device);
        calls.fetch_add(1);
    }
    void midi(zemMidiInDevice*, int, zemMidiMessage*) override {}
    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>>) override {}

    /** The calls kept, oldest first (a call under way may be among them half written: the
        newest is left out). */
    std::vector<DecksCall> recentCalls() const
    {
        const long made = calls.load() - 1;
        std::vector<DecksCall> kept;
        for (long c = std::max(0L, made - kCallRing + 2); c < made; ++c)
            kept.push_back(m_calls[size_t(c % kCallRing)]);
        return kept;
    }

    std::atomic<long> calls {0};
    std::atomic<zemAudioDevice*> playedOn {nullptr};
    /** The device of the last call, never cleared by the caller. */
    std::atomic<zemAudioDevice*> lastPlayedOn {nullptr};

private:
    enginetest::ProductionEngine& m_engine;
    const bool m_pilot;
    PilotTone m_pilotTone;
    std::vector<float> m_cueLeft;
    std::vector<float> m_cueRight;
    std::vector<DecksCall> m_calls;
    long long m_frames = 0; // the audio thread's
};

} // namespace devicetest
