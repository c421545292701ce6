#pragma once
// Keeps the part of a track that a deck is about to play decoded in memory.
#include "engine/sources/AudioSource.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/thread/PellorThread.h"
#include "foundation/thread/WakeUpSignal.h"

#include <boost/intrusive_ptr.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/**
    The decoded surroundings of a deck's play position, so that the audio thread reads
    any frame without touching a decoder, a file or a lock.

    The track is cut into seconds of 44100 frames (source frames, whatever the track's
    real rate). Up to 32 seconds are resident at once, each in a block that the reading
    thread assigns to a second when it first reads there; the buffer's own streaming
    thread decodes the requested blocks, lowest position first. A block that is not
    decoded yet reads as silence: a read never waits. Reading a second also requests the
    seconds on either side. Nine marker slots keep the surroundings of a cue point, the
    loop ends and the quick cues resident, and a read window of 88200 frames that may
    start at any frame serves the key-lock reader's waveform search.

    Threads: one audio thread reads (getSimpleValueAt(), getInterpolatedValueAt(),
    getBufferAt()); the idle thread sets markers; the track loader installs the map of
    seconds; the streaming thread fills. Nothing here locks; the audio side allocates
    nothing and frees nothing.
*/
class AudioStreamingBuffer : public zem::refcounted
{
public:
    /** Frames of one block: a second of audio. */
    static constexpr int BlockFrames = 44100;
    /** Frames of the read window. */
    static constexpr int WindowFrames = 88200;
    /** Blocks that exist. */
    static constexpr int BlockCount = 32;
    /** Marker slots, one per ELocationKind. */
    static constexpr int MarkerCount = 9;
    /** The map entry of a second that no block holds. */
    static constexpr std::uint8_t NoBlock = 255;

    /**
        One second of decoded audio (or the read window). Its owner is the buffer;
        holders count themselves in refCount through boost::intrusive_ptr, and a block
        is reassigned only when nobody else holds it. state hands the contents over:
        0 idle, 1 fill requested, 2 being filled by the streaming thread, 3 being reset
        by a reader.
    */
    class Block
    {
    public:
        Block(std::uint8_t index, int frames);
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        /** The first frame held; -1 while the block holds nothing. */
        std::atomic<int> start {-1};
        /** Holders besides the buffer itself. */
        std::atomic<int> refCount {0};
        /** 0 idle, 1 fill requested, 2 being filled, 3 being reset. */
        std::atomic<int> state {0};
        /** Frames decoded (0, then the block's size). */
        std::atomic<int> validFrames {0};
        /** 1 once the fill is complete. */
        std::atomic<int> loaded {0};
        /** Read since it was last assigned. */
        std::atomic<bool> used {false};
        /** Position in the buffer's block list; NoBlock for the read window. */
        const std::uint8_t index;
        /** Frames per channel. */
        const int frames;
        /** The left channel's frames, then the right channel's. */
        std::unique_ptr<float[]> data;

        /** True when the block holds frame. */
        bool holds(int frame) const
        {
            const int first = start.load(std::memory_order_relaxed);
            return first >= 0 && frame >= first && frame < first + frames;
        }

        friend void intrusive_ptr_add_ref(Block* block) { block->refCount.fetch_add(1); }
        friend void intrusive_ptr_release(Block* block) { block->refCount.fetch_sub(1); }
    };
    using BlockPtr = boost::intrusive_ptr<Block>;

    /** Builds the 32 blocks and the window (about 12 MB) and starts the streaming
        thread at the lowest real-time priority. Throws std::bad_alloc when memory is
        short. */
    explicit AudioStreamingBuffer(zem::refptr<AudioSource> source);
    /** Stops the streaming thread at once and frees the blocks. */
    ~AudioStreamingBuffer() override;
    AudioStreamingBuffer(const AudioStreamingBuffer&) = delete;
    AudioStreamingBuffer& operator=(const AudioStreamingBuffer&) = delete;

    /**
        Makes the first `frames` frames of the track readable (the track loader, once
        for a file, after every copied chunk for a CD track). The map of seconds is made
        once for capacityFrames (at least frames) and kept; seconds whose blocks may hold
        frames that were not readable before are forgotten, so they are decoded again.
    */
    void installMap(int frames, int capacityFrames = 0);
    /** Frames that may be read (0 until installMap). */
    int totalFrames() const { return m_totalFrames.load(); }
    /** Entries of the map of seconds (0 until installMap). */
    int secondCount() const { return m_secondCount.load(); }

