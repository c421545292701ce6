#pragma once
#include "foundation/state/State.h"
#include "foundation/state/StateChannel.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/weakptr.h"

#include <atomic>
#include <string>
#include <vector>

class StateMap;
class Translator;
class TranslatorFactory;

/**
    One value of the property tree, addressed by a slash path.

    A property holds its current State under a spin lock, the Translator made
    for the State's type code, the filters that may veto a change and the
    observers that hear of changes. Notifications run synchronously on the
    thread that made the change. Properties are created by their StateMap and
    always live in zem::refptr (the map's table, observers, callers).
*/
class Property : public zem::refcounted
{
public:
    /**
        May veto a replace or modify of the property it is registered with.
        Filters live in zem::refptr: the property pins a filter with a strong
        reference while asking it, and holds it only weakly otherwise.
    */
    class Filter : public zem::refcounted
    {
    public:
        Filter();
        ~Filter() override;

        /** Returns false to veto. type is Replace (state is the complete new
            value) or Modify (state is the change message). */
        virtual bool checkStateOperation(StateChannel::MessageType type, const State& state) = 0;
        /** Removes the filter from its property; false when it was not registered. */
        virtual bool unregister();
        /** Remembers the property the filter was added to. */
        virtual void registered(Property* property);

        /** The property the filter is registered with, or null. */
        Property* property() const { return m_property; }

    private:
        friend class Property;
        Property* m_property = nullptr;
    };

    /**
        Hears of changes of the properties it observes. It keeps every observed
        property alive and leaves them all when it is destroyed.
    */
    class Observer
    {
    public:
        Observer();
        virtual ~Observer();
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;

        /** The property's translator was replaced (translator may be null). */
        virtual void translatorChanged(Property* property, Translator* translator);
        /** The property's value changed. */
        virtual void stateChanged(Property* property);

        /** Records a strong reference to an observed property; called by
            Property::addObserver only. */
        void addProperty(Property* property);
        /** The observed properties, one entry per registration. */
        const std::vector<zem::refptr<Property>>& observedProperties() const { return m_observed; }

    private:
        friend class Property;
        std::vector<zem::refptr<Property>> m_observed;
    };

    /** Only the map constructs properties: an unset value, no translator. */
    Property(const char* path, TranslatorFactory* factory, StateMap* map);
    ~Property() override;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    /** Replaces the value unless a filter vetoes; echo announces the new value
        as an info. A veto answers with an info of the standing value. */
    virtual bool replace(const State& state, bool echo);
    /** Folds a change message into the value through the translator (asking the
        filters with the change and then with the new value). Refused (false)
        without a translator. A change-filter-count message only moves the
        remote filter count. */
    virtual bool modify(const State& change, bool echo);
    /** Stores state without asking filters and without messages; with
        doNotify false only a translator change is announced. */
    virtual void set(const State& state, bool doNotify);
    /** Stores next and notifies, as set(next, true), only while the value is still
        expected (the same payload); false, with nothing stored, otherwise. */
    bool setIfCurrent(const State& expected, const State& next);
    /** Tells observers (and the translator, when the map asks for it) that the
        value changed; silent while the map has a state reader attached. */
    virtual void notifyStateChange();
    /** Tells observers that the translator was replaced. */
    virtual void notifyTranslatorChange();
    /** Renews the translator when the type code left oldType, then announces
        the state change. */
    virtual void notify(int oldType);

    /** A copy of the value (it shares the payload). */
    State state() const;
    /** The current translator, possibly null; borrowed. */
    Translator* translator() const { return m_translator.get(); }
    /** The full path. */
    const std::string& path() const { return m_path; }
    /** The map that created the property; null once the map is gone. */
    StateMap* map() const { return m_map.get(); }
    /** The translator factory of the map. */
    TranslatorFactory* factory() const { return m_factory.get(); }

    /** Asks the filters, in registration order; true when none vetoes. A
        property without translator accepts everything. */
    bool filter(StateChannel::MessageType type, const State& state);

    /** Adds an observer (once); a property with a typed value tells it the
        translator and the state at once. Observers may be added and removed
        from inside a notification: the running notification walks a snapshot,
        skips observers removed before their turn and leaves observers added
        meanwhile to the next change. */
    void addObserver(Observer* observer);
    /** Removes the observer and drops its reference to this property. */
    void removeObserver(Observer* observer);

    /** Registers a filter (no duplicate check) and counts it locally. */
    void addFilter(Filter* filter);
    /** Removes the filter's entries and those of dead filters; one call per addFilter. */
    void removeFilter(Filter* filter);

    /** Whether a filter was added on this side. */
    bool hasLocalFilter() const { return localFilterCount() > 0; }
    /** Whether the other side reports a filter. */
    bool hasRemoteFilter() const { return remoteFilterCount() > 0; }
    /** Whether either side has a filter. */
    bool hasFilter() const { return hasLocalFilter() || hasRemoteFilter(); }
    /** Filters added on this side. */
    int localFilterCount() const;
    /** Filters the other side of the state channel reports. */
    int remoteFilterCount() const;
    /** Applies a change-filter-count message to the remote filter count;
        other changes are ignored. */
    void processMetaDataModify(const State& change);

    /** Counts one use by the other side. */
    void incRemoteUsage() { m_remoteUsageCount.fetch_add(1, std::memory_order_relaxed); }
    /** Drops one use by the other side. */
    void decRemoteUsage() { m_remoteUsageCount.fetch_sub(1, std::memory_order_relaxed); }
    /** How many times the other side asked for or announced this property. */
    int remoteUsageCount() const { return m_remoteUsageCount.load(std::memory_order_relaxed); }

private:
    void lock() const;
    void unlock() const;
    int currentType() const;
    void store(const State& state);
    void sendInfoOfValue();
    void renewTranslator();
    int metaDataField(int index) const;
    void setMetaDataField(int index, int value);
    template <typename Call>
    void forEachObserver(Call call);

    zem::weakptr<StateMap> m_map;
    State m_value;
    std::vector<zem::weakptr<Filter>> m_filters;
    std::vector<Observer*> m_observers;
    zem::refptr<TranslatorFactory> m_factory;
    zem::refptr<Translator> m_translator;
    std::string m_path;
    std::atomic<std::int32_t> m_remoteUsageCount {0};
    mutable std::atomic<std::int32_t> m_lock {0};
    State m_metaData;
    // Bumped on every change of the observer list, so a notification walking
    // a snapshot knows when it must re-check membership.
    unsigned m_observerListVersion = 0;
};
