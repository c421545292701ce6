// The scratch deck on the audio thread: the per-block path, in every way of playing, and
// the commands the deck channel sends from its audio block, allocate and free nothing;
// no block takes a lock, not even one of a key-locked jog nudge while jog messages come
// from another thread; blocks rendered on one thread while another sends every kind of
// command keep the deck within its bounds (run under ThreadSanitizer as well).
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LockCounter.h"
#include "tests/common/LockCounterHooks.h" // this program counts its lock calls
#include "tests/engine/support/AudioThread.h"
#include "tests/engine/support/ScratchDeckHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

using namespace enginetest;

namespace {

constexpr int kBlock = 512;

struct Situation
{
    const char* name;
    std::function<void(ScratchDeck&)> prepare;
};

TEST(ScratchDeckRealTimeTest, EveryWayOfPlayingRendersWithoutAllocating)
{
    const Situation situations[] = {
        {"paused", [](ScratchDeck&) {}},
        {"playing", [](ScratchDeck& d) { d.start(); }},
        {"key lock, tempo and tune",
         [](ScratchDeck& d) {
             d.setPitchAndSpeedLocked(false);
             d.setSpeed(1.3, false);
             d.setTune(1.2);
             d.start();
         }},
        {"pitch nudge ramp",
         [](ScratchDeck& d) {
             d.setPitchAndSpeedLocked(true);
             d.start();
             d.startPitchNudge(1.02);
         }},
        {"stretch nudge",
         [](ScratchDeck& d) {
             d.start();
             d.startTimeStretchNudge(0.98);
         }},
        {"held nudge with key lock",
         [](ScratchDeck& d) {
             d.start();
             d.nudgeDeck(true, 1.05);
         }},
        {"key-locked jog nudge",
         [](ScratchDeck& d) {
             d.setControlMode(ControlCDJ);
             d.start();
             d.holdDeck(0);
             d.moveDeck(0.01);
         }},
        {"scratch",
         [](ScratchDeck& d) {
             d.holdDeck(0);
             d.moveDeck(-0.05);
         }},
        {"fast search forward, paused", [](ScratchDeck& d) { d.startFastForward(); }},
        {"fast search backward, playing, cue repeat mode",
         [](ScratchDeck& d) {
             d.setControlMode(ControlCDJRepeat);
             d.start();
             d.startFastBackward();
         }},
        {"reverse effect",
         [](ScratchDeck& d) {
             d.start();
             d.startReverseEffect(1.0);
         }},
        {"reverse play into the start",
         [](ScratchDeck& d) {
             d.setNextReadPosition(2000, false);
             d.setReverse(true);
             d.start();
         }},
        {"loop",
         [](ScratchDeck& d) {
             d.setLoopPosition(1000, 3000);
             d.setLoopActive(true);
             d.setNextReadPosition(2000, false);
             d.start();
         }},
    };
    for (const Situation& s : situations) {
        SCOPED_TRACE(s.name);
        ScratchDeckHarness h(true);
        h.load(constantTrack(88200, 0.5f));
        h.deck->setNextReadPosition(44100, false);
        s.prepare(*h.deck);
        ScratchDeck& deck = *h.deck;
        std::vector<double> left(kBlock);
        std::vector<double> right(kBlock);
        AudioThread audio;
        ::testing::AssertionResult clean = ::testing::AssertionFailure();
        audio.run([&] {
            clean = allocatesNothing([&] {
                for (int block = 0; block < 200; ++block)
                    deck.process(left.data(), right.data(), kBlock);
            });
        });
        EXPECT_TRUE(clean);
    }
}

TEST(ScratchDeckRealTimeTest, NoBlockTakesALockNotEvenOfAKeyLockedJogNudge)
{
    if (!LockCounter::available())
        GTEST_SKIP() << "the sanitizer's runtime stands in for the lock calls";
    // The counter sees a lock taken through the standard library.
    std::mutex probe;
    ASSERT_EQ(locksTakenBy([&] { std::lock_guard<std::mutex> guard(probe); }), 1);

    ScratchDeckHarness h(true);
    h.load(constantTrack(441000, 0.5f));
    ScratchDeck& deck = *h.deck;
    deck.setControlMode(ControlCDJ);
    deck.setNextReadPosition(44100, false);
    deck.start();
    deck.startFastForward();
    deck.startTimeStretchNudge(1.02);
    std::vector<double> left(kBlock);
    std::vector<double> right(kBlock);
    AudioThread audio;
    int locks = -1;
    audio.run([&] { locks = locksTakenBy([&] { deck.process(left.data(), right.data(), kBlock); }); });
    EXPECT_EQ(locks, 0);

    deck.stopFastForward();
    deck.stopNudge();
    deck.holdDeck(0);
    deck.moveDeck(0.01);
    // The nudge runs and winds down over 16 blocks.
    audio.run([&] {
        locks = locksTakenBy([&] {
            for (int block = 0; block < 16; ++block)
                deck.process(left.data(), right.data(), kBlock);
        });
    });
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(deck.getStretchRatio(), 1.0) << "the nudge ended";
}

// Paused, a deck fades out, its power cut silences it over about two seconds, and from then
// on it stands still and renders its blocks at once: no block of that takes a lock either.
TEST(ScratchDeckRealTimeTest, APausedDeckTakesNoLockWhileItComesToAStandstill)
{
    if (!LockCounter::available())
        GTEST_SKIP() << "the sanitizer's runtime stands in for the lock calls";
    ScratchDeckHarness h(true);
    h.load(constantTrack(441000, 0.5f));
    ScratchDeck& deck = *h.deck;
    deck.setNextReadPosition(44100, false);
    deck.start();
    std::vector<double> left(kBlock);
    std::vector<double> right(kBlock);
    AudioThread audio;
    int locks = -1;
    audio.run([&] {
        locks = locksTakenBy([&] {
            for (int block = 0; block < 20; ++block)
                deck.process(left.data(), right.data(), kBlock);
            deck.stop();
            for (int block = 0; block < 300; ++block)
                deck.process(left.data(), right.data(), kBlock);
        });
    });
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(left.back(), 0.0) << "silenced";
}

TEST(ScratchDeckRealTimeTest, JogMessagesFromAControllerThreadWhileTheDeckRenders)
{
    // A controller thread turns the jog of a playing, key-locked CDJ-style deck as fast as
    // it can while the audio thread renders; the exchange goes through atomics alone.
    ScratchDeckHarness h(true);
    h.load(constantTrack(1323000, 0.5f));
    ScratchDeck& deck = *h.deck;
    deck.setPitchAndSpeedLocked(false);
    deck.setControlMode(ControlCDJ);
    // In a loop: however many blocks the audio thread renders, the deck keeps playing.
    deck.setLoopPosition(44100, 441000);
    deck.setLoopActive(true);
    deck.setNextReadPosition(44100, false);
    deck.start();
    std::vector<double> left(kBlock);
    std::vector<double> right(kBlock);
    deck.process(left.data(), right.data(), kBlock);
    deck.holdDeck(0);
    ASSERT_TRUE(deck.isNudgingPlatter());

    std::atomic<bool> turning {true};
    std::atomic<int> blocks {0};
    std::atomic<int> lastMovementBlock {0};
    int locks = -1;
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        LockCounter::Scope counting;
        while (turning.load() || blocks.load() < lastMovementBlock.load() + 40) {
            deck.process(left.data(), right.data(), kBlock);
            blocks.fetch_add(1);
        }
        locks = counting.finish();
    });
    std::thread controller([&] {
        for (int i = 0; i < 3000; ++i) {
            // Forwards and back, with a pause now and then so that some nudges end
            // between the movements and others are renewed before they can.
            deck.moveDeck(0.001 * ((i % 9) - 4));
            if (i % 50 == 0) {
                const int until = blocks.load() + 20;
                while (blocks.load() < until)
                    std::this_thread::yield();
            }
        }
        lastMovementBlock = blocks.load();
        turning = false;
    });
    controller.join();
    audio.join();

    if (LockCounter::available()) {
        EXPECT_EQ(locks, 0) << "locks taken on the audio thread";
    }
    // 40 blocks after the last movement the nudge has wound down: nothing was left stuck.
    EXPECT_EQ(deck.getStretchRatio(), 1.0);
    EXPECT_EQ(deck.getEngineSpeed(), 1.0) << "the pitch never moved";

    // And the next movement bends the tempo again, in the next block.
    ASSERT_TRUE(deck.isNudgingPlatter()) << "still playing, held";
    deck.moveDeck(0.02);
    deck.process(left.data(), right.data(), kBlock);
    EXPECT_DOUBLE_EQ(deck.getStretchRatio(), 1.2);
}

