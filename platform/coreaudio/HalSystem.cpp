/*
 * Answers CoreAudio hardware calls over a set of drivers: properties are read and written as
 * bytes, listeners are told of changes, and client procedures run from the cycles of a driver. A
 * device keeps its procedures in slots; the first one started opens the driver's stream and the
 * last one stopped from outside a cycle closes it. One notification thread deals with lost
 * devices, probes them for a return and logs dropouts. Three locks are shared: a device's runMutex
 * is taken before the system's mutex, and deliveryMutex last. Methods gather changes under the
 * locks and call listeners after releasing them, so a listener may call back in.
 */
#include "platform/coreaudio/HalSystem.h"

#include "platform/coreaudio/AggregateDriver.h"
#include "platform/coreaudio/VirtualDriver.h"

// Devices keep their procedures in "slots": Qt's keyword of that name stays out.
#define QT_NO_KEYWORDS
#include <QLoggingCategory>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>

namespace zem::coreaudio {
namespace {
Q_LOGGING_CATEGORY(lcHal, "zorvane.platform")

enum SlotState : int
{
    // A free slot matches no id in slotOf, so an id kept after its destruction is answered as a
    // bad object.
    kFree = 0,
    // The procedure has an id but cycles pass it over; a failed start and a stop both come back to
    // this state.
    kCreated = 1,
    // Cycles call the procedure, and its wanted directions count towards the format of the next
    // start.
    kStarted = 2
};

// One registered procedure. The fields are atomics because the I/O thread reads them during a
// cycle without taking a lock, while other threads create, start and stop procedures.
struct ProcSlot
{
    // Changed before inCycle is looked at by a stop, and read again after inCycle is set by a
    // cycle; that order is what lets deviceStop wait for the right call.
    std::atomic<int> state {kFree};
    std::atomic<AudioDeviceIOProc> proc {nullptr};
    std::atomic<void*> clientData {nullptr};
    // True around the call of the procedure. deviceStop waits for it to clear, and createIOProcID
    // leaves a free slot alone while it is set.
    std::atomic<bool> inCycle {false};
    // The directions the procedure uses; a stream no started procedure uses stays closed.
    std::atomic<bool> usesInput {true};
    std::atomic<bool> usesOutput {true};
};

// Decides by selector alone: a listener registered with the wildcard hears every selector of its
// object, and the scope it gave plays no part.
bool matches(const AudioObjectPropertyAddress& listened, AudioObjectPropertySelector selector)
{
    return listened.mSelector == kAudioObjectPropertySelectorWildcard || listened.mSelector == selector;
}

// Copies the raw bytes of the value, so T has to be a plain type without pointers to own. Repeated
// calls build an array: three device ids make 12 bytes.
template <typename T>
void appendValue(std::vector<char>& bytes, const T& value)
{
    const char* p = reinterpret_cast<const char*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

// Text goes out with its terminating zero, so "abc" takes 4 bytes and several texts in a row can
// be told apart by the reader.
void appendText(std::vector<char>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back('\0');
}
} // namespace

// The state of one device. Rate, frames, upcomingFrames and destroyed belong to the system's
// mutex. A Device stays in its list until the system ends, which is why pointers to it may be used
// after the mutex is released.
struct HalSystem::Device
{
    AudioObjectID id = 0;
    std::unique_ptr<HalDriver> driver;
    // The format asked for, not necessarily the one playing: a running stream keeps the copy it
    // was started with, and a new value counts from the next start.
    double rate = 0.0;
    UInt32 frames = 0;
    std::array<ProcSlot, 8> slots;
    std::mutex runMutex; // orders driver start/stop; never taken on the I/O thread
    // Written under runMutex. It is atomic because property reads and the check for a running
    // aggregate look at it under the system's mutex alone.
    std::atomic<bool> running {false};
    AggregateDriver* aggregate = nullptr; // the driver, when this is an aggregate device
    // Marks an aggregate that was taken away. The entry stays in the list, since ids are worked
    // out from positions in it.
    bool destroyed = false;
    std::atomic<bool> lost {false};         // out of service since its driver reported it gone
    std::atomic<bool> reportedLost {false}; // set by the driver's thread, taken by the notification thread
    std::atomic<AudioObjectID> usedBy {0};  // the running aggregate that borrows this driver
    DropoutCounts reportedDropouts;         // notification thread
    long reportedSkips = 0;                 // the virtual output's skipped cycles so far; notification thread
    UInt32 upcomingFrames = 0;              // the buffer size a stream was prepared for while it ran
    // Unset until the first report: a default time point is the machine's boot, and a gap
    // measured from it would hold the first report back on a freshly started machine.
    std::optional<std::chrono::steady_clock::time_point> reportedAt; // notification thread

