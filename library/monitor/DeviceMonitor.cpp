/*
 * Turns the system's disk notifications into deviceStatusChanged() signals that carry a mount
 * point. When a disk appears, the mounted volumes are searched for the one on that device, and its
 * mount point is recorded under the device name. When the disk goes, the mount point is taken from
 * that record, as the notification itself brings only the device. The callbacks are static and
 * reach listeners through the shared monitor from getInstance(). doRegisterForDevNotification()
 * has to be called on a thread whose run loop keeps running, for the callbacks are delivered
 * there.
 */
#include "library/monitor/DeviceMonitor.h"
#include "library/LibraryLog.h"
#include "platform/diskarbitration/BlockRegistry.h"
#include "platform/diskarbitration/DiskArbitration.h"
#include "platform/diskarbitration/VolumeInformation.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
// Made by the first caller, which may be the thread the disk notifications run on.
std::atomic<DeviceMonitor*> g_deviceMonitor {nullptr};
// Held only while the shared monitor is made; later calls get by with the atomic read.
std::mutex g_deviceMonitorCreation;

struct RecordedVolumes
{
    // The callbacks run on one thread; tests look from another.
    std::mutex mutex;
    // Device name to mount point, such as "disk2s1" to "/Volumes/USB".
    QMap<QByteArray, QString> byDevice;
};

RecordedVolumes& recordedVolumes()
{
    // Never deleted, so a callback that comes late in the program's exit still finds a live map
    // and mutex.
    static RecordedVolumes* const volumes = new RecordedVolumes;
    return *volumes;
}
} // namespace

DeviceMonitor::DeviceMonitor(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<DeviceMonitor::eStatus>("DeviceMonitor::eStatus");
}

DeviceMonitor::~DeviceMonitor()
{
    DeviceMonitor* self = this;
    // Clears the shared pointer only when it points to this object; destroying a separately made
    // monitor leaves the shared one in place. The local copy is needed because a failed exchange
    // writes the current value into it.
    g_deviceMonitor.compare_exchange_strong(self, nullptr);
}

DeviceMonitor* DeviceMonitor::getInstance()
{
    if (DeviceMonitor* monitor = g_deviceMonitor.load())
        return monitor;
    std::lock_guard<std::mutex> lock(g_deviceMonitorCreation);
    // Looked at again under the lock: another thread may have made the monitor while this one
    // waited.
    if (!g_deviceMonitor.load())
        g_deviceMonitor.store(new DeviceMonitor(nullptr));
    return g_deviceMonitor.load();
}

bool DeviceMonitor::doRegisterForDevNotification(int windowId)
{
    Q_UNUSED(windowId);
    namespace da = zem::diskarbitration;
    da::Session* session = da::sessionCreate();
    da::registerDiskAppearedCallback(session, &DeviceMonitor::hello_disk, nullptr);
    da::registerDiskDisappearedCallback(session, &DeviceMonitor::goodbye_disk, nullptr);
    da::sessionScheduleWithCurrentRunLoop(session);
    // The event loop keeps the session from here on.
    da::sessionRelease(session);
    return true;
}

void DeviceMonitor::sentNotification(const char* volumeName, int status)
{
    // An empty name would otherwise announce "/Volumes/" itself; "USB" becomes "/Volumes/USB".
    if (volumeName == nullptr || *volumeName == '\0')
        return;
    sentNotification(QStringLiteral("/Volumes/") + QString::fromUtf8(volumeName), status);
}

void DeviceMonitor::sentNotification(const QString& mountPoint, int status)
{
    if (mountPoint.isEmpty())
        return;
    qCDebug(lcLibrary) << "mount point" << mountPoint;
    emit deviceStatusChanged(status, mountPoint);
}

void DeviceMonitor::hello_disk(zem::diskarbitration::Disk* disk, void* context)
{
    Q_UNUSED(context);
    namespace da = zem::diskarbitration;
    const char* bsdName = da::diskGetBSDName(disk);
    // Volumes are numbered from 1; the walk ends where no volume has the index.
    for (int index = 1;; ++index) {
        da::VolumeInfo info;
        const da::OSErr infoResult = da::getVolumeInfo(index, &info);
        if (infoResult == da::NoSuchVolume)
            break;
        // A volume that cannot be read is passed over, since later indexes may still hold the
        // disk's volume; only NoSuchVolume ends the loop.
        if (infoResult != da::NoError)
            continue;
        da::VolumeParms parms;
        const da::OSErr parmsResult = da::getVolumeParms(info.volume, &parms);
        if (parmsResult != da::NoError) {
            qCDebug(lcLibrary) << "PBHGetVolParmsSync returned" << parmsResult;
            continue;
        }
        // A server address marks a network volume, which has no local disk to match.
        if (parms.serverAddress != 0)
            continue;
        GetAdditionalVolumeInfo(parms.deviceId.c_str());
        if (bsdName != nullptr && parms.deviceId == bsdName) {
            // Recorded before it is told: a listener may look the volume up as soon as it hears.
            {
                RecordedVolumes& volumes = recordedVolumes();
                // The lock ends before the notification goes out: a listener called directly may
                // use volumeNamesByDevice(), which takes the same mutex.
                std::lock_guard<std::mutex> lock(volumes.mutex);
                // A device that appears again replaces its earlier mount point.
                volumes.byDevice.insert(QByteArray(bsdName), info.mountPoint);
            }
            getInstance()->sentNotification(info.mountPoint, Mounted);
        }
    }
}

void DeviceMonitor::goodbye_disk(zem::diskarbitration::Disk* disk, void* context)
{
    Q_UNUSED(context);
    const char* bsdName = zem::diskarbitration::diskGetBSDName(disk);
    if (bsdName == nullptr)
        return;
    QString mountPoint;
    {
        // Forgotten before it is told: a listener may look the volumes up as soon as it hears.
        RecordedVolumes& volumes = recordedVolumes();
        std::lock_guard<std::mutex> lock(volumes.mutex);
        // Reads and removes in one step; a device that was never recorded gives an empty string,
        // so its going is not announced.
        mountPoint = volumes.byDevice.take(QByteArray(bsdName));
    }
    if (mountPoint.isEmpty())
        return;
    getInstance()->sentNotification(mountPoint, Unmounted);
}

QMap<QByteArray, QString> DeviceMonitor::volumeNamesByDevice()
{
    RecordedVolumes& volumes = recordedVolumes();
    std::lock_guard<std::mutex> lock(volumes.mutex);
    // A copy made under the lock, so the caller can go through it while callbacks change the map.
    return volumes.byDevice;
}

void GetAdditionalVolumeInfo(const char* bsdName)
{
    namespace da = zem::diskarbitration;
    da::MatchingDictionary* matching = da::bsdNameMatching(bsdName);
    if (matching == nullptr) {
        qCDebug(lcLibrary) << "IOBSDNameMatching returned a NULL dictionary.";
        return;
    }
    const da::Service service = da::serviceGetMatchingService(matching);
    if (service == 0) {
        qCDebug(lcLibrary) << "IOServiceGetMatchingService returned IO_OBJECT_NULL.";
        return;
    }
    IsWholeMedia(service);
    // The service handle is held until the check is done; the early returns above have none to
    // give back.
    da::objectRelease(service);
}

bool IsWholeMedia(uint32_t service)
{
    namespace da = zem::diskarbitration;
    if (!da::objectConformsTo(service, da::MediaClass))
        return true;
    bool whole = false;
    if (!da::registryEntryGetBoolProperty(service, da::WholeKey, &whole)) {
        std::fputs("Could not retrieve Whole property\n", stderr);
        return false;
    }
    return true;
}
