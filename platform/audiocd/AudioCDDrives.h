#pragma once
// The audio-CD drives this machine offers: none, unless a test inserts a fake one.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zem {
namespace audiocd {

/** What a disc in a drive holds: its tracks and their 16-bit stereo audio at 44.1 kHz. */
struct AudioCDDisc
{
    /** The drive's name as the drive list shows it. */
    juce::String driveName;
    /** Where the disc is mounted; the files below it lie on the drive. */
    juce::File mountPoint;
    /** The first frame of each track, ascending; the disc ends with its last frame. */
    std::vector<int> trackStarts;
    /** The disc's frames, interleaved left and right. */
    std::vector<std::int16_t> samples;

    /** Frames on the disc. */
    int lengthInFrames() const { return int(samples.size() / 2); }
};

/**
    The drive list of the audio-CD stand-in. The platform has no CD reader, so the
    list starts empty and only fake drives that tests insert ever appear in it.
    Thread-safe.
*/
class AudioCDDrives
{
public:
    AudioCDDrives() = delete;

    /** The names of the drives, in index order. */
    static juce::StringArray names();
    /** The disc in the drive of that index, or null. */
    static std::shared_ptr<const AudioCDDisc> disc(int index);
    /** Adds a drive holding the disc; returns its index. */
    static int insert(AudioCDDisc disc);
    /** Takes every drive away; readers keep the discs they already hold. */
    static void removeAll();
    /** True when the file lies below the mount point of one of the drives. */
    static bool isOnCDRomDrive(const juce::File& file);
};

} // namespace audiocd
} // namespace zem
