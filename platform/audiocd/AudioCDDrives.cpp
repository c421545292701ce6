/*
 * Keeps one process-wide list of drives, each a shared, immutable disc, behind a single mutex that
 * every access takes. A drive's index is its position in the list, so it stays valid until
 * removeAll empties the list. Lookups hand out shared ownership, which lets a reader go on using a
 * disc without holding the lock.
 */
#include "platform/audiocd/AudioCDDrives.h"

#include <mutex>

namespace zem {
namespace audiocd {

namespace {

std::mutex g_mutex;
std::vector<std::shared_ptr<const AudioCDDisc>> g_drives;

} // namespace

juce::StringArray AudioCDDrives::names()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    juce::StringArray out;
    for (const auto& drive : g_drives)
        out.add(drive->driveName);
    return out;
}

std::shared_ptr<const AudioCDDisc> AudioCDDrives::disc(int index)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (index < 0 || index >= int(g_drives.size()))
        return nullptr;
    return g_drives[size_t(index)];
}

int AudioCDDrives::insert(AudioCDDisc disc)
{
    // Built before the lock is taken, so the allocation does not hold up other threads.
    auto shared = std::make_shared<const AudioCDDisc>(std::move(disc));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_drives.push_back(std::move(shared));
    return int(g_drives.size()) - 1;
}

void AudioCDDrives::removeAll()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_drives.clear();
}

bool AudioCDDrives::isOnCDRomDrive(const juce::File& file)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A drive with an empty mount point is skipped and matches no file.
    for (const auto& drive : g_drives)
        if (drive->mountPoint != juce::File() && file.isAChildOf(drive->mountPoint))
            return true;
    return false;
}

} // namespace audiocd
} // namespace zem
