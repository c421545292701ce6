#include "controls/snapshots/SnapshotControl.h"

#include "controls/base/ControlStates.h"
#include "controls/base/ControlsLog.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

using namespace controls;

/** The file name of a path or a List entry: what follows its last "/" or "\". */
QString snapshotControlBaseName(const QString& path)
{
    const int separator = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(separator + 1);
}

bool snapshotControlIsBuiltIn(const QString& path)
{
    return path.startsWith(QLatin1String(":/"));
}

/** The settings a duplicate takes over from its source, after the stored values. */
constexpr const char* kSnapshotControlClonedSettings[] = {"Name",    "Latch",   "Swap",       "Key",    "FX",
                                                          "EqKills", "EqKnobs", "Crossfader", "Volume", "Gain"};

} // namespace

// ---------------------------------------------------------------------------------------
// Construction

SnapshotControl::SnapshotControl(PellorTimer* timer, const QString& version, zem::Node* parent, std::string id,
                                 StateMap* map)
    : SnapshotModuleStacks(parent, std::move(id), map)
    , m_timer(timer)
    , m_version(version)
{
    _registerProperties();
    if (map != nullptr)
        m_deletedProperty = map->getProperty(kDeletedPropertyPath);

    m_listNode = new PellorNode(this, kSnapshotListNodeId, map, nullptr);
    if (map != nullptr)
        m_listChildren = map->getProperty((m_listNode->path() + "/children").c_str());
    addChildNode(m_listNode.get());
    m_factory = new Snapshot::SnapShotFactory(timer, m_listNode.get(), m_listChildren.get(), map, this);
    // The saved names come back in their saved order; their nodes are made by init().
    m_listNode->restoreFromState(false, nullptr);

    // Applied while the stacks are still being built: its modules become their bottoms.
    m_initialSnapshot = new Snapshot(timer, this, kInitialStateSnapshotId, map, true, this);
    m_initialSnapshot->init();
    m_initialSnapshot->takeSnapShot();
    m_initialSnapshot->enableSnapshot();
    qCDebug(lcControls) << "Initial Snapshot path:" << QString::fromStdString(m_initialSnapshot->path());
    finishConstruction();
}

SnapshotControl::~SnapshotControl()
{
    if (m_factory) {
        m_factory->removeFilter();
        m_factory = nullptr;
    }
    // Nothing is released: at the end every module simply leaves its stack.
    m_snapshots.clear();
    m_initialSnapshot = nullptr;
    m_listNode = nullptr;
    m_listChildren = nullptr;
}

