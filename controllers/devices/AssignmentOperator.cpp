/*
 * Publishes the assignments of one selected controller device as a grouped list of row properties,
 * and carries out the mapping editor's requests on that device. A request arrives as a write to an
 * observed property: stateChanged() recognises it, edits the device's assignments under that
 * device's lock, then refills the list. The device table, the selected index and the number for
 * the next new assignment are shared state under one recursive mutex, which the underscore methods
 * expect their caller to hold. The operator's mutex is taken first and the device's lock inside
 * it. A refill asked for on another thread is queued to the application's thread.
 */
#include "controllers/devices/AssignmentOperator.h"

#include "controllers/assignments/AssignmentInfoTranslator.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignmentRecord.h"
#include "controllers/assignments/MIDIOutputAssignment.h"
#include "controllers/assignments/MIDIOutputAssignmentRecord.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/ControllersLog.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controllers/devices/MIDIDevice.h"
#include "foundation/base/Node.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace {

// The record types a duplicate request may name.
constexpr int kKeyInputRecordType = 18;
constexpr int kMidiInputRecordType = MIDIInputAssignmentRecord::TypeCode;
constexpr int kMidiOutputRecordType = MIDIOutputAssignmentRecord::TypeCode;

using OperatorLock = std::lock_guard<std::recursive_mutex>;

// The idle value of the text requests: stateChanged() takes an empty text as no request, and
// _clearRequest() writes this same state back.
State operatorEmptyText()
{
    return StringTranslator::createInitialState(std::string(), false);
}

State operatorActionOff()
{
    return ActionTriggerTranslator::createInitialState(false, false, "NOP", "Action");
}

/** One row of the list as read from an assignment under its device's lock. */
struct OperatorRow
{
    // The target of an input assignment or the source of an output assignment, unshortened.
    QString path;
    int deviceIndex = 0;
    int assignmentIndex = 0;
    int type = AssignmentOperator::MidiInputRow;
    bool input = true;
};

// Copies what the list shows out of the assignments, so that the device's lock can be released
// before any property is written. Null entries and snapshot assignments get no row.
template <typename List>
void collectOperatorRows(const List& assignments, int type, bool input, std::vector<OperatorRow>& rows)
{
    for (auto* assignment : assignments) {
        if (assignment == nullptr || assignment->isSnapshotAssignment())
            continue;
        OperatorRow row;
        // Decided at compile time from the list's element type, so each instantiation compiles
        // just the getter that its assignments have.
        if constexpr (std::is_base_of<OutputAssignment, std::remove_pointer_t<decltype(assignment)>>::value)
            row.path = assignment->getSourcePath();
        else
            row.path = assignment->getDestinationPath();
        assignment->getTranslatorIndex(&row.deviceIndex, &row.assignmentIndex);
        row.type = type;
        row.input = input;
        rows.push_back(std::move(row));
    }
}

/** Writes a row record; a row first made on another thread (a MIDI learn's) hands its
    translator to the application thread, where QML binds to it. */
void writeOperatorRow(StateMap* map, const QString& path, const State& record)
{
    // The record is written first, since the translator looked at next belongs to the property's
    // new state.
    Property* row = map->getProperty(path.toUtf8().constData());
    row->replace(record, true);
    QObject* translator = row->translator();
    const QCoreApplication* application = QCoreApplication::instance();
    // Qt lets an object be pushed to another thread only from the thread it lives in, so a
    // translator that belongs to a third thread is left where it is.
    if (translator != nullptr && application != nullptr && translator->thread() == QThread::currentThread()
        && translator->thread() != application->thread())
        translator->moveToThread(application->thread());
}

/** A group of the list: its headline's text and flags, and its members' row paths. */
struct OperatorGroup
{
    const char* title;
    // Starts as the group's fixed flags; _fillList() adds a bit for each direction and deck found
    // among the members.
    int flags;
    QStringList members;
};

} // namespace

