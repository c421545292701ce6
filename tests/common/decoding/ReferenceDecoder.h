#pragma once
// FFmpeg's own plain decode of a file, shared by the decoding tests (what the
// readers must hand out) and the decoding benchmark (the peer they are timed
// against), so both measure against the same thing.
#include <functional>

struct AVFrame;

namespace decoding_reference {

/** What the file's audio stream says about itself. */
struct StreamInfo
{
    int sampleRate = 0;
    int channels = 0;
    /** The container's duration in frames at the stream's rate; -1 when it states none. */
    long long declaredFrames = -1;
};

/**
    Decodes the best audio stream of the file at path from start to end with
    FFmpeg's defaults (its own priming and padding trimming included), handing
    each decoded frame to onFrame in order. False when the file cannot be
    opened or holds no decodable audio stream; info, when given, is filled as
    soon as the stream is open.
*/
bool decodeFile(const char* path, const std::function<void(const AVFrame& frame)>& onFrame, StreamInfo* info = nullptr);

} // namespace decoding_reference
