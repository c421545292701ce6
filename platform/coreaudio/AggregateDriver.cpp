/*
 * Joins several devices into one by letting the clock sub-device's callback drive the whole
 * aggregate cycle, while the others exchange frames with it through FIFOs. start() lays the
 * present sub-devices out as lanes with consecutive channel offsets, sizes the buffers, then
 * starts the other drivers and the clock. From there captured frames go from device to FIFO to the
 * aggregate's interleaved input, and output takes the reverse path. The driver callbacks hold raw
 * pointers into the Stream, so stop() stops the drivers before freeing it.
 */
#include "platform/coreaudio/AggregateDriver.h"

#include <algorithm>
#include <cstring>

namespace zem::coreaudio {
namespace {
/**
    Interleaved frames from one thread to another, lock-free. A full FIFO drops what does
    not fit; a short one reads as silence. The reader drops a backlog beyond what it keeps,
    so two free-running clocks cannot build up latency without bound.
*/
class FrameFifo
{
public:
    FrameFifo(UInt32 channels, UInt32 capacityFrames)
        : channels(channels)
        , capacity(capacityFrames)
        , samples(size_t(channels) * capacityFrames, 0.0f)
    {
    }

    // Both indices count frames without wrapping at the capacity, so w - r is the number queued
    // and the modulo is applied per frame. With capacity 4096, w = 5000 and r = 1000, 96 frames
    // fit: a write of 512 stores 96 and drops the last 416.
    void write(const float* source, UInt32 frames)
    {
        const size_t w = writeIndex.load(std::memory_order_relaxed);
        const size_t r = readIndex.load(std::memory_order_acquire);
        const size_t n = std::min<size_t>(frames, capacity - (w - r));
        for (size_t i = 0; i < n; ++i)
            std::memcpy(&samples[((w + i) % capacity) * channels], source + i * channels, channels * sizeof(float));
        // Published after the copy: the release pairs with the reader's acquire, so the reader
        // sees the samples before the index that covers them.
        writeIndex.store(w + n, std::memory_order_release);
    }

    void read(float* target, UInt32 frames, UInt32 keep)
    {
        size_t r = readIndex.load(std::memory_order_relaxed);
        const size_t w = writeIndex.load(std::memory_order_acquire);
        size_t available = w - r;
        // Skips the oldest frames so that keep frames remain after this read. With frames 512,
        // keep 1024 and 2000 available, r advances by 464 and 1536 are left, of which 512 are
        // read.
        if (available > size_t(frames) + keep) {
            r += available - frames - keep;
            available = size_t(frames) + keep;
        }
        const size_t n = std::min<size_t>(frames, available);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(target + i * channels, &samples[((r + i) % capacity) * channels], channels * sizeof(float));
        std::fill(target + n * channels, target + size_t(frames) * channels, 0.0f);
        readIndex.store(r + n, std::memory_order_release);
    }

private:
    const UInt32 channels;
    const size_t capacity;
    std::vector<float> samples;
    std::atomic<size_t> writeIndex {0};
    std::atomic<size_t> readIndex {0};
};
} // namespace

struct AggregateDriver::Stream
{
    struct Lane
    {
        HalDriver* driver = nullptr;
        UInt32 in = 0, out = 0;
        UInt32 inOffset = 0, outOffset = 0;
        // Null in the clock's lane, which uses its driver's buffers directly. Each FIFO has one
        // writer and one reader: the lane's thread on one end, the clock's on the other.
        std::unique_ptr<FrameFifo> fromDevice, toDevice;
    };

    std::vector<Lane> lanes;
    // Points into lanes, so lanes must not reallocate once it is set.
    Lane* clock = nullptr;
    HalCycle cycle;
    UInt32 inputs = 0, outputs = 0;
    UInt32 chunk = 0; // frames per aggregate cycle at most: the scratch buffers hold this many
    UInt32 keep = 0;  // backlog a FIFO reader keeps
    std::vector<float> aggregateIn, aggregateOut, scratch;
    std::vector<HalDriver*> started;