AssignmentOperator::AssignmentOperator(zem::Node* parent, StateMap* map, ControllerDeviceHandler* handler)
    : PellorNode(parent, "AssignmentOperator", map, nullptr)
    , m_handler(handler)
{
    // The helper lives on the application's thread, so a queued call to its rebuild() runs there
    // whichever thread asked. Without an application object it stays on the creating thread.
    m_rebuild.reset(new AssignmentListRebuild(this));
    if (QCoreApplication* application = QCoreApplication::instance())
        m_rebuild->moveToThread(application->thread());
    // Without a map no property exists and the references stay null; registering devices and
    // filling the list then return early.
    if (map == nullptr)
        return;
    OperatorLock lock(m_mutex);
    // Forced and unlisted: the editor starts afresh with every run.
    const auto add = [this](const char* name, const State& initial, bool observe) {
        return registerProperty(name, initial, observe, true, false);
    };
    m_controllerDevices =
        add("ControllerDevices", StringListTranslator::createInitialState(0, 0, std::string("Empty")), true);
    m_assignments = add("Assignments", ChildListTranslator::createInitialState(), true);
    m_latestAssignment = add("LatestAssignment", operatorEmptyText(), true);
    m_newInputAssignment = add("NewInputAssignment", operatorActionOff(), true);
    m_newOutputAssignment = add("NewOutputAssignment", operatorActionOff(), true);
    m_deleteAssignment = add("DeleteAssignment", operatorEmptyText(), true);
    m_duplicateAssignment = add("DuplicateAssignment", operatorEmptyText(), true);
    m_loadAssignment = add("LoadAssignment", operatorEmptyText(), true);
    m_saveAssignment = add("SaveAssignment", operatorEmptyText(), true);
    m_resetAssignment = add("ResetAssignment", operatorActionOff(), true);
    m_clearAssignment = add("ClearAssignment", operatorActionOff(), true);
    // Not observed: this is the list of names on offer, and a choice from it comes back through
    // "MIDIOutputClearNameSelection".
    m_outputClearNames =
        add("OutputClearNames", StringListTranslator::createInitialState(0, 0, std::string("Empty")), false);
    m_midiOutputClearNameSelection = add("MIDIOutputClearNameSelection", operatorEmptyText(), true);
}

AssignmentOperator::~AssignmentOperator() = default;

void AssignmentListRebuild::rebuild()
{
    // Cleared before the rebuild, not after: a change reported while the list is being read then
    // queues another rebuild instead of being lost.
    m_owner->m_rebuildQueued.store(false);
    m_owner->assignmentsChanged();
}

// Adds a device at the end of the table, so the positions of those already there do not move. A
// device that is known already keeps its position and takes the new kind and name. Without a state
// map the call does nothing.
void AssignmentOperator::registerControllerDevice(ControllerDevice* device, int kind, QString name)
{
    OperatorLock lock(m_mutex);
    if (stateMap() == nullptr)
        return;
    auto found = std::find_if(m_devices.begin(), m_devices.end(),
                              [device](const DeviceEntry& entry) { return entry.device == device; });
    if (found != m_devices.end()) {
        // A rename alone rebuilds nothing: the list shows the new name at its next rebuild.
        found->kind = kind;
        found->name = std::move(name);
        return;
    }
    m_devices.push_back(DeviceEntry {device, kind, std::move(name)});
    // The names go first because they settle the selected index, which _fillList() reads.
    _fillControllerDevicesProp();
    _fillList();
}

void AssignmentOperator::unregisterControllerDevice(ControllerDevice* device)
{
    OperatorLock lock(m_mutex);
    if (stateMap() == nullptr)
        return;
    auto found = std::find_if(m_devices.begin(), m_devices.end(),
                              [device](const DeviceEntry& entry) { return entry.device == device; });
    if (found != m_devices.end())
        m_devices.erase(found);
    // Erasing shifts the later devices down, so the selection is found again by name. With A, B
    // and C registered and C selected at 2, removing A leaves B and C, and C is selected at 1.
    _fillControllerDevicesProp();
    _fillList();
}