    // The id is the slot's own address. It stays valid because the slots lie inside the Device,
    // which is held by pointer and does not move when the list grows.
    AudioDeviceIOProcID idOf(ProcSlot& slot) { return reinterpret_cast<AudioDeviceIOProcID>(&slot); }
    // Compares the id with the addresses of this device's slots and does not follow it first, so
    // an unknown id or one of another device simply gives null.
    ProcSlot* slotOf(AudioDeviceIOProcID id)
    {
        for (ProcSlot& slot : slots)
            if (idOf(slot) == id && slot.state.load() != kFree)
                return &slot;
        return nullptr;
    }
    // Reads the slots without a lock, so the answer settles something only together with runMutex,
    // as in stopDriverIfIdle.
    bool anyStarted()
    {
        for (ProcSlot& slot : slots)
            if (slot.state.load() == kStarted)
                return true;
        return false;
    }
    /** Whether a started procedure uses the direction. */
    bool anyStartedUses(bool input)
    {
        for (ProcSlot& slot : slots)
            if (slot.state.load() == kStarted && (input ? slot.usesInput.load() : slot.usesOutput.load()))
                return true;
        return false;
    }
};

namespace {
// The device whose cycle runs on this thread: calls from inside a procedure must not wait for it.
thread_local const void* cyclingDevice = nullptr;
} // namespace

HalSystem::HalSystem()
{
    // Starts at zero: the notification thread sleeps until a lost device, a new interval or the
    // shutdown posts it, or until its deadline passes.
    sem_init(&lostSignal, 0, 0);
}

HalSystem::~HalSystem()
{
    // The notification thread goes first, because it works on the devices and their drivers that
    // are stopped below.
    stopNotificationThread();
    for (auto& d : devices) {
        std::lock_guard<std::mutex> run(d->runMutex);
        // With the slots freed first, a cycle that still comes while the driver stops finds no
        // started procedure to call.
        for (ProcSlot& slot : d->slots)
            slot.state.store(kFree);
        if (d->running)
            d->driver->stop();
        d->running = false;
    }
    // Last, since a driver's thread may post this semaphore through its lost handler for as long
    // as it runs.
    sem_destroy(&lostSignal);
}

// Called with the system's mutex held, by each start that has to open a stream; the joinable test
// makes the later calls do nothing.
void HalSystem::startNotificationThread()
{
    // The quitting test keeps a late start from making a new thread after stopNotificationThread
    // has taken the old one away.
    if (!notificationThread.joinable() && !quitting.load()) {
        notificationThread = std::thread(&HalSystem::watchForLostDevices, this);
        // Its own name, not its starter's (the process's, when the main thread starts it).
        pthread_setname_np(notificationThread.native_handle(), "Audio devices");
    }
}

// Ends the thread for good. A second call finds nothing to join and does nothing more.
void HalSystem::stopNotificationThread()
{
    std::thread thread;
    {
        // Setting quitting and taking the thread happen under the mutex that
        // startNotificationThread runs under, so no thread can be made between the two.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        quitting.store(true);
        thread = std::move(notificationThread);
    }
    if (thread.joinable()) {
        // Posted after quitting is set, so the woken thread sees the flag. The join is outside the
        // mutex because that thread may need the mutex to finish its round.
        sem_post(&lostSignal);
        thread.join();
    }
}

// Body of the notification thread. Lost devices are handled at each wake-up, dropout reports and
// probes only once the interval since the last look has passed, so frequent wake-ups do not probe
// more often.
void HalSystem::watchForLostDevices()
{
    auto lastWatch = std::chrono::steady_clock::now();
    while (!quitting.load()) {
        // Worked out anew in each round, so an interval changed meanwhile counts at once. The wait
        // below is cut at zero when the time has already passed.
        const auto nextWatch = lastWatch + std::chrono::milliseconds(watchIntervalMs.load());
        timespec deadline {};
        const auto wait = std::max(std::chrono::nanoseconds(0), nextWatch - std::chrono::steady_clock::now());
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        // Carries whole seconds over, as tv_nsec must stay below 1000000000: 900000000 plus a wait
        // of 300000000 gives 1200000000, which becomes one second more and 200000000 ns.
        const long long nanoseconds = deadline.tv_nsec + wait.count();
        deadline.tv_sec += time_t(nanoseconds / 1000000000);
        deadline.tv_nsec = long(nanoseconds % 1000000000);
        sem_clockwait(&lostSignal, CLOCK_MONOTONIC, &deadline); // posted, timed out or interrupted: look
        if (quitting.load())
            break;
        // The ids are gathered under the mutex and handled after it: loseDevice takes runMutex,
        // which comes before the mutex in the lock order, and calls listeners.
        std::vector<AudioObjectID> lostDevices;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            for (auto& d : devices)
                if (d->reportedLost.exchange(false))
                    lostDevices.push_back(d->id);
        }
        for (AudioObjectID id : lostDevices)
            if (!quitting.load())
                loseDevice(id);
        // A wake-up by a lost device usually comes before this time and leaves the periodic work
        // for later.
        if (std::chrono::steady_clock::now() >= lastWatch + std::chrono::milliseconds(watchIntervalMs.load())) {
            reportDropouts();
            probeLostDevices();
            // Counted from the end of the work, so a slow probe does not make the next one follow
            // at once.
            lastWatch = std::chrono::steady_clock::now();
        }
    }
}

void HalSystem::setWatchInterval(std::chrono::milliseconds interval)
{
    watchIntervalMs.store(interval.count());
    sem_post(&lostSignal); // the next look follows the new interval
}

// The least time between two reports of one device. Dropouts that fall inside it are not forgotten
// but counted in the next report.
void HalSystem::setDropoutReportGap(std::chrono::milliseconds gap)
{
    dropoutReportGapMs.store(gap.count());
}

// Logs what was added to each device's dropouts since its last report. The numbers are copied
// under the mutex and written out after it, so logging holds up no property call.
void HalSystem::reportDropouts()
{
    struct Report
    {
        std::string name;
        DropoutCounts dropouts;
        int total;
        UInt32 frames;
        double rate;
        long skippedFrames; // by the virtual output to keep time; -1 for other devices
    };
    std::vector<Report> reports;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        for (auto& d : devices) {
            // A destroyed device is given its own last reported counts, so the comparison below
            // finds nothing new and passes over it.
            const DropoutCounts counts = d->destroyed ? d->reportedDropouts : d->driver->dropouts();
            const int total = counts.total();
            // Leaving here without touching reportedDropouts is what carries the new dropouts over
            // to a later report.
            if (total <= d->reportedDropouts.total()
                || (d->reportedAt && now - *d->reportedAt < std::chrono::milliseconds(dropoutReportGapMs.load())))
                continue;
            // The counts still hold everything since construction; the loop takes off what was
            // reported. With 3 reported before and 5 now, the line says 2 since the last report
            // and 5 in all.
            Report report {d->driver->name(), counts, total, d->frames, d->rate, -1};
            for (int c = 0; c < kDropoutCauses; ++c)
                report.dropouts.byCause[size_t(c)] -= d->reportedDropouts.byCause[size_t(c)];
            // Skipped cycles are turned into frames by the current buffer size: 2 new ones at 512
            // frames make 1024 frames, which at 44100 Hz is logged as 23 ms.
            if (const auto* virtualOutput = dynamic_cast<const VirtualDriver*>(d->driver.get())) {
                const long skipped = virtualOutput->droppedCycles();
                report.skippedFrames = (skipped - d->reportedSkips) * long(d->frames);
                d->reportedSkips = skipped;
            }
            reports.push_back(report);
            // Moved forward together with reportedAt, so the next report starts from these counts
            // and its gap from this time.
            d->reportedDropouts = counts;
            d->reportedAt = now;
        }
    }
    for (const Report& r : reports) {
        // What helps depends on the cause: a larger buffer only where the program itself was late.
        std::string causes;
        // Joins several causes with a semicolon; the first one gets no separator.
        auto add = [&causes](const std::string& words) { causes += (causes.empty() ? "" : "; ") + words; };
        if (r.dropouts.of(DropoutCause::Late) > 0) {
            // The value -1 marks a device that is not the virtual output, for which no skipped
            // time is given.
            if (r.skippedFrames >= 0) {
                char words[200];
                std::snprintf(words, sizeof words,
                              "the output fell behind (the program did not get the processor in time) and skipped "
                              "%.0f ms to keep time",
                              r.rate > 0 ? 1000.0 * double(r.skippedFrames) / r.rate : 0.0);
                add(words);
            }
            add("a larger buffer size may help");
        }
        if (r.dropouts.of(DropoutCause::ServerStalled) > 0)
            add("the sound server stalled, which no buffer size mends");
        if (r.dropouts.of(DropoutCause::ServerGone) > 0)
            add("the sound server went away");
        qCWarning(lcHal,
                  "Audio device \"%s\" dropped out %d time(s) since the last report, %d in all, at a buffer "
                  "of %u frames at %.0f Hz: %s",
                  r.name.c_str(), r.dropouts.total(), r.total, unsigned(r.frames), r.rate, causes.c_str());
    }
}

// Asks each lost device whether it answers again. Aggregates are left out, as they are not marked
// lost themselves.
void HalSystem::probeLostDevices()
{
    std::vector<Device*> lost;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        for (auto& d : devices)
            if (!d->destroyed && !d->aggregate && d->lost.load())
                lost.push_back(d.get());
    }
    // Probed without the system's lock (opening a PCM may take a while), but under the device's own,
    // so that no start or stop meets the probe; devices stay as long as the system.
    for (Device* d : lost) {
        bool answers = false;
        {
            std::lock_guard<std::mutex> run(d->runMutex);
            // Looked at again under runMutex, since time has passed since the list was made and
            // the probes of earlier devices may have been slow.
            answers = !quitting.load() && d->lost.load() && d->driver->probeAgain();
        }
        // After runMutex is released: regainDevice takes the same mutex through prepareReturn, and
        // a std::mutex locked twice by one thread would hang.
        if (answers)
            regainDevice(d->id);
    }
}

// Names the output that becomes the default as soon as it answers. With addDevice's present set to
// false, a device absent at the start can be the wanted one from the beginning.
void HalSystem::setPreferredOutput(AudioObjectID output)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    preferredOutput = output;
}

