/*
 * Passes construction on to JUCE's reader and ignores the size hint, so decoders with buffers to
 * size override it.
 */
#include "audiofiles/decoding/PellorAudioFormatReader.h"

PellorAudioFormatReader::PellorAudioFormatReader(juce::InputStream* sourceStream, const juce::String& formatName)
    : juce::AudioFormatReader(sourceStream, formatName)
{
}

PellorAudioFormatReader::~PellorAudioFormatReader() = default;

void PellorAudioFormatReader::setMaxReadingBufferSize(int /*frames*/) {}
