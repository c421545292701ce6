// Real decks synced through the render device's audio callback: generated drum tracks at
// 124 and 128 BPM, analysed on load, kept together for half a minute; a master whose
// grid varies, flattened or not; a master without a track; decks sharing a file; the
// whole sync path of the callback without an allocation; and a master played from its
// first block while its track is still being analysed.
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "foundation/base/RetireList.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/RecordingObserver.h"
#include "tests/engine/support/SyncedRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace SyncedDecksTest_cpp {

using namespace enginetest;

constexpr double rate = 44100.0;
constexpr int bufferSize = 512;

/** Where a deck stands in its generated track: the index of the last beat it passed and
    the fraction of a beat since, from the beats the generator placed (not the grid the
    analysis found). */
struct BeatPosition
{
    int beat = 0;
    double fraction = 0.0;

    double beatsInBar() const { return (beat % 4) + fraction; }
};

BeatPosition beatPosition(const SyntheticTracks::Track& track, int position)
{
    const std::vector<int>& beats = track.beats;
    const auto next = std::upper_bound(beats.begin(), beats.end(), position);
    BeatPosition at;
    at.beat = std::max(int(next - beats.begin()) - 1, 0);
    const int from = beats[size_t(at.beat)];
    const int to = next != beats.end() ? *next : from + (from - beats[size_t(std::max(at.beat - 1, 0))]);
    at.fraction = double(position - from) / double(to - from);
    return at;
}

/** b - a in beats, wrapped to [-half, half) of a cycle of cycle beats. */
double wrapped(double a, double b, double cycle)
{
    double d = std::fmod(b - a, cycle);
    if (d < -cycle / 2.0)
        d += cycle;
    if (d >= cycle / 2.0)
        d -= cycle;
    return d;
}

/** The bar phases of two grids apart, in milliseconds of a bar of the given tempo. */
double phaseApartMs(TimeStretchableAudioSource& a, TimeStretchableAudioSource& b, double tempo)
{
    return wrapped(a.getBarPhase(false, nullptr), b.getBarPhase(false, nullptr), 1.0) * 240000.0 / tempo;
}

