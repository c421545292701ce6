// The engine's whole audio callback as the engine root runs it, with everything going:
// four decks playing with key lock, equalisers and two effects each, three of them
// synchronised to the first; the recorder; the metronome in the headphones; the
// sequencer with its MIDI beat clock going out through a clock thread that sends
// meanwhile, and an idle thread ticking. Paced in real time, so that the clock thread
// meets every block. No block takes a lock or allocates, and no MIDI message leaves
// from the audio thread (run under ThreadSanitizer as well).
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LockCounter.h"
#include "tests/common/LockCounterHooks.h" // this program counts its lock calls
#include "tests/engine/support/ProductionEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace enginetest;

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

TEST(RealTimeCallbackTest, TheWholeCallbackTakesNoLockAndAllocatesNothing)
{
    ProductionEngine engine(kRate, kBlock);
    engine.startSet();
    // The clock first starts on the free-running bar line, without a master deck; then the
    // idle thread makes deck 1 master again, the clock takes it as its own and restarts on
    // its downbeat, and from then on every block locks the clock to the deck: the whole of
    // the sequencer's block path.
    engine.sequencer->setMasterDeck(DeckNone, true);
    engine.device->zem_setMasterDeck(DeckNone);
    std::vector<float> masterLeft(kBlock), masterRight(kBlock), cueLeft(kBlock), cueRight(kBlock);
    auto block = [&] { engine.audio(masterLeft.data(), masterRight.data(), cueLeft.data(), cueRight.data(), kBlock); };
    block(); // the host's first block: nothing is set up lazily in the measured ones

    std::atomic<bool> rendering {true};
    std::thread idle([&] {
        bool masterAgain = false;
        while (rendering.load()) {
            engine.idle();
            if (!masterAgain && engine.sequencer->isClockOutputRunning()) {
                engine.device->zem_setMasterDeck(Deck1);
                masterAgain = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    // Five and a half seconds: almost three bars, and no further than the tracks' ends.
    const int blocks = int(5.5 * kRate / kBlock);
    const auto blockTime = std::chrono::microseconds(int(1e6 * kBlock / kRate));
    int locks = 0;
    AllocationCounter::Counts allocations;
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < blocks; ++i) {
            {
                AllocationCounter::Scope counting;
                locks += locksTakenBy(block);
                const AllocationCounter::Counts counts = counting.finish();
                allocations.allocations += counts.allocations;
                allocations.frees += counts.frees;
            }
            due += blockTime;
            std::this_thread::sleep_until(due);
        }
    });
    audio.join();
    rendering = false;
    idle.join();

    if (LockCounter::available()) {
        EXPECT_EQ(locks, 0) << "locks taken in " << blocks << " blocks";
    }
    EXPECT_EQ(allocations.allocations, 0u);
    EXPECT_EQ(allocations.frees, 0u);
    EXPECT_GE(engine.output->starts.load(), 2) << "the clock started, then again on the deck's downbeat";
    EXPECT_GT(engine.output->clocks.load(), 4 * 24) << "and went on for more than a bar";
    EXPECT_EQ(engine.output->fromRealTimeThread.load(), 0) << "messages sent from the audio thread";
    EXPECT_TRUE(engine.sequencer->isClockOutputRunning());
    EXPECT_EQ(engine.sequencer->getStartRequest(), 0) << "locked to the deck";
    EXPECT_EQ(engine.sequencer->getMasterDeck(), Deck1);
}

} // namespace
