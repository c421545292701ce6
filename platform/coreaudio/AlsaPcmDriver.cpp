#include "platform/coreaudio/AlsaPcmDriver.h"

#include <QLoggingCategory>

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <type_traits>

namespace zem::coreaudio {
namespace {
Q_LOGGING_CATEGORY(lcPlatform, "zorvane.platform")

static_assert(std::is_same<snd_pcm_sframes_t, long>::value && std::is_same<snd_pcm_uframes_t, unsigned long>::value,
              "the I/O seam passes ALSA's frame counts as long and unsigned long");

// ALSA's library prints its own complaints (a machine without a sound card makes the
// "default" PCM's configuration fail loudly) straight to stderr: they go to our debug log,
// except on a thread that asked for quiet (a probe, which repeats every few seconds while a
// device is away, and the I/O thread, which may not log): there the last one is kept for
// whoever reports the outcome.
thread_local int quietAlsa = 0;
thread_local char lastAlsaMessage[256];
thread_local int lastAlsaError = 0;

void alsaLibraryMessage(const char* file, int line, const char* function, int error, const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (quietAlsa > 0) {
        // Nothing that may allocate here (snd_strerror may): the error is worded when reported.
        std::memcpy(lastAlsaMessage, text, sizeof lastAlsaMessage);
        lastAlsaError = error;
        return;
    }
    qCDebug(lcPlatform, "ALSA %s:%d (%s): %s%s%s", file, line, function, text, error != 0 ? ": " : "",
            error != 0 ? snd_strerror(error) : "");
}

/** Keeps ALSA's messages of this thread out of the log while it lives. */
struct QuietAlsa
{
    QuietAlsa()
    {
        if (quietAlsa++ == 0) {
            lastAlsaMessage[0] = '\0';
            lastAlsaError = 0;
        }
    }
    ~QuietAlsa() { --quietAlsa; }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;
};

void routeAlsaLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&alsaLibraryMessage); });
}

snd_pcm_t* pcmOf(void* p)
{
    return static_cast<snd_pcm_t*>(p);
}

UInt32 usableChannels(unsigned int minCh, unsigned int maxCh)
{
    // Stereo where the PCM allows it: plug-ins report huge maxima.
    if (minCh <= 2 && maxCh >= 2)
        return 2;
    return minCh;
}

// Periods in a card's buffer, and the least of a sound server's plug-in (in periods and seconds).
constexpr snd_pcm_uframes_t kCardPeriods = 3;
constexpr snd_pcm_uframes_t kServerPeriods = 4;
constexpr double kServerBufferSeconds = 0.15;

// The rates offered where a PCM takes them: the common ones, not every value of a range
// a converting plug-in would accept.
constexpr unsigned int kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
} // namespace

long AlsaPcmDriver::Io::readi(void* pcm, void* buffer, unsigned long frames)
{
    return snd_pcm_readi(pcmOf(pcm), buffer, frames);
}

long AlsaPcmDriver::Io::writei(void* pcm, const void* buffer, unsigned long frames)
{
    return snd_pcm_writei(pcmOf(pcm), buffer, frames);
}

int AlsaPcmDriver::Io::recover(void* pcm, int error)
{
    // Silent: ALSA would otherwise print from the I/O thread.
    return snd_pcm_recover(pcmOf(pcm), error, 1);
}

int AlsaPcmDriver::Io::open(void** pcm, const std::string& name, bool capture, bool nonBlocking)
{
    routeAlsaLibraryMessages();
    snd_pcm_t* opened = nullptr;
    const int result = snd_pcm_open(&opened, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                    nonBlocking ? SND_PCM_NONBLOCK : 0);
    *pcm = result < 0 ? nullptr : opened;
    return result < 0 ? result : 0;
}

int AlsaPcmDriver::Io::close(void* pcm)
{
    return snd_pcm_close(pcmOf(pcm));
}

long AlsaPcmDriver::Io::delay(void* pcm)
{
    snd_pcm_sframes_t frames = 0;
    const int error = snd_pcm_delay(pcmOf(pcm), &frames);
    return error < 0 ? long(error) : long(frames);
}

bool AlsaPcmDriver::Io::isSoundServer(void* pcm)
{
    const snd_pcm_type_t type = snd_pcm_type(pcmOf(pcm));
    return type == SND_PCM_TYPE_IOPLUG || type == SND_PCM_TYPE_EXTPLUG;
}

