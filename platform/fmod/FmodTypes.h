#pragma once
// Results, modes and records of our FMOD-shaped decoding layer (backed by FFmpeg).
// Numbers that callers store or compare keep the values the program relies on:
// 19 means that no more data can be read, and the stream mode 0xE080.
#include <cstdint>

namespace zem {
namespace fmod {

/** Result of every call; Ok is 0. */
enum Result
{
    Ok = 0,
    ErrBadCommand = 1,
    ErrFileBad = 13,
    ErrFileCouldNotSeek = 14,
    ErrFileNotFound = 18,
    ErrFileEof = 19, ///< no more data can be read
    ErrFormat = 25,
    ErrInitialization = 29,
    ErrInvalidHandle = 36,
    ErrInvalidParam = 37,
    ErrMemory = 43,
    ErrTagNotFound = 70,
    ErrUnsupported = 75
};

/** Where a system sends its sound; this layer never plays anything. */
enum OutputType
{
    OutputAutodetect = 0,
    OutputNoSoundNrt = 4 ///< no output, not driven in real time
};

/** Units of lengths and positions. */
enum TimeUnit
{
    TimeUnitMs = 1,
    TimeUnitPcm = 2, ///< sample frames
    TimeUnitPcmBytes = 4
};

/** Ways to open a sound; combined as bit flags. */
enum Mode : unsigned
{
    ModeCreateStream = 0x80,   ///< decode while reading
    ModeOpenOnly = 0x2000,     ///< no playback set-up
    ModeAccurateTime = 0x4000, ///< exact length and exact seeking
    ModeMpegSearch = 0x8000    ///< look past leading junk for MPEG frames
};

/** Flags of System::init. */
enum InitFlags : unsigned
{
    InitNormal = 0,
    InitStreamFromUpdate = 1
};

/** The kind of file a sound was opened from. */
enum SoundType
{
    SoundTypeUnknown = 0,
    SoundTypeAiff,
    SoundTypeFlac,
    SoundTypeMpeg,
    SoundTypeOggVorbis,
    SoundTypeWav,
    SoundTypeOther,
    SoundTypePlaylist ///< an M3U playlist: no PCM, its entries as "FILE" tags
};

/** The layout of the PCM that Sound::readData delivers (interleaved, little-endian). */
enum SoundFormat
{
    SoundFormatNone = 0,
    SoundFormatPcm8, ///< signed 8-bit
    SoundFormatPcm16,
    SoundFormatPcm24, ///< three bytes per sample
    SoundFormatPcm32,
    SoundFormatPcmFloat
};

/** The tag scheme a tag comes from. */
enum TagType
{
    TagTypeUnknown = 0,
    TagTypeId3v1 = 1,
    TagTypeId3v2 = 2,
    TagTypeVorbisComment = 3,
    TagTypeContainer = 4, ///< metadata of another container (RIFF INFO, MP4 ...)
    TagTypeAsf = 6,       ///< attributes of Windows Media files
    TagTypePlaylist = 8   ///< the entries of a playlist, "FILE" 0, 1, ...
};

/** How a tag's data is to be read. */
enum TagDataType
{
    TagDataBinary = 0,
    TagDataInt = 1,
    TagDataFloat = 2,
    TagDataString = 3, ///< 8-bit text
    TagDataStringUtf16 = 4,
    TagDataStringUtf16Be = 5,
    TagDataStringUtf8 = 6
};

/** One tag of a sound; name and data stay valid until the sound is released. */
struct Tag
{
    TagType type = TagTypeUnknown;
    TagDataType dataType = TagDataBinary;
    const char* name = nullptr;
    const void* data = nullptr;
    unsigned int dataLength = 0;
    bool updated = false;
};

/** Debug levels of setDebugLevel. */
enum DebugLevel : unsigned
{
    DebugLevelNone = 0,
    DebugLevelLog = 1,
    DebugLevelError = 2
};

} // namespace fmod
} // namespace zem
