#pragma once
// The snapshot list: the built-in and the user's snapshots under "/Engine/Snapshots/List",
// matched with the list saved in the engine state, and adding, duplicating and deleting them.
#include "controls/snapshots/Snapshot.h"
#include "controls/snapshots/SnapshotModuleStacks.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/translators/ChildListTranslator.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class PellorTimer;
class StateMap;

/**
    The node "/Engine/Snapshots": the list of mixer snapshots and the owner of the apply
    stacks (SnapshotModuleStacks) that decide what releasing a snapshot gives back.

    Built last among the engine's controls, while the saved engine state is attached: the
    constructor restores the names of the saved list into "List/children" and creates the
    initial-state snapshot, which takes the live values and is applied at once so that its
    modules form the bottom of every stack. setLocation() names the user's snapshot folder
    (creating it), init() loads the 24 built-in snapshots and the user's files.

    Names: every listed snapshot is the child node of "List" whose id is its file name.
    A saved entry keeps its place and is matched with a file by that name; a saved entry
    without file stays listed with "FileMissing" on, and its name is never given to a new
    file. Files not listed before are appended, built-ins first. New user files take the
    first free name "snap<n>" that is neither listed, nor missing, nor a built-in's, nor a
    file in the folder, so a user snapshot never shares a path with a built-in one.

    Commands (triggers, acted on when switched on; the three are not editable while one
    runs): "AddSnapshot" stores the live values as a new user file; "DuplicateSnapshot"
    copies the user file of the entry "CurrentSnapshot" indexes, with its settings;
    "DeleteSnapshot" releases that entry, tells the controller layer to drop assignments to
    its button, removes its user file (never a file it was not loaded from) and its nodes.
    "NewSnapshot" announces a snapshot whose file was written.

    Files are written whole (a temporary file renamed over the target), so a failed write
    leaves nothing half-written; a damaged file is refused with one logged line.

    Threads: commands run on the thread that switched them, the file work included. The
    apply stacks are not guarded: applying, releasing and deleting come from one thread at
    a time (the main thread, where the snapshots move their apply buttons' changes).
*/
class SnapshotControl : public SnapshotModuleStacks
{
public:
    /** The resource folder of the built-in snapshots. */
    static constexpr const char* kBuiltInFolder = ":/BuildInSnapShots";
    static constexpr const char* kNewSnapshot = "NewSnapshot";
    static constexpr const char* kAddSnapshot = "AddSnapshot";
    static constexpr const char* kDeleteSnapshot = "DeleteSnapshot";
    static constexpr const char* kDuplicateSnapshot = "DuplicateSnapshot";
    static constexpr const char* kCurrentSnapshot = "CurrentSnapshot";
    /** Where a deleted snapshot's button path goes, so that controllers forget it. */
    static constexpr const char* kDeletedPropertyPath = "/Engine/ControllerDevicesControl/DeletedProperty";

    /** The node id under parent (not added to it) with its list, the restored names and
        the applied initial-state snapshot; version is the snapshot files' version. */
    SnapshotControl(PellorTimer* timer, const QString& version, zem::Node* parent, std::string id, StateMap* map);
    /** Drops the snapshots (without releasing them), the list and the initial state. */
    ~SnapshotControl() override;

    /** The user's snapshot folder, created when missing (a warning when it cannot be). */
    void setLocation(const QDir& folder);
    /** Loads the built-in and the user's snapshots and matches them with the restored
        list. Once, after setLocation(); without the folder nothing is loaded. */
    void init();

    void stateChanged(Property* property) override;

    /** The full path of the next new user file; empty without a folder. */
    QString getSnapFileName();
    /** Deletes the listed snapshot at index (in range): its user file, its nodes, its
        reference. The caller releases it first. */
    void deleteSnapshot(int index);

    // ----- What the factory and tests read

    /** The node "List", whose children are the listed snapshots. */
    PellorNode* listNode() const { return m_listNode.get(); }
    Snapshot* initialSnapshot() const { return m_initialSnapshot.get(); }
    /** The listed snapshot of that id, or null. */
    Snapshot* listedSnapshot(const QString& name) const;
    /** The snapshots this control created, in creation order. */
    std::vector<Snapshot*> snapshots() const;
    /** The names whose files were missing at start-up. */
    const QStringList& missingFiles() const { return m_missingFiles; }
    /** The user file a snapshot was loaded from or written to; empty for the built-ins,
        missing files and snapshots whose file could not be written. */
    QString userFileOf(const Snapshot* snapshot) const;
    /** Keeps a snapshot made for the list elsewhere (the List's factory). */
    void adoptSnapshot(Snapshot* snapshot);

private:
    /** One snapshot this control keeps, with the user file it stands for. */
    struct Listed
    {
        zem::refptr<Snapshot> snapshot;
        QString userFile;
    };

    void _registerProperties();
    ChildListTranslator* _list() const;
    /** A snapshot named name under "List", listed and kept; not yet initialised. */
    Snapshot* _createListed(const QString& name);
    /** Whether a new snapshot node may take the id name. */
    bool _mayList(const QString& name);
    /** Switches a snapshot's "FileMissing" on. */
    void _flagMissing(Snapshot* snapshot);
    void _announceNewSnapshot();
    Listed* _find(const Snapshot* snapshot);
    /** Loads the file a candidate path names into snapshot; false when it was refused. */
    bool _read(Snapshot* snapshot, const QString& path);
    void _setCommandsEditable(bool editable);
    void _addSnapshot();
    void _deleteCurrent();
    void _duplicateCurrent();
    /** The list index "CurrentSnapshot" names, or -1 when it names no entry. */
    int _currentIndex();
    /** "<this path>/List/<name>/<property>". */
    std::string _listedPath(const QString& name, const char* property);
    /** Whether a new user file may take name. */
    bool _nameIsFree(const QString& name);

    zem::refptr<Property> m_addSnapshot;
    zem::refptr<Property> m_deleteSnapshot;
    zem::refptr<Property> m_duplicateSnapshot;
    zem::refptr<Property> m_currentSnapshot;
    zem::refptr<PellorNode> m_listNode;
    zem::refptr<Property> m_listChildren;
    zem::refptr<Snapshot::SnapShotFactory> m_factory;
    zem::refptr<Property> m_deletedProperty;
    zem::refptr<Property> m_newSnapshot;
    std::vector<Listed> m_snapshots;
    zem::refptr<Snapshot> m_initialSnapshot;
    zem::refptr<PellorTimer> m_timer;
    QDir m_folder;
    /** False until setLocation() names a folder: QDir's empty path would be the working
        folder. */
    bool m_hasFolder = false;
    QStringList m_missingFiles;
    QString m_version;
};

/**
    Makes the snapshot node for an entry of type "UNKNOWN" that a complete new List brings
    and the List does not hold yet, and hands it to the control to keep. Entries restored
    from the engine state arrive one by one and are matched by init() instead.
*/
class Snapshot::SnapShotFactory : public ChildListTranslator::ChildFactory
{
public:
    SnapShotFactory(PellorTimer* timer, PellorNode* listNode, Property* listChildren, StateMap* map,
                    SnapshotControl* control);
    ~SnapShotFactory() override;

    State createChild(const char* name, const char* type) override;

private:
    zem::weakptr<PellorNode> m_listNode;
    zem::refptr<StateMap> m_map;
    zem::refptr<PellorTimer> m_timer;
    zem::weakptr<SnapshotControl> m_control;
};
