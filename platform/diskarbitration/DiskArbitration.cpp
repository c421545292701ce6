/*
 * Turns changes of a mount table into appeared and disappeared callbacks. A session keeps the
 * registered callbacks; scheduling it gives the current thread a watch that reads the table,
 * compares it with its last snapshot and calls back about the differences. Callbacks may be
 * registered before or after scheduling, since a late one is told separately about the disks
 * already present. The session's mutex guards the callback lists and the watch pointer, while the
 * snapshot belongs to the watch's thread alone. The creator and the scheduled thread each hold a
 * reference, and the last release deletes the session.
 */
#include "platform/diskarbitration/DiskArbitration.h"

#include "platform/diskarbitration/DiskNames.h"
#include "platform/diskarbitration/VolumeList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QThread>

#include <mutex>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zem {
namespace diskarbitration {

// Built on the stack for each callback call, so a callback that wants to keep the name must copy
// it.
struct Disk
{
    std::string bsdName;
};

namespace {

using AppearedEntry = std::pair<DiskAppearedCallback, void*>;
using DisappearedEntry = std::pair<DiskDisappearedCallback, void*>;

/** One disk as the table shows it: its BSD name and where it is mounted. */
struct DiskState
{
    std::string bsdName;
    QStringList mountPoints;

    // Mount points count too: a disk mounted in a second place is a changed disk, though its name
    // stays the same.
    bool operator==(const DiskState& other) const
    {
        return bsdName == other.bsdName && mountPoints == other.mountPoints;
    }
    bool operator!=(const DiskState& other) const { return !(*this == other); }
};

/** The disks of a table, by mount source. */
using DiskMap = std::map<QString, DiskState>;

// Groups the entries by source, so "/dev/sdb1" mounted at two places becomes one disk with two
// mount points.
DiskMap disksOf(const QByteArray& table)
{
    DiskMap disks;
    for (const MountEntry& entry : parseMountTable(table)) {
        if (!isDisk(entry))
            continue;
        DiskState& disk = disks[entry.source];
        disk.bsdName = bsdNameOf(entry);
        disk.mountPoints.append(QDir::cleanPath(entry.mountPoint));
    }
    // Sorted so that the same mounts listed in another order compare equal and raise no callbacks.
    for (auto& disk : disks)
        disk.second.mountPoints.sort();
    return disks;
}

/** The live sessions; reachable to the end of the process, as their run loops may be. */
struct SessionRegistry
{
    std::mutex mutex;
    std::set<Session*> sessions;
};

SessionRegistry& sessionRegistry()
{
    static SessionRegistry* const registry = new SessionRegistry;
    return *registry;
}

class TableWatch;

} // namespace

// The reference count starts at one for the creator. The mutex covers both callback lists and the
// watch pointer, because registration may happen on a thread other than the scheduled one.
struct Session
{
    std::atomic<int> references {1};
    std::mutex mutex;
    std::vector<AppearedEntry> appeared;
    std::vector<DisappearedEntry> disappeared;
    /** Set while the session is scheduled; lives on the scheduling thread. */
    TableWatch* watch = nullptr;
};

namespace {

/**
    Follows one mount table on the thread the session was scheduled on and
    tells the session's callbacks what changed. The first look finds every
    disk present as appeared.
*/
class TableWatch : public QObject
{
public:
    TableWatch(Session* session, const QString& table)
        : m_session(session)
        , m_table(table)
    {
    }

    // Child objects would go only in the QObject destructor, after this body has closed the
    // descriptor, so the notifier is deleted by hand.
    ~TableWatch() override
    {
        // The notifier goes before the descriptor it watches.
        delete m_notifier;
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void start()
    {
        if (m_table.startsWith(QLatin1String("/proc/"))) {
            // The kernel's table raises an exception event on every change of the mounts.
            m_fd = ::open(QFile::encodeName(m_table).constData(), O_RDONLY | O_CLOEXEC);
            // When the table cannot be opened there is no notifier, and the queued first look
            // below is the only one.
            if (m_fd >= 0) {
                m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
                QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { check(); });
            }
        } else if (!m_table.isEmpty()) {
            // A table file of our own: replaced whole (its folder changes) or written in place.
            auto* watcher = new QFileSystemWatcher(this);
            const QString folder = QFileInfo(m_table).absolutePath();
            if (QFileInfo(folder).isDir())
                watcher->addPath(folder);
            if (QFileInfo::exists(m_table))
                watcher->addPath(m_table);
            // The watcher drops a file that is removed or replaced, so the new file at the same
            // path has to be added again.
            QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this, watcher] {
                if (QFileInfo::exists(m_table) && !watcher->files().contains(m_table))
                    watcher->addPath(m_table);
                check();
            });
            QObject::connect(watcher, &QFileSystemWatcher::fileChanged, this, [this] { check(); });
        }
        // Queued, so the first callbacks come from the event loop and not from inside the
        // scheduling call.
        QMetaObject::invokeMethod(
            this, [this] { check(); }, Qt::QueuedConnection);
    }

