#include "engine/sources/AudioStreamingBuffer.h"

#include <juce_core/juce_core.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

namespace {

constexpr int kIdle = 0;
constexpr int kRequested = 1;
constexpr int kFilling = 2;
constexpr int kResetting = 3;

// How long the streaming thread sleeps when nobody wakes it, in milliseconds.
constexpr int kWaitMs = 1000;

/** Takes the only reference on a block nobody else holds; false when somebody does. */
bool takeSoleReference(AudioStreamingBuffer::Block& block)
{
    if (block.refCount.fetch_add(1) == 0)
        return true;
    block.refCount.fetch_sub(1);
    return false;
}

/** Moves an idle or requested block to "being reset"; the state it left, or -1. */
int claimForReset(AudioStreamingBuffer::Block& block)
{
    int expected = kIdle;
    if (block.state.compare_exchange_strong(expected, kResetting))
        return kIdle;
    expected = kRequested;
    if (block.state.compare_exchange_strong(expected, kResetting))
        return kRequested;
    return -1;
}

/** Zeros enough for the read window, made once: a new buffer (a new load) touches no
    fresh memory for it. */
const float* sharedSilence()
{
    static const std::unique_ptr<float[]> zeros(new float[size_t(2 * AudioStreamingBuffer::WindowFrames)]());
    return zeros.get();
}

/** Gives the block's whole pages their memory now, leaving their contents as they are (the
    loader may be filling the block meanwhile). Without it each page arrives at its first fill,
    and a deck's resident memory creeps up over a set with every jump to a part of the track
    not streamed before, until the whole cache is in; with it the cache is in from the load. A
    kernel without the request leaves the pages to come as before. */
void populate(const AudioStreamingBuffer::Block& block)
{
#if defined(MADV_POPULATE_WRITE)
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block.data.get());
    const std::uintptr_t end = begin + sizeof(float) * 2 * size_t(block.frames);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)block;
#endif
}

void clearContents(AudioStreamingBuffer::Block& block)
{
    block.start.store(-1);
    block.validFrames.store(0);
    block.used.store(false, std::memory_order_relaxed);
    block.loaded.store(0);
}

} // namespace

/**
    Decodes the blocks and the window whose fill was requested, lowest position first,
    then sleeps until a reader wakes it (or a second passes).
*/
class AudioStreamingBuffer::StreamingThread : public PellorThread
{
public:
    explicit StreamingThread(AudioStreamingBuffer& owner)
        : PellorThread(-1, 0)
        , m_owner(owner)
    {
    }

    ~StreamingThread() override { stop(); }

    /** Ends the thread and waits for it; it notices at once. */
    void stop()
    {
        m_stopRequested.store(true);
        m_owner.m_wakeUp.post();
        stopThread(-1);
    }

    /** The order in which requested blocks are filled. */
    static bool bufferLessThan(const Block* a, const Block* b) { return a->start.load() < b->start.load(); }

    /** Decodes a block that its caller moved to "being filled". */
    void fill(Block& block)
    {
        if (block.loaded.load() == 1)
            return;
        float* left = block.data.get();
        float* right = left + block.frames;
        // Sources leave frames beyond the track's end untouched: they must not replay
        // what the block held before.
        std::fill(left, left + 2 * block.frames, 0.0f);
        try {
            m_owner.m_source->readSamples(block.start.load(), block.frames, left, right);
        } catch (const std::exception& e) {
            reportFailure(e.what());
            std::fill(left, left + 2 * block.frames, 0.0f);
        } catch (...) {
            reportFailure("unknown error");
            std::fill(left, left + 2 * block.frames, 0.0f);
        }
        int notLoaded = 0;
        block.loaded.compare_exchange_strong(notLoaded, 1);
        block.validFrames.exchange(block.frames);
    }

protected:
    void run() override
    {
        // One block's pages at a time between the passes, so requested fills never wait
        // for more than one.
        int populated = 0;
        while (!m_stopRequested.load()) {
            fillWindow();
            fillBlocks();
            if (populated <= BlockCount) {
                populate(populated < BlockCount ? *m_owner.m_blocks[size_t(populated)] : *m_owner.m_window);
                ++populated;
                continue;
            }
            waitForWork();
        }
    }

private:
    void fillWindow()
    {
        Block& window = *m_owner.m_window;
        if (window.start.load() < 0)
            return;
        int expected = kRequested;
        if (!window.state.compare_exchange_strong(expected, kFilling))
            return;
        // The reference tells the reader not to hand the window out while it fills.
        BlockPtr held(&window);
        fill(window);
        window.state.store(kIdle);
    }

