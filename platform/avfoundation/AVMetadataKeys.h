#pragma once
// Names of the key spaces and keys the tag lookups ask for. iTunes keys are the
// four-character atom names, ID3 keys the frame identifiers.

namespace zem {
namespace platform {

// Key spaces; the common key space is asked for with no format at all.
inline constexpr const char* AVMetadataFormatiTunesMetadata = "com.apple.itunes";
inline constexpr const char* AVMetadataFormatID3Metadata = "org.id3";

// Common key space.
inline constexpr const char* AVMetadataCommonKeyTitle = "title";
inline constexpr const char* AVMetadataCommonKeyArtist = "artist";
inline constexpr const char* AVMetadataCommonKeyAlbumName = "albumName";
inline constexpr const char* AVMetadataCommonKeyCreationDate = "creationDate";
inline constexpr const char* AVMetadataCommonKeyPublisher = "publisher";

// iTunes key space (UTF-8; "\u00a9" is the copyright sign of the atom names).
inline constexpr const char* AVMetadataiTunesMetadataKeySongName = "\u00a9nam";
inline constexpr const char* AVMetadataiTunesMetadataKeyArtist = "\u00a9ART";
inline constexpr const char* AVMetadataiTunesMetadataKeyAlbum = "\u00a9alb";
inline constexpr const char* AVMetadataiTunesMetadataKeyTrackNumber = "trkn";
inline constexpr const char* AVMetadataiTunesMetadataKeyBeatsPerMin = "tmpo";
inline constexpr const char* AVMetadataiTunesMetadataKeyUserGenre = "\u00a9gen";
inline constexpr const char* AVMetadataiTunesMetadataKeyUserComment = "\u00a9cmt";
inline constexpr const char* AVMetadataiTunesMetadataKeyReleaseDate = "\u00a9day";
inline constexpr const char* AVMetadataiTunesMetadataKeyPublisher = "\u00a9pub";
// The musical key has no atom of its own: tools write the free-form atom
// "----:com.apple.iTunes:initialkey", which this key space names by its last part.
inline constexpr const char* iTunesFreeFormKeyInitialKey = "initialkey";

// ID3 key space.
inline constexpr const char* AVMetadataID3MetadataKeyOriginalFilename = "TOFN";
inline constexpr const char* AVMetadataID3MetadataKeyOriginalArtist = "TOPE";
inline constexpr const char* AVMetadataID3MetadataKeyAlbumTitle = "TALB";
inline constexpr const char* AVMetadataID3MetadataKeyTrackNumber = "TRCK";
inline constexpr const char* AVMetadataID3MetadataKeyBeatsPerMinute = "TBPM";
inline constexpr const char* AVMetadataID3MetadataKeyInitialKey = "TKEY";
inline constexpr const char* AVMetadataID3MetadataKeyTime = "TIME";
inline constexpr const char* AVMetadataID3MetadataKeyComments = "COMM";
inline constexpr const char* AVMetadataID3MetadataKeyFileType = "TFLT";
inline constexpr const char* AVMetadataID3MetadataKeyDate = "TDAT";
inline constexpr const char* AVMetadataID3MetadataKeyPublisher = "TPUB";

} // namespace platform
} // namespace zem
