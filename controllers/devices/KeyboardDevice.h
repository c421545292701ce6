#pragma once
#include "controllers/devices/ControllerDevice.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

class Assignment;
class KeyInputAssignment;
struct KeyPressEvent;

/**
    The computer keyboard as a controller: it owns every key assignment and
    hands each key event to the assignments listening to that key.

    The key index maps a key number to its assignments. Key codes and scan
    codes share it (an assignment with use-scan-code is filed under its scan
    code), so an event looks up the key-code assignments of its key code first
    and only when there are none the scan-code assignments of its scan code: a
    key-code assignment wins over a scan-code one of the same physical key, and
    a scan code that happens to equal another key's key code never hides that
    key's own assignments. Among the receivers the snapshot assignments silence
    the others.

    It learns keys for the assignment learner in three independent modes:
    plain learning makes new assignments for a target (and its Shift layer),
    dedicated learning gives one existing assignment a new key, snapshot
    learning binds a key, with the modifiers held, to a snapshot. A key a
    learn takes is consumed; the keys learning leaves alone pass on.

    Key events, the editor's and the mapping files' changes run on the main
    thread; a MIDI learn reaches the device from the MIDI thread (forget, stop
    learning, the editor's list). The device's lock covers its lists and its
    learn state; what learning reports to the learner goes out after it.
*/
class KeyboardDevice : public ControllerDevice
{
public:
    using AssignmentList = QList<KeyInputAssignment*>;

    /** The device with no assignments. learner and assignmentOperator may be null. */
    KeyboardDevice(int deviceIndex, QString name, StateMap* map, AssignmentLearner* learner,
                   AssignmentOperator* assignmentOperator);
    /** Deletes every assignment without telling the destinations. */
    ~KeyboardDevice() override;

    /** Rebuilds the key index from the assignments' keys. */
    void inputAssignmentInputChanged() override;
    /** Arms plain learning for path (and shiftPath under Shift), numbering from
        actionId; an empty path or mode 1 (continuous controls only) disarms. */
    void learn(QString path, QString shiftPath, QString outputPath, int actionId, int mode, int buttonType) override;
    /** Arms re-learning the key (kind 1) or scan code (kind 2) of the assignment
        owning translator; null disarms, kind 0 is a MIDI device's. */
    void learnDedicatedAssignment(Translator* translator, int kind) override;
    /** Arms snapshot learning for path, numbering from actionId; empty disarms. */
    void learnSnapShot(QString path, int actionId) override;
    /** Ends plain learning. */
    void stopLearning() override;
    /** Deletes the assignments whose destination is path, or shiftPath while
        they wait for Shift held; outputPath is not the keyboard's. */
    void forget(QString path, QString shiftPath, QString outputPath) override;
    /** Deletes, untold, every assignment whose destination is path. */
    void propertyDeleted(QString path) override;
    bool deleteAssignment(QString path) override;
    void deleteAllAssignments(bool includeSnapshots) override;

    /** Hands a press (type 6) or release (type 7) to the assignments of its key. */
    virtual void keyPressEvent(const KeyPressEvent* event);
    /** Runs handler after each key event whose learning changed the assignments (a
        learned, re-learned or forgotten key), once the learner has been told, on the
        key event's thread and outside the device's lock: the mapping can be stored
        then, so a learned key outlives a crash. */
    void setLearnedHandler(std::function<void()> handler);
    /** The keyboard needs no input port: nothing to do. */
    virtual void setKeyboardInputDevice();
    /** A new assignment "/Engine/Device<index>/Assignment<assignmentNumber>", owned and indexed. */
    virtual KeyInputAssignment* createInputAssignment(int assignmentNumber);
    /** Removes and deletes assignment. */
    virtual void deleteInputAssignment(KeyInputAssignment* assignment);
    /** A copy of the assignments, in creation order. */
    virtual AssignmentList getInputAssignmentList();