    void fillBlocks()
    {
        std::array<Block*, BlockCount> requested {};
        int count = 0;
        for (const std::unique_ptr<Block>& block : m_owner.m_blocks) {
            if (block->start.load() < 0)
                continue;
            int expected = kRequested;
            if (!block->state.compare_exchange_strong(expected, kFilling))
                continue;
            // Never reassigned while it is being filled, so start stays.
            intrusive_ptr_add_ref(block.get());
            requested[size_t(count++)] = block.get();
        }
        std::sort(requested.begin(), requested.begin() + count, &bufferLessThan);
        for (int i = 0; i < count && !m_stopRequested.load(); ++i) {
            Block* block = requested[size_t(i)];
            fill(*block);
            block->state.store(kIdle);
            intrusive_ptr_release(block);
        }
        // Blocks left over by a stop go back to idle, so nothing waits on them.
        for (int i = 0; i < count && m_stopRequested.load(); ++i) {
            int expected = kFilling;
            if (requested[size_t(i)]->state.compare_exchange_strong(expected, kIdle))
                intrusive_ptr_release(requested[size_t(i)]);
        }
    }

    void reportFailure(const char* what)
    {
        // Once per track: a source that fails does so for every block.
        if (m_failureReported.exchange(true))
            return;
        juce::Logger::writeToLog(juce::String("The track could not be read, it plays as silence: ") + what);
    }

    void waitForWork()
    {
        // One pass serves every request made so far.
        while (!m_stopRequested.load() && !m_owner.m_wakeUp.wait(kWaitMs * 1000000LL)) {}
    }

    AudioStreamingBuffer& m_owner;
    std::atomic<bool> m_stopRequested {false};
    // The loader fills a block too (fillNow()).
    std::atomic<bool> m_failureReported {false};
};

AudioStreamingBuffer::Block::Block(std::uint8_t blockIndex, int blockFrames)
    : index(blockIndex)
    , frames(blockFrames)
    // Not zeroed: nothing reads a block before its fill has written it, and untouched
    // pages cost nothing until then (a deck's first audio waits for this constructor).
    , data(new float[size_t(2 * blockFrames)])
{
}

AudioStreamingBuffer::AudioStreamingBuffer(zem::refptr<AudioSource> source)
    : m_source(std::move(source))
{
    for (int i = 0; i < BlockCount; ++i)
        m_blocks[size_t(i)].reset(new Block(std::uint8_t(i), BlockFrames));
    m_window.reset(new Block(NoBlock, WindowFrames));
    m_silence = sharedSilence();
    m_thread.reset(new StreamingThread(*this));
    m_thread->startThread(-2);
}

AudioStreamingBuffer::~AudioStreamingBuffer()
{
    m_thread->stop();
    m_thread.reset();
    m_current.reset();
    m_previous.reset();
    m_nextPrefetch.reset();
    m_previousPrefetch.reset();
    for (Marker& marker : m_markers)
        marker = Marker();
}

AudioStreamingBuffer::SecondMap::SecondMap(int count)
    : capacity(count)
    , entries(new std::atomic<std::uint8_t>[size_t(count)])
{
    for (int s = 0; s < count; ++s)
        entries[size_t(s)].store(NoBlock);
}

