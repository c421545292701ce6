// Resident memory under a DJ's hands: four generated tracks playing on four decks while the
// controls are changed at random through the property tree, 25 times a second, as the skin and
// the controllers change them: quick cues set and jumped to, loops, effect choices and knobs,
// snapshots learnt and recalled, faders, equalisers, the crossfader and the pitch. Prints the
// resident set and the allocator's figures after a warm-up, every minute (every ten seconds in
// runs of five minutes or less) and at the end, with the growth since the warm-up (aim: at
// most 1 MB in 30 minutes). A fixed run, not a Google Benchmark loop: the figure is the memory
// after a given time.
//
//   bench/bench_control_soak [seconds, default 60] [--warmup seconds] [--seed n]
//                            [--only kind,kind...] [--program] [--keep] [--list]
//
// By default the engine root alone, rendered in real time by a thread of this program as the
// device host would; --program builds the whole program with its window and output device
// instead (run it in an X server: xvfb-run -a). --only keeps the named kinds of change ("none"
// keeps the decks playing untouched), to narrow a growth down; --keep ends without the
// teardown, so that a heap profiler's leak report lists everything held at the end (two runs
// of different lengths, compared, show what grows); --list prints every listed property below
// /Engine and ends.
#include "app/PellorApp.h"
#include "app/engine/PellorEngine.h"
#include "app/qml/PatchQml.h"
#include "bench/support/FreshUser.h"
#include "bench/support/GeneratedDeckTracks.h"
#include "browser/BrowserQmlTypes.h"
#include "devices/host/zemHost.h"
#include "gui/GuiQmlTypes.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/waveform/WaveformViewControl.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/Property.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <juce_events/juce_events.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 44100.0;
constexpr int kBlockFrames = 512;
constexpr int kDecks = 4;
constexpr int kActionIntervalMs = 40;
// Long enough that a deck seldom reaches its end between two jumps.
constexpr double kTrackSeconds = 180.0;
// How long a measurement waits after the effect slots were emptied: the replaced units are
// released at the engine's idle ticks.
constexpr double kSettleSeconds = 2.0;

