#pragma once
// Collects Qt log messages with their type while in scope: the library's tests check that
// bad input gives exactly one critical line, and that constraint failures give none.
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <mutex>

namespace librarytest {

class TypedLogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString text;
    };

    TypedLogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&TypedLogCapture::handler);
    }
    ~TypedLogCapture() { qInstallMessageHandler(m_previous); }
    TypedLogCapture(const TypedLogCapture&) = delete;
    TypedLogCapture& operator=(const TypedLogCapture&) = delete;

    QVector<Line> all() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        // A copy of its own, made under the lock: a shared one would be copied again, unlocked,
        // by the caller's loop while other threads still log.
        QVector<Line> copy = lines();
        copy.detach();
        return copy;
    }
    /** Messages of the type (critical and worse when type is QtCriticalMsg). */
    QStringList of(QtMsgType type) const
    {
        QStringList result;
        for (const Line& line : all())
            if (line.type == type || (type == QtCriticalMsg && line.type == QtFatalMsg))
                result.append(line.text);
        return result;
    }
    QStringList critical() const { return of(QtCriticalMsg); }
    /** Warnings and critical lines: what a quiet operation must not write. */
    QStringList problems() const
    {
        QStringList result;
        for (const Line& line : all())
            if (line.type == QtWarningMsg || line.type == QtCriticalMsg || line.type == QtFatalMsg)
                result.append(line.text);
        return result;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QVector<Line>& lines()
    {
        static QVector<Line> l;
        return l;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().append({type, text});
    }

    QtMessageHandler m_previous;
};

} // namespace librarytest
