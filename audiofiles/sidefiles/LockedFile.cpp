#include "audiofiles/sidefiles/LockedFile.h"

#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// A lock file older than this was left by a holder that died: operations hold locks for milliseconds.
constexpr qint64 kStaleAfterMs = 1000;
constexpr int kRetryMs = 100;
constexpr int kErrorRetryMs = 500;
// Locks taken and released again and again by others: stop waiting after this.
constexpr int kGiveUpAfterMs = 3000;

QString qs(const juce::String& text)
{
    return QString::fromUtf8(text.toRawUTF8());
}

// Age of a lock file in milliseconds, 0 when it cannot be told.
qint64 ageMs(const struct stat& info)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 age = (qint64(now.tv_sec) - qint64(info.st_mtim.tv_sec)) * 1000
        + (qint64(now.tv_nsec) - qint64(info.st_mtim.tv_nsec)) / 1000000;
    return age < 0 ? 0 : age;
}

enum class StaleLock
{
    NotStale,   ///< gone, or taken anew by another waiter that broke it: try again
    Removed,
    Failed      ///< it cannot be removed (errno set)
};

// Removes the lock file judged stale. Several waiters can find the same stale lock at
// once; the first to break it may already hold a fresh lock at the same path when the
// next one gets here. So this process breaks locks one waiter at a time, and only when
// the file is still the one judged stale (same inode) and still old (inodes are reused).
StaleLock removeStaleLock(const char* lockPath, const struct stat& judged)
{
    static std::mutex breaking;
    std::lock_guard<std::mutex> guard(breaking);
    struct stat now;
    if (lstat(lockPath, &now) != 0)
        return errno == ENOENT ? StaleLock::NotStale : StaleLock::Failed;
    if (now.st_ino != judged.st_ino || now.st_dev != judged.st_dev || ageMs(now) <= kStaleAfterMs)
        return StaleLock::NotStale;
    if (remove(lockPath) == 0 || errno == ENOENT)
        return StaleLock::Removed;
    return StaleLock::Failed;
}

} // namespace

juce::String getLockFileName(const juce::File& file)
{
    return file.getFullPathName() + ".lck";
}

bool lockFile(const juce::File& file)
{
    const juce::String lockName = getLockFileName(file);
    const char* lockPath = lockName.toRawUTF8();
    bool firstTry = true;
    int waitedMs = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        errno = 0;
        const int fd = open(lockPath, O_WRONLY | O_CREAT | O_EXCL, 0700);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (errno == EEXIST) {
            struct stat info;
            if (lstat(lockPath, &info) != 0) {
                if (errno == ENOENT)
                    continue; // released in the meantime
                info = {};
                info.st_mtim.tv_sec = time(nullptr); // its age cannot be told: not stale
            }
            if (ageMs(info) > kStaleAfterMs) {
                const StaleLock broken = removeStaleLock(lockPath, info);
                if (broken == StaleLock::NotStale)
                    continue;
                const int error = errno;
                qWarning().noquote() << Q_FUNC_INFO << "Stale lock file:" << qs(lockName);
                if (broken == StaleLock::Removed)
                    continue;
                qWarning().noquote() << Q_FUNC_INFO << "Unable to delete it, ignoring..." << strerror(error);
                return false;
            }
            if (waitedMs >= kGiveUpAfterMs) {
                qWarning().noquote() << Q_FUNC_INFO << "Lock file stays busy, giving up:" << qs(lockName);
                return false;
            }
            juce::Thread::sleep(kRetryMs);
            waitedMs += kRetryMs;
            continue;
        }
        const int error = errno;
        if (firstTry) {
            qWarning().noquote() << Q_FUNC_INFO << "Error getting file lock, retrying:" << qs(lockName) << strerror(error);
            juce::Thread::sleep(kErrorRetryMs);
            firstTry = false;
            continue;
        }
        qWarning().noquote() << Q_FUNC_INFO << "Error getting file lock:" << qs(lockName) << strerror(error);
        return false;
    }
    qWarning().noquote() << Q_FUNC_INFO << "Lock file keeps changing, giving up:" << qs(lockName);
    return false;
}

bool unlockFile(const juce::File& file)
{
    const juce::String lockName = getLockFileName(file);
    if (remove(lockName.toRawUTF8()) != 0) {
        qWarning().noquote() << Q_FUNC_INFO << "Error removing lock file" << qs(lockName) << strerror(errno);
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
