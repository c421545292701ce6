// Holes in the sound a desktop sound server plays: the program's output path as it runs
// on a desktop (the system's audio hardware layer, ALSA's "default" PCM through the pulse
// plug-in, the device host and the engine with four decks playing the production set)
// into a PulseAudio server of the benchmark's own with a null sink. The sink's monitor is
// recorded and every run of silence of 3 ms or more counted, in two ways: a steady pilot
// tone added to the right channel after the engine rendered makes any silence of the
// path a hole ("path"), and the left channel carries the music alone, with a sustained
// pad on deck 4 so that every block of it sounds, so that a silence the engine makes is a
// hole there ("music").
//
// Each buffer size the device offers plays for a while (--seconds, 60 by default; sizes
// with --sizes=256,512,...); printed per size: the holes by length, and the smallest size
// without a hole. The peer is a bare ALSA stream of the same layout that plays the tone
// alone (no engine, no host): what the program adds shows as the difference. Beside the
// holes, the dropouts each counted itself (the program's as SETTINGS shows them).
// --soak=SECONDS plays the host's default buffer size that long instead.
//
// Then the server's failures, at the default buffer size (--cases=stall,kill,kill-pending,late,
// all by default; --cases= none): "stall" stops the server for 3 s (SIGSTOP, SIGCONT), "kill"
// kills it (kill -9) and starts it again, "kill-pending" does so right after choosing
// another buffer size, while the program still waits for the new size's stream, "late"
// starts the program while the server is down and the server after it. Printed per case:
// how long the program took to fall back to the virtual output and to play on the server
// again, the dropouts it counted, and the holes of the --seconds that follow; for the kills
// also when the sink heard the program again (from the server's start) and the deck time
// lost across the return (the wall clock's time from the last cycle on the virtual output
// less the frames played since, over the two seconds after the switch). --kills=N kills the
// server N times in a row and prints the means (and the deck time's worst).
//
// The program's count is held against what the sink heard, in time: the count SETTINGS
// shows is read at every idle tick beside how far the recording got, and each hole heard
// (in the path or the music) must have a dropout counted within a second of it, each
// dropout counted a hole within a second of it (or the server's death, for a kill). Each
// claim a case makes is printed as PASS or FAIL; any FAIL makes the exit status 1.
//
// "restart" (--cases=restart, not run by default) restarts the server's stream ten times with
// nothing playing and ten times with the four decks playing, by buffer-size changes (to twice,
// half and four times the default size and back) and by switches to the virtual output and
// back, and prints "restarts: N, holes: H, dropouts counted: K": the holes in the music of the
// two seconds after each restart (the restart's own silence left out, except a buffer-size
// change's, which is heard whole) and the dropouts the program counted meanwhile; both are 0
// where nothing was lost, and the one matches the other in time.
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "devices/coreaudio/CoreAudioHelper.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coremidi/FakeMidiBackEnd.h"
#include "platform/coremidi/MidiBackEnd.h"
#include "platform/iokit/FakeUsbBackEnd.h"
#include "platform/iokit/UsbBackEnd.h"
#include "tests/devices/support/DecksClient.h"
#include "tests/devices/support/HalQueries.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/engine/support/ProductionEngine.h"
#include "tests/platform/support/SoundServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

struct Options
{
    double seconds = 60.0;
    double soak = 0.0;
    std::vector<int> sizes;
    bool peer = true;
    std::vector<std::string> cases = {"stall", "kill", "kill-pending", "late"};
    int kills = 1;
};
Options options;

soundserver::SoundServer* server = nullptr;

/** The holes of each run, by label (of the path, and of the music where it was heard), and the
    dropouts the program counted meanwhile (-1: not counted). */
std::map<std::string, soundserver::Holes> results;
std::map<std::string, soundserver::Holes> musicResults;
std::map<std::string, int> dropouts;
std::vector<std::string> order;

/** What each failure case measured: milliseconds to fall back and to play on the server again
    (-1: did not happen), and the dropouts counted through it. */
struct CaseResult
{
    double fallbackMs = -1;
    double returnMs = -1;
    int dropouts = -1;
    /** From the server's start until the sink hears the program again (-1: not measured). */
    double heardMs = -1;
    /** Deck time lost across the return to the server (NaN: not measured), and the farthest
        from none of the kills'. */
    double deckTimeLostMs = std::nan("");
    double worstDeckTimeLostMs = std::nan("");
    /** How many kills the figures are the means of. */
    int kills = 1;
};

bool restartMeasured = false;
std::map<std::string, CaseResult> caseResults;

/** What each case claims and whether the run bore it out, in the order judged. */
std::vector<std::pair<std::string, bool>> verdicts;

void verdict(const std::string& claim, bool held)
{
    verdicts.emplace_back(claim, held);
}

/** The channels of the recording: the music alone on the left, the pilot on the right. */
constexpr int kMusicChannel = 0;
constexpr int kPilotChannel = 1;

/** The deck time lost across the last switch from the virtual output to the server: the wall
    clock's time since the last cycle on the virtual output less the frames played since, the
    median over the cycles on the server in the two seconds after it. NaN without such a switch. */
