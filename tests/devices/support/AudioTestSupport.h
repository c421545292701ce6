#pragma once
// Shared pieces of the audio device tests: a callback that records what each
// cycle hands it and writes a known pattern, and a latch to wait for cycles.
#include "devices/model/zemDeviceCallback.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace devicetest {

/** Records every audio cycle; output channel c gets the value 100 × (c + 1) + frame index. */
class RecordingAudioCallback : public zemDeviceCallback
{
public:
    void audio(zemAudioDevice* device, int nIn, float** in, int nOut, float** out, int frames) override
    {
        lastDevice = device;
        lastIn = nIn;
        lastOut = nOut;
        lastFrames.store(frames);
        inputsWereNull = in == nullptr;
        if (recordInputs) {
            inputs.assign(size_t(nIn), std::vector<float>());
            for (int c = 0; c < nIn; ++c)
                inputs[size_t(c)].assign(in[c], in[c] + frames);
        }
        for (int c = 0; c < nOut; ++c)
            for (int i = 0; i < frames; ++i)
                out[c][i] = float(100 * (c + 1) + i);
        const int n = calls.fetch_add(1) + 1;
        if (onCall)
            onCall(n);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++signalled;
        }
        changed.notify_all();
    }
    void midi(zemMidiInDevice*, int, zemMidiMessage*) override {}

    /** Blocks until at least n calls were made in all. */
    void waitForCalls(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return signalled >= n; });
    }

    std::atomic<int> calls {0};
    std::atomic<int> lastFrames {0};
    zemAudioDevice* lastDevice = nullptr;
    int lastIn = -1;
    int lastOut = -1;
    bool inputsWereNull = false;
    bool recordInputs = true;
    std::vector<std::vector<float>> inputs;
    /** Runs on the audio thread after each call with the call's number (1 for the first). */
    std::function<void(int)> onCall;

private:
    std::mutex mutex;
    std::condition_variable changed;
    int signalled = 0;
};

} // namespace devicetest
