// A program that records a counting signal through the master recorder, fed at the pace
// of a sound card, until a test ends it with SIGKILL.
//
//   recorder_kill_helper <file.wav>
//
// Writes "OPEN" once the file is open, then every tenth of a second "WRITTEN <frames>":
// the frames the writer thread has taken from the ring and written so far.
#include "engine/master/Recorder.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr double sampleRate = 44100.0;
constexpr int blockFrames = 441; // 10 ms

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: recorder_kill_helper <file.wav>\n", stderr);
        return 2;
    }
    Recorder recorder(nullptr);
    recorder.setBufferSize(blockFrames);
    recorder.setSampleRate(sampleRate);
    recorder.setOutputFile(juce::File(juce::String::fromUTF8(argv[1])));
    recorder.startRecording();
    recorder.idle();
    if (!recorder.isFileOpen())
        return 1;
    std::puts("OPEN");
    std::fflush(stdout);

    std::vector<double> left(blockFrames), right(blockFrames);
    long long next = 0;
    // The blocks come at the rate a sound card would ask for them.
    auto due = std::chrono::steady_clock::now();
    for (int block = 1;; ++block) {
        // Frame f is written as the 16-bit values f % 30000 - 15000 and their negation - 1.
        for (int i = 0; i < blockFrames; ++i) {
            const int value = int((next + i) % 30000) - 15000;
            left[size_t(i)] = (value + 0.5) / 32768.0;
            right[size_t(i)] = (-value - 1 + 0.5) / 32768.0;
        }
        next += blockFrames;
        recorder.process(left.data(), right.data(), blockFrames);
        if (block % 10 == 0) {
            const long long written = (long long)recorder.getRecordedSamples() - recorder.pendingFrames();
            std::printf("WRITTEN %lld\n", written);
            std::fflush(stdout);
        }
        due += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(due);
    }
}
