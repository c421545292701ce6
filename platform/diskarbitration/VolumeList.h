#pragma once
// The one list of mounted volumes the whole program shows and searches, and
// the reader of the system's mount table behind it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zem {
namespace diskarbitration {

/** One line of a mount table in the format of /proc/self/mountinfo. */
struct MountEntry
{
    /** The mount's unique number (first field). */
    int mountId = 0;
    /** Where it is mounted, octal escapes decoded, bad UTF-8 replaced by U+FFFD. */
    QString mountPoint;
    /** The file system type ("vfat", "nfs4", "fuse.sshfs"); empty when the line has none. */
    QString fileSystem;
    /** The mount source as the table gives it ("/dev/sdb1", "server:/export"). */
    QString source;
};

/** Where volumes are looked for. Every field can be replaced, so tests run on folders of their own. */
struct VolumeSetup
{
    /** Folders whose sub-folders, and the mount points below them, are volumes. */
    QStringList roots;
    /** A file in the format of /proc/self/mountinfo; empty: no table. */
    QString mountTable;
    /** The folder that leads the list (the user's home); empty: none. */
    QString home;
    /** The folder of block devices ("/sys/class/block"). */
    QString blockDevices;
};

/** The system's volume roots: "/Volumes", "/media/<user>", "/run/media/<user>", "/media", "/mnt". */
QStringList defaultVolumeRoots();
/** The system's setup: the default roots, "/proc/self/mountinfo", the home folder, "/sys/class/block". */
VolumeSetup systemVolumeSetup();
/** The setup in use: the one set with setVolumeSetup, else the system's. Safe from any thread. */
VolumeSetup volumeSetup();
/** Makes setup the one in use (tests); resetVolumeSetup returns to the system's. */
void setVolumeSetup(const VolumeSetup& setup);
void resetVolumeSetup();

/** Uses a setup for the lifetime of the object, then the previous one again. */
class ScopedVolumeSetup
{
public:
    explicit ScopedVolumeSetup(const VolumeSetup& setup);
    ~ScopedVolumeSetup();
    ScopedVolumeSetup(const ScopedVolumeSetup&) = delete;
    ScopedVolumeSetup& operator=(const ScopedVolumeSetup&) = delete;

private:
    VolumeSetup m_previous;
    bool m_hadPrevious;
};

/**
    The lines of a mount table's bytes, in order. A line needs its fifth field
    (the mount point); one whose mount point holds a NUL is left out. The
    fields after the " - " separator are read when present.
*/
QList<MountEntry> parseMountTable(const QByteArray& bytes);
/** The mount points of parseMountTable, in order. */
QStringList mountPointsIn(const QByteArray& bytes);
/** The bytes of a mount table file (at most 16 MiB); empty when it cannot be read. */
QByteArray readMountTable(const QString& path);
/** Whether a file system of this type lives on a file server (nfs, cifs, smb3, sshfs, 9p, davfs). */
bool isNetworkFileSystem(const QString& fileSystem);

/**
    The mounted volumes of one setup, read when the list is made.

    volumes() is what a user browses: the home folder first (the start-up disk
    of the original system, so a DJ's own files stay reachable), then the
    folders directly inside each root (in the roots' order, by name within a
    root, hidden ones left out, a folder that is itself a root left out), then
    the mount points below a root that the mount table lists and the folder
    scan did not find, in table order. Every path appears once, absolute and
    clean, as it is on disk (/media/me/Backup).
*/
class VolumeList
{
public:
    /** The volumes of the setup in use. */
    VolumeList();
    explicit VolumeList(const VolumeSetup& setup);

    const VolumeSetup& setup() const { return m_setup; }
    /** The roots, absolute and clean, without duplicates, longest first. */
    const QStringList& roots() const { return m_roots; }
    /** The mount-table entries whose mount point lies below a root, in table order. */
    const QList<MountEntry>& mountsBelowRoots() const { return m_mounts; }
    /** The mount points of mountsBelowRoots, without duplicates, longest first. */
    QStringList mountedVolumes() const;
    /** The browsable volumes, as described above. */
    QStringList volumes() const;
    /** The volumes without the home folder: the folders in the roots and the mount points below them. */
    QStringList volumesInRoots() const;
    /** Whether path lies strictly below one of the roots. */
    bool isBelowRoot(const QString& path) const;

private:
    VolumeSetup m_setup;
    QStringList m_roots;
    QList<MountEntry> m_mounts;
};

} // namespace diskarbitration
} // namespace zem