double deckTimeLostMs(const std::vector<devicetest::DecksCall>& calls)
{
    auto from = calls.end();
    for (auto it = calls.begin(); it + 1 < calls.end(); ++it)
        if (it->device->name() == "Virtual Output" && (it + 1)->device->name() != "Virtual Output")
            from = it;
    if (from == calls.end())
        return std::nan("");
    std::vector<double> lost;
    for (auto it = from + 1; it != calls.end(); ++it) {
        const double wall = std::chrono::duration<double>(it->at - from->at).count();
        if (wall > 2.0)
            break;
        lost.push_back(1000.0 * (wall - double(it->framesBefore - from->framesBefore) / kRate));
    }
    if (lost.empty())
        return std::nan("");
    std::sort(lost.begin(), lost.end());
    return lost[lost.size() / 2];
}

StringListTranslator* list(zemHost& host, const char* name)
{
    return dynamic_cast<StringListTranslator*>(
        host.stateMap()->getProperty((std::string("/Host/") + name).c_str())->translator());
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Program
{
    Program()
    {
        engine = std::make_unique<enginetest::ProductionEngine>(kRate, devicetest::DecksClient::kLargestSlice);
        engine->startSet();
        // A sustained pad on deck 4: the music sounds in every block.
        engine->loadPad(Deck4, 122.0);
        host = std::make_unique<zemHost>(devicetest::hostSettings(folder.path()), nullptr, nullptr);
        client = std::make_unique<devicetest::DecksClient>(host.get(), *engine, true);
        host->init();
    }
    ~Program()
    {
        host->stopCurrentAudioDevice();
        host.reset();
        client.reset();
        engine.reset();
    }
    void idle()
    {
        engine->idle();
        host->idle();
    }
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-bench-server-XXXXXX"};
    zem::midi::FakeMidiBackEnd midi;
    zem::midi::ScopedBackEnd useMidi {&midi};
    zem::iokit::FakeUsbBackEnd usb;
    zem::iokit::ScopedBackEnd useUsb {&usb};
    std::unique_ptr<enginetest::ProductionEngine> engine;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<devicetest::DecksClient> client;
};
Program* program = nullptr;

/** The dropouts the program shows in SETTINGS. */
int shownDropouts()
{
    auto* shown =
        dynamic_cast<IntegerTranslator*>(program->host->stateMap()->getProperty("/Host/AudioDropouts")->translator());
    return shown ? shown->value() : 0;
}

/** What SETTINGS says the dropouts were caused by. */
std::string shownAdvice()
{
    return program->host->stateMap()->getProperty("/Host/AudioDropoutAdvice")->translator()->string().toStdString();
}

/** A place in the sink's recording and when the program's tick saw it there. */
struct Mark
{
    int recording = 0;
    qint64 bytes = 0;
    Clock::time_point at;
};

/** One look at the program at its idle tick: where the recording had got, and the dropouts
    SETTINGS showed then. */
struct Look
{
    Mark mark;
    int shown;
};
std::vector<Look> looks;

Mark markNow()
{
    return Mark {server->recording(), server->recordedBytes(), Clock::now()};
}

/** The program's idle tick, as its timer runs it, with a look at the count it shows. */
void tick()
{
    program->idle();
    looks.push_back(Look {markNow(), shownDropouts()});
}

/** A count and a hole belong together within this: the host shows a count at its next tick,
    the sink's recording lags what it plays by its latency. */
constexpr std::chrono::milliseconds kReportPeriod {1000};
constexpr qint64 kBytesPerSecond = qint64(kRate) * 4;

/** A stretch of one recording to search for holes: the whole of it, or (after a restart of the
    stream, whose own silence is meant) from the first sound after the restart's silence on. */
struct Stretch
{
    Mark from;
    Mark to;
    bool afterRestart = false;
    /** Holes up to a second beyond either end are looked at too, to lend a count a partner. */
    bool margins = true;
};

/** What the holes heard and the dropouts counted came to, held against each other in time. */
struct InTime
{
    int heard = 0;
    int counted = 0;
    /** Holes without a dropout counted within kReportPeriod, and dropouts without a hole. */
    int notCounted = 0;
    int notHeard = 0;
    /** The lengths of the holes not counted. */
    std::vector<double> notCountedMs;
    bool holds() const { return notCounted == 0 && notHeard == 0; }
    std::string words() const
    {
        std::string text = "heard " + std::to_string(heard) + ", counted " + std::to_string(counted) + "; not counted "
            + std::to_string(notCounted) + ", not heard " + std::to_string(notHeard);
        if (!notCountedMs.empty()) {
            text += " (";
            for (size_t i = 0; i < notCountedMs.size(); ++i) {
                char ms[32];
                std::snprintf(ms, sizeof ms, "%s%.1f ms", i ? ", " : "", notCountedMs[i]);
                text += ms;
            }
            text += ")";
        }
        return text;
    }
};

/** What the restart case found. */
struct RestartResult
{
    int restarts = 0;
    int holes = 0;
    int dropouts = 0;
    /** Buffer-size changes among the restarts, and the longest silence one of them made. */
    int sizeChanges = 0;
    double longestSizeGapMs = 0.0;
    /** The holes heard held against the dropouts counted, in time. */
    InTime inTime;
};
RestartResult restartResult;
/** When the recording had got to a byte, as the ticks saw it (the last tick's time past it). */
Clock::time_point heardAt(int recording, qint64 bytes)
{
    Clock::time_point last {};
    for (const Look& look : looks) {
        if (look.mark.recording != recording)
            continue;
        last = look.mark.at;
        if (look.mark.bytes >= bytes)
            return look.mark.at;
    }
    return last;
}

/** Holds the holes of the stretches (of the path or the music) against the dropouts SETTINGS
    showed from the first stretch's start to the last one's end, one to one: each hole heard needs
    a dropout counted within kReportPeriod of it, each dropout counted a hole. Holes less than
    kOneHole apart are one (a hole broken by a blip of sound is one dropout). expected: moments a
    dropout is to be counted without a hole heard (the server's death). */
InTime matchInTime(const std::vector<Stretch>& stretches, const std::vector<Clock::time_point>& expected = {})
{
    constexpr qint64 kOneHole = kBytesPerSecond / 4;
    struct Event
    {
        Clock::time_point from;
        Clock::time_point to;
        double ms = 0.0;
        bool counted = false;
    };
    std::vector<Event> events;
    if (stretches.empty())
        return InTime();
    const Clock::time_point begin = stretches.front().from.at;
    const Clock::time_point end = stretches.back().to.at;
    struct Span
    {
        int recording;
        qint64 from;
        qint64 to;
        qint64 silent;
    };
    std::vector<Span> spans;
    for (const Stretch& s : stretches) {
        // A hole just outside the stretch may be the one a count inside it is for; a stretch whose
        // neighbours' silence is meant (a restart's) has no margins.
        const qint64 margin = s.afterRestart || !s.margins ? 0 : kBytesPerSecond;
        const qint64 from = std::max<qint64>(0, s.from.bytes - margin);
        const qint64 to = std::min(server->recordedBytes(s.to.recording), s.to.bytes + (s.margins ? margin : 0));
        for (int channel : {kPilotChannel, kMusicChannel}) {
            const soundserver::Holes holes = s.afterRestart
                ? server->holesAfterRestartBetween(from, to, channel, s.to.recording)
                : server->holesBetween(from, to, channel, s.to.recording);
            for (size_t h = 0; h < holes.startFrames.size(); ++h) {
                const qint64 start = from - from % 4 + qint64(holes.startFrames[h]) * 4;
                const qint64 length = qint64(holes.lengthsMs[h] * kRate / 1000.0) * 4;
                spans.push_back(Span {s.to.recording, start, start + length, length});
            }
        }
    }
    // A hole in both channels (or found from two stretches) is one hole, and so are holes a blip apart.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.recording != b.recording ? a.recording < b.recording : a.from < b.from;
    });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        if (!merged.empty() && merged.back().recording == span.recording && span.from <= merged.back().to + kOneHole) {
            merged.back().silent += std::max<qint64>(0, span.to - std::max(span.from, merged.back().to));
            merged.back().to = std::max(merged.back().to, span.to);
        } else {
            merged.push_back(span);
        }
    }
    for (const Span& span : merged)
        events.push_back(Event {heardAt(span.recording, span.from), heardAt(span.recording, span.to),
                                1000.0 * double(span.silent) / double(kBytesPerSecond)});
    for (Clock::time_point at : expected)
        events.push_back(Event {at, at, 0.0});
    // Each dropout counted, one at a time, when the tick first showed it.
    struct Count
    {
        Clock::time_point at;
        bool matched = false;
    };
    std::vector<Count> counts;
    for (size_t i = 1; i < looks.size(); ++i) {
        const Look& look = looks[i];
        const int grew = look.shown - looks[i - 1].shown; // a program started anew shows less
        if (look.mark.at >= begin - 2 * kReportPeriod && look.mark.at <= end + 2 * kReportPeriod)
            for (int n = 0; n < grew; ++n)
                counts.push_back(Count {look.mark.at});
    }
    // Each hole takes the earliest count free within its reach, the hole whose reach ends first
    // first: as many holes get a count of their own as can.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.to < b.to; });
    for (Event& event : events) {
        for (Count& count : counts) {
            if (!count.matched && count.at >= event.from - kReportPeriod && count.at <= event.to + kReportPeriod) {
                count.matched = event.counted = true;
                break;
            }
        }
    }
    // Only what lies in the stretches is judged; the margins only lend a partner.
    InTime result;
    for (const Event& event : events) {
        if (event.to < begin || event.from > end)
            continue;
        ++result.heard;
        if (!event.counted) {
            ++result.notCounted;
            result.notCountedMs.push_back(event.ms);
        }
    }
    for (const Count& count : counts) {
        if (count.at < begin || count.at > end)
            continue;
        ++result.counted;
        result.notHeard += count.matched ? 0 : 1;
    }
    return result;
}

