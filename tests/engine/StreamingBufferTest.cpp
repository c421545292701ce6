// The streaming buffer: what the audio thread reads before, while and after a second is
// decoded, what stays resident, the read window, a source that fails or is held up, and
// the proof that the real-time read neither waits nor allocates.
#include "engine/sources/AudioStreamingBuffer.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/Eventually.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace StreamingBufferTest_cpp {

using enginetest::waitUntil;

constexpr int kSecond = AudioStreamingBuffer::BlockFrames;

/** Frame f reads as left f, right -f: every value tells where it came from. */
float leftAt(int frame)
{
    return float(frame);
}
float rightAt(int frame)
{
    return -float(frame);
}

/** A track of counting frames; frames at or beyond `available` read as silence (the end
    of a raw copy still being written). Counts the frames it was asked for. */
class CountingSource : public AudioSource, public zem::refcounted
{
public:
    explicit CountingSource(int available = 1 << 30)
        : m_available(available)
    {
    }

    void readSamples(int firstFrame, int frames, float* left, float* right) override
    {
        m_reads.fetch_add(1);
        for (int i = 0; i < frames; ++i) {
            const int frame = firstFrame + i;
            const bool there = frame >= 0 && frame < m_available.load();
            left[i] = there ? leftAt(frame) : 0.0f;
            right[i] = there ? rightAt(frame) : 0.0f;
        }
    }

    void setAvailable(int frames) { m_available = frames; }
    int reads() const { return m_reads.load(); }

private:
    std::atomic<int> m_available;
    std::atomic<int> m_reads {0};
};

/** A source whose reads wait until the test opens the gate: a disk that hangs. */
class GatedSource : public CountingSource
{
public:
    void readSamples(int firstFrame, int frames, float* left, float* right) override
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            --m_waiting;
        }
        CountingSource::readSamples(firstFrame, frames, left, right);
    }

    /** Returns once the streaming thread is stuck in a read. */
    void waitForStuckRead()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_waiting > 0; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

/** A source that fails the way a raw file that cannot be opened fails. */
class ThrowingSource : public AudioSource, public zem::refcounted
{
public:
    void readSamples(int, int, float*, float*) override { throw std::runtime_error("Couldn't open file!"); }
};

struct Sample
{
    float left = 99.0f;
    float right = 99.0f;
};

Sample readFrame(AudioStreamingBuffer& buffer, int frame, bool reverse = false)
{
    Sample s;
    buffer.getSimpleValueAt(frame, reverse, s.left, s.right);
    return s;
}

/** Reads frame until its block is decoded (the test's thread is the audio thread). */
Sample readDecoded(AudioStreamingBuffer& buffer, int frame)
{
    Sample s;
    waitUntil([&] {
        s = readFrame(buffer, frame);
        return s.left == leftAt(frame) && s.right == rightAt(frame);
    });
    return s;
}

TEST(StreamingBufferTest, SilenceWhereNothingMayBeRead)
{
    zem::refptr<CountingSource> source(new CountingSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));

    // Before the loader installed the map every read is silence.
    Sample before = readFrame(*buffer, 1000);
    EXPECT_EQ(before.left, 0.0f);
    EXPECT_EQ(before.right, 0.0f);

    buffer->installMap(3 * kSecond + 500);
    EXPECT_EQ(buffer->secondCount(), 4);
    struct Case
    {
        const char* what;
        int frame;
    };
    for (const Case& c :
         {Case {"negative frame", -1}, Case {"beyond the track", 3 * kSecond + 501}, Case {"far beyond", 1 << 30}}) {
        SCOPED_TRACE(c.what);
        const Sample s = readFrame(*buffer, c.frame);
        EXPECT_EQ(s.left, 0.0f);
        EXPECT_EQ(s.right, 0.0f);
    }
    double left = 5.0;
    double right = 5.0;
    buffer->getInterpolatedValueAt(-0.5, false, true, left, right);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(right, 0.0);
    EXPECT_EQ(source->reads(), 0);
}