void SnapshotControl::_registerProperties()
{
    m_newSnapshot = registerProperty(kNewSnapshot, trigger("", "Snapshot Created"), kNotObserved, kForced, kNotListed);
    m_addSnapshot = registerProperty(kAddSnapshot, trigger("", "Snapshot Added"), kObserved, kForced, kNotListed);
    m_deleteSnapshot =
        registerProperty(kDeleteSnapshot, trigger("", "Snapshot Deleted"), kObserved, kForced, kNotListed);
    m_duplicateSnapshot =
        registerProperty(kDuplicateSnapshot, trigger("", "Snapshot Duplicated"), kObserved, kForced, kNotListed);
    m_currentSnapshot = registerProperty(
        kCurrentSnapshot,
        IntegerTranslator::createInitialState(-1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
        kNotObserved, kForced, kNotListed);
}

// ---------------------------------------------------------------------------------------
// Folder and loading

void SnapshotControl::setLocation(const QDir& folder)
{
    m_folder = folder;
    // A location without text reads as a QDir on the empty path, which is the working
    // folder: no place for the user's snapshots.
    m_hasFolder = folder.path() != QLatin1String(".");
    if (!m_hasFolder) {
        qCWarning(lcControls) << "SnapshotControl: no snapshot folder was given";
        return;
    }
    if (m_folder.exists())
        return;
    if (!m_folder.mkpath(m_folder.absolutePath()))
        qCWarning(lcControls) << "Pellor was not able to create the folder '" << m_folder.path()
                              << "' due to a unknown reason.";
}

void SnapshotControl::init()
{
    if (!m_hasFolder || !m_folder.exists()) {
        qCWarning(lcControls) << "SnapshotControl: Pellor was not able to find the folder '" << m_folder.path() << "'";
        return;
    }
    const QDir::SortFlags byName = QDir::Name | QDir::IgnoreCase;
    const QStringList builtIns = QDir(QLatin1String(kBuiltInFolder)).entryList(QDir::Files, byName);
    qCDebug(lcControls) << "Buildin Snapshots:" << builtIns;
    QStringList candidates;
    for (const QString& name : builtIns)
        candidates << QLatin1String(kBuiltInFolder) + QLatin1Char('/') + name;
    const QString userFolder = m_folder.absolutePath();
    for (const QString& name : m_folder.entryList(QDir::Files, byName))
        candidates << userFolder + QDir::separator() + name;

    if (StateMap* map = stateMap(); map != nullptr && m_listChildren)
        map->parsePropertyState(m_listChildren->path());

    // The saved entries keep their places; each gets its node and is matched with a file
    // by name, so that an entry without file is flagged and its name stays taken.
    const QStringList entries = _list() != nullptr ? _list()->children() : QStringList();
    QSet<QString> seen;
    for (const QString& entry : entries) {
        const QString name = snapshotControlBaseName(entry);
        if (seen.contains(name))
            continue;
        seen.insert(name);
        auto* snapshot = dynamic_cast<Snapshot*>(m_listNode->firstChildNode(name.toStdString()));
        if (snapshot == nullptr) {
            if (!_mayList(name))
                continue;
            snapshot = _createListed(name);
        }
        adoptSnapshot(snapshot);
        snapshot->init();
        const auto file = std::find_if(candidates.begin(), candidates.end(), [&name](const QString& candidate) {
            return snapshotControlBaseName(candidate) == name;
        });
        if (file == candidates.end()) {
            _flagMissing(snapshot);
            m_missingFiles << name;
            continue;
        }
        const QString path = *file;
        candidates.erase(file);
        if (!snapshotControlIsBuiltIn(path))
            _find(snapshot)->userFile = QDir::cleanPath(path);
        _read(snapshot, path);
    }

    // Files not listed before are appended, built-ins first.
    for (const QString& path : qAsConst(candidates)) {
        const QString name = snapshotControlBaseName(path);
        if (!Snapshot::validateFile(path, m_version))
            continue;
        if (!_mayList(name)) {
            // A user file from before user files stopped taking built-in names.
            qCWarning(lcControls) << "SnapshotControl: the file" << path << "is not listed: the name" << name
                                  << "is taken";
            continue;
        }
        Snapshot* snapshot = _createListed(name);
        if (!snapshotControlIsBuiltIn(path))
            _find(snapshot)->userFile = QDir::cleanPath(path);
        snapshot->init();
        _read(snapshot, path);
    }
}

bool SnapshotControl::_read(Snapshot* snapshot, const QString& path)
{
    if (snapshot->readFromFile(QDir::cleanPath(path), m_version))
        return true;
    // Refused (and logged): the snapshot holds no values of its own, so it cannot be applied.
    _flagMissing(snapshot);
    return false;
}

void SnapshotControl::_flagMissing(Snapshot* snapshot)
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    const std::string path = snapshot->path() + "/" + kSnapshotFileMissing;
    if (auto* missing = dynamic_cast<TwoStateTranslator*>(map->getProperty(path.c_str())->translator()))
        missing->toggle(true);
}

// ---------------------------------------------------------------------------------------
// The listed snapshots

ChildListTranslator* SnapshotControl::_list() const
{
    return translatorOf<ChildListTranslator>(m_listChildren);
}

bool SnapshotControl::_mayList(const QString& name)
{
    // Every snapshot is also a child node of this control, beside "List" and the initial
    // state: an id taken there would make two snapshots share one path.
    return !name.isEmpty() && !hasChildNode(name.toStdString()) && !m_listNode->hasChildNode(name.toStdString());
}

Snapshot* SnapshotControl::_createListed(const QString& name)
{
    zem::refptr<Snapshot> snapshot(
        new Snapshot(m_timer.get(), m_listNode.get(), name.toStdString(), stateMap(), false, this));
    m_snapshots.push_back({snapshot, QString()});
    m_listNode->addChildNode(snapshot.get());
    return snapshot.get();
}

void SnapshotControl::adoptSnapshot(Snapshot* snapshot)
{
    if (snapshot != nullptr && _find(snapshot) == nullptr)
        m_snapshots.push_back({zem::refptr<Snapshot>(snapshot), QString()});
}

SnapshotControl::Listed* SnapshotControl::_find(const Snapshot* snapshot)
{
    for (Listed& listed : m_snapshots)
        if (listed.snapshot.get() == snapshot)
            return &listed;
    return nullptr;
}

Snapshot* SnapshotControl::listedSnapshot(const QString& name) const
{
    return dynamic_cast<Snapshot*>(m_listNode->firstChildNode(name.toStdString()));
}

