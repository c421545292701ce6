#pragma once
// The audio of a file from its first frame on, decoded packet after packet without
// indexing the file first, so that the start of a track is at hand in milliseconds.
#include "platform/ffmpeg/SampleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace zem {
namespace ffmpeg {

/**
    Decodes the best audio stream of a file from its start, in file order, into
    interleaved PCM of the layout the frame-exact decoding layers hand out for the same
    stream (layoutForDecoderOutput()). Frame N is what a plain linear decode gives at
    frame N, which is what those layers give too.

    Opening reads the headers only: the length is what the container declares, which may
    be an estimate or missing. There is no seeking; a decoder is read once, from the
    start. Belongs to one thread at a time.
*/
class LinearDecoder
{
public:
    LinearDecoder();
    ~LinearDecoder();
    LinearDecoder(const LinearDecoder&) = delete;
    LinearDecoder& operator=(const LinearDecoder&) = delete;

    /** Opens a local file's best audio stream; false when it holds none, is refused as damaged
        (openLocalInput) or its decoder cannot start. */
    bool open(const std::string& path);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    PcmLayout layout() const { return m_layout; }
    /** Bytes of one interleaved frame. */
    int bytesPerFrame() const { return m_bytesPerFrame; }
    /** The length the container declares, in frames; -1 when it declares none. */
    int64_t declaredFrames() const { return m_declaredFrames; }

    /**
        Decodes the next frames into dest (room for frames * bytesPerFrame() bytes).
        Returns the frames written: fewer than asked at the end of the stream or when a
        packet cannot be read any more.
    */
    int read(uint8_t* dest, int frames);

private:
    void close();
    bool decodeMore();
    void takeOutput();

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    int m_sampleRate = 0;
    int m_channels = 0;
    PcmLayout m_layout = PcmLayout::Int16;
    int m_bytesPerFrame = 0;
    int64_t m_declaredFrames = -1;
    bool m_ended = false;
    // Decoded frames not handed out yet, and how many of them were.
    std::vector<uint8_t> m_pending;
    size_t m_pendingOffset = 0;
};

} // namespace ffmpeg
} // namespace zem
