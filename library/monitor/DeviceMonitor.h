#pragma once
#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>

namespace zem {
namespace diskarbitration {
struct Disk;
} // namespace diskarbitration
} // namespace zem

/**
    Turns volumes being mounted and unmounted into deviceStatusChanged. Its
    status type is the one every provider change report carries.

    Once registered, disk notifications run on the registering thread, from its
    event loop: a disk that appears is looked up among the mounted volumes by
    its BSD name, and each volume mounted from it is reported (status 1) with
    its mount point, as it is on disk; a recorded disk that goes is reported
    gone (status 2) with the same mount point. Volumes on file servers are
    never reported. The table of recorded disks belongs to that one thread.
*/
class DeviceMonitor : public QObject
{
    Q_OBJECT

public:
    enum eStatus : int
    {
        Mounted = 1,
        Unmounted = 2,
        LocationChanged = 3,
        ChildrenFound = 4
    };

    explicit DeviceMonitor(QObject* parent = nullptr);
    ~DeviceMonitor() override;

    /** The process's monitor, made on first use. */
    static DeviceMonitor* getInstance();

    /**
        Starts the disk notifications on the calling thread, which needs a running
        event loop; call it once. The window id is not used. Always true.
    */
    bool doRegisterForDevNotification(int windowId);

    /** Reports "/Volumes/" + the volume's name (UTF-8) with status; nothing for a null or empty name. */
    void sentNotification(const char* volumeName, int status);
    /** Reports mountPoint with status; nothing for an empty mount point. */
    void sentNotification(const QString& mountPoint, int status);

    /** A disk appeared: reports the volumes mounted from it. */
    static void hello_disk(zem::diskarbitration::Disk* disk, void* context);
    /** A disk disappeared: reports its recorded volume gone. */
    static void goodbye_disk(zem::diskarbitration::Disk* disk, void* context);

    /** The recorded disks: BSD name to the mount point of the volume reported from it. */
    static QMap<QByteArray, QString> volumeNamesByDevice();

signals:
    void deviceStatusChanged(int status, QString mountPoint);
};

Q_DECLARE_METATYPE(DeviceMonitor::eStatus)

/** Diagnostics: looks the device of a BSD name up in the registry and checks whether it is whole media. */
void GetAdditionalVolumeInfo(const char* bsdName);
/** False, with a line on the standard error stream, for a media entry without its "Whole" property; else true. */
bool IsWholeMedia(uint32_t service);
