#include "audiofiles/sidefiles/LockedFile.h"
#include "audiofiles/sidefiles/LockFileClock.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Operations hold a lock for milliseconds: one held longer than this was left by a holder that died.
constexpr juce::int64 kStaleAfterMs = 1000;
constexpr int kRetryMs = 100;
constexpr int kErrorRetryMs = 500;

juce::String errorText(int error)
{
    return juce::String(strerror(error));
}

// How long ago the lock file was last written, by the wall clock; 0 when that lies ahead.
juce::int64 ageMs(const struct stat& info)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const juce::int64 age = (juce::int64(now.tv_sec) - juce::int64(info.st_mtim.tv_sec)) * 1000
        + (juce::int64(now.tv_nsec) - juce::int64(info.st_mtim.tv_nsec)) / 1000000;
    return age < 0 ? 0 : age;
}

// A lock file taken anew is another file: another inode or another modification time.
bool sameLock(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

enum class StaleLock
{
    Replaced, ///< gone, or taken anew by a waiter that broke it: try again
    Removed,
    Failed ///< it cannot be removed
};

// Removes the lock file judged stale. Several waiters can judge the same lock stale at
// once; the first to break it may already hold a fresh lock at the same path when the
// next one gets here. So this process breaks locks one waiter at a time, and only the
// very file that was judged.
StaleLock removeStaleLock(const char* lockPath, const struct stat& judged, int& error)
{
    static std::mutex breaking;
    const std::lock_guard<std::mutex> guard(breaking);
    struct stat now;
    if (lstat(lockPath, &now) != 0) {
        error = errno;
        return error == ENOENT ? StaleLock::Replaced : StaleLock::Failed;
    }
    if (!sameLock(now, judged))
        return StaleLock::Replaced;
    if (remove(lockPath) == 0)
        return StaleLock::Removed;
    error = errno;
    return error == ENOENT ? StaleLock::Removed : StaleLock::Failed;
}

} // namespace

juce::String getLockFileName(const juce::File& file)
{
    return file.getFullPathName() + ".lck";
}

bool lockFile(const juce::File& file)
{
    LockFileClock& clock = LockFileClock::current();
    const juce::String lockName = getLockFileName(file);
    const char* lockPath = lockName.toRawUTF8();
    bool firstTry = true;
    // The lock file this waiter has been finding in its way, and since when by its own clock.
    // Its own clock decides where the file's time cannot be trusted (a clock set back).
    struct stat watched = {};
    bool watching = false;
    juce::int64 watchedSince = 0;
    for (;;) {
        errno = 0;
        const int fd = open(lockPath, O_WRONLY | O_CREAT | O_EXCL, 0700);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (errno == EEXIST) {
            struct stat info;
            const bool examined = lstat(lockPath, &info) == 0;
            if (!examined) {
                if (errno == ENOENT)
                    continue; // released in the meantime
                info = {};    // its age cannot be told: only the waiting time can
            }
            const juce::int64 now = clock.milliseconds();
            if (!watching || !sameLock(info, watched)) {
                watched = info;
                watchedSince = now;
                watching = true;
            }
            if ((examined && ageMs(info) > kStaleAfterMs) || now - watchedSince > kStaleAfterMs) {
                int error = 0;
                const StaleLock broken = removeStaleLock(lockPath, info, error);
                if (broken == StaleLock::Replaced)
                    continue;
                juce::Logger::writeToLog("Stale lock file: " + lockName);
                if (broken == StaleLock::Removed)
                    continue;
                juce::Logger::writeToLog("Error removing lock file " + lockName + " " + errorText(error));
                juce::Logger::writeToLog("Unable to delete it, ignoring...");
                return false;
            }
            clock.sleep(kRetryMs);
            continue;
        }
        const int error = errno;
        if (firstTry) {
            juce::Logger::writeToLog("Error getting file lock, retrying: " + lockName + " " + errorText(error));
            clock.sleep(kErrorRetryMs);
            firstTry = false;
            continue;
        }
        juce::Logger::writeToLog("Error getting file lock: " + lockName + " " + errorText(error));
        return false;
    }
}

bool unlockFile(const juce::File& file)
{
    const juce::String lockName = getLockFileName(file);
    if (remove(lockName.toRawUTF8()) != 0) {
        juce::Logger::writeToLog("Error removing lock file " + lockName + " " + errorText(errno));
        return false;
    }
    return true;
}

LockedFile::LockedFile(const juce::File& file, bool alreadyLocked)
    : m_file(file)
    , m_alreadyLocked(alreadyLocked)
{
    if (!alreadyLocked)
        m_locked = lockFile(file);
}

LockedFile::~LockedFile()
{
    if (m_locked)
        unlockFile(m_file);
}
