#pragma once
// Fuzz target: a music file of any supported kind, opened by the decoder its
// extension selects, a bounded number of frames decoded from its start, its
// middle and its end, and its tags read as the metadata reader reads them.
#include "audiofiles/decoding/DecodedAudio.h"
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/decoding/ForwardingAudioFormatReader.h"
#include "audiofiles/decoding/OSXAudioFormat.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"
#include "audiofiles/metadata/MetadataReader.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/utils/PellorUtils.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzztargets {

/** The extensions the first input byte chooses from (modulo their count). */
inline const std::vector<const char*>& decoderExtensions()
{
    static const std::vector<const char*> extensions {".wav", ".aif", ".mp3", ".ogg", ".flac", ".m4a", ".wma", ".aac"};
    return extensions;
}

/** Ends the run as a crash when a decoder broke a promise the engine relies on. */
inline void expectOf(bool kept, const char* promise)
{
    if (kept)
        return;
    std::fprintf(stderr, "decoder broke its promise: %s\n", promise);
    std::abort();
}

/**
    Decodes a few blocks of a reader: from the start, the middle and the end. What it
    hands out must be what the engine takes: at most two channels, a rate within
    DecodedAudio's bounds, and float samples that are finite and within +-4.
*/
inline void decodeSomeFrames(juce::AudioFormatReader& reader)
{
    constexpr int kBlock = 2048;
    constexpr int kStartBlocks = 4;
    expectOf(reader.numChannels >= 1 && reader.numChannels <= 2, "one or two channels");
    expectOf(DecodedAudio::isPlayableFormat(2, reader.sampleRate), "a playable sample rate");
    std::vector<int> left(kBlock), right(kBlock);
    int* channels[2] = {left.data(), right.data()};
    const juce::int64 length = reader.lengthInSamples;
    auto check = [&] {
        if (!reader.usesFloatingPointData)
            return;
        for (const std::vector<int>* samples : {&left, &right})
            for (int bits : *samples) {
                float v;
                std::memcpy(&v, &bits, sizeof v);
                expectOf(std::isfinite(v) && std::fabs(v) <= DecodedAudio::MostLevel, "finite floats within +-4");
            }
    };
    for (int block = 0; block < kStartBlocks; ++block) {
        reader.read(channels, 2, juce::int64(block) * kBlock, kBlock, true);
        check();
    }
    for (juce::int64 start : {length / 2, length - kBlock / 2, length + kBlock}) {
        reader.read(channels, 2, start, kBlock, true);
        check();
    }
}

/** What the decoders made of a file. */
struct DecoderOutcome
{
    bool opened = false;
    Metadata metadata;
};

/**
    Input: one byte choosing the extension, then the file's bytes (written to
    folder/input<extension>).
*/
inline DecoderOutcome runDecoders(const QByteArray& bytes, const QString& folder)
{
    DecoderOutcome outcome;
    if (Pellor::Singleton<FModImp>::theInstance_ == nullptr)
        Pellor::Singleton<FModImp>::create();
    InputCursor input(bytes);
    const char* extension = decoderExtensions()[input.byte() % decoderExtensions().size()];
    const QString fileName = folder + QStringLiteral("/input") + QString::fromLatin1(extension);
    if (!writeFile(fileName, input.rest()))
        return outcome;
    const juce::File file(Pellor::Utils::toJuceString(fileName));

    FModAudioFormat fmod;
    if (fmod.canHandleFile(file)) {
        std::unique_ptr<FModAudioFormatReader> reader(fmod.createReaderFor(file));
        if (reader != nullptr) {
            outcome.opened = true;
            decodeSomeFrames(*reader);
            for (const char* tag : {"TITLE", "ARTIST", "ALBUM", "GENRE", "COMMENT", "TRACKNUMBER", "YEAR"})
                reader->getTagValue(tag).length();
        }
    }
    OSXAudioFormat aac;
    if (aac.canHandleFile(file)) {
        std::unique_ptr<OSXAudioFormatReader> reader(aac.createReaderForFile(file));
        if (reader != nullptr) {
            outcome.opened = true;
            decodeSomeFrames(*reader);
            reader->durationMS();
        }
    }
    // The plain PCM formats go to JUCE's own readers first, behind the check of
    // the WAV headers JUCE mishandles, as the deck's loader chooses; an AIFF JUCE
    // refuses goes on to the FMOD layer, as a WAV does through its extension above.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (juce::AudioFormat* format : {static_cast<juce::AudioFormat*>(&wav), static_cast<juce::AudioFormat*>(&aiff)}) {
        if (!format->canHandleFile(file))
            continue;
        std::unique_ptr<ForwardingAudioFormatReader> reader(ForwardingAudioFormatReader::createForFile(*format, file));
        if (reader != nullptr) {
            outcome.opened = true;
            // Plain PCM: never more frames than the file has bytes.
            expectOf(reader->lengthInSamples <= file.getSize(), "no more frames than the bytes hold");
            decodeSomeFrames(*reader);
        } else if (format == &aiff) {
            std::unique_ptr<FModAudioFormatReader> other(fmod.createReaderFor(file));
            if (other != nullptr) {
                outcome.opened = true;
                decodeSomeFrames(*other);
            }
        }
    }

    MetadataReader().loadMetadatas(file, outcome.metadata);
    for (int i = 0; i < MetaFieldCount; ++i)
        Pellor::Utils::fromJuceString(outcome.metadata[EMetaData(i)]).size();
    return outcome;
}

} // namespace fuzztargets
