#include "platform/coreaudio/AlsaPcmDriver.h"

#include <QLoggingCategory>

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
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

// The longest a sound server plays a stream between two of its asks for more, beyond a period.
constexpr double kServerAskSeconds = 0.02;
// Periods in a card's buffer, and the least of a sound server's plug-in (in periods and seconds).
constexpr snd_pcm_uframes_t kCardPeriods = 3;
constexpr snd_pcm_uframes_t kServerPeriods = 4;
constexpr double kServerBufferSeconds = 0.15;
// The largest period offered, whatever a plug-in would take.
constexpr double kLargestPeriod = 8192;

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

int AlsaPcmDriver::Io::drain(void* pcm)
{
    return snd_pcm_drain(pcmOf(pcm));
}

long AlsaPcmDriver::Io::delay(void* pcm)
{
    snd_pcm_sframes_t frames = 0;
    const int error = snd_pcm_delay(pcmOf(pcm), &frames);
    return error < 0 ? long(error) : long(frames);
}

long AlsaPcmDriver::Io::avail(void* pcm)
{
    return long(snd_pcm_avail(pcmOf(pcm)));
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

void AlsaPcmDriver::Io::pause(std::chrono::nanoseconds duration)
{
    std::this_thread::sleep_for(duration);
}

void AlsaPcmDriver::Io::reloadConfiguration()
{
    // Streams that are open keep the configuration they were opened with: ALSA counts its users.
    snd_config_update_free_global();
}

int AlsaPcmDriver::Io::setRealTimePriority(std::thread& thread, int priority)
{
    return coreaudio::setRealTimePriority(thread, priority);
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

/** What a running stream tells a stream prepared beside it (a new buffer size that takes its music
    over): when the last music written to it ends sounding. Shared by the two runs, so that neither
    keeps the other alive. */
struct AlsaPcmDriver::MusicEnd
{
    /** A stream was prepared beside this one: its I/O thread says when its music ends. */
    std::atomic<bool> wanted {false};
    /** When the last music written ends sounding, in the I/O clock's nanoseconds; 0 while unknown. */
    std::atomic<long long> at {0};
    /** The last cycle written was music: what follows it is heard as going on from it. */
    std::atomic<bool> sounding {false};
    /** Its I/O thread writes no more: at is final. */
    std::atomic<bool> final {false};
    /** Its buffer, in frames: the most silence a stream taking its music over waits for. */
    std::atomic<long> capacity {0};
};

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
    /** When its own music ends, for a stream prepared beside it. */
    std::shared_ptr<MusicEnd> musicEnd = std::make_shared<MusicEnd>();
    /** The running stream's, when prepared beside one of the same rate: its silence queues no more
        than that stream still holds, and once claimed it pads the difference, so that the music it
        takes over sounds where the running stream's last music ends. */
    std::shared_ptr<MusicEnd> beside;
    /** Queues no more than the stream beside it still holds (always, without one): taking it over
        would not make the music late. */
    std::atomic<bool> linedUp {true};
    std::atomic<bool> stopping {false};
    /** Opened and not ended. */
    std::atomic<bool> running {false};
    /** The device plays what is written: a sound server took some of it. */
    std::atomic<bool> playing {false};
    /** Ended because the device went away. */
    std::atomic<bool> lost {false};
    /** Set with stopping: the playback stream plays out what it holds before it closes (a stream
        prepared beside it takes over). */
    std::atomic<bool> drain {false};
    /** Dropouts by cause (DropoutCause's order). */
    std::array<std::atomic<int>, kDropoutCauses> dropouts {};
    std::atomic<long> cycles {0};
    /** Guards the loss report against a stop, and the end of the thread. */
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    /** Tells the driver's lost handler; unset once the driver stopped (under mutex). */
    std::function<void()> reportLost;
    /** The I/O thread; the controlling thread's. */
    std::thread thread;

    int dropoutTotal() const
    {
        int total = 0;
        for (const std::atomic<int>& count : dropouts)
            total += count.load();
        return total;
    }
    void count(DropoutCause cause) { dropouts[size_t(cause)].fetch_add(1); }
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
    // A stream prepared beside the one stopped goes too.
    std::shared_ptr<Run> waiting;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        waiting = standby;
    }
    if (waiting)
        endRun(waiting);
    reapDraining(true);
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
        // Plug-ins end their complaints with a line break of their own (the pulse plug-in does): the
        // log line ends at the words.
        caps.refusal.erase(caps.refusal.find_last_not_of(" \t\r\n") + 1);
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
        caps.maxPeriod = std::min<double>(kLargestPeriod, double(maxPeriod));
        if (caps.rates.empty() || caps.minPeriod > caps.maxPeriod)
            caps.channels = 0;
    }
    io.close(stream);
    return caps;
}