    /** Deletes (after tellUnassigned()) the other assignments of reference's
        key (key for those that compare key codes): mode 0 all, 1 those with
        equal conditions, 2 the ordinary ones and the snapshot ones with equal
        conditions, 3 only snapshot ones with equal conditions, else none. */
    void deleteAssignmentsWithSameSource(Assignment* reference, int key, int mode);
    /** Whether a snapshot assignment listens to key (by key code) or, with
        useScanCode, also to scanCode (by scan code). */
    bool _keyIsAssignedToSnapshotAssignment(int key, int scanCode, bool useScanCode);
    /** The same over the ordinary assignments. */
    bool _keyIsAssignedToNonSnapshotAssignment(int key, int scanCode, bool useScanCode);
    /** Whether list holds a snapshot assignment that compares key codes
        (byKeyCode) or scan codes (!byKeyCode). */
    static bool _hasSnapAssignment(const std::vector<KeyInputAssignment*>* list, bool byKeyCode);

protected:
    /** The device's lock: the keyboard lives on the main thread, but a MIDI learn on
        the MIDI thread has it forget and stop learning and the editor list it. */
    bool _lockAssignments() override;
    void _unlockAssignments() override;

private:
    /** keyPressEvent under the device's lock. */
    void _keyPressEvent(const KeyPressEvent* event);
    /** Keeps a report for the learner, sent once the device's lock is let go. */
    void _tellLearner(std::function<void(AssignmentLearner*)> report);
    /** Plain learning; whether the event was consumed. */
    bool _learnKeyPressEvent(int key, int scanCode);
    /** Re-learning the dedicated assignment's key; whether the event was consumed. */
    bool _learnKeyPressEventToDedicatedAssignment(int key, int scanCode);
    /** Snapshot learning; whether the event was consumed. */
    bool _learnKeyPressEventToSnapShot(int key, int scanCode);

    /** A learn assignment for destination numbered from number (which
        advances), or null when destination names no property holding a value. */
    KeyInputAssignment* createLearnAssignment(int& number, const QString& destination);
    /** Whether an assignment of the device has this number. */
    bool numberIsHeld(int number) const;
    /** Whether the control state name (Shift, Control, Alt) is held now. */
    bool controlStateHeld(const char* name) const;
    /** The keys plain and snapshot learning pass on. */
    static bool learningPassesOn(int key);
    /** A place that learning may bind: every key the key table knows (above 0, as
        placeOfVirtualKey() numbers it); a key without a place is learned by its key code. */
    static bool usableScanCode(int scanCode);

    /** Whether assignment listens to the physical key of an event: by its key code, or by
        its scan code (its place). */
    static bool listensTo(const KeyInputAssignment* assignment, int key, int scanCode);
    /** Whether the modifiers Shift, Control and Alt that a and b need can be held at once:
        then a key of both acts for both. A modifier one needs pressed and the other
        released tells them apart; one that needs nothing of it goes with either. */
    static bool modifiersOverlap(KeyInputAssignment* a, KeyInputAssignment* b);
    /**
        Deletes, telling them, the other assignments of the event's physical key that would
        act together with learned or keep it from acting, so that the key is learned's alone:
        the ones by the other numbering (a key-code assignment is found before, and instead
        of, a scan-code one), and by the same numbering the ones whose modifiers overlap
        learned's. A snapshot's key silences every other assignment of its key, so a
        snapshot takes the key from every control and from the snapshots whose modifiers
        overlap. The learner reports what went, comparing the assignments before and after.
    */
    void _takeKey(KeyInputAssignment* learned, int key, int scanCode);

    bool keyIsAssigned(int key, int scanCode, bool useScanCode, bool snapshots);
    /** The first assignment (snapshot ones, or the others) that listens to key by its key
        code or, with useScanCode, to scanCode by its scan code; null when none does. */
    KeyInputAssignment* assignedTo(int key, int scanCode, bool useScanCode, bool snapshots);
    /** Tells the learner that a pressed key cannot be learned: one learning passes on, or
        one that heldBy, a snapshot's key, holds (named as heldBy has it, with the modifiers
        it needs). */
    void _tellKeyRefused(int key, int scanCode, KeyInputAssignment* heldBy);
    /** Takes assignment out of the list and the index, then deletes it. */
    void removeAndDelete(KeyInputAssignment* assignment, bool tell);
    /** Forgets assignment as the one being re-learned when it goes away. */
    void dropDedicated(KeyInputAssignment* assignment);

    std::recursive_mutex m_assignmentsMutex;
    std::vector<std::function<void(AssignmentLearner*)>> m_learnerReports;
    std::function<void()> m_learnedHandler;
    /** A learn of the current key event changed the assignments. */
    bool m_learnedByEvent = false;
    /** The current key event is a press (else a release). */
    bool m_keyEventIsPress = false;
    AssignmentList m_assignments;
    std::map<int, std::vector<KeyInputAssignment*>> m_keyIndex;

    bool m_learning = false;
    bool m_learnByScanCode = false;
    QString m_learnPath;
    QString m_learnShiftPath;
    // Kept as the learner hands it over; the keyboard sends no feedback.
    QString m_learnOutputPath;
    int m_learnButtonType = 0;
    int m_nextAssignmentNumber = 0;
    KeyInputAssignment* m_dedicatedAssignment = nullptr;
    bool m_learningSnapshot = false;
    QString m_snapshotPath;
    int m_nextSnapshotAssignmentNumber = 0;
};
