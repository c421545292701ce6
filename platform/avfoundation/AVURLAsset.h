#pragma once
#include "platform/avfoundation/AVMetadataItem.h"
#include <QString>

namespace zem {
namespace platform {

/**
    The metadata of one media file, in three key spaces: the iTunes items of an
    MP4 container, the ID3v2 frames at the start of other files, and the common
    key space that names the usual few of either.

    The file is read on the first request and what was found is kept for the
    asset's life. A missing or unreadable file has no metadata.
*/
class AVURLAsset
{
public:
    /** An asset for the file at path; nothing is read yet. */
    explicit AVURLAsset(const QString& path);

    /** The file's path. */
    const QString& path() const { return m_path; }

    /** The items of a key space (AVMetadataFormatiTunesMetadata or AVMetadataFormatID3Metadata). */
    AVMetadataItemList metadataForFormat(const QString& format) const;
    /** The items named in the common key space. */
    AVMetadataItemList commonMetadata() const;

private:
    void load() const;
    void loadMp4() const;
    void loadId3() const;

    QString m_path;
    mutable bool m_loaded = false;
    mutable AVMetadataItemList m_iTunes;
    mutable AVMetadataItemList m_id3;
    mutable AVMetadataItemList m_common;
};

} // namespace platform
} // namespace zem
