/*
 * Carries incoming MIDI messages of one device to its input assignments. A message passes an
 * optional translator and the learning steps, is filed in a double buffer, and is then dispatched
 * by a worker thread through tables indexed by note or controller number; a message the buffer
 * refuses is dispatched at once by the thread that brought it. The assignment list and the tables
 * share the dispatch lock, and changing the list calls for a rebuild of the tables before the lock
 * is let go. Buffers, tables and locks sit in an InputRoad apart from the device, because a worker
 * that fails to stop may still use them after the device is destroyed.
 */
#include "controllers/devices/MIDIDevice.h"
#include "controllers/devices/ControllersLog.h"

#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/MIDIActionsLog.h"
#include "controllers/devices/MIDIInputBuffer.h"
#include "controllers/devices/MIDISourceRange.h"
#include "controllers/devices/MIDITranslator.h"
#include "controllers/devices/MIDIWorkerThread.h"
#include "controls/app/AppConstants.h"
#include "controls/app/LocationControl.h"
#include "devices/midi/zemMidiMessage.h"
#include "devices/model/zemMidiDevice.h"
#include "engine/clock/MidiBeatClockHandler.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/WakeUpSignal.h"
#include "foundation/translators/Translator.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kMidiNumbers = 128;
constexpr int kMidiChannels = 16;
// The input type that has a list of its own but no message kind.
constexpr int kMidiInputTypeSeven = 7;

// Shared by all devices and read once in each destructor, so a new value counts for devices
// destroyed after it is set.
std::atomic<int> s_midiWorkerStopTimeoutMs {MIDIDevice::kWorkerStopTimeoutMs};

bool isMidiNumber(int number)
{
    return number >= 0 && number < kMidiNumbers;
}

/** The channels an assignment's channel setting covers: all for a negative one. */
template <typename F>
void forMidiChannels(int channel, F f)
{
    // A channel of 16 or more calls f for none, which keeps the flag indexes computed from it
    // inside their arrays.
    if (channel < 0) {
        for (int c = 0; c < kMidiChannels; ++c)
            f(c);
    } else if (channel < kMidiChannels) {
        f(channel);
    }
}

/** What a worker that did not stop still uses, kept until it ends. */
struct LetGoRoad
{
    // The entry owns both pointers; reclaimLetGoRoads deletes them once the worker reports that it
    // has ended.
    MIDIWorkerThread* worker;
    MIDIWorkerThreadListener* road;
};

std::mutex& letGoMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold letGoMutex while using the returned list; the function itself takes no lock.
std::vector<LetGoRoad>& letGoRoads()
{
    static std::vector<LetGoRoad> roads;
    return roads;
}

} // namespace

/**
    The part of a device that its worker and the read thread use: the double buffer, both
    locks, the dispatch tables and the input assignment list. Outlives the device when
    the worker does not stop.
*/
struct MIDIDevice::InputRoad : public MIDIWorkerThreadListener
{
    using List = std::vector<MIDIInputAssignment*>;

    // Relaxed stores are enough here, since the worker is created only after the road is complete
    // and no other thread can see the flags yet.
    explicit InputRoad(ControllerDeviceHandler* h)
        : handler(h)
    {
        buffers[0].clearState();
        buffers[1].clearState();
        for (auto& flag : controlChangeRelative)
            flag.store(false, std::memory_order_relaxed);
        for (auto& flag : pitchRelative)
            flag.store(false, std::memory_order_relaxed);
    }

    MIDIInputBuffer* getCurrentMIDIReadBuffer() override
    {
        // Swaps the two buffers. With writeIndex 0 the caller gets buffers[0], while writeIndex
        // becomes 1 and buffers[1] is cleared for new messages. The caller reads its buffer
        // without the lock, so it must be done with it before calling again: the next call clears
        // it and opens it for filing.
        std::lock_guard<std::mutex> lock(bufferMutex);
        const int read = writeIndex;
        writeIndex ^= 1;
        buffers[writeIndex].clearState();
        return &buffers[read];
    }

    void processBufferedMIDIMessage(zemMidiMessage* message) override
    {
        // Messages that were buffered before incoming MIDI was switched off are dropped here,
        // without waiting for the dispatch lock. dispatch() tests incoming again, as it may change
        // during that wait.
        if (!incoming.load(std::memory_order_relaxed) || detached.load())
            return;
        lockDispatch();
        dispatch(*message);
        unlockDispatch();
    }

    void lockDispatch()
    {
        // The mutex is not recursive, so a thread that may already hold it must ask
        // dispatchHeldHere() first. The owner is stored after locking, so it names the thread that
        // really has the lock.
        dispatchMutex.lock();
        dispatchOwner.store(std::this_thread::get_id());
    }

