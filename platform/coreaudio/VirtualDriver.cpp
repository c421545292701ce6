#include "platform/coreaudio/VirtualDriver.h"

#include <pthread.h>

#include <cmath>
#include <future>

namespace zem::coreaudio {
VirtualDriver::Clock::TimePoint VirtualDriver::Clock::now()
{
    return std::chrono::steady_clock::now();
}

void VirtualDriver::Clock::sleepUntil(TimePoint when)
{
    std::this_thread::sleep_until(when);
}

VirtualDriver::VirtualDriver(std::string name, UInt32 inputs, UInt32 outputs, std::string uid,
                             std::unique_ptr<Clock> clock)
    : deviceName(std::move(name))
    , inputs(inputs)
    , outputs(outputs)
    , deviceUid(std::move(uid))
    , m_clock(clock ? std::move(clock) : std::make_unique<Clock>())
{
}

VirtualDriver::~VirtualDriver()
{
    stop();
}

std::vector<AudioValueRange> VirtualDriver::sampleRateRanges() const
{
    return {AudioValueRange {44100, 44100}, AudioValueRange {48000, 48000}, AudioValueRange {88200, 88200},
            AudioValueRange {96000, 96000}};
}

bool VirtualDriver::start(const HalStreamFormat& format, HalCycle cycle)
{
    if (thread.joinable() || format.rate <= 0.0 || format.frames == 0)
        return false;
    stopping.store(false);
    std::promise<void> raised;
    thread = std::thread([this, format, go = raised.get_future(), cycle = std::move(cycle)]() mutable {
        go.wait();
        run(format, std::move(cycle));
    });
    // Named by its starter, so that the audio thread makes no call of its own for it; it
    // would otherwise carry its starter's name.
    pthread_setname_np(thread.native_handle(), "Audio I/O");
    // The audio thread's priority, as a sound card's thread has it: on a busy machine an ordinary
    // thread waits behind every other, and the device skips what it could not play in time. Set
    // before its first cycle; a refusal (no rights) leaves it an ordinary thread.
    m_realTime.store(setRealTimePriority(thread, audioThreadPriority()) == 0);
    raised.set_value();
    return true;
}

void VirtualDriver::run(HalStreamFormat format, HalCycle cycle)
{
    using Seconds = std::chrono::duration<double>;
    const std::vector<float> input(size_t(format.frames) * format.inputChannels, 0.0f);
    std::vector<float> output(size_t(format.frames) * format.outputChannels);
    const double period = format.frames / format.rate;
    // Each deadline from the start and the cycle's number, so that no rounding adds up.
    Clock::TimePoint origin = m_clock->now();
    auto due = [&](long n) {
        return origin + std::chrono::duration_cast<Clock::TimePoint::duration>(Seconds(double(n) * period));
    };
    long done = 0;
    while (!stopping.load()) {
        cycle(input.empty() ? nullptr : input.data(), output.empty() ? nullptr : output.data(), format.frames);
        ++done;
        const Clock::TimePoint now = m_clock->now();
        const double behind = Seconds(now - due(done)).count() / period;
        if (behind > double(kMaxCatchUp) && double(done) * period <= Seconds(kSwitchSettle).count()) {
            // Just switched to: the device the program left still winds down (its streams close, a
            // sound server that went away lets go of them) and the engine's first cycles here run
            // beside that. What they wait for is the switch, not the program falling behind: the
            // clock starts anew from here.
            origin = now - std::chrono::duration_cast<Clock::TimePoint::duration>(Seconds(double(done) * period));
        } else if (behind > double(kMaxCatchUp)) {
            // Too far behind to catch up unheard: what lies beyond the bound is dropped.
            const long dropped = long(std::ceil(behind - double(kMaxCatchUp)));
            done += dropped;
            m_dropped.fetch_add(dropped);
            m_stalls.fetch_add(1);
        }
        const Clock::TimePoint next = due(done);
        if (next > now)
            m_clock->sleepUntil(next);
    }
}

DropoutCounts VirtualDriver::dropouts() const
{
    DropoutCounts counts;
    counts.byCause[size_t(DropoutCause::Late)] = m_stalls.load();
    return counts;
}

void VirtualDriver::stop()
{
    stopping.store(true);
    if (thread.joinable())
        thread.join();
}
} // namespace zem::coreaudio
