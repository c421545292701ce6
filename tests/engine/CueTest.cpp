// The headphone cue bus: senders, the cue/master balance, the -3 dB rule for several sources and split mode.
#include "engine/mixer/Cue.h"

#include "tests/common/RealTimeThreadRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace CueTest_cpp {

// Length of each buffer and, unless a test passes a larger count on purpose, of each block, so a
// whole block fits exactly.
constexpr int kBlock = 64;

/** A constant block. */
std::vector<double> constant(double value, int n = kBlock)
{
    return std::vector<double>(size_t(n), value);
}

// Carries the master pair in and the headphone mix out, because Cue::process works in place on the
// arrays it is given.
struct Headphones
{
    std::vector<double> l, r;
};

/** One block: the decks in `sends` record their value, then the master pair is mixed. */
Headphones mixBlock(Cue& cue, double masterL, double masterR, double mix,
                    const std::vector<std::pair<EDeck, double>>& sends)
{
    // Recording adds to what the bus already holds, so the block has to be zeroed before the first
    // send.
    cue.zero(kBlock);
    for (const auto& send : sends) {
        const std::vector<double> block = constant(send.second);
        cue.record(send.first, block.data(), block.data(), kBlock, 0, 0.0);
    }
    Headphones out {constant(masterL), constant(masterR)};
    cue.process(out.l.data(), out.r.data(), mix, kBlock);
    return out;
}

// One row of the balance curve. The values fit cueGain = sqrt(1 - mix) and masterGain = 1 - sqrt(1
// - 2 * mix), which reaches 1 at mix 0.5 and stays there. For mix 0.25 that gives sqrt(0.75) =
// 0.866 and 1 - sqrt(0.5) = 0.293.
struct MixCase
{
    double mix;
    double masterGain;
    double cueGain;
};

class CueMix : public ::testing::TestWithParam<MixCase>
{};

TEST_P(CueMix, BalancesCueAndMaster)
{
    const MixCase& c = GetParam();
    Cue cue;
    cue.setBufferSize(kBlock);
    // A single sender keeps the -3 dB reduction out of the measured cue gain.
    cue.registerSender(Deck1);
    // Master on the left ear only, the cued deck on the right only.
    cue.zero(kBlock);
    const std::vector<double> silence = constant(0.0), deck = constant(1.0);
    cue.record(Deck1, silence.data(), deck.data(), kBlock, 0, 0.0);
    Headphones out {constant(1.0), constant(0.0)};
    cue.process(out.l.data(), out.r.data(), c.mix, kBlock);
    // With a signal of 1.0 on one ear and silence on the other, each output sample is the gain
    // itself. The tolerance covers table values rounded to three decimals.
    EXPECT_NEAR(out.l[kBlock - 1], c.masterGain, 5e-4);
    EXPECT_NEAR(out.r[kBlock - 1], c.cueGain, 5e-4);
}

INSTANTIATE_TEST_SUITE_P(Table, CueMix,
                         ::testing::Values(MixCase {0.0, 0.0, 1.0}, MixCase {0.25, 0.293, 0.866},
                                           MixCase {0.5, 1.0, 0.707}, MixCase {0.75, 1.0, 0.5}, MixCase {1.0, 1.0, 0.0},
                                           // Outside its range the mix is held at the ends.
                                           MixCase {-0.5, 0.0, 1.0}, MixCase {1.5, 1.0, 0.0}));

TEST(Cue, SeveralSourcesEachReachTheHeadphonesThreeDecibelsDown)
{
    struct Row
    {
        std::vector<EDeck> senders;
        bool preview;
        double level;
    };
    // As a factor this is about 0.7079, applied once however many sources there are beyond the
    // first.
    const double down = std::pow(10.0, -3.0 / 20.0);
    const std::vector<Row> rows = {
        {{}, false, 0.0},                     // nothing cued: silent at mix 0
        {{Deck2}, false, 1.0},                // one deck at full level
        {{Deck1, Deck2}, false, down},        // two decks, each about 0.708
        {{Deck1, Deck3, Deck4}, false, down}, // three as well
        {{}, true, 1.0},                      // a preview player alone
        {{Deck1}, true, down},                // a deck and a preview player
    };
    for (const Row& row : rows) {
        // Registrations outlive a block, so each row needs a fresh bus.
        Cue cue;
        cue.setBufferSize(kBlock);
        std::vector<std::pair<EDeck, double>> sends;
        for (EDeck d : row.senders) {
            cue.registerSender(d);
            sends.emplace_back(d, 0.25);
        }
        // The preview player records nothing here; it only counts as a source. With Deck1 beside
        // it, the deck's 0.25 comes out as about 0.177.
        if (row.preview)
            cue.registerPreviewPlayer();
        // At mix 0 the master's 0.9 must not be heard at all; any leak would break the sums below.
        // Three decks give 3 * 0.25 * 0.7079, about 0.531.
        const Headphones out = mixBlock(cue, 0.9, 0.9, 0.0, sends);
        EXPECT_NEAR(out.l[0], 0.25 * double(row.senders.size()) * row.level, 1e-9) << row.senders.size();
        EXPECT_NEAR(out.r[kBlock - 1], 0.25 * double(row.senders.size()) * row.level, 1e-9);
    }
}

