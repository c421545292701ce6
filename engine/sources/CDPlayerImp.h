#pragma once
// The process's audio-CD service: one shared reader per drive.
#include "platform/audiocd/AudioCDReader.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

/**
    Keeps one audio-CD reader per drive, shared while anybody holds it; the next
    request after the last holder let go makes a new one. One instance per process
    (Pellor::Singleton<CDPlayerImp>), made and destroyed by the engine root.
*/
class CDPlayerImp
{
public:
    /** Takes the list of drive names once. */
    CDPlayerImp();
    ~CDPlayerImp();
    CDPlayerImp(const CDPlayerImp&) = delete;
    CDPlayerImp& operator=(const CDPlayerImp&) = delete;

    /** The shared reader of a drive; null when the drive cannot be opened. Any thread. */
    std::shared_ptr<zem::audiocd::AudioCDReader> getReaderForCDPlayer(int drive);
    /** The drive and track a file on a CD stands for: never known, so always false,
        leaving both outputs untouched. */
    bool getCDTrack(const juce::File& file, int& drive, int& track);

    /** The drives' names as they were at construction. */
    const juce::StringArray& driveNames() const { return m_driveNames; }
    /** Held by the track loader around every read from a CD reader, since several
        decks may copy from one drive; this class never takes it itself. */
    juce::CriticalSection& lock() { return m_lock; }

private:
    juce::StringArray m_driveNames;
    std::map<int, std::weak_ptr<zem::audiocd::AudioCDReader>> m_readers;
    // Loaders of several decks may ask at once: guards m_readers only.
    std::mutex m_readersLock;
    juce::CriticalSection m_lock;
};
