/*
 * Keeps the properties by path and routes each change between the local value, its filters and the
 * other side. Local changes enter through the send methods, which consult the filters, store the
 * value where that is allowed and pass it to the remote methods; incoming ones enter through the
 * four receivers, which look the property up first. getProperty creates what is absent, so even a
 * request for an unknown path adds an entry, while propertyExists only looks. The table lock is
 * released before messages go out or observers run, because both can lead back into the table.
 */
#include "foundation/state/StateMap.h"

#include "foundation/translators/CLTUtils.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/state/PropertyMetaData.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/base/FoundationLog.h"

#include <QFile>
#include <mutex>
#include <QSettings>
#include <QTextStream>
#include <QtDebug>

#include <algorithm>

StateMap::StateMap(TranslatorFactory* factory, PipeWriterInterface* writer, bool notifyTranslatorsOnStateChange)
    : StateChannel(writer)
    , m_factory(factory)
    , m_notifyTranslators(notifyTranslatorsOnStateChange)
{
}

// The deferred list goes before the table, so clearing the table drops the last references the map
// itself holds; properties with other holders live on.
StateMap::~StateMap()
{
    m_deserializer.reset();
    m_deferred.clear();
    m_factory.reset();
    m_properties.clear();
}

Property* StateMap::getProperty(const char* path)
{
    if (path == nullptr) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Null path, using the empty path";
        path = "";
    }
    const std::string_view key(path);
    Property* property = nullptr;
    {
        // Loader threads, controller threads and the main thread look paths up and add
        // new ones at the same time.
        std::lock_guard<std::mutex> locker(m_propertiesLock);
        auto it = m_properties.find(key);
        if (it != m_properties.end())
            return it->second.get();
        // The constructor runs under the table lock, which is not recursive, so it must not look
        // up paths in this map. Search and insertion share one lock scope; otherwise two threads
        // could both miss the path and create it twice.
        property = new Property(path, m_factory.get(), this);
        m_properties.emplace(std::string(key), zem::refptr<Property>(property));
    }
    // Sent only when the entry was just created, and after the lock is released, since sending
    // runs code outside this class.
    StateChannel::sendStateRequest(path);
    return property;
}

bool StateMap::propertyExists(const char* path) const
{
    if (path == nullptr)
        return false;
    std::lock_guard<std::mutex> locker(m_propertiesLock);
    return m_properties.find(std::string_view(path)) != m_properties.end();
}

zem::refptr<Property> StateMap::registerProperty(const std::string& path, const State& initial, bool force)
{
    zem::refptr<Property> property = getProperty(path.c_str());
    // Without force, a restored value wins first, then a present value of the same type. With an
    // initial type of 5, a property already at type 5 keeps its value, while an unset one (type
    // -1) takes the initial state.
    if (!force) {
        if (parsePropertyState(path))
            return property;
        if (property->state().type() == initial.type())
            return property;
    }
    property->replace(initial, true);
    return property;
}

bool StateMap::parsePropertyState(const std::string& path)
{
    // The local reference keeps the reader alive through parseState even if setStateDeSerializer
    // replaces it meanwhile.
    zem::refptr<StateDeSerializer> deserializer = m_deserializer;
    if (!deserializer)
        return false;
    // Paths are UTF-8 throughout, so non-ASCII paths find their saved values.
    return deserializer->parseState(QString::fromUtf8(path.data(), int(path.size())));
}

void StateMap::setStateDeSerializer(StateDeSerializer* deserializer)
{
    m_deserializer = deserializer;
}

// The local filter is asked first, and its refusal ends the call with nothing stored or sent.
// Afterwards the other side gets a replace to decide on if it holds a filter in use, otherwise an
// info that states the value as fact. Without a pipe writer that replace loops back into
// stateReplace.
void StateMap::sendStateReplace(Property* property, const State& state)
{
    if (property == nullptr)
        return;
    // Filters and observers may remove the property from the table; this reference keeps it and
    // its path valid until the message is sent.
    zem::refptr<Property> held(property);
    if (property->hasLocalFilter()) {
        if (!property->filter(StateChannel::Replace, state))
            return;
        property->set(state, true);
    } else if (!property->hasFilter()) {
        property->set(state, true);
    }
    // A property with only a remote filter keeps its value until the other side decides.
    if (m_useRemoteFilter && property->hasRemoteFilter())
        remoteStateReplace(property->path().c_str(), state);
    else
        remoteStateInfo(property->path().c_str(), state);
}