// The caller holds the system's mutex. A rate or size that still fits stays; otherwise the rate
// becomes the lower end of the first range, so 44100 on a device that now offers just 48000
// becomes 48000.
void HalSystem::fitFormat(Device& d)
{
    // What it answers now may differ from before: the format it keeps must still fit.
    const std::vector<AudioValueRange> rates = d.driver->sampleRateRanges();
    if (!rates.empty() && std::none_of(rates.begin(), rates.end(), [&d](const AudioValueRange& r) {
            return r.mMinimum <= d.rate && d.rate <= r.mMaximum;
        }))
        d.rate = rates.front().mMinimum;
    const AudioValueRange sizes = d.driver->frameSizeRange();
    // A maximum of zero means the device gave no sizes, and the old one stays. Otherwise 512 is
    // brought into the range: 1024 to 4096 gives 1024, 32 to 256 gives 256.
    if (sizes.mMaximum > 0 && (d.frames < sizes.mMinimum || d.frames > sizes.mMaximum))
        d.frames = std::clamp<UInt32>(512, UInt32(sizes.mMinimum), UInt32(sizes.mMaximum));
}

// Opens the returning output's stream ahead of the switch and waits until it plays. It can block
// for up to kReturnWait and therefore holds no lock while waiting.
void HalSystem::prepareReturn(AudioObjectID id)
{
    Device* d = nullptr;
    HalStreamFormat format;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        d = device(id);
        // Worth doing just for a lost output that is about to take the default back; for other
        // devices regainDevice goes on without a wait.
        if (!d || d->aggregate || !d->lost.load() || preferredOutput != id || defaultOutput == id
            || d->driver->outputChannels() == 0)
            return;
        fitFormat(*d);
        d->upcomingFrames = 0;
        // As the output alone starts it: the input opens only when it is chosen.
        format = HalStreamFormat {d->rate, d->frames, 0, d->driver->outputChannels()};
    }
    {
        std::lock_guard<std::mutex> run(d->runMutex);
        // A running driver is left as it is, and one that cannot prepare is not waited for; the
        // return then goes on without a prepared stream.
        if (d->running || !d->driver->prepare(format))
            return;
    }
    // The wait has an end, so a device that accepts the stream but does not play it delays the
    // return without preventing it.
    const auto until = std::chrono::steady_clock::now() + kReturnWait;
    while (!quitting.load() && !d->driver->preparedPlays() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Opens a stream of the new size beside the running one. The device's own frame size is not
// changed here: that takes a write of the buffer size, and the prepared stream is taken up by a
// start of the same format.
OSStatus HalSystem::prepareFrameSize(AudioObjectID id, const AudioObjectPropertyAddress& address, UInt32 size,
                                     const void* data)
{
    if (size != sizeof(UInt32) || !data)
        return kAudioHardwareBadPropertySizeError;
    UInt32 frames = 0;
    std::memcpy(&frames, data, sizeof frames);
    Device* d = lockedDevice(id);
    if (!d)
        return kAudioHardwareBadObjectError;
    HalStreamFormat format;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Asked before anything is opened, as in setPropertyData, so a refused write has no
        // effect.
        if (const OSStatus refused = writeRefusal(id, address))
            return refused;
        const AudioValueRange range = d->driver->frameSizeRange();
        if (frames < range.mMinimum || frames > range.mMaximum)
            return kAudioHardwareIllegalOperationError;
        // An aggregate has no stream of its own to prepare, a lost device cannot open one, and a
        // borrowed device runs at the format of its aggregate.
        if (d->aggregate || d->lost.load() || d->usedBy.load() != 0)
            return kAudioHardwareIllegalOperationError;
        // The format the running stream's restart will ask for.
        format = HalStreamFormat {d->rate, frames, d->anyStartedUses(true) ? d->driver->inputChannels() : 0,
                                  d->anyStartedUses(false) ? d->driver->outputChannels() : 0};
    }
    // Opened without the system's lock (opening a PCM may take a while), under the device's own.
    std::lock_guard<std::mutex> run(d->runMutex);
    // Tested under runMutex, because the stream may have been stopped since the format was put
    // together.
    if (!d->running || !d->driver->prepare(format))
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Set after the stream is open, so a reader of the upcoming size is not told of a stream that
    // failed to open.
    d->upcomingFrames = frames;
    return kAudioHardwareNoError;
}

// Puts a lost device back into service on the notification thread: the format is fitted, the
// default devices it held are given back, and then listeners hear of it.
void HalSystem::regainDevice(AudioObjectID id)
{
    // The output it takes back from plays on meanwhile: the switch then finds the device playing,
    // without waiting for its sound server's start of a stream, and the decks lose no time.
    prepareReturn(id);
    bool defaultOutputMoved = false;
    bool defaultInputMoved = false;
    std::string name;
    std::string defaultName;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        Device* d = device(id);
        // The state is read anew, as prepareReturn may have waited a while without holding a lock.
        if (!d || d->aggregate || !d->lost.load())
            return;
        fitFormat(*d);
        d->lost.store(false);
        // A device comes back as the default just when it was the preferred one and still has
        // channels in that direction; otherwise the present default stays.
        if (preferredOutput == id && defaultOutput != id && d->driver->outputChannels() > 0) {
            defaultOutput = id;
            defaultOutputMoved = true;
        }
        if (preferredInput == id && defaultInput != id && d->driver->inputChannels() > 0) {
            defaultInput = id;
            defaultInputMoved = true;
        }
        name = d->driver->name();
        const Device* output = device(defaultOutput);
        defaultName = output ? output->driver->name() : std::string();
    }
    qCWarning(lcHal, "Audio device \"%s\" answers again; the default output is \"%s\"", name.c_str(),
              defaultName.c_str());
    std::vector<Change> changes;
    changes.emplace_back(id, kAudioDevicePropertyDeviceIsAlive);
    changes.emplace_back(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    if (defaultOutputMoved)
        changes.emplace_back(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    if (defaultInputMoved)
        changes.emplace_back(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice);
    notifyAll(changes);
}

// The caller holds the mutex. Devices are tried in the order they were added, and 0 means that
// none has channels in the direction. Aggregates are not chosen as a replacement.
AudioObjectID HalSystem::firstPresentDevice(bool input)
{
    for (auto& d : devices)
        if (!d->destroyed && !d->lost.load() && !d->aggregate
            && (input ? d->driver->inputChannels() : d->driver->outputChannels()) > 0)
            return d->id;
    return 0;
}

// Takes a device out of service. It runs on the notification thread because it stops the driver,
// which joins the very thread that reported the loss.
void HalSystem::loseDevice(AudioObjectID id)
{
    Device* d = nullptr;
    AudioObjectID borrower = 0;
    bool defaultInputMoved = false;
    bool defaultOutputMoved = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        d = device(id);
        // The exchange lets one call through: a second report of a device already lost returns
        // here and raises no second set of notices.
        if (!d || d->aggregate || d->lost.exchange(true))
            return;
        borrower = d->usedBy.load();
        if (defaultOutput == id) {
            preferredOutput = id; // taken back when it answers again
            // May be 0 when no other output is present; the change is announced all the same.
            defaultOutput = firstPresentDevice(false);
            defaultOutputMoved = true;
        }
        if (defaultInput == id) {
            preferredInput = id;
            defaultInput = firstPresentDevice(true);
            defaultInputMoved = true;
        }
    }

    std::vector<Change> changes;
    // A running aggregate that borrowed the device cannot go on without it.
    if (Device* a = borrower ? lockedDevice(borrower) : nullptr) {
        // The aggregate is stopped before the lost driver, as it runs through the drivers of its
        // sub-devices. Its running state is read under its own runMutex, since it may have stopped
        // by itself by now.
        std::lock_guard<std::mutex> run(a->runMutex);
        if (a->running.load()) {
            a->driver->stop();
            a->running.store(false);
            // Gives back the other members too, so they can be started on their own again.
            releaseSubDevices(*a);
            changes.emplace_back(a->id, kAudioDevicePropertyDeviceIsRunning);
        }
        // Announced even if the aggregate no longer ran: a lost member drops out of this list in
        // readProperty.
        changes.emplace_back(a->id, kAudioAggregateDevicePropertyActiveSubDeviceList);
    }
    {
        // The driver's thread ended already; this joins it and closes the stream.
        std::lock_guard<std::mutex> run(d->runMutex);
        d->driver->stop();
        // The exchange tells whether a stream ran, so a device that stood still causes no notice
        // about running.
        if (d->running.exchange(false))
            changes.emplace_back(id, kAudioDevicePropertyDeviceIsRunning);
    }
    changes.emplace_back(id, kAudioDevicePropertyDeviceIsAlive);
    changes.emplace_back(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    if (defaultOutputMoved)
        changes.emplace_back(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    if (defaultInputMoved)
        changes.emplace_back(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice);
    notifyAll(changes);
}

// Takes over the driver and returns the new id. Ids are positions plus 2, so the first device is 2
// and the third is 4; this lies above 0 for no object and 1 for the system object.
AudioObjectID HalSystem::addDevice(std::unique_ptr<HalDriver> driver, bool present)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto d = std::make_unique<Device>();
    d->id = AudioObjectID(devices.size() + 2);
    const std::vector<AudioValueRange> rates = driver->sampleRateRanges();
    // 44100 is kept if one of the ranges holds it; a device with 48000 and 96000 alone starts at
    // 48000, the lower end of its first range.
    d->rate = 44100.0;
    bool has44100 = false;
    for (const AudioValueRange& r : rates)
        has44100 = has44100 || (r.mMinimum <= 44100.0 && 44100.0 <= r.mMaximum);
    if (!has44100 && !rates.empty())
        d->rate = rates.front().mMinimum;
    const AudioValueRange sizes = driver->frameSizeRange();
    d->frames = 512;
    // A range that does not hold 512 gives its minimum: 1024 to 4096 starts at 1024.
    if (d->frames < UInt32(sizes.mMinimum) || d->frames > UInt32(sizes.mMaximum))
        d->frames = UInt32(sizes.mMinimum);
    d->driver = std::move(driver);
    Device* added = d.get();
    d->lost.store(!present);
    // Runs on the driver's thread, so it leaves a flag and a wake-up and nothing more. The flag is
    // set before the post, so the woken thread finds it.
    d->driver->setLostHandler([this, added] {
        added->reportedLost.store(true);
        sem_post(&lostSignal);
    });
    devices.push_back(std::move(d));
    return devices.back()->id;
}

// Takes the ids as they are and raises no notice, unlike the moves made when a device is lost or
// comes back.
void HalSystem::setDefaultDevices(AudioObjectID input, AudioObjectID output)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    defaultInput = input;
    defaultOutput = output;
}

