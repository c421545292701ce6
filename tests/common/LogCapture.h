#pragma once
// Collects Qt log messages while in scope, so tests can check what was reported.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /** Every message received so far, in order. */
    QStringList messages() const;
    /** Number of messages containing the given text. */
    int count(const QString& text) const;
    /** True when a message contains the given text. */
    bool contains(const QString& text) const { return count(text) > 0; }
    void clear();

private:
    QtMessageHandler m_previous;
};