void AudioStreamingBuffer::installMap(int frames, int capacityFrames)
{
    frames = std::max(frames, 0);
    const int entries = int((std::int64_t(frames) + BlockFrames) / BlockFrames);
    const int capacity =
        std::max(entries, int((std::int64_t(std::max(capacityFrames, 0)) + BlockFrames) / BlockFrames));
    SecondMap* map = _map();
    if (map == nullptr || entries > map->capacity) {
        m_maps.push_back(std::make_unique<SecondMap>(capacity));
        m_map.store(m_maps.back().get(), std::memory_order_release);
    } else {
        // The second that ended the readable part may hold a partial decode.
        const int firstStale = m_secondCount.load() == 0 ? 0 : m_totalFrames.load() / BlockFrames;
        for (int s = firstStale; s < entries; ++s)
            map->entries[size_t(s)].store(NoBlock);
    }
    m_totalFrames.store(frames);
    m_secondCount.store(entries);
    m_generation.fetch_add(1);
}

bool AudioStreamingBuffer::_secondUnmapped(int second) const
{
    if (second < 0 || second >= m_secondCount.load())
        return false;
    return _map()->entries[size_t(second)].load() == NoBlock;
}

void AudioStreamingBuffer::_dropStaleReferences()
{
    const unsigned generation = m_generation.load();
    if (generation == m_readerGeneration)
        return;
    // A new map may have forgotten the blocks the reader holds.
    m_readerGeneration = generation;
    m_current.reset();
    m_previous.reset();
    m_nextPrefetch.reset();
    m_previousPrefetch.reset();
}

void AudioStreamingBuffer::requestFill(Block& block)
{
    int expected = kIdle;
    if (block.state.compare_exchange_strong(expected, kRequested))
        m_wakeUp.post();
}

bool AudioStreamingBuffer::fillNow(Block& block)
{
    int expected = kIdle;
    if (!block.state.compare_exchange_strong(expected, kFilling)) {
        expected = kRequested;
        if (!block.state.compare_exchange_strong(expected, kFilling))
            return false;
    }
    m_thread->fill(block);
    block.state.store(kIdle);
    return true;
}

bool AudioStreamingBuffer::getSimpleValueAt(int frame, bool reverse, float& left, float& right)
{
    if (m_secondCount.load() == 0 || frame > m_totalFrames.load() || frame < 0) {
        left = right = 0.0f;
        return true;
    }
    _dropStaleReferences();

    Block* block = nullptr;
    BlockPtr fetched;
    if (m_current && m_current->holds(frame)) {
        block = m_current.get();
    } else if (m_previous && m_previous->holds(frame)) {
        block = m_previous.get();
    } else {
        fetched = getBuffer(frame);
        if (!fetched) {
            left = right = 0.0f;
            return false;
        }
        requestFill(*fetched);
        block = fetched.get();
    }

    const int direction = reverse ? -1 : 1;
    const int neighbour = block->start.load() / BlockFrames + direction;
    if (!block->used.load(std::memory_order_relaxed) && _secondUnmapped(neighbour))
        bufferizeAround(BlockPtr(block), true, !reverse);
    if (!block->used.load(std::memory_order_relaxed))
        block->used.store(true, std::memory_order_relaxed);

    const int offset = frame - block->start.load();
    if (block->loaded.load(std::memory_order_acquire) == 1) {
        left = block->data[size_t(offset)];
        right = block->data[size_t(offset + block->frames)];
    } else {
        left = right = 0.0f;
    }

    if (fetched) {
        if (_secondUnmapped(neighbour))
            bufferizeAround(fetched, true, !reverse);
        m_previous = std::move(m_current);
        m_current = std::move(fetched);
    }
    return true;
}

