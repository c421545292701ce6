// The disk arbitration stand-in on a mount table and block-device folder of the
// test's own: the shared volume list, the table reader, the volume walk, the
// registry lookups and the disk notifications on the thread that scheduled them.
#include "platform/diskarbitration/BlockRegistry.h"
#include "platform/diskarbitration/DiskArbitration.h"
#include "platform/diskarbitration/VolumeInformation.h"
#include "platform/diskarbitration/VolumeList.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/platform/support/MountTableFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DiskArbitrationTest_cpp {

namespace da = zem::diskarbitration;

using mounttest::mountLine;
using mounttest::writeWhole;

/** A home, two volume roots (one inside the other), a table and block devices in a temporary folder. */
class DiskArbitrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The temporary folder may be reached through a symlink; the canonical form keeps the
        // string comparisons of paths below from depending on that.
        base = QDir(dir.path()).canonicalPath();
        home = base + "/home/dj";
        media = base + "/media";
        userMedia = media + "/dj";
        for (const QString& folder : {home, userMedia, base + "/block/sdc", base + "/block/sdc2"})
            ASSERT_TRUE(QDir().mkpath(folder));
        // Only sdc2 gets a partition file, as partitions have in Linux sysfs; sdc goes without one
        // and so has to read as a whole device.
        ASSERT_TRUE(writeWhole(base + "/block/sdc2/partition", "2\n"));
        // The order matters, since volumes are listed root by root in it. The tests don't create
        // the Volumes folder, so a root that is missing on disk is part of the setup too.
        setup.roots = QStringList {base + "/Volumes", userMedia, media};
        setup.mountTable = base + "/mountinfo";
        setup.home = home;
        setup.blockDevices = base + "/block";
        ASSERT_TRUE(writeWhole(setup.mountTable, mountLine(1, "/", "ext4", "/dev/sda1")));
    }

    // Deletes the whole tree when the fixture is destroyed, so each test starts from empty
    // folders.
    QTemporaryDir dir;
    QString base, home, media, userMedia;
    da::VolumeSetup setup;
};

TEST(MountTableTest, ReadsEachLinesMountPointTypeAndSource)
{
    // The lone hyphen divides a line: id and mount point stand before it, type and source after
    // it, with any number of optional fields such as shared:55 in between. Escapes are octal: \040
    // is 32, a space, so My\040Pod reads as "My Pod".
    const QByteArray table = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                             "98 29 8:17 / /media/dj/My\\040Pod rw,nosuid shared:55 master:3 - vfat /dev/sdb1 rw\n"
                             "99 29 0:50 / /mnt/share rw - nfs4 nas\\040box:/export rw,addr=10.0.0.2\n"
                             "100 29 8:19 / /mnt/no-separator rw\n"
                             "short line\n"
                             "\n"
                             "x 29 8:20 / /mnt/odd\\04 rw - vfat";
    struct Expected
    {
        int id;
        const char *mountPoint, *fileSystem, *source;
    };
    // Seven lines give five entries. The short line and the blank one are dropped, but a line
    // without the hyphen stays, with empty type and source. An id that is no number becomes 0, and
    // \04, one digit short of an escape, is kept as written.
    const Expected expected[] = {
        {22, "/proc", "proc", "proc"},
        {98, "/media/dj/My Pod", "vfat", "/dev/sdb1"},
        {99, "/mnt/share", "nfs4", "nas box:/export"},
        {100, "/mnt/no-separator", "", ""},
        {0, "/mnt/odd\\04", "vfat", ""},
    };
    const QList<da::MountEntry> entries = da::parseMountTable(table);
    // Has to stop the test on a mismatch, because the loop indexes both lists by the size of one.
    ASSERT_EQ(entries.size(), int(std::size(expected)));
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].mountId, expected[i].id) << i;
        EXPECT_EQ(entries[i].mountPoint, QString::fromUtf8(expected[i].mountPoint)) << i;
        EXPECT_EQ(entries[i].fileSystem, QString::fromUtf8(expected[i].fileSystem)) << i;
        EXPECT_EQ(entries[i].source, QString::fromUtf8(expected[i].source)) << i;
    }
    EXPECT_TRUE(da::parseMountTable({}).isEmpty());
    EXPECT_TRUE(da::readMountTable(QStringLiteral("/no/such/table")).isEmpty());
}

TEST(MountTableTest, TellsFileServersFromDisks)
{
    // The fuse prefix alone doesn't decide: fuse.sshfs counts as a file server here, while fuseblk
    // below counts as a disk.
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p", "davfs"})
        EXPECT_TRUE(da::isNetworkFileSystem(QString::fromLatin1(type))) << type;
    for (const char* type : {"ext4", "vfat", "exfat", "fuseblk", "tmpfs", ""})
        EXPECT_FALSE(da::isNetworkFileSystem(QString::fromLatin1(type))) << type;
}

