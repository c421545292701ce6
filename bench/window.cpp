// The main window's cost as a DJ meets it: the whole program on the default skin, four decks
// loaded with generated tracks at +4 % with key lock, first with nothing playing, then with
// all four playing. For each: frames a second, the main thread's processor time per frame, and
// the time from a click (a real one, put into the X server) to the button's new look on the
// screen, read back from the server; beside each, its ratio to the window with nothing
// playing. Then the processor time of the audio thread (and of the program's other threads),
// beside the engine's render of the same four decks alone, measured in this process as the
// render benchmark measures it, and the audio thread's share with the decks paused beside its
// share with them playing. The window fills the screen. A fixed run, not a Google
// Benchmark loop.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_window [seconds, default 10]
//       [--renderer auto|software|opengl] [--direct-waveforms] [--resampling] [--clicks n]
//
// --renderer chooses as the user's setting does (auto: the program decides, as it does for a
// user who chose nothing; QT_QUICK_BACKEND, when set, wins as it does for the program);
// --direct-waveforms draws every waveform column every frame, as before the column cache;
// --resampling plays the decks at +4 % without key lock; --screenshot writes the window with
// the decks loaded and nothing playing, and ends. Run on a quiet share of the machine
// (taskset -c 0-3) and compare figures of one run.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "app/view/SceneGraphBackend.h"
#include "bench/support/FourDeckRender.h"
#include "bench/support/FreshUser.h"
#include "bench/support/GeneratedDeckTracks.h"
#include "bench/support/GuiThreadWatch.h"
#include "bench/support/ScreenClicker.h"
#include "browser/BrowserQmlTypes.h"
#include "controls/waveform/WaveformSampler.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "gui/GuiQmlTypes.h"
#include "gui/waveform/QmlWaveformWidget.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <juce_events/juce_events.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDecks = 4;
constexpr double kSampleRate = 44100.0;
constexpr double kTrackSeconds = 240.0;
constexpr double kSpeedPercent = 4.0;
/** The button clicked: deck 1's headphone cue, a toggle whose sound nobody hears here. */
const char* const kClickedButton = "mixer.channel1.pfl";

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

/** Processor seconds of each of this process's threads, by thread id, and their names. */
struct ThreadTimes
{
    std::map<int, double> seconds;
    std::map<int, std::string> names;

    static ThreadTimes take()
    {
        ThreadTimes times;
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) {
            std::ifstream stat(("/proc/self/task/" + task + "/schedstat").toStdString());
            double nanoseconds = 0.0;
            if (!(stat >> nanoseconds))
                continue;
            std::ifstream comm(("/proc/self/task/" + task + "/comm").toStdString());
            std::string name;
            std::getline(comm, name);
            times.seconds[task.toInt()] = nanoseconds * 1e-9;
            times.names[task.toInt()] = name;
        }
        return times;
    }
};

Property* property(StateMap* map, const QString& path)
{
    return map->getProperty(path.toUtf8().constData());
}

QString deckPath(int deck, const char* rest)
{
    return QStringLiteral("/Engine/Deck%1%2").arg(deck + 1).arg(QLatin1String(rest));
}

void setSwitch(StateMap* map, const QString& path, bool on)
{
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(property(map, path)->translator()))
        twoState->toggle(on);
}

/** The item of that object name in the visual tree under item (a repeater's items among them), or null. */
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item == nullptr || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

/** What one phase measured. */
struct Figures
{
    double seconds = 0.0;
    int frames = 0;
    double mainThreadSeconds = 0.0;
    std::vector<double> clicks;
    /** Processor seconds of every thread over the phase, by name (threads of one name summed). */
    std::map<std::string, double> threads;

    double framesPerSecond() const { return seconds > 0.0 ? frames / seconds : 0.0; }
    double msPerFrame() const { return frames > 0 ? 1e3 * mainThreadSeconds / frames : 0.0; }
    double threadShare(const std::string& name) const
    {
        const auto found = threads.find(name);
        return found != threads.end() && seconds > 0.0 ? found->second / seconds : 0.0;
    }
    double clickMedian() const { return percentile(0.5); }
    double clickWorst() const { return percentile(1.0); }
    double percentile(double p) const
    {
        if (clicks.empty())
            return -1.0;
        std::vector<double> sorted = clicks;
        std::sort(sorted.begin(), sorted.end());
        return sorted[size_t(std::lround(p * double(sorted.size() - 1)))];
    }
};