    /** Tells one callback registered late about the disks present, at the next turn of the loop. */
    void announcePresent(DiskAppearedCallback callback, void* context)
    {
        // The queued call moves the work to the watch's thread, the only one that touches m_looked
        // and m_disks; they need no lock for that reason.
        QMetaObject::invokeMethod(
            this,
            [this, callback, context] {
                if (!m_looked)
                    return; // the first look tells every callback
                for (const auto& disk : m_disks) {
                    Disk record {disk.second.bsdName};
                    callback(&record, context);
                }
            },
            Qt::QueuedConnection);
    }

private:
    void check()
    {
        const DiskMap now = disksOf(readMountTable(m_table));
        m_looked = true;
        std::vector<std::string> gone;
        std::vector<std::string> come;
        // A disk whose mount points changed lands in both lists. If sdb1 moves from /media/a to
        // /media/b, its old state is gone and its new one has come, so callbacks hear
        // "disappeared" and then "appeared".
        for (const auto& disk : m_disks) {
            const auto it = now.find(disk.first);
            if (it == now.end() || it->second != disk.second)
                gone.push_back(disk.second.bsdName);
        }
        for (const auto& disk : now) {
            const auto it = m_disks.find(disk.first);
            if (it == m_disks.end() || it->second != disk.second)
                come.push_back(disk.second.bsdName);
        }
        // Stored before any callback runs, so a check started from within a callback compares with
        // the new state and does not report the same change twice.
        m_disks = now;
        if (gone.empty() && come.empty())
            return;

        std::vector<AppearedEntry> appeared;
        std::vector<DisappearedEntry> disappeared;
        {
            // The lists are copied and the lock is dropped before calling out: the mutex is not
            // recursive, and a callback may itself register another.
            std::lock_guard<std::mutex> lock(m_session->mutex);
            appeared = m_session->appeared;
            disappeared = m_session->disappeared;
        }
        for (const std::string& name : gone) {
            for (const DisappearedEntry& entry : disappeared) {
                Disk record {name};
                entry.first(&record, entry.second);
            }
        }
        for (const std::string& name : come) {
            for (const AppearedEntry& entry : appeared) {
                Disk record {name};
                entry.first(&record, entry.second);
            }
        }
    }

    Session* m_session;
    QString m_table;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_looked = false;
    DiskMap m_disks;
};

} // namespace

Session* sessionCreate()
{
    auto* session = new Session;
    SessionRegistry& registry = sessionRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.sessions.insert(session);
    return session;
}

void sessionRelease(Session* session)
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference; going
    // from 2 to 1 returns 2 and stops here.
    if (session == nullptr || session->references.fetch_sub(1) != 1)
        return;
    {
        SessionRegistry& registry = sessionRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.sessions.erase(session);
    }
    delete session;
}

void registerDiskAppearedCallback(Session* session, DiskAppearedCallback callback, void* context)
{
    if (session == nullptr || callback == nullptr)
        return;
    TableWatch* watch = nullptr;
    {
        // Adding the callback and reading the watch under one lock leaves no gap: without a watch
        // yet, the later first look finds the callback in the list.
        std::lock_guard<std::mutex> lock(session->mutex);
        session->appeared.emplace_back(callback, context);
        watch = session->watch;
    }
    if (watch != nullptr)
        watch->announcePresent(callback, context);
}

void registerDiskDisappearedCallback(Session* session, DiskDisappearedCallback callback, void* context)
{
    if (session == nullptr || callback == nullptr)
        return;
    std::lock_guard<std::mutex> lock(session->mutex);
    session->disappeared.emplace_back(callback, context);
}

void sessionScheduleWithCurrentRunLoop(Session* session)
{
    if (session == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        // A session has one watch at a time; scheduling it again while it is set changes nothing.
        if (session->watch != nullptr)
            return;
    }
    // This reference belongs to the thread and is given back in the finished handler below.
    session->references.fetch_add(1);
    auto* watch = new TableWatch(session, volumeSetup().mountTable);
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->watch = watch;
    }
    // The run loop ends with its thread, and with it the session's watch.
    QObject::connect(
        QThread::currentThread(), &QThread::finished, watch,
        [session, watch] {
            {
                // Cleared first, so later registrations no longer reach a watch about to be
                // deleted.
                std::lock_guard<std::mutex> lock(session->mutex);
                session->watch = nullptr;
            }
            // Qt still carries out deferred deletions after finished is emitted, although the
            // event loop has stopped. The watch's destructor does not use the session, which the
            // next line may delete.
            watch->deleteLater();
            sessionRelease(session);
        },
        Qt::DirectConnection);
    watch->start();
}

const char* diskGetBSDName(Disk* disk)
{
    // A share's record carries an empty name, which is reported as null.
    if (disk == nullptr || disk->bsdName.empty())
        return nullptr;
    return disk->bsdName.c_str();
}

std::size_t sessionCount()
{
    SessionRegistry& registry = sessionRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.sessions.size();
}

} // namespace diskarbitration
} // namespace zem