bool AlsaPcmDriver::probeAgain()
{
    std::shared_ptr<Run> waiting;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        if (current)
            return false;
        waiting = standby;
    }
    // A stream prepared before the device went away (a buffer size chosen as its server died) plays
    // nothing of use now, and whether its thread ended by itself or still waits in its PCM, it must
    // not keep the device from being looked for.
    if (waiting)
        endRun(waiting);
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
    StarvingWatch(std::chrono::nanoseconds buffer, std::chrono::nanoseconds largestBuffer)
        : m_buffer(buffer)
        , m_largestBuffer(largestBuffer)
    {
    }
    /** The thread waited until now on purpose (a prepared stream keeping its queue short). */
    void waited(std::chrono::steady_clock::time_point now) { m_last = now; }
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
    /** One cycle's I/O ended at now, the program's own part of it (its cycle) having ended at
        ownEnded, with delay frames queued (negative: unknown); started: the stream had started when
        the cycle's write began. Whether it dropped out, and why: the server stalled when the
        program kept up and the server kept it waiting longer than the largest buffer would have
        lasted, so that no buffer size would have mended it; else the program was late, and a
        larger buffer is what helps. */
    std::optional<DropoutCause> cycleEnded(std::chrono::steady_clock::time_point now,
                                           std::chrono::steady_clock::time_point ownEnded, long delay, bool started)
    {
        if (!m_playing) {
            m_playing = started;
            m_last = now;
            if (delay >= 0)
                m_queued = delay;
            return std::nullopt;
        }
        const bool late = now - m_last > m_buffer;
        const bool ranDry = delay == 0 && m_queued > 0;
        const bool starving = late || ranDry;
        const bool dropped = starving && !m_starving;
        const DropoutCause cause = causeOf(now, ownEnded);
        m_starving = starving;
        m_last = now;
        if (delay >= 0)
            m_queued = delay;
        if (!dropped)
            return std::nullopt;
        return cause;
    }
    /** Why a cycle whose own part ended at ownEnded and whose I/O ended (or failed) at now could
        not be fed in time: see cycleEnded(). */
    DropoutCause causeOf(std::chrono::steady_clock::time_point now,
                         std::chrono::steady_clock::time_point ownEnded) const
    {
        const auto own = ownEnded - m_last;
        const auto inServer = now - ownEnded;
        return own > inServer || inServer <= m_largestBuffer ? DropoutCause::Late : DropoutCause::ServerStalled;
    }

private:
    std::chrono::nanoseconds m_buffer;
    std::chrono::nanoseconds m_largestBuffer;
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

/** Mends an error of readi or writei; false when the device is gone. countIt: an under-run or
    over-run not counted already, the program's lateness. I/O thread. */
bool recoverStream(AlsaPcmDriver::Io& io, void* stream, long error, bool counted, bool& countIt)
{
    countIt = false;
    // An unplugged device answers with these: no recovery brings it back.
    if (error == -ENODEV || error == -EBADFD)
        return false;
    if (io.recover(stream, int(error)) < 0)
        return false;
    countIt = (error == -EPIPE || error == -ESTRPIPE) && !counted;
    return true;
}

