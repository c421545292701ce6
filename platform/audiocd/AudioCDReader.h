#pragma once
// The audio-CD reader in the shape the engine expects of one; reads the stand-in's drives.
#include "platform/audiocd/AudioCDDrives.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace zem {
namespace audiocd {

/**
    Reads the audio of the whole disc in one drive as 16-bit stereo at 44.1 kHz; tracks
    are ranges of frames. Only the drives of AudioCDDrives exist, so on a machine
    without fake drives no reader can be made.
*/
class AudioCDReader : public juce::AudioFormatReader
{
public:
    ~AudioCDReader() override;

    /** The names of the available drives, in index order. */
    static juce::StringArray getAvailableCDNames();
    /** A reader of the disc in the drive of that index, owned by the caller; null when
        there is no such drive. */
    static AudioCDReader* createReaderForCD(int index);

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

    /** Tracks on the disc. */
    int getNumTracks() const;
    /** The first frame of a track; for getNumTracks() the end of the disc; 0 for other
        numbers. */
    int getPositionOfTrackStart(int trackNum) const;
    /** True for every track: the stand-in holds audio tracks only. */
    bool isTrackAudio(int trackNum) const;
    /** Whether the drive still holds the disc this reader was made for. */
    bool isCDStillPresent() const;

private:
    AudioCDReader(int index, std::shared_ptr<const AudioCDDisc> disc);

    int m_index;
    std::shared_ptr<const AudioCDDisc> m_disc;
};

/** Whether the file lies on an audio-CD drive (see AudioCDDrives). */
inline bool isOnCDRomDrive(const juce::File& file)
{
    return AudioCDDrives::isOnCDRomDrive(file);
}

} // namespace audiocd
} // namespace zem
