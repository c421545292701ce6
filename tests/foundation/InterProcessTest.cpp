// Locks, counting semaphores and a versioned shared block between processes:
// the tests fork a child of this same program for the other side.
#include "foundation/ipc/NamedLock.h"
#include "foundation/ipc/NamedSemaphore.h"
#include "foundation/ipc/SharedMemoryHandler.h"

#include "tests/common/LogCapture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace InterProcessTest_cpp {

using Pellor::NamedLock;
using Pellor::NamedSemaphore;
using Pellor::SharedMemoryHandler;

constexpr int kCount = 2; // versions beyond the published one
constexpr int kSlotSize = 64;

/** A semaphore name of its own for each use, removed from the system at the end. */
class SemaphoreName
{
public:
    SemaphoreName()
    {
        static std::atomic<int> counter {0};
        m_name = "/zorvane-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    }
    ~SemaphoreName() { sem_unlink(m_name.c_str()); }
    QString qt() const { return QString::fromStdString(m_name); }
    const std::string& str() const { return m_name; }

private:
    std::string m_name;
};

/** A file mapped shared, as both processes map it. */
class SharedBlock
{
public:
    explicit SharedBlock(const QString& path, bool create)
    {
        const int size = SharedMemoryHandler::sizeForType(kCount, kSlotSize);
        const int fd = ::open(path.toLocal8Bit().constData(), create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0600);
        if (fd < 0 || (create && ::ftruncate(fd, size) != 0))
            return;
        void* mapped = ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped != MAP_FAILED)
            data = static_cast<char*>(mapped);
    }
    ~SharedBlock()
    {
        if (data != nullptr)
            ::munmap(data, std::size_t(SharedMemoryHandler::sizeForType(kCount, kSlotSize)));
    }
    char* data = nullptr;
};

/** Starts this program again as the child side of a test; returns its pid. */
pid_t spawnChild(const std::string& role, const std::string& lockName, const QString& blockPath = QString())
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.push_back("ZORVANE_IPC_ROLE=" + role);
    env.push_back("ZORVANE_IPC_LOCK=" + lockName);
    env.push_back("ZORVANE_IPC_BLOCK=" + blockPath.toStdString());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=InterProcessChild.Role";
    char* argv[] = {&self[0], &filter[0], nullptr};

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(self.c_str(), argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

/** Waits for the child; its exit code, or 128 + the signal that ended it. */
int waitChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int useCount(const char* block, int slot)
{
    int value = 0;
    std::memcpy(&value, block + 4 + slot * (kSlotSize + 4), 4);
    return value;
}

int current(const char* block)
{
    int value = 0;
    std::memcpy(&value, block, 4);
    return value;
}

// The child side; does nothing in a normal run.
TEST(InterProcessChild, Role)
{
    const QByteArray role = qgetenv("ZORVANE_IPC_ROLE");
    if (role.isEmpty())
        GTEST_SKIP() << "the other side of the inter-process tests";
    const QString lockName = QString::fromLocal8Bit(qgetenv("ZORVANE_IPC_LOCK"));
    if (role == "die-holding") {
        std::unique_ptr<NamedLock> lock(NamedLock::attach(lockName));
        ASSERT_TRUE(lock);
        lock->lock();
        std::raise(SIGKILL); // dies holding the lock
    } else if (role == "next-version") {
        SharedBlock block(QString::fromLocal8Bit(qgetenv("ZORVANE_IPC_BLOCK")), false);
        ASSERT_NE(block.data, nullptr);
        std::unique_ptr<SharedMemoryHandler> handler(
            SharedMemoryHandler::attach(kCount, kSlotSize, block.data, lockName));
        ASSERT_TRUE(handler);
        const char* read = handler->_lockForRead();
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read, "version 1");
        handler->unlock();
        char* write = handler->_lockForWrite();
        ASSERT_NE(write, nullptr);
        EXPECT_STREQ(write, "version 1"); // a copy of the published version to start from
        std::strcpy(write, "version 2");
        handler->unlock();
    }
}