class WindowBench
{
public:
    WindowBench(PellorApp& app, double seconds, int clicks)
        : m_app(app)
        , m_seconds(seconds)
        , m_clicks(clicks)
    {
    }

    StateMap* map() const { return m_app.host()->stateMap().get(); }
    PellorDeclarativeView* view() const { return m_app.gui()->view(); }

    bool loadDecks(const std::vector<std::string>& tracks, bool keyLock)
    {
        setSwitch(map(), QStringLiteral("/GUI/MaximizedBrowser"), false);
        for (int d = 0; d < kDecks; ++d) {
            auto* name = qobject_cast<StringTranslator*>(property(map(), deckPath(d, "/Deck/TrackName"))->translator());
            if (name == nullptr)
                return false;
            name->setString(QString::fromStdString(tracks[size_t(d)]));
        }
        PellorScriptRoot* root = m_app.gui()->scriptRoot();
        const bool loaded = benchsupport::runUntil(
            [&] {
                for (int d = 0; d < kDecks; ++d) {
                    WaveformSampler* store = root->getSampler(d);
                    if (store == nullptr || !store->isReady() || store->getProcessedSamples() < 1.0
                        || store->getPhaseGridMarkers().empty())
                        return false;
                }
                return true;
            },
            180000);
        if (!loaded)
            return false;
        for (int d = 0; d < kDecks; ++d) {
            if (auto* speed =
                    qobject_cast<NormalizedFloatTranslator*>(property(map(), deckPath(d, "/Deck/Speed"))->translator()))
                speed->setUnnormalized(float(kSpeedPercent));
            setSwitch(map(), deckPath(d, "/Deck/KeyTempoLock"), keyLock);
        }
        return true;
    }

    void drawWaveformsDirectly()
    {
        for (QmlWaveformWidget* waveform : view()->rootObject()->findChildren<QmlWaveformWidget*>())
            waveform->setColumnCacheEnabled(false);
    }

    Figures phase(bool playing)
    {
        for (int d = 0; d < kDecks; ++d)
            setSwitch(map(), deckPath(d, "/Deck/Play"), playing);
        wait(2000);

        Figures figures;
        int frames = 0;
        const QMetaObject::Connection counting =
            QObject::connect(view()->quickWindow(), &QQuickWindow::afterRendering, [&frames] { ++frames; });
        const ThreadTimes before = ThreadTimes::take();
        const double mainBefore = threadSeconds();
        QElapsedTimer clock;
        clock.start();
        wait(int(m_seconds * 1000.0));
        figures.seconds = clock.nsecsElapsed() * 1e-9;
        figures.mainThreadSeconds = threadSeconds() - mainBefore;
        const ThreadTimes after = ThreadTimes::take();
        QObject::disconnect(counting);
        figures.frames = frames;
        for (const auto& [tid, seconds] : after.seconds) {
            const auto earlier = before.seconds.find(tid);
            figures.threads[after.names.at(tid)] += seconds - (earlier != before.seconds.end() ? earlier->second : 0.0);
        }
        figures.clicks = click();
        return figures;
    }

