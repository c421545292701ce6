#pragma once
// A sound server played through ALSA's "null" PCM, on a clock of the test's own: each
// playback stream is a queue the server plays at the rate once it started (its start
// threshold written), asking for room a period at a time; a write waits for room, a drain
// for the queue to play out, a pause for its time. The clock moves only when every stream's
// thread waits on it (step()), so what the server plays does not depend on how fast the
// machine runs the threads: the same program plays the same timeline every time.
//
// What the listener hears is kept: the times at which each stream's music (frames that are
// not silence) sounded, from which holes and overlaps are read. A server that opens a stream
// at once but takes its first write late (its count of the stream ran ahead meanwhile, so the
// stream's delay reads too little, for good) can be played on cue.
//
// What the streams' threads allocate or free from their first write to their last call inside
// their loop is counted (what they free as they end, after it, is not).
#include "tests/common/AllocationCounter.h"
#include "tests/devices/support/ScriptedAlsaIo.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace devicetest {

class ScriptedSoundServer : public ScriptedAlsaIo
{
public:
    /** The rate the server plays at; the clock counts its frames. */
    static constexpr long kRate = 44100;

    /** Frames of music sounding from one stream without a break, on the server's clock. */
    struct Sounded
    {
        int stream;
        long long from;
        long long to;
    };

    /** What the listener heard between the first music and the last: the longest silence and the
        longest stretch in which two streams' music sounded at once, in frames. */
    struct Heard
    {
        long long longestHole = 0;
        long long longestOverlap = 0;
        /** Frames of music heard in all. */
        long long music = 0;
    };

    ScriptedSoundServer()
    {
        soundServer.store(true);
        priorityAnswer.store(0);
    }