TEST(Cue, SendersAreCountedAndPersistAcrossBlocksAndResizes)
{
    Cue cue;
    EXPECT_EQ(cue.getFirstSender(), DeckNone);
    cue.registerSender(Deck3);
    cue.registerSender(Deck2);
    cue.registerSender(Deck2);    // twice is once
    cue.registerSender(EDeck(7)); // no such deck
    cue.registerSender(DeckNone);
    EXPECT_EQ(cue.getSenderCount(), 2);
    // The first sender is the lowest deck, not the earliest registered: Deck3 came before Deck2.
    EXPECT_EQ(cue.getFirstSender(), Deck2);
    cue.setBufferSize(kBlock);
    cue.setBufferSize(2 * kBlock);
    EXPECT_EQ(cue.getSenderCount(), 2);
    // One call removes Deck2 although it was registered twice, so senders form a set and are not
    // reference counted.
    cue.unregisterSender(Deck2);
    EXPECT_EQ(cue.getFirstSender(), Deck3);
    cue.unregisterSender(Deck3);
    EXPECT_EQ(cue.getSenderCount(), 0);
    EXPECT_EQ(cue.getFirstSender(), DeckNone);
}

TEST(Cue, KeepsTheTimingOfTheFirstSender)
{
    Cue cue;
    cue.setBufferSize(kBlock);
    cue.registerSender(Deck4);
    cue.registerSender(Deck2);
    const std::vector<double> block = constant(0.1);
    cue.zero(kBlock);
    cue.record(Deck2, block.data(), block.data(), kBlock, 1234, 128.0);
    // Deck4 registered first, but Deck2 is the first sender, so this later record must leave the
    // bar position and tempo from Deck2 untouched.
    cue.record(Deck4, block.data(), block.data(), kBlock, 99, 90.0);
    EXPECT_EQ(cue.getMissingSamplesBeforeBar(), 1234);
    EXPECT_EQ(cue.getSourceTempo(), 128.0);
}

TEST(Cue, EachBlockStartsSilentAndSendsAddUp)
{
    Cue cue;
    cue.setBufferSize(kBlock);
    cue.registerSender(Deck1);
    // Both sends come from one registered deck, so they add to 0.5 without the -3 dB reduction.
    Headphones out = mixBlock(cue, 0.0, 0.0, 0.0, {{Deck1, 0.2}, {Deck1, 0.3}});
    EXPECT_NEAR(out.l[5], 0.5, 1e-12);
    out = mixBlock(cue, 0.0, 0.0, 0.0, {});
    EXPECT_EQ(out.l[5], 0.0) << "the previous block's sends are gone";
}

TEST(Cue, SplitModeSeparatesTheEars)
{
    Cue cue;
    cue.setBufferSize(kBlock);
    cue.enableSplitMode(true);
    cue.registerSender(Deck1);
    cue.zero(kBlock);
    const std::vector<double> deckL = constant(0.6), deckR = constant(0.2);
    cue.recordSplitDeck(deckL.data(), deckR.data(), kBlock);
    const std::vector<float> masterL(kBlock, 0.8f), masterR(kBlock, 0.4f);
    cue.recordSplitMaster(masterL.data(), masterR.data(), kBlock);

    // Split mode replaces these values: neither expected result below contains the 0.5 passed in.
    Headphones out {constant(0.5), constant(0.5)};
    cue.process(out.l.data(), out.r.data(), 0.5, kBlock);
    // The master's gain at mix 0.5, about 0.293; the cue gets the remaining 0.707. The left ear is
    // then 0.4 * 0.707 = 0.283 and the right 0.6 * 0.293 = 0.176.
    const double g = 1.0 - std::sqrt(0.5);
    EXPECT_NEAR(out.l[3], (0.6 + 0.2) * 0.5 * (1.0 - g), 1e-6) << "left: the cued decks in mono";
    EXPECT_NEAR(out.r[3], (double(0.8f) + double(0.4f)) * 0.5 * g, 1e-6) << "right: the master in mono";

    cue.enableSplitMode(false);
    EXPECT_FALSE(cue.isSplitMode());
}

