#pragma once
// One switched-on MIDI controller: its input road from the MIDI read thread to the input
// assignments, its assignments, its output port and its synchronisation window.
#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/MIDIWorkerThreadListener.h"
#include "engine/clock/MidiBeatClockSender.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class Assignment;
class MIDIActionsLog;
class MIDIInputAssignment;
class MIDIInputBuffer;
class MIDIOutputAssignment;
class MIDIWorkerThread;
class MidiBeatClockHandler;
class WakeUpSignal;
class zemMidiInDevice;
class zemMidiMessage;
class zemMidiOutDevice;

/**
    One activated MIDI controller: one input port, optionally one output port, and the
    input assignments that turn its messages into property changes.

    The road in: the MIDI read thread hands every message to handleIncomingMidiMessage(),
    which only files it into a coalescing double buffer (a newer absolute value of a
    control replaces an unread older one; relative controls keep every message) and wakes
    the device's worker thread; the worker drains the buffer and dispatches each message,
    through tables indexed by controller or note number, to the input assignments that
    may take it. A message the buffer refuses is dispatched at once on the read thread.

    Locks: the buffer lock (filing and swapping the buffers) and the dispatch lock
    (dispatching, the tables, the assignment list and the assignments' conditions), always
    taken in that order. A dispatch can change what assignments of this device observe
    (a control state, a deck switch, even a record): edits that need the dispatch lock and
    come from the dispatching thread itself find it held and go on without taking it
    again, and a table rebuild asked for there runs when the dispatch ends.

    The state that the worker and the read thread share lives in an input road of its
    own, so that a worker that does not stop at teardown keeps what it uses: the device
    then lets the road (buffers, locks, tables) and the worker go undeleted instead of
    failing its teardown.

    Counted (the engine's clock output keeps its MidiBeatClockSender alive); create it
    with new and hold it in a zem::refptr.
*/
class MIDIDevice : public ControllerDevice,
                   public MidiBeatClockSender,
                   public MIDIWorkerThreadListener,
                   public PellorTimer::TimeReceiver,
                   public zem::refcounted
{
    struct InputRoad;

public:
    using InputAssignmentList = QList<MIDIInputAssignment*>;
    using OutputAssignmentList = QList<MIDIOutputAssignment*>;

    /** How long a stopping worker may take before the device lets it go. */
    static constexpr int kWorkerStopTimeoutMs = 60000;
    /** How long a synchronisation window stays open, in engine seconds. */
    static constexpr double kSyncWindowSeconds = 4.0;

    /**
        Starts the worker and, when "/Constants/WriteMIDIActionsLog" reads "1" or "true",
        joins the run's "MIDIActions.log" in the "LogPath" folder. Any service may be
        null. Main thread.
    */
    MIDIDevice(int deviceIndex, QString name, StateMap* map, AssignmentLearner* learner, PellorTimer* timer,
               AssignmentOperator* assignmentOperator, ControllerDeviceHandler* handler);
    /** Stops the worker (letting it go when it does not stop in time), then deletes the
        assignments and leaves the action log. Main thread, incoming MIDI switched off. */
    ~MIDIDevice() override;

    /** How long teardown waits for the worker (kWorkerStopTimeoutMs unless a test
        shortens it). */
    static void setWorkerStopTimeoutMs(int timeoutMs);
    /** Deletes what workers that did not stop at teardown kept, for each worker that has
        ended since; returns how many are still running. */
    static int reclaimLetGoRoads();

    // ControllerDevice
    /** Opens the synchronisation window unless force; the device file's synchronisation
        messages come with the output side. */
    void synchronize(bool force) override;
    /** Rebuilds the dispatch tables and relative flags from the input assignments. */
    void inputAssignmentInputChanged() override;
    /** Deletes the first input assignment whose own property path is path. */
    bool deleteAssignment(QString path) override;
    /** Deletes every input assignment, the snapshot ones only with includeSnapshots. */
    void deleteAllAssignments(bool includeSnapshots) override;

    // MIDIWorkerThreadListener (the worker thread only)
    /** Swaps the buffers and returns the one to drain. */
    MIDIInputBuffer* getCurrentMIDIReadBuffer() override;
    /** Dispatches one drained message, dropped while incoming MIDI is off. */
    void processBufferedMIDIMessage(zemMidiMessage* message) override;

    /** Ends an open synchronisation window once its time has passed (idle tick). */
    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

    /** Tells a replaced handler HandlerReplaced, then holds handler (null for none). */
    virtual void setMidiBeatClockHandler(MidiBeatClockHandler* handler);
    /** Entry from the input port, on the MIDI read thread; the port is not used. */
    virtual void handleIncomingMidiMessage(zemMidiInDevice* port, const zemMidiMessage& message);

    /**
        Removes the other input assignments that react to the same message as reference
        (same kind, Note and NoteRange alike; a channel equal to reference's or any; an
        overlapping number range), by mode: 0 all, told they are unassigned; 1 those with
        equal conditions; 2 the ordinary ones and the snapshot ones with equal conditions;
        3 only snapshot ones with equal conditions; any other mode none. reference itself
        stays; output assignments come with the output side.
    */
    virtual void deleteAssignmentsWithSameSource(Assignment* reference, int mode);
    /** A new input assignment "/Engine/Device<index>/Assignment<id>", appended; with a
        control, listening to the control's message. outputSource is for the feedback
        assignment of the output side. */
    virtual MIDIInputAssignment* createInputAssignment(int id, ControllerDeviceHandler::MessageInfo* control,
                                                       QString outputSource);
    /** Removes assignment from the list and the tables, then deletes it. */
    virtual void deleteInputAssignment(MIDIInputAssignment* assignment);
    /** A copy of the input assignments, in creation order. */
    virtual InputAssignmentList getInputAssignmentList();
    /** The output assignments; empty until the output side exists. */
    virtual OutputAssignmentList getOutputAssignmentList();

    // Output: each sends one message to the output port when one is set; all but
    // sendPitch report output activity to the handler then. Any thread.
    /** Nothing at all for controller -1. */
    virtual void sendControlChange(int channel, int controller, int value);
    virtual void sendNoteOn(int channel, int note, int velocity);
    virtual void sendNoteOff(int channel, int note);
    virtual void sendPitch(int channel, float value);
    // MidiBeatClockSender
    void sendMidiClock() override;
    void sendMidiStart() override;
    void sendMidiStop() override;

    /** The output port messages go to; null for none. Set it before messages flow. */
    void setMIDIOutputDevice(zemMidiOutDevice* output);
    zemMidiOutDevice* midiOutputDevice();

    /** Sets whether incoming MIDI is taken; returns the previous setting. Any thread. */
    bool setIncomingMIDIActive(bool active);
    bool incomingMIDIActive() const;
    /** Whether a synchronisation window is open: faders take over at once. */
    bool isSyncronizing() const { return m_synchronizing.load(std::memory_order_relaxed); }
    /** Kept for the mapping file; nothing on the input road reads it. */
    int syncDelay() const { return m_syncDelay; }
    void setSyncDelay(int delay) { m_syncDelay = delay; }
    /** Appends text and a line feed to the action log; nothing while none is open. Any thread. */
    void writeTextToFile(QString text);
    /** Whether this device writes the action log. */
    bool hasActionLog() const { return m_actionLog != nullptr; }

    /** Signalled by every incoming SysEx message (the output side waits on it). */
    WakeUpSignal* answerEvent() const { return m_answerEvent.get(); }
    ControllerDeviceHandler* controllerDeviceHandler() const { return m_handler.get(); }
    MidiBeatClockHandler* midiBeatClockHandler() const;

    /**
        Holds the dispatch lock for an edit of what dispatches read (an assignment's
        conditions), unless the calling thread holds it already: a dispatch whose
        changes lead back to such an edit goes on under its own hold.
    */
    class DispatchGuard
    {
    public:
        explicit DispatchGuard(MIDIDevice& device);
        ~DispatchGuard();
        DispatchGuard(const DispatchGuard&) = delete;
        DispatchGuard& operator=(const DispatchGuard&) = delete;

    private:
        InputRoad* m_road;
        bool m_locked;
    };

    /** The dispatch table entries, for tests: the assignments listed for controller
        number, note number or the pitch wheel. */
    InputAssignmentList controlChangeListeners(int controller) const;
    InputAssignmentList noteListeners(int note) const;
    InputAssignmentList pitchWheelListeners() const;
    /** Whether a control change (controller >= 0) or the pitch wheel (controller -1) on
        channel is filed as relative. */
    bool isRelative(int channel, int controller) const;

private:
    void _incomingMidiMessage(const zemMidiMessage& message);
    void _rebuildLocked();
    bool _removeInputAssignment(MIDIInputAssignment* assignment);
    void _sendMessageToOutput(const zemMidiMessage& message, bool reportActivity);

    zem::refptr<PellorTimer> m_pellorTimer;
    // Held under m_outputMutex: sends come from any thread.
    std::mutex m_outputMutex;
    zem::refptr<zemMidiOutDevice> m_output;
    zem::refptr<ControllerDeviceHandler> m_handler;
    // Held under m_clockMutex: the read thread calls it while the main thread may replace it.
    mutable std::mutex m_clockMutex;
    zem::refptr<MidiBeatClockHandler> m_clockHandler;
    // What the worker and the read thread share; let go with the worker when it hangs.
    InputRoad* m_road = nullptr;
    std::unique_ptr<MIDIWorkerThread> m_worker;
    std::unique_ptr<WakeUpSignal> m_answerEvent;
    std::atomic<bool> m_synchronizing {false};
    std::atomic<double> m_syncWindowEnd {-1.0};
    int m_syncDelay = -1;
    std::shared_ptr<MIDIActionsLog> m_actionLog;
};