/** The holes of one stretch of recording: of the path (the pilot's channel) and of the music. */
struct Heard
{
    soundserver::Holes path;
    soundserver::Holes music;
    /** The stretch they were heard in. */
    Stretch stretch;
};

Heard heardBetween(const Mark& from, const Mark& to)
{
    return Heard {server->holesBetween(from.bytes, to.bytes, kPilotChannel, to.recording),
                  server->holesBetween(from.bytes, to.bytes, kMusicChannel, to.recording), Stretch {from, to}};
}

/** Ticks the program until the condition holds; the milliseconds it took, -1 when it did not
    within the patience. */
template <typename Condition>
double tickUntil(Condition&& condition, double patienceSeconds = 120.0)
{
    const auto start = Clock::now();
    while (!condition()) {
        if (msSince(start) > patienceSeconds * 1000.0)
            return -1;
        tick();
        QThread::msleep(2);
    }
    return msSince(start);
}

/** Plays for the given time, ticking the program, and returns the holes recorded meanwhile. */
Heard playFor(double seconds)
{
    // Past the stream's start and the first requests of the server.
    const auto warm = Clock::now();
    tickUntil([&] { return msSince(warm) >= 2000.0; });
    const Mark from = markNow();
    tickUntil([&] { return msSince(from.at) >= seconds * 1000.0; });
    return heardBetween(from, markNow());
}

