// The volume monitor on a mount table of the test's own: disk notifications run
// on a thread of their own, volumes mounted below a volume root are reported with
// their mount points, and the file-system watch passes them on.
#include "library/monitor/DeviceMonitor.h"
#include "library/watch/FSStateWatch.h"
#include "platform/diskarbitration/BlockRegistry.h"
#include "platform/diskarbitration/VolumeList.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/platform/support/MountTableFixture.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace DeviceMonitorTest_cpp {

namespace da = zem::diskarbitration;

using Event = std::pair<int, QString>;

using mounttest::mountLine;
using mounttest::writeWhole;

/** Registers the disk notifications, then runs its event loop until quit. */
class DiskThread : public QThread
{
public:
    /** 0 until registered; then 1 when it succeeded, -1 when not. */
    std::atomic<int> registered {0};

protected:
    void run() override
    {
        registered.store(DeviceMonitor::getInstance()->doRegisterForDevNotification(0) ? 1 : -1);
        exec();
    }
};

/** Disk notifications registered on a thread of their own, as on a run loop that ends with the test. */
class DeviceMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = QDir(dir->path()).canonicalPath();
        root = base + "/media/dj";
        ASSERT_TRUE(QDir().mkpath(root + "/Old"));
        ASSERT_TRUE(QDir().mkpath(base + "/block/sdc2"));
        ASSERT_TRUE(QDir().mkpath(base + "/elsewhere"));
        setup.roots = QStringList {root, base + "/media"};
        setup.mountTable = base + "/mountinfo";
        setup.blockDevices = base + "/block";
        systemTable = mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, root + "/Old", "vfat", "/dev/sdb1")
            + mountLine(3, base + "/elsewhere", "ext4", "/dev/sdd1");
        ASSERT_TRUE(writeWhole(setup.mountTable, systemTable));
        scopedSetup = std::make_unique<da::ScopedVolumeSetup>(setup);

        // Made here, so it lives on this thread and reports reach the receiver queued.
        monitor = DeviceMonitor::getInstance();
        QObject::connect(monitor, &DeviceMonitor::deviceStatusChanged, &receiver,
                         [this](int status, QString mountPoint) { events.emplace_back(status, mountPoint); });
    }

    void TearDown() override
    {
        diskThread.quit();
        diskThread.wait();
    }

    /** Registers the disk notifications on the disk thread. */
    bool registerOnDiskThread()
    {
        diskThread.start();
        return testsupport::processEventsUntil([&] { return diskThread.registered.load() != 0; })
            && diskThread.registered.load() > 0;
    }

    /** Writes the table and waits until count events in all have arrived. */
    bool mountAndWait(const QByteArray& table, size_t count)
    {
        return writeWhole(setup.mountTable, table)
            && testsupport::processEventsUntil([&] { return events.size() >= count; });
    }

    std::unique_ptr<QTemporaryDir> dir = librarytest::makeLibraryFolder();
    QString base, root;
    QByteArray systemTable;
    da::VolumeSetup setup;
    std::unique_ptr<da::ScopedVolumeSetup> scopedSetup;
    DeviceMonitor* monitor = nullptr;
    std::vector<Event> events;
    // Its end drops the reports still queued to it.
    QObject receiver;
    DiskThread diskThread;
};

TEST_F(DeviceMonitorTest, ReportsVolumesOfDisksThatComeAndGo)
{
    ASSERT_TRUE(registerOnDiskThread());
    // The volume mounted before registration is reported at once, like every disk present.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<Event> {{1, root + "/Old"}}));

    const QString backup = root + "/Backup";
    ASSERT_TRUE(QDir().mkpath(backup));
    const QByteArray withBackup = systemTable + mountLine(4, backup, "ext4", "/dev/sdc2");
    ASSERT_TRUE(mountAndWait(withBackup, 2));
    EXPECT_EQ(events.back(), Event(1, backup));
    EXPECT_EQ(DeviceMonitor::volumeNamesByDevice().value("sdc2"), backup);

    // A share on a file server and a disk that was never reported raise nothing: the
    // next event is the unmount of Backup.
    const QByteArray withShare = withBackup + mountLine(5, root + "/Share", "nfs4", "nas:/export")
        + mountLine(6, root + "/Remote", "fuse.sshfs", "dj@nas:/music");
    ASSERT_TRUE(writeWhole(setup.mountTable, withShare));
    QByteArray noOutsider = withShare;
    noOutsider.replace(mountLine(3, base + "/elsewhere", "ext4", "/dev/sdd1"), QByteArray());
    ASSERT_TRUE(writeWhole(setup.mountTable, noOutsider));
    QByteArray noBackup = noOutsider;
    noBackup.replace(mountLine(4, backup, "ext4", "/dev/sdc2"), QByteArray());
    ASSERT_TRUE(mountAndWait(noBackup, 3));
    EXPECT_EQ(events, (std::vector<Event> {{1, root + "/Old"}, {1, backup}, {2, backup}}));
    EXPECT_FALSE(DeviceMonitor::volumeNamesByDevice().contains("sdc2"));

    // Unmounting the rest reports Old gone, and nothing for the shares.
    ASSERT_TRUE(mountAndWait(mountLine(1, "/", "ext4", "/dev/sda1"), 4));
    EXPECT_EQ(events.back(), Event(2, root + "/Old"));
    EXPECT_TRUE(DeviceMonitor::volumeNamesByDevice().isEmpty());
}

