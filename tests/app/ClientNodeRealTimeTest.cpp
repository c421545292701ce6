// The client node's audio path while a deck plays: a cycle of the output, through the host,
// the client and the engine root, allocates, frees and locks nothing. A program of its own:
// it stands in for the C library's lock calls to count them.
#include "app/client/PellorClient.h"
#include "devices/combined/zemCombinedDevice.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/app/support/ClientNodeRig.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LockCounter.h"
#include "tests/common/LockCounterHooks.h" // this program counts its lock calls
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ClientNodeRealTimeTest_cpp {

using apptest::ClientNodeRig;
using apptest::FakeCycles;

TEST(ClientNodeRealTime, ACycleWhileADeckPlaysAllocatesAndLocksNothing)
{
    enginetest::TestFolder folder;
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 6.0);
    const juce::File file = folder.file("realtime.wav");
    ASSERT_TRUE(enginetest::writeWav(file, track.left, track.right));

    ClientNodeRig rig;
    const auto output = rig.addOutput("Six", 6);
    rig.start(output);
    ASSERT_NE(rig.initEngine(), nullptr);
    FakeCycles cycles(rig, output, 6);
    ASSERT_NO_FATAL_FAILURE(apptest::playDeckOne(rig, cycles, file));
    ASSERT_TRUE(cycles.run(8));

    // The cue on pair 1, the master moved to pair 2 meanwhile.
    rig.translator<StringListTranslator>("/Client/MasterOutput")->setCurrentIdx(2);

    // A whole cycle of the output, from its driver on.
    bool ran = true;
    AllocationCounter::Counts counts;
    {
        AllocationCounter::Scope scope;
        for (int n = 0; n < 20; ++n)
            ran = rig.world.hal.runCycleInto(output, unsigned(cycles.frames), cycles.input.data(), cycles.output.data())
                && ran;
        counts = scope.finish();
    }
    ASSERT_TRUE(ran);
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";

    // The host's block, past the fake driver's own bookkeeping (which locks).
    if (LockCounter::available()) {
        auto* device = dynamic_cast<zemAudioDevice*>(rig.host->currentAudioDevice()->outputDevices().front().get());
        ASSERT_NE(device, nullptr);
        std::vector<std::vector<float>> channels(6, std::vector<float>(std::size_t(cycles.frames)));
        float* outputs[6];
        for (int c = 0; c < 6; ++c)
            outputs[c] = channels[std::size_t(c)].data();
        int locks = 0;
        {
            zem::thread::RealTimeThread::Scope realTime;
            LockCounter::Scope scope;
            for (int n = 0; n < 20; ++n)
                rig.host->audio(device, 0, nullptr, 6, outputs, cycles.frames);
            locks = scope.finish();
        }
        EXPECT_EQ(locks, 0);
    }

    cycles.clearPeaks();
    EXPECT_TRUE(cycles.runUntilLoud(4, 5)) << "the deck plays on the master's pair";
    EXPECT_EQ(std::max(cycles.peaks[0], cycles.peaks[1]), 0.0);
}

} // namespace ClientNodeRealTimeTest_cpp