TEST(InterProcess, ProcessesShareVersionsThroughTheBlock)
{
    QTemporaryDir folder(QDir::tempPath() + "/zorvane-ipc-XXXXXX");
    const QString path = folder.filePath("block");
    SemaphoreName lockName;
    SharedBlock block(path, true);
    ASSERT_NE(block.data, nullptr);
    std::unique_ptr<SharedMemoryHandler> handler(
        SharedMemoryHandler::create(kCount, kSlotSize, block.data, lockName.qt()));
    ASSERT_TRUE(handler);

    char* write = handler->_lockForWrite();
    ASSERT_NE(write, nullptr);
    std::strcpy(write, "version 1");
    handler->unlock();

    // A reader holding version 1 meanwhile keeps it intact while the child
    // writes and publishes version 2.
    const char* held = handler->_lockForRead();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(waitChild(spawnChild("next-version", lockName.str(), path)), 0);
    EXPECT_STREQ(held, "version 1");
    handler->unlock();

    const char* read = handler->_lockForRead();
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read, "version 2");
    handler->unlock();
    EXPECT_EQ(useCount(block.data, current(block.data)), 1); // only as the published version
}

TEST(InterProcess, CrashedHolderBlocksNoOneForEver)
{
    SemaphoreName name;
    std::unique_ptr<NamedLock> lock(NamedLock::create(name.qt()));
    ASSERT_TRUE(lock);
    EXPECT_EQ(waitChild(spawnChild("die-holding", name.str())), 128 + SIGKILL);

    // The dead holder never unlocks: the watched wait is broken instead of
    // waiting for ever.
    LogCapture log;
    EXPECT_FALSE(lock->tryLock(1000));
    EXPECT_TRUE(log.contains("Interrupted wait for semaphore"));

    // The process that sets the resource up again frees the lock.
    std::unique_ptr<NamedLock> again(NamedLock::create(name.qt()));
    ASSERT_TRUE(again);
    EXPECT_TRUE(lock->tryLock(1000));
    lock->unlock();
}

TEST(InterProcess, NamedLockAdmitsOneHolderAtATime)
{
    SemaphoreName name;
    // A semaphore left with a count of 2 (an extra unlock by a past user).
    sem_t* leftover = sem_open(name.str().c_str(), O_CREAT, 0600, 2);
    ASSERT_NE(leftover, SEM_FAILED);
    sem_close(leftover);

    std::unique_ptr<NamedLock> first(NamedLock::create(name.qt()));
    std::unique_ptr<NamedLock> second(NamedLock::attach(name.qt()));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->tryLock(1000));
    EXPECT_FALSE(second->tryLock(1000));
    first->unlock();
    EXPECT_TRUE(second->tryLock(1000));
    second->unlock();
}

TEST(InterProcess, UnnamedLockInSharedMemory)
{
    sem_t sem;
    std::unique_ptr<NamedLock> owner(NamedLock::create(&sem));
    ASSERT_TRUE(owner);
    std::unique_ptr<NamedLock> user(NamedLock::attach(&sem));
    EXPECT_TRUE(owner->tryLock(1000));
    EXPECT_FALSE(user->tryLock(1000));
    owner->unlock();
    EXPECT_TRUE(user->tryLock(-1));
    user->unlock();
    user.reset(); // leaves the semaphore to its owner
    EXPECT_TRUE(owner->tryLock(0));
    owner->unlock();
}

TEST(InterProcess, CountingSemaphoreWithALimit)
{
    SemaphoreName name;
    std::unique_ptr<NamedSemaphore> semaphore(NamedSemaphore::create(name.qt()));
    std::unique_ptr<NamedSemaphore> other(NamedSemaphore::attach(name.qt()));
    ASSERT_TRUE(semaphore);
    ASSERT_TRUE(other);
    other->wake();
    other->wake();
    EXPECT_TRUE(semaphore->lock(1000));
    EXPECT_TRUE(semaphore->lock(0));
    LogCapture log;
    EXPECT_FALSE(semaphore->lock(500)); // nothing left: broken after its second
    EXPECT_TRUE(log.contains("Interrupted wait for semaphore"));
    // The broken wait took exactly its own wake-up: the count is 0 again.
    other->wake();
    EXPECT_TRUE(semaphore->lock(-1));
}

