#pragma once
#include "controllers/devices/ControllerDevice.h"

#include <QList>
#include <QString>

#include <map>
#include <vector>

class Assignment;
class KeyInputAssignment;
struct KeyPressEvent;

/**
    The computer keyboard as a controller: it owns every key assignment and
    hands each key event to the assignments listening to that key.

    The key index maps a key number to its assignments. Key codes and scan
    codes share it (an assignment with use-scan-code is filed under its scan
    code), so an event looks up its key code first and only when that has no
    entry its scan code: a key-code assignment wins over a scan-code one of
    the same physical key. Within one entry the snapshot assignments found the
    same way silence the others.

    Everything runs on the main thread (key events through the handler, the
    editor's and the mapping files' changes); nothing locks.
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
    /** Deletes the assignments whose destination is path, or shiftPath while
        they wait for Shift held; outputPath is not the keyboard's. */
    void forget(QString path, QString shiftPath, QString outputPath) override;
    /** Deletes, untold, every assignment whose destination is path. */
    void propertyDeleted(QString path) override;
    bool deleteAssignment(QString path) override;
    void deleteAllAssignments(bool includeSnapshots) override;

    /** Hands a press (type 6) or release (type 7) to the assignments of its key. */
    virtual void keyPressEvent(const KeyPressEvent* event);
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

private:
    bool keyIsAssigned(int key, int scanCode, bool useScanCode, bool snapshots);
    /** Takes assignment out of the list and the index, then deletes it. */
    void removeAndDelete(KeyInputAssignment* assignment, bool tell);

    AssignmentList m_assignments;
    std::map<int, std::vector<KeyInputAssignment*>> m_keyIndex;
};