// A listener that looks the volumes up as it hears of one finds them as the report says.
TEST_F(DeviceMonitorTest, AVolumeIsRecordedBeforeItsMountIsToldAndForgottenBeforeItsUnmount)
{
    // What the listener saw, kept alive by the connection as long as the disk thread may tell.
    struct Seen
    {
        std::mutex mutex;
        std::vector<std::pair<int, bool>> reports;
    };
    const auto seen = std::make_shared<Seen>();
    // Heard on the disk thread as it tells; the connection ends with the test's receiver.
    QObject::connect(
        monitor, &DeviceMonitor::deviceStatusChanged, &receiver,
        [seen](int status, QString mountPoint) {
            const bool recorded = DeviceMonitor::volumeNamesByDevice().values().contains(mountPoint);
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->reports.emplace_back(status, recorded);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(registerOnDiskThread());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !events.empty(); }));
    const QString backup = root + "/Backup";
    ASSERT_TRUE(QDir().mkpath(backup));
    ASSERT_TRUE(mountAndWait(systemTable + mountLine(4, backup, "ext4", "/dev/sdc2"), 2));
    ASSERT_TRUE(mountAndWait(systemTable, 3));
    // The queued report can come before the listener is done with the same one.
    ASSERT_TRUE(testsupport::processEventsUntil([&] {
        std::lock_guard<std::mutex> lock(seen->mutex);
        return seen->reports.size() >= 3;
    }));
    diskThread.quit();
    diskThread.wait();

    std::lock_guard<std::mutex> lock(seen->mutex);
    EXPECT_EQ(seen->reports, (std::vector<std::pair<int, bool>> {{1, true}, {1, true}, {2, false}}));
}

TEST_F(DeviceMonitorTest, TheFileSystemWatchPassesVolumeChangesOn)
{
    FSStateWatch watch;
    QObject::connect(monitor, &DeviceMonitor::deviceStatusChanged, &watch, &FSStateWatch::refreshFS);
    std::vector<Event> reports;
    QObject::connect(&watch, &DataProviderStateWatch::dataUpdated,
                     [&](DeviceMonitor::eStatus status, QString path) { reports.emplace_back(int(status), path); });
    ASSERT_TRUE(registerOnDiskThread());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !reports.empty(); }));

    const QString backup = root + "/Backup";
    ASSERT_TRUE(QDir().mkpath(backup));
    ASSERT_TRUE(mountAndWait(systemTable + mountLine(4, backup, "ext4", "/dev/sdc2"), 2));
    ASSERT_TRUE(mountAndWait(systemTable, 3));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return reports.size() >= 3; }));
    EXPECT_EQ(reports,
              (std::vector<Event> {
                  {1, "/FileSystem/" + root + "/Old"}, {1, "/FileSystem/" + backup}, {2, "/FileSystem/" + backup}}));
    ASSERT_TRUE(mountAndWait(mountLine(1, "/", "ext4", "/dev/sda1"), 4));
}

TEST_F(DeviceMonitorTest, WholeMediaIsDoubtedOnlyWhenTheDeviceHasGone)
{
    namespace da = zem::diskarbitration;
    EXPECT_TRUE(IsWholeMedia(0)); // no media object: nothing to doubt
    const da::Service service = da::serviceGetMatchingService(da::bsdNameMatching("sdc2"));
    ASSERT_NE(service, 0u);
    EXPECT_TRUE(IsWholeMedia(service)); // a partition, but its property is there
    ASSERT_TRUE(QDir(base + "/block/sdc2").removeRecursively());
    EXPECT_FALSE(IsWholeMedia(service));
    da::objectRelease(service);
}

TEST(DeviceMonitorNotificationTest, EmptyNamesRaiseNothing)
{
    DeviceMonitor monitor;
    std::vector<Event> events;
    QObject::connect(&monitor, &DeviceMonitor::deviceStatusChanged,
                     [&](int status, QString mountPoint) { events.emplace_back(status, mountPoint); });
    monitor.sentNotification(static_cast<const char*>(nullptr), 1);
    monitor.sentNotification("", 1);
    monitor.sentNotification(QString(), 2);
    EXPECT_TRUE(events.empty());
    monitor.sentNotification("Backup", 1);
    monitor.sentNotification(QStringLiteral("/media/dj/Backup"), 2);
    EXPECT_EQ(events, (std::vector<Event> {{1, "/Volumes/Backup"}, {2, "/media/dj/Backup"}}));
}

TEST(DeviceMonitorNotificationTest, TheSingletonIsMadeAgainAfterItsEnd)
{
    DeviceMonitor* first = DeviceMonitor::getInstance();
    EXPECT_EQ(DeviceMonitor::getInstance(), first);
    delete first;
    DeviceMonitor* second = DeviceMonitor::getInstance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(DeviceMonitor::getInstance(), second);
}

} // namespace DeviceMonitorTest_cpp