    /** Runs a rebuild that the dispatch asked for, then lets go. */
    void unlockDispatch()
    {
        // By now the dispatch has finished walking the tables, so they can be changed, and the
        // lock is still held so no other thread sees them half built.
        if (rebuildPending && !detached.load()) {
            rebuildPending = false;
            rebuild();
        }
        // Cleared before the mutex is released; afterwards it could wipe out the id that the next
        // owner has just stored.
        dispatchOwner.store(std::thread::id());
        dispatchMutex.unlock();
    }

    // Can be asked without the lock: only this thread ever stores its own id and it clears it
    // before unlocking, so a match cannot come from another thread.
    bool dispatchHeldHere() const { return dispatchOwner.load() == std::this_thread::get_id(); }

    // Tells the buffer how to file a message. It reads only atomic flags, so the filing thread
    // need not wait for a running dispatch.
    bool isRelative(const zemMidiMessage& message) const
    {
        const int channel = message.getMidiChannel();
        if (message.isControlChange()) {
            // The flags lie in one flat array of 128 per channel: channel 2, controller 7 is entry
            // 2 * 128 + 7 = 263. rebuild() writes them with the same formula.
            const int controller = message.controlNumber();
            return isMidiNumber(controller)
                && controlChangeRelative[std::size_t(channel * kMidiNumbers + controller)].load(
                    std::memory_order_relaxed);
        }
        if (message.isPitchBend())
            return pitchRelative[std::size_t(channel)].load(std::memory_order_relaxed);
        return false;
    }

    /** Under the dispatch lock. */
    void dispatch(const zemMidiMessage& message)
    {
        // Checked under the lock as well, because this is also called straight from
        // _incomingMidiMessage, and because incoming may have been switched off while the caller
        // waited.
        if (!incoming.load(std::memory_order_relaxed))
            return;
        const int channel = message.getMidiChannel();
        const double time = message.timestamp();
        if (message.isNoteOn() || message.isNoteOff()) {
            const int note = message.noteNumber();
            // The number is used as a table index below, so anything outside 0 to 127 ends here.
            if (!isMidiNumber(note))
                return;
            const bool on = message.isNoteOn();
            for (MIDIInputAssignment* assignment : noteTable[std::size_t(note)]) {
                // Tested before each assignment, not just once: if the worker hangs in one of
                // these calls, the destructor sets detached and deletes the assignments, and the
                // rest of the list must then not be followed.
                if (detached.load(std::memory_order_relaxed))
                    return;
                if (on)
                    assignment->noteOn(channel, note, message.noteVelocity(), time);
                else
                    assignment->noteOff(channel, note, message.noteVelocity(), time);
            }
        } else if (message.isControlChange()) {
            const int controller = message.controlNumber();
            if (!isMidiNumber(controller))
                return;
            for (MIDIInputAssignment* assignment : controlChangeTable[std::size_t(controller)]) {
                if (detached.load(std::memory_order_relaxed))
                    return;
                assignment->controlChange(channel, controller, message.controlValue(), time);
            }
        } else if (message.isPitchBend()) {
            const float value = message.pitchBendValue();
            for (MIDIInputAssignment* assignment : pitchList) {
                if (detached.load(std::memory_order_relaxed))
                    return;
                assignment->pitchBend(channel, value, time);
            }
        } else {
            // Other kinds of message reach no assignment and do not report activity.
            return;
        }
        // Reported for notes, controllers and pitch bend even when no assignment listens to them.
        if (handler != nullptr)
            handler->MIDIActivity(true);
    }