void AssignmentOperator::assignmentsChanged()
{
    // The list is the GUI's. Asked for on another thread (after a MIDI learn, on the MIDI
    // thread), the rebuild runs on the application's thread: there the devices' lists and
    // the assignments it reads are not being edited under it, and no device lock is held
    // while the operator's is wanted.
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() != application->thread()) {
        // The flag is true while a rebuild waits in the event queue, so a burst of changes from a
        // learn costs one rebuild and not one each.
        if (!m_rebuildQueued.exchange(true))
            QMetaObject::invokeMethod(m_rebuild.get(), "rebuild", Qt::QueuedConnection);
        return;
    }
    OperatorLock lock(m_mutex);
    _fillList();
}

// Dispatches a write to one of the observed properties. The mutex has to be recursive: several
// branches replace observed properties themselves, which brings this method back in on the same
// thread while the lock is held.
void AssignmentOperator::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    OperatorLock lock(m_mutex);
    ControllerDeviceHandler* handler = m_handler.get();
    // An action acts when a notification finds it on; a change of its editable flag
    // (which this node makes itself) is no request.
    const auto fires = [property](const zem::refptr<Property>& action) {
        // Three things must hold: this is the property that changed, its action is on, and the
        // kind of change ranks no higher than SnapshotRecall. The branch below that calls
        // setEditable() on the reset action relies on the last test.
        auto* trigger = translatorOf<ActionTriggerTranslator>(action);
        return property == action.get() && trigger != nullptr && trigger->state()
            && trigger->lastChangeType() <= PayloadFields::SnapshotRecall;
    };
    const auto request = [property](const zem::refptr<Property>& text) {
        return property == text.get() ? StringTranslator::stringFromState(property->state()) : QString();
    };
    // Read once for the request branches, which act on the device selected when the request came
    // in.
    const DeviceEntry* entry = _currentDeviceInfo();
    ControllerDevice* device = entry != nullptr ? entry->device : nullptr;
    const int kind = entry != nullptr ? entry->kind : -1;

    if (property == m_controllerDevices.get()) {
        // The index is taken over first, since both fills below work on the selected device.
        if (auto* list = translatorOf<StringListTranslator>(m_controllerDevices))
            m_currentDeviceIndex = list->currentIdx();
        _fillList();
        _fillOutputClearNameList();
        // Looked up afresh: the entry read at the top belongs to the selection before this change.
        const DeviceEntry* selected = _currentDeviceInfo();
        if (handler != nullptr && selected != nullptr && selected->device != nullptr) {
            // Reset can be used just where the handler knows a preset file for the newly selected
            // device.
            if (auto* reset = translatorOf<ActionTriggerTranslator>(m_resetAssignment))
                reset->setEditable(handler->deviceHasPresetAssignmentFile(selected->device, selected->kind));
        }
    } else if (fires(m_newInputAssignment)) {
        _createNewInputAssignment();
    } else if (fires(m_newOutputAssignment)) {
        _createNewOutputAssignment();
    } else if (property == m_deleteAssignment.get()) {
        const QString path = request(m_deleteAssignment);
        // Left standing: the same path written again does not notify, so it deletes once.
        if (!path.isEmpty())
            _deleteAssignment(path);
    } else if (property == m_duplicateAssignment.get()) {
        const QString path = request(m_duplicateAssignment);
        if (!path.isEmpty()) {
            _duplicateAssignment(path);
            // Emptied so that the same assignment can be duplicated again by writing the same
            // path. The notification this causes carries an empty text and ends at the test above.
            _clearRequest(m_duplicateAssignment);
        }
    } else if (property == m_loadAssignment.get()) {
        const QString path = request(m_loadAssignment);
        if (device != nullptr && handler != nullptr && !path.isEmpty()) {
            {
                // The old assignments go before the file is loaded, so the two sets are not mixed.
                // The inner scope ends the device's lock before the handler is called.
                ControllerDevice::AssignmentsLock devices(device);
                device->deleteAllAssignments(false);
            }
            handler->loadAssignmentFile(device, kind, path);
            _fillList();
            _clearRequest(m_loadAssignment);
        }
    } else if (property == m_saveAssignment.get()) {
        const QString path = request(m_saveAssignment);
        if (device != nullptr && handler != nullptr && !path.isEmpty()) {
            handler->saveAssignmentFile(device, kind, path);
            _fillList();
            _clearRequest(m_saveAssignment);
        }
    } else if (fires(m_resetAssignment)) {
        if (device != nullptr && handler != nullptr) {
            {
                // The same order as for loading: delete under the device's lock, release it, then
                // let the handler bring in the preset.
                ControllerDevice::AssignmentsLock devices(device);
                device->deleteAllAssignments(false);
            }
            handler->resetAssignmentFile(device, kind);
            _fillList();
        }
    } else if (fires(m_clearAssignment)) {
        // Clearing needs no handler, as nothing is read from a file afterwards.
        if (device != nullptr) {
            {
                ControllerDevice::AssignmentsLock devices(device);
                device->deleteAllAssignments(false);
            }
            _fillList();
        }
    } else if (property == m_midiOutputClearNameSelection.get()) {
        const QString text = request(m_midiOutputClearNameSelection);
        if (!text.isEmpty() && device != nullptr) {
            // The text must be two non-empty parts around one comma. Empty parts are kept so that
            // they can be refused: "Play," splits into "Play" and an empty part and sets up
            // nothing, and "a,b,c" fails on its three parts. A first part containing "Empty", the
            // placeholder of an unfilled list, is refused too.
            const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
            if (parts.size() == 2 && !parts[0].isEmpty() && !parts[0].contains(QLatin1String("Empty"))
                && !parts[1].isEmpty() && handler != nullptr)
                handler->setupMIDIOutputAssignmentFromControlName(device, parts[0], parts[1]);
            // The choice goes back to the first entry and the request is emptied even when the
            // text was refused, so the next selection starts from the same state.
            if (auto* names = translatorOf<StringListTranslator>(m_outputClearNames))
                names->setCurrentIdx(0);
            _clearRequest(m_midiOutputClearNameSelection);
        }
    }
}

