#pragma once
#include "foundation/base/refptr.h"

#include <QString>

class AssignmentLearner;
class AssignmentOperator;
class StateMap;
class Translator;

/**
    The base of every controller the application knows: a MIDI controller or
    the computer keyboard.

    A device has an index (the %1 of its assignments' "/Engine/Device%1/
    Assignment%2" properties, never reused), a name that its assignments copy,
    and counted references to the state map, the learner and the operator (any
    of them may be missing). It declares what the learner, the mapping editor,
    the handler and the assignments call on a controller without knowing its
    kind; most of it does nothing here and the kinds override what applies to
    them. The subclasses own their assignments.
*/
class ControllerDevice
{
public:
    /** Keeps the index and the name and takes a reference on each given service. */
    ControllerDevice(int deviceIndex, QString name, StateMap* map, AssignmentLearner* learner,
                     AssignmentOperator* assignmentOperator);
    /** Releases the name, then the operator, the learner and the map. */
    virtual ~ControllerDevice();

    ControllerDevice(const ControllerDevice&) = delete;
    ControllerDevice& operator=(const ControllerDevice&) = delete;

    /** Sends the device the current values of what it shows. */
    virtual void synchronize(bool force);
    /** An assignment of the device now listens to another input, or the device
        gained or lost assignments. */
    virtual void inputAssignmentInputChanged();
    /** Learns the next control touched for path (and shiftPath while Shift is
        held, and outputPath for feedback); an empty path ends learning. */
    virtual void learn(QString path, QString shiftPath, QString outputPath, int actionId, int mode, int buttonType);
    /** Deletes the assignments that target the given paths. */
    virtual void forget(QString path, QString shiftPath, QString outputPath);
    /** Re-learns only the input of the assignment whose record translator is
        given (kind 0 MIDI, 1 key code, 2 scan code); null ends it. */
    virtual void learnDedicatedAssignment(Translator* translator, int kind);
    /** Learns a control that recalls the snapshot at path; empty ends it. */
    virtual void learnSnapShot(QString path, int actionId);
    /** The property at path was deleted: drops the assignments targeting it. */
    virtual void propertyDeleted(QString path);
    /** Any device has learned, or learning was cancelled. */
    virtual void stopLearning();
    /** An assignment of the device targets another path: the mapping editor's
        lists are refreshed through the operator. */
    virtual void assignmentPathChanged();
    /** Deletes the assignment whose own property path is path; false when none has it. */
    virtual bool deleteAssignment(QString path) = 0;
    /** Deletes every assignment, the snapshot ones only with includeSnapshots. */
    virtual void deleteAllAssignments(bool includeSnapshots) = 0;

    /**
        Keeps the device's assignment lists, and the assignments in them, from changing on
        another thread while the holder walks or edits them: a MIDI learn changes them on
        the MIDI read thread while the mapping editor lists or clears them on the main
        thread. The holding thread may take it again.
    */
    class AssignmentsLock
    {
    public:
        explicit AssignmentsLock(ControllerDevice* device);
        ~AssignmentsLock();
        AssignmentsLock(const AssignmentsLock&) = delete;
        AssignmentsLock& operator=(const AssignmentsLock&) = delete;

    private:
        ControllerDevice* m_device;
        bool m_locked;
    };

    /** path with every "Deck1" to "Deck4" turned into "Deck" (case-sensitive). */
    static QString deckUnspecific(QString path);

    int deviceIndex() const { return m_deviceIndex; }
    const QString& name() const { return m_name; }
    StateMap* stateMap() const { return m_map.get(); }
    AssignmentLearner* assignmentLearner() const { return m_learner.get(); }
    AssignmentOperator* assignmentOperator() const { return m_operator.get(); }

protected:
    /** Takes the assignments lock unless the calling thread holds it; returns whether it
        took it. Nothing to take here: a device whose lists change on one thread only. */
    virtual bool _lockAssignments();
    /** Lets go of what _lockAssignments() took. */
    virtual void _unlockAssignments();

    // Declaration order gives the release order: name, operator, learner, map.
    zem::refptr<StateMap> m_map;
    zem::refptr<AssignmentLearner> m_learner;
    zem::refptr<AssignmentOperator> m_operator;
    int m_deviceIndex = 0;
    QString m_name;
};