bool AlsaPcmDriver::Io::started(void* pcm)
{
    return snd_pcm_state(pcmOf(pcm)) == SND_PCM_STATE_RUNNING;
}

std::chrono::steady_clock::time_point AlsaPcmDriver::Io::now()
{
    return std::chrono::steady_clock::now();
}

void AlsaPcmDriver::Io::reloadConfiguration()
{
    // Streams that are open keep the configuration they were opened with: ALSA counts its users.
    snd_config_update_free_global();
}

int AlsaPcmDriver::Io::setRealTimePriority(std::thread& thread, int priority)
{
    sched_param param {};
    param.sched_priority = priority;
    return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

struct AlsaPcmDriver::Shared
{
    explicit Shared(std::unique_ptr<Io> calls)
        : io(std::move(calls))
    {
    }
    const std::unique_ptr<Io> io;
};

namespace {
// Who a prepared stream belongs to: whichever of a start and its own patience comes first.
enum Claim : int
{
    kPrepared = 0,
    kClaimed = 1,
    kExpired = 2
};
} // namespace

struct AlsaPcmDriver::Run
{
    HalStreamFormat format;
    void* playback = nullptr; // snd_pcm_t*, the I/O thread's
    void* capture = nullptr;  // snd_pcm_t*, the I/O thread's
    /** The playback stream's buffer, in frames; 0 without playback. */
    unsigned long playbackBuffer = 0;
    /** A sound server's stream, which ALSA never stops on an under-run: watched by the driver. */
    bool watched = false;
    /** The cycle the stream runs: set before the run is claimed, the I/O thread's from then on. */
    HalCycle cycle;
    /** kClaimed from the start; a prepared stream plays silence until a start claims it. */
    std::atomic<int> claim {kClaimed};
    std::chrono::milliseconds patience {0};
    std::atomic<bool> stopping {false};
    /** Opened and not ended. */
    std::atomic<bool> running {false};
    /** The device plays what is written: a sound server took some of it. */
    std::atomic<bool> playing {false};
    /** Ended because the device went away. */
    std::atomic<bool> lost {false};
    std::atomic<int> xruns {0};
    std::atomic<long> cycles {0};
    /** Guards the loss report against a stop, and the end of the thread. */
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    /** Tells the driver's lost handler; unset once the driver stopped (under mutex). */
    std::function<void()> reportLost;
};

AlsaPcmDriver::AlsaPcmDriver(std::string pcmName, std::string name, std::unique_ptr<Io> calls)
    : pcm(std::move(pcmName))
    , displayName(std::move(name))
    , shared(std::make_shared<Shared>(calls ? std::move(calls) : std::make_unique<Io>()))
    , in(probe(true))
    , out(probe(false))
{
    reportAnswer();
}

AlsaPcmDriver::~AlsaPcmDriver()
{
    stop();
}

AlsaPcmDriver::Caps AlsaPcmDriver::probe(bool capture)
{
    Caps caps;
    void* opened = nullptr;
    QuietAlsa quiet;
    Io& io = *shared->io;
    const int error = io.open(&opened, pcm, capture, true);
    if (error < 0 || !opened) {
        caps.refusal = lastAlsaMessage[0] ? lastAlsaMessage : snd_strerror(error < 0 ? error : -ENODEV);
        if (lastAlsaMessage[0] && lastAlsaError != 0)
            caps.refusal += std::string(": ") + snd_strerror(lastAlsaError);
        return caps;
    }
    snd_pcm_t* stream = pcmOf(opened);
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int minCh = 0, maxCh = 0;
    snd_pcm_uframes_t minPeriod = 0, maxPeriod = 0;
    if (snd_pcm_hw_params_any(stream, hw) >= 0 && snd_pcm_hw_params_set_format(stream, hw, SND_PCM_FORMAT_FLOAT) >= 0
        && snd_pcm_hw_params_get_channels_min(hw, &minCh) >= 0 && snd_pcm_hw_params_get_channels_max(hw, &maxCh) >= 0
        && snd_pcm_hw_params_get_period_size_min(hw, &minPeriod, nullptr) >= 0
        && snd_pcm_hw_params_get_period_size_max(hw, &maxPeriod, nullptr) >= 0) {
        caps.channels = usableChannels(minCh, maxCh);
        for (unsigned int rate : kCommonRates)
            if (snd_pcm_hw_params_test_rate(stream, hw, rate, 0) == 0)
                caps.rates.push_back(double(rate));
        caps.minPeriod = std::max<double>(16, double(minPeriod));
        caps.maxPeriod = std::min<double>(8192, double(maxPeriod));
        if (caps.rates.empty() || caps.minPeriod > caps.maxPeriod)
            caps.channels = 0;
    }
    io.close(stream);
    return caps;
}

bool AlsaPcmDriver::probeAgain()
{
    if (thread.joinable())
        return false;
    shared->io->reloadConfiguration();
    Caps input = probe(true);
    Caps output = probe(false);
    bool answers = false;
    {
        std::lock_guard<std::mutex> lock(capsMutex);
        in = std::move(input);
        out = std::move(output);
        answers = in.channels > 0 || out.channels > 0;
    }
    reportAnswer();
    return answers;
}

void AlsaPcmDriver::reportAnswer()
{
    std::string refusal;
    bool answers = false;
    {
        std::lock_guard<std::mutex> lock(capsMutex);
        answers = in.channels > 0 || out.channels > 0;
        refusal = out.refusal.empty() ? in.refusal : out.refusal;
    }
    // One line when that changes, not one per probe (every few seconds while it is away). A PCM that
    // answers from the start is no news.
    const int state = answers ? 1 : 0;
    if (state == answered)
        return;
    if (answers && answered >= 0)
        qCInfo(lcPlatform, "ALSA PCM \"%s\" (\"%s\") opens again", pcm.c_str(), displayName.c_str());
    else if (!answers)
        qCInfo(lcPlatform, "ALSA PCM \"%s\" (\"%s\") does not open: %s", pcm.c_str(), displayName.c_str(),
               refusal.empty() ? "no usable channels" : refusal.c_str());
    answered = state;
}

UInt32 AlsaPcmDriver::inputChannels() const
{
    std::lock_guard<std::mutex> lock(capsMutex);
    return in.channels;
}

UInt32 AlsaPcmDriver::outputChannels() const
{
    std::lock_guard<std::mutex> lock(capsMutex);
    return out.channels;
}

std::vector<std::unique_ptr<AlsaPcmDriver>> AlsaPcmDriver::probeAll()
{
    std::vector<std::unique_ptr<AlsaPcmDriver>> drivers;
    auto add = [&drivers](const std::string& pcmName, const std::string& display) {
        auto driver = std::make_unique<AlsaPcmDriver>(pcmName, display);
        if (driver->inputChannels() > 0 || driver->outputChannels() > 0)
            drivers.push_back(std::move(driver));
    };
    // Listed even when it does not answer yet: a sound server may start after the program.
    drivers.push_back(std::make_unique<AlsaPcmDriver>(kDefaultPcm, kDefaultPcmName));
    void** hints = nullptr;
    int listed = 0;
    {
        // Reading every card's configuration makes ALSA complain about each card that is not
        // there (a few dozen lines on a machine without one): what the probes find is said instead.
        routeAlsaLibraryMessages();
        QuietAlsa quiet;
        listed = snd_device_name_hint(-1, "pcm", &hints);
    }
    if (listed == 0) {
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* desc = snd_device_name_get_hint(*h, "DESC");
            if (name && std::strncmp(name, "hw:", 3) == 0) {
                std::string display = desc ? desc : name;
                std::replace(display.begin(), display.end(), '\n', ' ');
                add(std::string("plug") + name, display);
            }
            free(name);
            free(desc);
        }
        snd_device_name_free_hint(hints);
    }
    return drivers;
}

