#pragma once
// Fuzz target: a ".tqd" side file next to an audio file, read for its
// metadata and its peak block, then rewritten with new peaks (which keeps
// the metadata it read) and read again.
#include "audiofiles/metadata/Metadata.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/utils/PellorUtils.h"
#include "tests/fuzz/targets/FuzzInput.h"

namespace fuzztargets {

/** What reading a side file ended with. */
struct SideFileOutcome
{
    int metadataVersion = 0;
    int peakVersion = 0;
    size_t peakBytes = 0;
    Metadata metadata;
};

/** The texts of a record as the library shows them. */
inline int visibleCharacters(const Metadata& metadata)
{
    int characters = 0;
    for (int i = 0; i < MetaFieldCount; ++i) {
        const juce::String& field = metadata[EMetaData(i)];
        characters += Pellor::Utils::fromJuceString(field).size();
        characters += field.length();
        characters += field.trim().toLowerCase().hashCode() & 1;
    }
    return characters;
}

inline SideFileOutcome runSideFile(const QByteArray& bytes, const QString& folder)
{
    SideFileOutcome outcome;
    const juce::File audio(Pellor::Utils::toJuceString(folder + QStringLiteral("/track.mp3")));
    const QString sideFile = Pellor::Utils::fromJuceString(PeakFileManagerImp::getPeakFileName(audio));
    if (!writeFile(sideFile, bytes))
        return outcome;

    PeakFileManagerImp manager;
    outcome.metadataVersion = manager.readMetadata(audio, outcome.metadata, false);
    visibleCharacters(outcome.metadata);
    outcome.peakBytes = manager.readAudioData(audio, outcome.peakVersion).getSize();

    // The deck's loader stores new peaks and the tempo; the metadata read stays.
    if (juce::File(Pellor::Utils::toJuceString(sideFile)).existsAsFile()) {
        const char peaks[] = "\x01\x02\x03\x04";
        manager.writeAudioData(audio, juce::MemoryBlock(peaks, 4), 128.0);
        Metadata again;
        manager.readMetadata(audio, again, false);
        visibleCharacters(again);
    }
    return outcome;
}

} // namespace fuzztargets