bool AudioStreamingBuffer::_readResidentRun(int first, int count, float* left, float* right)
{
    if (first < 0 || m_secondCount.load() == 0 || first + count - 1 > m_totalFrames.load())
        return false;
    _dropStaleReferences();
    // The block read last, held: no reset moves it meanwhile.
    const Block* block = m_current.get();
    if (block == nullptr || !block->used.load(std::memory_order_relaxed))
        return false;
    const int start = block->start.load();
    if (start < 0 || first < start || first + count > start + block->frames
        || block->loaded.load(std::memory_order_acquire) != 1)
        return false;
    const float* samples = block->data.get() + (first - start);
    for (int k = 0; k < count; ++k) {
        left[k] = samples[k];
        right[k] = samples[k + block->frames];
    }
    return true;
}

void AudioStreamingBuffer::getInterpolatedValueAt(double position, bool reverse, bool highQuality, double& left,
                                                  double& right)
{
    if (!(position >= 0.0)) {
        left = right = 0.0;
        return;
    }
    if (position >= double(m_totalFrames.load()) + 1.0) {
        left = right = 0.0;
        return;
    }
    const int i = int(position);
    if (position == double(i)) {
        float l = 0.0f;
        float r = 0.0f;
        getSimpleValueAt(i, reverse, l, r);
        left = l;
        right = r;
        return;
    }
    if (highQuality) {
        getInterpolatedValueAt_HighQuality(position, reverse, left, right);
        return;
    }
    float l0 = 0.0f, r0 = 0.0f, l1 = 0.0f, r1 = 0.0f;
    getSimpleValueAt(i, reverse, l0, r0);
    getSimpleValueAt(i + 1, reverse, l1, r1);
    const float t = float(position - double(i));
    left = double(l0 * (1.0f - t) + l1 * t);
    right = double(r0 * (1.0f - t) + r1 * t);
}

void AudioStreamingBuffer::getInterpolatedValueAt_HighQuality(double position, bool reverse, double& left,
                                                              double& right)
{
    const int i = int(position);
    float l[4] = {};
    float r[4] = {};
    if (!_readResidentRun(i - 1, 4, l, r))
        for (int k = 0; k < 4; ++k)
            getSimpleValueAt(i - 1 + k, reverse, l[k], r[k]);
    const float t = float(position - double(i));
    auto blend = [t](const float* s) {
        const float f = 0.5f * s[2] + 0.5f * s[0] - s[1];
        const float p1 = f * (t + 1.0f) * (t + 1.0f) + (s[1] - s[0] - f) * (t + 1.0f) + s[0];
        const float g = 0.5f * s[3] + 0.5f * s[1] - s[2];
        const float p2 = g * t * t + (s[2] - s[1] - g) * t + s[1];
        return p1 * (1.0f - t) + p2 * t;
    };
    left = double(blend(l));
    right = double(blend(r));
}

AudioStreamingBuffer::BlockPtr AudioStreamingBuffer::getBuffer(int frame)
{
    if (frame < -(BlockFrames - 1))
        return nullptr;
    const int second = frame / BlockFrames;
    if (second >= m_secondCount.load())
        return nullptr;
    std::atomic<std::uint8_t>* map = _map()->entries.get();
    const int start = second * BlockFrames;
    // A second attempt only when another thread assigned the same second meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint8_t index = map[second].load();
        Block* mapped = index < BlockCount ? m_blocks[index].get() : nullptr;
        if (mapped != nullptr) {
            BlockPtr held(mapped);
            // Checked after taking the reference: a reset needs the block unheld.
            if (mapped->state.load() != kResetting && mapped->start.load() == start)
                return held;
        }
        BlockPtr fresh = unusedBuffer();
        if (!fresh)
            return nullptr;
        fresh->start.store(start);
        if (map[second].compare_exchange_strong(index, fresh->index))
            return fresh;
        fresh->start.store(-1);
    }
    return nullptr;
}