/**
    What a sound server's stream holds ahead of what sounds now. Its delay says so, unless the
    server's count of the stream ran ahead of what was written to it (a server that began to play a
    stream before its first write came reads no delay at all, for good): a delay below what the
    server may still hold is not believed again. Then ALSA's unplayed frames tell it: they are what
    the server has not asked for yet, more than it holds by what it played since it last asked; it
    asks a period at a time (or what it played in one of its own wake-ups, where those are longer),
    and each ask shows as a drop of the unplayed frames beyond what was written since the last look.
    I/O thread.
*/
class HeldFrames
{
public:
    HeldFrames(unsigned long buffer, unsigned long period, double rate)
        : m_buffer(long(buffer))
        , m_asks(std::max(long(period), long(kServerAskSeconds * rate)))
        , m_rate(rate)
    {
    }
    /** frames were written since the last look. */
    void wrote(long frames)
    {
        if (m_unplayed >= 0)
            m_unplayed += frames;
    }
    /** The frames held at now, the delay reading delay; room: what ALSA has room for. */
    long at(AlsaPcmDriver::Io& io, void* stream, long delay, std::chrono::steady_clock::time_point now,
            long* room = nullptr)
    {
        const long free = io.avail(stream);
        if (room)
            *room = std::max(free, 0L);
        const long unplayed = free >= 0 ? m_buffer - std::min(free, m_buffer) : -1;
        if (unplayed >= 0) {
            if (m_unplayed >= 0 && unplayed < m_unplayed) {
                m_askedAt = now;
                m_asked = true;
            }
            m_unplayed = unplayed;
        }
        // Once below what the server can still hold, the delay says nothing of this stream again.
        m_delayLies = m_delayLies || (delay >= 0 && unplayed >= 0 && delay + m_asks < unplayed);
        if (delay >= 0 && !m_delayLies)
            return delay;
        if (unplayed < 0)
            return 0;
        const long played =
            m_asked ? std::min(long(std::chrono::duration<double>(now - m_askedAt).count() * m_rate), m_asks) : 0;
        return std::max(unplayed - played, 0L);
    }

private:
    long m_buffer;
    long m_asks; // the most the server plays between two asks
    double m_rate;
    long m_unplayed = -1;
    bool m_delayLies = false;
    bool m_asked = false;
    std::chrono::steady_clock::time_point m_askedAt {};
};

std::chrono::nanoseconds framesToTime(double frames, double rate)
{
    return std::chrono::nanoseconds(static_cast<long long>(1e9 * frames / rate));
}

long long clockNs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

/** Frames from now until at (in the I/O clock's nanoseconds) at rate; 0 for an unknown at. */
long framesUntil(long long at, std::chrono::steady_clock::time_point now, double rate)
{
    if (at == 0)
        return 0;
    return static_cast<long>(double(at - clockNs(now)) * rate / 1e9);
}

// What a stream prepared beside another keeps below what that one holds: the two streams' delays
// are each read with a few milliseconds of noise.
constexpr std::chrono::milliseconds kLineUpMargin {5};
// The longest a prepared stream's thread waits between two looks at its queue.
constexpr std::chrono::milliseconds kLineUpLook {1};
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
    run->thread =
        std::thread([shared = shared, run, name = pcm, go = raised.get_future(), opened = std::move(opened)]() mutable {
            go.wait();
            runThread(shared, run, name, opened);
        });
    // Named by its starter, so that the audio thread makes no call of its own for it; it
    // would otherwise carry its starter's name.
    pthread_setname_np(run->thread.native_handle(), "Audio I/O");
    raisePriority(run->thread);
    raised.set_value();
    if (answer.get())
        return true;
    run->thread.join();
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

