#pragma once
#include "controls/base/PellorNode.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class Assignment;
class AssignmentOperator;
class ControllerDevice;
class KeyInputAssignment;
class MIDIInputAssignment;
class MIDIOutputAssignment;
class Property;

/**
    The node "AssignmentLearner" below its parent, through which the GUI runs learn
    mode: a target path written into one of its learn properties arms every registered
    controller device, and the device that receives the next control turns it into
    assignments for that target, set up from the templates of "DefaultAssignments.xml".
    It also starts re-learning of one assignment and snapshot learning, ends learning,
    and has the devices forget what a learn bound.

    For the skin's learn bar it also takes what a key learned next is to do
    ("LearnKeyInteraction": -1 the template's choice, else a key interaction; back to -1
    when a learn ends) and tells how the last learn ended: "LearnOutcome" ("Learned",
    "Cancelled", "Forgotten"; empty while a learn runs), "LearnedTarget", "LearnedKey"
    ("Shift + Q"), "LearnKeyMovedFrom" (the targets the learned key was taken from, one
    a line) and "LearnKeyMovedKeys" (the key each of them had, with its modifiers, a line
    each beside them); while a learn waits, "LearnKeyRefused" names a key pressed that it
    cannot have (the key of a snapshot as that snapshot has it, with its modifiers), and
    "LearnKeyRefusedBy" the snapshot that holds that key.

    It owns no assignment and holds no lock while calling out: property reactions run on the writing
    thread (the GUI's), device callbacks on the device's thread (a MIDI learn on the MIDI
    read thread, the keyboard on the main thread).
*/
class AssignmentLearner : public PellorNode
{
public:
    /** The first id handed to the devices; learned assignments count up from it. */
    static constexpr std::int32_t kFirstLearnActionId = 100000;

    /** The node below parent, with no engine listener, and its learn properties. */
    AssignmentLearner(zem::Node* parent, StateMap* map);
    ~AssignmentLearner() override;

    /** Keeps a counted reference to the operator, replacing any earlier one. */
    void setAssignmentOperator(AssignmentOperator* assignmentOperator);
    AssignmentOperator* assignmentOperator() const { return m_operator.get(); }

    /** The templates are read from root + "/DefaultAssignments.xml" from now on. */
    void setRootPath(QString root);
    /** The template file's path. */
    QString defaultAssignmentsFile() const { return m_defaultAssignmentsFile; }

    /** Appends device (null ignored) unless it is the last one registered already. */
    void registerDevice(ControllerDevice* device);
    /** Removes every entry of device (null ignored). */
    void unregisterDevice(ControllerDevice* device);
    /** Shows name in "TestDaClearNames": the control a MIDI controller reported last. */
    void midiMessageRecieved(QString name);

    /** Arms every device for path (mode 0 any control, 1 continuous, 2 on/off), each
        with a block of four ids. */
    void learn(QString path, QString shiftPath, QString outputPath, int mode, int buttonType);
    /** Ends learning and snapshot learning. Virtual so that tests can hear the handler's calls. */
    virtual void stopLearning();

    /** A device has learned, or the user cancelled there; forget first deletes the
        assignments of the current learn paths on every device. */
    void notifyDeviceHasLearned(bool forget);
    void notifyDeviceHasLearnedSnapShot(bool forget);
    void notifyDeviceHasLearnedDedicatedAssignment();
    /** A device was pressed a key that the learn under way cannot have: keyName ("F5")
        goes to "LearnKeyRefused", with heldBy, the snapshot whose key it is, in
        "LearnKeyRefusedBy" (empty for a key no learn takes). Learning goes on. */
    void notifyDeviceCannotLearnKey(QString keyName, QString heldBy);
    /** Every device forgets the assignments of the current learn (and snapshot learn). */
    void forgetAssignments();
    /** Passes path to every device's propertyDeleted. Virtual as stopLearning(). */
    virtual void propertyDeleted(QString path);

    /**
        Sets up a freshly learned assignment from the template for kindTag ("CCAssignment",
        "ShiftKeyAssignment", ...), the target and the target's value type ("TwoStateValue",
        ...). Returns the assignment, or null when no template applies (the assignment is
        then unchanged), when the file is missing or broken, or when another set-up is
        running.
    */
    Assignment* setupDefaultAssignment(Assignment* assignment, QString kindTag, QString targetPath, QString valueType);
    /** Applies the settings the template file keeps for a named control of a known
        controller, if any; returns assignment. */
    Assignment* setupAssignmentControlSpecific(Assignment* assignment, QString controlName);
    /** Sets up the feedback assignment of a learned MIDI input; null when the input wants
        none (the caller then discards output). */
    MIDIOutputAssignment* setupRelatedMIDIOutputAssignment(MIDIInputAssignment* input, MIDIOutputAssignment* output,
                                                           int outputIndex, bool hasOutputPath);
    /** The automatic deck switch for an assignment learned onto path from a control on
        side (1 left, 2 right, else none) of a deck-switched controller. */
    int getDeckSwitchForLearnAction(int side, QString path);

    /** The GUI's requests and the deck switches. */
    void stateChanged(Property* property) override;
    /** Arms (a path) or ends (empty) re-learning of one assignment on every device:
        kind 0 MIDI, 1 by key code, 2 by scan code. */
    void _learn(QString assignmentPath, int kind);

