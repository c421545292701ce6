#pragma once
// Opening a local file for FFmpeg's demuxers.
#include <string>

struct AVFormatContext;

namespace zem {
namespace ffmpeg {

/**
    Opens a local file for demuxing, as avformat_open_input does, through no protocol but
    the file's own (a path is never taken for a network address) and only once its
    chunks passed ChunkWalk: a damaged WAV or AIFF file is refused before FFmpeg reads a
    byte of it, and one that ends inside a chunk after its sound is given to FFmpeg up to
    that chunk. Returns FFmpeg's result: 0, or a negative error with *format null.
*/
int openLocalInput(AVFormatContext** format, const std::string& path);

} // namespace ffmpeg
} // namespace zem