int AssignmentOperator::deviceCount() const
{
    OperatorLock lock(m_mutex);
    return static_cast<int>(m_devices.size());
}

// Null for a position outside the table. deviceCount() takes the mutex a second time on this
// thread, which the recursive mutex allows.
ControllerDevice* AssignmentOperator::deviceAt(int position) const
{
    OperatorLock lock(m_mutex);
    return position >= 0 && position < deviceCount() ? m_devices[static_cast<size_t>(position)].device : nullptr;
}

// Gives -1 outside the table, the same value stateChanged() uses for having no device.
int AssignmentOperator::kindAt(int position) const
{
    OperatorLock lock(m_mutex);
    return position >= 0 && position < deviceCount() ? m_devices[static_cast<size_t>(position)].kind : -1;
}

QString AssignmentOperator::nameAt(int position) const
{
    OperatorLock lock(m_mutex);
    return position >= 0 && position < deviceCount() ? m_devices[static_cast<size_t>(position)].name : QString();
}

int AssignmentOperator::currentDeviceIndex() const
{
    OperatorLock lock(m_mutex);
    return m_currentDeviceIndex;
}

std::int32_t AssignmentOperator::nextAssignmentNumber() const
{
    OperatorLock lock(m_mutex);
    return m_nextNewAssignmentNumber;
}

// Null when the index names no device, as with an empty table. The pointer leads into the vector,
// so it holds only until a device is added or removed; the caller keeps the mutex while using it.
const AssignmentOperator::DeviceEntry* AssignmentOperator::_currentDeviceInfo() const
{
    if (m_currentDeviceIndex < 0 || m_currentDeviceIndex >= static_cast<int>(m_devices.size()))
        return nullptr;
    return &m_devices[static_cast<size_t>(m_currentDeviceIndex)];
}