    /** The samples of one frame; silence before the map, outside the track or while the
        block is not decoded. False when no block could be had for the frame. Audio
        thread. */
    bool getSimpleValueAt(int frame, bool reverse, float& left, float& right);
    /** The samples at a fractional position: linear, or with highQuality a blend of two
        parabolas through four frames. A whole position reads its frame exactly. Audio
        thread. */
    void getInterpolatedValueAt(double position, bool reverse, bool highQuality, double& left, double& right);
    /** The high-quality interpolation alone. Audio thread. */
    void getInterpolatedValueAt_HighQuality(double position, bool reverse, double& left, double& right);

    /** The block of the second holding frame, assigning a free block to it when none
        does; null beyond the map or when every block is held. */
    BlockPtr getBuffer(int frame);
    /** A block nobody holds, reset and taken out of the map; null when there is none. */
    BlockPtr unusedBuffer();
    /** Requests the fill of block (with requestBlock) and of the seconds on either
        side, which become the prefetch slots. Audio thread. */
    void bufferizeAround(const BlockPtr& block, bool requestBlock, bool forward);
    /** Keeps the second holding frame and its two neighbours resident in marker slot
        kind (an ELocationKind) until the slot is set again. Idle thread. */
    void setMarker(int kind, int frame);
    /**
        The read window when it holds the decoded frames [frame, frame + count); null
        otherwise, after moving the window to frame when that range cannot come into it.
        Audio thread.
    */
    BlockPtr getBufferAt(int frame, int count);

    /** A window's samples of one channel from frame on (silence while not decoded). */
    const float* samplesOf(const BlockPtr& window, bool rightChannel, int frame) const;

    /** Blocks that are decoded and assigned, for tests and diagnostics. */
    int residentBlocks() const;
    /** Blocks nobody but the buffer holds, for tests and diagnostics. */
    int freeBlocks() const;

    /** Requests a block's fill (state 0 to 1) and wakes the streaming thread. */
    void requestFill(Block& block);
    /** Fills an idle or requested block on the calling thread, as the streaming thread
        would: for the track loader, before it publishes the buffer, so that a deck's first
        read finds its block decoded. False when another party is filling or resetting it. */
    bool fillNow(Block& block);

private:
    class StreamingThread;

    /** Which block holds each second; replaced only by a larger one. */
    struct SecondMap
    {
        explicit SecondMap(int entries);
        const int capacity;
        std::unique_ptr<std::atomic<std::uint8_t>[]> entries;
    };

    struct Marker
    {
        BlockPtr at;
        BlockPtr before;
        BlockPtr after;
    };

    bool _secondUnmapped(int second) const;
    /** count frames from first straight out of the block read last, when it holds them all,
        is filled and was read before: what getSimpleValueAt() gives for each, without the
        look-ups and prefetching that block needs no more. False (nothing read) otherwise. */
    bool _readResidentRun(int first, int count, float* left, float* right);
    void _dropStaleReferences();

    SecondMap* _map() const { return m_map.load(std::memory_order_acquire); }

    // Audio thread only.
    BlockPtr m_current;
    BlockPtr m_previous;
    BlockPtr m_nextPrefetch;
    BlockPtr m_previousPrefetch;
    unsigned m_readerGeneration = 0;

    zem::refptr<AudioSource> m_source;
    std::unique_ptr<StreamingThread> m_thread;
    // A control thread setting a cue or loop and the loader placing the track's own marks
    // can set one slot at once.
    std::mutex m_markersLock;
    std::array<Marker, MarkerCount> m_markers;

    std::atomic<SecondMap*> m_map {nullptr};
    std::atomic<int> m_secondCount {0};
    std::atomic<int> m_totalFrames {0};
    std::atomic<unsigned> m_generation {0};
    // Maps replaced by a larger one stay until the buffer dies: a reader may still look.
    std::vector<std::unique_ptr<SecondMap>> m_maps;

    std::array<std::unique_ptr<Block>, BlockCount> m_blocks;
    std::unique_ptr<Block> m_window;
    // Shared by every buffer, never written: what a block reads while it is not decoded.
    const float* m_silence = nullptr;
    WakeUpSignal m_wakeUp;
};