TEST(ScratchDeckRealTimeTest, CommandsFromTheChannelsAudioBlockAllocateNothing)
{
    ScratchDeckHarness h(true);
    h.load(constantTrack(88200, 0.5f));
    ScratchDeck& deck = *h.deck;
    deck.start();
    AudioThread audio;
    ::testing::AssertionResult clean = ::testing::AssertionFailure();
    audio.run([&] {
        clean = allocatesNothing([&] {
            for (int i = 0; i < 50; ++i) {
                deck.setSpeed(1.0 + 0.01 * i, i % 2 == 0);
                deck.setPitch(1.0 - 0.005 * i, true);
                deck.setNormalSpeed(1.0 + 0.01 * i);
                deck.getNextReadPosition();
                deck.getTempo();
            }
        });
    });
    EXPECT_TRUE(clean);
}

TEST(ScratchDeckRealTimeTest, CommandsWhileTheAudioThreadRendersKeepTheDeckInBounds)
{
    ScratchDeckHarness h(true);
    h.load(constantTrack(220500, 0.5f));
    ScratchDeck& deck = *h.deck;
    deck.setControlMode(ControlCDJ);
    deck.setNextReadPosition(100000, false);
    deck.start();

    std::atomic<bool> done {false};
    std::atomic<int> blocks {0};
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        std::vector<double> left(kBlock);
        std::vector<double> right(kBlock);
        while (!done.load()) {
            deck.process(left.data(), right.data(), kBlock);
            blocks.fetch_add(1);
        }
    });

    for (int i = 0; i < 400; ++i) {
        const int waitFor = blocks.load() + 1;
        switch (i % 10) {
        case 0: deck.setPitchAndSpeedLocked(i % 20 == 0); break;
        case 1: deck.setSpeed(0.8 + 0.001 * i, i % 3 == 0); break;
        case 2: deck.setPitch(0.9 + 0.0005 * i, false); break;
        case 3:
            deck.holdDeck(0);
            deck.moveDeck(0.002 * ((i % 7) - 3));
            break;
        case 4: deck.releaseDeck(); break;
        case 5:
            deck.startPitchNudge(1.02);
            deck.startTimeStretchNudge(0.98);
            break;
        case 6:
            deck.stopNudge();
            deck.nudgeDeck(i % 4 == 0, 1.03);
            break;
        case 7: i % 4 == 0 ? deck.startFastForward() : deck.startFastBackward(); break;
        case 8:
            deck.stopFastForward();
            deck.stopFastBackward();
            deck.setTune(1.0 + 0.001 * (i % 5));
            break;
        case 9:
            deck.setNextReadPosition(50000 + 100 * i, false);
            deck.setLoopPosition(60000, 90000);
            deck.setLoopActive(i % 20 == 9);
            break;
        }
        // Let the audio thread take every change in at least one block.
        while (blocks.load() < waitFor)
            std::this_thread::yield();
    }
    done = true;
    audio.join();

    EXPECT_GE(deck.getEnginePosition(), deck.getMinPosition());
    EXPECT_LE(deck.getEnginePosition(), deck.getMaxPosition());
    EXPECT_TRUE(std::isfinite(deck.getStretchRatio()));
    EXPECT_GE(deck.getStretchRatio(), 0.01);
    EXPECT_LE(deck.getStretchRatio(), 10.0);
}

} // namespace
