// A deck from its property to the rendered audio and back: a generated track written to
// TrackName loads on the engine's loader, plays, and its position comes back through the
// idle tick as the frames are rendered. Then the same with a real audio thread: while the
// decks play and the engine notifies from every thread, no property is written there.
#include "foundation/thread/RealTimeThread.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace DeckEndToEndTest_cpp {

using namespace controlstest;

/** Counts the notifications of the properties it observes that arrive on a thread
    marked real-time. */
class RealTimeWatch : public Property::Observer
{
public:
    void stateChanged(Property*) override
    {
        if (zem::thread::RealTimeThread::isCurrent())
            fromRealTimeThread.fetch_add(1);
    }
    std::atomic<int> fromRealTimeThread {0};
};

/** The thread of the last change of the properties it observes (one thread at a time). */
class ThreadOfChange : public Property::Observer
{
public:
    void stateChanged(Property*) override { thread = std::this_thread::get_id(); }
    std::thread::id thread;
};

TEST(DeckEndToEndTest, AGeneratedTrackLoadsThroughTrackNamePlaysAndReportsItsPosition)
{
    TestFolder folder;
    DeckControlHarness h;
    const juce::File file = folder.file("generated.wav");
    const int frames = writeDrumTrack(file, 126.0, 6.0);
    h.loadThroughTrackName(0, file);
    EXPECT_EQ(h.model(0).getFile(), file);
    EXPECT_EQ(h.model(0).getTotalLength(), frames);
    EXPECT_EQ(h.text(0, "ArtistName"), "") << "no file manager in this run: no texts";

    // Play belongs to the play and cue control; here the deck's command starts it.
    h.commands(0).play();
    ThreadOfChange reported;
    h.property(0, "TrackPosition")->addObserver(&reported);
    int rendered = 0;
    const int start = h.model(0).getNextReadPosition();
    // Idle ticks of about 40 ms, as the engine root's timer gives them.
    for (int tick = 0; tick < 25; ++tick) {
        h.render(4 * DeckControlHarness::block);
        rendered += 4 * DeckControlHarness::block;
        const int reported = h.translator<IntegerTranslator>(0, "TrackPosition")->value();
        ASSERT_EQ(reported, h.model(0).getNextReadPosition()) << "tick " << tick;
        EXPECT_EQ(reported, start + rendered) << "tick " << tick;
        const double seconds = reported / DeckControlHarness::rate;
        EXPECT_NEAR(h.translator<NormalizedFloatTranslator>(0, "ClockAngle")->value(), std::fmod(seconds, 1.8) / 1.8,
                    0.006);
    }
    EXPECT_GT(rendered, DeckControlHarness::rate) << "over a second of play";
    EXPECT_EQ(reported.thread, std::this_thread::get_id()) << "reported by the idle tick";
}

TEST(DeckEndToEndTest, NoPropertyIsWrittenOnTheAudioThreadWhileDecksPlayAndNotify)
{
    TestFolder folder;
    DeckControlHarness h;
    // Drum tracks, and a short one that runs out while the audio thread renders.
    writeDrumTrack(folder.file("long.wav"), 124.0, 6.0);
    const int shortFrames = writeDrumTrack(folder.file("short.wav"), 128.0, 2.0);
    h.loadThroughTrackName(0, folder.file("long.wav"));
    h.loadThroughTrackName(1, folder.file("short.wav"));
    RealTimeWatch watch;
    for (int d : {0, 1})
        for (const char* name : {"TrackPosition", "ClockAngle", "FreeWheelMode", "ArtistName", "SongName", "Key",
                                 "TrackName", "KeyIsPitchedUp", "SeekForward", "NudgePhaseForward"})
            h.property(d, name)->addObserver(&watch);
    h.commands(1).setNextReadPosition(shortFrames - 22050);
    h.commands(0).play();
    h.commands(1).play();
    // A phase nudge held: the engine reports the moving grid from the audio thread.
    h.set(0, "NudgePhaseForward", true);
    h.observer.clear();

    std::atomic<bool> rendering {true};
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        std::vector<float> left(DeckControlHarness::block), right(DeckControlHarness::block);
        const auto blockTime =
            std::chrono::microseconds(int(1e6 * DeckControlHarness::block / DeckControlHarness::rate));
        // One second and a half, paced in real time so that the idle ticks meet it.
        for (int i = 0; i < int(1.5 * DeckControlHarness::rate / DeckControlHarness::block); ++i) {
            h.audio(left.data(), right.data(), DeckControlHarness::block);
            std::this_thread::sleep_for(blockTime);
        }
        rendering = false;
    });
    while (rendering.load()) {
        h.idle();
        // The controls' own threads write meanwhile: a controller presses and releases.
        h.set(0, "SeekForward", true);
        h.set(0, "SeekForward", false);
        h.setKey(1, h.key(1) > 0.0f ? 0.0f : 1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    audio.join();
    h.set(0, "NudgePhaseForward", false);
    h.idle();

    EXPECT_EQ(h.map->writesFromRealTimeThread.load(), 0);
    EXPECT_EQ(watch.fromRealTimeThread.load(), 0);
    EXPECT_GT(h.map->writes.load(), 0);
    EXPECT_TRUE(h.notified("endOfFile", 1)) << "the short track ran out";
    EXPECT_TRUE(h.notified("markersChanged", 0)) << "the grid moved under the nudge";
    EXPECT_GT(h.translator<IntegerTranslator>(0, "TrackPosition")->value(), 44100);
}

} // namespace DeckEndToEndTest_cpp