std::vector<AudioValueRange> AlsaPcmDriver::sampleRateRanges() const
{
    std::lock_guard<std::mutex> lock(capsMutex);
    std::vector<AudioValueRange> ranges;
    for (double rate : out.channels ? out.rates : in.rates)
        if (!in.channels || !out.channels || std::find(in.rates.begin(), in.rates.end(), rate) != in.rates.end())
            ranges.push_back(AudioValueRange {rate, rate});
    return ranges;
}

AudioValueRange AlsaPcmDriver::frameSizeRange() const
{
    std::lock_guard<std::mutex> lock(capsMutex);
    const Caps& c = out.channels ? out : in;
    if (in.channels && out.channels)
        return AudioValueRange {std::max(in.minPeriod, out.minPeriod), std::min(in.maxPeriod, out.maxPeriod)};
    return AudioValueRange {c.minPeriod, c.maxPeriod};
}

namespace {
/** One direction of a stream, opened and set up; pcm null when the PCM refuses. I/O thread. */
struct OpenedStream
{
    void* pcm = nullptr;
    unsigned long buffer = 0;
    bool server = false;
};

OpenedStream openStream(AlsaPcmDriver::Io& io, const std::string& name, bool capture, const HalStreamFormat& format,
                        UInt32 channels)
{
    OpenedStream result;
    void* opened = nullptr;
    if (io.open(&opened, name, capture, false) < 0 || !opened)
        return result;
    snd_pcm_t* stream = pcmOf(opened);
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int rate = unsigned(format.rate);
    snd_pcm_uframes_t period = format.frames;
    // A sound server's plug-in (PulseAudio's, PipeWire's) hands the stream to a server that wakes up
    // on its own schedule, never in real time for us: it gets a buffer of whole periods long enough
    // to ride out a late server or a late wake-up of ours. A card keeps three periods.
    const bool server = io.isSoundServer(opened);
    snd_pcm_uframes_t buffer = period * (server ? kServerPeriods : kCardPeriods);
    if (server)
        while (double(buffer) < kServerBufferSeconds * format.rate)
            buffer += period;
    bool ok = snd_pcm_hw_params_any(stream, hw) >= 0
        && snd_pcm_hw_params_set_access(stream, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
        && snd_pcm_hw_params_set_format(stream, hw, SND_PCM_FORMAT_FLOAT) >= 0
        && snd_pcm_hw_params_set_channels(stream, hw, channels) >= 0
        && snd_pcm_hw_params_set_rate_near(stream, hw, &rate, nullptr) >= 0
        && snd_pcm_hw_params_set_period_size_near(stream, hw, &period, nullptr) >= 0
        && snd_pcm_hw_params_set_buffer_size_near(stream, hw, &buffer) >= 0 && snd_pcm_hw_params(stream, hw) >= 0;
    if (ok && server && !capture) {
        // Started once the buffer is full, so that the first wait of the server finds it full; and not
        // stopped by ALSA when the server drained it (each recovery makes the plug-in build its stream
        // anew, a hole of its own): the I/O thread watches for that itself.
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_uframes_t boundary = 0;
        ok = snd_pcm_sw_params_current(stream, sw) >= 0 && snd_pcm_sw_params_get_boundary(sw, &boundary) >= 0
            && snd_pcm_sw_params_set_start_threshold(stream, sw, buffer) >= 0
            && snd_pcm_sw_params_set_stop_threshold(stream, sw, boundary) >= 0
            && snd_pcm_sw_params_set_avail_min(stream, sw, period) >= 0 && snd_pcm_sw_params(stream, sw) >= 0;
    }
    if (!ok || snd_pcm_prepare(stream) < 0) {
        io.close(opened);
        return result;
    }
    result.pcm = opened;
    result.buffer = buffer;
    result.server = server;
    return result;
}

/**
    Counts the dropouts of a stream that ALSA does not stop on an under-run. Told once a cycle,
    after its I/O: once the server plays the stream, a cycle that ends later than the buffer
    lasts after the one before could not be fed in time, nor could a stream whose queue ran
    empty. Cycles that starve one after the other are one hole and count once.

    The stream starts once its first fill is written; the first write after that waits for
    the server's first request, which may take the server seconds when it starts a stream,
    and nothing is lost meanwhile. So neither the fill nor that first wait is late: the server
    plays the stream once that write returned.
*/
class StarvingWatch
{
public:
    explicit StarvingWatch(std::chrono::nanoseconds buffer)
        : m_buffer(buffer)
    {
    }
    /** Forgets the last cycle: the stream was started or recovered anew. */
    void restart()
    {
        m_playing = false;
        m_queued = 0;
        m_starving = false;
    }
    /** Whether the server plays the stream. */
    bool playing() const { return m_playing; }
    /** Whether the last cycle starved: an under-run reported right after is the same hole. */
    bool starving() const { return m_starving; }
    /** One cycle's I/O ended at now with delay frames queued (negative: unknown); started: the
        stream had started when the cycle's write began. True when it dropped out. */
    bool cycleEnded(std::chrono::steady_clock::time_point now, long delay, bool started)
    {
        if (!m_playing) {
            m_playing = started;
            m_last = now;
            if (delay >= 0)
                m_queued = delay;
            return false;
        }
        const bool late = now - m_last > m_buffer;
        const bool ranDry = delay == 0 && m_queued > 0;
        const bool starving = late || ranDry;
        const bool dropped = starving && !m_starving;
        m_starving = starving;
        m_last = now;
        if (delay >= 0)
            m_queued = delay;
        return dropped;
    }

private:
    std::chrono::nanoseconds m_buffer;
    std::chrono::steady_clock::time_point m_last {};
    bool m_playing = false;
    bool m_starving = false;
    long m_queued = 0;
};

bool sameFormat(const HalStreamFormat& a, const HalStreamFormat& b)
{
    return a.rate == b.rate && a.frames == b.frames && a.inputChannels == b.inputChannels
        && a.outputChannels == b.outputChannels;
}

/** Mends an error of readi or writei, counting an under-run or over-run unless it was counted
    already; false when the device is gone. I/O thread. */
bool recoverStream(AlsaPcmDriver::Io& io, void* stream, long error, std::atomic<int>& xruns, bool counted)
{
    // An unplugged device answers with these: no recovery brings it back.
    if (error == -ENODEV || error == -EBADFD)
        return false;
    if (io.recover(stream, int(error)) < 0)
        return false;
    if ((error == -EPIPE || error == -ESTRPIPE) && !counted)
        xruns.fetch_add(1);
    return true;
}
} // namespace

bool AlsaPcmDriver::launch(const std::shared_ptr<Run>& run)
{
    // The streams are opened on the I/O thread once it has its priority: a sound server's plug-in
    // starts threads of its own in the open (the one that hands our writes to the server and wakes
    // us when it asks for more), and they inherit the opener's scheduling. Opened from the
    // controlling thread they would compete as ordinary threads, and a write that waits for one
    // of them waits as long as the busiest thread of the desktop makes it wait.
    std::promise<void> raised;
    std::promise<bool> opened;
    std::future<bool> answer = opened.get_future();
    thread =
        std::thread([shared = shared, run, name = pcm, go = raised.get_future(), opened = std::move(opened)]() mutable {
            go.wait();
            runThread(shared, run, name, opened);
        });
    // Named by its starter, so that the audio thread makes no call of its own for it; it
    // would otherwise carry its starter's name.
    pthread_setname_np(thread.native_handle(), "Audio I/O");
    raisePriority();
    raised.set_value();
    if (answer.get())
        return true;
    thread.join();
    return false;
}

void AlsaPcmDriver::reapStandby()
{
    std::shared_ptr<Run> waiting;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        waiting = standby;
    }
    if (!waiting)
        return;
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(waiting->mutex);
        finished = waiting->finished;
    }
    if (finished)
        endRun(waiting);
}