TEST(Cue, CountsBeyondTheBuffersAndMissingArraysAreHarmless)
{
    Cue unsized;
    std::vector<double> l = constant(0.5), r = constant(0.5);
    unsized.zero(kBlock);
    unsized.record(Deck1, l.data(), r.data(), kBlock, 0, 0.0);
    // Without buffers, process has to leave the pair as it came. A normal mix at 0.0 would have
    // silenced the master's 0.5.
    unsized.process(l.data(), r.data(), 0.0, kBlock);
    EXPECT_EQ(l[0], 0.5) << "nothing to mix before the buffers exist";

    Cue cue;
    cue.setBufferSize(kBlock);
    cue.registerSender(Deck1);
    // Four times the buffer length, so zero, record and process each have to limit the count
    // themselves.
    const std::vector<double> longer = constant(1.0, 4 * kBlock);
    std::vector<double> outL = constant(0.0, 4 * kBlock), outR = constant(0.0, 4 * kBlock);
    cue.zero(4 * kBlock);
    cue.record(Deck1, longer.data(), longer.data(), 4 * kBlock, 0, 0.0);
    cue.recordSplitDeck(longer.data(), nullptr, 4 * kBlock);
    cue.recordSplitMaster(nullptr, nullptr, kBlock);
    cue.process(outL.data(), outR.data(), 0.0, 4 * kBlock);
    EXPECT_EQ(outL[kBlock - 1], 1.0);
    EXPECT_EQ(outL[kBlock], 0.0) << "only the buffer's length is mixed";
    // Nothing is asserted after this call; getting past it without a crash is the check.
    cue.process(nullptr, outR.data(), 0.0, kBlock);
}

TEST(Cue, AudioThreadWorkAllocatesNothing)
{
    Cue cue;
    cue.setBufferSize(kBlock);
    cue.registerSender(Deck1);
    cue.registerSender(Deck2);
    // All vectors are built before the measured lambda, since their own heap use would otherwise
    // be counted.
    const std::vector<double> block = constant(0.3);
    const std::vector<float> master(kBlock, 0.5f);
    std::vector<double> l = constant(0.4), r = constant(0.4);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        for (bool split : {false, true}) {
            cue.enableSplitMode(split);
            cue.zero(kBlock);
            cue.record(Deck1, block.data(), block.data(), kBlock, 10, 120.0);
            cue.recordSplitDeck(block.data(), block.data(), kBlock);
            cue.recordSplitMaster(master.data(), master.data(), kBlock);
            cue.process(l.data(), r.data(), 0.3, kBlock);
        }
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

TEST(Cue, DeckCommandsMeetTheAudioThreadSafely)
{
    Cue cue;
    cue.setBufferSize(kBlock);
    std::atomic<bool> stop {false};
    // Each round registers one deck and removes the next, so after the first rounds the set keeps
    // switching between three and four senders while the main thread mixes.
    std::thread commands([&] {
        for (int i = 0; !stop.load(); ++i) {
            cue.registerSender(EDeck(i % 4));
            cue.unregisterSender(EDeck((i + 1) % 4));
        }
    });
    const std::vector<double> block = constant(0.25);
    bool bounded = true;
    for (int n = 0; n < 5000; ++n) {
        std::vector<double> l = constant(0.0), r = constant(0.0);
        cue.zero(kBlock);
        // The sender may change or be unregistered between this query and the end of the record
        // call.
        cue.record(cue.getFirstSender(), block.data(), block.data(), kBlock, 0, 0.0);
        cue.process(l.data(), r.data(), 0.0, kBlock);
        // The level depends on how many senders process sees, so only an upper limit holds: one
        // send of 0.25 at full gain.
        bounded = bounded && l[0] <= 0.25 + 1e-12;
    }
    stop = true;
    // The thread must have ended before the decks are removed, or it could register one again.
    // Which decks remain depends on where it stopped, so all four are unregistered.
    commands.join();
    cue.unregisterSender(Deck1);
    cue.unregisterSender(Deck2);
    cue.unregisterSender(Deck3);
    cue.unregisterSender(Deck4);
    EXPECT_TRUE(bounded);
    EXPECT_EQ(cue.getSenderCount(), 0);
}

} // namespace CueTest_cpp
