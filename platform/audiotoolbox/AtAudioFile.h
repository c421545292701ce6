#pragma once
// Audio files of our AudioToolbox-shaped decoding layer: the compressed packets of
// an AAC-family file (MP4/M4A/ADTS, also Apple Lossless), addressed by packet number.
#include "platform/audiotoolbox/AtTypes.h"

namespace zem {
namespace at {

class AtAudioFile;
/** Handle of an open audio file. */
using AudioFileId = AtAudioFile*;

/** Opens the file at the UTF-8 path for reading. */
Status audioFileOpen(const char* path, AudioFileId* outFile);
/** Closes the file and frees the handle. */
Status audioFileClose(AudioFileId file);
/** Size of a property's value; isWritable (may be null) is always 0. */
Status audioFileGetPropertyInfo(AudioFileId file, PropertyId property, uint32_t* outDataSize, uint32_t* isWritable);
/**
    Reads a property into outData, which has *ioDataSize bytes; *ioDataSize receives the
    bytes written. PropertyFrameToPacket and PropertyPacketToFrame take their question
    in the FramePacketTranslation they answer. PropertyInfoDictionary fills an InfoDictionary.
*/
Status audioFileGetProperty(AudioFileId file, PropertyId property, uint32_t* ioDataSize, void* outData);
/**
    Reads up to *ioNumPackets packets from startPacket into buffer, which has *ioNumBytes
    bytes, and their descriptions (one per packet, may be null). A packet that does not
    fit ends the read. Both counts receive what was read; StatusEndOfFile when startPacket
    is past the last packet.
*/
Status audioFileReadPacketData(AudioFileId file, bool useCache, uint32_t* ioNumBytes,
                               PacketDescription* outDescriptions, int64_t startPacket, uint32_t* ioNumPackets,
                               void* outBuffer);
/** Properties of a data format; PropertyFormatIsExternallyFramed answers a uint32 (0 or 1) for a StreamDescription. */
Status audioFormatGetProperty(PropertyId property, uint32_t specifierSize, const void* specifier, uint32_t* ioDataSize,
                              void* outData);

} // namespace at
} // namespace zem