    /** From now on, the first write to each stream opened is taken this many frames after its open. */
    void takeFirstWritesLate(long frames)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_firstWriteLate = frames;
    }

    /** Waits until every stream's thread waits on the clock, then moves the clock on to the
        earliest moment one of them goes on; false when they never all waited (a generous deadline:
        only a thread stuck elsewhere misses it). */
    bool step()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!quiet(lock))
            return false;
        long long next = -1;
        for (const Stream& s : m_streams)
            if (s.open && s.waiting && s.wakeAt >= 0 && (next < 0 || s.wakeAt < next))
                next = s.wakeAt;
        advanceTo(next > m_now ? next : m_now + 1);
        for (Stream& s : m_streams) {
            if (s.open && s.waiting && s.wakeAt >= 0 && s.wakeAt <= m_now) {
                s.waiting = false;
                --m_waiting;
            }
        }
        m_changed.notify_all();
        return quiet(lock);
    }

    /** From now on nothing waits on the clock (the program goes away). */
    void runFree()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free = true;
            for (Stream& s : m_streams)
                s.waiting = false;
            m_waiting = 0;
        }
        m_changed.notify_all();
    }

    /** What the listener heard of the music since the last forget(). */
    Heard heard()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Sounded> spans = m_sounded;
        std::sort(spans.begin(), spans.end(), [](const Sounded& a, const Sounded& b) { return a.from < b.from; });
        Heard h;
        long long reach = -1;
        for (const Sounded& s : spans) {
            h.music += s.to - s.from;
            if (reach >= 0 && s.from > reach)
                h.longestHole = std::max(h.longestHole, s.from - reach);
            if (reach >= 0 && s.from < reach)
                h.longestOverlap = std::max(h.longestOverlap, std::min(reach, s.to) - s.from);
            reach = std::max(reach, s.to);
        }
        return h;
    }

    /** Forgets what was heard so far. */
    void forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sounded.clear();
    }

    /** Playback streams opened so far, and those still open. */
    int streamsOpened()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }
    int streamsOpen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const Stream& s : m_streams)
            n += s.open ? 1 : 0;
        return n;
    }

    /** What the streams' threads allocated or freed from their first write to their last call before
        their drain or close. */
    std::atomic<int> streamAllocations {0};

    int open(void** pcm, const std::string& name, bool capture, bool nonBlocking) override
    {
        const int result = ScriptedAlsaIo::open(pcm, name, capture, nonBlocking);
        if (result != 0 || capture || nonBlocking)
            return result;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto slot = std::find_if(m_streams.begin(), m_streams.end(), [](const Stream& s) { return !s.open; });
        if (slot == m_streams.end())
            return result; // more than the server keeps apart: played as ALSA plays it
        *slot = Stream {};
        slot->pcm = *pcm;
        slot->open = true;
        slot->index = m_opened++;
        slot->firstWriteAt = m_now + m_firstWriteLate;
        slot->runAhead = m_firstWriteLate;
        t_stream = int(slot - m_streams.begin());
        return result;
    }

    int close(void* pcm) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (Stream* s = find(pcm)) {
                s->open = false; // what it still held is cut off
                if (s->waiting) {
                    s->waiting = false;
                    --m_waiting;
                }
            }
        }
        disarm();
        m_changed.notify_all();
        return ScriptedAlsaIo::close(pcm);
    }

    long writei(void* pcm, const void* buffer, unsigned long frames) override
    {
        mark();
        std::unique_lock<std::mutex> lock(m_mutex);
        Stream* s = find(pcm);
        if (!s)
            return zem::coreaudio::AlsaPcmDriver::Io::writei(pcm, buffer, frames);
        if (s->buffer == 0)
            readParams(*s);
        arm();
        // The server takes the stream's first write this late, having played it (nothing) meanwhile.
        if (s->written == 0 && !m_free && m_now < s->firstWriteAt)
            wait(lock, *s, s->firstWriteAt);
        const long n = long(frames);
        while (!m_free && s->open && room(*s) < std::min(n, s->period))
            wait(lock, *s, roomAt(*s, std::min(n, s->period)));
        if (!s->open)
            return -EBADFD;
        const long put = std::min(n, std::max(room(*s), 0L));
        const float* samples = static_cast<const float*>(buffer);
        bool music = false;
        for (long i = 0; i < put * 2 && !music; ++i)
            music = samples[i] != 0.0f;
        note(*s, put, music);
        s->written += put;
        if (!s->started && s->written >= s->startThreshold) {
            s->started = true;
            s->consuming = true;
        }
        lock.unlock();
        return zem::coreaudio::AlsaPcmDriver::Io::writei(pcm, buffer, static_cast<unsigned long>(put));
    }

    long delay(void* pcm) override
    {
        mark();
        std::lock_guard<std::mutex> lock(m_mutex);
        const Stream* s = find(pcm);
        if (!s)
            return ScriptedAlsaIo::delay(pcm);
        return std::max(s->written - s->consumed - s->runAhead, 0L);
    }

    long avail(void* pcm) override
    {
        mark();
        std::lock_guard<std::mutex> lock(m_mutex);
        const Stream* s = find(pcm);
        if (!s)
            return ScriptedAlsaIo::avail(pcm);
        return std::max(room(*s), 0L);
    }

    bool started(void* pcm) override
    {
        mark();
        std::lock_guard<std::mutex> lock(m_mutex);
        const Stream* s = find(pcm);
        return s ? s->started : ScriptedAlsaIo::started(pcm);
    }

    int drain(void* pcm) override
    {
        disarm();
        drains.fetch_add(1);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (Stream* s = find(pcm)) {
            s->started = s->consuming = true; // a drain starts what waited for more
            while (!m_free && s->open && s->consumed < s->written)
                wait(lock, *s, m_now + (s->written - s->consumed));
        }
        return 0;
    }

    std::chrono::steady_clock::time_point now() override
    {
        mark();
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_now * 1000000000LL / kRate));
    }

    void pause(std::chrono::nanoseconds duration) override
    {
        mark();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_free || t_stream < 0 || !m_streams[size_t(t_stream)].open)
            return;
        const long long frames = std::max<long long>(1, (duration.count() * kRate + 999999999LL) / 1000000000LL);
        wait(lock, m_streams[size_t(t_stream)], m_now + frames);
    }