// Rebuilds the list of device names and keeps the selection by name, because positions change when
// a device leaves. When the selected name is gone, the first device becomes the selected one.
void AssignmentOperator::_fillControllerDevicesProp()
{
    auto* list = translatorOf<StringListTranslator>(m_controllerDevices);
    if (list == nullptr)
        return;
    const QString selected = list->string();
    QStringList names;
    int current = 0;
    for (const DeviceEntry& entry : m_devices) {
        // The last entry of the selected name keeps the selection.
        if (entry.name == selected)
            current = names.size();
        names.append(entry.name);
    }
    // Replacing notifies this node, which takes the new selection at once.
    m_controllerDevices->replace(
        StringListTranslator::createInitialState(current, 0, names.join(QLatin1Char(',')).toStdString()), true);
}

// Refills the list in three steps: copy the rows under the device's lock, sort them into groups
// while writing their records, then publish the paths of headlines and rows. With no current
// device it returns before touching anything.
void AssignmentOperator::_fillList()
{
    StateMap* map = stateMap();
    const DeviceEntry* entry = _currentDeviceInfo();
    if (map == nullptr || entry == nullptr || entry->device == nullptr)
        return;

    // The rows hold copies and no assignment pointers, so they stay valid once the device's lock
    // is gone and an assignment may be deleted.
    std::vector<OperatorRow> rows;
    {
        // Read under the device's lock: a MIDI learn may change its lists meanwhile.
        ControllerDevice::AssignmentsLock devices(entry->device);
        if (entry->kind == KeyboardKind) {
            if (auto* keyboard = dynamic_cast<KeyboardDevice*>(entry->device))
                collectOperatorRows(keyboard->getInputAssignmentList(), KeyInputRow, true, rows);
        } else if (entry->kind == MidiDeviceKind) {
            if (auto* midi = dynamic_cast<MIDIDevice*>(entry->device)) {
                collectOperatorRows(midi->getInputAssignmentList(), MidiInputRow, true, rows);
                collectOperatorRows(midi->getOutputAssignmentList(), MidiOutputRow, false, rows);
            }
        }
    }

    // In the order they are shown; the unassigned rows keep inputs and outputs apart.
    std::array<OperatorGroup, 8> groups {{
        {"New Input Assignments", NewAssignmentsHeadlineFlags, {}},
        {"New Output Assignments", NewAssignmentsHeadlineFlags, {}},
        {"Engine", HeadlineFlag, {}},
        {"Control States", HeadlineFlag, {}},
        {"Browser", HeadlineFlag, {}},
        {"Deck Switch", HeadlineFlag, {}},
        {"GUI", HeadlineFlag, {}},
        {"Other", HeadlineFlag, {}},
    }};
    // Returns positions in the array above, so a group added or moved there needs its number
    // changed here.
    const auto groupOf = [](int category, bool input) -> size_t {
        switch (category) {
        case UnassignedCategory: return input ? 0 : 1;
        case EngineCategory: return 2;
        case ControlStatesCategory: return 3;
        case BrowserCategory: return 4;
        case DeckSwitchCategory: return 5;
        case GuiCategory: return 6;
        default: return 7;
        }
    };

    const QString prefix = QString::fromStdString(path());
    // Records are named by position, so a later fill writes its first row to "AssignmentInfo0"
    // again and does not make a new property.
    for (size_t i = 0; i < rows.size(); ++i) {
        const OperatorRow& row = rows[i];
        const int flags = _getDeckFlagsFromPath(row.path) | (row.input ? InputFlag : OutputFlag);
        // A copy, because getCategoryFromPath() shortens the text for display while the deck flags
        // need the full path.
        QString text = row.path;
        const int category = getCategoryFromPath(&text);
        const QString rowPath = prefix + QStringLiteral("/AssignmentInfo") + QString::number(i);
        writeOperatorRow(
            map, rowPath,
            AssignmentInfoTranslator::createInitialState(text, row.assignmentIndex, row.deviceIndex, row.type, flags));
        OperatorGroup& group = groups[groupOf(category, row.input)];
        // The two groups of new rows carry their fixed flags alone.
        if (category != UnassignedCategory)
            group.flags |= getHeadLineFlags(flags);
        group.members.append(rowPath);
    }

    QStringList listed;
    // Counts just the groups that are shown: if "Engine" and "GUI" alone have members, their
    // headlines are numbered 0 and 1.
    int headline = 0;
    for (const OperatorGroup& group : groups) {
        if (group.members.isEmpty())
            continue;
        const QString headlinePath = prefix + QStringLiteral("/AssignmentHeadline") + QString::number(headline++);
        writeOperatorRow(map, headlinePath,
                         AssignmentInfoTranslator::createInitialState(QString::fromLatin1(group.title), -1, -1,
                                                                      HeadlineRow, group.flags));
        // The list is flat: a headline's members are the paths that follow it, up to the next
        // headline.
        listed.append(headlinePath);
        listed.append(group.members);
    }
    // Published last, when the records it names have been written, so a reader that follows the
    // paths finds this fill's contents.
    if (m_assignments)
        m_assignments->replace(ChildListTranslator::createInitialState(listed), true);
}