    /** The clock's cycle runs the aggregate's, in pieces no longer than the scratch buffers. */
    void clockCycle(const float* input, float* output, UInt32 frames)
    {
        // A callback longer than the scratch buffers is split: with chunk 512, 1200 frames run as
        // cycles of 512, 512 and 176.
        for (UInt32 done = 0; done < frames;) {
            const UInt32 n = std::min(chunk, frames - done);
            for (Lane& lane : lanes) {
                if (lane.in == 0)
                    continue;
                const float* source = nullptr;
                if (&lane == clock) {
                    source = input ? input + size_t(done) * lane.in : nullptr;
                } else {
                    lane.fromDevice->read(scratch.data(), n, keep);
                    source = scratch.data();
                }
                // Interleaves the lane into its slice of each aggregate frame: with 4 inputs and
                // inOffset 2, channel 0 of frame 1 lands at index 6. A null source gives silence.
                for (UInt32 f = 0; f < n; ++f)
                    for (UInt32 c = 0; c < lane.in; ++c)
                        aggregateIn[size_t(f) * inputs + lane.inOffset + c] =
                            source ? source[size_t(f) * lane.in + c] : 0.0f;
            }
            std::fill(aggregateOut.begin(), aggregateOut.begin() + size_t(n) * outputs, 0.0f);
            cycle(inputs ? aggregateIn.data() : nullptr, outputs ? aggregateOut.data() : nullptr, n);
            for (Lane& lane : lanes) {
                if (lane.out == 0)
                    continue;
                float* target = &lane == clock ? (output ? output + size_t(done) * lane.out : nullptr) : scratch.data();
                if (!target)
                    continue;
                for (UInt32 f = 0; f < n; ++f)
                    for (UInt32 c = 0; c < lane.out; ++c)
                        target[size_t(f) * lane.out + c] = aggregateOut[size_t(f) * outputs + lane.outOffset + c];
                if (&lane != clock)
                    lane.toDevice->write(scratch.data(), n);
            }
            done += n;
        }
    }

    /** Another sub-device's cycle only moves its frames through the FIFOs. */
    void laneCycle(Lane& lane, const float* input, float* output, UInt32 frames)
    {
        if (input && lane.in)
            lane.fromDevice->write(input, frames);
        if (output && lane.out)
            lane.toDevice->read(output, frames, keep);
    }

