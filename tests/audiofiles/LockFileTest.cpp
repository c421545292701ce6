// Lock files of side files: exclusive creation, waiting for a live holder, breaking a
// stale lock by its age, and telling the caller whether the lock is held.
#include "audiofiles/sidefiles/LockedFile.h"
#include "tests/common/LogCapture.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class LockFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.getFile().createDirectory());
        audio = m_dir.getFile().getChildFile("a.mp3");
        side = juce::File(PeakFileManagerImp::getPeakFileName(audio));
        lock = juce::File(getLockFileName(side));
    }
    void TearDown() override { m_dir.getFile().deleteRecursively(); }

    juce::File audio;
    juce::File side;
    juce::File lock;

private:
    juce::TemporaryFile m_dir;
};

TEST_F(LockFileTest, LockIsAnEmptyPrivateFileUntilUnlocked)
{
    ASSERT_TRUE(lockFile(side));
    struct stat info;
    ASSERT_EQ(stat(lock.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_TRUE(unlockFile(side));
    EXPECT_FALSE(lock.exists());
    LogCapture log;
    EXPECT_FALSE(unlockFile(side));
    EXPECT_EQ(log.count("Error removing lock file"), 1);
}

TEST_F(LockFileTest, GuardReleasesOnlyWhatItTook)
{
    {
        LockedFile guard(side);
        EXPECT_TRUE(guard.isLocked());
        EXPECT_TRUE(lock.existsAsFile());
    }
    EXPECT_FALSE(lock.exists());
    ASSERT_TRUE(lockFile(side));
    {
        LockedFile nested(side, true);
        EXPECT_TRUE(nested.isLocked());
    }
    EXPECT_TRUE(lock.existsAsFile()) << "the creator's lock must survive a nested guard";
    unlockFile(side);
}

TEST_F(LockFileTest, HeldLockBlocksASecondWriterUntilReleased)
{
    ASSERT_TRUE(lockFile(side));
    PeakFileManagerImp manager;
    Metadata record;
    record[MetaTitle] = "Later";
    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        written = manager.writeMetadata(audio, record);
        done = true;
    });
    // Well inside the second after which a lock counts as stale.
    juce::Thread::sleep(300);
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(side.exists());
    unlockFile(side);
    writer.join();
    EXPECT_TRUE(written);
    Metadata read;
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    EXPECT_EQ(read[MetaTitle], "Later");
    EXPECT_FALSE(lock.exists());
}

TEST_F(LockFileTest, StaleLockIsBrokenByItsAgeAtOnce)
{
    ASSERT_TRUE(lock.create());
    ASSERT_TRUE(lock.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds(5)));
    LogCapture log;
    const juce::uint32 started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(lockFile(side));
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 900u) << "no waiting for an old lock";
    EXPECT_EQ(log.count("Stale lock file:"), 1);
    EXPECT_TRUE(log.contains(QString::fromUtf8(lock.getFullPathName().toRawUTF8())));
    unlockFile(side);
}

TEST_F(LockFileTest, WaitersOnAStaleLockTakeItOneAtATime)
{
    // Several waiters find the same stale lock at once: breaking it must not break the
    // fresh lock that one of them has just taken in its place.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(lock.create());
        ASSERT_TRUE(lock.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds(5)));
        std::atomic<int> holders{0};
        std::atomic<int> most{0};
        std::atomic<int> taken{0};
        std::vector<std::thread> waiters;
        for (int t = 0; t < 6; ++t)
            waiters.emplace_back([&] {
                if (!lockFile(side))
                    return;
                const int now = ++holders;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                juce::Thread::sleep(2);
                --holders;
                ++taken;
                unlockFile(side);
            });
        for (auto& waiter : waiters)
            waiter.join();
        EXPECT_EQ(most.load(), 1) << "round " << round;
        EXPECT_EQ(taken.load(), 6) << "round " << round;
        EXPECT_FALSE(lock.exists());
        juce::StringArray stray;
        for (const auto& entry : juce::RangedDirectoryIterator(side.getParentDirectory(), false, "*"))
            stray.add(entry.getFile().getFileName());
        EXPECT_TRUE(stray.isEmpty()) << stray.joinIntoString(", ");
    }
}

TEST_F(LockFileTest, LongWaitDoesNotBreakAFreshLock)
{
    // Another holder takes the lock anew while we wait: however long we have waited,
    // a lock younger than a second belongs to a live holder.
    ASSERT_TRUE(lockFile(side));
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        acquired = lockFile(side);
    });
    juce::Thread::sleep(700);
    ASSERT_EQ(utimensat(AT_FDCWD, lock.getFullPathName().toRawUTF8(), nullptr, 0), 0);
    juce::Thread::sleep(700);
    EXPECT_FALSE(acquired.load()) << "the waiter broke a live lock";
    unlockFile(side);
    waiter.join();
    EXPECT_TRUE(acquired.load());
    unlockFile(side);
}

TEST_F(LockFileTest, LockInAMissingFolderIsReportedNotHeld)
{
    const juce::File nowhere = audio.getSiblingFile("missing").getChildFile("x.mp3.tqd");
    LogCapture log;
    LockedFile guard(nowhere);
    EXPECT_FALSE(guard.isLocked());
    EXPECT_EQ(log.count("Error getting file lock, retrying:"), 1);
    EXPECT_EQ(log.count("Error getting file lock:"), 1);
}

} // namespace
