#pragma once
// Converters of our AudioToolbox-shaped decoding layer: compressed packets of the
// AAC family (and Apple Lossless) in, 16-bit interleaved linear PCM out.
#include "platform/audiotoolbox/AtTypes.h"

namespace zem {
namespace at {

class AtAudioConverter;
/** Handle of a converter. */
using AudioConverterRef = AtAudioConverter*;

/**
    Supplies input packets to audioConverterFillComplexBuffer: sets *ioNumberDataPackets
    to the packets handed over (0 and a nonzero status when there are no more), points
    ioData's buffer at them and, when outDataPacketDescription is not null, sets it to
    their descriptions.
*/
using InputDataProc = Status (*)(AudioConverterRef converter, uint32_t* ioNumberDataPackets, BufferList* ioData,
                                 PacketDescription** outDataPacketDescription, void* userData);

/** Creates a converter from a compressed format to signed, packed, 16-bit interleaved PCM of the same rate and channels. */
Status audioConverterNew(const StreamDescription* input, const StreamDescription* output,
                         AudioConverterRef* outConverter);
/** Frees the converter. */
Status audioConverterDispose(AudioConverterRef converter);
/** Forgets all input and decoder state; the next output starts afresh, leading frames dropped again. */
Status audioConverterReset(AudioConverterRef converter);
/** Size of a property's value. */
Status audioConverterGetPropertyInfo(AudioConverterRef converter, PropertyId property, uint32_t* outSize);
/**
    Reads a property. PropertyCalculateOutputBufferSize takes an output byte count in
    *outData and answers the byte count the converter can fill.
*/
Status audioConverterGetProperty(AudioConverterRef converter, PropertyId property, uint32_t* ioDataSize, void* outData);
/** Sets the decompression magic cookie or the prime info. */
Status audioConverterSetProperty(AudioConverterRef converter, PropertyId property, uint32_t dataSize, const void* data);
/**
    Decodes input from the procedure into outOutputData until *ioOutputDataPacketSize
    frames are written or the input ends. *ioOutputDataPacketSize receives the frames
    written; the result is the input procedure's ending status, or 0.
*/
Status audioConverterFillComplexBuffer(AudioConverterRef converter, InputDataProc inputProc, void* userData,
                                       uint32_t* ioOutputDataPacketSize, BufferList* outOutputData,
                                       PacketDescription* outPacketDescription);

} // namespace at
} // namespace zem