    /** Under the dispatch lock. */
    void rebuild()
    {
        for (List& list : controlChangeTable)
            list.clear();
        for (List& list : noteTable)
            list.clear();
        for (List& list : aftertouchTable)
            list.clear();
        pitchList.clear();
        programList.clear();
        pressureList.clear();
        typeSevenList.clear();
        // The flags are worked out in local arrays and copied at the end. Clearing the shared ones
        // first would let a message filed during the rebuild see a relative controller as
        // absolute.
        std::array<bool, kMidiChannels * kMidiNumbers> ccFlags {};
        std::array<bool, kMidiChannels> pitchFlags {};

        for (MIDIInputAssignment* assignment : assignments) {
            const int index = assignment->getMsgIndex();
            const int channel = assignment->getMsgChannel();
            const bool relative = assignment->getControllerType() == MIDIInputAssignment::Relative;
            // Switched as an int so that the plain constant for type seven can stand beside the
            // enum values.
            switch (int(assignment->getAssignmentType())) {
            case MIDIInputAssignment::Note:
                if (isMidiNumber(index))
                    noteTable[std::size_t(index)].push_back(assignment);
                break;
            case MIDIInputAssignment::NoteRange: {
                // Notes past 127 do not exist: the range is clipped there.
                const MidiSourceRange notes = midiSourceRange(0, index, true, assignment->getNoteRange());
                // A range from 120 whose last note comes out as 130 fills entries 120 to 127. A
                // negative start begins at entry 0.
                const int last = std::min(notes.last, kMidiNumbers - 1);
                for (int note = std::max(index, 0); note <= last; ++note)
                    noteTable[std::size_t(note)].push_back(assignment);
                break;
            }
            case MIDIInputAssignment::ControlChange: {
                // An assignment with a valid fine index is listed under both controllers. If fine
                // equalled index it would stand twice in the same list and get each message twice,
                // hence the second test below.
                const int fine = assignment->getMsgIndexFine();
                // A fine index that is no controller number (none is -1) lists nothing.
                const bool hasFine = isMidiNumber(fine) && fine != index;
                if (isMidiNumber(index))
                    controlChangeTable[std::size_t(index)].push_back(assignment);
                if (hasFine)
                    controlChangeTable[std::size_t(fine)].push_back(assignment);
                // One relative assignment is enough to mark the controller, and with a negative
                // channel it does so on all 16 channels. The mark belongs to the channel and
                // controller, so it also governs how messages for absolute assignments on the same
                // controller are filed.
                if (relative) {
                    forMidiChannels(channel, [&](int c) {
                        if (isMidiNumber(index))
                            ccFlags[std::size_t(c * kMidiNumbers + index)] = true;
                        if (hasFine)
                            ccFlags[std::size_t(c * kMidiNumbers + fine)] = true;
                    });
                }
                break;
            }
            case MIDIInputAssignment::PitchWheel:
                pitchList.push_back(assignment);
                // Pitch bend has no controller number, so its flags need only one entry per
                // channel.
                if (relative)
                    forMidiChannels(channel, [&](int c) { pitchFlags[std::size_t(c)] = true; });
                break;
            case MIDIInputAssignment::Aftertouch:
                if (isMidiNumber(index))
                    aftertouchTable[std::size_t(index)].push_back(assignment);
                break;
            case MIDIInputAssignment::ProgramChange: programList.push_back(assignment); break;
            case MIDIInputAssignment::ChannelPressure: pressureList.push_back(assignment); break;
            case kMidiInputTypeSeven: typeSevenList.push_back(assignment); break;
            default: break;
            }
        }
        // Each entry is stored on its own: a filer reading meanwhile sees the old or the new flag,
        // and both are complete values.
        for (std::size_t i = 0; i < ccFlags.size(); ++i)
            controlChangeRelative[i].store(ccFlags[i], std::memory_order_relaxed);
        for (std::size_t i = 0; i < pitchFlags.size(); ++i)
            pitchRelative[i].store(pitchFlags[i], std::memory_order_relaxed);
    }

    ControllerDeviceHandler* handler;

    // Filing and swapping, under bufferMutex.
    std::mutex bufferMutex;
    MIDIInputBuffer buffers[2];
    // The buffer that messages are filed in; the other one belongs to whoever last called
    // getCurrentMIDIReadBuffer.
    int writeIndex = 0;

    // Dispatching, the tables and the list, under dispatchMutex.
    std::mutex dispatchMutex;
    // The default id means that nobody holds the lock.
    std::atomic<std::thread::id> dispatchOwner {};
    // A plain bool is enough, since it is read and written only by the thread that holds
    // dispatchMutex.
    bool rebuildPending = false;
    // Owns the assignments through raw pointers: whoever takes one out must delete it. The tables
    // below hold borrowed copies of these pointers.
    List assignments;
    std::array<List, kMidiNumbers> controlChangeTable;
    std::array<List, kMidiNumbers> noteTable;
    std::array<List, kMidiNumbers> aftertouchTable;
    List pitchList;
    List programList;
    List pressureList;
    List typeSevenList;

    // Read by the filer under the buffer lock, written by a rebuild under the dispatch lock.
    std::array<std::atomic<bool>, kMidiChannels * kMidiNumbers> controlChangeRelative;
    std::array<std::atomic<bool>, kMidiChannels> pitchRelative;

    // Off means that messages are dropped, not kept for later. It is atomic because the port, the
    // worker and the device's users all reach it.
    std::atomic<bool> incoming {true};
    // Set when the worker did not stop: a dispatch it returns to ends at once.
    std::atomic<bool> detached {false};
};

// ---------------------------------------------------------------------------------------

MIDIDevice::DispatchGuard::DispatchGuard(MIDIDevice& device)
    : m_road(device.m_road)
    , m_locked(!m_road->dispatchHeldHere())
{
    // Locks only when this thread does not hold the lock yet, so a guard can also be made inside a
    // dispatch.
    if (m_locked)
        m_road->lockDispatch();
}

MIDIDevice::DispatchGuard::~DispatchGuard()
{
    // A nested guard leaves the lock to the outer holder, which still relies on it.
    if (m_locked)
        m_road->unlockDispatch();
}

// ---------------------------------------------------------------------------------------