std::vector<Snapshot*> SnapshotControl::snapshots() const
{
    std::vector<Snapshot*> result;
    for (const Listed& listed : m_snapshots)
        result.push_back(listed.snapshot.get());
    return result;
}

QString SnapshotControl::userFileOf(const Snapshot* snapshot) const
{
    for (const Listed& listed : m_snapshots)
        if (listed.snapshot.get() == snapshot)
            return listed.userFile;
    return QString();
}

std::string SnapshotControl::_listedPath(const QString& name, const char* property)
{
    return path() + "/" + kSnapshotListNodeId + "/" + name.toStdString() + "/" + property;
}

bool SnapshotControl::_nameIsFree(const QString& name)
{
    if (m_missingFiles.contains(name))
        return false;
    if (ChildListTranslator* list = _list(); list != nullptr && list->hasChild(name.toUtf8().constData()))
        return false;
    // A built-in removed from the list comes back at the next start: its name stays taken.
    return _mayList(name) && !QFileInfo::exists(QLatin1String(kBuiltInFolder) + QLatin1Char('/') + name);
}

QString SnapshotControl::getSnapFileName()
{
    if (!m_hasFolder)
        return QString();
    const QString folder = m_folder.absolutePath();
    for (qint64 n = 1;; ++n) {
        const QString name = QStringLiteral("snap%1").arg(n);
        if (!_nameIsFree(name))
            continue;
        const QString path = folder + QDir::separator() + name;
        if (!QFileInfo::exists(path))
            return path;
    }
}

// ---------------------------------------------------------------------------------------
// Commands

void SnapshotControl::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    if (auto* change = dynamic_cast<ExternalControllerTranslator*>(property->translator())) {
        // Flags (editable, soft take-over) switched on a command are not presses.
        if (change->lastChangeType() > kSnapshotChangeType)
            return;
    }
    if (!isOn(property))
        return;
    if (property == m_addSnapshot.get())
        _addSnapshot();
    else if (property == m_deleteSnapshot.get())
        _deleteCurrent();
    else if (property == m_duplicateSnapshot.get())
        _duplicateCurrent();
}

void SnapshotControl::_setCommandsEditable(bool editable)
{
    for (const zem::refptr<Property>& command : {m_addSnapshot, m_deleteSnapshot, m_duplicateSnapshot})
        if (auto* button = translatorOf<TwoStateTranslator>(command))
            button->setEditable(editable);
}

void SnapshotControl::_announceNewSnapshot()
{
    if (auto* announce = translatorOf<TwoStateTranslator>(m_newSnapshot))
        announce->toggle(true);
}

int SnapshotControl::_currentIndex()
{
    auto* current = translatorOf<IntegerTranslator>(m_currentSnapshot);
    ChildListTranslator* list = _list();
    if (current == nullptr || list == nullptr)
        return -1;
    const int index = current->value();
    return index >= 0 && index < list->numChildren() ? index : -1;
}

void SnapshotControl::_addSnapshot()
{
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(getSnapFileName()));
    if (path.isEmpty()) {
        qCWarning(lcControls) << "SnapshotControl: no snapshot folder, no snapshot added";
        return;
    }
    _setCommandsEditable(false);
    Snapshot* snapshot = _createListed(snapshotControlBaseName(path));
    snapshot->init();
    snapshot->takeSnapShot();
    // A file that cannot be written has been reported by the writer: the snapshot serves
    // this session, but nothing announces a snapshot that will not come back.
    const bool written = snapshot->saveToFile(path, m_version);
    if (written)
        _find(snapshot)->userFile = path;
    _setCommandsEditable(true);
    if (written)
        _announceNewSnapshot();
}

void SnapshotControl::_deleteCurrent()
{
    const int index = _currentIndex();
    if (index < 0)
        return;
    _setCommandsEditable(false);
    const QString name = QString::fromUtf8(_list()->childAt(index));
    StateMap* map = stateMap();
    const std::string applied = _listedPath(name, kSnapshotActiveState);
    if (map != nullptr && map->propertyExists(applied.c_str())) {
        // Released first, so that the values beneath come back and no stack keeps its modules.
        auto* state = dynamic_cast<TwoStateTranslator*>(map->getProperty(applied.c_str())->translator());
        if (state != nullptr && state->state())
            state->toggle(false);
    }
    if (auto* deleted = translatorOf<StringTranslator>(m_deletedProperty))
        deleted->setString(QString::fromStdString(_listedPath(name, kSnapshotActive)));
    // The release and the controller layer leave the list as it was; the index is checked again.
    if (_list() != nullptr && index < _list()->numChildren() && QString::fromUtf8(_list()->childAt(index)) == name)
        deleteSnapshot(index);
    _setCommandsEditable(true);
}

