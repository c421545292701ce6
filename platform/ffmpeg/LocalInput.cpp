/*
 * Checks a file's chunks first and then builds the URL, the protocol list and the options that
 * FFmpeg opens it with.
 */
#include "platform/ffmpeg/LocalInput.h"
#include "platform/ffmpeg/ChunkWalk.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace zem {
namespace ffmpeg {

int openLocalInput(AVFormatContext** format, const std::string& path)
{
    *format = nullptr;
    const ChunkWalk chunks = ChunkWalk::ofFile(path);
    if (chunks.isDamaged())
        return AVERROR_INVALIDDATA;
    // The prefix keeps a colon in a name from being read as a protocol: "http:x.wav" is opened as
    // "file:http:x.wav".
    const std::string file = path.compare(0, 5, "file:") == 0 ? path : "file:" + path;
    std::string url = file;
    const char* protocols = "file";
    if (chunks.isCutShort()) {
        // FFmpeg's own subfile protocol makes the file end where the cut chunk starts.
        url = "subfile,,start,0,end," + std::to_string(chunks.readableSize()) + ",,:" + file;
        // Both names are needed, because subfile opens the inner "file:" URL through a protocol of
        // its own.
        protocols = "subfile,file";
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", protocols, 0);
    const int opened = avformat_open_input(format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        *format = nullptr;
    return opened;
}

} // namespace ffmpeg
} // namespace zem