void AlsaPcmDriver::reapDraining(bool wait)
{
    for (auto it = draining.begin(); it != draining.end();) {
        const std::shared_ptr<Run>& run = *it;
        bool finished = false;
        {
            std::unique_lock<std::mutex> lock(run->mutex);
            finished = wait ? run->ended.wait_for(lock, kCloseWait, [&run] { return run->finished; }) : run->finished;
        }
        if (!finished && !wait) {
            ++it;
            continue;
        }
        joinOrLeave(*run, finished);
        it = draining.erase(it);
    }
}

bool AlsaPcmDriver::prepare(const HalStreamFormat& format)
{
    reapStandby();
    reapDraining(false);
    std::shared_ptr<Run> waiting;
    std::shared_ptr<Run> running;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        waiting = standby;
        running = current;
    }
    if (running && sameFormat(running->format, format))
        return false; // the start that comes finds it running anyway
    if (waiting) {
        if (sameFormat(waiting->format, format) && waiting->running.load())
            return true;
        endRun(waiting);
    }
    auto run = std::make_shared<Run>();
    run->format = format;
    run->claim.store(kPrepared);
    run->patience = standbyPatience;
    // Lined up with it where the driver can tell what the running stream holds (a sound server's).
    if (running && running->playback && running->watched && running->format.rate == format.rate
        && format.inputChannels == 0) {
        running->musicEnd->wanted.store(true);
        run->beside = running->musicEnd;
        run->linedUp.store(false);
    }
    // Beside a running stream, the device's loss is the running stream's to report.
    if (!running)
        run->reportLost = [this] { reportLost(); };
    if (!launch(run))
        return false;
    std::lock_guard<std::mutex> lock(runsMutex);
    standby = run;
    if (!running)
        endedLost = false;
    return true;
}

bool AlsaPcmDriver::preparedPlays() const
{
    std::lock_guard<std::mutex> lock(runsMutex);
    return standby && standby->running.load() && standby->playing.load() && standby->linedUp.load();
}

