// Lock files of side files: exclusive creation, waiting for a live holder, breaking a
// stale lock, and telling the caller whether the lock is held. Waiting runs on a
// scripted clock: time passes only when lockFile sleeps, and each sleep may act as
// another holder of the lock would meanwhile.
#include "audiofiles/sidefiles/LockFileClock.h"
#include "audiofiles/sidefiles/LockedFile.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "tests/common/JuceLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace LockFileTest_cpp {

/**
    Installed while it lives. A waiter still waiting after a minute of its time would wait
    for ever: the clock then removes the lock file in its way, so the test ends and fails
    on the time reached. Not for several threads sleeping at once.
*/
class ScriptedClock : public LockFileClock
{
public:
    static constexpr juce::int64 kForEver = 60000;

    /** onSleep runs after each sleep, with the time reached. */
    explicit ScriptedClock(const juce::File& lock, std::function<void(juce::int64 now)> onSleep = {})
        : m_lock(lock)
        , m_onSleep(std::move(onSleep))
    {
        LockFileClock::install(this);
    }
    ~ScriptedClock() override { LockFileClock::install(nullptr); }

    juce::int64 milliseconds() override { return m_now; }
    void sleep(int milliseconds) override
    {
        m_now += milliseconds;
        if (m_now > kForEver)
            m_lock.deleteRecursively();
        else if (m_onSleep)
            m_onSleep(m_now);
    }

    juce::int64 now() const { return m_now; }

private:
    juce::File m_lock;
    std::function<void(juce::int64)> m_onSleep;
    juce::int64 m_now = 0;
};

juce::String errorText(int error)
{
    return juce::String(strerror(error));
}

juce::StringArray lines(std::initializer_list<juce::String> texts)
{
    juce::StringArray result;
    for (const juce::String& text : texts)
        result.add(text);
    return result;
}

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

    /** Sets the lock file's modification time that many seconds from now (negative: ago). */
    bool dateLock(double seconds) const
    {
        return lock.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::seconds(seconds));
    }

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
    JuceLogCapture log;
    EXPECT_FALSE(unlockFile(side));
    EXPECT_EQ(log.messages(),
              juce::StringArray("Error removing lock file " + lock.getFullPathName() + " " + errorText(ENOENT)));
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

TEST_F(LockFileTest, HeldLockMakesAWriterWaitUntilReleased)
{
    ASSERT_TRUE(lockFile(side));
    PeakFileManagerImp manager;
    Metadata record;
    record[MetaTitle] = "Later";
    bool sideFileWhileHeld = true;
    ScriptedClock clock(lock, [&](juce::int64 now) {
        // The holder finishes after half a second, well before its lock could count as stale.
        if (now == 500) {
            sideFileWhileHeld = side.exists();
            unlockFile(side);
        }
    });
    JuceLogCapture log;
    EXPECT_TRUE(manager.writeMetadata(audio, record));
    EXPECT_EQ(clock.now(), 500) << "the writer went on before the holder let go";
    EXPECT_FALSE(sideFileWhileHeld) << "written while another held the lock";
    EXPECT_TRUE(log.messages().isEmpty()) << log.text();
    Metadata read;
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    EXPECT_EQ(read[MetaTitle], "Later");
    EXPECT_FALSE(lock.exists());
}

