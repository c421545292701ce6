/*
 * Keeps one value and takes a change through a fixed path: filters are asked, the new value is
 * swapped in under a spin lock, the translator is renewed if the type code moved, and observers
 * are called on the changing thread. modify() turns a change into a full value and hands it to
 * replace(), while set() and setIfCurrent() join after the filter step. The lock covers the value
 * and the observer list and is released before a filter, translator or observer is called.
 * Observers hold properties strongly; properties hold observers as plain pointers and filters
 * weakly.
 */
#include "foundation/state/Property.h"

#include "foundation/state/PropertyMetaData.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/base/FoundationLog.h"

#include <QVarLengthArray>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Metadata fields: local filter count, then remote filter count.
constexpr int kLocalFilterCount = 0;
constexpr int kRemoteFilterCount = 1;

} // namespace

// ---------------------------------------------------------------- Filter

Property::Filter::Filter() = default;

Property::Filter::~Filter() = default;

bool Property::Filter::unregister()
{
    Property* property = m_property;
    if (property == nullptr)
        return false;
    // Going through removeFilter() also lowers the local count and sends the -1 message, which
    // clearing the pointer alone would not do.
    property->removeFilter(this);
    m_property = nullptr;
    return true;
}

void Property::Filter::registered(Property* property)
{
    m_property = property;
}

// ---------------------------------------------------------------- Observer

Property::Observer::Observer() = default;

Property::Observer::~Observer()
{
    // removeObserver() erases the entry from m_observed, so the list shrinks with each turn. The
    // local reference keeps the property alive until that call has returned.
    while (!m_observed.empty()) {
        zem::refptr<Property> property = m_observed.front();
        property->removeObserver(this);
    }
}

void Property::Observer::translatorChanged(Property*, Translator*) {}

void Property::Observer::stateChanged(Property*) {}

void Property::Observer::addProperty(Property* property)
{
    m_observed.emplace_back(property);
}

// ---------------------------------------------------------------- Property

Property::Property(const char* path, TranslatorFactory* factory, StateMap* map)
    : m_map(map)
    , m_factory(factory)
    , m_path(path != nullptr ? path : "")
    , m_metaData(PropertyMetaData::makeInitial())
{
}

Property::~Property()
{
    // Filters still registered here must not reach back into a dead property.
    for (const zem::weakptr<Filter>& entry : m_filters) {
        Filter* f = entry.get();
        // A filter since added to another property points there, and that link must stay.
        if (f != nullptr && f->m_property == this)
            f->m_property = nullptr;
    }
}

// Not recursive: a thread that already holds the lock would wait here forever, so nothing called
// under it may use state() or currentType().
void Property::lock() const
{
    // Held for a few instructions only: spin, then pause, then yield, then sleep.
    int attempt = 0;
    // The acquire pairs with the release in unlock(), so what the last holder wrote is visible
    // here.
    while (m_lock.exchange(1, std::memory_order_acquire) != 0) {
        // Waits on plain loads and retries the exchange only once the lock looks free. The attempt
        // count runs on across failed exchanges: 0 to 15 spin, 16 to 63 pause, 64 to 127 yield,
        // and from 128 each turn sleeps one microsecond.
        do {
            if (attempt >= 128)
                std::this_thread::sleep_for(std::chrono::microseconds(1));
            else if (attempt >= 64)
                std::this_thread::yield();
            else if (attempt >= 16)
                cpuRelax();
            ++attempt;
        } while (m_lock.load(std::memory_order_relaxed) != 0);
    }
}

void Property::unlock() const
{
    m_lock.store(0, std::memory_order_release);
}

State Property::state() const
{
    lock();
    State copy = m_value;
    unlock();
    return copy;
}

int Property::currentType() const
{
    lock();
    const int type = m_value.type();
    unlock();
    return type;
}

void Property::store(const State& state)
{
    // The old payload is released after the lock, never while holding it.
    State value = state;
    lock();
    std::swap(m_value, value);
    unlock();
}

void Property::sendInfoOfValue()
{
    zem::refptr<StateMap> map = m_map.get();
    if (map)
        map->sendStateInfo(this, state());
}

