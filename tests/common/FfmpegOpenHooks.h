#pragma once
// Include in exactly one source file of a test program: stands in for FFmpeg's
// avformat_open_input in that program, writing down every URL it is asked to open before
// it passes the call on, so a test sees whether FFmpeg was ever given a file.
extern "C" {
#include <libavformat/avformat.h>
}

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

namespace ffmpegopens {

inline std::mutex& lock()
{
    static std::mutex m;
    return m;
}

inline std::vector<std::string>& urls()
{
    static std::vector<std::string> u;
    return u;
}

/** How often FFmpeg was asked to open the file at path (a "file:" URL or a view of one). */
inline int of(const std::string& path)
{
    const std::lock_guard<std::mutex> guard(lock());
    int count = 0;
    for (const std::string& url : urls())
        if (url.size() >= path.size() && url.compare(url.size() - path.size(), path.size(), path) == 0)
            ++count;
    return count;
}

} // namespace ffmpegopens

extern "C" int avformat_open_input(AVFormatContext** context, const char* url, const AVInputFormat* format,
                                   AVDictionary** options)
{
    {
        const std::lock_guard<std::mutex> guard(ffmpegopens::lock());
        ffmpegopens::urls().push_back(url != nullptr ? url : "");
    }
    using Open = int (*)(AVFormatContext**, const char*, const AVInputFormat*, AVDictionary**);
    static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "avformat_open_input"));
    return open(context, url, format, options);
}
