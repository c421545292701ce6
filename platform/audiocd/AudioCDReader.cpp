/*
 * Presents one disc as a JUCE audio reader: the factory looks the disc up by index, and the reader
 * then holds it by shared pointer, so reading needs no lock and goes on after the drive list
 * changes. The list is consulted again only to tell whether the disc is still in its drive.
 */
#include "platform/audiocd/AudioCDReader.h"

#include <cstring>

namespace zem {
namespace audiocd {

// Needs a non-null disc, which createReaderForCD checks first. There is no input stream, since the
// samples come from memory.
AudioCDReader::AudioCDReader(int index, std::shared_ptr<const AudioCDDisc> disc)
    : juce::AudioFormatReader(nullptr, "CD Audio")
    , m_index(index)
    , m_disc(std::move(disc))
{
    sampleRate = 44100.0;
    bitsPerSample = 16;
    numChannels = 2;
    usesFloatingPointData = false;
    lengthInSamples = m_disc->lengthInFrames();
}

AudioCDReader::~AudioCDReader() = default;

juce::StringArray AudioCDReader::getAvailableCDNames()
{
    return AudioCDDrives::names();
}

AudioCDReader* AudioCDReader::createReaderForCD(int index)
{
    std::shared_ptr<const AudioCDDisc> disc = AudioCDDrives::disc(index);
    if (!disc)
        return nullptr;
    return new AudioCDReader(index, std::move(disc));
}

bool AudioCDReader::readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    const juce::int64 length = lengthInSamples;
    // Channels past the second are left untouched, and null channel pointers are skipped.
    for (int channel = 0; channel < numDestChannels && channel < 2; ++channel) {
        int* dest = destSamples[channel];
        if (dest == nullptr)
            continue;
        dest += startOffsetInDestBuffer;
        for (int i = 0; i < numSamples; ++i) {
            // Frames before the start or past the end read as silence. Sample 1 becomes 65536 and
            // -1 becomes -65536; the shift is done on an unsigned value so that the sign bit moves
            // up intact.
            const juce::int64 frame = startSampleInFile + i;
            // JUCE's integer scale: a 16-bit sample fills the top half of the int.
            dest[i] = frame >= 0 && frame < length
                ? int(juce::uint32(std::uint16_t(m_disc->samples[size_t(frame * 2 + channel)])) << 16)
                : 0;
        }
    }
    return true;
}

int AudioCDReader::getNumTracks() const
{
    return int(m_disc->trackStarts.size());
}

int AudioCDReader::getPositionOfTrackStart(int trackNum) const
{
    // The end of the disc serves as one more start, so the last track's length is also a
    // difference of two neighbouring positions.
    if (trackNum == getNumTracks())
        return m_disc->lengthInFrames();
    if (trackNum < 0 || trackNum > getNumTracks())
        return 0;
    return m_disc->trackStarts[size_t(trackNum)];
}

bool AudioCDReader::isTrackAudio(int) const
{
    return true;
}

bool AudioCDReader::isCDStillPresent() const
{
    // Compares the disc object and not its contents: an equal disc inserted later at the same
    // index counts as a different one.
    return AudioCDDrives::disc(m_index) == m_disc;
}

} // namespace audiocd
} // namespace zem
