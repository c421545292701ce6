// The quit signals: the first asks to quit through the event loop; a second within the grace
// period is swallowed; a second after it, or a third, ends the process at once from the
// handler, even while the main thread is stuck in a teardown that never ends.
#include "app/QuitSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <pthread.h>

namespace QuitSignalsTest_cpp {

struct SignalsCase
{
    const char* what;
    std::vector<int> sent;
    int graceMs;
    /** The process's exit code, or -1 when it lives on. */
    int exitCode;
};

class QuitSignalsTest : public ::testing::TestWithParam<SignalsCase>
{
protected:
    void TearDown() override { QuitSignals::setGracePeriodMs(QuitSignals::kGracePeriodMs); }
};

INSTANTIATE_TEST_SUITE_P(
    Cases, QuitSignalsTest,
    ::testing::Values(SignalsCase {"OneSignal", {SIGTERM}, 60000, -1},
                      SignalsCase {"ASecondWithinTheGracePeriod", {SIGINT, SIGINT}, 60000, -1},
                      SignalsCase {"ASecondAfterTheGracePeriod", {SIGTERM, SIGHUP}, 0, 128 + SIGHUP},
                      SignalsCase {"AThirdWithinTheGracePeriod", {SIGINT, SIGTERM, SIGINT}, 60000, 128 + SIGINT}),
    [](const ::testing::TestParamInfo<SignalsCase>& info) { return std::string(info.param.what); });

TEST_P(QuitSignalsTest, TheSignalsEitherAskToQuitOrEndTheProgramAtOnce)
{
    const SignalsCase& c = GetParam();
    if (c.exitCode >= 0) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The main thread is stuck (a teardown that hangs): the event loop never reads the pipe again.
        EXPECT_EXIT(
            {
                QuitSignals::setGracePeriodMs(c.graceMs);
                QuitSignals quitSignals;
                quitSignals.listen();
                for (int signal : c.sent)
                    std::raise(signal);
                // A teardown that never ends, as far as the signals know: an end here is a failure.
                std::this_thread::sleep_for(std::chrono::seconds(30));
                std::exit(0);
            },
            ::testing::ExitedWithCode(c.exitCode), "quitting at once on a further signal");
        return;
    }
    QuitSignals::setGracePeriodMs(c.graceMs);
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.isCatching());
    std::vector<int> asked;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&asked](int signal) { asked.push_back(signal); });
    for (int signal : c.sent)
        std::raise(signal);
    quitSignals.listen();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (quitSignals.signalsReceived() < int(c.sent.size()) && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(quitSignals.signalsReceived(), int(c.sent.size()));
    EXPECT_EQ(asked, std::vector<int> {c.sent.front()});
}

// Two signals at once, as a logout sends SIGTERM and SIGHUP: each handled on a thread of its
// own, the second one wholly while the first is between reading the clock and going on.
std::atomic<bool> s_firstReadsTheClock {false};
std::atomic<bool> s_secondHandled {false};
thread_local bool t_handlesTheFirst = false;

long long clockHoldingTheFirstSignal()
{
    if (t_handlesTheFirst && !s_secondHandled.load()) {
        s_firstReadsTheClock.store(true);
        while (!s_secondHandled.load()) {}
    }
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST(QuitSignalsAtOnce, ASecondSignalHandledOnAnotherThreadWhileTheFirstIsHandledIsSwallowed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QuitSignals::setGracePeriodMs(60000);
            QuitSignals::setClock(&clockHoldingTheFirstSignal);
            QuitSignals quitSignals;
            std::thread second([] {
                while (!s_firstReadsTheClock.load()) {}
                pthread_kill(pthread_self(), SIGHUP);
                s_secondHandled.store(true);
            });
            t_handlesTheFirst = true;
            pthread_kill(pthread_self(), SIGTERM);
            t_handlesTheFirst = false;
            second.join();
            // Both handled, the program lives on to save and quit: the end the first asked for.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "signal 15 ignored: already quitting");
}

} // namespace QuitSignalsTest_cpp