bool AlsaPcmDriver::prepare(const HalStreamFormat& format)
{
    reapStandby();
    if (thread.joinable())
        return false;
    auto run = std::make_shared<Run>();
    run->format = format;
    run->claim.store(kPrepared);
    run->patience = standbyPatience;
    run->reportLost = [this] { reportLost(); };
    if (!launch(run))
        return false;
    std::lock_guard<std::mutex> lock(runsMutex);
    standby = run;
    endedLost = false;
    return true;
}

bool AlsaPcmDriver::preparedPlays() const
{
    std::lock_guard<std::mutex> lock(runsMutex);
    return standby && standby->running.load() && standby->playing.load();
}

bool AlsaPcmDriver::start(const HalStreamFormat& format, HalCycle cycle)
{
    reapStandby();
    std::shared_ptr<Run> waiting;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        waiting = standby;
    }
    if (waiting) {
        if (sameFormat(waiting->format, format) && waiting->running.load()) {
            // Taken over running: the next cycle of its thread is the first of this start.
            waiting->cycle = std::move(cycle);
            int prepared = kPrepared;
            if (waiting->claim.compare_exchange_strong(prepared, kClaimed)) {
                std::lock_guard<std::mutex> lock(runsMutex);
                standby = nullptr;
                current = waiting;
                return true;
            }
            cycle = std::move(waiting->cycle); // it had just given up waiting
        }
        endRun(waiting);
    }
    if (thread.joinable())
        return false;
    auto run = std::make_shared<Run>();
    run->format = format;
    run->cycle = std::move(cycle);
    run->reportLost = [this] { reportLost(); };
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        endedLost = false;
    }
    if (launch(run)) {
        std::lock_guard<std::mutex> lock(runsMutex);
        current = run;
        return true;
    }
    // A PCM that opens in no direction any more went away while it was idle (its sound server was
    // killed meanwhile): lost, as if it had gone while playing, so that the output falls back.
    if (probe(false).channels == 0 && probe(true).channels == 0) {
        {
            std::lock_guard<std::mutex> lock(runsMutex);
            endedLost = true;
        }
        reportLost();
    }
    return false;
}

