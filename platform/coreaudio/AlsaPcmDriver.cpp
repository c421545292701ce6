#include "platform/coreaudio/AlsaPcmDriver.h"

#include <QLoggingCategory>

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace zem::coreaudio {
namespace {
Q_LOGGING_CATEGORY(lcPlatform, "zorvane.platform")

static_assert(std::is_same<snd_pcm_sframes_t, long>::value && std::is_same<snd_pcm_uframes_t, unsigned long>::value,
              "the I/O seam passes ALSA's frame counts as long and unsigned long");

// ALSA's library prints its own complaints (a machine without a sound card makes the
// "default" PCM's configuration fail loudly) straight to stderr: they go to our debug log.
void alsaLibraryMessage(const char* file, int line, const char* function, int error, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    qCDebug(lcPlatform, "ALSA %s:%d (%s): %s%s%s", file, line, function, text, error != 0 ? ": " : "",
            error != 0 ? snd_strerror(error) : "");
}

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

snd_pcm_t* openStream(const std::string& name, bool capture, const HalStreamFormat& format, UInt32 channels)
{
    routeAlsaLibraryMessages();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int rate = unsigned(format.rate);
    snd_pcm_uframes_t period = format.frames;
    snd_pcm_uframes_t buffer = snd_pcm_uframes_t(format.frames) * 3;
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0
        && snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
        && snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT) >= 0
        && snd_pcm_hw_params_set_channels(pcm, hw, channels) >= 0
        && snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) >= 0
        && snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) >= 0
        && snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) >= 0 && snd_pcm_hw_params(pcm, hw) >= 0
        && snd_pcm_prepare(pcm) >= 0;
    if (!ok) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}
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

int AlsaPcmDriver::Io::setRealTimePriority(std::thread& thread, int priority)
{
    sched_param param {};
    param.sched_priority = priority;
    return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

AlsaPcmDriver::AlsaPcmDriver(std::string pcmName, std::string name, std::unique_ptr<Io> calls)
    : pcm(std::move(pcmName))
    , displayName(std::move(name))
    , io(calls ? std::move(calls) : std::make_unique<Io>())
    , in(probe(pcm, true))
    , out(probe(pcm, false))
{
}

AlsaPcmDriver::~AlsaPcmDriver()
{
    stop();
}

AlsaPcmDriver::Caps AlsaPcmDriver::probe(const std::string& name, bool capture)
{
    Caps caps;
    routeAlsaLibraryMessages();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK)
        < 0)
        return caps;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int minCh = 0, maxCh = 0, minRate = 0, maxRate = 0;
    snd_pcm_uframes_t minPeriod = 0, maxPeriod = 0;
    if (snd_pcm_hw_params_any(pcm, hw) >= 0 && snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT) >= 0
        && snd_pcm_hw_params_get_channels_min(hw, &minCh) >= 0 && snd_pcm_hw_params_get_channels_max(hw, &maxCh) >= 0
        && snd_pcm_hw_params_get_rate_min(hw, &minRate, nullptr) >= 0
        && snd_pcm_hw_params_get_rate_max(hw, &maxRate, nullptr) >= 0
        && snd_pcm_hw_params_get_period_size_min(hw, &minPeriod, nullptr) >= 0
        && snd_pcm_hw_params_get_period_size_max(hw, &maxPeriod, nullptr) >= 0) {
        caps.channels = usableChannels(minCh, maxCh);
        caps.minRate = std::max(8000u, minRate);
        caps.maxRate = std::min(192000u, maxRate);
        caps.minPeriod = std::max<double>(16, double(minPeriod));
        caps.maxPeriod = std::min<double>(8192, double(maxPeriod));
        if (caps.minRate > caps.maxRate || caps.minPeriod > caps.maxPeriod)
            caps.channels = 0;
    }
    snd_pcm_close(pcm);
    return caps;
}

std::vector<std::unique_ptr<AlsaPcmDriver>> AlsaPcmDriver::probeAll()
{
    std::vector<std::unique_ptr<AlsaPcmDriver>> drivers;
    auto add = [&drivers](const std::string& pcmName, const std::string& display) {
        auto driver = std::make_unique<AlsaPcmDriver>(pcmName, display);
        if (driver->inputChannels() > 0 || driver->outputChannels() > 0)
            drivers.push_back(std::move(driver));
    };
    add("default", "Default");
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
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
    const Caps& c = out.channels ? out : in;
    if (!c.channels)
        return {};
    if (in.channels && out.channels)
        return {AudioValueRange {std::max(in.minRate, out.minRate), std::min(in.maxRate, out.maxRate)}};
    return {AudioValueRange {c.minRate, c.maxRate}};
}

