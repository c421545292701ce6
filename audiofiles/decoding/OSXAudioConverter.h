#pragma once
// One converter of the AudioToolbox layer: compressed packets to 16-bit PCM.
#include "platform/audiotoolbox/AtAudioConverter.h"

class OSXAudioData;

/**
    Turns a buffer of compressed packets into 16-bit interleaved PCM. After reset()
    the next conversion starts from a fresh decoder and drops the prime info's leading
    frames, so each block decodes independently. Errors are kept in lastError().
*/
class OSXAudioConverter
{
public:
    OSXAudioConverter() = default;
    ~OSXAudioConverter();
    OSXAudioConverter(const OSXAudioConverter&) = delete;
    OSXAudioConverter& operator=(const OSXAudioConverter&) = delete;

    /** Creates the converter (replacing any) and reads back the formats it uses. */
    bool initialize(const zem::at::StreamDescription& input, const zem::at::StreamDescription& output);
    /** Frees the converter and clears every field. */
    void dispose();
    /** Starts the next conversion afresh. */
    void reset();
    /** Hands the decoder its configuration (the file's magic cookie). */
    void setMagicCookie(const void* data, uint32_t size);
    /** Frames to drop at the start and end; nothing when both are 0 or less. */
    void setPrimeInfo(int leadingFrames, int trailingFrames);
    /** The bit rate of an encoding converter; nothing without a converter or when unchanged. */
    void setEncodeBitRate(uint32_t bitsPerSecond);
    /**
        Converts all packets of `in` into out's buffer. out's packet count becomes the
        frames written plus the leading frames dropped (the count a full block would
        have), its start frame offset that of `in`.
    */
    bool convert(OSXAudioData* in, OSXAudioData* out);

    const zem::at::StreamDescription& inputFormat() const { return m_inputFormat; }
    const zem::at::StreamDescription& outputFormat() const { return m_outputFormat; }
    const zem::at::PrimeInfo& primeInfo() const { return m_primeInfo; }
    uint32_t encodeBitRate() const { return m_encodeBitRate; }
    zem::at::Status lastError() const { return m_lastError; }

private:
    zem::at::AudioConverterRef m_converter = nullptr;
    zem::at::StreamDescription m_inputFormat;
    zem::at::StreamDescription m_outputFormat;
    zem::at::PrimeInfo m_primeInfo;
    uint32_t m_encodeBitRate = 0;
    zem::at::Status m_lastError = 0;
};
