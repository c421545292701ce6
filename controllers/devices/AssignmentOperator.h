#pragma once
#include "controls/base/PellorNode.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ControllerDevice;
class ControllerDeviceHandler;

/**
    The node "AssignmentOperator" below its parent, the mapping editor's back
    end. It keeps the controller devices that can be edited (the keyboard and
    every switched-on MIDI controller) in registration order and publishes their
    names in "ControllerDevices"; for the device selected there it lists the
    assignments, grouped under headlines, in "Assignments" (each row a type-19
    record in "AssignmentInfo<n>" or "AssignmentHeadline<n>"), and carries out
    the editor's requests: new input or output, delete, duplicate, load, save,
    reset and clear the device's mapping, and a feedback assignment for a named
    controller output. Settings of one assignment are edited through its own
    record property, never here.

    Threads: the editor's requests arrive on the main thread, but a MIDI learn
    asks for the list to be rebuilt from the MIDI read thread, and registration
    may come from the rescan's pool thread. One recursive lock covers the
    members, every list build and every request; while a device's lists are
    walked or changed its assignments lock is held too, always taken after
    this one.
*/
class AssignmentOperator;

/** Runs on the application's thread the list rebuilds that other threads ask the
    operator for. Nothing crosses over but the call itself. */
class AssignmentListRebuild : public QObject
{
    Q_OBJECT

public:
    explicit AssignmentListRebuild(AssignmentOperator* owner)
        : m_owner(owner)
    {
    }

public slots:
    void rebuild();

private:
    AssignmentOperator* m_owner;
};

class AssignmentOperator : public PellorNode
{
public:
    /** What a registered device is. */
    enum DeviceKind : std::int32_t
    {
        MidiDeviceKind = 0,
        KeyboardKind = 1
    };

    /** Row types of the list's records. */
    enum RowType : std::int32_t
    {
        MidiInputRow = 0,
        MidiOutputRow = 1,
        KeyInputRow = 2,
        HeadlineRow = 255
    };

    /** Flag bits of the list's records. */
    enum RowFlag : std::int32_t
    {
        InputFlag = 0x1,
        OutputFlag = 0x2,
        Deck1Flag = 0x4,
        Deck2Flag = 0x8,
        Deck3Flag = 0x10,
        Deck4Flag = 0x20,
        NoDeckFlag = 0x40,
        UnassignedFlag = 0x80,
        HeadlineFlag = 0x1000,
        NewAssignmentsHeadlineFlags = 0x801000
    };

    /** Groups of the list, as getCategoryFromPath() names them. */
    enum Category : int
    {
        EngineCategory = 1,
        DeckSwitchCategory = 2,
        GuiCategory = 3,
        BrowserCategory = 4,
        ControlStatesCategory = 5,
        OtherCategory = 6,
        UnassignedCategory = 7
    };

    /** Where a new assignment points until the user picks a target. */
    static constexpr const char* kUnassignedPath = "/Engine/Master/NoOperation";
    /** The number of the first assignment the editor creates. */
    static constexpr std::int32_t kFirstNewAssignmentNumber = 500000;

    /** The node below parent, with no engine listener, and its properties when
        there is a map. The handler is held weakly. */
    AssignmentOperator(zem::Node* parent, StateMap* map, ControllerDeviceHandler* handler = nullptr);
    ~AssignmentOperator() override;

    /** Adds device at the end and republishes, or gives a registered one the new
        kind and name (and nothing else). Nothing without a map. */
    void registerControllerDevice(ControllerDevice* device, int kind, QString name);
    /** Removes the device's first entry, if any, and republishes the list. Nothing
        without a map. */
    void unregisterControllerDevice(ControllerDevice* device);
    /** The assignments of a device changed: the list is rebuilt. Any thread.
        Virtual so that tests can hear the devices' calls. */
    virtual void assignmentsChanged();

    /** The editor's requests. */
    void stateChanged(Property* property) override;

    /** The registered devices, in registration order. */
    int deviceCount() const;
    ControllerDevice* deviceAt(int position) const;
    int kindAt(int position) const;
    QString nameAt(int position) const;
    /** The position of the device selected in "ControllerDevices". */
    int currentDeviceIndex() const;
    /** The number the next assignment the editor creates will take. */
    std::int32_t nextAssignmentNumber() const;
    /** The handler while it lives, else null. */
    ControllerDeviceHandler* controllerDeviceHandler() const { return m_handler.get(); }

    /** Deck bits of path: 0x80 unassigned ("NoOperation"), else 0x4 to 0x20 for the
        first "/Deck1" to "/Deck4", else 0x40. */
    static int _getDeckFlagsFromPath(const QString& path);
    /** The headline bit a row with flags adds to its group; 0 for an unassigned row. */
    static int getHeadLineFlags(int flags);
    /** The group of the path in text, which becomes the text the row shows. */
    static int getCategoryFromPath(QString* text);

private:
    struct DeviceEntry
    {
        ControllerDevice* device = nullptr;
        std::int32_t kind = MidiDeviceKind;
        QString name;
    };

    /** The selected entry, or null when the list is shorter. */
    const DeviceEntry* _currentDeviceInfo() const;
    void _fillList();
    void _fillOutputClearNameList();
    void _fillControllerDevicesProp();
    void _createNewInputAssignment();
    void _createNewOutputAssignment();
    void _deleteAssignment(QString path);
    void _duplicateAssignment(QString path);
    /** Sets the string request property to the empty text. */
    void _clearRequest(const zem::refptr<Property>& property);

    // Recursive: rebuilding the selection notifies this node on the same thread, and
    // the devices and the handler call assignmentsChanged() from inside requests.
    mutable std::recursive_mutex m_mutex;
    // A rebuild asked for on another thread is waiting for the application's thread.
    std::atomic<bool> m_rebuildQueued {false};
    std::unique_ptr<AssignmentListRebuild> m_rebuild;
    friend class AssignmentListRebuild;
    zem::weakptr<ControllerDeviceHandler> m_handler;
    std::vector<DeviceEntry> m_devices;
    zem::refptr<Property> m_controllerDevices;
    zem::refptr<Property> m_assignments;
    zem::refptr<Property> m_latestAssignment;
    zem::refptr<Property> m_newInputAssignment;
    zem::refptr<Property> m_newOutputAssignment;
    zem::refptr<Property> m_deleteAssignment;
    zem::refptr<Property> m_duplicateAssignment;
    zem::refptr<Property> m_loadAssignment;
    zem::refptr<Property> m_saveAssignment;
    zem::refptr<Property> m_resetAssignment;
    zem::refptr<Property> m_clearAssignment;
    zem::refptr<Property> m_outputClearNames;
    zem::refptr<Property> m_midiOutputClearNameSelection;
    std::int32_t m_currentDeviceIndex = 0;
    std::int32_t m_nextNewAssignmentNumber = kFirstNewAssignmentNumber;
};
