#include "LockedFile.h"

#include <QtDebug>

#include <cerrno>
#include <cstring>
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

// Age of the lock file in milliseconds; -1 when it is gone, 0 when it cannot be told.
qint64 lockAgeMs(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return errno == ENOENT ? -1 : 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 age = (qint64(now.tv_sec) - qint64(info.st_mtim.tv_sec)) * 1000
        + (qint64(now.tv_nsec) - qint64(info.st_mtim.tv_nsec)) / 1000000;
    return age < 0 ? 0 : age;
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
            const qint64 age = lockAgeMs(lockPath);
            if (age < 0)
                continue; // released in the meantime
            if (age > kStaleAfterMs) {
                qWarning().noquote() << Q_FUNC_INFO << "Stale lock file:" << qs(lockName);
                if (remove(lockPath) == 0 || errno == ENOENT)
                    continue;
                qWarning().noquote() << Q_FUNC_INFO << "Unable to delete it, ignoring..." << strerror(errno);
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