    /**
        The name of a key as a key assignment holds it ("Q", "Space"): a key code as Qt names
        it, a scan code (a place as platformkeys::placeOfVirtualKey() numbers it) by what the layout in use
        prints on the key at that place, else as a US keyboard labels it (platform/keys).
        Empty for no key.
    */
    static QString keyName(int key, bool scanCode);
    /** The key of a key assignment as the DJ presses it: the modifiers it needs held, then
        its name ("Ctrl + K", "Shift + Alt + 1", "Space"). Empty for null. */
    static QString keyText(KeyInputAssignment* key);
    /** The modifiers key needs held, as keyText() begins ("Shift + Ctrl + "). */
    static QString modifierText(KeyInputAssignment* key);

    // What tests and the GUI look at.
    std::int32_t nextLearnActionId() const { return m_nextLearnActionId; }
    bool isLearning() const { return m_learning; }
    bool isLearningSnapshot() const { return m_learningSnapshot; }
    const std::vector<ControllerDevice*>& registeredDevices() const { return m_devices; }

private:
    /** The registered devices as they are now, to call out to without holding the lock. */
    std::vector<ControllerDevice*> _devices() const;
    /** The three learn paths, read together. */
    struct LearnPaths
    {
        QString path;
        QString shiftPath;
        QString outputPath;
    };
    LearnPaths _learnPaths() const;
    void _setLearnPaths(LearnPaths paths);
    QString _snapshotName() const;
    void _setSnapshotName(QString name);
    /** Sets the text of property (null or without a string translator: nothing). */
    static void _setText(const zem::refptr<Property>& property, const QString& text);
    static QString _text(const zem::refptr<Property>& property);
    void _tellOperator();

    /** A key assignment as a learn found it, told apart from a later one at the same address. */
    struct KeyEntry
    {
        const KeyInputAssignment* assignment;
        int number;
        QString destination;
        /** What keyText() is made of, as it was; named only when the report needs it (a
            name may ask the X server for the layout). */
        QString modifiers;
        int key;
        bool byPlace;
    };
    /** The key assignments of every keyboard device as they are now. */
    std::vector<KeyEntry> _keyEntries() const;
    /** The key assignment of entry if it still exists, else null. */
    KeyInputAssignment* _findKey(const KeyEntry& entry) const;
    /** Gives a freshly learned key the interaction the GUI chose for it. */
    void _applyKeyInteraction(KeyInputAssignment* key, const QString& targetPath);
    /** Tells the GUI how a learn ended: outcome "Learned", "Cancelled" or "Forgotten". */
    void _report(const QString& outcome, const QString& target, const KeyEntry* learned,
                 const std::vector<KeyEntry>& before);
    /** Clears what the GUI shows of the last learn: a new one runs. */
    void _clearReport();

    std::vector<ControllerDevice*> m_devices;
    std::atomic<bool> m_setupBusy {false};
    QString m_defaultAssignmentsFile;
    zem::refptr<AssignmentOperator> m_operator;

    zem::refptr<Property> m_learnPath;
    zem::refptr<Property> m_learnPathOnlyContValue;
    zem::refptr<Property> m_learnPathOnlyOnOffValue;
    zem::refptr<Property> m_learnPathShift;
    zem::refptr<Property> m_learnPathShiftOnlyContValue;
    zem::refptr<Property> m_learnPathOutput;
    zem::refptr<Property> m_learnButtonType;
    zem::refptr<Property> m_testDaClearNames;
    zem::refptr<Property> m_learnActionCurrentId;
    zem::refptr<Property> m_learnToDedicatedAssignment;
    zem::refptr<Property> m_learnKeyToDedicatedAssignment;
    zem::refptr<Property> m_learnCodeToDedicatedAssignment;
    zem::refptr<Property> m_learnSnapShot;
    // The skin's learn bar: what a learned key does, and what the last learn came to.
    zem::refptr<Property> m_learnKeyInteraction;
    zem::refptr<Property> m_learnOutcome;
    zem::refptr<Property> m_learnedTarget;
    zem::refptr<Property> m_learnedKey;
    zem::refptr<Property> m_learnKeyMovedFrom;
    zem::refptr<Property> m_learnKeyMovedKeys;
    zem::refptr<Property> m_learnKeyRefused;
    zem::refptr<Property> m_learnKeyRefusedBy;
    zem::refptr<Property> m_deckSwitchLeft;
    zem::refptr<Property> m_deckSwitchRight;

    // Requests arrive on the main thread, a MIDI learn reports on the MIDI read thread.
    std::atomic<bool> m_learning {false};
    std::atomic<bool> m_learningSnapshot {false};
    std::atomic<std::int32_t> m_nextLearnActionId {kFirstLearnActionId};
    // A leaf lock over the device list, the texts below and the file path: held only to
    // copy or replace them, never while calling out.
    mutable std::mutex m_mutex;
    QString m_currentLearnPath;
    QString m_currentShiftLearnPath;
    QString m_currentOutputLearnPath;
    QString m_currentSnapshotName;
    // The learn under way, under the lock: the key it made (number -1 for none yet),
    // whether a controller learned, and the keys as they were before.
    KeyEntry m_learnedKeyEntry {nullptr, -1, QString(), QString(), 0, false};
    bool m_controllerLearned = false;
    std::vector<KeyEntry> m_keysBefore;
    std::atomic<std::int32_t> m_leftDeckSwitchIndex {1};
    std::atomic<std::int32_t> m_rightDeckSwitchIndex {2};
};
