/*
 * Gathers Qt messages into one process-wide list that every live capture shares, under one mutex.
 */
#include "tests/common/LogCapture.h"
#include <mutex>

namespace {
std::mutex g_mutex;
QStringList g_messages;
int g_depth = 0;

void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_messages.append(msg);
}
} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the outermost capture starts with an empty list; a nested one also sees what came
    // before it.
    if (g_depth++ == 0)
        g_messages.clear();
    m_previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    // Puts back the handler found at construction, so nested captures must end in reverse order.
    qInstallMessageHandler(m_previous);
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_depth;
}

QStringList LogCapture::messages() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_messages;
}

int LogCapture::count(const QString& text) const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (const QString& m : g_messages)
        if (m.contains(text))
            ++n;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_messages.clear();
}