/** The resident set in bytes, from /proc/self/statm. */
long long residentBytes()
{
    long long pages = 0;
    long long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

double megabytes(long long bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

/** The resident set and what the C library's allocator holds at one moment. */
struct Sample
{
    long long resident = 0;
    long long inUse = 0;
    long long freeKept = 0;

    static Sample take()
    {
        const struct mallinfo2 info = mallinfo2();
        return {residentBytes(), (long long)(info.uordblks + info.hblkhd), (long long)(info.fordblks)};
    }
    /** The figures, with the growth since since when given. */
    std::string text(const Sample* since) const
    {
        char line[200];
        if (since == nullptr)
            std::snprintf(line, sizeof line, "resident %.1f MB; heap in use %.1f MB, free but kept %.1f MB",
                          megabytes(resident), megabytes(inUse), megabytes(freeKept));
        else
            std::snprintf(line, sizeof line,
                          "resident %.1f MB (%+.2f MB); heap in use %.1f MB (%+.2f MB), free but kept %.1f MB",
                          megabytes(resident), megabytes(resident - since->resident), megabytes(inUse),
                          megabytes(inUse - since->inUse), megabytes(freeKept));
        return line;
    }
};

/** The host's side of the audio: a block per block period on a thread marked real-time. */
class AudioThread
{
public:
    explicit AudioThread(PellorEngine* engine)
        : m_engine(engine)
    {
        m_thread = std::thread([this] { _run(); });
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    long long blocks() const { return m_blocks.load(); }
    /** Blocks that began more than a period late (the render fell behind real time). */
    long long lateBlocks() const { return m_late.load(); }

private:
    void _run()
    {
        zem::thread::RealTimeThread::Scope realTime;
        std::vector<float> channels[4];
        for (std::vector<float>& channel : channels)
            channel.assign(kBlockFrames, 0.0f);
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlockFrames / kSampleRate));
        Clock::time_point deadline = Clock::now();
        while (!m_stop.load()) {
            deadline += period;
            const Clock::time_point now = Clock::now();
            if (deadline + period < now) {
                m_late.fetch_add(1);
                deadline = now;
            }
            std::this_thread::sleep_until(deadline);
            float* master[2] = {channels[0].data(), channels[1].data()};
            float* cue[2] = {channels[2].data(), channels[3].data()};
            float* deckOutputs[8] = {};
            float* deckInputs[8] = {};
            const float* deviceInputs[8] = {};
            m_engine->audio(master, deckOutputs, cue, deckInputs, deviceInputs, kBlockFrames);
            m_blocks.fetch_add(1);
        }
    }

    PellorEngine* m_engine;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::atomic<long long> m_blocks {0};
    std::atomic<long long> m_late {0};
};

void listTree(StateMap* map, const std::string& node)
{
    Property* children = map->getProperty((node + "/children").c_str());
    auto* list = children != nullptr ? dynamic_cast<ChildListTranslator*>(children->translator()) : nullptr;
    if (list == nullptr)
        return;
    for (const QString& child : list->children()) {
        const std::string path = node + "/" + child.toStdString();
        Property* property = map->getProperty(path.c_str());
        Translator* translator = property != nullptr ? property->translator() : nullptr;
        std::printf("%s%s\n", path.c_str(),
                    translator != nullptr ? (" = " + translator->string().toStdString()).c_str() : "");
        listTree(map, path);
    }
}

/** What the controls are changed on: the property tree of a running engine. */
class Subject
{
public:
    virtual ~Subject() = default;
    virtual StateMap* map() const = 0;
    /** Starts the audio, once the tracks are loading. */
    virtual void startAudio() {}
    /** A line on the audio rendered, for the closing report. */
    virtual std::string audioSummary() const { return "audio: rendered by the program's output device"; }

    Property* property(const std::string& path) const { return map()->getProperty(path.c_str()); }
};

/** The engine root as the program assembles it, without a sound card: the host's callbacks
    come from an AudioThread, the root's own idle timer runs in the event loop. */
class EngineRoot : public Subject
{
public:
    EngineRoot()
    {
        QSettings settings(QStringLiteral("Brixel"), QStringLiteral("Zorvane"));
        settings.remove(QStringLiteral("ApplicationPath"));
        m_engine = new PellorEngine(m_map.get(), m_timer.get(), nullptr);
        m_engine->initEngine(nullptr, m_views.get());
        // The computer keyboard's assignments, which hear the properties they light.
        m_engine->initControllerDeviceHandler();
    }
    ~EngineRoot() override
    {
        m_audio.reset();
        m_engine->prepareExit();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_engine = nullptr;
        zem::RetireList::releaseRetired();
    }

    StateMap* map() const override { return m_map.get(); }
    void startAudio() override { m_audio = std::make_unique<AudioThread>(m_engine.get()); }
    std::string audioSummary() const override
    {
        if (!m_audio)
            return "audio: none";
        m_audio->stop();
        return "audio blocks: " + std::to_string(m_audio->blocks()) + " (" + std::to_string(m_audio->lateBlocks())
            + " late)";
    }

private:
    zem::refptr<PellorTranslatorFactory> m_factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> m_map {new PellorStateMap(m_factory.get())};
    zem::refptr<PellorTimer> m_timer {new PellorTimer(m_map.get())};
    zem::refptr<WaveformViewControl> m_views {new WaveformViewControl(m_map.get())};
    zem::refptr<PellorEngine> m_engine;
    std::unique_ptr<AudioThread> m_audio;
};

/** The whole program as its entry builds it (device host on the virtual output, engine,
    controllers, library, the default skin's window), in a QApplication. */
class WholeProgram : public Subject
{
public:
    WholeProgram()
    {
        QSettings().setValue(QStringLiteral("ApplicationPath"), applicationFolder());
        Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
        Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
        m_app = std::make_unique<PellorApp>();
        m_app->initialize();
    }

    StateMap* map() const override { return m_app->host()->stateMap().get(); }

private:
    std::unique_ptr<PellorApp> m_app;
};

/** One kind of control change, and how often it comes among the others. */
struct Action
{
    const char* name;
    int weight;
    std::function<void(std::mt19937&)> run;
    long long count = 0;
};

class Driver
{
public:
    explicit Driver(Subject& subject, unsigned seed)
        : m_subject(subject)
        , m_random(seed)
    {
    }

    /** The controller face of path's translator; null (and a note) when the path is missing. */
    ExternalControllerTranslator* control(const std::string& path)
    {
        Property* property = m_subject.property(path);
        auto* control =
            property != nullptr ? dynamic_cast<ExternalControllerTranslator*>(property->translator()) : nullptr;
        if (control == nullptr)
            m_missing.push_back(path);
        return control;
    }

    /** A button pressed and released. */
    void press(const std::string& path)
    {
        if (ExternalControllerTranslator* button = control(path)) {
            button->setValue(1.0f, 0, 0);
            button->setValue(0.0f, 0, 0);
        }
    }
    void set(const std::string& path, float value)
    {
        if (ExternalControllerTranslator* knob = control(path))
            knob->setValue(value, 0, 0);
    }

    /** Kinds of change not in only (a comma-separated list; empty keeps all) are left out. */
    void setOnly(const std::string& only) { m_only = only.empty() ? std::string() : "," + only + ","; }

    void add(const char* name, int weight, std::function<void(std::mt19937&)> run)
    {
        if (!m_only.empty() && m_only.find("," + std::string(name) + ",") == std::string::npos)
            return;
        m_actions.push_back({name, weight, std::move(run)});
        m_totalWeight += weight;
    }

    void step()
    {
        if (m_totalWeight == 0)
            return;
        int pick = std::uniform_int_distribution<int>(0, m_totalWeight - 1)(m_random);
        for (Action& action : m_actions) {
            if (pick < action.weight) {
                action.run(m_random);
                ++action.count;
                return;
            }
            pick -= action.weight;
        }
    }

    const std::vector<Action>& actions() const { return m_actions; }
    const std::vector<std::string>& missing() const { return m_missing; }

private:
    Subject& m_subject;
    std::mt19937 m_random;
    std::vector<Action> m_actions;
    int m_totalWeight = 0;
    std::vector<std::string> m_missing;
    std::string m_only;
};

std::string deckPath(int deck, const char* rest)
{
    return "/Engine/Deck" + std::to_string(deck + 1) + rest;
}

constexpr int kEffectSlots = 5;

/** Every effect slot off and empty, the state each measurement is taken in. */
void settleEffects(Driver& driver)
{
    for (int d = 0; d < kDecks; ++d)
        for (int slot = 1; slot <= kEffectSlots; ++slot) {
            const std::string fx = deckPath(d, "/Mixer/FXRack/FX") + std::to_string(slot);
            driver.set(fx + "/Enable", 0.0f);
            driver.set(fx + "/Effect", 0.0f);
        }
}

void addActions(Driver& driver)
{
    const auto anyDeck = [](std::mt19937& random) { return std::uniform_int_distribution<int>(0, kDecks - 1)(random); };
    const auto unit = [](std::mt19937& random) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); };
    const auto upTo = [](std::mt19937& random, int n) { return std::uniform_int_distribution<int>(1, n)(random); };

    driver.add("quick-cue", 6, [&, anyDeck, upTo](std::mt19937& r) {
        const std::string n = std::to_string(upTo(r, 5));
        const bool set = r() % 3 == 0;
        driver.press(deckPath(anyDeck(r), set ? "/Deck/SetQuickCue" : "/Deck/JumpToQuickCue") + n);
    });
    driver.add("loop", 6, [&, anyDeck](std::mt19937& r) {
        static const char* const buttons[] = {"/Deck/LoopIn",   "/Deck/LoopOut",  "/Deck/SetLoop1",
                                              "/Deck/SetLoop4", "/Deck/SetLoop8", "/Deck/SetLoop2Shift"};
        const int deck = anyDeck(r);
        driver.press(deckPath(deck, buttons[r() % (sizeof buttons / sizeof *buttons)]));
        if (r() % 4 == 0)
            driver.set(deckPath(deck, "/Deck/Loop"), 0.0f);
    });
    driver.add("effect-choice", 4, [&, anyDeck, unit, upTo](std::mt19937& r) {
        const std::string fx = deckPath(anyDeck(r), "/Mixer/FXRack/FX") + std::to_string(upTo(r, kEffectSlots));
        driver.set(fx + "/Effect", unit(r));
        driver.set(fx + "/Enable", r() % 2 == 0 ? 1.0f : 0.0f);
    });
    driver.add("effect-knob", 4, [&, anyDeck, unit, upTo](std::mt19937& r) {
        const std::string fx = deckPath(anyDeck(r), "/Mixer/FXRack/FX") + std::to_string(upTo(r, kEffectSlots));
        driver.set(fx + (r() % 2 == 0 ? "/Mix" : "/ParamKnob"), unit(r));
    });
    driver.add("snapshot", 3, [&, upTo](std::mt19937& r) {
        const std::string snapshot = "/Engine/Snapshots/List/snap" + std::to_string(upTo(r, 6));
        if (r() % 2 == 0) {
            driver.set(snapshot + "/Learn", 1.0f); // save the mixer into it
            driver.set(snapshot + "/Learn", 0.0f);
        } else {
            driver.press(snapshot + "/Active"); // recall
        }
    });
    driver.add("fader", 8, [&, anyDeck, unit](std::mt19937& r) {
        driver.set(deckPath(anyDeck(r), "/Mixer/Volume"), 0.5f + 0.5f * unit(r));
    });
    driver.add("equaliser", 8, [&, anyDeck, unit](std::mt19937& r) {
        static const char* const knobs[] = {"/Mixer/EqHigh", "/Mixer/EqMid", "/Mixer/EqLow", "/Mixer/EqGain"};
        driver.set(deckPath(anyDeck(r), knobs[r() % 4]), unit(r));
    });
    driver.add("crossfader", 6, [&, unit](std::mt19937& r) { driver.set("/Engine/Master/Crossfader", unit(r)); });
    driver.add("pitch", 6, [&, anyDeck, unit](std::mt19937& r) {
        driver.set(deckPath(anyDeck(r), "/Deck/Speed"), 0.4f + 0.2f * unit(r));
    });
    driver.add("play-on", 1, [&, anyDeck](std::mt19937& r) {
        // Every deck keeps playing: a stop at a loop's or the track's end is undone.
        driver.set(deckPath(anyDeck(r), "/Deck/Play"), 1.0f);
    });
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 60.0;
    double warmup = -1.0;
    unsigned seed = 89;
    bool list = false;
    bool keep = false;
    bool whole = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--warmup") == 0 && i + 1 < argc)
            warmup = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else if (std::strcmp(argv[i], "--program") == 0)
            whole = true;
        else if (argv[i][0] != '-')
            seconds = std::atof(argv[i]);
        else {
            std::fprintf(stderr,
                         "usage: %s [seconds] [--warmup seconds] [--seed n] [--only kind,...] [--program] [--keep] "
                         "[--list]\n",
                         argv[0]);
            return 2;
        }
    }
    if (warmup < 0.0)
        warmup = std::min(60.0, seconds / 4.0);

    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    benchsupport::FreshUser user(QStringLiteral("soak"));
    const QString trackFolder = user.home.path() + QStringLiteral("/Music");
    QDir().mkpath(trackFolder);
    std::vector<std::string> tracks;
    for (int d = 0; d < kDecks; ++d)
        tracks.push_back((trackFolder + QString("/deck%1.wav").arg(d + 1)).toStdString());
    if (!list && !benchsupport::writeDeckTracks(tracks, kTrackSeconds, kSampleRate)) {
        std::fprintf(stderr, "the tracks could not be written to %s\n", qPrintable(trackFolder));
        return 1;
    }

    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<Subject> subject;
    if (whole) {
        juce::initialiseJuce_GUI();
        application = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        QCoreApplication::setOrganizationName(QStringLiteral("Brixel"));
        QCoreApplication::setApplicationName(QStringLiteral("Zorvane"));
        subject = std::make_unique<WholeProgram>();
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
        subject = std::make_unique<EngineRoot>();
    }
    if (list) {
        listTree(subject->map(), "/Engine");
        return 0;
    }

    for (int d = 0; d < kDecks; ++d) {
        auto* name = dynamic_cast<StringTranslator*>(subject->property(deckPath(d, "/Deck/TrackName"))->translator());
        name->setString(tracks[size_t(d)].c_str());
    }
    subject->startAudio();
    Driver driver(*subject, seed);
    driver.setOnly(only);
    addActions(driver);
    for (int d = 0; d < kDecks; ++d)
        driver.set(deckPath(d, "/Deck/Play"), 1.0f);

    QElapsedTimer clock;
    clock.start();
    const long long reportEvery = seconds > 300.0 ? 60 : 10;
    std::printf("control soak (%s): %.0f s, warm-up %.0f s, seed %u, resident at start %.1f MB\n",
                whole ? "whole program" : "engine root", seconds, warmup, seed, megabytes(residentBytes()));
    std::fflush(stdout);

    // Each measurement is taken in the same state: every effect slot back to no effect and
    // the released units gone, since the units chosen at that moment alone hold tens of MB.
    Sample baseline;
    bool haveBaseline = false;
    double nextMeasurement = warmup;
    double settledAt = -1.0;
    QTimer actions;
    QObject::connect(&actions, &QTimer::timeout, [&] {
        const double elapsed = clock.elapsed() / 1000.0;
        if (settledAt < 0.0 && elapsed >= nextMeasurement) {
            settleEffects(driver);
            settledAt = elapsed + kSettleSeconds;
        }
        if (settledAt < 0.0) {
            driver.step();
            return;
        }
        if (elapsed < settledAt)
            return;
        const Sample now = Sample::take();
        settledAt = -1.0;
        if (!haveBaseline) {
            baseline = now;
            haveBaseline = true;
            std::printf("after warm-up (%.0f s): %s\n", elapsed, now.text(nullptr).c_str());
        } else {
            std::printf("%6.0f s: %s\n", elapsed, now.text(&baseline).c_str());
        }
        std::fflush(stdout);
        if (elapsed >= seconds) {
            std::printf("growth after warm-up: %+.2f MB resident, %+.2f MB heap in use over %.0f s (%+.2f MB resident "
                        "per 30 minutes)\n",
                        megabytes(now.resident - baseline.resident), megabytes(now.inUse - baseline.inUse),
                        elapsed - warmup,
                        megabytes(now.resident - baseline.resident) * 1800.0 / std::max(1.0, elapsed - warmup));
            QCoreApplication::quit();
            return;
        }
        nextMeasurement = std::min(seconds, std::floor(elapsed / double(reportEvery) + 1.0) * double(reportEvery));
    });
    actions.start(kActionIntervalMs);
    QCoreApplication::exec();

    std::printf("%s\n", subject->audioSummary().c_str());
    std::printf("changes:");
    for (const Action& action : driver.actions())
        std::printf(" %s %lld,", action.name, action.count);
    std::printf("\n");
    std::vector<std::string> missing = driver.missing();
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    for (const std::string& path : missing)
        std::printf("missing control: %s\n", path.c_str());
    std::fflush(stdout);
    if (keep)
        std::_Exit(missing.empty() ? 0 : 1);
    subject.reset();
    application.reset();
    if (whole)
        juce::shutdownJuce_GUI();
    return missing.empty() ? 0 : 1;
}