TEST_F(DiskArbitrationTest, TheVolumeListLeadsWithHomeThenRootFoldersThenDeeperMounts)
{
    // Each folder stands for one rule: alpha before Backup shows that sorting ignores case,
    // .hidden is left out, deep is listed as a direct child of a root although nothing is mounted
    // on it, and deep/Pod lies too far down to be found except through the mount table.
    for (const QString& folder : {userMedia + "/Backup", userMedia + "/alpha", userMedia + "/.hidden", media + "/Stick",
                                  userMedia + "/deep/Pod", base + "/elsewhere/Disk"})
        ASSERT_TRUE(QDir().mkpath(folder));
    // A link to a folder counts as a volume under its own path, so both Linked and Stick are
    // expected; the plain file notes.txt is not.
    ASSERT_TRUE(QFile::link(media + "/Stick", userMedia + "/Linked"));
    ASSERT_TRUE(writeWhole(userMedia + "/notes.txt", "not a volume"));
    // Entries 2 and 5 share a mount point, which must be listed once. Backup is both a folder in a
    // root and a mount, and also appears once. The mount in elsewhere is outside the roots and is
    // left out.
    ASSERT_TRUE(writeWhole(setup.mountTable,
                           mountLine(1, "/", "ext4", "/dev/sda1")
                               + mountLine(2, userMedia + "/deep/Pod", "vfat", "/dev/sdc2")
                               + mountLine(3, userMedia + "/Backup", "ext4", "/dev/sdd1")
                               + mountLine(4, base + "/elsewhere/Disk", "ext4", "/dev/sde1")
                               + mountLine(5, userMedia + "/deep/Pod", "vfat", "/dev/sdc2")));

    const da::VolumeList list(setup);
    // Roots by name within each, in the setup's order; "/media/dj" is a root, not a volume of "/media".
    const QStringList expected {home,
                                userMedia + "/alpha",
                                userMedia + "/Backup",
                                userMedia + "/deep",
                                userMedia + "/Linked",
                                media + "/Stick",
                                userMedia + "/deep/Pod"};
    EXPECT_EQ(list.volumes(), expected);
    EXPECT_EQ(list.volumesInRoots(), expected.mid(1));
    // Mounts keep the order of the table, not of their names, so Pod comes before Backup.
    EXPECT_EQ(list.mountedVolumes(), (QStringList {userMedia + "/deep/Pod", userMedia + "/Backup"}));
    // Past the common base the paths have 9, 8 and 6 characters. With the longest first, a path
    // inside both nested roots meets the inner one before the outer.
    EXPECT_EQ(list.roots(), (QStringList {userMedia, base + "/Volumes", media})); // longest first
    EXPECT_TRUE(list.isBelowRoot(media + "/x"));
    // A root is not below itself, and the match must end at a slash, or mediax would pass for
    // media.
    EXPECT_FALSE(list.isBelowRoot(media));
    EXPECT_FALSE(list.isBelowRoot(base + "/mediax/y"));
}

TEST_F(DiskArbitrationTest, TheSetupInUseIsTheInjectedOneWhileInScope)
{
    // Taken before anything is injected, to compare with once the scope has ended.
    const da::VolumeSetup system = da::systemVolumeSetup();
    EXPECT_EQ(system.mountTable, QStringLiteral("/proc/self/mountinfo"));
    EXPECT_EQ(system.home, QDir::homePath());
    EXPECT_TRUE(system.roots.contains(QStringLiteral("/Volumes")));
    EXPECT_TRUE(system.roots.contains(QStringLiteral("/media")));
    EXPECT_TRUE(system.roots.contains(QStringLiteral("/mnt")));
    {
        da::ScopedVolumeSetup scoped(setup);
        EXPECT_EQ(da::volumeSetup().home, home);
        // A list built without arguments takes the setup in force. value(0) gives an empty string
        // for an empty list, so a failure is reported instead of reading out of bounds.
        EXPECT_EQ(da::VolumeList().volumes().value(0), home);
    }
    EXPECT_EQ(da::volumeSetup().mountTable, system.mountTable);
}

