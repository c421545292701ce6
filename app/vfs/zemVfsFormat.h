#pragma once
#include <QtGlobal>

/**
    The fixed facts of the content container format, shared by the reader and
    our packer: all integers are 32-bit signed little-endian, all offsets
    absolute from the container's first byte.
*/
namespace zemVfsFormat {

/** Magic of a container whose contents are stored as they are. */
inline constexpr char kPlainMagic[] = "vfsb";
/** Magic of a container whose contents are stored XOR the content key. */
inline constexpr char kHiddenMagic[] = "vfsx";
/** Magic at the start of the index, right behind the header. */
inline constexpr char kIndexMagic[] = "vfsi";
/** The magic and two 8-byte fields the reader skips. */
inline constexpr qint64 kHeaderSize = 20;
/** Offset of the top-level count (behind the index magic). */
inline constexpr qint64 kTopLevelCountOffset = kHeaderSize + 4;
/** Byte k of a hidden file is stored XOR kContentKey[k mod kContentKeyLength]. */
inline constexpr char kContentKey[] = "MildlyQuietPadWordForMaskingDiskBlobsQ";
inline constexpr int kContentKeyLength = 38;
static_assert(sizeof(kContentKey) == kContentKeyLength + 1, "the content key has 38 characters");
/** The smallest directory record: an empty name and four integers. */
inline constexpr qint64 kMinDirRecordSize = 4 + 16;
/** The smallest file record: an empty name and two integers. */
inline constexpr qint64 kMinFileRecordSize = 4 + 8;

} // namespace zemVfsFormat