AudioValueRange AlsaPcmDriver::frameSizeRange() const
{
    const Caps& c = out.channels ? out : in;
    if (in.channels && out.channels)
        return AudioValueRange {std::max(in.minPeriod, out.minPeriod), std::min(in.maxPeriod, out.maxPeriod)};
    return AudioValueRange {c.minPeriod, c.maxPeriod};
}

bool AlsaPcmDriver::start(const HalStreamFormat& format, HalCycle cycle)
{
    if (thread.joinable())
        return false;
    if (format.outputChannels)
        playback = openStream(pcm, false, format, format.outputChannels);
    if (format.inputChannels)
        capture = openStream(pcm, true, format, format.inputChannels);
    if ((format.outputChannels && !playback) || (format.inputChannels && !capture)) {
        if (playback)
            snd_pcm_close(pcmOf(playback));
        if (capture)
            snd_pcm_close(pcmOf(capture));
        playback = capture = nullptr;
        return false;
    }
    stopping.store(false);
    lost.store(false);
    running.store(true);
    thread = std::thread(&AlsaPcmDriver::run, this, format, std::move(cycle));
    // Named by its starter, so that the audio thread makes no call of its own for it; it
    // would otherwise carry its starter's name.
    pthread_setname_np(thread.native_handle(), "Audio I/O");
    raisePriority();
    return true;
}

void AlsaPcmDriver::raisePriority()
{
    // Set from here rather than by the thread itself, so that a refusal is known where logging is allowed.
    const int error = io->setRealTimePriority(thread, sched_get_priority_min(SCHED_FIFO) + 10);
    if (error == 0 || priorityRefusalReported)
        return;
    priorityRefusalReported = true;
    qCWarning(lcPlatform).nospace() << "The audio thread of \"" << displayName.c_str()
                                    << "\" runs without real-time priority (SCHED_FIFO refused: "
                                    << qt_error_string(error) << "); it may drop out under load";
}

bool AlsaPcmDriver::recover(void* stream, long error)
{
    // An unplugged device answers with these: no recovery brings it back.
    if (error == -ENODEV || error == -EBADFD)
        return false;
    if (io->recover(stream, int(error)) < 0)
        return false;
    if (error == -EPIPE || error == -ESTRPIPE)
        xruns.fetch_add(1);
    return true;
}

void AlsaPcmDriver::run(HalStreamFormat format, HalCycle cycle)
{
    // Allocated before the loop, which allocates nothing.
    std::vector<float> input(size_t(format.frames) * format.inputChannels);
    std::vector<float> output(size_t(format.frames) * format.outputChannels);
    if (capture)
        snd_pcm_start(pcmOf(capture));
    bool gone = false;
    while (!gone && !stopping.load()) {
        if (capture) {
            const long got = io->readi(capture, input.data(), format.frames);
            if (got < 0) {
                gone = !recover(capture, got);
                if (!gone)
                    snd_pcm_start(pcmOf(capture));
                continue;
            }
            if (static_cast<unsigned long>(got) < format.frames)
                std::fill(input.begin() + got * long(format.inputChannels), input.end(), 0.0f);
        }
        cycle(capture ? input.data() : nullptr, playback ? output.data() : nullptr, format.frames);
        cycles.fetch_add(1);
        if (playback) {
            unsigned long done = 0;
            while (done < format.frames && !stopping.load()) {
                const long put =
                    io->writei(playback, output.data() + done * format.outputChannels, format.frames - done);
                if (put < 0) {
                    if (!recover(playback, put)) {
                        gone = true;
                        break;
                    }
                    continue;
                }
                done += static_cast<unsigned long>(put);
            }
        }
    }
    if (gone) {
        // Told after the state reads as ended, so that whoever hears of it sees the device lost and stopped.
        lost.store(true);
        running.store(false);
        reportLost();
    }
}

void AlsaPcmDriver::stop()
{
    stopping.store(true);
    if (thread.joinable())
        thread.join();
    running.store(false);
    if (playback)
        snd_pcm_close(pcmOf(playback));
    if (capture)
        snd_pcm_close(pcmOf(capture));
    playback = capture = nullptr;
}
} // namespace zem::coreaudio
