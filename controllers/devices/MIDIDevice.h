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

#include <cstdint>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class Assignment;
class MIDIActionsLog;
class MIDIInputAssignment;
class MIDIInputBuffer;
class MIDIOutputAssignment;
class MIDIWorkerThread;
class MidiBeatClockHandler;
class Translator;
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
    (dispatching, the tables, both assignment lists and the assignments' conditions), always
    taken in that order. The dispatch lock is also the device's assignments lock: a learn
    makes assignments on the MIDI read thread while the mapping editor walks or clears the
    lists on the main thread. The learn request has a small lock of its own, taken last. A dispatch can change what assignments of this device observe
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
    using SysexMsg = ControllerDeviceHandler::SysexMsg;
    using MessageInfo = ControllerDeviceHandler::MessageInfo;

    /** A controller model's loadable translator library (MIDITranslator.h). */
    class MIDITranslator;

    /** How long setMIDIInputOutputDevice waits for an answer to the initialisation messages. */
    static constexpr int kInitAnswerWaitMs = 1000;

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
    /** Sends the device file's synchronisation messages; unless force, opens the
        synchronisation window too. */
    void synchronize(bool force) override;
    /** Rebuilds the dispatch tables and relative flags from the input assignments. */
    void inputAssignmentInputChanged() override;
    /** Deletes the first input or else output assignment whose own property path is path. */
    bool deleteAssignment(QString path) override;
    /** Deletes every input and output assignment, the snapshot ones only with
        includeSnapshots. */
    void deleteAllAssignments(bool includeSnapshots) override;

    // Learning (MIDIDeviceLearning.cpp). The requests come from the learner on the main
    // thread; the learn steps run on the MIDI read thread.
    /** Arms learning for path (empty: disarms): the next suitable control becomes the
        assignments for path, shiftPath (Shift held) and outputPath (feedback), numbered
        from actionId. mode 0 any control, 1 continuous ones, 2 on/off ones. */
    void learn(QString path, QString shiftPath, QString outputPath, int actionId, int mode, int buttonType) override;
    /** Deletes the assignments a learn for these paths made. */
    void forget(QString path, QString shiftPath, QString outputPath) override;
    /** Arms (kind 0 and the record translator of one of the input assignments) or ends
        re-learning the message of that assignment; other kinds are the keyboard's. */
    void learnDedicatedAssignment(Translator* translator, int kind) override;
    /** Arms learning a control that recalls the snapshot at path; empty ends it. */
    void learnSnapShot(QString path, int actionId) override;
    /** Deletes, untold, the inputs driving path and the outputs showing it. */
    void propertyDeleted(QString path) override;
    /** Disarms learning (dedicated and snapshot learning stay armed). */
    void stopLearning() override;

    bool isLearning() const { return m_learning.load(); }
    bool isLearningSnapshot() const { return m_learningSnapshot.load(); }
    /** The input assignment being re-learned, or null. */
    MIDIInputAssignment* dedicatedLearnTarget() const;

    /** Whether the device file says learning ignores message. */
    bool _isInLearnBlackList(const zemMidiMessage& message) const;
    /** Whether a snapshot input assignment (respectively an ordinary one) takes message. */
    bool _messageIsAssignedToSnapshotAssignment(const zemMidiMessage& message);
    bool _messageIsAssignedToNonSnapshotAssignment(const zemMidiMessage& message);
    /** The device file's input (input true) or output control of this message kind
        (MessageInfo::CC, Note or Pitch), number (-1 for the pitch wheel) and channel; null
        for none. */
    const MessageInfo* _getMessageInfo(int msgType, int index, int channel, bool input) const;
    /** The input control's name, or "Unknown Control". */
    QString _findControlName(int msgType, int index, int channel) const;
    /** Whether list holds a snapshot assignment. */
    static bool _hasSnapAssignment(const InputAssignmentList& list);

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
        3 only snapshot ones with equal conditions; any other mode none. For an output
        reference the other outputs of the same message (the three note kinds alike, a
        channel equal or -1, overlapping notes), where a snapshot output is one whose
        source lies below "Snapshots". reference itself stays.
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
    /** A new output assignment "/Engine/Device<index>/Assignment<id>", appended; with a
        control, sending the control's message. */
    virtual MIDIOutputAssignment* createOutputAssignment(int id, ControllerDeviceHandler::MessageInfo* control);
    /** Removes assignment from the list, then deletes it. */
    virtual void deleteOutputAssignment(MIDIOutputAssignment* assignment);
    /** A copy of the output assignments, in creation order. */
    virtual OutputAssignmentList getOutputAssignmentList();

    /**
        Gives the device its output side, once, at activation (main thread): holds output
        (replacing any earlier port), copies the device file's lists (a null list leaves
        that list empty), loads the translator library at libraryPath unless it is empty,
        then sends the initialisation messages and, when there were any, waits up to
        kInitAnswerWaitMs for a SysEx message from the controller.
    */
    virtual void setMIDIInputOutputDevice(zem::refptr<zemMidiOutDevice> output, const QList<SysexMsg>* init,
                                          const QList<SysexMsg>* release, const QList<SysexMsg>* sync,
                                          const QList<MessageInfo>* inputControls,
                                          const QList<MessageInfo>* outputControls,
                                          const QList<MessageInfo>* learnIgnore, QString libraryPath);

    // Output: each builds one message and sends it through the output path (the
    // translator library, then the output port) before returning; nothing without an
    // output port. All but sendPitch then report output activity to the handler. Any
    // thread. A negative channel sends on channel 0, a higher one on its low four bits;
    // data bytes are clamped to 0-127 (the callers' stored values stay as they are).
    /** Nothing at all for a negative controller (-1: none). */
    virtual void sendControlChange(int channel, int controller, int value);
    virtual void sendNoteOn(int channel, int note, int velocity);
    /** Note off with the customary release velocity of 64. */
    virtual void sendNoteOff(int channel, int note);
    /** value 0 (fully down) to 1 (fully up), clamped; reports no output activity. */
    virtual void sendPitch(int channel, float value);
    virtual void sendAftertouch(int channel, int note, int pressure);
    virtual void sendProgram(int channel, int program);
    virtual void sendChannelPressure(int channel, int pressure);
    // Display output, through the translator library only: the messages it makes go
    // straight to the output port. Nothing without a library; activity is reported
    // whenever there is one, also when it made nothing.
    /** text is NUL-terminated UTF-8. */
    virtual void sendText(int channel, int index, const char* text);
    virtual void sendTime(int channel, int index, int time1, int time2, int time3, int time4);
    virtual void sendNumber(int channel, int index, float value);
    // MidiBeatClockSender
    void sendMidiClock() override;
    void sendMidiStart() override;
    void sendMidiStop() override;

    /** The output port messages go to; null for none. Any thread. */
    void setMIDIOutputDevice(zemMidiOutDevice* output);
    zemMidiOutDevice* midiOutputDevice();
    /** The translator library; null for none. */
    MIDITranslator* midiTranslator() const;

    /** The device file's lists, as setMIDIInputOutputDevice copied them (learning reads
        the three message-info lists). */
    const QList<SysexMsg>& initMessages() const { return m_initMessages; }
    const QList<SysexMsg>& releaseMessages() const { return m_releaseMessages; }
    const QList<SysexMsg>& synchronizeMessages() const { return m_synchronizeMessages; }
    const QList<MessageInfo>& inputControls() const { return m_inputControls; }
    const QList<MessageInfo>& outputControls() const { return m_outputControls; }
    const QList<MessageInfo>& learnIgnoreMessages() const { return m_learnIgnoreMessages; }

    /**
        The message for one device-file entry: a control change from an 8-character text of
        three hexadecimal fields ("B1 10 7F"; the first field is ORed into B0), or a SysEx
        message from blank-separated hexadecimal bytes ("7E 7F 06 01" gives F0 7E 7F 06 01
        F7). A malformed entry gives the empty SysEx message F0 F7.
    */
    static zemMidiMessage _getMidiMessageFromSysexMsg(const SysexMsg* entry);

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

protected:
    /** The dispatch lock, unless the calling thread holds it. */
    bool _lockAssignments() override;
    void _unlockAssignments() override;

private:
    using InputPick = std::function<bool(MIDIInputAssignment*)>;
    using OutputPick = std::function<bool(MIDIOutputAssignment*)>;

    void _incomingMidiMessage(const zemMidiMessage& message);
    /** Rebuilds the tables; the caller holds the dispatch lock. */
    void _rebuildLocked();
    bool _removeInputAssignment(MIDIInputAssignment* assignment);
    bool _removeOutputAssignment(MIDIOutputAssignment* assignment);
    /** Takes the input assignments pick selects (only the first with firstOnly) out of the
        list and the tables and returns them; a re-learn target taken out is disarmed. The
        callers delete them still under the assignments lock: an assignment leaves the
        shared properties it observes as it goes, and a learn on the MIDI read thread joins
        them under the same lock. */
    std::vector<MIDIInputAssignment*> _takeInputs(const InputPick& pick, bool firstOnly);
    /** The same for the output assignments. */
    OutputAssignmentList _takeOutputs(const OutputPick& pick, bool firstOnly);
    /** Appends the assignments (either may be null) and rebuilds the tables, under the
        assignments lock. */
    void _appendAssignments(MIDIInputAssignment* input, MIDIOutputAssignment* output);
    /** The output message kind (MIDIOutputAssignment::MIDI_ASSIGNMENT_TYPE) of a device-file
        control type; false for none. */
    static bool _outputKindOfControl(int msgType, int* kind);
    /** What the same-source removal of reference selects among the other inputs. */
    InputPick _sameSourceInputs(MIDIInputAssignment* reference, int mode);
    /** What the same-source removal of reference selects among the other outputs. */
    OutputPick _sameSourceOutputs(MIDIOutputAssignment* reference, int mode);
    /** Gives a feedback assignment the message and settings of the device file's output
        control of kind msgType for feedbackIndex, when the file has one. */
    void _configureFeedbackOutput(MIDIOutputAssignment* output, int msgType, int feedbackIndex);

    // Learn steps (MIDIDeviceLearning.cpp), on the MIDI read thread; each returns whether
    // it consumed the message.
    bool _learnMessage(const zemMidiMessage& message);
    bool _learnMessageToDedicatedAssignment(const zemMidiMessage& message);
    bool _learnMessageToSnapShot(const zemMidiMessage& message);
    /** Tells the learner the name of the control a message comes from when it is another
        control than the one before. */
    void _reportControl(const zemMidiMessage& message);
    /** next, moved past every id an assignment of the device holds; next then counts on
        from it. A learn that kept some of its assignments restores its counter, and the
        next one must not take over their records. */
    int _takeFreeId(int& next);

protected:
    /** The output path for one message: through the library's outgoing rewrite when it has
        the MIDI capability, then to the output port. Reports nothing. */
    virtual void _sendMessageToOutput(const zemMidiMessage& message);
    /** Sends the release messages (teardown, after the worker stopped). */
    virtual void _releaseDevices();
    /** Makes every output assignment send its current state again, in list order. */
    virtual void _syncronizeOutputAssignments();

private:
    /** Builds and sends each entry in order; returns how many were sent. */
    int _sendDeviceFileMessages(const QList<SysexMsg>& messages);
    void _reportOutputActivity();
    /** The output port and the library, taken together under the output lock. */
    void _outputSide(zem::refptr<zemMidiOutDevice>& output, std::shared_ptr<MIDITranslator>& translator);

    zem::refptr<PellorTimer> m_pellorTimer;
    // Changed under the dispatch lock and this one; a copy needs only this one.
    mutable std::mutex m_outputAssignmentsMutex;
    OutputAssignmentList m_outputAssignments;
    // Held under m_outputMutex: sends come from any thread. A send takes its own
    // references and calls the port and the library outside the lock.
    mutable std::mutex m_outputMutex;
    zem::refptr<zemMidiOutDevice> m_output;
    std::shared_ptr<MIDITranslator> m_translator;
    QList<SysexMsg> m_initMessages;
    QList<SysexMsg> m_releaseMessages;
    QList<SysexMsg> m_synchronizeMessages;
    QList<MessageInfo> m_inputControls;
    QList<MessageInfo> m_outputControls;
    QList<MessageInfo> m_learnIgnoreMessages;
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

    // The learn request: set on the main thread, read by the learn steps on the read
    // thread. m_learnMutex is a leaf: nothing is called and no other lock taken under it.
    // The flags let the read thread pass without it while nothing is armed.
    mutable std::mutex m_learnMutex;
    QString m_learnPath;
    QString m_learnShiftPath;
    QString m_learnOutputPath;
    int m_learnKind = 0;
    int m_learnButtonType = 0;
    int m_nextLearnId = 0;
    // Counts the requests, so that a learn step stores its next id only into its own.
    std::uint64_t m_learnGeneration = 0;
    MIDIInputAssignment* m_dedicatedTarget = nullptr;
    QString m_snapshotPath;
    int m_nextSnapshotId = 0;
    std::uint64_t m_snapshotGeneration = 0;
    std::atomic<bool> m_learning {false};
    std::atomic<bool> m_learningSnapshot {false};
    std::atomic<bool> m_learningDedicated {false};
    // The control the controller reported last, as (kind, channel, number); -1 for none.
    std::atomic<int> m_lastReportedControl {-1};
};