// The system keeps the driver, so the caller must not delete it. An unknown or destroyed id gives
// null.
HalDriver* HalSystem::driver(AudioObjectID id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Device* d = device(id);
    return d ? d->driver.get() : nullptr;
}

// The caller holds the mutex. Id 2 is entry 0; ids below 2 are turned away before the subtraction,
// which would wrap round for an unsigned number.
HalSystem::Device* HalSystem::device(AudioObjectID id)
{
    if (id < 2 || id - 2 >= devices.size() || devices[id - 2]->destroyed)
        return nullptr;
    return devices[id - 2].get();
}

// For callers that do not hold the mutex. The pointer may be used after it is released, because
// entries are not removed from the list.
HalSystem::Device* HalSystem::lockedDevice(AudioObjectID id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return device(id);
}

// Calls the listeners on the calling thread with no lock held. It works on a copy of the list,
// since a listener may add or remove listeners while it is called.
void HalSystem::notify(AudioObjectID object, AudioObjectPropertySelector selector)
{
    std::vector<Listener> matching;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        for (const Listener& l : listeners)
            if (l.object == object && matches(l.address, selector))
                matching.push_back(l);
    }
    const AudioObjectPropertyAddress address {selector, kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMaster};
    const std::thread::id self = std::this_thread::get_id();
    for (const Listener& l : matching) {
        {
            // A listener removed since the list was taken is not called any more.
            std::lock_guard<std::recursive_mutex> lock(mutex);
            const bool registered = std::any_of(listeners.begin(), listeners.end(), [&l](const Listener& r) {
                return r.object == l.object && r.proc == l.proc && r.clientData == l.clientData
                    && r.address.mSelector == l.address.mSelector;
            });
            if (!registered)
                continue;
            std::lock_guard<std::mutex> delivery(deliveryMutex);
            // Entered while the mutex is still held from the check above. A removal on another
            // thread thus either comes first and prevents the call, or finds this entry and waits
            // for it.
            deliveries.push_back(Delivery {l.proc, l.clientData, self});
        }
        l.proc(object, 1, &address, l.clientData);
        {
            std::lock_guard<std::mutex> delivery(deliveryMutex);
            // Takes out one entry, not every equal one: the same listener may be under way twice
            // on this thread when a notice leads to another.
            for (auto it = deliveries.begin(); it != deliveries.end(); ++it) {
                if (it->proc == l.proc && it->clientData == l.clientData && it->thread == self) {
                    deliveries.erase(it);
                    break;
                }
            }
        }
        // Wakes removePropertyListener, which may be waiting for this entry to go.
        delivered.notify_all();
    }
}

// The caller holds the mutex. Appends the value and returns true, or returns false for an object
// or selector it does not know. An empty value with true is a valid answer, such as a device list
// without devices.
bool HalSystem::readProperty(AudioObjectID object, const AudioObjectPropertyAddress& address, std::vector<char>& bytes)
{
    if (object == kAudioObjectSystemObject) {
        switch (address.mSelector) {
        case kAudioHardwarePropertyDevices:
            // A private aggregate belongs to the program that made it: it is not offered as a device.
            for (auto& d : devices)
                if (!d->destroyed && !d->lost.load() && !(d->aggregate && d->aggregate->isPrivate()))
                    appendValue(bytes, d->id);
            return true;
        case kAudioHardwarePropertyDefaultInputDevice: appendValue(bytes, defaultInput); return true;
        case kAudioHardwarePropertyDefaultOutputDevice: appendValue(bytes, defaultOutput); return true;
        default: return false;
        }
    }
    Device* d = device(object);
    if (!d)
        return false;
    // The scope matters for the stream configuration alone; a scope other than input is answered
    // with the output side.
    const bool input = address.mScope == kAudioDevicePropertyScopeInput;
    if (d->aggregate) {
        switch (address.mSelector) {
        // Lists the ids of members that are there. A UID that matched no device has no driver and
        // is left out, as is a lost member.
        case kAudioAggregateDevicePropertyActiveSubDeviceList:
            for (const AggregateDriver::SubDevice& sub : d->aggregate->subDevices())
                if (Device* member = sub.driver ? device(sub.id) : nullptr)
                    if (!member->lost.load())
                        appendValue(bytes, sub.id);
            return true;
        // Gives the UIDs as they were set, absent ones too, one after the other with a zero after
        // each; setAggregateProperty reads the same layout back.
        case kAudioAggregateDevicePropertyFullSubDeviceList:
            for (const AggregateDriver::SubDevice& sub : d->aggregate->subDevices())
                appendText(bytes, sub.uid);
            return true;
        case kAudioAggregateDevicePropertyMasterSubDevice:
            // Without a clock chosen the read fails like that of an unknown property, so the
            // caller can tell it from a clock.
            if (d->aggregate->clock().empty())
                return false;
            appendText(bytes, d->aggregate->clock());
            return true;
        default: break;
        }
    }
    switch (address.mSelector) {
    case kAudioObjectPropertyName:
    case kAudioDevicePropertyDeviceName: appendText(bytes, d->driver->name()); return true;
    case kAudioDevicePropertyDeviceUID: appendText(bytes, d->driver->uid()); return true;
    case kAudioDevicePropertyDeviceIsAlive: appendValue(bytes, UInt32(d->lost.load() ? 0 : 1)); return true;
    case kAudioDevicePropertyDeviceIsRunning: appendValue(bytes, UInt32(d->running.load() ? 1 : 0)); return true;
    case kZemAudioDevicePropertyDropoutCount: appendValue(bytes, UInt32(d->driver->dropoutCount())); return true;
    case kZemAudioDevicePropertyDropoutCauses:
        for (int count : d->driver->dropouts().byCause)
            appendValue(bytes, UInt32(count));
        return true;
    case kZemAudioDevicePropertyUpcomingBufferFrameSize:
        // Non-zero once the prepared stream plays: after a prepare for 256 it reads 0 until
        // preparedPlays answers true, then 256, and the next start sets it back to 0.
        appendValue(bytes, d->upcomingFrames != 0 && d->driver->preparedPlays() ? d->upcomingFrames : UInt32(0));
        return true;
    case kAudioDevicePropertyAvailableNominalSampleRates:
        for (const AudioValueRange& r : d->driver->sampleRateRanges())
            appendValue(bytes, r);
        return true;
    case kAudioDevicePropertyNominalSampleRate: appendValue(bytes, d->rate); return true;
    case kAudioDevicePropertyBufferFrameSizeRange: appendValue(bytes, d->driver->frameSizeRange()); return true;
    case kAudioDevicePropertyBufferFrameSize: appendValue(bytes, d->frames); return true;
    case kAudioDevicePropertyStreamConfiguration: {
        const UInt32 channels = input ? d->driver->inputChannels() : d->driver->outputChannels();
        AudioBufferList list {};
        // The one interleaved stream is one buffer, and a direction without channels has none. Two
        // channels at 512 frames make 4096 bytes; the data pointer is null, as this describes the
        // layout and carries no sound.
        list.mNumberBuffers = channels > 0 ? 1 : 0;
        list.mBuffers[0] = AudioBuffer {channels, UInt32(d->frames * channels * sizeof(float)), nullptr};
        appendValue(bytes, list);
        return true;
    }
    default: return false;
    }
}

