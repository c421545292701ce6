// How long the program takes to show a usable window: from the start of a fresh process to
// the first frame of the main view on the default skin, on a warm second start (the user's
// folder made by an earlier start, the files in the cache). Against the same program loading
// a skin whose main.qml holds one empty rectangle, which leaves everything but the skin's
// own cost, in the same run. Each iteration starts this program anew, which builds the
// whole program in its own process as the program's entry does and reports its first frame
// through a pipe before it quits. Run it in an X server (xvfb-run) with
// QT_QUICK_BACKEND=software; without a display the processes draw offscreen.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/keyboard/KeyboardHandler.h"
#include "app/qml/PatchQml.h"
#include "app/splash/ProgramVersion.h"
#include "app/view/PellorDeclarativeView.h"
#include "bench/support/RatioReporter.h"
#include "browser/BrowserQmlTypes.h"
#include "foundation/state/Property.h"
#include "gui/GuiQmlTypes.h"

#include <juce_events/juce_events.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* const kChildOption = "--startup-child";

// ---------------------------------------------------------------------------------------
// The started process

/** Notes the first paint of the main view with the skin's root, and once that frame is on
    the screen says so through the pipe and quits. */
class FirstFrameWatch : public QObject
{
public:
    explicit FirstFrameWatch(int pipe)
        : m_pipe(pipe)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* view = qobject_cast<PellorDeclarativeView*>(watched);
        if (view == nullptr || m_reported)
            return false;
        // The view paints the image its scene was rendered into: once it has the skin's root,
        // that is the skin's first frame.
        if (event->type() == QEvent::Paint && view->rootObject() != nullptr && view->status() == QQuickWidget::Ready) {
            m_reported = true;
            // After this paint has reached the window.
            QTimer::singleShot(0, this, [this] {
                const char done = 1;
                if (write(m_pipe, &done, 1) != 1)
                    std::perror("startup bench: pipe");
                close(m_pipe);
                // The frame may come while the start-up still runs its own event loops: the
                // quit waits for the program's.
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            });
        }
        return false;
    }

private:
    int m_pipe;
    bool m_reported = false;
};

/** The program's start as its entry makes it, up to the first frame, then its normal end
    (which keeps what a second start finds). */
int runStartedProgram(int argc, char** argv, int pipe)
{
    qRegisterMetaType<Property*>("Property*");
    Pellor::KeyboardHandler::installMacApp();
    juce::initialiseJuce_GUI();
    auto* application = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QStringLiteral("Brixel"));
    QCoreApplication::setApplicationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationVersion(Pellor::programVersion());
    QSettings().setValue(QStringLiteral("ApplicationPath"), applicationFolder());

    FirstFrameWatch watch(pipe);
    application->installEventFilter(&watch);
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    auto* app = new PellorApp;
    app->initialize();
    const int result = QApplication::exec();
    application->removeEventFilter(&watch);
    delete app;
    delete application;
    juce::shutdownJuce_GUI();
    return result;
}

// ---------------------------------------------------------------------------------------
// The bench

std::string g_self;
QString g_emptySkin;

/** Seconds from starting the program (on the given skin folder, or the built-in skin for an
    empty one) to its first frame; negative when it never showed one. */
double secondsToFirstFrame(const QString& skinFolder)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1.0;
    std::vector<std::string> arguments = {g_self, kChildOption, std::to_string(ends[1]), "-d0"};
    if (!skinFolder.isEmpty()) {
        arguments.push_back("-skindir");
        arguments.push_back(skinFolder.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        return -1.0;
    }
    pollfd wait {ends[0], POLLIN, 0};
    char done = 0;
    const bool shown = poll(&wait, 1, 120000) == 1 && read(ends[0], &done, 1) == 1;
    const auto firstFrame = std::chrono::steady_clock::now();
    close(ends[0]);
    if (!shown)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return shown ? std::chrono::duration<double>(firstFrame - started).count() : -1.0;
}

void startUp(benchmark::State& state, const QString& skinFolder)
{
    // The first start makes the user's folder; the ones measured find it.
    if (secondsToFirstFrame(skinFolder) < 0.0) {
        state.SkipWithError("the program showed no frame");
        return;
    }
    for (auto _ : state) {
        const double seconds = secondsToFirstFrame(skinFolder);
        if (seconds < 0.0) {
            state.SkipWithError("the program showed no frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_StartDefaultSkin(benchmark::State& state)
{
    startUp(state, QString());
}
void BM_StartEmptySkin(benchmark::State& state)
{
    startUp(state, g_emptySkin);
}
BENCHMARK(BM_StartDefaultSkin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_StartEmptySkin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], kChildOption) == 0) {
        const int pipe = std::atoi(argv[2]);
        // The program sees its own options only.
        std::vector<char*> rest = {argv[0]};
        for (int i = 3; i < argc; ++i)
            rest.push_back(argv[i]);
        int count = int(rest.size());
        rest.push_back(nullptr);
        return runStartedProgram(count, rest.data(), pipe);
    }

    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return 1;
    g_self.assign(self, size_t(length));

    // A user of their own, shared by every start; no desktop session to reach.
    QTemporaryDir home;
    QTemporaryDir skins;
    if (!home.isValid() || !skins.isValid())
        return 1;
    setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        unsetenv(name);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    if (getenv("DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 0);

    g_emptySkin = skins.path() + QStringLiteral("/Empty");
    QDir().mkpath(g_emptySkin);
    QFile empty(g_emptySkin + QStringLiteral("/main.qml"));
    if (!empty.open(QIODevice::WriteOnly)
        || empty.write("import QtQuick 2.0\nRectangle { width: 1280; height: 800; color: \"black\" }\n") <= 0)
        return 1;
    empty.close();

    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter(
        {{"BM_StartDefaultSkin/iterations:8/manual_time", "BM_StartEmptySkin/iterations:8/manual_time",
          "warm start, default skin / empty skin"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