bool AlsaPcmDriver::start(const HalStreamFormat& format, HalCycle cycle)
{
    reapStandby();
    reapDraining(false);
    std::shared_ptr<Run> waiting;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        if (current)
            return false;
        waiting = standby;
    }
    if (waiting) {
        if (sameFormat(waiting->format, format) && waiting->running.load()) {
            // Taken over running: the next cycle of its thread is the first of this start.
            waiting->cycle = std::move(cycle);
            {
                std::lock_guard<std::mutex> lock(waiting->mutex);
                waiting->reportLost = [this] { reportLost(); };
            }
            int prepared = kPrepared;
            if (waiting->claim.compare_exchange_strong(prepared, kClaimed)) {
                std::lock_guard<std::mutex> lock(runsMutex);
                standby = nullptr;
                current = waiting;
                endedLost = false;
                return true;
            }
            cycle = std::move(waiting->cycle); // it had just given up waiting
        }
        endRun(waiting);
    }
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
        run->musicEnd->capacity.store(long(stream.buffer));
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
        // The silence a stream prepared beside another puts before the first music it takes over.
        const std::vector<float> silence(run->beside ? output.size() : 0);
        const double bufferFrames = double(run->playback ? run->playbackBuffer : format.frames * kServerPeriods);
        const std::chrono::nanoseconds buffer(static_cast<long long>(1e9 * bufferFrames / std::max(1.0, format.rate)));
        // What the stream would hold at the largest buffer size offered: a server that keeps the
        // program waiting longer than that stalled beyond what any buffer size mends.
        const double rate = std::max(1.0, format.rate);
        const std::chrono::nanoseconds largestBuffer(static_cast<long long>(
            1e9 * std::max(kLargestPeriod * double(kServerPeriods), kServerBufferSeconds * rate) / rate));
        StarvingWatch watch(buffer, std::max(buffer, largestBuffer));
        // The last dropout counted and when: one that came as the device went away was its going.
        std::optional<DropoutCause> lastDropout;
        // Counted in cycles, as the stream's own clock runs: a stream stuck in a write runs none.
        long lastDropoutCycle = 0;
        bool claimed = run->claim.load() == kClaimed;
        // A prepared stream nobody claimed yet plays silence: nothing of it is heard missing.
        auto count = [&](DropoutCause cause) {
            if (!claimed)
                return;
            run->count(cause);
            lastDropout = cause;
            lastDropoutCycle = run->cycles.load();
        };
        void* const capture = run->capture;
        void* const playback = run->playback;
        const auto openedAt = std::chrono::steady_clock::now();
        const bool prepared = !claimed;
        HeldFrames held(run->playbackBuffer, format.frames, rate);
        // Writes frames of silence (at most the stream's room when it is to wait for nothing), or
        // until the stream needed a recovery.
        auto writeSilence = [&](const float* zeros, long frames) {
            while (frames > 0 && !run->stopping.load()) {
                const long put = io.writei(playback, zeros, std::min<unsigned long>(frames, format.frames));
                if (put > 0)
                    held.wrote(put);
                if (put < 0) {
                    bool countIt = false;
                    gone = !recoverStream(io, playback, put, run->watched && watch.starving(), countIt);
                    if (countIt)
                        count(DropoutCause::Late);
                    watch.restart();
                    return;
                }
                frames -= put;
            }
        };
        // Beside another stream, the first music taken over waits for the silence that lines it up.
        bool padDue = false;
        // Taken over before its server played it: the silence between the two streams' music is
        // known once the server does, from the music written since.
        bool gapDue = false;
        long musicSinceTakeover = 0;
        // A hole between the music a stream took over and its own, heard where it ends later than
        // that music did: a dropout of the server's where it had not played this stream yet, else of
        // the program's, which could not line the two up in time.
        auto countGap = [&](long long beginsNs, bool serverLate) {
            const long long endedNs = run->beside->at.load();
            // Their delays are each read with a few milliseconds of noise: a shorter silence is none.
            if (endedNs == 0 || beginsNs - endedNs < std::chrono::nanoseconds(kLineUpMargin).count())
                return;
            count(serverLate ? DropoutCause::ServerStalled : DropoutCause::Late);
        };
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
                padDue = claimed && run->beside && playback;
            }
            bool recovered = false;
            bool countIt = false;
            if (capture) {
                const long got = io.readi(capture, input.data(), format.frames);
                if (got < 0) {
                    gone = !recoverStream(io, capture, got, run->watched && watch.starving(), countIt);
                    if (countIt)
                        count(DropoutCause::Late);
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
                if (padDue) {
                    padDue = false;
                    // The first music taken over from the stream beside this one sounds where that
                    // stream's last music ends: once that stream wrote its last, the silence between
                    // what this one holds and what that one still does goes first.
                    const auto asked = io.now();
                    long queued = io.delay(playback);
                    auto now = io.now();
                    // Looked at meanwhile, so that the server's asking for more is seen when it comes.
                    while (!run->beside->final.load() && !run->stopping.load() && now - asked < largestBuffer) {
                        held.at(io, playback, queued, now);
                        io.pause(std::chrono::milliseconds(1));
                        queued = io.delay(playback);
                        now = io.now();
                    }
                    const long ahead = framesUntil(run->beside->at.load(), now, rate);
                    const long holds = held.at(io, playback, queued, now);
                    const bool music = std::any_of(output.begin(), output.end(), [](float v) { return v != 0.0f; });
                    // Music the stream beside it played to its end is what this one goes on from.
                    const bool takesOver = music && run->beside->sounding.load();
                    if (takesOver && watch.playing())
                        countGap(clockNs(now + framesToTime(double(holds), rate)), false);
                    gapDue = takesOver && !watch.playing();
                    if (ahead > 0) {
                        writeSilence(silence.data(), std::min(ahead - holds, run->beside->capacity.load()));
                        watch.waited(io.now());
                        if (gone)
                            continue;
                    }
                }
            } else {
                const bool linesUp = run->beside && !capture && playback && watch.playing();
                const long queued = linesUp ? io.delay(playback) : 0;
                const auto now = linesUp ? io.now() : std::chrono::steady_clock::time_point {};
                const long ahead = linesUp ? framesUntil(run->beside->at.load(), now, rate) : 0;
                if (ahead > 0) {
                    // The stream beside this one holds music for ahead frames more: this one's silence
                    // stays below that, so that the music it takes over would not come late. Written
                    // into the room there is: a write that waited for room would hold more meanwhile.
                    long room = 0;
                    const long holds = held.at(io, playback, queued, now, &room);
                    run->linedUp.store(holds <= ahead);
                    const long wanted = ahead - long(double(kLineUpMargin.count()) * rate / 1000.0) - holds;
                    std::fill(output.begin(), output.end(), 0.0f);
                    writeSilence(output.data(), std::min({wanted, room, long(format.frames)}));
                    io.pause(kLineUpLook);
                    watch.waited(io.now());
                    continue;
                }
                // Nothing sounds beside it any more: its silence may fill its buffer.
                if (linesUp)
                    run->linedUp.store(true);
                std::fill(output.begin(), output.end(), 0.0f);
            }
            unsigned long done = 0;
            // The program's own part of the cycle ends here; asking the stream for its state may
            // already wait for a stalled server.
            const auto ownEnded = run->watched ? io.now() : std::chrono::steady_clock::time_point {};
            const bool started = playback && run->watched && io.started(playback);
            if (playback) {
                // A stop that lets the stream play out what it holds still has the cycle written whole.
                while (done < format.frames && (!run->stopping.load() || run->drain.load())) {
                    const long put =
                        io.writei(playback, output.data() + done * format.outputChannels, format.frames - done);
                    if (put > 0)
                        held.wrote(put);
                    if (put < 0) {
                        recovered = true;
                        if (!recoverStream(io, playback, put, run->watched && watch.starving(), countIt)) {
                            gone = true;
                            break;
                        }
                        // A stalled server's plug-in may answer the write it held with an under-run.
                        if (countIt)
                            count(run->watched && watch.playing() ? watch.causeOf(io.now(), ownEnded)
                                                                  : DropoutCause::Late);
                        continue;
                    }
                    done += static_cast<unsigned long>(put);
                }
                if (gapDue)
                    musicSinceTakeover += long(done);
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
            const auto ended = io.now();
            if (const std::optional<DropoutCause> cause = watch.cycleEnded(ended, ownEnded, queued, started))
                count(*cause);
            if (claimed && playback && run->musicEnd->wanted.load()) {
                // A stream prepared beside this one takes its music over where this music ends.
                const bool music = std::any_of(output.begin(), output.end(), [](float v) { return v != 0.0f; });
                if (music)
                    run->musicEnd->at.store(
                        clockNs(ended + framesToTime(double(held.at(io, playback, queued, ended)), rate)));
                run->musicEnd->sounding.store(music);
            }
            if (watch.playing() && !run->playing.load()) {
                run->playing.store(true);
                // Taken over before its server first asked for it (the server that returned took
                // longer over the stream than the switch would wait): the decks stood still while
                // the server kept this write waiting. Beyond what any buffer holds, that is a stall.
                if (prepared && run->claim.load() == kClaimed && ended - ownEnded > largestBuffer) {
                    claimed = true;
                    count(DropoutCause::ServerStalled);
                } else if (gapDue) {
                    // What it holds ahead of the music written since the takeover sounds first.
                    countGap(clockNs(ended
                                     + framesToTime(double(std::max(
                                                        0L, held.at(io, playback, queued, ended) - musicSinceTakeover)),
                                                    rate)),
                             true);
                }
                gapDue = false;
            }
        }
        // A sound server that went away starves its stream first: that dropout was its going. Without
        // one, its going is a dropout of its own: the music the listener heard stopped.
        if (gone && run->watched && claimed && run->playing.load() && !run->stopping.load()) {
            // Within two buffers of cycles.
            if (lastDropout && run->cycles.load() - lastDropoutCycle <= 2 * long(bufferFrames / format.frames) + 1)
                run->dropouts[size_t(*lastDropout)].fetch_sub(1);
            run->count(DropoutCause::ServerGone);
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
    run->musicEnd->final.store(true);
    // What the stream holds plays out while the stream prepared beside it takes over.
    if (!gone && run->drain.load() && run->playback)
        io.drain(run->playback);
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

void AlsaPcmDriver::raisePriority(std::thread& thread)
{
    // Set from here rather than by the thread itself, so that a refusal is known where logging is allowed.
    const int error = shared->io->setRealTimePriority(thread, audioThreadPriority());
    if (error == 0 || priorityRefusalReported)
        return;
    priorityRefusalReported = true;
    qCWarning(lcPlatform).nospace() << "The audio thread of \"" << displayName.c_str()
                                    << "\" runs without real-time priority (SCHED_FIFO refused: "
                                    << qt_error_string(error) << "); it may drop out under load";
}

void AlsaPcmDriver::stop()
{
    std::shared_ptr<Run> running;
    std::shared_ptr<Run> waiting;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        running = current;
        waiting = standby;
    }
    // A stream that went away has nothing to play out, and the one prepared beside it went with it.
    if (running && waiting && !sameFormat(running->format, waiting->format) && running->running.load()
        && !running->lost.load()) {
        // A stream prepared beside this one takes over at the next start: this one plays out what
        // it holds meanwhile, on its own thread, instead of holding the start up.
        running->drain.store(true);
        retireRun(running);
        draining.push_back(running);
        reapDraining(false);
        return;
    }
    if (running)
        endRun(running);
    // Without a running stream, or beside one that went away.
    if (waiting && (!running || !sameFormat(running->format, waiting->format)))
        endRun(waiting);
    reapDraining(false);
}

void AlsaPcmDriver::retireRun(const std::shared_ptr<Run>& run)
{
    {
        // Once this is set, the thread no longer tells the lost handler: the driver may go.
        std::lock_guard<std::mutex> lock(run->mutex);
        run->stopping.store(true);
        run->reportLost = nullptr;
    }
    // What the run counted is the driver's from here on; what a thread left behind may still do
    // is not.
    std::lock_guard<std::mutex> lock(runsMutex);
    for (int c = 0; c < kDropoutCauses; ++c)
        endedDropouts.byCause[size_t(c)] += run->dropouts[size_t(c)].load();
    endedCycles += run->cycles.load();
    endedLost = run->lost.load();
    if (current == run)
        current = nullptr;
    if (standby == run)
        standby = nullptr;
}

void AlsaPcmDriver::endRun(const std::shared_ptr<Run>& run)
{
    retireRun(run);
    bool finished = true;
    {
        std::unique_lock<std::mutex> lock(run->mutex);
        finished = run->ended.wait_for(lock, kCloseWait, [&run] { return run->finished; });
    }
    joinOrLeave(*run, finished);
}

void AlsaPcmDriver::joinOrLeave(Run& run, bool finished)
{
    if (!run.thread.joinable())
        return;
    if (finished) {
        run.thread.join();
    } else {
        run.thread.detach();
        qCWarning(lcPlatform, "ALSA PCM \"%s\" (\"%s\") did not close within %lld ms; its stream is left behind",
                  pcm.c_str(), displayName.c_str(), static_cast<long long>(kCloseWait.count()));
    }
}

DropoutCounts AlsaPcmDriver::dropouts() const
{
    std::lock_guard<std::mutex> lock(runsMutex);
    DropoutCounts counts = endedDropouts;
    for (const std::shared_ptr<Run>& run : {current, standby})
        if (run)
            for (int c = 0; c < kDropoutCauses; ++c)
                counts.byCause[size_t(c)] += run->dropouts[size_t(c)].load();
    return counts;
}

int AlsaPcmDriver::xrunCount() const
{
    return dropouts().total();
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