MIDIDevice::MIDIDevice(int deviceIndex, QString name, StateMap* map, AssignmentLearner* learner, PellorTimer* timer,
                       AssignmentOperator* assignmentOperator, ControllerDeviceHandler* handler)
    : ControllerDevice(deviceIndex, std::move(name), map, learner, assignmentOperator)
    , m_pellorTimer(timer)
    , m_handler(handler)
    , m_road(new InputRoad(handler))
    , m_answerEvent(new WakeUpSignal)
{
    m_timer = timer;
    // The worker is given the road and not the device, so it keeps valid buffers and locks even if
    // it outlives the device.
    m_worker = std::make_unique<MIDIWorkerThread>(m_road);
    m_worker->startThread(-2);
    if (m_learner)
        m_learner->registerDevice(this);

    if (map == nullptr)
        return;
    QString writeLog;
    if (map->propertyExists("/Constants/WriteMIDIActionsLog")) {
        // A missing property or translator leaves the setting blank, and the log stays off. Only
        // the exact texts "1" and "true" switch it on.
        if (Translator* t = map->getProperty("/Constants/WriteMIDIActionsLog")->translator())
            writeLog = t->string();
    }
    if (writeLog != QLatin1String("1") && writeLog != QLatin1String("true"))
        return;
    const std::string logLocation = std::string("/Engine/Locations/") + controls::location::kLogPath;
    if (!map->propertyExists(logLocation.c_str())) {
        qCWarning(lcControllers) << "No LogPath location: MIDIActions.log is not written";
        return;
    }
    // Stays null when the file cannot be opened; writeTextToFile tests for that, so the device
    // works on without a log.
    m_actionLog = MIDIActionsLog::open(LocationControl::getLocation(map, controls::location::kLogPath).path());
}

MIDIDevice::~MIDIDevice()
{
    // Kept as a raw pointer because stopForTeardown gets the unique_ptr itself, and a worker that
    // did not stop still has to be entered in the let-go list.
    MIDIWorkerThread* worker = m_worker.get();
    const bool stopped = MIDIWorkerThread::stopForTeardown(m_worker, s_midiWorkerStopTimeoutMs.load(),
                                                           "virtual MIDIDevice::~MIDIDevice()");
    InputRoad* road = m_road;
    if (!stopped) {
        // Must come before the assignments are deleted below, as it is what makes a late dispatch
        // stop following the tables.
        road->detached.store(true);
        // The worker still holds the road: it is kept until the worker is seen to end.
        std::lock_guard<std::mutex> lock(letGoMutex());
        letGoRoads().push_back({worker, road});
    }
    _releaseDevices();
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        // Cleared under the lock that handleIncomingMidiMessage takes to copy the translator.
        m_output = nullptr;
        m_translator.reset();
    }
    // The worker is gone or detached and incoming MIDI is off: nothing dispatches any more.
    const InputRoad::List assignments = road->assignments;
    // With the worker still running the list is left as it is, because changing it without the
    // dispatch lock would disturb a dispatch in progress. Its pointers are dead from the loop
    // below on, and detached keeps the worker from using them.
    if (stopped)
        road->assignments.clear();
    for (MIDIInputAssignment* assignment : assignments) {
        assignment->prepareDeletion();
        delete assignment;
    }
    {
        // The target may be one of the assignments just deleted, so the pointer must not survive
        // them.
        std::lock_guard<std::mutex> learnLock(m_learnMutex);
        m_dedicatedTarget = nullptr;
    }
    // No dispatch lock here: a worker that did not stop may hold it for good.
    OutputAssignmentList outputs;
    {
        // Swapped out under the lock and deleted after it, so no output's destructor runs while
        // the mutex is held.
        std::lock_guard<std::mutex> lock(m_outputAssignmentsMutex);
        outputs.swap(m_outputAssignments);
    }
    qDeleteAll(outputs);
    m_answerEvent.reset();
    if (m_learner)
        m_learner->unregisterDevice(this);
    // A road whose worker did not stop now belongs to the let-go list and must not be deleted
    // here.
    if (stopped)
        delete road;
    // _lockAssignments takes a null road as the sign that there is nothing left to lock.
    m_road = nullptr;
    m_actionLog.reset();
}

void MIDIDevice::setWorkerStopTimeoutMs(int timeoutMs)
{
    s_midiWorkerStopTimeoutMs.store(timeoutMs);
}

// Deletes what finished workers left behind and returns how many are still running. Call it from
// time to time or at shutdown; stop(0) gives a worker no time to wait for.
int MIDIDevice::reclaimLetGoRoads()
{
    std::lock_guard<std::mutex> lock(letGoMutex());
    std::vector<LetGoRoad>& roads = letGoRoads();
    int kept = 0;
    for (LetGoRoad& entry : roads) {
        if (entry.worker != nullptr && entry.worker->stop(0)) {
            // The worker goes first because it still holds a pointer to the road.
            delete entry.worker;
            delete entry.road;
            continue;
        }
        // Closes the gaps in place. If the second of three entries has ended, the third moves to
        // index 1, kept ends at 2 and the resize drops the last slot.
        roads[std::size_t(kept++)] = entry;
    }
    roads.resize(std::size_t(kept));
    return kept;
}