TEST(InterProcess, FailuresAreReportedInOneLine)
{
    LogCapture log;
    Pellor::report_error(0, "nowhere", "nothing");
    EXPECT_TRUE(log.messages().isEmpty());
    Pellor::report_error(EINVAL, "NamedLock::lock()", "sem_wait");
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.contains("pthead error, where: NamedLock::lock() , what: sem_wait , errno: Invalid argument"));

    SemaphoreName missing;
    EXPECT_EQ(NamedLock::attach(missing.qt()), nullptr);
    EXPECT_TRUE(log.contains("Cannot not open semaphore:"));
    EXPECT_EQ(NamedSemaphore::attach(missing.qt()), nullptr);
    EXPECT_TRUE(log.contains("Could not open semaphore:"));
    EXPECT_EQ(SharedMemoryHandler::attach(kCount, kSlotSize, nullptr, missing.qt()), nullptr);
}

TEST(SharedMemoryHandler, VersionsAndUseCounts)
{
    EXPECT_EQ(SharedMemoryHandler::sizeForType(3, 100), 420);

    SemaphoreName name;
    std::vector<int> memory(std::size_t(SharedMemoryHandler::sizeForType(kCount, kSlotSize)) / 4, -7);
    char* block = reinterpret_cast<char*>(memory.data());
    std::unique_ptr<SharedMemoryHandler> handler(SharedMemoryHandler::create(kCount, kSlotSize, block, name.qt()));
    ASSERT_TRUE(handler);
    EXPECT_EQ(current(block), 0);
    EXPECT_EQ(useCount(block, 0), 1);
    EXPECT_EQ(useCount(block, 1), 0);
    EXPECT_EQ(useCount(block, 2), 0);

    std::unique_ptr<SharedMemoryHandler> reader(SharedMemoryHandler::attach(kCount, kSlotSize, block, name.qt()));
    ASSERT_TRUE(reader);
    const char* first = reader->_lockForRead();
    EXPECT_EQ(reader->currentSlot(), 0);
    EXPECT_EQ(useCount(block, 0), 2);

    char* write = handler->_lockForWrite();
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(handler->currentSlot(), 1);
    std::strcpy(write, "new");
    handler->unlock();
    EXPECT_EQ(current(block), 1);
    EXPECT_EQ(useCount(block, 0), 1); // still read
    reader->unlock();
    EXPECT_EQ(useCount(block, 0), 0);

    const char* second = reader->_lockForRead();
    EXPECT_NE(second, first);
    EXPECT_STREQ(second, "new");
    reader->unlock();

    // Every slot in use: no write.
    const char* a = reader->_lockForRead(); // slot 1 twice
    char* b = handler->_lockForWrite();     // slot 0
    std::unique_ptr<SharedMemoryHandler> third(SharedMemoryHandler::attach(kCount, kSlotSize, block, name.qt()));
    char* c = third->_lockForWrite(); // slot 2
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    std::unique_ptr<SharedMemoryHandler> fourth(SharedMemoryHandler::attach(kCount, kSlotSize, block, name.qt()));
    EXPECT_EQ(fourth->_lockForWrite(), nullptr);
    EXPECT_EQ(fourth->currentSlot(), -1);
    fourth->unlock(); // after a failed lock: nothing
    EXPECT_EQ(useCount(block, 0), 1);
    EXPECT_EQ(useCount(block, 1), 2);
    EXPECT_EQ(useCount(block, 2), 1);
    reader->unlock();
    handler->unlock(); // publishes slot 0
    third->unlock();   // publishes slot 2
    EXPECT_EQ(current(block), 2);
    EXPECT_EQ(useCount(block, 0), 0);
    EXPECT_EQ(useCount(block, 1), 0);
    EXPECT_EQ(useCount(block, 2), 1);
}

} // namespace InterProcessTest_cpp
