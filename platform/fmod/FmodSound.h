#pragma once
// One stream opened by FmodSystem: PCM of an audio file, readable from any frame.
#include "platform/fmod/FmodTagList.h"
#include "platform/fmod/FmodTypes.h"
#include "platform/ffmpeg/PacketSource.h"
#include "platform/ffmpeg/SampleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zem {
namespace fmod {

/**
    A decoding stream of one file. readData delivers interleaved PCM from the current
    position; seekData moves it. Frame N always holds exactly what a linear decode of
    the file gives at frame N, whatever was read before: jumps decode from far enough
    ahead of the frame for the codec's state to settle. Belongs to one thread at a time.

    An ".m3u" file opens as a playlist: a sound with no PCM (length 0, no channels, no
    sample rate, type SoundTypePlaylist) whose tags "FILE" 0, 1, ... are its entries in
    file order (M3uEntryReader). A damaged playlist (a NUL byte, a line over 4 KiB) is
    refused with ErrFileBad and one logged line naming the file and the line.
*/
class FmodSound
{
public:
    FmodSound(const FmodSound&) = delete;
    FmodSound& operator=(const FmodSound&) = delete;

    /** Length in the given unit (TimeUnitPcm: frames). */
    Result getLength(unsigned int* length, TimeUnit unit);
    /** File kind, PCM layout, channel count and bits per sample of what readData delivers; any pointer may be null. */
    Result getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits);
    /** Sample rate and priority; either pointer may be null. */
    Result getDefaults(float* frequency, int* priority);
    /** Moves the reading position to a frame; positions past the end read nothing. */
    Result seekData(unsigned int pcm);
    /**
        Reads up to `length` bytes of PCM (whole frames) into buffer and advances the
        position. *read receives the bytes delivered, fewer than asked at the end.
        ErrFileEof when the position is already at the end.
    */
    Result readData(void* buffer, unsigned int length, unsigned int* read);
    /** The index-th tag named `name` (any name when null). */
    Result getTag(const char* name, int index, Tag* tag);
    /** Closes the stream and deletes the sound. */
    Result release();

private:
    friend class FmodSystem;
    FmodSound();
    ~FmodSound();

    Result open(const std::string& path);
    Result openPlaylist();
    bool openDecoder();
    bool restartDecoder();
    size_t prerollStart(size_t packet) const;
    bool reposition(size_t packet);
    bool decodeNext();
    bool takeOutput();
    bool fill(int64_t raw, int64_t frames, uint8_t* out);
    void invalidate();

    enum class Preroll
    {
        None,
        Mpeg,
        Opus,
        Other
    };

    std::string m_path;
    ffmpeg::PacketSource m_source;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    ffmpeg::PcmLayout m_layout = ffmpeg::PcmLayout::Int16;
    Preroll m_preroll = Preroll::Other;
    int m_channels = 0;
    int m_bytesPerFrame = 0;
    int m_sampleRate = 0;

    int64_t m_origin = 0;   // raw sample of frame 0
    int64_t m_length = 0;   // frames
    int64_t m_position = 0; // next frame readData delivers

    // Decoder state: the next packet to feed (-1 when unknown), the raw sample from
    // which its output is exact, where the output before the pending one ended, and
    // the output of the packet fed last.
    long m_nextPacket = -1;
    int64_t m_validFrom = 0;
    int64_t m_decodedUntil = 0;
    long m_jumpTarget = -1;
    bool m_drained = false;
    std::vector<uint8_t> m_pending;
    int64_t m_pendingStart = 0;
    int64_t m_pendingFrames = 0;

    FmodTagList m_tags;
    bool m_tagsRead = false;
    bool m_playlist = false; // an M3U playlist: tags only
};

} // namespace fmod
} // namespace zem