// ---------------------------------------------------------------------------------------
// The road in

void MIDIDevice::handleIncomingMidiMessage(zemMidiInDevice* port, const zemMidiMessage& message)
{
    Q_UNUSED(port)
    if (!m_road->incoming.load(std::memory_order_relaxed))
        return;
    // The copied shared_ptr keeps the translator alive during the call below even if the device's
    // own pointer is replaced or reset, and lets the call run without m_outputMutex.
    std::shared_ptr<MIDITranslator> translator;
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        translator = m_translator;
    }
    if (!translator || !translator->hasMidiCapability()) {
        _incomingMidiMessage(message);
        return;
    }
    // One message can become several or none. Only the first count slots are looked at, and null
    // ones among them are skipped.
    std::array<zemMidiMessage*, kMIDITranslatorMaxMessages> translated {};
    int count = 0;
    int resync = 0;
    translator->handleInComingMidi(&message, translated.data(), count, resync);
    for (int i = 0; i < count; ++i)
        if (translated[std::size_t(i)] != nullptr)
            _incomingMidiMessage(*translated[std::size_t(i)]);
    // Done after the translated messages have been passed on, so the outputs are synchronised with
    // those already taken in.
    if (resync != 0)
        _syncronizeOutputAssignments();
}

void MIDIDevice::_incomingMidiMessage(const zemMidiMessage& message)
{
    // The first byte is read further down, which needs at least one to be there.
    if (message.isEmpty())
        return;
    // Learning first; the last step that ran decides whether the message is used up.
    bool consumed = false;
    if (m_learning.load())
        consumed = _learnMessage(message);
    if (m_learningDedicated.load())
        consumed = _learnMessageToDedicatedAssignment(message);
    if (m_learningSnapshot.load())
        consumed = _learnMessageToSnapShot(message);

    // Status bytes from 0xF0 up are system messages without a channel. They end in this block and
    // never reach the buffer or the assignments, whatever the learning steps returned.
    if (message.data()[0] >= 0xF0) {
        bool clock = false;
        {
            // Held during the handler calls, so setMidiBeatClockHandler cannot swap the handler in
            // the middle of one.
            std::lock_guard<std::mutex> lock(m_clockMutex);
            if (MidiBeatClockHandler* clockHandler = m_clockHandler.get()) {
                clock = true;
                if (message.isMidiClock())
                    clockHandler->midiBeatClock(message.timestamp(), 0.0);
                else if (message.isMidiStart())
                    clockHandler->midiBeatClockStatus(MidiBeatClockHandler::Start);
                else if (message.isMidiStop())
                    clockHandler->midiBeatClockStatus(MidiBeatClockHandler::Stop);
                else if (message.isMidiContinue())
                    clockHandler->midiBeatClockStatus(MidiBeatClockHandler::Continue);
                else
                    clock = false;
            }
        }
        // clock is true only if a handler took the message. Without a handler, a clock, start,
        // stop or continue message is simply dropped.
        if (clock) {
            if (m_handler)
                m_handler->MIDIActivity(true);
        } else if (message.isSysEx()) {
            // Wakes a thread that waits on the event for the device's answer.
            m_answerEvent->post();
        }
        return;
    }
    // Comes before the consumed test, so a message used up by learning is still reported.
    _reportControl(message);
    if (consumed)
        return;

    InputRoad* road = m_road;
    // Held until the end, also while a refused message is dispatched. This fixes the lock order as
    // buffer first, then dispatch: code that holds the dispatch lock must not take bufferMutex, or
    // two threads could block each other.
    std::lock_guard<std::mutex> lock(road->bufferMutex);
    switch (road->buffers[road->writeIndex].addMessage(&message, road->isRelative(message))) {
    // Only a new entry needs a wake. A message filed over an unread one is picked up with the wake
    // that its predecessor caused.
    case MIDIInputBuffer::FiledAsNew: m_worker->wake(); break;
    case MIDIInputBuffer::FiledOverUnread: break;
    default:
        // Nothing is lost: what the buffer refuses is dispatched here and now.
        road->lockDispatch();
        // Uses dispatch() directly, since processBufferedMIDIMessage would take the lock itself.
        // unlockDispatch then also runs any rebuild that an assignment asked for.
        road->dispatch(message);
        road->unlockDispatch();
        break;
    }
}

MIDIInputBuffer* MIDIDevice::getCurrentMIDIReadBuffer()
{
    // This is the same swap the worker makes, so a buffer taken here is one the worker will not
    // see.
    return m_road->getCurrentMIDIReadBuffer();
}

void MIDIDevice::processBufferedMIDIMessage(zemMidiMessage* message)
{
    m_road->processBufferedMIDIMessage(message);
}