bool Property::replace(const State& state, bool echo)
{
    // Read before store(), because notify() compares it with the new type to decide whether the
    // translator must change.
    const int oldType = currentType();
    if (!filter(StateChannel::Replace, state)) {
        // A veto sends the standing value even when echo is false.
        sendInfoOfValue();
        return false;
    }
    store(state);
    if (echo)
        sendInfoOfValue();
    notify(oldType);
    return true;
}

bool Property::modify(const State& change, bool echo)
{
    // Handled before the translator check, so filter counts also move on a property that has no
    // translator yet.
    if (change.type() == PropertyMetaData::ChangeFilterCountType) {
        processMetaDataModify(change);
        return true;
    }
    // The local reference keeps this translator alive even if a filter's call changes the
    // property's type and so replaces m_translator.
    zem::refptr<Translator> translator = m_translator;
    if (!translator) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "No translator to apply the change to:" << m_path.c_str()
                              << change.type();
        return false;
    }
    if (!filter(StateChannel::Modify, change)) {
        sendInfoOfValue();
        return false;
    }
    // replace() asks the filters again, now with the complete value, so a filter can accept the
    // change and still veto its result.
    return replace(translator->modifyState(state(), change), echo);
}

void Property::set(const State& state, bool doNotify)
{
    const int oldType = currentType();
    store(state);
    if (doNotify) {
        notify(oldType);
    } else if (currentType() != oldType) {
        // Even a silent set must renew the translator, or a value of the new type would be handled
        // by the translator of the old one.
        renewTranslator();
        notifyTranslatorChange();
    }
}

bool Property::setIfCurrent(const State& expected, const State& next)
{
    // A changed value is always a new payload, so the payload tells whether the
    // value is still the one next was computed from.
    State value = next;
    lock();
    const int oldType = m_value.type();
    const bool current =
        m_value.data() == expected.data() && m_value.type() == expected.type() && m_value.size() == expected.size();
    if (current)
        std::swap(m_value, value);
    unlock();
    // Called after unlocking, since notify() takes the lock again through currentType().
    if (current)
        notify(oldType);
    return current;
}

void Property::renewTranslator()
{
    // Without a factory the translator becomes null; modify() then refuses changes and filter()
    // accepts everything.
    m_translator = m_factory ? m_factory->createTranslator(this) : nullptr;
}

void Property::notify(int oldType)
{
    if (currentType() != oldType) {
        renewTranslator();
        notifyTranslatorChange();
    }
    zem::refptr<StateMap> map = m_map.get();
    // Only the state change can be deferred by the map; a translator change has already been
    // announced above.
    if (map && map->checkAndDeferStateChange(this))
        return;
    notifyStateChange();
}

template <typename Call>
void Property::forEachObserver(Call call)
{
    // Walk a snapshot: callbacks may add or remove observers. One added meanwhile
    // waits for the next change (addObserver told it the value already); one
    // removed before its turn is not called. The list itself is touched under the
    // property's lock only (observers come and go on any thread), never while an
    // observer is being called.
    lock();
    const QVarLengthArray<Observer*, 16> snapshot(m_observers.begin(), m_observers.end());
    const unsigned version = m_observerListVersion;
    unlock();
    for (Observer* observer : snapshot) {
        // The list is searched only if its version moved. With a snapshot of A, B, C where A
        // removes C and adds D, B is found and called, C is skipped, and D is not in the snapshot.
        lock();
        const bool removed = m_observerListVersion != version
            && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end();
        unlock();
        if (!removed)
            call(observer);
    }
}

void Property::notifyStateChange()
{
    zem::refptr<StateMap> map = m_map.get();
    if (map && map->stateDeSerializer() != nullptr)
        return;
    // An observer may drop the last reference while it is being told.
    zem::refptr<Property> keepAlive(this);
    forEachObserver([this](Observer* observer) { observer->stateChanged(this); });
    if (map && map->notifyTranslatorsOnStateChange()) {
        zem::refptr<Translator> translator = m_translator;
        if (translator)
            translator->onStateChanged();
    }
}

void Property::notifyTranslatorChange()
{
    zem::refptr<Property> keepAlive(this);
    zem::refptr<Translator> translator = m_translator;
    // The pinned translator is passed to every observer in this round, even if one of them causes
    // another renewal.
    forEachObserver([this, &translator](Observer* observer) { observer->translatorChanged(this, translator.get()); });
}