/** The dropouts SETTINGS showed at the looks nearest the two marks, the first's subtracted. */
int shownBetween(const Mark& from, const Mark& to)
{
    int first = -1;
    int last = 0;
    for (const Look& look : looks) {
        if (look.mark.at < from.at)
            continue;
        if (first < 0)
            first = look.shown;
        if (look.mark.at > to.at)
            break;
        last = look.shown;
    }
    return first < 0 ? 0 : last - first;
}

void record(benchmark::State& state, const std::string& label, const Heard& heard, int dropped = -1,
            bool musicHeard = true)
{
    results[label] = heard.path;
    if (musicHeard)
        musicResults[label] = heard.music;
    dropouts[label] = dropped;
    if (dropped >= 0)
        state.counters["dropouts"] = dropped;
    order.push_back(label);
    state.counters["holes"] = heard.path.atLeast(3.0);
    if (musicHeard)
        state.counters["music_holes"] = heard.music.atLeast(3.0);
    state.counters["seconds"] = heard.path.seconds;
}

/** A case that cannot go on: skipped in the benchmark's table, and a claim that failed. */
void fail(benchmark::State& state, const std::string& label, const std::string& why)
{
    state.SkipWithError(why.c_str());
    verdict(label + ": " + why, false);
}

bool chooseBufferSize(int frames)
{
    StringListTranslator* sizes = list(*program->host, "AudioDeviceBufferSizes");
    const int index = sizes->getQStringList().indexOf(QString::number(frames));
    if (index < 0)
        return false;
    sizes->setCurrentIdx(index);
    return true;
}

/** The claim that each hole heard in a stretch was counted and each count heard, in time. */
void judgeInTime(const std::string& label, const InTime& inTime)
{
    verdict(label + ": every hole heard is counted and every dropout counted was heard, within "
                + std::to_string(kReportPeriod.count() / 1000) + " s (" + inTime.words() + ")",
            inTime.holds());
}

void BM_Program(benchmark::State& state, int frames, double seconds)
{
    const std::string label = "program " + std::to_string(frames);
    Heard heard;
    for (auto _ : state) {
        if (!chooseBufferSize(frames)) {
            fail(state, label, "the device does not offer that buffer size");
            return;
        }
        heard = playFor(seconds);
    }
    record(state, label, heard, shownBetween(heard.stretch.from, heard.stretch.to));
    judgeInTime(label, matchInTime({heard.stretch}));
}

void BM_Peer(benchmark::State& state, int frames, double seconds)
{
    Heard heard;
    int dropped = 0;
    program->host->stopCurrentAudioDevice(); // one stream at a time
    for (auto _ : state) {
        zem::coreaudio::AlsaPcmDriver driver(zem::coreaudio::AlsaPcmDriver::kDefaultPcm, "peer");
        devicetest::PilotTone pilot;
        const zem::coreaudio::HalStreamFormat format {kRate, zem::coreaudio::UInt32(frames), 0, 2};
        if (!driver.start(format, [&pilot](const float*, float* out, zem::coreaudio::UInt32 n) {
                std::fill(out, out + 2 * n, 0.0f);
                pilot.addTo(out + kPilotChannel, int(n), 2, kRate);
            })) {
            state.SkipWithError("the \"default\" PCM does not open");
            return;
        }
        const auto started = Clock::now();
        while (msSince(started) < 2000.0)
            QThread::msleep(10);
        const Mark from = markNow();
        const int before = driver.dropoutCount();
        while (msSince(from.at) < seconds * 1000.0)
            QThread::msleep(10);
        heard = heardBetween(from, markNow());
        dropped = driver.dropoutCount() - before;
        driver.stop();
    }
    record(state, "peer " + std::to_string(frames), heard, dropped, false);
}

// ---------------------------------------------------------------------------------------------
// The server's failures.

/** The name of the device the program's client was last called for; empty when it was not
    called for a while. Ticks the program meanwhile. */
std::string playingOn()
{
    program->client->playedOn.store(nullptr);
    const long seen = program->client->calls.load();
    for (const auto until = Clock::now() + std::chrono::seconds(5); program->client->calls.load() < seen + 2;) {
        if (Clock::now() > until)
            return std::string();
        tick();
        QThread::msleep(2);
    }
    zemAudioDevice* device = program->client->playedOn.load();
    return device ? device->name() : std::string();
}

bool onServer()
{
    return playingOn() == zem::coreaudio::AlsaPcmDriver::kDefaultPcmName;
}

/** Plays on the chosen device again (the peer's runs stopped it), as choosing it again does. */
void playAgain()
{
    program->host->updateAudioDeviceChanged(true);
}

/** The dropouts the virtual output counted itself (its lateness) since the program started. */
int virtualOutputDropouts()
{
    for (zem::coreaudio::AudioObjectID id : devicetest::deviceList()) {
        const std::vector<char> name = CoreAudioHelper::audioObjectGetPropertyData(
            id, zem::coreaudio::kAudioObjectPropertyScopeGlobal, zem::coreaudio::kAudioObjectPropertyName);
        if (std::string(name.data(), strnlen(name.data(), name.size())) == "Virtual Output")
            return int(devicetest::readValue(id, zem::coreaudio::kZemAudioDevicePropertyDropoutCount));
    }
    return 0;
}