// Builds the whole value to measure it. A list may change before the data is read, which is why
// getPropertyData fits its answer to the caller's buffer again.
OSStatus HalSystem::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32,
                                        const void*, UInt32& size)
{
    std::vector<char> bytes;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const AudioObjectPropertySelector selector = address.mSelector;
    // These two are translations: the caller brings a structure with its own pointers, so the size
    // is fixed and readProperty is not asked.
    if (object == kAudioObjectSystemObject
        && (selector == kAudioHardwarePropertyPlugInForBundleID || selector == kAudioHardwarePropertyDeviceForUID)) {
        size = sizeof(AudioValueTranslation);
        return kAudioHardwareNoError;
    }
    if (object == kPlugInObject) {
        if (selector != kAudioPlugInCreateAggregateDevice && selector != kAudioPlugInDestroyAggregateDevice)
            return kAudioHardwareUnknownPropertyError;
        size = sizeof(AudioObjectID);
        return kAudioHardwareNoError;
    }
    // A read that failed on an existing object means an unknown property; otherwise the object
    // itself is the error.
    if (!readProperty(object, address, bytes))
        return object == kAudioObjectSystemObject || device(object) ? kAudioHardwareUnknownPropertyError
                                                                    : kAudioHardwareBadObjectError;
    size = UInt32(bytes.size());
    return kAudioHardwareNoError;
}

OSStatus HalSystem::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    UInt32 qualifierSize, const void* qualifier, UInt32& size, void* data)
{
    const AudioObjectPropertySelector selector = address.mSelector;
    // Leaves before the mutex is taken; translate locks it itself where it needs the devices.
    if (object == kAudioObjectSystemObject
        && (selector == kAudioHardwarePropertyPlugInForBundleID || selector == kAudioHardwarePropertyDeviceForUID))
        return translate(address, size, data);
    // Aggregates are made and destroyed through a property read. The mutex is not held here,
    // because destroying one takes runMutex, which has to come before it.
    if (object == kPlugInObject) {
        if (selector != kAudioPlugInCreateAggregateDevice && selector != kAudioPlugInDestroyAggregateDevice)
            return kAudioHardwareUnknownPropertyError;
        if (size < sizeof(AudioObjectID))
            return kAudioHardwareBadPropertySizeError;
        AudioObjectID id = 0;
        if (selector == kAudioPlugInDestroyAggregateDevice) {
            // For a destruction the caller's buffer is input: it holds the id of the aggregate to
            // take away.
            std::memcpy(&id, data, sizeof id);
            return destroyAggregateDevice(id);
        }
        const AudioAggregateDeviceDescription* description = nullptr;
        // The qualifier holds a pointer to the description and not the description itself, hence
        // the size of a pointer and the copy before it is followed.
        if (qualifierSize != sizeof description || !qualifier)
            return kAudioHardwareBadPropertySizeError;
        std::memcpy(&description, qualifier, sizeof description);
        if (!description || (id = createAggregateDevice(*description)) == 0)
            return kAudioHardwareIllegalOperationError;
        size = sizeof id;
        std::memcpy(data, &id, sizeof id);
        return kAudioHardwareNoError;
    }
    std::vector<char> bytes;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!readProperty(object, address, bytes))
        return object == kAudioObjectSystemObject || device(object) ? kAudioHardwareUnknownPropertyError
                                                                    : kAudioHardwareBadObjectError;
    // Cuts the value to the caller's buffer and reports the bytes written: with three devices, 12
    // bytes, a buffer of 8 gets the first two ids.
    size = std::min(size, UInt32(bytes.size()));
    if (size > 0)
        std::memcpy(data, bytes.data(), size);
    return kAudioHardwareNoError;
}

OSStatus HalSystem::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 size,
                                    const void* data)
{
    // Sent off before the mutex is taken, as prepareFrameSize needs runMutex first and opens a
    // stream, which may take a while.
    if (address.mSelector == kZemAudioDevicePropertyUpcomingBufferFrameSize)
        return prepareFrameSize(object, address, size, data);
    std::vector<Change> changes;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        Device* d = device(object);
        if (!d)
            return kAudioHardwareBadObjectError;
        // Comes before any change, so a refused write leaves the device as it was.
        if (const OSStatus refused = writeRefusal(object, address))
            return refused;
        if (address.mSelector == kAudioDevicePropertyIOProcStreamUsage)
            return setStreamUsage(*d, address, size, data);
        if (d->aggregate) {
            // A status other than zero is an error and returns before any notice is sent.
            if (const OSStatus status = setAggregateProperty(*d, address, size, data, changes))
                return status;
        } else if (address.mSelector == kAudioDevicePropertyNominalSampleRate) {
            if (size != sizeof(Float64))
                return kAudioHardwareBadPropertySizeError;
            Float64 rate;
            std::memcpy(&rate, data, sizeof rate);
            bool accepted = false;
            for (const AudioValueRange& r : d->driver->sampleRateRanges())
                accepted = accepted || (r.mMinimum <= rate && rate <= r.mMaximum);
            if (!accepted)
                return kAudioHardwareIllegalOperationError;
            // Writing the value that is already set succeeds without a notice, so a listener that
            // writes it back does not start an endless round.
            if (d->rate != rate)
                changes.emplace_back(object, kAudioDevicePropertyNominalSampleRate);
            d->rate = rate; // a running stream takes it at its next start
        } else if (address.mSelector == kAudioDevicePropertyBufferFrameSize) {
            if (size != sizeof(UInt32))
                return kAudioHardwareBadPropertySizeError;
            UInt32 frames;
            std::memcpy(&frames, data, sizeof frames);
            const AudioValueRange range = d->driver->frameSizeRange();
            if (frames < range.mMinimum || frames > range.mMaximum)
                return kAudioHardwareIllegalOperationError;
            if (d->frames != frames) {
                // Both size properties are announced, since a client may listen to the one in
                // frames or the one in bytes.
                changes.emplace_back(object, kAudioDevicePropertyBufferFrameSize);
                changes.emplace_back(object, kAudioDevicePropertyBufferSize);
            }
            d->frames = frames;
        } else {
            return kAudioHardwareUnknownPropertyError;
        }
    }
    notifyAll(changes);
    return kAudioHardwareNoError;
}

