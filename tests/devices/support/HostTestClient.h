#pragma once
// A client of the device host that records what reaches it: audio slices in a
// fixed table (recording allocates nothing), MIDI messages and device lists.
#include "devices/host/zemClient.h"
#include "devices/midi/zemMidiMessage.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace devicetest {

/** A test host's settings: its files in `userDataDir`, no device known from an earlier run. */
inline std::map<std::string, std::string> hostSettings(const QString& userDataDir)
{
    return {{"UserDataDir", userDataDir.toStdString()}, {"KnownDeviceList", ""}};
}

class HostTestClient : public zemClient
{
public:
    static constexpr int kMaxSlices = 16;
    static constexpr int kMaxChannels = 16;

    /** One audio call: its channel pointers and whether its outputs came zeroed. */
    struct Slice
    {
        zemAudioDevice* device = nullptr;
        int inputs = 0;
        int outputs = 0;
        int frames = 0;
        float** inputArray = nullptr;
        float** outputArray = nullptr;
        std::array<float*, kMaxChannels> in {};
        std::array<float*, kMaxChannels> out {};
        bool outputsZeroed = true;
    };

    explicit HostTestClient(zemHost* host)
        : zemClient(host)
    {
    }

    void audio(zemAudioDevice* device, int nIn, float** in, int nOut, float** out, int frames) override
    {
        if (recordSlices && sliceCount < kMaxSlices) {
            Slice& s = slices[std::size_t(sliceCount++)];
            s.device = device;
            s.inputs = nIn;
            s.outputs = nOut;
            s.frames = frames;
            s.inputArray = in;
            s.outputArray = out;
            s.outputsZeroed = true;
            for (int c = 0; c < nIn && c < kMaxChannels; ++c)
                s.in[std::size_t(c)] = in[c];
            for (int c = 0; c < nOut && c < kMaxChannels; ++c) {
                s.out[std::size_t(c)] = out[c];
                for (int i = 0; i < frames; ++i)
                    s.outputsZeroed = s.outputsZeroed && out[c][i] == 0.0f;
            }
        }
        // Marks what this slice wrote, so a later slice's zeroing would show.
        for (int c = 0; c < nOut; ++c)
            for (int i = 0; i < frames; ++i)
                out[c][i] = 1.0f;
        lastFrames.store(frames);
        const int n = calls.fetch_add(1) + 1;
        if (onAudio)
            onAudio(n, device, frames);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++audioSignalled;
        }
        changed.notify_all();
    }

    void midi(zemMidiInDevice* device, int count, zemMidiMessage* messages) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < count; ++i) {
            const unsigned char* data = messages[i].data();
            midiMessages.emplace_back(data, data + messages[i].length());
            midiDevices.push_back(device);
        }
        changed.notify_all();
    }

    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>> devices) override
    {
        lists.push_back(std::move(devices));
    }

    /** Blocks until at least n audio calls were made in all. */
    void waitForCalls(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return audioSignalled >= n; });
    }

    /** Blocks until at least n MIDI messages came. */
    void waitForMidi(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return midiMessages.size() >= n; });
    }

    std::vector<std::vector<unsigned char>> receivedMidi()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return midiMessages;
    }

    void clearSlices() { sliceCount = 0; }

    bool recordSlices = true;
    std::array<Slice, kMaxSlices> slices {};
    int sliceCount = 0;
    std::atomic<int> calls {0};
    std::atomic<int> lastFrames {0};
    /** Runs on the audio thread after each call: its number (from 1), device and frames. */
    std::function<void(int, zemAudioDevice*, int)> onAudio;
    std::vector<std::vector<zem::refptr<zemIdentifiedDevice>>> lists;

private:
    std::mutex mutex;
    std::condition_variable changed;
    int audioSignalled = 0;
    std::vector<std::vector<unsigned char>> midiMessages;
    std::vector<zemMidiInDevice*> midiDevices;
};

} // namespace devicetest
