#pragma once
// The one action log of a run that every MIDI device writes its button and switch actions to.
#include <QFile>
#include <QString>

#include <memory>
#include <mutex>

/**
    "MIDIActions.log" of one run, shared by every MIDI device that writes it.

    The first device of the run to open the log starts the file afresh; every later one,
    also after all earlier ones let it go, appends to it, so that devices never overwrite
    each other's lines. Lines are written whole and flushed under the log's lock, from
    any thread. Devices hold it by shared_ptr; the file closes with the last holder.
*/
class MIDIActionsLog
{
public:
    static constexpr const char* kFileName = "MIDIActions.log";

    /** The run's log in folder; null when it cannot be opened (reported once per call). */
    static std::shared_ptr<MIDIActionsLog> open(const QString& folder);

    ~MIDIActionsLog();
    MIDIActionsLog(const MIDIActionsLog&) = delete;
    MIDIActionsLog& operator=(const MIDIActionsLog&) = delete;

    /** Appends text and a line feed as UTF-8 and flushes. */
    void writeLine(const QString& text);
    /** The log's file path. */
    QString path() const { return m_file.fileName(); }

private:
    explicit MIDIActionsLog(const QString& path);

    std::mutex m_mutex;
    QFile m_file;
};