// Records which directions a procedure wants. The structure has a variable length: a fixed head,
// then one UInt32 flag per stream.
OSStatus HalSystem::setStreamUsage(Device& d, const AudioObjectPropertyAddress& address, UInt32 size, const void* data)
{
    const bool input = address.mScope == kAudioDevicePropertyScopeInput;
    if (!input && address.mScope != kAudioDevicePropertyScopeOutput)
        return kAudioHardwareIllegalOperationError;
    if (!data || size < offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn))
        return kAudioHardwareBadPropertySizeError;
    AudioHardwareIOProcStreamUsage usage;
    std::memcpy(&usage, data, offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn));
    // The head is checked before the count in it is read, and the count before the flags: two
    // streams need the head and 8 bytes more.
    if (size < offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn) + usage.mNumberStreams * sizeof(UInt32))
        return kAudioHardwareBadPropertySizeError;
    ProcSlot* slot = d.slotOf(static_cast<AudioDeviceIOProcID>(usage.mIOProc));
    if (!slot)
        return kAudioHardwareBadObjectError;
    // Each direction has one stream here.
    bool on = false;
    const char* flags = static_cast<const char*>(data) + offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn);
    // One flag that is set opens the direction; a list of zeros, or one without entries, turns it
    // off.
    for (UInt32 i = 0; i < usage.mNumberStreams; ++i) {
        UInt32 flag = 0;
        std::memcpy(&flag, flags + i * sizeof flag, sizeof flag);
        on = on || flag != 0;
    }
    // A running stream keeps its directions until it starts again.
    (input ? slot->usesInput : slot->usesOutput).store(on);
    return kAudioHardwareNoError;
}

// Writes to an aggregate, with the mutex held by setPropertyData. Changes are collected for the
// caller, which announces them after the mutex is released.
OSStatus HalSystem::setAggregateProperty(Device& d, const AudioObjectPropertyAddress& address, UInt32 size,
                                         const void* data, std::vector<Change>& changes)
{
    AggregateDriver& aggregate = *d.aggregate;
    switch (address.mSelector) {
    case kAudioAggregateDevicePropertyFullSubDeviceList: {
        if (d.running)
            return kAudioHardwareIllegalOperationError; // a running aggregate keeps its sub-devices
        std::vector<AggregateDriver::SubDevice> list;
        const char* bytes = static_cast<const char*>(data);
        // Reads texts that end in a zero: "a", zero, "b", zero is 4 bytes and moves the position
        // from 0 to 2 to 4. strnlen stops at the end of the data, so the last zero may be missing,
        // and a size of 0 gives an empty list.
        for (UInt32 at = 0; at < size;) {
            const size_t length = strnlen(bytes + at, size - at);
            AggregateDriver::SubDevice sub;
            sub.uid.assign(bytes + at, length);
            at += UInt32(length) + 1;
            // Aggregates are not nested: a UID of one stays listed but absent.
            for (auto& other : devices) {
                // A lost device is not matched either, so its UID is listed without a driver until
                // the list is written again.
                if (!other->destroyed && !other->lost.load() && !other->aggregate && other->driver->uid() == sub.uid) {
                    sub.id = other->id;
                    sub.driver = other->driver.get();
                    break;
                }
            }
            list.push_back(std::move(sub));
        }
        aggregate.setSubDevices(std::move(list));
        for (AudioObjectPropertySelector selector :
             {kAudioAggregateDevicePropertyFullSubDeviceList, kAudioAggregateDevicePropertyActiveSubDeviceList,
              kAudioDevicePropertyStreamConfiguration, kAudioDevicePropertyAvailableNominalSampleRates,
              kAudioDevicePropertyBufferFrameSizeRange})
            changes.emplace_back(d.id, selector);
        // Other members may mean another clock and other ranges, so the rate and size are settled
        // anew after the list is in place.
        adoptClockFormat(d, changes);
        return kAudioHardwareNoError;
    }
    case kAudioAggregateDevicePropertyMasterSubDevice: {
        const char* text = static_cast<const char*>(data);
        // The aggregate decides whether it accepts the clock; when it does not, nothing is
        // announced.
        if (!aggregate.setClock(std::string(text, strnlen(text, size))))
            return kAudioHardwareIllegalOperationError;
        changes.emplace_back(d.id, kAudioAggregateDevicePropertyMasterSubDevice);
        adoptClockFormat(d, changes);
        return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyNominalSampleRate:
    case kAudioDevicePropertyBufferFrameSize: {
        // Every sub-device takes the value, or none does.
        const bool isRate = address.mSelector == kAudioDevicePropertyNominalSampleRate;
        if (size != (isRate ? sizeof(Float64) : sizeof(UInt32)))
            return kAudioHardwareBadPropertySizeError;
        Float64 rate = 0;
        UInt32 frames = 0;
        if (isRate)
            std::memcpy(&rate, data, sizeof rate);
        else
            std::memcpy(&frames, data, sizeof frames);
        auto accepts = [&](HalDriver& driver) {
            if (!isRate) {
                const AudioValueRange range = driver.frameSizeRange();
                return range.mMinimum <= frames && frames <= range.mMaximum;
            }
            for (const AudioValueRange& r : driver.sampleRateRanges())
                if (r.mMinimum <= rate && rate <= r.mMaximum)
                    return true;
            return false;
        };
        // The aggregate itself is the first target, so it has to accept the value just like its
        // members.
        std::vector<Device*> targets {&d};
        for (const AggregateDriver::SubDevice& sub : aggregate.subDevices())
            if (Device* member = sub.driver ? device(sub.id) : nullptr)
                targets.push_back(member);
        // The aggregate alone in the list means that no member was found, and without one there is
        // no device to set.
        if (targets.size() == 1)
            return kAudioHardwareIllegalOperationError;
        for (Device* target : targets) {
            // The aggregate is passed over here because setPropertyData has already asked about
            // it.
            if (target != &d)
                if (const OSStatus refused = writeRefusal(target->id, address))
                    return refused;
            if (!accepts(*target->driver))
                return kAudioHardwareIllegalOperationError;
        }
        // Starts after all targets have accepted, so a refusal by the last one leaves the first
        // unchanged.
        for (Device* target : targets) {
            if (isRate && target->rate != rate) {
                target->rate = rate;
                changes.emplace_back(target->id, kAudioDevicePropertyNominalSampleRate);
            }
            if (!isRate && target->frames != frames) {
                target->frames = frames;
                changes.emplace_back(target->id, kAudioDevicePropertyBufferFrameSize);
                changes.emplace_back(target->id, kAudioDevicePropertyBufferSize);
            }
        }
        return kAudioHardwareNoError;
    }
    default: return kAudioHardwareUnknownPropertyError;
    }
}

// Makes the aggregate follow the device that paces it. The rate and the size are judged
// separately: with a clock at 48000 and 256 and an allowed size of 512 to 4096, the rate becomes
// 48000 and a size of 512 stays.
void HalSystem::adoptClockFormat(Device& d, std::vector<Change>& changes)
{
    const std::vector<AudioValueRange> rates = d.driver->sampleRateRanges();
    const AudioValueRange sizes = d.driver->frameSizeRange();
    auto rateFits = [&rates](double rate) {
        return std::any_of(rates.begin(), rates.end(),
                           [rate](const AudioValueRange& r) { return r.mMinimum <= rate && rate <= r.mMaximum; });
    };
    auto sizeFits = [&sizes](UInt32 frames) { return sizes.mMinimum <= frames && frames <= sizes.mMaximum; };
    double rate = d.rate;
    UInt32 frames = d.frames;
    const AggregateDriver::SubDevice* clock = d.aggregate->pacingSubDevice();
    if (const Device* c = clock ? device(clock->id) : nullptr) {
        if (rateFits(c->rate))
            rate = c->rate;
        if (sizeFits(c->frames))
            frames = c->frames;
    }
    // Reached with a rate that fits neither from the clock nor from before, for instance after the
    // members changed; the lower end of the first range is then taken.
    if (!rateFits(rate) && !rates.empty())
        rate = rates.front().mMinimum;
    if (!sizeFits(frames) && sizes.mMaximum > 0)
        frames = std::clamp<UInt32>(512, UInt32(sizes.mMinimum), UInt32(sizes.mMaximum));
    if (rate != d.rate)
        changes.emplace_back(d.id, kAudioDevicePropertyNominalSampleRate);
    if (frames != d.frames) {
        changes.emplace_back(d.id, kAudioDevicePropertyBufferFrameSize);
        changes.emplace_back(d.id, kAudioDevicePropertyBufferSize);
    }
    d.rate = rate;
    d.frames = frames;
}

// Calls out in the order the changes were made. The callers have released their locks by then, as
// listeners may start, stop or query devices.
void HalSystem::notifyAll(const std::vector<Change>& changes)
{
    for (const Change& change : changes)
        notify(change.first, change.second);
}

// Returns 0 for an empty UID or one that a device has already. The mutex is held from that check
// to the end, so two calls cannot both add the same UID.
AudioObjectID HalSystem::createAggregateDevice(const AudioAggregateDeviceDescription& description)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (description.uid.empty())
        return 0;
    // Lost devices count as well, since they may answer again under their UID; that of a destroyed
    // aggregate is free for use.
    for (auto& d : devices)
        if (!d->destroyed && d->driver->uid() == description.uid)
            return 0;
    auto driver = std::make_unique<AggregateDriver>(description.name, description.uid, description.isPrivate);
    AggregateDriver* aggregate = driver.get();
    const AudioObjectID id = addDevice(std::move(driver));
    Device* d = device(id);
    d->aggregate = aggregate;
    // Replaces what addDevice worked out from a driver that has no sub-devices yet. The first list
    // of members settles the format through adoptClockFormat.
    d->rate = 44100.0;
    d->frames = 512;
    return id;
}