TEST(StreamingBufferTest, FirstReadIsSilentAndBringsTheSecondAndItsNeighbours)
{
    zem::refptr<GatedSource> source(new GatedSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(10 * kSecond);

    const int frame = 5 * kSecond + 123;
    const Sample first = readFrame(*buffer, frame);
    EXPECT_EQ(first.left, 0.0f);
    EXPECT_EQ(first.right, 0.0f);
    // The second and both neighbours are assigned; nobody else holds the other 29.
    EXPECT_EQ(buffer->freeBlocks(), AudioStreamingBuffer::BlockCount - 3);

    source->open();
    readDecoded(*buffer, frame);
    waitUntil([&] { return buffer->residentBlocks() == 3; });
    EXPECT_EQ(source->reads(), 3);
    // The neighbours are there before anybody reads them.
    for (int neighbour : {4 * kSecond, 6 * kSecond + kSecond - 1}) {
        const Sample s = readFrame(*buffer, neighbour);
        EXPECT_EQ(s.left, leftAt(neighbour));
        EXPECT_EQ(s.right, rightAt(neighbour));
    }
}

TEST(StreamingBufferTest, InterpolationOfResidentFrames)
{
    zem::refptr<CountingSource> source(new CountingSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(4 * kSecond);
    readDecoded(*buffer, 2000);

    struct Case
    {
        const char* what;
        double position;
        bool highQuality;
        double left;
    };
    // On a straight line both the linear and the two-parabola rule give the line.
    const Case cases[] = {
        {"whole position, linear", 1500.0, false, 1500.0},
        {"whole position, high quality", 1500.0, true, 1500.0},
        {"fraction, linear", 1500.25, false, 1500.25},
        {"fraction, high quality", 1500.75, true, 1500.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double left = 0.0;
        double right = 0.0;
        buffer->getInterpolatedValueAt(c.position, false, c.highQuality, left, right);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, -c.left);
    }
}

// A high-quality read takes its four frames from the block read last when that block holds
// them all, and frame by frame otherwise: on the counting line every read whose frames all
// lie in the track gives the line, whichever way its frames were found.
TEST(StreamingBufferTest, HighQualityReadsAcrossBlockEdges)
{
    zem::refptr<CountingSource> source(new CountingSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(4 * kSecond);
    for (int frame : {kSecond / 2, kSecond - 3, kSecond + 3, 2 * kSecond + 3})
        readDecoded(*buffer, frame);

    struct Case
    {
        const char* what;
        /** Read first at this frame, so that its block is the one read last. */
        int readFirst;
        double position;
        bool reverse;
        double left;
    };
    const double edge = kSecond;
    const Case cases[] = {
        {"inside the block read last", kSecond / 2, edge / 2 + 0.25, false, edge / 2 + 0.25},
        {"the block's last four frames", kSecond - 3, edge - 2.5, false, edge - 2.5},
        {"the last frame in the next block", kSecond - 3, edge - 1.5, false, edge - 1.5},
        {"two frames on each side", kSecond - 3, edge - 0.5, false, edge - 0.5},
        {"two frames on each side, read from the later block", kSecond + 3, edge - 0.5, false, edge - 0.5},
        {"the first frame in the block before", kSecond + 3, edge + 0.75, false, edge + 0.75},
        {"the next block's first four frames", kSecond - 3, edge + 1.25, false, edge + 1.25},
        {"reverse, inside", kSecond + 3, edge + 2.5, true, edge + 2.5},
        {"reverse, across", 2 * kSecond + 3, 2.0 * edge - 0.25, true, 2.0 * edge - 0.25},
        // Frame -1 reads as silence: s = 0, 0, 1, 2 at t = 0.5 blends to 0.4375.
        {"before the track's start", kSecond / 2, 0.5, false, 0.4375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        readFrame(*buffer, c.readFirst, c.reverse);
        double left = 0.0;
        double right = 0.0;
        buffer->getInterpolatedValueAt(c.position, c.reverse, true, left, right);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, -c.left);
    }
}

TEST(StreamingBufferTest, HighQualityBlendsTwoParabolas)
{
    // Frames 0..3 of a bent curve: the blend differs from the linear rule.
    class Curve : public AudioSource, public zem::refcounted
    {
    public:
        void readSamples(int first, int frames, float* left, float* right) override
        {
            for (int i = 0; i < frames; ++i) {
                const float v = float((first + i) % 4 == 2 ? 1 : 0);
                left[i] = v;
                right[i] = -v;
            }
        }
    };
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(new Curve));
    buffer->installMap(kSecond);
    waitUntil([&] {
        float l = 0.0f;
        float r = 0.0f;
        buffer->getSimpleValueAt(2, false, l, r);
        return l == 1.0f;
    });
    double left = 0.0;
    double right = 0.0;
    // s-1 = 0, s0 = 0, s1 = 1, s2 = 0 at t = 0.5: f = 0.5, P1 = 0.5*2.25 - 0.5*1.5 = 0.375;
    // g = -1, P2 = -0.25 + 1 = 0.75; out = 0.5*0.375 + 0.5*0.75.
    buffer->getInterpolatedValueAt(1.5, false, true, left, right);
    EXPECT_DOUBLE_EQ(left, 0.5625);
    EXPECT_DOUBLE_EQ(right, -0.5625);
    buffer->getInterpolatedValueAt(1.5, false, false, left, right);
    EXPECT_DOUBLE_EQ(left, 0.5);
}

TEST(StreamingBufferTest, ReadsKeepWorkingWithMostBlocksPinnedByMarkers)
{
    zem::refptr<CountingSource> source(new CountingSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(60 * kSecond);
    // Nine markers three seconds apart pin 27 distinct blocks.
    for (int kind = 0; kind < AudioStreamingBuffer::MarkerCount; ++kind)
        buffer->setMarker(kind, (1 + 3 * kind) * kSecond + 10);
    EXPECT_EQ(buffer->freeBlocks(), 5);
    waitUntil([&] { return buffer->residentBlocks() == 27; });

    // Playing on from second 30: current, previous and both prefetch slots take four of
    // the five, so one is left for the next second.
    for (int second = 30; second < 40; ++second) {
        SCOPED_TRACE(second);
        readDecoded(*buffer, second * kSecond + 7);
        EXPECT_GE(buffer->freeBlocks(), 1);
    }
    // What the markers pin is still there and correct.
    const Sample pinned = readFrame(*buffer, 4 * kSecond + 10);
    EXPECT_EQ(pinned.left, leftAt(4 * kSecond + 10));
}

TEST(StreamingBufferTest, AMarkerSetFromTwoThreadsAtOnceHoldsItsBlocksOnce)
{
    // A loop set from a controller while the loader places the track's own loop: both
    // set the same slot, and the blocks it let go of must each be let go of once.
    zem::refptr<CountingSource> source(new CountingSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(60 * kSecond);
    std::atomic<bool> go {false};
    auto setter = [&](int firstSecond) {
        while (!go.load()) {}
        for (int i = 0; i < 20000; ++i)
            buffer->setMarker(LocationLoopIn, (firstSecond + 4 * (i % 2)) * kSecond + 10);
    };
    std::thread controller(setter, 10);
    std::thread loader(setter, 30);
    go = true;
    controller.join();
    loader.join();

    buffer->setMarker(LocationLoopIn, 50 * kSecond + 10);
    // The streaming thread holds the blocks it fills until it is done with them.
    EXPECT_TRUE(testsupport::eventually([&] { return buffer->freeBlocks() == AudioStreamingBuffer::BlockCount - 3; }))
        << buffer->freeBlocks() << " blocks free";
    readDecoded(*buffer, 51 * kSecond + 10);
}

TEST(StreamingBufferTest, ReadWindow)
{
    zem::refptr<GatedSource> source(new GatedSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(20 * kSecond);

    EXPECT_FALSE(buffer->getBufferAt(1000, AudioStreamingBuffer::WindowFrames + 1));
    // A window never placed moves to the first request.
    EXPECT_FALSE(buffer->getBufferAt(1000, 500));
    source->waitForStuckRead();
    // Inside the window but not decoded yet: null, and the window stays where it is.
    EXPECT_FALSE(buffer->getBufferAt(2000, 500));
    EXPECT_FALSE(buffer->getBufferAt(1000, 500));

    source->open();
    AudioStreamingBuffer::BlockPtr window;
    waitUntil([&] {
        window = buffer->getBufferAt(1000, 500);
        return bool(window);
    });
    EXPECT_EQ(window->start.load(), 1000);
    EXPECT_EQ(buffer->samplesOf(window, false, 1200)[0], leftAt(1200));
    EXPECT_EQ(buffer->samplesOf(window, true, 1200)[10], rightAt(1210));
    // Handed out only while nobody else holds it.
    EXPECT_FALSE(buffer->getBufferAt(1000, 500));
    window.reset();
    // The last frames of the window.
    EXPECT_TRUE(buffer->getBufferAt(1000 + AudioStreamingBuffer::WindowFrames - 100, 100));

    // A range that cannot come into the window moves it: before it, or past its end.
    EXPECT_FALSE(buffer->getBufferAt(999, 10));
    waitUntil([&] { return bool(buffer->getBufferAt(999, 10)); });
    EXPECT_FALSE(buffer->getBufferAt(999 + AudioStreamingBuffer::WindowFrames - 5, 10));
    waitUntil([&] { return bool(buffer->getBufferAt(999 + AudioStreamingBuffer::WindowFrames - 5, 10)); });
}

TEST(StreamingBufferTest, RealTimeReadNeverWaitsForAStuckDiskAndAllocatesNothing)
{
    zem::refptr<GatedSource> source(new GatedSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(40 * kSecond);

    {
        zem::thread::RealTimeThread::Scope realTime;
        // Seconds are assigned and requested, the window moves, neighbours are
        // prefetched: the whole real-time path, while the streaming thread is stuck.
        const bool none = allocatesNothing([&] {
            for (int frame = 0; frame < 12 * kSecond; frame += 997) {
                float left = 1.0f;
                float right = 1.0f;
                buffer->getSimpleValueAt(frame, false, left, right);
                EXPECT_EQ(left, 0.0f);
                EXPECT_EQ(right, 0.0f);
                double l = 1.0;
                double r = 1.0;
                buffer->getInterpolatedValueAt(frame + 0.5, true, true, l, r);
                EXPECT_EQ(l, 0.0);
                EXPECT_FALSE(buffer->getBufferAt(frame, 1000));
            }
        });
        EXPECT_TRUE(none);
    }
    source->waitForStuckRead();
    source->open();
    readDecoded(*buffer, 11 * kSecond + 5);

    zem::thread::RealTimeThread::Scope realTime;
    EXPECT_NO_ALLOCATION({
        for (int frame = 11 * kSecond; frame < 12 * kSecond; frame += 7) {
            float left = 0.0f;
            float right = 0.0f;
            buffer->getSimpleValueAt(frame, false, left, right);
        }
    });
}

TEST(StreamingBufferTest, ReverseReadsPrefetchBackwards)
{
    zem::refptr<CountingSource> source(new CountingSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(10 * kSecond);
    readFrame(*buffer, 7 * kSecond + 3, true);
    waitUntil([&] { return buffer->residentBlocks() == 3; });
    EXPECT_EQ(readFrame(*buffer, 7 * kSecond + 3, true).left, leftAt(7 * kSecond + 3));
    // Entering second 6 backwards brings second 5 before it is needed.
    EXPECT_EQ(readFrame(*buffer, 6 * kSecond + 1, true).left, leftAt(6 * kSecond + 1));
    waitUntil([&] { return source->reads() == 4; });
    readDecoded(*buffer, 5 * kSecond + 44000);
    EXPECT_EQ(source->reads(), 4);
}

TEST(StreamingBufferTest, AFailingSourcePlaysSilenceAndIsReportedOnce)
{
    JuceLogCapture log;
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(new ThrowingSource));
    buffer->installMap(10 * kSecond);
    readFrame(*buffer, 5 * kSecond);
    waitUntil([&] { return buffer->residentBlocks() == 3; });
    const Sample s = readFrame(*buffer, 5 * kSecond + 100);
    EXPECT_EQ(s.left, 0.0f);
    EXPECT_EQ(s.right, 0.0f);
    buffer.reset();
    EXPECT_EQ(log.count("The track could not be read, it plays as silence: Couldn't open file!"), 1);
}

TEST(StreamingBufferTest, GrowingTrackDecodesThePartialSecondAgain)
{
    // A CD copy in progress: the source has 60000 frames so far.
    zem::refptr<CountingSource> source(new CountingSource(60000));
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(60000, 10 * kSecond);
    readDecoded(*buffer, 50000);
    // Beyond the copied part nothing may be read.
    EXPECT_EQ(readFrame(*buffer, 70000).left, 0.0f);

    source->setAvailable(100000);
    buffer->installMap(100000, 10 * kSecond);
    EXPECT_EQ(buffer->totalFrames(), 100000);
    // The second that was decoded while half copied is decoded again.
    readDecoded(*buffer, 70000);
    readDecoded(*buffer, 50000);
}

TEST(StreamingBufferTest, DestroyedWhileTheStreamingThreadWaits)
{
    zem::refptr<CountingSource> source(new CountingSource);
    for (int i = 0; i < 3; ++i) {
        zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
        buffer->installMap(5 * kSecond);
        readDecoded(*buffer, 10);
        buffer->setMarker(LocationCue, 3 * kSecond);
    }
    EXPECT_GT(source->reads(), 0);
}

/** True when every whole page of the block's samples has its memory. */
bool resident(const AudioStreamingBuffer::Block& block)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block.data.get());
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + sizeof(float) * 2 * size_t(block.frames)) & ~(page - 1);
    std::vector<unsigned char> pages((last - first) / page);
    if (mincore(reinterpret_cast<void*>(first), last - first, pages.data()) != 0)
        return false;
    for (unsigned char p : pages)
        if ((p & 1) == 0)
            return false;
    return true;
}

/** Whether this kernel gives pages their memory on request (Linux 5.14 and later). */
bool kernelPopulatesOnRequest()
{
#if defined(MADV_POPULATE_WRITE)
    const size_t bytes = size_t(sysconf(_SC_PAGESIZE));
    void* page = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return false;
    const bool populated = madvise(page, bytes, MADV_POPULATE_WRITE) == 0;
    munmap(page, bytes);
    return populated;
#else
    return false;
#endif
}

TEST(StreamingBufferTest, TheWholeCacheIsResidentSoonAfterTheLoad)
{
    if (!kernelPopulatesOnRequest())
        GTEST_SKIP() << "the kernel gives pages their memory only at their first use";
    // A deck's memory must not creep up over a set, a page with every jump to a part of the
    // track not streamed before: the cache's blocks are given their memory once, at the load.
    zem::refptr<CountingSource> source(new CountingSource);
    zem::refptr<AudioStreamingBuffer> buffer(new AudioStreamingBuffer(source.get()));
    buffer->installMap(600 * kSecond);
    readDecoded(*buffer, 10);
    std::vector<AudioStreamingBuffer::BlockPtr> blocks;
    for (int i = 0; i < AudioStreamingBuffer::BlockCount; ++i)
        if (AudioStreamingBuffer::BlockPtr block = buffer->unusedBuffer())
            blocks.push_back(block);
    ASSERT_FALSE(blocks.empty());
    enginetest::waitUntil([&] {
        for (const AudioStreamingBuffer::BlockPtr& block : blocks)
            if (!resident(*block))
                return false;
        return true;
    });
    blocks.clear();
}

} // namespace StreamingBufferTest_cpp