void StateMap::sendStateModify(Property* property, const State& change)
{
    if (property == nullptr)
        return;
    zem::refptr<Property> held(property);
    const char* path = property->path().c_str();
    // This change type goes to the other side only: no filter is asked and the local value is not
    // modified.
    if (change.type() == PropertyMetaData::ChangeFilterCountType) {
        remoteStateModify(path, change);
        return;
    }
    if (property->hasLocalFilter() && !property->filter(StateChannel::Modify, change))
        return;
    // The other side needs the base value before it can apply the change.
    if (property->remoteUsageCount() == 0)
        remoteStateInfo(path, property->state());
    // Taken before the change goes out, so the local result starts from the value held at that
    // moment.
    const State sent = property->state();
    remoteStateModify(path, change);
    if (m_useRemoteFilter && property->hasRemoteFilter())
        return;
    zem::refptr<Translator> translator = property->translator();
    if (!translator) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "No translator to apply the change to:" << path << change.type();
        return;
    }
    // With a local filter the property is asked twice: above about the change itself, here about
    // the full value that results from it.
    if (property->hasLocalFilter()) {
        // A filter acts on what it passes (creates children, ...): asked once.
        const State next = translator->modifyState(sent, change);
        if (property->filter(StateChannel::Replace, next))
            property->set(next, true);
        return;
    }
    // Changes from several threads (job counters) each apply to the value the
    // others left: a value replaced meanwhile is read again and the change redone.
    State current = sent;
    // If two threads each add 1 to a counter at 5, both compute 6; the slower one fails here,
    // reads 6 and stores 7. modifyState may therefore run several times for one change and must
    // not have side effects.
    while (!property->setIfCurrent(current, translator->modifyState(current, change)))
        current = property->state();
}

void StateMap::sendStateInfo(Property* property, const State& state)
{
    if (property != nullptr)
        remoteStateInfo(property->path().c_str(), state);
}

void StateMap::sendStateDying(const std::string& path)
{
    _erase(path);
}

void StateMap::removeProperty(std::string path)
{
    _erase(path);
}

void StateMap::_erase(const std::string& path)
{
    // The property may die with the entry and report its death here: let it go only
    // after the lock is released.
    zem::refptr<Property> leaving;
    // Locals are destroyed in reverse order, so the lock, declared after leaving, is released
    // first. Swapping the two would run the property's destructor under the lock, and a death
    // report from it would lock the same mutex again.
    std::lock_guard<std::mutex> locker(m_propertiesLock);
    auto it = m_properties.find(path);
    if (it != m_properties.end()) {
        leaving = it->second;
        m_properties.erase(it);
    }
}

void StateMap::remoteStateInfo(const char* path, const State& state)
{
    StateChannel::sendStateInfo(path, state);
}

void StateMap::remoteStateReplace(const char* path, const State& state)
{
    StateChannel::sendStateReplace(path, state);
}

void StateMap::remoteStateModify(const char* path, const State& change)
{
    StateChannel::sendStateModify(path, change);
}

bool StateMap::stateReplace(const char* path, const State& state)
{
    zem::refptr<Property> property = getProperty(path);
    return property->replace(state, property->hasLocalFilter());
}

bool StateMap::stateModify(const char* path, const State& change)
{
    zem::refptr<Property> property = getProperty(path);
    return property->modify(change, property->hasLocalFilter());
}

void StateMap::stateRequest(const char* path, State& out)
{
    // An unknown path is created and counted as used too. Its value is still unset, and for an
    // unset reply processMessageHandler sends no info.
    zem::refptr<Property> property = getProperty(path);
    property->incRemoteUsage();
    out = property->state();
}

void StateMap::stateInfo(const char* path, const State& state)
{
    zem::refptr<Property> property = getProperty(path);
    // Only an info that finds the property unset counts as a remote use, so repeated infos for a
    // set property do not raise the count. The test has to come before set, which would hide the
    // unset state.
    if (property->state().isUnset())
        property->incRemoteUsage();
    // An info is a fact, not a request: no filter is asked.
    property->set(state, true);
}