    void stopAll()
    {
        // The clock first: no aggregate cycle runs once the others stop.
        for (auto it = started.rbegin(); it != started.rend(); ++it)
            (*it)->stop();
        started.clear();
    }
};

AggregateDriver::AggregateDriver(std::string name, std::string uid, bool isPrivate)
    : deviceName(std::move(name))
    , deviceUid(std::move(uid))
    , privateToProcess(isPrivate)
{
}

AggregateDriver::~AggregateDriver()
{
    stop();
}

void AggregateDriver::setSubDevices(std::vector<SubDevice> list)
{
    members = std::move(list);
    const bool clockListed =
        std::any_of(members.begin(), members.end(), [this](const SubDevice& s) { return s.uid == clockUid; });
    if (!clockListed)
        clockUid.clear();
}

// Accepts a listed sub-device even while its driver is null; pacingSubDevice() then falls back to
// the first present one. A running stream keeps the pacer it started with, and an unknown uid
// leaves the clock unchanged.
bool AggregateDriver::setClock(const std::string& uid)
{
    for (const SubDevice& s : members) {
        if (s.uid == uid) {
            clockUid = uid;
            return true;
        }
    }
    return false;
}

const AggregateDriver::SubDevice* AggregateDriver::pacingSubDevice() const
{
    const SubDevice* first = nullptr;
    for (const SubDevice& s : members) {
        if (!s.driver)
            continue;
        if (s.uid == clockUid)
            return &s;
        if (!first)
            first = &s;
    }
    return first;
}

// An absent sub-device counts as zero channels, so those listed after it move down in the flat
// numbering.
UInt32 AggregateDriver::inputChannels() const
{
    UInt32 n = 0;
    for (const SubDevice& s : members)
        n += s.driver ? s.driver->inputChannels() : 0;
    return n;
}

UInt32 AggregateDriver::outputChannels() const
{
    UInt32 n = 0;
    for (const SubDevice& s : members)
        n += s.driver ? s.driver->outputChannels() : 0;
    return n;
}

std::vector<AudioValueRange> AggregateDriver::sampleRateRanges() const
{
    std::vector<AudioValueRange> common;
    // A flag rather than common.empty(): an empty overlap must stay empty, not be refilled with
    // the next sub-device's ranges.
    bool first = true;
    for (const SubDevice& s : members) {
        if (!s.driver)
            continue;
        const std::vector<AudioValueRange> own = s.driver->sampleRateRanges();
        if (first) {
            common = own;
            first = false;
            continue;
        }
        std::vector<AudioValueRange> overlap;
        for (const AudioValueRange& a : common) {
            for (const AudioValueRange& b : own) {
                const AudioValueRange r {std::max(a.mMinimum, b.mMinimum), std::min(a.mMaximum, b.mMaximum)};
                if (r.mMinimum <= r.mMaximum)
                    overlap.push_back(r);
            }
        }
        common = std::move(overlap);
    }
    return common;
}

AudioValueRange AggregateDriver::frameSizeRange() const
{
    AudioValueRange common {0, 0};
    bool first = true;
    for (const SubDevice& s : members) {
        if (!s.driver)
            continue;
        const AudioValueRange own = s.driver->frameSizeRange();
        common = first
            ? own
            : AudioValueRange {std::max(common.mMinimum, own.mMinimum), std::min(common.mMaximum, own.mMaximum)};
        first = false;
    }
    // Disjoint ranges leave the minimum above the maximum, and further sub-devices cannot close
    // that gap: {16, 64} and {128, 512} give {128, 64}, returned as {0, 0}.
    return common.mMinimum <= common.mMaximum ? common : AudioValueRange {0, 0};
}

bool AggregateDriver::start(const HalStreamFormat& format, HalCycle cycle)
{
    const SubDevice* pacing = pacingSubDevice();
    if (stream || !pacing || format.frames == 0 || format.rate <= 0.0)
        return false;
    // Built locally and moved into stream on success, so a refused start leaves stream null and a
    // later start possible.
    auto s = std::make_unique<Stream>();
    s->cycle = std::move(cycle);
    // Reserved for the longest possible list: growth would move the lanes and leave clock
    // dangling.
    s->lanes.reserve(members.size());
    UInt32 widest = 0;
    for (const SubDevice& sub : members) {
        if (!sub.driver)
            continue;
        Stream::Lane lane;
        lane.driver = sub.driver;
        lane.in = sub.driver->inputChannels();
        lane.out = sub.driver->outputChannels();
        lane.inOffset = s->inputs;
        lane.outOffset = s->outputs;
        s->inputs += lane.in;
        s->outputs += lane.out;
        widest = std::max({widest, lane.in, lane.out});
        s->lanes.push_back(std::move(lane));
        if (&sub == pacing)
            s->clock = &s->lanes.back();
    }
    s->chunk = format.frames;
    s->keep = 2 * format.frames;
    // Room for the kept backlog and two more periods: 512 frames give 4096 by the floor, 2048 give
    // 8192 with 4096 of them kept.
    const UInt32 fifoFrames = std::max<UInt32>(4 * format.frames, 4096);
    for (Stream::Lane& lane : s->lanes) {
        if (&lane == s->clock)
            continue;
        // A direction without channels gets an empty FIFO, which the checks on lane.in and
        // lane.out keep unused.
        lane.fromDevice = std::make_unique<FrameFifo>(lane.in, fifoFrames);
        lane.toDevice = std::make_unique<FrameFifo>(lane.out, fifoFrames);
    }
    s->aggregateIn.assign(size_t(s->chunk) * s->inputs, 0.0f);
    s->aggregateOut.assign(size_t(s->chunk) * s->outputs, 0.0f);
    s->scratch.assign(size_t(s->chunk) * widest, 0.0f);

    // Stays valid when s is moved into stream, since the Stream itself does not move.
    Stream* raw = s.get();
    auto formatOf = [&format](const Stream::Lane& lane) {
        return HalStreamFormat {format.rate, format.frames, lane.in, lane.out};
    };
    for (Stream::Lane& lane : s->lanes) {
        if (&lane == s->clock)
            continue;
        Stream::Lane* l = &lane;
        if (!lane.driver->start(formatOf(lane), [raw, l](const float* in, float* out, UInt32 frames) {
                raw->laneCycle(*l, in, out, frames);
            })) {
            s->stopAll();
            return false;
        }
        s->started.push_back(lane.driver);
    }
    // Started last, since its cycles read the other lanes' FIFOs; a backlog they gathered
    // meanwhile is trimmed by read().
    if (!s->clock->driver->start(formatOf(*s->clock), [raw](const float* in, float* out, UInt32 frames) {
            raw->clockCycle(in, out, frames);
        })) {
        s->stopAll();
        return false;
    }
    s->started.push_back(s->clock->driver);
    stream = std::move(s);
    running.store(true);
    return true;
}

void AggregateDriver::stop()
{
    if (!stream)
        return;
    stream->stopAll();
    stream.reset();
    running.store(false);
}
} // namespace zem::coreaudio
