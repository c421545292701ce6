#pragma once
// Pieces the sequencer and MIDI clock tests share: a clock the test moves by hand, a
// MIDI output that writes down what it is sent and when, decks whose play state the
// test sets, and a sequencer wired to a render device the way the engine root wires it.
#include "engine/api/EngineWrapper.h"
#include "engine/clock/MClockSender.h"
#include "engine/clock/MidiBeatClockSender.h"
#include "engine/clock/Sequencer.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"
#include "tests/engine/support/StubDeckSource.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

/** The time the sequencer reads, in milliseconds; the test moves it. */
inline std::atomic<double> fakeClockMs {1000.0};
inline double fakeClock()
{
    return fakeClockMs.load();
}

/** What a MIDI output was sent, with the clock's time and the sending thread. */
struct SentMessage
{
    char kind; // 'c' timing clock, 'S' start, 'P' stop
    double time;
    std::thread::id thread;
};

/** A MIDI output that writes down every message. With the real clock, times are read
    from the system's millisecond counter. */
class RecordingOutput : public zem::refcounted, public MidiBeatClockSender
{
public:
    /** liveOutputs, when given, counts the outputs not yet destroyed. */
    explicit RecordingOutput(bool realClock = false, std::atomic<int>* liveOutputs = nullptr)
        : m_realClock(realClock)
        , m_liveOutputs(liveOutputs)
    {
        if (m_liveOutputs != nullptr)
            ++*m_liveOutputs;
    }
    ~RecordingOutput() override
    {
        alive = false;
        if (m_liveOutputs != nullptr)
            --*m_liveOutputs;
    }

    void sendMidiClock() override { record('c'); }
    void sendMidiStart() override { record('S'); }
    void sendMidiStop() override { record('P'); }

    std::vector<SentMessage> messages() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }
    /** The kinds in order, as text ("ccSc..."). */
    std::string kinds() const
    {
        std::string text;
        for (const SentMessage& m : messages())
            text += m.kind;
        return text;
    }
    int count(char kind) const
    {
        int n = 0;
        for (const SentMessage& m : messages())
            n += m.kind == kind;
        return n;
    }
    /** The times of the messages of one kind. */
    std::vector<double> times(char kind) const
    {
        std::vector<double> result;
        for (const SentMessage& m : messages())
            if (m.kind == kind)
                result.push_back(m.time);
        return result;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.clear();
    }

    /** False once destroyed: a call after that is a use after free. */
    std::atomic<bool> alive {true};

private:
    void record(char kind)
    {
        EXPECT_TRUE(alive.load()) << "a message was sent to a destroyed output";
        const double time = m_realClock ? juce::Time::getMillisecondCounterHiRes() : fakeClock();
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back({kind, time, std::this_thread::get_id()});
    }

    bool m_realClock;
    std::atomic<int>* m_liveOutputs;
    mutable std::mutex m_lock;
    std::vector<SentMessage> m_messages;
};

/** Whether each deck's test source plays. */
inline std::array<std::atomic<bool>, 4> deckPlays {};

/** A deck source that plays while the test says so. */
class PlayingSource : public StubDeckSource
{
public:
    explicit PlayingSource(EDeck deck)
        : m_deck(deck)
    {
    }
    bool isPlaying() const override { return deckPlays[size_t(m_deck)].load(); }

private:
    EDeck m_deck;
};

inline zem::refptr<SignalPathSource> makePlayingSource(double, EDeck deck, bool, EngineListener*, ChannelDevice*)
{
    return zem::refptr<SignalPathSource>(new PlayingSource(deck));
}

/**
    A sequencer on the hand-moved clock, with a render device over test decks (none
    playing), a command interface that reaches it and an observer of the notifications.
    The MIDI output is given to the clock sender directly, without starting its thread:
    the test runs the thread's passes itself with advance().
*/
struct SequencerRig
{
    /** The clock's time when the sequencer is made: its bar phase is 0 then. */
    static constexpr double startMs = 1000.0;

    /** Without a device the command interface knows no deck. */
    explicit SequencerRig(bool withDevice = true)
        : render(44100.0, 512, &makePlayingSource)
        , wrapper(new EngineWrapper)
        , output(new RecordingOutput)
    {
        fakeClockMs = startMs;
        for (std::atomic<bool>& plays : deckPlays)
            plays = false;
        render.listener->addObserver(&observer);
        if (withDevice)
            wrapper->setDevice(render.device.get());
        sequencer = new Sequencer(render.listener.get(), wrapper.get(), &fakeClock);
    }
    ~SequencerRig() { render.listener->removeObserver(&observer); }

    MClockSender& sender() { return *sequencer->getClockSender(); }
    void attachOutput() { sender().setMidiBeatClockSender(output.get()); }

    /** Moves the clock ms milliseconds one at a time, running a pass of the clock thread
        every millisecond and an audio block every blockMs: run(), then, unless the test
        reports the master itself, the render device's report of no master deck. */
    void advance(int ms, int blockMs = 10, bool reportNoMaster = true)
    {
        for (int i = 0; i < ms; ++i) {
            fakeClockMs = fakeClockMs.load() + 1.0;
            if (++m_sinceBlock >= blockMs) {
                m_sinceBlock = 0;
                sequencer->run();
                if (reportNoMaster)
                    sequencer->setMasterInfo(DeckNone, -1.0, sequencer->getBarPhase(), blockMs / 1000.0, -1.0, -1.0,
                                             false);
            }
            sender().tick();
        }
    }

    /** Asks for a start on the next downbeat and advances until it fired. */
    void startClock()
    {
        sequencer->sendMidiBeatClock(1, -1.0, -1.0);
        for (int guard = 0; guard < 5000 && sequencer->getStartRequest() != 0; ++guard)
            advance(1);
        ASSERT_EQ(sequencer->getStartRequest(), 0) << "the start never fired";
    }

    /** The notifications received, as text. */
    std::vector<std::string> notifications() const { return observer.calls(); }

    OfflineRender render;
    RecordingObserver observer;
    zem::refptr<EngineWrapper> wrapper;
    zem::refptr<RecordingOutput> output;
    zem::refptr<Sequencer> sequencer;

private:
    int m_sinceBlock = 0;
};

} // namespace enginetest
