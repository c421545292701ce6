#pragma once
// The reader base of every decoder the decks use.
#include <juce_audio_formats/juce_audio_formats.h>

/**
    A juce::AudioFormatReader that can be told the largest request it will get, so a
    decoder can size its buffers once instead of on every read. The track sources call
    setMaxReadingBufferSize on whatever reader the decoder choice gives them.
*/
class PellorAudioFormatReader : public juce::AudioFormatReader
{
public:
    PellorAudioFormatReader(juce::InputStream* sourceStream, const juce::String& formatName);
    ~PellorAudioFormatReader() override;

    /** Sizes the decode buffers for requests of up to `frames` frames; readers that need none ignore it. */
    virtual void setMaxReadingBufferSize(int frames);
};
