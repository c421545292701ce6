#pragma once
// The tags of a sound, collected once from the file and named as the file names them:
// ID3v1 fields ("TITLE", "ARTIST" ...) and ID3v2 frames by their ids ("TT2", "TYER",
// "COMM") of MPEG files and of the ID3 chunks of WAV and AIFF files, Vorbis comments of
// Ogg and FLAC files, RIFF INFO entries of WAV files ("INAM" ...), the attributes of Windows Media files ("TITLE", "AUTHOR",
// "WM/AlbumTitle" ...), and the container metadata of files none of these can read.
#include "platform/fmod/FmodTypes.h"

#include <string>
#include <vector>

namespace zem {
namespace ffmpeg {
class PacketSource;
}

namespace fmod {

/** The tags of one file, in file order, each with its own copy of name and data. */
class FmodTagList
{
public:
    /** Reads the tags of the file at path; the packet source supplies container metadata. */
    void collect(const std::string& path, const ffmpeg::PacketSource& source);
    /** Makes the entries of a playlist the tags: "FILE" 0, 1, ... in order, as UTF-8 text. */
    void setPlaylistEntries(const std::vector<std::string>& entries);
    /** Fills tag with the index-th tag called name (any tag when name is null); false when there is none. */
    bool find(const char* name, int index, Tag* tag) const;
    /** Number of tags collected. */
    size_t size() const { return m_entries.size(); }

private:
    struct Entry
    {
        std::string name;
        TagType type;
        TagDataType dataType;
        std::string data; // followed by the string's own terminating zero
    };
    void add(const std::string& name, TagType type, TagDataType dataType, const std::string& data);

    std::vector<Entry> m_entries;
};

} // namespace fmod
} // namespace zem
