/*
 * Opens and writes a text log that several devices share. A mutex-guarded registry, one per
 * process, maps each cleaned path to a weak reference, so open() hands out the live log while
 * somebody holds it and creates a new one otherwise. The registry never keeps a log alive; it only
 * remembers which paths were already started.
 */
#include "controllers/devices/MIDIActionsLog.h"
#include "controllers/devices/ControllersLog.h"

#include <QDir>
#include <QLoggingCategory>

#include <map>
#include <set>

namespace {

/** The logs open now, and every path started in this run. */
struct MidiActionsLogRegistry
{
    std::mutex mutex;
    std::map<QString, std::weak_ptr<MIDIActionsLog>> open;
    std::set<QString> started;
};

MidiActionsLogRegistry& midiActionsLogRegistry()
{
    static MidiActionsLogRegistry registry;
    return registry;
}

} // namespace

MIDIActionsLog::MIDIActionsLog(const QString& path)
    : m_file(path)
{
}

MIDIActionsLog::~MIDIActionsLog() = default;

std::shared_ptr<MIDIActionsLog> MIDIActionsLog::open(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(QLatin1String(kFileName)));
    MidiActionsLogRegistry& registry = midiActionsLogRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // For an unknown path operator[] adds an empty entry, whose lock() gives null just as a
    // released log does, so both cases go on to open the file.
    if (std::shared_ptr<MIDIActionsLog> log = registry.open[path].lock())
        return log;
    std::shared_ptr<MIDIActionsLog> log(new MIDIActionsLog(path));
    // Only the run's first opening starts the file afresh.
    const bool first = registry.started.count(path) == 0;
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Text | (first ? QIODevice::Truncate : QIODevice::Append);
    if (!log->m_file.open(mode)) {
        qCWarning(lcControllers) << "Cannot open" << path << ":" << log->m_file.errorString();
        return nullptr;
    }
    // Recorded only after a successful open, so a failed first try still leaves the next one to
    // truncate.
    registry.started.insert(path);
    registry.open[path] = log;
    return log;
}

void MIDIActionsLog::writeLine(const QString& text)
{
    QByteArray line = text.toUtf8();
    line.append('\n');
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file.write(line);
    m_file.flush();
}