void AlsaPcmDriver::runThread(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Run>& run,
                              const std::string& pcmName, std::promise<bool>& opened)
{
    Io& io = *shared->io;
    const HalStreamFormat format = run->format;
    // A recovery's complaints stay unprinted: the I/O thread never logs.
    QuietAlsa quiet;
    if (format.outputChannels) {
        const OpenedStream stream = openStream(io, pcmName, false, format, format.outputChannels);
        run->playback = stream.pcm;
        run->playbackBuffer = stream.buffer;
        run->watched = stream.server;
    }
    if (format.inputChannels) {
        const OpenedStream stream = openStream(io, pcmName, true, format, format.inputChannels);
        run->capture = stream.pcm;
        run->watched = run->watched || stream.server;
    }
    const bool ok = (!format.outputChannels || run->playback) && (!format.inputChannels || run->capture);
    run->running.store(ok);
    bool gone = false;
    if (ok) {
        opened.set_value(true);
        // Allocated before the loop, which allocates nothing.
        std::vector<float> input(size_t(format.frames) * format.inputChannels);
        std::vector<float> output(size_t(format.frames) * format.outputChannels);
        const double bufferFrames = double(run->playback ? run->playbackBuffer : format.frames * kServerPeriods);
        StarvingWatch watch(
            std::chrono::nanoseconds(static_cast<long long>(1e9 * bufferFrames / std::max(1.0, format.rate))));
        void* const capture = run->capture;
        void* const playback = run->playback;
        const auto openedAt = std::chrono::steady_clock::now();
        bool claimed = run->claim.load() == kClaimed;
        if (capture)
            snd_pcm_start(pcmOf(capture));
        while (!gone && !run->stopping.load()) {
            if (!claimed) {
                int prepared = kPrepared;
                // Unclaimed for its patience: nobody came for it.
                if (std::chrono::steady_clock::now() - openedAt > run->patience
                    && run->claim.compare_exchange_strong(prepared, kExpired))
                    break;
                claimed = run->claim.load() == kClaimed;
            }
            bool recovered = false;
            if (capture) {
                const long got = io.readi(capture, input.data(), format.frames);
                if (got < 0) {
                    gone = !recoverStream(io, capture, got, run->xruns, run->watched && watch.starving());
                    if (!gone)
                        snd_pcm_start(pcmOf(capture));
                    watch.restart();
                    continue;
                }
                if (static_cast<unsigned long>(got) < format.frames)
                    std::fill(input.begin() + got * long(format.inputChannels), input.end(), 0.0f);
                // A read that waited through a stop runs no cycle after it.
                if (run->stopping.load())
                    break;
            }
            if (claimed) {
                run->cycle(capture ? input.data() : nullptr, playback ? output.data() : nullptr, format.frames);
                run->cycles.fetch_add(1);
            } else {
                std::fill(output.begin(), output.end(), 0.0f);
            }
            unsigned long done = 0;
            const bool started = playback && run->watched && io.started(playback);
            if (playback) {
                while (done < format.frames && !run->stopping.load()) {
                    const long put =
                        io.writei(playback, output.data() + done * format.outputChannels, format.frames - done);
                    if (put < 0) {
                        recovered = true;
                        if (!recoverStream(io, playback, put, run->xruns, run->watched && watch.starving())) {
                            gone = true;
                            break;
                        }
                        continue;
                    }
                    done += static_cast<unsigned long>(put);
                }
            }
            if (gone)
                continue;
            if (!run->watched) {
                run->playing.store(true);
                continue;
            }
            if (recovered) {
                watch.restart(); // counted by the recovery
                continue;
            }
            const long queued = playback ? io.delay(playback) : -1;
            if (watch.cycleEnded(io.now(), queued, started))
                run->xruns.fetch_add(1);
            if (watch.playing() && !run->playing.load())
                run->playing.store(true);
        }
    } else {
        opened.set_value(false);
    }
    if (gone) {
        // Told after the state reads as ended, so that whoever hears of it sees the device lost and
        // stopped; and before the streams close, which a dead server's plug-in may never let end.
        run->lost.store(true);
        run->running.store(false);
        std::lock_guard<std::mutex> lock(run->mutex);
        if (run->reportLost && !run->stopping.load())
            run->reportLost();
    }
    run->running.store(false);
    // Closed on the thread that ran them, the playback first: a capture stream whose server died
    // can hang in its close whatever thread makes it, and the playback must not wait behind it.
    if (run->playback)
        io.close(run->playback);
    if (run->capture)
        io.close(run->capture);
    run->playback = run->capture = nullptr;
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->finished = true;
    }
    run->ended.notify_all();
}

