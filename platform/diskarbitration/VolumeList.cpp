/*
 * Finds the volumes a user can browse by combining a scan of the root folders with the mount
 * table. A setup names the roots, the table and the home folder; a process-wide store, guarded by
 * its mutex, holds a replacement setup when one was set. A VolumeList copies its setup, cleans the
 * roots and keeps the parsed mounts that lie below them, all in its constructor. Its mount data is
 * thus a snapshot, while the folders are scanned again on each call that lists them.
 */
#include "platform/diskarbitration/VolumeList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>
#include <algorithm>
#include <fstream>
#include <string>

namespace zem {
namespace diskarbitration {

namespace {

const char* const OriginalVolumeRoot = "/Volumes";
const std::size_t MaximumMountTableBytes = 16 * 1024 * 1024;

// The setup here counts only while injected is true; otherwise volumeSetup builds the system's.
struct SetupStore
{
    std::mutex mutex;
    bool injected = false;
    VolumeSetup setup;
};

SetupStore& setupStore()
{
    // Lives to the end of the process: pool threads may still ask while statics go.
    static SetupStore* const store = new SetupStore;
    return *store;
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// The mount table writes blanks, tabs, newlines and backslashes in paths as "\ooo".
// Paths are bytes (a FAT stick may be named in Latin-1): decoded with bad
// sequences replaced. False for a path holding a NUL, which no real path does.
bool unescapeMountField(const QByteArray& field, QString& text)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte: "\377" is 255. "\040" gives
        // 0, 4 * 8 and 0, which is 32, a blank. A backslash without three such digits after it is
        // kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && isOctalDigit(field[i + 2]) && isOctalDigit(field[i + 3])) {
            bytes += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            bytes += field[i];
        }
    }
    // The caller's text is left untouched in this case.
    if (bytes.contains('\0'))
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Splits the bytes from begin up to, but not including, end. A run of blanks counts as one
// separator, so no field is ever empty.
QList<QByteArray> fieldsOf(const QByteArray& bytes, int begin, int end)
{
    QList<QByteArray> fields;
    int at = begin;
    while (at < end) {
        while (at < end && isBlank(bytes[at]))
            ++at;
        if (at >= end)
            break;
        int fieldEnd = at;
        while (fieldEnd < end && !isBlank(bytes[fieldEnd]))
            ++fieldEnd;
        fields.append(bytes.mid(at, fieldEnd - at));
        at = fieldEnd;
    }
    return fields;
}

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(path);
}

void sortLongestFirst(QStringList& paths)
{
    // Stable, so paths of equal length keep their earlier order.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

// Strictly below and on a component border: "/media/me" is below "/media", but "/media" itself and
// "/media2" are not.
bool isBelow(const QString& path, const QString& folder)
{
    // "/" already ends in the separator, so the general test would look for a second slash.
    if (folder == QLatin1String("/"))
        return path.size() > 1 && path.startsWith(QLatin1Char('/'));
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

} // namespace

QStringList defaultVolumeRoots()
{
    QStringList roots {QString::fromLatin1(OriginalVolumeRoot)};
    QString user = QString::fromLocal8Bit(qgetenv("USER"));
    if (user.isEmpty())
        user = QString::fromLocal8Bit(qgetenv("LOGNAME"));
    if (user.isEmpty()) {
        // The last component of the home folder names the user where the environment does not.
        user = QFileInfo(QDir::homePath()).fileName();
    }
    // The name must be a single path component, as it is appended to a folder.
    if (!user.isEmpty() && !user.contains(QLatin1Char('/'))) {
        roots.append(QStringLiteral("/media/") + user);
        roots.append(QStringLiteral("/run/media/") + user);
    }
    roots.append(QStringLiteral("/media"));
    roots.append(QStringLiteral("/mnt"));
    return roots;
}

VolumeSetup systemVolumeSetup()
{
    VolumeSetup setup;
    setup.roots = defaultVolumeRoots();
    setup.mountTable = QStringLiteral("/proc/self/mountinfo");
    setup.home = QDir::homePath();
    setup.blockDevices = QStringLiteral("/sys/class/block");
    return setup;
}

VolumeSetup volumeSetup()
{
    SetupStore& store = setupStore();
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        if (store.injected)
            return store.setup;
    }
    // Built anew on each call and outside the lock, so it follows the current environment.
    return systemVolumeSetup();
}

void setVolumeSetup(const VolumeSetup& setup)
{
    SetupStore& store = setupStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.injected = true;
    store.setup = setup;
}

void resetVolumeSetup()
{
    SetupStore& store = setupStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.injected = false;
    store.setup = VolumeSetup();
}

ScopedVolumeSetup::ScopedVolumeSetup(const VolumeSetup& setup)
{
    SetupStore& store = setupStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // The flag is saved with the setup, so scopes can nest and the outermost one returns to the
    // system's setup if none was set before. Nested scopes must end in reverse order.
    m_hadPrevious = store.injected;
    m_previous = store.setup;
    store.injected = true;
    store.setup = setup;
}

ScopedVolumeSetup::~ScopedVolumeSetup()
{
    SetupStore& store = setupStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.injected = m_hadPrevious;
    store.setup = m_previous;
}

QList<MountEntry> parseMountTable(const QByteArray& bytes)
{
    QList<MountEntry> entries;
    int lineStart = 0;
    while (lineStart < bytes.size()) {
        // The last line may lack its newline; it then runs to the end of the bytes.
        int lineEnd = bytes.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = bytes.size();
        // Fields: id, parent id, device, root inside the file system, mount point,
        // options, optional fields, "-", type, source, super options; separated by
        // blanks, a blank inside a field always escaped.
        const QList<QByteArray> fields = fieldsOf(bytes, lineStart, lineEnd);
        MountEntry entry;
        // For example, "36 35 8:17 / /media/me/A\040B rw shared:1 - vfat /dev/sdb1 rw" gives id
        // 36, mount point "/media/me/A B", type "vfat" and source "/dev/sdb1".
        if (fields.size() >= 5 && unescapeMountField(fields[4], entry.mountPoint)) {
            bool isNumber = false;
            const int id = fields[0].toInt(&isNumber);
            entry.mountId = isNumber ? id : 0;
            // The number of optional fields varies, even down to none, so the separator is
            // searched for and not expected at a fixed index.
            for (int i = 5; i < fields.size(); ++i) {
                if (fields[i] != "-")
                    continue;
                if (i + 1 < fields.size())
                    unescapeMountField(fields[i + 1], entry.fileSystem);
                if (i + 2 < fields.size())
                    unescapeMountField(fields[i + 2], entry.source);
                break;
            }
            entries.append(entry);
        }
        lineStart = lineEnd + 1;
    }
    return entries;
}

QStringList mountPointsIn(const QByteArray& bytes)
{
    QStringList points;
    for (const MountEntry& entry : parseMountTable(bytes))
        points.append(entry.mountPoint);
    return points;
}

QByteArray readMountTable(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Read as a stream: the kernel's tables report no size. A table is a few
    // hundred lines; anything past the cap is not a mount table worth reading.
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    if (!in)
        return {};
    QByteArray bytes;
    char chunk[16384];
    // The cap is 1024 whole chunks, so reading full chunks stops exactly at it.
    while (std::size_t(bytes.size()) < MaximumMountTableBytes) {
        in.read(chunk, sizeof chunk);
        // The last, partly filled read also sets the stream's fail state, so the byte count
        // decides and not the stream. The read after it delivers nothing and ends the loop.
        if (in.gcount() <= 0)
            break;
        bytes.append(chunk, int(in.gcount()));
    }
    return bytes;
}

bool isNetworkFileSystem(const QString& fileSystem)
{
    // Compared whole and with case, so a type missing here is treated as local.
    static const char* const types[] = {"nfs", "nfs4",       "cifs",  "smb3",       "smbfs",       "sshfs",
                                        "9p",  "fuse.sshfs", "davfs", "fuse.davfs", "fuse.davfs2", "davfs2"};
    for (const char* type : types)
        if (fileSystem == QLatin1String(type))
            return true;
    return false;
}

VolumeList::VolumeList()
    : VolumeList(volumeSetup())
{
}

VolumeList::VolumeList(const VolumeSetup& setup)
    : m_setup(setup)
{
    // The roots must be complete before the mounts are read, because isBelowRoot tests against
    // them.
    for (const QString& root : setup.roots) {
        if (!QDir::isAbsolutePath(root))
            continue;
        const QString clean = cleanAbsolute(root);
        // Compared after cleaning, so "/mnt/" and "/mnt" count as one root.
        if (!m_roots.contains(clean))
            m_roots.append(clean);
    }
    // Longest first, so "/media/<user>" wins over "/media" when naming a volume.
    sortLongestFirst(m_roots);

    for (const MountEntry& entry : parseMountTable(readMountTable(setup.mountTable))) {
        if (!QDir::isAbsolutePath(entry.mountPoint))
            continue;
        MountEntry clean = entry;
        clean.mountPoint = cleanAbsolute(entry.mountPoint);
        if (isBelowRoot(clean.mountPoint))
            m_mounts.append(clean);
    }
}

QStringList VolumeList::mountedVolumes() const
{
    QStringList points;
    // Several mounts can share a mount point, one on top of the other; the path is listed once.
    for (const MountEntry& entry : m_mounts)
        if (!points.contains(entry.mountPoint))
            points.append(entry.mountPoint);
    sortLongestFirst(points);
    return points;
}

QStringList VolumeList::volumes() const
{
    QStringList result;
    if (QDir::isAbsolutePath(m_setup.home))
        result.append(cleanAbsolute(m_setup.home));
    // A home folder that lies directly inside a root is already first in the list and is not
    // repeated.
    for (const QString& volume : volumesInRoots())
        if (!result.contains(volume))
            result.append(volume);
    return result;
}

QStringList VolumeList::volumesInRoots() const
{
    QStringList result;
    // The roots in the order the setup gives them, not longest first.
    QStringList ordered;
    for (const QString& root : m_setup.roots)
        if (QDir::isAbsolutePath(root) && !ordered.contains(cleanAbsolute(root)))
            ordered.append(cleanAbsolute(root));
    for (const QString& root : ordered) {
        const QDir folder(root);
        const QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QString& name : names) {
            // A root of "/" would otherwise give "//name", which matches no clean path.
            const QString path = root == QLatin1String("/") ? root + name : root + QLatin1Char('/') + name;
            // With both "/media" and "/media/me" as roots, the scan of "/media" finds "me", which
            // is a root and no volume.
            if (!m_roots.contains(path) && !result.contains(path))
                result.append(path);
        }
    }
    // Adds mounts deeper than the scan looks: with the root "/mnt", a mount at "/mnt/a/b" is found
    // only here. A mount on a root that lies inside another root is in m_mounts too, hence the
    // same root test.
    for (const MountEntry& entry : m_mounts)
        if (!m_roots.contains(entry.mountPoint) && !result.contains(entry.mountPoint))
            result.append(entry.mountPoint);
    return result;
}

bool VolumeList::isBelowRoot(const QString& path) const
{
    for (const QString& root : m_roots)
        if (isBelow(path, root))
            return true;
    return false;
}

} // namespace diskarbitration
} // namespace zem