void SnapshotControl::deleteSnapshot(int index)
{
    ChildListTranslator* list = _list();
    if (list == nullptr || index < 0 || index >= list->numChildren())
        return;
    const QString name = QString::fromUtf8(list->childAt(index));
    auto* snapshot = dynamic_cast<Snapshot*>(m_listNode->firstChildNode(name.toStdString()));
    Listed* listed = snapshot != nullptr ? _find(snapshot) : nullptr;
    // Only the file the snapshot came from: a built-in or a missing file has none here.
    if (listed != nullptr && !listed->userFile.isEmpty() && QFileInfo::exists(listed->userFile)) {
        QFile file(listed->userFile);
        if (!file.remove())
            qCWarning(lcControls) << "SnapshotControl: the file" << listed->userFile
                                  << "could not be removed:" << file.errorString();
    }
    if (snapshot == nullptr) {
        list->removeChild(index);
        return;
    }
    m_listNode->removeChild(snapshot);
    removeChild(snapshot);
    // The last counted reference goes last, once nothing lists the snapshot any more.
    zem::refptr<Snapshot> last(snapshot);
    m_snapshots.erase(std::remove_if(m_snapshots.begin(), m_snapshots.end(),
                                     [snapshot](const Listed& entry) { return entry.snapshot.get() == snapshot; }),
                      m_snapshots.end());
}

void SnapshotControl::_duplicateCurrent()
{
    const int index = _currentIndex();
    if (index < 0)
        return;
    const QString name = QString::fromUtf8(_list()->childAt(index));
    const QString source = userFileOf(listedSnapshot(name));
    // A built-in or a missing file: no user file to copy.
    if (source.isEmpty())
        return;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return;
    in.close();
    const QString target = QDir::toNativeSeparators(QDir::cleanPath(getSnapFileName()));
    if (target.isEmpty())
        return;
    // QFile::copy writes a temporary file beside the target and renames it.
    if (!in.copy(target)) {
        qCWarning(lcControls) << "SnapshotControl: could not copy" << source << "to" << target << ":"
                              << in.errorString();
        return;
    }
    _setCommandsEditable(false);
    const QString newName = snapshotControlBaseName(target);
    Snapshot* copy = _createListed(newName);
    _find(copy)->userFile = target;
    copy->init();
    _read(copy, target);

    StateMap* map = stateMap();
    auto cloneSetting = [&](const std::string& fromKey, const std::string& toKey) {
        Utils::cloneState(map, _listedPath(name, fromKey.c_str()), _listedPath(newName, toKey.c_str()));
    };
    for (const char* key : kSnapshotControlClonedSettings)
        cloneSetting(key, key);
    for (int d = 0; d < kSnapshotDecks; ++d) {
        const std::string deckSource = kSnapshotDeckSourceStem + std::to_string(d + 1);
        cloneSetting(deckSource, deckSource);
        cloneSetting(kSnapshotDeckButtons[d], kSnapshotDeckButtons[d]);
    }
    _setCommandsEditable(true);
    _announceNewSnapshot();
}

// ---------------------------------------------------------------------------------------
// The List's factory

Snapshot::SnapShotFactory::SnapShotFactory(PellorTimer* timer, PellorNode* listNode, Property* listChildren,
                                           StateMap* map, SnapshotControl* control)
    : ChildListTranslator::ChildFactory(listChildren, false)
    , m_listNode(listNode)
    , m_map(map)
    , m_timer(timer)
    , m_control(control)
{
}

Snapshot::SnapShotFactory::~SnapShotFactory() = default;

State Snapshot::SnapShotFactory::createChild(const char* name, const char* type)
{
    if (name == nullptr || type == nullptr)
        return State();
    auto* entries = property() != nullptr ? dynamic_cast<ChildListTranslator*>(property()->translator()) : nullptr;
    if (entries != nullptr && entries->hasChild(name))
        return State();
    if (std::string(type) != "UNKNOWN")
        return State();
    PellorNode* list = m_listNode.get();
    SnapshotControl* control = m_control.get();
    // Without its control a snapshot could never be initialised; an empty name would be
    // the List itself.
    if (list == nullptr || control == nullptr || *name == '\0' || list->hasChildNode(name)
        || control->hasChildNode(name))
        return State();
    zem::refptr<Snapshot> snapshot(new Snapshot(m_timer.get(), list, name, m_map.get(), false, control));
    list->addChildNode(snapshot.get());
    control->adoptSnapshot(snapshot.get());
    return State();
}