// Offers the output control names the handler knows for the selected MIDI device. For a keyboard,
// or without a handler, the list is left as it is.
void AssignmentOperator::_fillOutputClearNameList()
{
    ControllerDeviceHandler* handler = m_handler.get();
    const DeviceEntry* entry = _currentDeviceInfo();
    if (stateMap() == nullptr || handler == nullptr || entry == nullptr || entry->kind != MidiDeviceKind
        || !m_outputClearNames)
        return;
    auto* midi = dynamic_cast<MIDIDevice*>(entry->device);
    if (midi == nullptr)
        return;
    const QStringList names = handler->getMIDIDeviceOutputClearNames(midi);
    m_outputClearNames->replace(StringListTranslator::createInitialState(0, 0, names), true);
    // With one name or none there is nothing to choose between.
    if (auto* list = translatorOf<StringListTranslator>(m_outputClearNames))
        list->setEditable(names.size() > 1);
}

// Creates an input assignment on the selected device, a key for a keyboard or a control for a MIDI
// device, and points it at the unassigned path until the user picks a target.
void AssignmentOperator::_createNewInputAssignment()
{
    const DeviceEntry* entry = _currentDeviceInfo();
    if (stateMap() == nullptr || entry == nullptr || entry->device == nullptr)
        return;
    QString created;
    {
        // Held until the new assignment has its target: a learn must not reach it half made.
        ControllerDevice::AssignmentsLock devices(entry->device);
        InputAssignment* assignment = nullptr;
        if (entry->kind == KeyboardKind) {
            if (auto* keyboard = dynamic_cast<KeyboardDevice*>(entry->device))
                assignment = keyboard->createInputAssignment(m_nextNewAssignmentNumber);
        } else if (entry->kind == MidiDeviceKind) {
            if (auto* midi = dynamic_cast<MIDIDevice*>(entry->device))
                assignment = midi->createInputAssignment(m_nextNewAssignmentNumber, nullptr, QString());
        }
        if (assignment == nullptr)
            return;
        // Counted up only after a success, so a failed attempt uses up no number. The duplicates
        // and the new outputs draw from the same counter.
        ++m_nextNewAssignmentNumber;
        assignment->setDestinationPath(QString::fromLatin1(kUnassignedPath));
        // Copied while the lock is held; after that the assignment may be deleted by another
        // thread, so the pointer is not used again.
        created = assignment->getPathToProperty();
    }
    m_latestAssignment->replace(StringTranslator::createInitialState(created.toStdString(), false), true);
    _fillList();
}

// As for a new input, but only a MIDI device has outputs: with a keyboard selected the request
// does nothing.
void AssignmentOperator::_createNewOutputAssignment()
{
    const DeviceEntry* entry = _currentDeviceInfo();
    if (stateMap() == nullptr || entry == nullptr || entry->kind != MidiDeviceKind)
        return;
    auto* midi = dynamic_cast<MIDIDevice*>(entry->device);
    if (midi == nullptr)
        return;
    QString created;
    {
        ControllerDevice::AssignmentsLock devices(midi);
        MIDIOutputAssignment* assignment = midi->createOutputAssignment(m_nextNewAssignmentNumber, nullptr);
        if (assignment == nullptr)
            return;
        ++m_nextNewAssignmentNumber;
        assignment->setSourcePath(kUnassignedPath);
        created = assignment->getPathToProperty();
    }
    m_latestAssignment->replace(StringTranslator::createInitialState(created.toStdString(), false), true);
    _fillList();
}