OSStatus HalSystem::destroyAggregateDevice(AudioObjectID id)
{
    Device* d = lockedDevice(id);
    if (!d || !d->aggregate)
        return kAudioHardwareBadObjectError;
    {
        std::lock_guard<std::mutex> run(d->runMutex);
        // Freed before the stop, so remaining cycles call no procedure and the clients' ids are no
        // longer valid.
        for (ProcSlot& slot : d->slots)
            slot.state.store(kFree);
        if (d->running)
            d->driver->stop();
        d->running = false;
    }
    // After the driver has stopped: a member given back earlier could be started on its own while
    // the aggregate still used it.
    releaseSubDevices(*d);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    d->destroyed = true;
    listeners.erase(
        std::remove_if(listeners.begin(), listeners.end(), [id](const Listener& l) { return l.object == id; }),
        listeners.end());
    return kAudioHardwareNoError;
}

// Looks up an id by text. The structure holds pointers to the caller's input and output, so the
// result is written through mOutputData and the structure stays as it was.
OSStatus HalSystem::translate(const AudioObjectPropertyAddress& address, UInt32 size, void* data)
{
    if (size < sizeof(AudioValueTranslation) || !data)
        return kAudioHardwareBadPropertySizeError;
    AudioValueTranslation t;
    std::memcpy(&t, data, sizeof t);
    if (!t.mInputData || !t.mOutputData || t.mOutputDataSize < sizeof(AudioObjectID))
        return kAudioHardwareBadPropertySizeError;
    const char* text = static_cast<const char*>(t.mInputData);
    // The text ends at its zero or at the given size, whichever comes first, so it need not be
    // terminated.
    const std::string key(text, strnlen(text, t.mInputDataSize));
    AudioObjectID found = kAudioObjectUnknown;
    if (address.mSelector == kAudioHardwarePropertyPlugInForBundleID) {
        found = key == kPlugInBundleID ? kPlugInObject : kAudioObjectUnknown;
    } else {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        for (auto& d : devices)
            if (!d->destroyed && !d->lost.load() && d->driver->uid() == key)
                found = d->id;
    }
    // A text that matches nothing is no error: the caller gets kAudioObjectUnknown and has to
    // check for it.
    std::memcpy(t.mOutputData, &found, sizeof found);
    return kAudioHardwareNoError;
}

// A listener registered twice is kept twice and called twice, and needs a removal for each.
OSStatus HalSystem::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        AudioObjectPropertyListenerProc proc, void* clientData)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!proc || (object != kAudioObjectSystemObject && !device(object)))
        return kAudioHardwareBadObjectError;
    listeners.push_back(Listener {object, address, proc, clientData});
    return kAudioHardwareNoError;
}

OSStatus HalSystem::removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           AudioObjectPropertyListenerProc proc, void* clientData)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto it = std::find_if(listeners.begin(), listeners.end(), [&](const Listener& l) {
            return l.object == object && l.address.mSelector == address.mSelector && l.proc == proc
                && l.clientData == clientData;
        });
        if (it == listeners.end())
            return kAudioHardwareIllegalOperationError;
        listeners.erase(it);
    }
    // The client may free its data once this returns: a call under way on another thread ends first.
    // One on this thread is the caller itself.
    const std::thread::id self = std::this_thread::get_id();
    // The system's mutex is released by now, because the call waited for may need it to finish.
    std::unique_lock<std::mutex> delivery(deliveryMutex);
    delivered.wait(delivery, [&] {
        return std::none_of(deliveries.begin(), deliveries.end(), [&](const Delivery& c) {
            return c.proc == proc && c.clientData == clientData && c.thread != self;
        });
    });
    return kAudioHardwareNoError;
}

// Registers a procedure in a free slot without starting it; both directions count as wanted until
// setStreamUsage says otherwise. With all 8 slots taken the call is refused.
OSStatus HalSystem::createIOProcID(AudioObjectID id, AudioDeviceIOProc proc, void* clientData,
                                   AudioDeviceIOProcID* procId)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Device* d = device(id);
    if (!d || d->lost.load() || !proc || !procId)
        return kAudioHardwareBadObjectError;
    for (ProcSlot& slot : d->slots) {
        int expected = kFree;
        // A slot freed by its own procedure during a cycle is still in that call; it is not given
        // away until the call has returned.
        if (slot.state.load() == kFree && !slot.inCycle.load()) {
            slot.proc.store(proc);
            slot.clientData.store(clientData);
            slot.usesInput.store(true);
            slot.usesOutput.store(true);
            // The state changes last, so whoever sees the slot as created also sees its procedure
            // and data in place.
            if (slot.state.compare_exchange_strong(expected, kCreated)) {
                *procId = d->idOf(slot);
                return kAudioHardwareNoError;
            }
        }
    }
    return kAudioHardwareIllegalOperationError;
}

