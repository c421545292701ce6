// A program that records a counting signal through the master recorder onto a disk that
// fills: the process may write files up to a given size (RLIMIT_FSIZE), as a full disk would
// stop it, with no special rights needed.
//
//   recorder_full_disk_helper <file.wav> <largest file size in bytes>
//
// Writes "ABORTED" and ends with 0 once the recorder gave up and closed the file; ends with
// 3 when the recorder has not given up after a minute.
#include "engine/master/Recorder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr double sampleRate = 44100.0;
constexpr int blockFrames = 441;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: recorder_full_disk_helper <file.wav> <bytes>\n", stderr);
        return 2;
    }
    // A write past the limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit {rlim_t(std::atoll(argv[2])), rlim_t(std::atoll(argv[2]))};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 1;

    Recorder recorder(nullptr);
    recorder.setBufferSize(blockFrames);
    recorder.setSampleRate(sampleRate);
    recorder.setOutputFile(juce::File(juce::String::fromUTF8(argv[1])));
    recorder.startRecording();
    recorder.idle();
    if (!recorder.isFileOpen())
        return 1;

    std::vector<double> left(blockFrames), right(blockFrames);
    long long next = 0;
    // Once the writer failed, the ring takes nothing until the file closes: blocks then
    // come fast, so the patience is counted in time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        // Frame f is written as the 16-bit values f % 30000 - 15000 and their negation - 1.
        for (int i = 0; i < blockFrames; ++i) {
            const int value = int((next + i) % 30000) - 15000;
            left[size_t(i)] = (value + 0.5) / 32768.0;
            right[size_t(i)] = (-value - 1 + 0.5) / 32768.0;
        }
        next += blockFrames;
        recorder.process(left.data(), right.data(), blockFrames);
        // As fast as the writer goes, and never faster: the ring drops nothing.
        while (recorder.pendingFrames() > 0 && recorder.isFileOpen()) {
            recorder.idle();
            std::this_thread::yield();
        }
        recorder.idle();
        if (!recorder.isFileOpen()) {
            std::puts("ABORTED");
            std::fflush(stdout);
            recorder.stopRecording();
            return 0;
        }
    }
    recorder.stopRecording();
    return 3;
}