void AssignmentOperator::_deleteAssignment(QString path)
{
    const DeviceEntry* entry = _currentDeviceInfo();
    if (entry == nullptr || entry->device == nullptr)
        return;
    {
        // Released before the refill, which takes the device's lock again for its own reading.
        ControllerDevice::AssignmentsLock devices(entry->device);
        entry->device->deleteAssignment(path);
    }
    _fillList();
}

// Creates an assignment of the same type on the selected device and overwrites its record with the
// source's. The source is found by its property path alone, so it need not belong to the selected
// device, as long as the device can hold that type.
void AssignmentOperator::_duplicateAssignment(QString path)
{
    StateMap* map = stateMap();
    const DeviceEntry* entry = _currentDeviceInfo();
    if (map == nullptr || entry == nullptr || entry->device == nullptr)
        return;
    const QByteArray sourcePath = path.toUtf8();
    // A request for a record that is not there names nothing to copy: no property is made for it.
    if (!map->propertyExists(sourcePath.constData()))
        return;
    const State source = map->getProperty(sourcePath.constData())->state();
    // The entry's kind picks the cast, so at most one of the two pointers is set; the test below
    // compares them with the type of the source record.
    auto* keyboard = entry->kind == KeyboardKind ? dynamic_cast<KeyboardDevice*>(entry->device) : nullptr;
    auto* midi = entry->kind == MidiDeviceKind ? dynamic_cast<MIDIDevice*>(entry->device) : nullptr;
    const bool keyRecord = source.type() == kKeyInputRecordType;
    const bool midiRecord = source.type() == kMidiInputRecordType || source.type() == kMidiOutputRecordType;
    if (!keyRecord && !midiRecord)
        return;
    // A key can only be copied onto the keyboard, a MIDI control only onto a controller.
    if ((keyRecord && keyboard == nullptr) || (midiRecord && midi == nullptr)) {
        qCWarning(lcControllers).noquote() << "Mapping editor: cannot duplicate" << path << "onto" << entry->name
                                           << "(a" << (keyRecord ? "key" : "MIDI") << "assignment)";
        return;
    }

    QString created;
    {
        ControllerDevice::AssignmentsLock devices(entry->device);
        Assignment* assignment = nullptr;
        if (keyRecord)
            assignment = keyboard->createInputAssignment(m_nextNewAssignmentNumber);
        else if (source.type() == kMidiOutputRecordType)
            assignment = midi->createOutputAssignment(m_nextNewAssignmentNumber, nullptr);
        else
            assignment = midi->createInputAssignment(m_nextNewAssignmentNumber, nullptr, QString());
        if (assignment == nullptr)
            return;
        ++m_nextNewAssignmentNumber;
        created = assignment->getPathToProperty();
        // The whole record: settings, target and conditions alike.
        map->getProperty(created.toUtf8().constData())->replace(source, true);
    }
    m_latestAssignment->replace(StringTranslator::createInitialState(created.toStdString(), false), true);
    _fillList();
}

// Writes the idle text back to a request property; a null reference is ignored.
void AssignmentOperator::_clearRequest(const zem::refptr<Property>& property)
{
    if (property)
        property->replace(operatorEmptyText(), true);
}

// Finds the deck by the first "/Deck" that has a digit right after it. In
// "/Engine/Deck/Deck2/Play" the match at 7 is followed by a slash and passed over; the next, at
// 12, is followed by 2 and gives Deck2Flag.
int AssignmentOperator::_getDeckFlagsFromPath(const QString& path)
{
    if (path.contains(QLatin1String("NoOperation")))
        return UnassignedFlag;
    const QLatin1String deck("/Deck");
    for (int at = path.indexOf(deck); at >= 0; at = path.indexOf(deck, at + 1)) {
        const int digitAt = at + deck.size();
        // The match ends the path, so no digit and no later match can follow.
        if (digitAt >= path.size())
            break;
        const QChar digit = path.at(digitAt);
        if (digit < QLatin1Char('0') || digit > QLatin1Char('9'))
            continue;
        // The first digit found settles the answer: 0 or 5 to 9 gives NoDeckFlag without looking
        // further along the path.
        switch (digit.unicode()) {
        case '1': return Deck1Flag;
        case '2': return Deck2Flag;
        case '3': return Deck3Flag;
        case '4': return Deck4Flag;
        default: return NoDeckFlag;
        }
    }
    return NoDeckFlag;
}