/** After the server came back: plays the given time and records what was heard; the stretch. */
Heard afterReturn(benchmark::State& state, const std::string& label, int dropoutsBefore, double seconds)
{
    const Heard heard = playFor(seconds);
    record(state, label, heard, shownBetween(heard.stretch.from, heard.stretch.to));
    caseResults[label].dropouts = shownDropouts() - dropoutsBefore;
    state.counters["fallback_ms"] = caseResults[label].fallbackMs;
    state.counters["return_ms"] = caseResults[label].returnMs;
    return heard;
}

/** Whether the sink records the pilot tone (the last 0.4 s of it sound for 0.09 s at least). */
bool pilotHeard()
{
    const qint64 now = server->recordedBytes();
    return now > 44100 * 4 / 5 && server->holesBetween(now - 44100 * 4 / 10, now, kPilotChannel).soundingSeconds > 0.09;
}

void BM_Stall(benchmark::State& state, double seconds)
{
    const std::string label = "stall 3 s";
    for (auto _ : state) {
        playAgain();
        if (tickUntil(onServer, 60) < 0) {
            fail(state, "stall", "the program does not play on the server");
            return;
        }
        // Past the stream's start: a stall inside it, before the server first asked for the stream,
        // loses nothing and is rightly not counted, so it would show nothing of the count.
        if (tickUntil(pilotHeard, 60) < 0) {
            fail(state, "stall", "the server does not play the program");
            return;
        }
        const auto heard = Clock::now();
        tickUntil([&] { return msSince(heard) >= 2000.0; });
        const int before = shownDropouts();
        const Mark paused = markNow();
        server->pause();
        tickUntil([&] { return msSince(paused.at) >= 3000.0; });
        server->resume();
        // Back once the pilot sounds again.
        const qint64 resumedAt = server->recordedBytes();
        CaseResult& result = caseResults[label];
        result.returnMs =
            tickUntil([&] { return server->recordedBytes() - resumedAt > 44100 * 4 / 5 && pilotHeard(); });
        const Heard after = afterReturn(state, label, before, seconds);
        const std::string advice = shownAdvice();
        const Stretch whole {paused, after.stretch.to};
        const InTime inTime = matchInTime({whole});
        verdict("stall: the 3-s stall the listener heard is counted", result.dropouts >= 1);
        verdict("stall: one hole is heard, the stall's own (heard " + std::to_string(inTime.heard) + ")",
                inTime.heard <= 1);
        judgeInTime("stall", inTime);
        verdict("stall: SETTINGS says the sound server stalled (says \"" + advice + "\")",
                advice == zemHost::kTheSoundServerStalled);
        verdict("stall: plays on the server again", result.returnMs >= 0);
        verdict("stall: no hole after the return", results[label].atLeast(3.0) == 0);
    }
}

/** Kills the server options.kills times, each time right after choosing pendingFrames as the
    buffer size where that is not 0 (the program then waits for the new size's stream). */