void AlsaPcmDriver::raisePriority()
{
    // Set from here rather than by the thread itself, so that a refusal is known where logging is allowed.
    const int error = shared->io->setRealTimePriority(thread, sched_get_priority_min(SCHED_FIFO) + 10);
    if (error == 0 || priorityRefusalReported)
        return;
    priorityRefusalReported = true;
    qCWarning(lcPlatform).nospace() << "The audio thread of \"" << displayName.c_str()
                                    << "\" runs without real-time priority (SCHED_FIFO refused: "
                                    << qt_error_string(error) << "); it may drop out under load";
}

void AlsaPcmDriver::stop()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        run = current ? current : standby;
    }
    if (run)
        endRun(run);
    else if (thread.joinable())
        thread.join();
}

void AlsaPcmDriver::endRun(const std::shared_ptr<Run>& run)
{
    {
        // Once this is set, the thread no longer tells the lost handler: the driver may go.
        std::lock_guard<std::mutex> lock(run->mutex);
        run->stopping.store(true);
        run->reportLost = nullptr;
    }
    {
        // What the run counted is the driver's from here on; what a thread left behind may
        // still do is not.
        std::lock_guard<std::mutex> lock(runsMutex);
        endedXruns += run->xruns.load();
        endedCycles += run->cycles.load();
        endedLost = run->lost.load();
        if (current == run)
            current = nullptr;
        if (standby == run)
            standby = nullptr;
    }
    bool finished = true;
    {
        std::unique_lock<std::mutex> lock(run->mutex);
        finished = run->ended.wait_for(lock, kCloseWait, [&run] { return run->finished; });
    }
    if (!thread.joinable())
        return;
    if (finished) {
        thread.join();
    } else {
        thread.detach();
        qCWarning(lcPlatform, "ALSA PCM \"%s\" (\"%s\") did not close within %lld ms; its stream is left behind",
                  pcm.c_str(), displayName.c_str(), static_cast<long long>(kCloseWait.count()));
    }
}

int AlsaPcmDriver::xrunCount() const
{
    std::lock_guard<std::mutex> lock(runsMutex);
    const std::shared_ptr<Run>& run = current ? current : standby;
    return endedXruns + (run ? run->xruns.load() : 0);
}

long AlsaPcmDriver::cycleCount() const
{
    std::lock_guard<std::mutex> lock(runsMutex);
    return endedCycles + (current ? current->cycles.load() : 0);
}

bool AlsaPcmDriver::isRunning() const
{
    std::lock_guard<std::mutex> lock(runsMutex);
    return current && current->running.load();
}

bool AlsaPcmDriver::isLost() const
{
    std::lock_guard<std::mutex> lock(runsMutex);
    const std::shared_ptr<Run>& run = current ? current : standby;
    return run ? run->lost.load() : endedLost;
}
} // namespace zem::coreaudio