bool MIDIDevice::setIncomingMIDIActive(bool active)
{
    // Returns the previous state in one atomic step, so a caller can restore it later.
    return m_road->incoming.exchange(active);
}

bool MIDIDevice::incomingMIDIActive() const
{
    return m_road->incoming.load();
}

void MIDIDevice::inputAssignmentInputChanged()
{
    InputRoad* road = m_road;
    // Locking again on this thread would block for good, and rebuilding now would change the lists
    // under the loop that is walking them. unlockDispatch picks the request up.
    if (road->dispatchHeldHere()) {
        // Asked by a dispatch on this thread: the tables it walks change when it ends.
        road->rebuildPending = true;
        return;
    }
    road->lockDispatch();
    road->rebuild();
    road->unlockDispatch();
}

void MIDIDevice::_rebuildLocked()
{
    // The caller must hold the dispatch lock. A full rebuild also covers an earlier request, so
    // the pending mark is dropped to save a second one.
    m_road->rebuildPending = false;
    m_road->rebuild();
}

// ---------------------------------------------------------------------------------------
// Assignment upkeep

bool MIDIDevice::_lockAssignments()
{
    InputRoad* road = m_road;
    // Returns whether the lock was taken here, and only then may the caller unlock. That lets
    // deleteInputAssignment hold the lock while _takeInputs asks for it again on the same thread.
    if (road == nullptr || road->dispatchHeldHere())
        return false;
    road->lockDispatch();
    return true;
}

void MIDIDevice::_unlockAssignments()
{
    m_road->unlockDispatch();
}

std::vector<MIDIInputAssignment*> MIDIDevice::_takeInputs(const InputPick& pick, bool firstOnly)
{
    // Moves the picked assignments out of the list and hands their ownership to the caller, in
    // list order. Nothing is deleted here, so the caller can still notify them first.
    std::vector<MIDIInputAssignment*> taken;
    AssignmentsLock lock(this);
    InputRoad::List& list = m_road->assignments;
    for (auto it = list.begin(); it != list.end();) {
        if (!pick(*it)) {
            ++it;
            continue;
        }
        taken.push_back(*it);
        // erase() returns the element after the removed one, so the iterator is advanced only for
        // those that stay.
        it = list.erase(it);
        if (firstOnly)
            break;
    }
    // Without a match the tables are still right and the rebuild is spared.
    if (taken.empty())
        return taken;
    // Out of the tables before they go, so no dispatch can reach them any more.
    _rebuildLocked();
    std::lock_guard<std::mutex> learnLock(m_learnMutex);
    // Ends dedicated learning if its target is being taken out; a later message would otherwise be
    // taught to an assignment that the caller is about to delete.
    if (std::find(taken.begin(), taken.end(), m_dedicatedTarget) != taken.end()) {
        m_dedicatedTarget = nullptr;
        m_learningDedicated.store(false);
    }
    return taken;
}

void MIDIDevice::_appendAssignments(MIDIInputAssignment* input, MIDIOutputAssignment* output)
{
    AssignmentsLock lock(this);
    // Either argument may be null and is then skipped. An output needs no rebuild, as the tables
    // hold inputs only.
    if (output != nullptr) {
        std::lock_guard<std::mutex> outputs(m_outputAssignmentsMutex);
        m_outputAssignments.append(output);
    }
    if (input != nullptr) {
        m_road->assignments.push_back(input);
        _rebuildLocked();
    }
}

MIDIInputAssignment* MIDIDevice::createInputAssignment(int id, ControllerDeviceHandler::MessageInfo* control,
                                                       QString outputSource)
{
    // Made under the lock, as a learn makes them: a new assignment joins shared properties.
    AssignmentsLock lock(this);
    auto* assignment = new MIDIInputAssignment(m_deviceIndex, id, m_name, m_map.get(), this, m_pellorTimer.get());
    MIDIOutputAssignment* feedback = nullptr;
    if (control != nullptr) {
        MIDIInputAssignment::MIDI_ASSIGNMENT_TYPE type = MIDIInputAssignment::ControlChange;
        // An unknown message type leaves the new assignment without an input message, but it is
        // still added and returned.
        bool known = true;
        switch (control->msgType) {
        case ControllerDeviceHandler::MessageInfo::CC: type = MIDIInputAssignment::ControlChange; break;
        case ControllerDeviceHandler::MessageInfo::Note: type = MIDIInputAssignment::Note; break;
        case ControllerDeviceHandler::MessageInfo::Pitch: type = MIDIInputAssignment::PitchWheel; break;
        default: known = false; break;
        }
        if (known)
            assignment->setInputMessage(type, control->index, -1, control->channel);
        if (AssignmentLearner* learner = m_learner.get()) {
            if (!control->defSetup.isEmpty())
                learner->setupAssignmentControlSpecific(assignment, control->defSetup);
            // Feedback needs a learner, an index of 0 or more and a source path. The output gets
            // the id after that of its input.
            if (control->feedbackIndex >= 0 && !outputSource.isEmpty()) {
                auto* output =
                    new MIDIOutputAssignment(m_deviceIndex, id + 1, m_name, m_map.get(), this, m_pellorTimer.get());
                output->setSourcePath(outputSource.toUtf8().constData());
                feedback = learner->setupRelatedMIDIOutputAssignment(assignment, output, control->feedbackIndex, false);
                // A null result means that no feedback was set up, so the output made above is
                // still ours to delete.
                if (feedback == nullptr)
                    delete output;
                else
                    _configureFeedbackOutput(feedback, control->msgType, control->feedbackIndex);
            }
        }
    }
    // Added last, because the rebuild reads the message type, index and channel that were set
    // above.
    _appendAssignments(assignment, feedback);
    return assignment;
}