TEST_F(DiskArbitrationTest, TheVolumeWalkNumbersMountsBelowTheRootsAndEndsWithNoSuchVolume)
{
    // No folders are made for these mount points, so the walk has to go by the table alone. Mounts
    // 1 and 9 lie outside the roots and must be passed over.
    ASSERT_TRUE(writeWhole(setup.mountTable,
                           mountLine(1, "/", "ext4", "/dev/sda1")
                               + mountLine(7, userMedia + "/My Backup", "ext4", "/dev/sdc2")
                               + mountLine(9, base + "/elsewhere", "ext4", "/dev/sdd1")
                               + mountLine(12, media + "/Share", "nfs4", "nas:/export")));
    da::ScopedVolumeSetup scoped(setup);
    struct Expected
    {
        int refNum;
        QString name, mountPoint;
        bool onServer;
        std::string device;
    };
    // The reference number is the mount id from the table, not the position in the walk: positions
    // 1 and 2 give 7 and 12. A server mount has no device name.
    const Expected expected[] = {{7, "My Backup", userMedia + "/My Backup", false, "sdc2"},
                                 {12, "Share", media + "/Share", true, ""}};
    int index = 1;
    for (const Expected& e : expected) {
        da::VolumeInfo info;
        ASSERT_EQ(da::getVolumeInfo(index++, &info), da::NoError);
        EXPECT_EQ(info.volume, e.refNum);
        EXPECT_EQ(info.name, e.name);
        EXPECT_EQ(info.mountPoint, e.mountPoint);
        da::VolumeParms parms;
        ASSERT_EQ(da::getVolumeParms(info.volume, &parms), da::NoError);
        EXPECT_EQ(parms.serverAddress != 0, e.onServer) << e.device;
        EXPECT_EQ(parms.deviceId, e.device);
    }
    da::VolumeInfo info;
    // The index is now 3, one past the last volume, which is how a caller learns that the walk is
    // over. Index 0 is a wrong argument instead, as counting starts at 1.
    EXPECT_EQ(da::getVolumeInfo(index, &info), da::NoSuchVolume);
    EXPECT_EQ(da::getVolumeInfo(0, &info), da::ParameterError);
    da::VolumeParms parms;
    EXPECT_EQ(da::getVolumeParms(9, &parms), da::NoSuchVolume); // mounted, but outside the roots
    EXPECT_EQ(da::getVolumeParms(99, &parms), da::NoSuchVolume);
}

TEST_F(DiskArbitrationTest, BlockDevicesAreMediaAndWholeUnlessPartitions)
{
    da::ScopedVolumeSetup scoped(setup);
    struct Case
    {
        const char* name;
        bool found, whole;
    };
    // The last name would lead to the existing sdc folder if it were simply joined to the device
    // folder's path, yet it must not match.
    const Case cases[] = {
        {"sdc", true, true}, {"sdc2", true, false}, {"sdz9", false, false}, {"../block/sdc", false, false}};
    for (const Case& c : cases) {
        const da::Service service = da::serviceGetMatchingService(da::bsdNameMatching(c.name));
        EXPECT_EQ(service != 0, c.found) << c.name;
        if (service == 0)
            continue;
        EXPECT_TRUE(da::objectConformsTo(service, da::MediaClass));
        EXPECT_FALSE(da::objectConformsTo(service, "IOUSBDevice"));
        // Starts as the opposite of the expected answer, so a call that reports success without
        // writing the value is caught.
        bool whole = !c.whole;
        ASSERT_TRUE(da::registryEntryGetBoolProperty(service, da::WholeKey, &whole)) << c.name;
        EXPECT_EQ(whole, c.whole) << c.name;
        da::objectRelease(service);
    }
    EXPECT_EQ(da::bsdNameMatching(nullptr), nullptr);
    EXPECT_EQ(da::bsdNameMatching(""), nullptr);

    // A device pulled out after it was matched has no properties left.
    const da::Service service = da::serviceGetMatchingService(da::bsdNameMatching("sdc2"));
    ASSERT_NE(service, 0u);
    // The folder goes while the service is still held, so the lookup has to fail rather than
    // answer from the time of the match.
    ASSERT_TRUE(QDir(base + "/block/sdc2").removeRecursively());
    bool whole = false;
    EXPECT_FALSE(da::registryEntryGetBoolProperty(service, da::WholeKey, &whole));
    da::objectRelease(service);
}

/** A thread that does its work first, then runs its event loop until quit. */
class LoopThread : public QThread
{
public:
    explicit LoopThread(std::function<void()> work)
        : m_work(std::move(work))
    {
    }

protected:
    void run() override
    {
        // The work runs on the new thread before its event loop does, so whatever it schedules
        // belongs to this thread and is served once exec starts.
        m_work();
        exec();
    }

private:
    std::function<void()> m_work;
};

/** What a session's callbacks were told, and on which thread. */
struct Heard
{
    // Guards both lists below: the callbacks fill them on the disk thread while the test reads
    // them on its own.
    std::mutex mutex;
    QStringList events;
    std::vector<QThread*> threads;