// Turns a row's direction and deck into the one bit that its headline collects. The bits run
// through five places for inputs, then five for outputs: an input on deck 3 gives 0x2000 << 2 =
// 0x8000, an output on deck 1 gives 0x2000 << 5 = 0x40000.
int AssignmentOperator::getHeadLineFlags(int flags)
{
    static constexpr int deckBits[] = {Deck1Flag, Deck2Flag, Deck3Flag, Deck4Flag, NoDeckFlag};
    // Inputs on decks 1-4 and none give 0x2000-0x20000, outputs 0x40000-0x400000.
    for (int direction = 0; direction < 2; ++direction) {
        const int directionBit = direction == 0 ? InputFlag : OutputFlag;
        if ((flags & directionBit) == 0)
            continue;
        for (int deck = 0; deck < 5; ++deck)
            if ((flags & deckBits[deck]) != 0)
                return 0x2000 << (direction * 5 + deck);
    }
    // Reached when the flags hold no direction, or a direction without any of the five deck bits.
    return 0;
}

// Sorts a path into a category and rewrites it in place to the text shown in the list. The tests
// run from the special to the general: most of the paths tested for here lie below "/Engine/", so
// the plain engine test has to come near the end. A null text counts as OtherCategory.
int AssignmentOperator::getCategoryFromPath(QString* text)
{
    if (text == nullptr)
        return OtherCategory;
    QString& shown = *text;
    const auto has = [&shown](const char* part) { return shown.contains(QLatin1String(part), Qt::CaseInsensitive); };
    const auto withDashes = [&shown] { shown.replace(QLatin1Char('/'), QLatin1String(" - ")); };
    const QLatin1String engine("/Engine/");
    const QLatin1String devicesControl("/Engine/ControllerDevicesControl/");

    if (has("/Engine/Master/NoOperation")) {
        shown = QStringLiteral("Unassigned");
        return UnassignedCategory;
    }
    if (has("/Engine/Browser/")) {
        shown.remove(QLatin1String("/Engine/Browser/"));
        withDashes();
        return BrowserCategory;
    }
    // Needs both parts; the other paths below the same node go on to a later test and end up in
    // OtherCategory.
    if (has("/Engine/ControllerDevicesControl/") && has("DeckSwitch")) {
        shown.remove(devicesControl);
        withDashes();
        return DeckSwitchCategory;
    }
    if (has("/Engine/ControlStates/")) {
        shown.remove(QLatin1String("/Engine/ControlStates/"));
        withDashes();
        return ControlStatesCategory;
    }
    if (has("/Engine/ControllerDevicesControl/")) {
        // Removes just the leading engine part, so the node's name stays visible:
        // "/Engine/ControllerDevicesControl/X" is shown as "ControllerDevicesControl - X".
        shown.remove(engine);
        withDashes();
        return OtherCategory;
    }
    if (shown.startsWith(QLatin1String("/GUI/"), Qt::CaseInsensitive)) {
        shown.remove(QLatin1String("/GUI/"));
        withDashes();
        return GuiCategory;
    }
    if (shown.startsWith(engine, Qt::CaseInsensitive)) {
        shown.remove(engine);
        // Drops the container names but keeps the deck's own: "/Engine/Deck/Deck1/Play" becomes
        // "Deck/Deck1/Play", then "Deck1/Play", and is shown as "Deck1 - Play".
        shown.remove(QLatin1String("Deck/"));
        shown.remove(QLatin1String("Mixer/"));
        withDashes();
        return EngineCategory;
    }
    // A path that matches none of the tests is shown in full, slashes included.
    return OtherCategory;
}