TEST_F(LockFileTest, StaleLockIsBrokenAndTaken)
{
    // Left behind by a holder that died. An old lock goes at once; one that looks new
    // (the holder died just now, or its time lies ahead of this clock) goes once this
    // waiter has found it in its way for more than a second.
    struct Case
    {
        const char* what;
        double dated;           // seconds from now
        juce::int64 mostWaited; // milliseconds
        juce::int64 leastWaited;
    };
    const Case cases[] = {
        {"old", -5.0, 0, 0},
        {"just left", 0.0, 1100, 0},
        {"ahead of the clock", 3600.0, 1100, 1100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(lock.create());
        ASSERT_TRUE(dateLock(c.dated));
        ScriptedClock clock(lock);
        JuceLogCapture log;
        EXPECT_TRUE(lockFile(side));
        EXPECT_LE(clock.now(), c.mostWaited);
        EXPECT_GE(clock.now(), c.leastWaited);
        EXPECT_EQ(log.messages(), juce::StringArray("Stale lock file: " + lock.getFullPathName()));
        struct stat info;
        ASSERT_EQ(stat(lock.getFullPathName().toRawUTF8(), &info), 0) << "the lock is ours now";
        EXPECT_TRUE(unlockFile(side));
    }
}

TEST_F(LockFileTest, LongWaitBehindLiveHoldersNeitherBreaksNorGivesUp)
{
    // Other holders take the lock anew every half second for five seconds: however long
    // this waiter has waited, a lock taken less than a second ago belongs to a live
    // holder. When they are done, the waiter gets the lock.
    ASSERT_TRUE(lockFile(side));
    bool retakenIntact = true;
    ScriptedClock clock(lock, [&](juce::int64 now) {
        if (now % 500 != 0)
            return;
        retakenIntact = retakenIntact && lock.existsAsFile();
        unlockFile(side);
        if (now < 5000) {
            ASSERT_TRUE(lock.create());
            // Another file, whatever inode the system hands out again.
            ASSERT_TRUE(dateLock(double(now) / 1000.0));
        }
    });
    JuceLogCapture log;
    EXPECT_TRUE(lockFile(side));
    EXPECT_EQ(clock.now(), 5000);
    EXPECT_TRUE(retakenIntact) << "the waiter broke a live lock";
    EXPECT_TRUE(log.messages().isEmpty()) << log.text();
    EXPECT_TRUE(unlockFile(side));
}

TEST_F(LockFileTest, StaleLockThatCannotBeRemovedIsLeftAndNotHeld)
{
    // A non-empty folder in the lock's place can neither be created anew nor removed.
    ASSERT_TRUE(lock.getChildFile("inside").create());
    ASSERT_TRUE(dateLock(-10.0));
    ScriptedClock clock(lock);
    JuceLogCapture log;
    {
        LockedFile guard(side);
        EXPECT_FALSE(guard.isLocked());
    }
    EXPECT_EQ(log.messages(),
              lines({"Stale lock file: " + lock.getFullPathName(),
                     "Error removing lock file " + lock.getFullPathName() + " " + errorText(ENOTEMPTY),
                     "Unable to delete it, ignoring..."}));
    EXPECT_TRUE(lock.getChildFile("inside").existsAsFile()) << "the guard released what it never took";
}

TEST_F(LockFileTest, LockInAMissingFolderIsReportedNotHeld)
{
    const juce::File nowhere = audio.getSiblingFile("missing").getChildFile("x.mp3.tqd");
    const juce::String nowhereLock = getLockFileName(nowhere);
    ScriptedClock clock {juce::File(nowhereLock)};
    JuceLogCapture log;
    {
        LockedFile guard(nowhere);
        EXPECT_FALSE(guard.isLocked());
    }
    EXPECT_EQ(log.messages(),
              lines({"Error getting file lock, retrying: " + nowhereLock + " " + errorText(ENOENT),
                     "Error getting file lock: " + nowhereLock + " " + errorText(ENOENT)}));
    EXPECT_EQ(clock.now(), 500) << "one retry after half a second";
}

TEST_F(LockFileTest, WaitersOnAStaleLockTakeItOneAtATime)
{
    // Several waiters find the same stale lock at once: breaking it must not break the
    // fresh lock that one of them has just taken in its place. (System clock: the
    // waiters really wait for each other.)
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(lock.create());
        ASSERT_TRUE(dateLock(-5.0));
        std::atomic<int> holders {0};
        std::atomic<int> most {0};
        std::atomic<int> taken {0};
        std::vector<std::thread> waiters;
        for (int t = 0; t < 6; ++t)
            waiters.emplace_back([&] {
                if (!lockFile(side))
                    return;
                const int now = ++holders;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                // Holding a little while gives the others a chance to collide; nothing waits on it.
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

} // namespace LockFileTest_cpp