    /** Milliseconds from each press and each release on the button to its new look on the screen. */
    std::vector<double> click()
    {
        std::vector<double> times;
        QQuickItem* button = findItem(view()->rootObject(), QLatin1String(kClickedButton));
        if (button == nullptr || m_clicks <= 0) {
            std::fprintf(stderr, "the skin has no %s to click\n", kClickedButton);
            return times;
        }
        const QPointF topLeft = button->mapToScene(QPointF(0, 0));
        const QPointF bottomRight = button->mapToScene(QPointF(button->width(), button->height()));
        const QPoint first = view()->mapToGlobal(topLeft.toPoint());
        const QPoint last = view()->mapToGlobal(bottomRight.toPoint());
        const int x = first.x() + 2, y = first.y() + 2;
        const int width = std::max(1, last.x() - first.x() - 4), height = std::max(1, last.y() - first.y() - 4);

        std::atomic<bool> done {false};
        std::thread user([&] {
            benchsupport::ScreenClicker mouse;
            if (!mouse.isOpen()) {
                std::fprintf(stderr, "no X server with XTest to click in\n");
                done = true;
                return;
            }
            mouse.moveTo(x + width / 2, y + height / 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // An even number of clicks leaves the toggle as it was.
            for (int i = 0; i < 2 * ((m_clicks + 1) / 2); ++i) {
                for (bool press : {true, false}) {
                    const double ms = mouse.buttonAndWaitForChange(press, x, y, width, height, 2000);
                    times.push_back(ms);
                    std::this_thread::sleep_for(std::chrono::milliseconds(press ? 120 : 250));
                }
            }
            mouse.moveTo(0, 0);
            done = true;
        });
        benchsupport::runUntil([&] { return done.load(); }, 600000);
        user.join();
        return times;
    }

    /** Runs the event loop for that long, with no timer of its own waking the thread meanwhile. */
    static void wait(int milliseconds)
    {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

    /** The window as the screen shows it once the loaded decks settled, written as a PNG. */
    bool screenshot(const QString& file)
    {
        wait(3000);
        QWidget* window = m_app.gui();
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        std::vector<unsigned> pixels;
        std::thread user([&] {
            benchsupport::ScreenClicker screen;
            pixels = screen.grab(origin.x(), origin.y(), window->width(), window->height());
        });
        user.join();
        if (pixels.size() != size_t(window->width()) * size_t(window->height()))
            return false;
        QImage image(window->width(), window->height(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * size_t(image.width()),
                        size_t(image.width()) * 4);
        return image.save(file);
    }

    /** The program's audio block, as its host reports it. */
    int blockFrames() const
    {
        Property* sizes = property(map(), QStringLiteral("/Host/AudioDeviceBufferSizes"));
        const int frames =
            sizes != nullptr && sizes->translator() != nullptr ? sizes->translator()->string().toInt() : 0;
        return frames > 0 ? frames : 512;
    }

private:
    PellorApp& m_app;
    double m_seconds;
    int m_clicks;
};

/** Processor share of one core the engine's render of the four decks takes alone, blocks of
    blockFrames, as the render benchmark measures it: playing, or loaded and paused. */
double renderAlone(int blockFrames, bool keyLock, bool playing)
{
    benchsupport::FourDeckSet set;
    set.blockFrames = blockFrames;
    set.keyLockedDecks = keyLock ? kDecks : 0;
    set.pitch = 1.0 + kSpeedPercent / 100.0;
    set.pitchOthers = true;
    set.equalised = false;
    set.playing = playing;
    benchsupport::FourDeckRender engine(set);
    for (int i = 0; i < 100; ++i)
        engine.block();
    const double start = threadSeconds();
    int blocks = 0;
    while (threadSeconds() - start < 2.0) {
        engine.block();
        ++blocks;
    }
    const double perBlock = (threadSeconds() - start) / blocks;
    return perBlock / (blockFrames / kSampleRate);
}

void printRow(const char* label, double idle, double playing, const char* unit)
{
    std::printf("  %-34s %10.2f %10.2f %s   playing / idle %.2f\n", label, idle, playing, unit,
                idle > 0.0 ? playing / idle : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10.0;
    std::string renderer = "auto";
    bool direct = false;
    bool keyLock = true;
    int clicks = 10;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--renderer") == 0 && i + 1 < argc)
            renderer = argv[++i];
        else if (std::strcmp(argv[i], "--direct-waveforms") == 0)
            direct = true;
        else if (std::strcmp(argv[i], "--resampling") == 0)
            keyLock = false;
        else if (std::strcmp(argv[i], "--clicks") == 0 && i + 1 < argc)
            clicks = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (argv[i][0] != '-')
            seconds = std::atof(argv[i]);
        else {
            std::fprintf(stderr,
                         "usage: %s [seconds] [--renderer auto|software|opengl] [--direct-waveforms] [--resampling] "
                         "[--clicks n] [--screenshot file.png]\n",
                         argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_window measures a window on an X server: run it in one (xvfb-run -a)\n");
        return 2;
    }

    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    benchsupport::FreshUser user(QStringLiteral("window"));
    const QString trackFolder = user.home.path() + QStringLiteral("/Music");
    QDir().mkpath(trackFolder);
    std::vector<std::string> tracks;
    for (int d = 0; d < kDecks; ++d)
        tracks.push_back((trackFolder + QStringLiteral("/deck%1.wav").arg(d + 1)).toStdString());
    if (!benchsupport::writeDeckTracks(tracks, kTrackSeconds, kSampleRate)) {
        std::fprintf(stderr, "the tracks could not be written to %s\n", qPrintable(trackFolder));
        return 1;
    }

    qRegisterMetaType<Property*>("Property*");
    juce::initialiseJuce_GUI();
    auto* application = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QStringLiteral("Brixel"));
    QCoreApplication::setApplicationName(QStringLiteral("Zorvane"));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("ApplicationPath"), applicationFolder());
        if (renderer != "auto")
            settings.setValue(QLatin1String(Pellor::kSceneGraphBackendKey), QString::fromStdString(renderer));
        Pellor::applySceneGraphBackend(settings);
    }
    const QString backend =
        QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("opengl") : QQuickWindow::sceneGraphBackend();
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    auto* app = new PellorApp;
    app->initialize();

    WindowBench bench(*app, seconds, clicks);
    if (!benchsupport::runUntil(
            [&] {
                return bench.view() != nullptr && bench.view()->rootObject() != nullptr
                    && app->gui()->scriptRoot()->pellorReady();
            },
            120000)) {
        std::fprintf(stderr, "the skin did not load\n");
        return 1;
    }
    if (!bench.loadDecks(tracks, keyLock)) {
        std::fprintf(stderr, "the decks did not load\n");
        return 1;
    }
    if (direct)
        bench.drawWaveformsDirectly();
    // The whole screen, as a DJ has it (no window manager here to maximise it).
    if (QScreen* screen = app->gui()->screen())
        app->gui()->setGeometry(screen->availableGeometry());
    const QSize window = app->gui()->size();
    std::printf("window %dx%d, Qt Quick renderer %s, waveforms %s, four decks at +%.0f %% %s, %.0f s a phase\n",
                window.width(), window.height(), qPrintable(backend), direct ? "drawn whole" : "cached", kSpeedPercent,
                keyLock ? "key-locked" : "resampled", seconds);
    std::fflush(stdout);
    if (!screenshot.isEmpty())
        return bench.screenshot(screenshot) ? 0 : 1;

    const Figures idle = bench.phase(false);
    const Figures playing = bench.phase(true);
    for (int d = 0; d < kDecks; ++d)
        setSwitch(bench.map(), deckPath(d, "/Deck/Play"), false);
    const int blockFrames = bench.blockFrames();

    std::printf("\n  %-34s %10s %10s\n", "", "idle", "playing");
    printRow("frames a second", idle.framesPerSecond(), playing.framesPerSecond(), "");
    printRow("main thread per frame", idle.msPerFrame(), playing.msPerFrame(), "ms");
    printRow("main thread", 100.0 * idle.mainThreadSeconds / idle.seconds,
             100.0 * playing.mainThreadSeconds / playing.seconds, "% of a core");
    printRow("click to screen, median", idle.clickMedian(), playing.clickMedian(), "ms");
    printRow("click to screen, worst", idle.clickWorst(), playing.clickWorst(), "ms");
    std::printf("  (%zu and %zu press and release times; negative: never shown)\n", idle.clicks.size(),
                playing.clicks.size());
    std::printf("\nthreads while playing, %% of a core (idle beside):\n");
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto& [name, secs] : playing.threads)
        busiest.emplace_back(secs / playing.seconds, name);
    std::sort(busiest.rbegin(), busiest.rend());
    for (const auto& [share, name] : busiest)
        if (share >= 0.001)
            std::printf("  %-20s %6.2f %%   (%.2f %%)\n", name.c_str(), 100.0 * share, 100.0 * idle.threadShare(name));
    std::fflush(stdout);

    const double audio = playing.threadShare("Audio I/O");
    const double audioPaused = idle.threadShare("Audio I/O");
    const double render = renderAlone(blockFrames, keyLock, true);
    const double renderPaused = renderAlone(blockFrames, keyLock, false);
    std::printf("\naudio thread, four decks playing: %.2f %% of a core; the engine's render of the same decks alone "
                "(%d-frame blocks): %.2f %%; audio thread / render: %.2f (aim <= 1.3)\n",
                100.0 * audio, blockFrames, 100.0 * render, render > 0.0 ? audio / render : 0.0);
    std::printf("audio thread, four decks paused: %.2f %% of a core, %.2f of its share playing (aim <= 0.2); the "
                "render of the paused decks alone: %.2f %%, %.2f of theirs playing\n",
                100.0 * audioPaused, audio > 0.0 ? audioPaused / audio : 0.0, 100.0 * renderPaused,
                render > 0.0 ? renderPaused / render : 0.0);
    std::printf("aims: main thread per frame %.2f ms (<= 8), %.1f frames a second (>= 25), click median idle %.1f ms "
                "(<= 16), worst while playing %.1f ms (<= one frame, %.1f ms)\n",
                playing.msPerFrame(), playing.framesPerSecond(), idle.clickMedian(), playing.clickWorst(),
                playing.framesPerSecond() > 0.0 ? 1e3 / playing.framesPerSecond() : 0.0);
    std::fflush(stdout);

    delete app;
    delete application;
    juce::shutdownJuce_GUI();
    return 0;
}