bool Property::filter(StateChannel::MessageType type, const State& state)
{
    // The first typed value of an untyped property therefore passes without a filter being asked.
    if (!m_translator)
        return true;
    // Indexed walk: the list may change under a filter's call without invalidating anything.
    for (std::size_t i = 0; i < m_filters.size(); ++i) {
        zem::refptr<Filter> filter = m_filters[i].get();
        if (!filter)
            continue;
        // The first veto ends the walk; filters registered later are not asked.
        if (!filter->checkStateOperation(type, state))
            return false;
    }
    return true;
}

void Property::addObserver(Observer* observer)
{
    if (observer == nullptr)
        return;
    lock();
    const bool known = std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
    if (!known) {
        m_observers.push_back(observer);
        ++m_observerListVersion;
    }
    unlock();
    if (known)
        return;
    observer->addProperty(this);
    zem::refptr<Translator> translator = m_translator;
    // An observer of an unset property is told nothing now and first hears of it at the next
    // announced change.
    if (translator && !state().isUnset()) {
        observer->translatorChanged(this, translator.get());
        observer->stateChanged(this);
    }
}

void Property::removeObserver(Observer* observer)
{
    if (observer == nullptr)
        return;
    lock();
    const auto end = std::remove(m_observers.begin(), m_observers.end(), observer);
    if (end != m_observers.end()) {
        m_observers.erase(end, m_observers.end());
        ++m_observerListVersion;
    }
    unlock();
    auto& observed = observer->m_observed;
    // addObserver() records a property once per observer, so erasing one entry is enough.
    auto it = std::find(observed.begin(), observed.end(), this);
    if (it != observed.end()) {
        // Dropping this reference may delete this property: it is the last step.
        zem::refptr<Property> dropped = std::move(*it);
        observed.erase(it);
    }
}

void Property::addFilter(Filter* filter)
{
    if (filter == nullptr)
        return;
    m_filters.emplace_back(filter);
    filter->registered(this);
    setMetaDataField(kLocalFilterCount, localFilterCount() + 1);
    zem::refptr<StateMap> map = m_map.get();
    // A property that receives this message through modify() adds 1 to its remote filter count.
    if (map)
        map->sendStateModify(this, PropertyMetaData::makeChangeFilterCount(+1));
}

void Property::removeFilter(Filter* filter)
{
    m_filters.erase(std::remove_if(m_filters.begin(), m_filters.end(),
                                   [filter](const zem::weakptr<Filter>& entry) {
                                       // Entries whose filter has died are swept out along with
                                       // the one asked for.
                                       Filter* f = entry.get();
                                       return f == nullptr || f == filter;
                                   }),
                    m_filters.end());
    if (filter != nullptr && filter->m_property == this)
        filter->m_property = nullptr;
    setMetaDataField(kLocalFilterCount, localFilterCount() - 1);
    zem::refptr<StateMap> map = m_map.get();
    if (map)
        map->sendStateModify(this, PropertyMetaData::makeChangeFilterCount(-1));
}

int Property::metaDataField(int index) const
{
    // Fields are consecutive 32-bit little-endian integers: the local count at byte 0, the remote
    // count at byte 4.
    return qFromLittleEndian<std::int32_t>(m_metaData.data() + 4 * index);
}

void Property::setMetaDataField(int index, int value)
{
    // The metadata record is private to this property, so it is written in place.
    qToLittleEndian<std::int32_t>(value, m_metaData.writableData() + 4 * index);
}

int Property::localFilterCount() const
{
    return metaDataField(kLocalFilterCount);
}

int Property::remoteFilterCount() const
{
    return metaDataField(kRemoteFilterCount);
}

void Property::processMetaDataModify(const State& change)
{
    // Checked here as well as in modify(), because this method can be called directly.
    if (change.type() != PropertyMetaData::ChangeFilterCountType)
        return;
    if (change.size() < 4) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Change-filter-count message too short:" << change.size();
        return;
    }
    // The delta comes from the other side: the sum is bounded, never overflowed.
    const std::int64_t sum = std::int64_t(remoteFilterCount()) + qFromLittleEndian<std::int32_t>(change.data());
    // With a count of 2147483647, a delta of 1 gives 2147483648 in 64 bits and is stored as
    // 2147483647. Negative sums are kept, and hasRemoteFilter() reads them as no filter.
    setMetaDataField(kRemoteFilterCount,
                     int(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max())));
}