    void add(const QString& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.append(event);
        threads.push_back(QThread::currentThread());
    }
    QStringList all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy made under the lock, so the caller can look at it while further events
        // arrive.
        return events;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
        threads.clear();
    }
};

QString nameOf(da::Disk* disk)
{
    // The name is null for a disk without a block device, such as an NFS share; "(none)" keeps
    // such events visible in the expected lists.
    const char* name = da::diskGetBSDName(disk);
    return name != nullptr ? QString::fromUtf8(name) : QStringLiteral("(none)");
}

void appeared(da::Disk* disk, void* context)
{
    // The context is the Heard object handed over at registration, which therefore has to outlive
    // the session.
    static_cast<Heard*>(context)->add("+" + nameOf(disk));
}

void disappeared(da::Disk* disk, void* context)
{
    static_cast<Heard*>(context)->add("-" + nameOf(disk));
}

TEST_F(DiskArbitrationTest, DisksComeAndGoOnTheSchedulingThread)
{
    ASSERT_TRUE(QDir().mkpath(userMedia + "/Old"));
    ASSERT_TRUE(writeWhole(setup.mountTable,
                           mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, "/proc", "proc", "proc")
                               + mountLine(3, userMedia + "/Old", "vfat", "/dev/sdb1")));
    da::ScopedVolumeSetup scoped(setup);
    // Compared with the count at the end, so sessions left open elsewhere in the process don't
    // matter.
    const std::size_t sessionsBefore = da::sessionCount();

    Heard heard;
    LoopThread diskThread([&heard] {
        da::Session* session = da::sessionCreate();
        da::registerDiskAppearedCallback(session, &appeared, &heard);
        da::registerDiskDisappearedCallback(session, &disappeared, &heard);
        da::sessionScheduleWithCurrentRunLoop(session);
        // Gives up the creator's reference before the event loop has started. The session must
        // live on through being scheduled, since the callbacks are still expected below.
        da::sessionRelease(session);
    });
    diskThread.start();

    // The disks present come first, as appeared; pseudo file systems are no disks.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return heard.all().size() == 2; }));
    QStringList present = heard.all();
    // Sorted because the order of the disks found at the start is not part of what is checked.
    present.sort();
    EXPECT_EQ(present, (QStringList {"+sda1", "+sdb1"}));

    struct Step
    {
        QByteArray table;
        QStringList expected;
    };
    const QByteArray root = mountLine(1, "/", "ext4", "/dev/sda1");
    const QByteArray old = mountLine(3, userMedia + "/Old", "vfat", "/dev/sdb1");
    // Each table replaces the whole file, and the expected events are only its difference from the
    // table before. In the last step both mounts vanish at once, and /dev/sdc2 sorts before
    // nas:/export.
    const Step steps[] = {
        {root + old + mountLine(4, userMedia + "/Backup", "ext4", "/dev/sdc2"), {"+sdc2"}},
        {root + old + mountLine(4, userMedia + "/Backup", "ext4", "/dev/sdc2")
             + mountLine(5, media + "/Share", "nfs4", "nas:/export"),
         {"+(none)"}},
        // Mounted somewhere else: gone from the old place, come to the new one.
        {root + old + mountLine(6, userMedia + "/Backup2", "ext4", "/dev/sdc2")
             + mountLine(5, media + "/Share", "nfs4", "nas:/export"),
         {"-sdc2", "+sdc2"}},
        {root + old, {"-sdc2", "-(none)"}},
    };
    for (const Step& step : steps) {
        // Must come before the table is written, or it could wipe out events that the new table
        // has already caused.
        heard.clear();
        ASSERT_TRUE(writeWhole(setup.mountTable, step.table));
        // Waits for at least the expected number, so surplus events fail the comparison below with
        // their names instead of running into the timeout.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return heard.all().size() >= step.expected.size(); }))
            << qPrintable(step.expected.join(' '));
        // What went is told before what came, each in the order of the mount sources.
        EXPECT_EQ(heard.all(), step.expected);
        // The thread list is read directly, so the lock is taken by hand. It is released at the
        // end of each step, before the next clear() needs it.
        std::lock_guard<std::mutex> lock(heard.mutex);
        for (QThread* thread : heard.threads)
            EXPECT_EQ(thread, &diskThread);
    }

    // The session ends with its thread.
    diskThread.quit();
    // quit() only asks the event loop to return; the sessions may be counted once the thread has
    // really ended.
    ASSERT_TRUE(diskThread.wait(10000));
    EXPECT_EQ(da::sessionCount(), sessionsBefore);
}

} // namespace DiskArbitrationTest_cpp