bool MIDIDevice::_removeInputAssignment(MIDIInputAssignment* assignment)
{
    // True if the assignment was in the list. It only takes it out; deleting is left to the
    // caller.
    return !_takeInputs([assignment](MIDIInputAssignment* a) { return a == assignment; }, true).empty();
}

void MIDIDevice::deleteInputAssignment(MIDIInputAssignment* assignment)
{
    AssignmentsLock lock(this);
    // A pointer that is not in this device's list is left alone, so an assignment of another
    // device is not deleted by mistake.
    if (assignment != nullptr && _removeInputAssignment(assignment))
        delete assignment;
}

MIDIDevice::InputAssignmentList MIDIDevice::getInputAssignmentList()
{
    DispatchGuard guard(*this);
    InputAssignmentList copy;
    // The caller gets a list of its own, but the assignments in it still belong to the device and
    // can be deleted by it later.
    copy.reserve(int(m_road->assignments.size()));
    for (MIDIInputAssignment* assignment : m_road->assignments)
        copy.append(assignment);
    return copy;
}

bool MIDIDevice::deleteAssignment(QString path)
{
    const auto ownPath = [&path](Assignment* a) { return a->getPathToProperty() == path; };
    AssignmentsLock lock(this);
    // Removes one assignment at most: outputs are searched only if no input has this path. With
    // firstOnly set, the returned vector holds one element or none, so the loop body runs once at
    // most.
    for (MIDIInputAssignment* assignment : _takeInputs(ownPath, true)) {
        assignment->prepareDeletion();
        delete assignment;
        return true;
    }
    const OutputAssignmentList outputs = _takeOutputs(ownPath, true);
    qDeleteAll(outputs);
    return !outputs.isEmpty();
}

void MIDIDevice::deleteAllAssignments(bool includeSnapshots)
{
    // Messages that arrive during the removal are dropped rather than filed for assignments that
    // are about to go.
    setIncomingMIDIActive(false);
    const auto doomed = [includeSnapshots](Assignment* a) { return includeSnapshots || !a->isSnapshotAssignment(); };
    AssignmentsLock lock(this);
    for (MIDIInputAssignment* assignment : _takeInputs(doomed, false)) {
        // Comes before prepareDeletion, while the assignment is still fully set up.
        assignment->tellUnassigned();
        assignment->prepareDeletion();
        delete assignment;
    }
    qDeleteAll(_takeOutputs(doomed, false));
    setIncomingMIDIActive(true);
}

namespace {

/** The message kind an input listens to (Note and NoteRange alike) and its numbers. */
MidiSourceRange inputSourceRange(MIDIInputAssignment* assignment)
{
    // NoteRange is turned into Note so that a single note and a range containing it compare as the
    // same kind.
    const int kind = int(assignment->getAssignmentType());
    const bool range = kind == MIDIInputAssignment::NoteRange;
    return midiSourceRange(range ? int(MIDIInputAssignment::Note) : kind, assignment->getMsgIndex(), range,
                           assignment->getNoteRange());
}

} // namespace

MIDIDevice::InputPick MIDIDevice::_sameSourceInputs(MIDIInputAssignment* reference, int mode)
{
    // Range and channel are read once and copied into the returned function. The reference itself
    // is kept as a pointer for comparing conditions, so it must live as long as the function is
    // used.
    const MidiSourceRange source = inputSourceRange(reference);
    const int channel = reference->getMsgChannel();
    return [=](MIDIInputAssignment* other) {
        if (other == reference)
            return false;
        const MidiSourceRange range = inputSourceRange(other);
        // Two ranges of one kind match if they share at least one number: 60 to 64 and 64 to 70
        // overlap at 64, while 60 to 63 and 64 to 70 do not.
        if (range.kind != source.kind || range.last < source.first || range.first > source.last)
            return false;
        // An assignment for all channels matches any reference, but not the other way round: a
        // reference with a negative channel does not pick one that is set to channel 3.
        if (other->getMsgChannel() != channel && other->getMsgChannel() >= 0)
            return false;
        const bool snapshot = other->isSnapshotAssignment();
        // Mode 0 takes all matches, 1 those with equal conditions, 2 all but snapshots with
        // different conditions, and 3 only snapshots with equal conditions.
        switch (mode) {
        case 0: return true;
        case 1: return Assignment::equalConditionLists(other, reference);
        case 2: return !snapshot || Assignment::equalConditionLists(other, reference);
        case 3: return snapshot && Assignment::equalConditionLists(other, reference);
        default: return false;
        }
    };
}