// A started procedure is stopped first, which waits for its running call. Destroyed from within
// its own call it does not wait, and the slot stays reserved through inCycle until the call
// returns.
OSStatus HalSystem::destroyIOProcID(AudioObjectID id, AudioDeviceIOProcID procId)
{
    Device* d = lockedDevice(id);
    ProcSlot* slot = d ? d->slotOf(procId) : nullptr;
    if (!slot)
        return kAudioHardwareBadObjectError;
    if (slot->state.load() == kStarted)
        deviceStop(id, procId);
    slot->state.store(kFree);
    return kAudioHardwareNoError;
}

OSStatus HalSystem::deviceStart(AudioObjectID id, AudioDeviceIOProcID procId)
{
    Device* d = lockedDevice(id);
    ProcSlot* slot = d ? d->slotOf(procId) : nullptr;
    if (!slot)
        return kAudioHardwareBadObjectError;
    // Taking runMutex here could hang: another thread may hold it while it stops the driver and
    // joins this very thread.
    if (cyclingDevice == d) {
        // From inside a cycle the stream already runs.
        slot->state.store(kStarted);
        return kAudioHardwareNoError;
    }
    std::unique_lock<std::mutex> run(d->runMutex);
    if (d->lost.load())
        return kAudioHardwareBadObjectError;
    // Set before the format is put together, since anyStartedUses counts started slots. If the
    // stream runs already, this alone makes the cycle call the procedure.
    slot->state.store(kStarted);
    if (d->running)
        return kAudioHardwareNoError;
    std::vector<Change> changes;
    // The claim is tried last, after the cheaper refusals, because it changes the members and has
    // to be undone on a failure.
    if (d->usedBy.load() != 0 || (d->aggregate && !claimSubDevices(*d, changes))) {
        // One stream per device: it runs on its own or inside one aggregate.
        slot->state.store(kCreated);
        return kAudioHardwareIllegalOperationError;
    }
    HalStreamFormat format;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        format = HalStreamFormat {d->rate, d->frames, d->anyStartedUses(true) ? d->driver->inputChannels() : 0,
                                  d->anyStartedUses(false) ? d->driver->outputChannels() : 0};
        startNotificationThread();
    }
    // Captures the format by value, as the cycle goes on after this call has returned and has to
    // match the open stream even when the rate or size is changed meanwhile.
    const HalCycle cycle = [d, format](const float* input, float* output, UInt32 frames) {
        cyclingDevice = d;
        AudioBufferList in {};
        // A closed direction is shown as a list without buffers, so a procedure has to look at the
        // count before it uses the first one.
        in.mNumberBuffers = input && format.inputChannels ? 1 : 0;
        in.mBuffers[0] = AudioBuffer {format.inputChannels, UInt32(frames * format.inputChannels * sizeof(float)),
                                      const_cast<float*>(input)};
        AudioBufferList out {};
        out.mNumberBuffers = output && format.outputChannels ? 1 : 0;
        out.mBuffers[0] =
            AudioBuffer {format.outputChannels, UInt32(frames * format.outputChannels * sizeof(float)), output};
        // The buffer starts as silence, so a procedure that writes nothing, or a cycle without any
        // started one, does not play old data.
        if (output)
            std::memset(output, 0, size_t(frames) * format.outputChannels * sizeof(float));
        // The same zeroed time stamp serves for now, input and output; a procedure gets no time
        // from it.
        AudioTimeStamp now {};
        for (ProcSlot& s : d->slots) {
            if (s.state.load() != kStarted)
                continue;
            // Set before the state is read again. A stop that came before that read prevents the
            // call; one that comes after it finds inCycle set and waits, so no call begins once
            // deviceStop has returned to another thread.
            s.inCycle.store(true);
            if (s.state.load() == kStarted)
                s.proc.load()(d->id, &now, &in, &now, &out, &now, s.clientData.load());
            s.inCycle.store(false);
        }
        cyclingDevice = nullptr;
    };
    // Set before the driver starts, because its thread may run the first cycle at once, and a
    // procedure that asks then is told the device runs.
    d->running = true;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        d->upcomingFrames = 0; // taken over by this start, or by none
    }
    if (!d->driver->start(format, cycle)) {
        d->running = false;
        // Back to created, so the client can try again with the same id.
        slot->state.store(kCreated);
        if (d->aggregate)
            releaseSubDevices(*d);
        run.unlock();
        // Told even though the start failed: the members took the aggregate's rate and size when
        // they were claimed and keep them.
        notifyAll(changes);
        return kAudioHardwareNotRunningError;
    }
    // Released before the notices, so a listener can start or stop this device itself.
    run.unlock();
    notifyAll(changes);
    return kAudioHardwareNoError;
}

// Borrows every member that is there, or none. The caller holds the aggregate's runMutex, and the
// members' are taken one at a time after it.
bool HalSystem::claimSubDevices(Device& d, std::vector<Change>& changes)
{
    std::vector<Device*> members;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        for (const AggregateDriver::SubDevice& sub : d.aggregate->subDevices())
            if (Device* member = sub.driver ? device(sub.id) : nullptr)
                members.push_back(member);
    }
    for (Device* member : members) {
        std::lock_guard<std::mutex> run(member->runMutex);
        AudioObjectID none = 0;
        // Checked under the member's runMutex, which its own start holds too, so it cannot start
        // between the check and the claim. If the first member is claimed and the second runs by
        // itself, the first is given back.
        if (member->running || member->lost.load() || !member->usedBy.compare_exchange_strong(none, d.id)) {
            releaseSubDevices(d);
            return false;
        }
    }
    // The sub-devices run at the aggregate's rate and size, and say so.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (Device* member : members) {
        if (member->rate != d.rate) {
            member->rate = d.rate;
            changes.emplace_back(member->id, kAudioDevicePropertyNominalSampleRate);
        }
        if (member->frames != d.frames) {
            member->frames = d.frames;
            changes.emplace_back(member->id, kAudioDevicePropertyBufferFrameSize);
            changes.emplace_back(member->id, kAudioDevicePropertyBufferSize);
        }
    }
    return true;
}

// Goes through all devices and not the aggregate's list; the exchange clears just the entries that
// hold this aggregate's id, so it may be called with some members claimed or none.
void HalSystem::releaseSubDevices(Device& d)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (auto& member : devices) {
        AudioObjectID borrower = d.id;
        member->usedBy.compare_exchange_strong(borrower, 0);
    }
}

// Once this returns to a thread other than the I/O thread, the procedure is not running and the
// client may free its data.
OSStatus HalSystem::deviceStop(AudioObjectID id, AudioDeviceIOProcID procId)
{
    Device* d = lockedDevice(id);
    ProcSlot* slot = d ? d->slotOf(procId) : nullptr;
    if (!slot)
        return kAudioHardwareBadObjectError;
    int expected = kStarted;
    // Takes effect on a started slot alone. For a slot stopped earlier from inside a cycle the
    // call still goes on, and so closes the stream that was left idling.
    slot->state.compare_exchange_strong(expected, kCreated);
    // On the I/O thread the wait below would wait for its own call, and stopping the driver would
    // have the thread join itself.
    if (cyclingDevice == d)
        return kAudioHardwareNoError; // the stream idles on until a stop from outside
    while (slot->inCycle.load())
        std::this_thread::yield();
    stopDriverIfIdle(*d);
    return kAudioHardwareNoError;
}

// Closes the stream when nobody uses it: with two procedures started, the first stop leaves it
// open and the second ends it.
void HalSystem::stopDriverIfIdle(Device& d)
{
    std::lock_guard<std::mutex> run(d.runMutex);
    // Asked under runMutex, so a procedure started on another thread since the stop is either seen
    // here or opens the stream anew afterwards.
    if (d.running && !d.anyStarted()) {
        d.driver->stop();
        d.running = false;
        // After the driver has stopped, so the members are idle when others may claim or start
        // them.
        if (d.aggregate)
            releaseSubDevices(d);
    }
}
} // namespace zem::coreaudio