AudioStreamingBuffer::BlockPtr AudioStreamingBuffer::unusedBuffer()
{
    for (const std::unique_ptr<Block>& candidate : m_blocks) {
        Block& block = *candidate;
        if (!takeSoleReference(block))
            continue;
        const int left = claimForReset(block);
        if (left < 0) {
            block.refCount.fetch_sub(1);
            continue;
        }
        // A reader that took a reference after the first check backs off when it sees
        // the reset state; one that took it before is seen here.
        if (block.refCount.load() != 1) {
            block.state.store(left);
            block.refCount.fetch_sub(1);
            continue;
        }
        const int start = block.start.load();
        if (start >= 0) {
            const int second = start / BlockFrames;
            SecondMap* map = _map();
            if (map != nullptr && second < map->capacity) {
                std::uint8_t mine = block.index;
                map->entries[size_t(second)].compare_exchange_strong(mine, NoBlock);
            }
        }
        clearContents(block);
        block.state.store(kIdle);
        return BlockPtr(&block, false);
    }
    return nullptr;
}

void AudioStreamingBuffer::bufferizeAround(const BlockPtr& block, bool requestBlock, bool)
{
    if (!block)
        return;
    if (requestBlock)
        requestFill(*block);
    const int start = block->start.load();
    BlockPtr next = getBuffer(start + BlockFrames);
    if (next)
        requestFill(*next);
    m_nextPrefetch = std::move(next);
    BlockPtr before = getBuffer(start - BlockFrames);
    if (before)
        requestFill(*before);
    m_previousPrefetch = std::move(before);
}

void AudioStreamingBuffer::setMarker(int kind, int frame)
{
    if (kind < 0 || kind >= MarkerCount)
        return;
    Marker marker;
    marker.at = getBuffer(frame);
    marker.before = marker.at ? getBuffer(marker.at->start.load() - BlockFrames) : nullptr;
    marker.after = marker.at ? getBuffer(marker.at->start.load() + BlockFrames) : nullptr;
    for (const BlockPtr& block : {marker.at, marker.before, marker.after})
        if (block)
            requestFill(*block);
    // The blocks the slot held before are let go of outside the lock.
    {
        const std::lock_guard<std::mutex> lock(m_markersLock);
        std::swap(m_markers[size_t(kind)], marker);
    }
}

AudioStreamingBuffer::BlockPtr AudioStreamingBuffer::getBufferAt(int frame, int count)
{
    Block& window = *m_window;
    if (count > WindowFrames || !takeSoleReference(window))
        return nullptr;
    BlockPtr held(&window, false);
    const int start = window.start.load();
    const std::int64_t diff = std::int64_t(frame) - start;
    // A window that was never placed has nothing on its way: it moves.
    if (start >= 0 && diff >= 0) {
        if (window.validFrames.load() - diff >= count)
            return held;
        if (WindowFrames - diff >= count)
            return nullptr;
    }
    held.reset();
    if (window.refCount.load() != 0 || claimForReset(window) < 0)
        return nullptr;
    clearContents(window);
    window.state.store(kIdle);
    window.start.store(frame);
    requestFill(window);
    return nullptr;
}

const float* AudioStreamingBuffer::samplesOf(const BlockPtr& window, bool rightChannel, int frame) const
{
    const std::int64_t offset = std::int64_t(frame) - window->start.load() + (rightChannel ? window->frames : 0);
    const float* base = window->loaded.load(std::memory_order_acquire) == 1 ? window->data.get() : m_silence;
    return base + offset;
}

int AudioStreamingBuffer::residentBlocks() const
{
    int count = 0;
    for (const std::unique_ptr<Block>& block : m_blocks)
        if (block->start.load() >= 0 && block->loaded.load() == 1)
            ++count;
    return count;
}

int AudioStreamingBuffer::freeBlocks() const
{
    int count = 0;
    for (const std::unique_ptr<Block>& block : m_blocks)
        if (block->refCount.load() == 0)
            ++count;
    return count;
}