private:
    struct Segment
    {
        long from = 0;
        long to = 0;
        bool music = false;
    };
    struct Stream
    {
        void* pcm = nullptr;
        bool open = false;
        int index = 0;
        long buffer = 0;
        long period = 0;
        long startThreshold = 0;
        long written = 0;
        long consumed = 0;
        bool started = false;
        /** Played at the rate; false while it waits for its first fill, or ran dry and waits to be
            filled again (the server then waits for a full buffer before it plays on). */
        bool consuming = false;
        long long firstWriteAt = 0;
        /** How far the server's count of the stream ran ahead of it: its delay reads that much less. */
        long runAhead = 0;
        bool waiting = false;
        long long wakeAt = -1;
        std::array<Segment, 32> segments {};
        int segmentCount = 0;
    };

    Stream* find(void* pcm)
    {
        for (Stream& s : m_streams)
            if (s.open && s.pcm == pcm)
                return &s;
        return nullptr;
    }

    static void readParams(Stream& s)
    {
        snd_pcm_uframes_t buffer = 0;
        snd_pcm_uframes_t period = 0;
        snd_pcm_get_params(static_cast<snd_pcm_t*>(s.pcm), &buffer, &period);
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_uframes_t threshold = buffer;
        if (snd_pcm_sw_params_current(static_cast<snd_pcm_t*>(s.pcm), sw) >= 0)
            snd_pcm_sw_params_get_start_threshold(sw, &threshold);
        s.buffer = long(buffer);
        s.period = std::max(1L, long(period));
        s.startThreshold = std::min(long(threshold), s.buffer);
    }

    /** Room for writing: the server asks for a period once it played one. */
    static long room(const Stream& s) { return s.buffer - (s.written - (s.consumed / s.period) * s.period); }

    /** When the stream has room for n frames, as it plays on (-1: not while it waits to be filled). */
    long long roomAt(const Stream& s, long n) const
    {
        const long needed = s.written + n - s.buffer; // what the server must have asked for
        const long played = ((needed + s.period - 1) / s.period) * s.period;
        // Run dry, it plays on at the next step once the writer filled what it could.
        if (!s.consuming)
            return s.started ? m_now + 1 : -1;
        return m_now + std::max(1L, played - s.consumed);
    }

    /** Waits (mutex held) until the clock reaches at and step() lets the thread go (at -1: until
        something else lets it go, a drain or a close). */
    void wait(std::unique_lock<std::mutex>& lock, Stream& s, long long at)
    {
        s.waiting = true;
        s.wakeAt = at;
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_free || !s.waiting; });
        s.wakeAt = -1;
    }

    /** Whether every open stream's thread waits on the clock; waits for it a generous while. */
    bool quiet(std::unique_lock<std::mutex>& lock)
    {
        return m_changed.wait_for(lock, std::chrono::minutes(2), [&] {
            int open = 0;
            for (const Stream& s : m_streams)
                open += s.open ? 1 : 0;
            return m_free || m_waiting == open;
        });
    }

    void note(Stream& s, long frames, bool music)
    {
        if (frames <= 0)
            return;
        if (s.segmentCount > 0 && s.segments[size_t(s.segmentCount - 1)].music == music) {
            s.segments[size_t(s.segmentCount - 1)].to += frames;
            return;
        }
        if (s.segmentCount == int(s.segments.size())) {
            s.segments[size_t(s.segmentCount - 1)].to += frames; // kept as it was: enough for a test
            return;
        }
        s.segments[size_t(s.segmentCount++)] = Segment {s.written, s.written + frames, music};
    }

    /** Plays every stream up to the clock's new time, and keeps what of it was music. */
    void advanceTo(long long t)
    {
        for (Stream& s : m_streams) {
            if (!s.open || !s.started)
                continue;
            // Run dry, it plays on once its buffer is full again, as full as a writer of whole periods
            // can make it (what was played of a period it has not asked for yet leaves no room).
            if (!s.consuming && (s.written - s.consumed >= s.buffer || room(s) < s.period))
                s.consuming = true;
            if (!s.consuming)
                continue;
            const long playable = s.written - s.consumed;
            const long played = long(std::min<long long>(t - m_now, playable));
            for (int i = 0; i < s.segmentCount; ++i) {
                const Segment& g = s.segments[size_t(i)];
                const long from = std::max(g.from, s.consumed);
                const long to = std::min(g.to, s.consumed + played);
                if (g.music && from < to) {
                    const long long at = m_now + (from - s.consumed);
                    auto last = std::find_if(m_sounded.rbegin(), m_sounded.rend(),
                                             [&s](const Sounded& k) { return k.stream == s.index; });
                    if (last != m_sounded.rend() && last->to == at)
                        last->to = at + (to - from);
                    else
                        m_sounded.push_back(Sounded {s.index, at, at + (to - from)});
                }
            }
            s.consumed += played;
            if (played < t - m_now)
                s.consuming = false; // ran dry
        }
        m_now = t;
    }

    void arm()
    {
        if (!t_armed) {
            t_armed = true;
            t_counted = 0;
            AllocationCounter::arm();
        }
    }
    /** What the thread counted up to this call of it. */
    static void mark()
    {
        if (t_armed) {
            const AllocationCounter::Counts counts = AllocationCounter::current();
            t_counted = int(counts.allocations + counts.frees);
        }
    }
    void disarm()
    {
        if (t_armed) {
            t_armed = false;
            AllocationCounter::disarm();
            streamAllocations.fetch_add(t_counted);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<Stream, 8> m_streams {};
    int m_opened = 0;
    int m_waiting = 0;
    bool m_free = false;
    /** The clock, in frames at kRate; not 0, which the program reads as no time at all. */
    long long m_now = kRate;
    long m_firstWriteLate = 0;
    std::vector<Sounded> m_sounded; // the test thread's (step), under the mutex
    static inline thread_local int t_stream = -1;
    static inline thread_local bool t_armed = false;
    static inline thread_local int t_counted = 0;
};

/** Lets a scripted server's streams go when a test ends, however it ends: declared after what
    owns the streams, it runs before they are stopped. */
struct ServerRunsFree
{
    ScriptedSoundServer& server;
    ~ServerRunsFree() { server.runFree(); }
};

} // namespace devicetest