/** The lag (in frames, within ±limit) at which two signals' short-term energies match best. */
int energyLag(const std::vector<float>& a, const std::vector<float>& b, int from, int count, int limit)
{
    auto envelope = [&](const std::vector<float>& x) {
        std::vector<double> e(size_t(count + 2 * limit), 0.0);
        double v = 0.0;
        for (size_t i = 0; i < e.size(); ++i) {
            const double sample = x[size_t(from - limit) + i];
            v += (sample * sample - v) * 0.05;
            e[i] = v;
        }
        return e;
    };
    const std::vector<double> ea = envelope(a);
    const std::vector<double> eb = envelope(b);
    int best = 0;
    double bestSum = -1.0;
    for (int lag = -limit; lag <= limit; ++lag) {
        double sum = 0.0;
        for (int i = limit; i < count + limit; ++i)
            sum += ea[size_t(i)] * eb[size_t(i + lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

/** Generated drum tracks, a quarter of full level, written to WAV files once. */
class DrumTracks
{
public:
    DrumTracks(std::vector<double> tempi, double seconds)
    {
        for (size_t i = 0; i < tempi.size(); ++i) {
            tracks.push_back(SyntheticTracks::generate(SyntheticTracks::Kind::Drums, {{tempi[i], seconds}}));
            for (std::vector<float>* channel : {&tracks[i].left, &tracks[i].right})
                for (float& sample : *channel)
                    sample *= 0.25f;
            files.push_back(folder.file(QString("drums%1.wav").arg(i)));
            EXPECT_TRUE(writeWav(files[i], tracks[i].left, tracks[i].right, rate));
        }
    }

    TestFolder folder;
    std::vector<SyntheticTracks::Track> tracks;
    std::vector<juce::File> files;
};

TEST(SyncedDecksTest, DrumTracksAt124And128BpmStayTogetherForHalfAMinute)
{
    // Deck 2 plays the 128 BPM track as master; deck 1 follows with the 124 BPM track,
    // started 1.4 beats into it. Each deck renders to its own output.
    struct Case
    {
        const char* name;
        ESyncMode mode;
        bool keyLock;
        double barOffset; // of the slave against the master, in beats, once locked
    };
    const double kept = std::nan(""); // tempo only: wherever it was when the tempo took hold
    const Case cases[] = {
        {"bar sync", SyncBar, false, 0.0},
        {"beat sync with key lock", SyncBeat, true, 1.0},
        {"tempo only", SyncTempo, false, kept},
    };
    DrumTracks drums({124.0, 128.0}, 40.0);
    const SyntheticTracks::Track& slaveTrack = drums.tracks[0];
    const SyntheticTracks::Track& masterTrack = drums.tracks[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineRender r(rate, bufferSize);
        r.load(Deck1, drums.files[0]);
        r.load(Deck2, drums.files[1]);
        TimeStretchableAudioSource& slave = *r.deckModel(Deck1);
        TimeStretchableAudioSource& master = *r.deckModel(Deck2);
        ASSERT_NEAR(slave.getAverageTempo(), 124.0, 0.05) << "the analysis finds the grid";
        ASSERT_NEAR(master.getAverageTempo(), 128.0, 0.05);
        ASSERT_EQ(slave.getFirstBarPosition(), 0);
        ASSERT_EQ(master.getFirstBarPosition(), 0);
        for (TimeStretchableAudioSource* deck : {&slave, &master})
            deck->setLock(!c.keyLock);
        r.device->zem_setInternalMixerMode(false);
        r.device->zem_setSyncMode(c.mode);
        r.device->zem_setMasterDeck(Deck2);
        r.device->zem_setDeckSynchronized(Deck1, true);
        slave.setNextReadPosition(slaveTrack.beats[1] + int(0.4 * (slaveTrack.beats[2] - slaveTrack.beats[1])));
        slave.start();
        master.start();

        SyncedRender s(r);
        s.deckOutputs = true;
        const int total = int(30.0 * rate);
        r.prepare(total);
        double lastCheck = 0.0;
        double offset = c.barOffset;
        for (int at = 0; at < total; at += bufferSize) {
            if (!c.keyLock) {
                // Every block reads decoded audio, however far the render runs ahead.
                waitUntilResident(slave, slaveTrack, slave.getNextReadPosition(), 2 * bufferSize);
                waitUntilResident(master, masterTrack, master.getNextReadPosition(), 2 * bufferSize);
            }
            s.block(std::min(bufferSize, total - at), at);
            if (s.renderedSeconds < 2.0 || s.renderedSeconds - lastCheck < 1.0)
                continue;
            lastCheck = s.renderedSeconds;
            SCOPED_TRACE(testing::Message() << "at " << s.renderedSeconds << " s");
            ASSERT_NEAR(slave.getCurrentSpeed(), master.getAverageTempo() / slave.getAverageTempo(), 1e-9);
            ASSERT_EQ(master.getCurrentSpeed(), 1.0);
            // Both in beats of the master's bar: 5 ms is 5 / 468.75 of a beat at 128 BPM.
            const BeatPosition m = beatPosition(masterTrack, master.getNextReadPosition());
            const BeatPosition sl = beatPosition(slaveTrack, slave.getNextReadPosition());
            const double measured = wrapped(m.beatsInBar(), sl.beatsInBar(), 4.0);
            if (std::isnan(offset)) {
                offset = measured;
                const double offBeat = std::abs(offset - std::round(offset));
                ASSERT_GT(offBeat, 0.25) << "tempo only does not move the slave onto the beat";
            }
            ASSERT_NEAR(measured, offset, 5.0 / 468.75);
            // The grids the analysis found line up closer still: 5 ms leaves room for the
            // analysis, not for the synchronisation.
            if (c.mode != SyncTempo) {
                ASSERT_NEAR(phaseApartMs(master, slave, 128.0), c.barOffset * 468.75, 1.0);
            }
        }

        if (c.mode != SyncTempo && !c.keyLock) {
            // What is heard: the kicks of the last second coincide within 5 ms.
            const int lag = energyLag(r.deckOut[0], r.deckOut[2], total - int(rate), int(rate) - 2000, 882);
            EXPECT_LE(std::abs(lag), int(0.005 * rate));
        }
    }
}

TEST(SyncedDecksTest, ATrackStillBeingAnalysedLeadsASyncedDeckFromItsFirstBlock)
{
    // Deck 1 loads three minutes of drums at 124 BPM on its loader thread and plays them
    // key-locked as master from the first block, while the analysis rebuilds its grid
    // every half minute of audio. Deck 2 (128 BPM, analysed before) follows under beat
    // sync, key-locked too. The callback runs on a marked audio thread, the engine's idle
    // ticks here, all at once. Beat sync moves a slave by at most half a beat at a time.
    const double seconds = 180.0;
    DrumTracks drums({124.0, 128.0}, seconds);
    OfflineRender r(rate, bufferSize);
    r.load(Deck2, drums.files[1]);
    TimeStretchableAudioSource& master = *r.deckModel(Deck1);
    TimeStretchableAudioSource& slave = *r.deckModel(Deck2);
    ASSERT_NEAR(slave.getAverageTempo(), 128.0, 0.05);
    const double slaveBeat = rate * 60.0 / slave.getAverageTempo();
    for (TimeStretchableAudioSource* deck : {&master, &slave})
        deck->setLock(false);
    r.device->zem_setInternalMixerMode(false);
    r.device->zem_setSyncMode(SyncBeat);
    r.device->zem_setDeckSynchronized(Deck2, true);

    master.loadFile(drums.files[0], false, -1.0, true, 0);
    r.device->zem_setMasterDeck(Deck1);
    master.start();
    slave.start();

    struct Outcome
    {
        int blocksWhileAnalysing = 0;
        double worstJump = 0.0;
        double worstJumpAt = -1.0;
        bool outran = false;
        AllocationCounter::Counts counts;
    };
    Outcome outcome;
    std::atomic<bool> done {false};
    std::atomic<double> rendered {0.0};
    const double afterwards = 4.0; // seconds rendered once the analysis is complete
    r.prepare(bufferSize);
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        SyncedRender s(r);
        s.idleTicks = false;
        AllocationCounter::Scope scope;
        const auto start = std::chrono::steady_clock::now();
        double loadedAt = -1.0;
        while (loadedAt < 0.0 || s.renderedSeconds < loadedAt + afterwards) {
            // At most eight times real time: the track lasts while the loader works.
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
            if (s.renderedSeconds > 8.0 * wall.count()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (master.getNextReadPosition() > drums.tracks[0].length() - int(5.0 * rate)) {
                outcome.outran = true;
                break;
            }
            const bool analysing = !master.isFullyLoaded();
            const int before = slave.getNextReadPosition();
            s.block(bufferSize);
            const double moved = double(slave.getNextReadPosition() - before);
            const double jump = std::abs(moved - bufferSize * slave.getCurrentSpeed());
            if (jump > outcome.worstJump) {
                outcome.worstJump = jump;
                outcome.worstJumpAt = s.renderedSeconds;
            }
            outcome.blocksWhileAnalysing += analysing ? 1 : 0;
            if (!analysing && loadedAt < 0.0)
                loadedAt = s.renderedSeconds;
            rendered = s.renderedSeconds;
        }
        outcome.counts = scope.finish();
        done = true;
    });
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        r.device->timeUpdate(rendered, SyncedRender::idleTickSeconds, nullptr);
        r.device->idle();
        zem::RetireList::releaseRetired();
    }
    audio.join();

    ASSERT_FALSE(outcome.outran) << "the render reached the track's end before its analysis did";
    EXPECT_GE(outcome.blocksWhileAnalysing, int(2.0 * rate / bufferSize)) << "played while analysing";
    EXPECT_LE(outcome.worstJump, slaveBeat / 2.0 + bufferSize) << "at " << outcome.worstJumpAt << " s";
    EXPECT_EQ(outcome.counts.allocations, 0u);
    EXPECT_EQ(outcome.counts.frees, 0u);
    EXPECT_EQ(r.device->getMasterDeck(), 0);
    EXPECT_NEAR(master.getAverageTempo(), 124.0, 0.05) << "the analysis found the grid";
    EXPECT_NEAR(slave.getCurrentSpeed(), master.getAverageTempo() / slave.getAverageTempo(), 1e-3);
    const double beatsApart =
        wrapped(4.0 * master.getBarPhase(false, nullptr), 4.0 * slave.getBarPhase(false, nullptr), 1.0);
    EXPECT_NEAR(beatsApart, 0.0, 5.0 / 483.9) << "the slave keeps the master's beat, within 5 ms";
}

/** Click tracks with regular grids set by hand (bar starts at frame 0), on decks of a
    render; the folder must outlive the render, whose decks read the files to the end. */
class ClickDecks
{
public:
    ClickDecks(OfflineRender& render, TestFolder& folder, std::vector<double> tempi, double seconds = 12.0)
        : r(render)
    {
        for (size_t d = 0; d < tempi.size(); ++d) {
            if (tempi[d] <= 0.0)
                continue;
            const SyntheticTracks::Track track =
                SyntheticTracks::generate(SyntheticTracks::Kind::Click, tempi[d], seconds);
            const juce::File file = folder.file(QString("click%1.wav").arg(d));
            EXPECT_TRUE(writeWav(file, track.left, track.right, rate));
            r.load(EDeck(d), file);
            TimeStretchableAudioSource& deck = *r.deckModel(EDeck(d));
            deck.setOriginalTempo(tempi[d]);
            deck.setFirstBarPosition(0);
        }
    }

    TimeStretchableAudioSource& deck(int d) { return *r.deckModel(EDeck(d)); }

    /** Slows the eight beats after the first bar of a 120 BPM deck to 110.25 BPM. */
    void slowSecondBar(int d)
    {
        deck(d).setAnchor(88200, true);
        deck(d).setAnchor(88200 + 8 * 22050, true);
        deck(d).setAnchorPosition(88200 + 8 * 22050, 88200 + 8 * 24000);
    }

    OfflineRender& r;
};

TEST(SyncedDecksTest, AFlattenedMasterKeepsItsAverageTempoThroughAVaryingGrid)
{
    // Deck 2 leads with a grid that slows to 110.25 BPM for eight beats after its first
    // bar; deck 1 follows with a steady 120 BPM grid.
    struct Case
    {
        const char* name;
        bool flatten;
        bool editAnchors;
    };
    const Case cases[] = {
        {"flattened", true, false},
        {"not flattened", false, false},
        {"flattened but editing anchors", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        OfflineRender r(rate, bufferSize);
        ClickDecks decks(r, folder, {120.0, 120.0});
        decks.slowSecondBar(1);
        TimeStretchableAudioSource& slave = decks.deck(0);
        TimeStretchableAudioSource& master = decks.deck(1);
        const double average = master.getAverageTempo();
        ASSERT_LT(average, 119.0);
        r.device->zem_flattenTempo(Deck2, c.flatten);
        r.device->zem_enableEditAnchors(c.editAnchors);
        r.device->zem_setMasterDeck(Deck2);
        r.device->zem_setDeckSynchronized(Deck1, true);
        slave.start();
        master.start();

        SyncedRender s(r);
        double lastCheck = 0.0;
        int slowChecks = 0;
        s.render(8.0, bufferSize, [&](int) {
            if (s.renderedSeconds - lastCheck < 0.25)
                return;
            lastCheck = s.renderedSeconds;
            SCOPED_TRACE(testing::Message() << "at " << s.renderedSeconds << " s");
            const double gridTempo = master.getTempoAt(master.getNextReadPosition());
            slowChecks += gridTempo < 115.0 ? 1 : 0;
            const double masterTempo = r.device->getSignalPath(Deck2)->getCurrentTempo();
            if (c.flatten && !c.editAnchors) {
                ASSERT_NEAR(masterTempo, average, 1e-6);
                ASSERT_NEAR(slave.getCurrentSpeed(), average / 120.0, 1e-9);
            } else {
                ASSERT_EQ(master.getCurrentSpeed(), 1.0);
                ASSERT_NEAR(masterTempo, gridTempo, 1e-9);
            }
            // Locked within 5 ms, even while the master's tempo turns at an anchor.
            ASSERT_NEAR(phaseApartMs(master, slave, masterTempo), 0.0, 5.0);
        });
        EXPECT_GE(slowChecks, 10) << "the master played through its slow stretch";
    }
}

TEST(SyncedDecksTest, ASlaveInALoopTooShortForItsBarIsAlignedByTheBeat)
{
    // Deck 1 loops two beats under bar sync: aligning its bar would leave the loop, so it
    // takes the master's beat phase instead, and the controls hear the sync mode again.
    TestFolder folder;
    OfflineRender r(rate, bufferSize);
    RecordingObserver observer;
    r.listener->addObserver(&observer);
    ClickDecks decks(r, folder, {120.0, 128.0});
    TimeStretchableAudioSource& slave = decks.deck(0);
    TimeStretchableAudioSource& master = decks.deck(1);
    slave.setLoopPosition(4 * 22050, 6 * 22050, false);
    slave.setLoopActive(true, true, false);
    master.setNextReadPosition(2 * 20672 + 7000);
    slave.start();
    master.start();
    r.device->zem_setMasterDeck(Deck2);
    r.device->zem_setDeckSynchronized(Deck1, true);
    SyncedRender s(r);
    s.render(2.0, bufferSize, [&](int) {
        const int position = slave.getNextReadPosition();
        ASSERT_GE(position, 4 * 22050);
        ASSERT_LE(position, 6 * 22050);
    });
    const double beatPhase = 4.0 * slave.getBarPhase(false, nullptr);
    const double masterBeatPhase = 4.0 * master.getBarPhase(false, nullptr);
    EXPECT_NEAR(wrapped(masterBeatPhase, beatPhase, 1.0), 0.0, 5.0 / 468.75);
    int syncModes = 0;
    for (const std::string& call : observer.calls())
        syncModes += call == "setSyncMode(0)" ? 1 : 0;
    EXPECT_GE(syncModes, 1);
    r.listener->removeObserver(&observer);
}

TEST(SyncedDecksTest, AMasterWithoutATrackLeavesTheSlaveAtTheLastTempo)
{
    TestFolder folder;
    OfflineRender r(rate, bufferSize);
    RecordingObserver observer;
    r.listener->addObserver(&observer);
    ClickDecks decks(r, folder, {120.0, 128.0});
    const double masterTempo = decks.deck(1).getCurrentTempo(); // of a grid of whole frames
    TimeStretchableAudioSource& slave = decks.deck(0);
    decks.deck(1).start();
    slave.start();
    r.device->zem_setMasterDeck(Deck2);
    r.device->zem_setDeckSynchronized(Deck1, true);
    SyncedRender s(r);
    s.render(1.0, bufferSize);
    ASSERT_NEAR(masterTempo, 128.0, 0.01);
    ASSERT_DOUBLE_EQ(slave.getCurrentSpeed(), masterTempo / 120.0);

    // Deck 3 has no track, plays and is synchronised: made master, it takes no tempo
    // from a detected tempo it does not have, and gives none.
    TimeStretchableAudioSource& empty = decks.deck(2);
    empty.start();
    r.device->zem_setDeckSynchronized(Deck3, true);
    r.device->zem_setMasterDeck(Deck3);
    int last = slave.getNextReadPosition();
    s.render(3.0, bufferSize, [&](int frames) {
        const int position = slave.getNextReadPosition();
        // No jumps: each block moves on by about its length at the speed.
        ASSERT_NEAR(position - last, frames * masterTempo / 120.0, 8.0);
        last = position;
    });
    EXPECT_EQ(r.device->getMasterDeck(), 2);
    EXPECT_DOUBLE_EQ(slave.getCurrentSpeed(), masterTempo / 120.0);
    EXPECT_EQ(s.sequencerTempo, masterTempo);
    EXPECT_EQ(empty.getCurrentSpeed(), 1.0);
    for (const std::string& call : observer.calls()) {
        ASSERT_EQ(call.find("inf"), std::string::npos) << call;
        ASSERT_EQ(call.find("nan"), std::string::npos) << call;
        ASSERT_EQ(call.find("-120"), std::string::npos) << call;
    }
    r.listener->removeObserver(&observer);
}

TEST(SyncedDecksTest, ADeckTakesAnotherDecksPositionTempoAndBarAtOnce)
{
    TestFolder folder;
    OfflineRender r(rate, bufferSize);
    ClickDecks decks(r, folder, {128.0, 120.0});
    decks.deck(0).setNextReadPosition(3 * 20672 + 5000);
    r.device->syncDeckInstantDouble(0, 1);
    EXPECT_DOUBLE_EQ(decks.deck(1).getCurrentSpeed(), decks.deck(0).getCurrentTempo() / 120.0);
    EXPECT_NEAR(phaseApartMs(decks.deck(0), decks.deck(1), 128.0), 0.0, 0.1);
    EXPECT_NEAR(decks.deck(1).getNextReadPosition(), 3 * 20672 + 5000, 2 * 22050) << "from its position, aligned";

    const int position = decks.deck(1).getNextReadPosition();
    r.device->syncDeckInstantDouble(4, 1);
    r.device->syncDeckInstantDouble(0, 7);
    EXPECT_EQ(decks.deck(1).getNextReadPosition(), position);
}

TEST(SyncedDecksTest, DecksPlayingTheSameFileShareTheirQuickCues)
{
    TestFolder folder;
    OfflineRender r(rate, bufferSize);
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 2.0);
    const juce::File same = folder.file("same.wav");
    const juce::File other = folder.file("other.wav");
    ASSERT_TRUE(writeWav(same, track.left, track.right, rate));
    ASSERT_TRUE(writeWav(other, track.left, track.right, rate));
    r.load(Deck1, same);
    r.load(Deck2, same);
    r.load(Deck3, other);

    r.device->mirrorQuickCueAddedIfNeeded(Deck1, 2, 5000);
    EXPECT_EQ(r.deckModel(Deck2)->getQuickCue(2), 5000);
    EXPECT_EQ(r.deckModel(Deck1)->getQuickCue(2), -1) << "the deck that saved it has it already";
    EXPECT_EQ(r.deckModel(Deck3)->getQuickCue(2), -1);
    EXPECT_EQ(r.deckModel(Deck4)->getQuickCue(2), -1);

    r.deckModel(Deck3)->saveQuickCueAtPosition(1, 700);
    r.device->mirrorClearQuickCuesIfNeeded(Deck1);
    EXPECT_EQ(r.deckModel(Deck2)->getQuickCue(2), -1);
    EXPECT_EQ(r.deckModel(Deck3)->getQuickCue(1), 700);
}

TEST(SyncedDecksTest, TheSyncPathOfTheCallbackAllocatesNothing)
{
    // Deck 1 leads; deck 2 follows under bar sync, deck 4 in a loop of one beat (too short
    // for bar sync); deck 3 flattens a varying grid. Requests, button presses and resync
    // triggers come between the measured stretches, their effects inside them.
    TestFolder folder;
    OfflineRender r(rate, bufferSize);
    ClickDecks decks(r, folder, {128.0, 120.0, 120.0, 124.0});
    decks.slowSecondBar(2);
    decks.deck(2).setNextReadPosition(88200 + 2 * 22050);
    const int beat4 = int(60.0 / 124.0 * rate);
    decks.deck(3).setLoopPosition(0, beat4, false);
    decks.deck(3).setLoopActive(true, true, false);
    for (int d = 0; d < 4; ++d)
        decks.deck(d).start();
    r.device->zem_setMasterDeck(Deck1);
    r.device->zem_setDeckSynchronized(Deck2, true);
    r.device->zem_setDeckSynchronized(Deck4, true);
    SyncedRender s(r);
    s.idleTicks = false;
    r.prepare(bufferSize);
    s.block(bufferSize); // first block outside the count
    ASSERT_EQ(r.device->getMasterDeck(), 0);

    auto measured = [&](const char* what, int blocks) {
        SCOPED_TRACE(what);
        const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
            for (int i = 0; i < blocks; ++i)
                s.block(bufferSize);
        });
        EXPECT_EQ(counts.allocations, 0u);
        EXPECT_EQ(counts.frees, 0u);
        r.listener->deliverDeferredNotifications();
    };
    measured("locking the slaves and flattening", 40);
    EXPECT_TRUE(r.device->getSignalPath(Deck2)->isSlave());
    EXPECT_NEAR(decks.deck(1).getCurrentSpeed(), decks.deck(0).getCurrentTempo() / 120.0, 1e-9);

    // A beat and a bit ahead: beat sync takes back the bit, not the beat.
    decks.deck(1).setNextReadPosition(decks.deck(1).getNextReadPosition() + 22050 + 3000);
    r.device->timeUpdate(1.0, 0.04, nullptr);
    r.device->zem_setSyncMode(SyncBeat);
    measured("a periodic resync in beat mode", 4);
    EXPECT_NEAR(phaseApartMs(decks.deck(0), decks.deck(1), 128.0), 468.75, 5.0);

    r.device->zem_setMasterDeck(Deck2); // a synchronised deck: it keeps the master tempo
    r.device->zem_setDeckSynchronized(Deck1, true);
    measured("a requested master", 4);
    EXPECT_EQ(r.device->getMasterDeck(), 1);
    EXPECT_TRUE(r.device->getSignalPath(Deck1)->isSlave());

    r.device->zem_setAutoMasterDeck(true);
    decks.deck(1).stop();
    measured("the master stops and automatic choice moves on", 4);
    EXPECT_NE(r.device->getMasterDeck(), 1);
}

} // namespace SyncedDecksTest_cpp
