#pragma once
// Lock files that bracket every access to a side file, between threads and processes.
#include <juce_core/juce_core.h>

/** The lock file of a file: its full path with ".lck" appended. */
juce::String getLockFileName(const juce::File& file);

/**
    Takes the lock of a file by creating its lock file exclusively. Waits while another
    holder has it. A lock file is stale (its holder died) and is removed once it is more
    than a second old, or once this caller has found the very same file in its way for
    more than a second; a lock taken anew in the meantime is another file and is waited
    for. Returns true once the lock is held, false when it gave up (a stale lock that
    cannot be removed, or the lock file cannot be created; logged): the caller must then
    leave the file alone.
*/
bool lockFile(const juce::File& file);

/** Removes the lock file; false (logged) when that failed. */
bool unlockFile(const juce::File& file);

/**
    Holds the lock of a side file for the length of one operation. With alreadyLocked
    the creator holds the lock and the guard neither takes nor releases it.
*/
class LockedFile
{
public:
    LockedFile(const juce::File& file, bool alreadyLocked = false);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    /** True while the lock is held (by this guard or by its creator). */
    bool isLocked() const { return m_alreadyLocked || m_locked; }

private:
    juce::File m_file;
    bool m_alreadyLocked;
    bool m_locked = false;
};