void StateMap::updateObservers()
{
    // Snapshot in key order: observers may add or remove properties meanwhile.
    std::vector<zem::refptr<Property>> properties;
    {
        std::lock_guard<std::mutex> locker(m_propertiesLock);
        properties.reserve(m_properties.size());
        for (auto it = m_properties.begin(); it != m_properties.end();) {
            if (!it->second) {
                it = m_properties.erase(it);
                continue;
            }
            // The references keep the properties alive after the lock is gone. One removed during
            // the announcements is still notified; one added then is not.
            properties.push_back(it->second);
            ++it;
        }
    }
    for (const zem::refptr<Property>& property : properties)
        property->notifyStateChange();
}

State StateMap::createInitialState(int typeCode)
{
    // Without a factory the result is the unset State.
    return m_factory ? m_factory->createInitialState(typeCode) : State();
}

void StateMap::sendStateRequest(Property* property)
{
    if (property != nullptr)
        StateChannel::sendStateRequest(property->path().c_str());
}

bool StateMap::checkAndDeferStateChange(Property*)
{
    return false;
}

void StateMap::sendQueuedStateChanges()
{
    std::vector<zem::refptr<Property>> queued;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // Swapping empties the queue under the lock and lets the notifications run without it;
        // anything queued meanwhile waits for the next call.
        queued.swap(m_deferred);
    }
    for (const zem::refptr<Property>& property : queued)
        property->notifyStateChange();
}

void StateMap::captureRTThreadId()
{
    m_rtThreadId.store(QThread::currentThreadId(), std::memory_order_relaxed);
}

void StateMap::captureIdleThreadId()
{
    const Qt::HANDLE current = QThread::currentThreadId();
    m_idleThreadId.store(current, std::memory_order_relaxed);
    // Earlier idle threads stay listed, so isIdleThread still accepts them after idleThreadId has
    // moved on to the latest one.
    if (std::find(m_idleThreads.begin(), m_idleThreads.end(), current) == m_idleThreads.end())
        m_idleThreads.push_back(current);
}

bool StateMap::isIdleThread(Qt::HANDLE thread) const
{
    return std::find(m_idleThreads.begin(), m_idleThreads.end(), thread) != m_idleThreads.end();
}

// Walks depth first. From "a" to "b" with a child "x", the value of "a/x" goes to "b/x", then
// "a/x/children" is looked up for the next level. The value at source itself is not copied, and
// excluded names are skipped at every depth together with all below them.
void StateMap::cloneStateHierarchy(const std::string& source, const std::string& destination,
                                   const std::set<std::string>& excluded)
{
    const std::string listPath = source + "/children";
    // Tested first because getProperty would create an empty list property below every leaf; a
    // missing list is also what ends the recursion.
    if (!propertyExists(listPath.c_str()))
        return;
    // The entries point into this copy's payload, which stays alive while they are used.
    const State list = getProperty(listPath.c_str())->state();
    std::vector<CLTUtils::Entry> entries;
    if (list.type() != ChildListTranslator::TypeCode || !CLTUtils::readEntries(list, entries))
        return;
    for (const CLTUtils::Entry& entry : entries) {
        const std::string name(entry.name);
        if (excluded.count(name) != 0)
            continue;
        const std::string from = source + "/" + name;
        const std::string to = destination + "/" + name;
        // The deep copy gives the target a payload of its own instead of sharing the source's.
        const State value = getProperty(from.c_str())->state().clone();
        zem::refptr<Property> target = getProperty(to.c_str());
        target->set(value, true);
        cloneStateHierarchy(from, to, excluded);
    }
}

void StateMap::dumpStatistics()
{
    // The application folder carries its trailing separator.
    const QString folder = QSettings().value("ApplicationPath").toString();
    QFile file(folder + "StateMapStatistics.txt");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "Properties without a translor:\n\n";
    // Paths are gathered under the lock and written after it, so slow file output does not hold up
    // lookups by other threads.
    std::vector<std::string> untranslated;
    {
        std::lock_guard<std::mutex> locker(m_propertiesLock);
        for (const auto& entry : m_properties)
            if (entry.second && entry.second->translator() == nullptr)
                untranslated.push_back(entry.first);
    }
    for (const std::string& path : untranslated)
        out << QString("\t%1\n").arg(QString::fromStdString(path));
    out << "Properties without a translor END";
}