void MIDIDevice::deleteAssignmentsWithSameSource(Assignment* reference, int mode)
{
    if (mode < 0 || mode > 3)
        return;
    AssignmentsLock lock(this);
    // The reference decides the side: an output removes outputs, an input removes inputs. A null
    // reference fails both casts and nothing happens. The reference itself stays on the input
    // side, as _sameSourceInputs leaves it out.
    if (auto* output = dynamic_cast<MIDIOutputAssignment*>(reference)) {
        qDeleteAll(_takeOutputs(_sameSourceOutputs(output, mode), false));
        return;
    }
    auto* given = dynamic_cast<MIDIInputAssignment*>(reference);
    if (given == nullptr)
        return;
    for (MIDIInputAssignment* assignment : _takeInputs(_sameSourceInputs(given, mode), false)) {
        // Only mode 0 tells the assignments that they were unassigned.
        if (mode == 0)
            assignment->tellUnassigned();
        delete assignment;
    }
}

// ---------------------------------------------------------------------------------------
// Beat clock, synchronisation window, output, log

void MIDIDevice::setMidiBeatClockHandler(MidiBeatClockHandler* handler)
{
    // Holds the old handler so that it can be told after the lock is released. Telling it under
    // m_clockMutex would block for good if it called back into midiBeatClockHandler().
    zem::refptr<MidiBeatClockHandler> old;
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        old = m_clockHandler;
        m_clockHandler = handler;
    }
    if (old)
        old->midiBeatClockStatus(MidiBeatClockHandler::HandlerReplaced);
}

MidiBeatClockHandler* MIDIDevice::midiBeatClockHandler() const
{
    std::lock_guard<std::mutex> lock(m_clockMutex);
    return m_clockHandler.get();
}

void MIDIDevice::timeUpdate(double totalTime, double deltaTime, PellorTimer* timer)
{
    Q_UNUSED(deltaTime)
    const double end = m_syncWindowEnd.load();
    // A negative end means that no window is open. With an end of 12.5 an update at 12.5 still
    // waits and the first later one closes the window.
    if (end < 0.0 || totalTime <= end)
        return;
    m_synchronizing.store(false);
    m_syncWindowEnd.store(-1.0);
    // The device needs no more updates once the window is closed, so it takes itself off the
    // timer.
    if (timer != nullptr)
        timer->unregisterReceiver(this);
}

// The output side lives in MIDIDeviceOutput.cpp.

void MIDIDevice::writeTextToFile(QString text)
{
    // The pointer is null when the log is switched off or could not be opened, and the text is
    // then dropped.
    if (m_actionLog)
        m_actionLog->writeLine(text);
}

// ---------------------------------------------------------------------------------------
// Views for tests

MIDIDevice::InputAssignmentList MIDIDevice::controlChangeListeners(int controller) const
{
    // The guard needs a device that is not const, although only the tables are read here. The list
    // is copied under the lock, so a rebuild cannot change it midway.
    DispatchGuard guard(*const_cast<MIDIDevice*>(this));
    InputAssignmentList out;
    if (isMidiNumber(controller))
        for (MIDIInputAssignment* a : m_road->controlChangeTable[std::size_t(controller)])
            out.append(a);
    return out;
}

MIDIDevice::InputAssignmentList MIDIDevice::noteListeners(int note) const
{
    DispatchGuard guard(*const_cast<MIDIDevice*>(this));
    InputAssignmentList out;
    // A number outside 0 to 127 gives an empty list.
    if (isMidiNumber(note))
        for (MIDIInputAssignment* a : m_road->noteTable[std::size_t(note)])
            out.append(a);
    return out;
}

MIDIDevice::InputAssignmentList MIDIDevice::pitchWheelListeners() const
{
    DispatchGuard guard(*const_cast<MIDIDevice*>(this));
    InputAssignmentList out;
    for (MIDIInputAssignment* a : m_road->pitchList)
        out.append(a);
    return out;
}

bool MIDIDevice::isRelative(int channel, int controller) const
{
    // Negative channels mean "all" in an assignment but not here: the flags exist per channel, so
    // one from 0 to 15 must be named.
    if (channel < 0 || channel >= kMidiChannels)
        return false;
    // A negative controller asks about pitch bend. The flags are atomic, so no dispatch lock is
    // needed.
    if (controller < 0)
        return m_road->pitchRelative[std::size_t(channel)].load();
    return isMidiNumber(controller)
        && m_road->controlChangeRelative[std::size_t(channel * kMidiNumbers + controller)].load();
}
