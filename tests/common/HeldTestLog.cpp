/*
 * Sits between Qt's logging and stderr: the message handler queues debug and info lines while a
 * test runs and writes the rest at once. A gtest listener marks where each test starts and ends,
 * and prints the queue when the test failed. Both sides share the queue and its flags under one
 * mutex, since messages may come from other threads.
 */
#include "tests/common/HeldTestLog.h"

#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

namespace testsupport {

namespace {

std::mutex g_heldMutex;
std::deque<std::string> g_held;
bool g_inTest = false;
int g_dropped = 0;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::string line = qFormatLogMessage(type, context, message).toStdString();
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        if (g_inTest && (type == QtDebugMsg || type == QtInfoMsg)) {
            g_held.push_back(line);
            if (int(g_held.size()) > kHeldLines) {
                g_held.pop_front();
                ++g_dropped;
            }
            return;
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    if (type == QtFatalMsg)
        std::abort();
}

class HeldLogPrinter : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        g_held.clear();
        g_dropped = 0;
        g_inTest = true;
    }

    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        g_inTest = false;
        if (test.result()->Failed() && !g_held.empty()) {
            std::fprintf(stderr, "---- log of %s.%s%s ----\n", test.test_suite_name(), test.name(),
                         g_dropped > 0 ? (", last " + std::to_string(kHeldLines) + " lines").c_str() : "");
            for (const std::string& line : g_held)
                std::fprintf(stderr, "%s\n", line.c_str());
            std::fprintf(stderr, "---- end of log ----\n");
        }
        g_held.clear();
    }
};

} // namespace

// gtest owns the appended listener and deletes it, so it is not freed here.
void holdLogUntilFailure()
{
    qInstallMessageHandler(holdMessage);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HeldLogPrinter);
}

} // namespace testsupport