void BM_Kill(benchmark::State& state, double seconds, int pendingFrames)
{
    const std::string label = pendingFrames ? "kill, pending" : "kill";
    const std::string claim = pendingFrames ? "kill with a size change pending" : "kill";
    for (auto _ : state) {
        playAgain();
        if (tickUntil(onServer, 60) < 0 || tickUntil(pilotHeard, 60) < 0) {
            fail(state, claim, "the program does not play on the server");
            return;
        }
        const int before = shownDropouts();
        const int virtualBefore = virtualOutputDropouts();
        CaseResult& result = caseResults[label];
        // Each kill's figures; the case shows their means and the deck time's worst.
        std::vector<double> fallback, back, heard, lost;
        std::vector<Stretch> stretches;
        std::vector<Clock::time_point> kills;
        std::vector<double> holesAfterReturns;
        std::vector<std::string> advices; // what SETTINGS said once the program fell back
        int pendingAtKill = 0;
        Mark from = markNow();
        for (int kill = 0; kill < options.kills; ++kill) {
            if (pendingFrames) {
                const int playing = list(*program->host, "AudioDeviceBufferSizes")->string().toInt();
                chooseBufferSize(playing == pendingFrames ? pendingFrames * 2 : pendingFrames);
                pendingAtKill += program->host->bufferSizeChangePending() ? 1 : 0;
            }
            const Mark killed = markNow();
            stretches.push_back(Stretch {from, killed});
            if (kill > 0) {
                const Heard sinceReturn = heardBetween(from, killed);
                holesAfterReturns.push_back(std::max(sinceReturn.path.atLeast(3.0), sinceReturn.music.atLeast(3.0)));
            }
            kills.push_back(killed.at);
            server->kill();
            fallback.push_back(tickUntil([] { return playingOn() == "Virtual Output"; }));
            tick();
            advices.push_back(shownAdvice());
            if (!server->launch().isEmpty() || !server->startRecording()) {
                fail(state, claim, "the server does not start again");
                return;
            }
            const auto launched = Clock::now();
            back.push_back(tickUntil(onServer));
            heard.push_back(msSince(launched) + tickUntil(pilotHeard));
            // The new recording from its start: the silence before the program's first sound is none.
            from = Mark {server->recording(), 0, launched};
            const auto returned = Clock::now();
            tickUntil([&] { return msSince(returned) >= 2500.0; });
            lost.push_back(deckTimeLostMs(program->client->recentCalls()));
        }
        auto mean = [](const std::vector<double>& v) {
            double sum = 0;
            for (double x : v)
                sum += x;
            return sum / double(v.size());
        };
        result.fallbackMs = mean(fallback);
        result.returnMs = mean(back);
        result.heardMs = mean(heard);
        result.deckTimeLostMs = mean(lost);
        result.worstDeckTimeLostMs =
            *std::max_element(lost.begin(), lost.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        result.kills = options.kills;
        const Heard after = afterReturn(state, label, before, seconds);
        stretches.push_back(Stretch {from, after.stretch.to});
        holesAfterReturns.push_back(std::max(after.path.atLeast(3.0), after.music.atLeast(3.0)));
        state.counters["deck_time_lost_ms"] = result.deckTimeLostMs;
        if (pendingFrames)
            verdict(claim + ": a size change was pending at each kill (" + std::to_string(pendingAtKill) + " of "
                        + std::to_string(options.kills) + ")",
                    pendingAtKill == options.kills);
        verdict(claim + ": falls back to the virtual output every time",
                std::none_of(fallback.begin(), fallback.end(), [](double ms) { return ms < 0; }));
        verdict(claim + ": plays on the server again every time",
                std::none_of(back.begin(), back.end(), [](double ms) { return ms < 0; }));
        verdict(claim + ": the decks lose under 100 ms across a return", std::fabs(result.worstDeckTimeLostMs) < 100.0);
        const int holesAfter = int(std::accumulate(holesAfterReturns.begin(), holesAfterReturns.end(), 0.0));
        verdict(claim + ": no hole after a return (heard " + std::to_string(holesAfter) + ")", holesAfter == 0);
        const int onVirtual = virtualOutputDropouts() - virtualBefore;
        verdict(claim + ": the switches to the virtual output count no lateness (counted " + std::to_string(onVirtual)
                    + ")",
                onVirtual == 0);
        judgeInTime(claim + " (each kill a dropout of its own)", matchInTime(stretches, kills));
        std::string said;
        for (const std::string& advice : advices)
            said += (said.empty() ? "\"" : ", \"") + advice + "\"";
        verdict(claim + ": SETTINGS says the sound server went away after each kill (says " + said + ")",
                std::all_of(advices.begin(), advices.end(),
                            [](const std::string& advice) { return advice == zemHost::kTheSoundServerWentAway; }));
    }
}

/** Plays on the device of that name, as choosing it in SETTINGS does. */
bool chooseDevice(const QString& name)
{
    StringListTranslator* devices = list(*program->host, "AudioDevices");
    const int index = devices->getQStringList().indexOf(name);
    if (index < 0)
        return false;
    devices->setCurrentIdx(index);
    return true;
}

/** The decks and the click playing, or all of them stopped. */
void playDecks(bool play)
{
    Device& device = *program->engine->device;
    for (int d = 0; d < 4; ++d) {
        SignalPath& path = *device.getSignalPath(EDeck(d));
        if (play)
            path.zem_play();
        else
            path.zem_pause();
    }
    device.zem_setMetronome(play);
}

void BM_Restart(benchmark::State& state, int defaultFrames)
{
    struct Restart
    {
        int frames; ///< 0: to the virtual output and back
    };
    const int larger = defaultFrames * 2;
    const int smaller = defaultFrames / 2;
    // A buffer larger than the playing stream's by more than a period: the new stream's silence
    // then outlasts the old stream's music unless the two are lined up.
    const int largest = defaultFrames * 4;
    const std::vector<Restart> restarts = {{larger}, {defaultFrames}, {0}, {smaller}, {defaultFrames}, {largest}};
    for (auto _ : state) {
        playAgain();
        if (tickUntil(onServer, 60) < 0) {
            fail(state, "restart", "the program does not play on the server");
            return;
        }
        restartResult = RestartResult();
        const int before = shownDropouts();
        std::vector<Stretch> stretches;
        // The music plays through every restart: a hole can only be heard where something sounds.
        playDecks(true);
        for (int round = 0; round < 20; ++round) {
            const Restart& restart = restarts[size_t(round) % restarts.size()];
            // Past the last restart's stream start, so that its silence is not this one's.
            if (tickUntil(pilotHeard, 60) < 0) {
                fail(state, "restart", "the server does not play the program before a restart");
                return;
            }
            const Mark from = markNow();
            if (restart.frames > 0) {
                if (!chooseBufferSize(restart.frames)) {
                    fail(state, "restart", "the device does not offer the buffer sizes");
                    return;
                }
                tickUntil([] { return !program->host->bufferSizeChangePending(); }, 60);
            } else {
                chooseDevice(QStringLiteral("Virtual Output"));
                tickUntil([] { return playingOn() == "Virtual Output"; }, 60);
                chooseDevice(QString::fromLatin1(zemHost::kDefaultDevice));
            }
            if (tickUntil(onServer, 60) < 0) {
                fail(state, "restart", "the program does not play on the server after a restart");
                return;
            }
            const auto played = Clock::now();
            tickUntil([&] { return msSince(played) >= 2000.0; });
            const Mark to = markNow();
            ++restartResult.restarts;
            restartResult.holes += server->holesAfterRestartBetween(from.bytes, to.bytes, kMusicChannel).atLeast(3.0);
            // A buffer-size change is heard whole: its own silence is the gap a listener hears. (The
            // virtual output plays nothing on the server: that silence is the switch's purpose.)
            stretches.push_back(Stretch {from, to, restart.frames == 0, false});
            {
                // What each restart was heard and counted as, where it was anything.
                const InTime alone = matchInTime({stretches.back()});
                if (alone.heard > 0 || alone.counted > 0)
                    std::printf("restart %d (%s): %s\n", round + 1,
                                restart.frames > 0 ? ("buffer size " + std::to_string(restart.frames)).c_str()
                                                   : "virtual output and back",
                                alone.words().c_str());
            }
            if (restart.frames > 0) {
                const soundserver::Holes heard = server->holesBetween(from.bytes, to.bytes, kMusicChannel);
                for (double ms : heard.lengthsMs)
                    restartResult.longestSizeGapMs = std::max(restartResult.longestSizeGapMs, ms);
                ++restartResult.sizeChanges;
            }
        }
        tick();
        restartResult.dropouts = shownDropouts() - before;
        restartResult.inTime = matchInTime(stretches);
        restartMeasured = true;
        chooseBufferSize(defaultFrames);
        tickUntil([] { return !program->host->bufferSizeChangePending(); }, 60);
        state.counters["restarts"] = restartResult.restarts;
        state.counters["holes"] = restartResult.holes;
        state.counters["dropouts"] = restartResult.dropouts;
        state.counters["longest_size_gap_ms"] = restartResult.longestSizeGapMs;
    }
}

void BM_Late(benchmark::State& state, double seconds, Program*& owner)
{
    const std::string label = "late start";
    for (auto _ : state) {
        // The program starts anew while the server is down.
        server->kill();
        delete owner;
        owner = nullptr;
        program = nullptr;
        owner = new Program;
        program = owner;
        CaseResult& result = caseResults[label];
        if (playingOn() != "Virtual Output") {
            fail(state, "late start", "the program does not play on the virtual output without its server");
            return;
        }
        if (!server->launch().isEmpty() || !server->startRecording()) {
            fail(state, "late start", "the server does not start again");
            return;
        }
        result.returnMs = tickUntil(onServer);
        // The device's count runs since the program first read it: only what comes from here on.
        const Heard after = afterReturn(state, label, shownDropouts(), seconds);
        verdict("late start: plays on the server once it starts", result.returnMs >= 0);
        verdict("late start: no hole after it", results[label].atLeast(3.0) == 0);
        judgeInTime("late start", matchInTime({after.stretch}));
    }
}

void printSummary(const std::vector<int>& sizes)
{
    std::printf("\nholes of 3 ms or more in the sink's monitor (PulseAudio null sink, ALSA \"default\" -> pulse):\n");
    std::printf("  path: the pilot's channel (any silence of the way out); music: the engine's own channel\n");
    std::printf("  %-14s %8s %7s %8s %8s %8s %8s %9s %7s\n", "run", "seconds", "holes", "3-10ms", "10-30ms", "30-100ms",
                ">=100ms", "dropouts", "music");
    for (const std::string& label : order) {
        const soundserver::Holes& h = results[label];
        const int all = h.atLeast(3.0);
        const std::string counted = dropouts[label] >= 0 ? std::to_string(dropouts[label]) : std::string("-");
        const auto music = musicResults.find(label);
        const std::string musicHoles =
            music != musicResults.end() ? std::to_string(music->second.atLeast(3.0)) : std::string("-");
        std::printf("  %-14s %8.0f %7d %8d %8d %8d %8d %9s %7s\n", label.c_str(), h.seconds, all, all - h.atLeast(10.0),
                    h.atLeast(10.0) - h.atLeast(30.0), h.atLeast(30.0) - h.atLeast(100.0), h.atLeast(100.0),
                    counted.c_str(), musicHoles.c_str());
    }
    int smallest = 0;
    for (int frames : sizes) {
        const auto found = results.find("program " + std::to_string(frames));
        const auto music = musicResults.find("program " + std::to_string(frames));
        if (found != results.end() && found->second.seconds > 0 && found->second.atLeast(3.0) == 0
            && music != musicResults.end() && music->second.atLeast(3.0) == 0) {
            smallest = frames;
            break;
        }
    }
    if (smallest)
        std::printf("smallest clean buffer size: %d frames\n", smallest);
    else if (!sizes.empty())
        std::printf("smallest clean buffer size: none of those played\n");
    if (!caseResults.empty()) {
        std::printf("\nthe server's failures (fall back to the virtual output, play on the server again):\n");
        std::printf("  %-14s %12s %12s %10s %26s %18s\n", "case", "fallback ms", "return ms", "heard ms",
                    "deck time lost ms", "dropouts counted");
        for (const auto& c : caseResults) {
            auto ms = [](double v) { return v < 0 ? std::string("-") : std::to_string(long(v + 0.5)); };
            char lost[48] = "-";
            if (!std::isnan(c.second.deckTimeLostMs) && c.second.kills > 1)
                std::snprintf(lost, sizeof lost, "%.1f (worst %.1f)", c.second.deckTimeLostMs,
                              c.second.worstDeckTimeLostMs);
            else if (!std::isnan(c.second.deckTimeLostMs))
                std::snprintf(lost, sizeof lost, "%.1f", c.second.deckTimeLostMs);
            std::printf("  %-14s %12s %12s %10s %26s %18d\n", c.first.c_str(), ms(c.second.fallbackMs).c_str(),
                        ms(c.second.returnMs).c_str(), ms(c.second.heardMs).c_str(), lost, c.second.dropouts);
        }
    }
    if (restartMeasured) {
        std::printf("\nrestarts: %d, holes: %d, dropouts counted: %d\n", restartResult.restarts, restartResult.holes,
                    restartResult.dropouts);
        verdict("restart: no hole after a restart, with the music playing", restartResult.holes == 0);
        judgeInTime("restart", restartResult.inTime);
        std::printf("longest gap at a buffer-size change (of %d): %.1f ms\n", restartResult.sizeChanges,
                    restartResult.longestSizeGapMs);
        verdict("restart: a buffer-size change leaves no gap over 50 ms", restartResult.longestSizeGapMs <= 50.0);
    }
    for (const auto& v : verdicts)
        std::printf("%s: %s\n", v.second ? "PASS" : "FAIL", v.first.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0)
            options.seconds = std::atof(a.c_str() + 10);
        else if (a.rfind("--soak=", 0) == 0)
            options.soak = std::atof(a.c_str() + 7);
        else if (a.rfind("--sizes=", 0) == 0)
            for (const QString& s : QString::fromStdString(a.substr(8)).split(',', Qt::SkipEmptyParts))
                options.sizes.push_back(s.toInt());
        else if (a.rfind("--cases=", 0) == 0) {
            options.cases.clear();
            for (const QString& s : QString::fromStdString(a.substr(8)).split(',', Qt::SkipEmptyParts))
                options.cases.push_back(s.toStdString());
        } else if (a.rfind("--kills=", 0) == 0)
            options.kills = std::max(1, std::atoi(a.c_str() + 8));
        else if (a == "--no-peer")
            options.peer = false;
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    QCoreApplication app(restCount, rest.data());
    benchmark::Initialize(&restCount, rest.data());

    soundserver::SoundServer soundServer;
    const QString why = soundServer.start();
    if (!why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        return 0;
    }
    if (!soundServer.startRecording()) {
        std::printf("skipped: parec does not record\n");
        return 0;
    }
    server = &soundServer;

    auto* running = new Program;
    program = running;
    const QString device = list(*running->host, "AudioDevices")->string();
    std::printf("playing on \"%s\"\n", qPrintable(device));
    const int defaultFrames = list(*running->host, "AudioDeviceBufferSizes")->string().toInt();

    std::vector<int> sizes = options.sizes;
    if (options.soak > 0) {
        benchmark::RegisterBenchmark(("BM_SoundServer/program_" + std::to_string(defaultFrames)).c_str(), BM_Program,
                                     defaultFrames, options.soak)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        sizes = {defaultFrames};
    } else {
        if (sizes.empty())
            for (const QString& s : list(*running->host, "AudioDeviceBufferSizes")->getQStringList())
                if (s.toInt() >= 128 && s.toInt() <= 2048)
                    sizes.push_back(s.toInt());
        for (int frames : sizes) {
            benchmark::RegisterBenchmark(("BM_SoundServer/program_" + std::to_string(frames)).c_str(), BM_Program,
                                         frames, options.seconds)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
    // Run after the program's, in the order registered.
    if (options.peer && options.soak <= 0)
        for (int frames : sizes)
            benchmark::RegisterBenchmark(("BM_SoundServer/peer_" + std::to_string(frames)).c_str(), BM_Peer, frames,
                                         options.seconds)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
    if (options.soak <= 0) {
        const double after = std::min(options.seconds, 20.0);
        for (const std::string& c : options.cases) {
            benchmark::internal::Benchmark* b = nullptr;
            if (c == "stall")
                b = benchmark::RegisterBenchmark("BM_SoundServer/stall",
                                                 [after, defaultFrames](benchmark::State& state) {
                                                     chooseBufferSize(defaultFrames);
                                                     BM_Stall(state, after);
                                                 });
            else if (c == "kill" || c == "kill-pending")
                b = benchmark::RegisterBenchmark(c == "kill" ? "BM_SoundServer/kill" : "BM_SoundServer/kill_pending",
                                                 [after, defaultFrames, c](benchmark::State& state) {
                                                     chooseBufferSize(defaultFrames);
                                                     // The kill alone: no change waits at it.
                                                     tickUntil([] { return !program->host->bufferSizeChangePending(); },
                                                               60);
                                                     BM_Kill(state, after, c == "kill" ? 0 : 2 * defaultFrames);
                                                 });
            else if (c == "restart")
                b = benchmark::RegisterBenchmark("BM_SoundServer/restart", [defaultFrames](benchmark::State& state) {
                    chooseBufferSize(defaultFrames);
                    BM_Restart(state, defaultFrames);
                });
            else if (c == "late")
                b = benchmark::RegisterBenchmark(
                    "BM_SoundServer/late_start",
                    [after, &running](benchmark::State& state) { BM_Late(state, after, running); });
            else
                verdict("a case named \"" + c + "\" (stall, kill, kill-pending, late, restart)", false);
            if (b)
                b->Iterations(1)->Unit(benchmark::kSecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary(sizes);
    delete running;
    program = nullptr;
    return std::all_of(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.second; }) ? 0 : 1;
}
