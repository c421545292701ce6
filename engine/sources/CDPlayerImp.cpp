/*
 * Caches audio-CD readers by drive number; the map holds weak references, so the callers' shared
 * pointers decide how long a reader lives.
 */
#include "engine/sources/CDPlayerImp.h"

CDPlayerImp::CDPlayerImp()
    : m_driveNames(zem::audiocd::AudioCDReader::getAvailableCDNames())
{
}

CDPlayerImp::~CDPlayerImp() = default;

std::shared_ptr<zem::audiocd::AudioCDReader> CDPlayerImp::getReaderForCDPlayer(int drive)
{
    // Held through the creation too, so two loaders cannot open one drive twice.
    std::lock_guard<std::mutex> guard(m_readersLock);
    auto it = m_readers.find(drive);
    if (it != m_readers.end())
        if (std::shared_ptr<zem::audiocd::AudioCDReader> reader = it->second.lock())
            return reader;
    std::shared_ptr<zem::audiocd::AudioCDReader> reader(zem::audiocd::AudioCDReader::createReaderForCD(drive));
    if (!reader)
        return nullptr;
    m_readers[drive] = reader;
    return reader;
}

bool CDPlayerImp::getCDTrack(const juce::File&, int&, int&)
{
    return false;
}
