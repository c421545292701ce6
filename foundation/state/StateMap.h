#pragma once
#include "foundation/state/Property.h"
#include "foundation/state/StateChannel.h"

#include <atomic>
#include <mutex>
#include <QThread>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class StateDeSerializer;
class TranslatorFactory;

/**
    The table of every Property of the process, keyed by full path, and the
    router of every change.

    Properties are created on first lookup. Local changes pass the property's
    filters and go on to the other side of the state channel; messages from
    the other side come back through the four receivers. While a state reader
    is attached (start-up restore), unforced registrations keep saved values
    and no state change is announced; updateObservers() then announces every
    property once, in byte-wise path order. The table is used from the idle
    thread only.
*/
class StateMap : public StateChannel
{
public:
    /** writer may be null (no peer). notifyTranslatorsOnStateChange decides
        whether a property's translator is told of each state change. */
    StateMap(TranslatorFactory* factory, PipeWriterInterface* writer, bool notifyTranslatorsOnStateChange);
    ~StateMap() override;

    // Receivers: messages from the other side.
    /** Replaces the value through the property's filters; echoes with a local filter. */
    bool stateReplace(const char* path, const State& state) override;
    /** Modifies the value through the property's filters; echoes with a local filter. */
    bool stateModify(const char* path, const State& change) override;
    /** Counts a remote use and hands out the value. */
    void stateRequest(const char* path, State& out) override;
    /** Stores an announced value without asking filters. */
    void stateInfo(const char* path, const State& state) override;

    // Senders: local changes.
    /** A local replace, reached through Translator::sendStateReplace. */
    virtual void sendStateReplace(Property* property, const State& state);
    /** A local modify, reached through Translator::sendStateModify. */
    virtual void sendStateModify(Property* property, const State& change);
    /** Announces a value to the other side. */
    virtual void sendStateInfo(Property* property, const State& state);
    /** Forgets path (the property lives on for its other holders). */
    virtual void sendStateDying(const std::string& path);
    /** Output to the other side: an info. */
    virtual void remoteStateInfo(const char* path, const State& state);
    /** Output to the other side: a replace (loops back without a pipe writer). */
    virtual void remoteStateReplace(const char* path, const State& state);
    /** Output to the other side: a modify. */
    virtual void remoteStateModify(const char* path, const State& change);
    /** Forgets path (the property lives on for its other holders). */
    virtual void removeProperty(std::string path);
    /** Gives the property at path its initial value, unless (without force) a
        saved value is restored for it or it already holds a value of the same
        type code. */
    virtual zem::refptr<Property> registerProperty(const std::string& path, const State& initial, bool force);
    /** Asks the attached state reader to restore path; false without one. */
    virtual bool parsePropertyState(const std::string& path);
    /** Writes the paths of properties without translator to
        "StateMapStatistics.txt" in the application folder. */
    virtual void dumpStatistics();

    /** The property at path, created (unset) when absent; borrowed: keep it in
        a zem::refptr to hold it. */
    Property* getProperty(const char* path);
    /** Whether the table holds path; never creates. */
    bool propertyExists(const char* path) const;

    /** Attaches a state reader (null detaches). */
    void setStateDeSerializer(StateDeSerializer* deserializer);
    /** The attached state reader, or null. */
    StateDeSerializer* stateDeSerializer() const { return m_deserializer.get(); }
    /** Announces every property's state once, in path order. */
    void updateObservers();

    /** The factory's default value for a type code. */
    State createInitialState(int typeCode);
    /** The factory handed to every property. */
    TranslatorFactory* translatorFactory() const { return m_factory.get(); }

    /** Asks the other side for the property's value. */
    void sendStateRequest(Property* property);

    /** Whether a property with a remote filter leaves local changes to the
        other side (on by default). */
    void setUseRemoteFilter(bool use) { m_useRemoteFilter = use; }
    bool useRemoteFilter() const { return m_useRemoteFilter; }
    /** Whether translators are told of every state change. */
    bool notifyTranslatorsOnStateChange() const { return m_notifyTranslators; }

    /** Whether a property's state change waits for sendQueuedStateChanges();
        never in this class. */
    bool checkAndDeferStateChange(Property* property);
    /** Announces the deferred state changes, in queue order. */
    void sendQueuedStateChanges();

    /** Records the calling thread as the real-time thread. */
    void captureRTThreadId();
    /** Records the calling thread as the idle thread (and lists it once). */
    void captureIdleThreadId();
    /** The last captured real-time thread. */
    Qt::HANDLE rtThreadId() const { return m_rtThreadId.load(std::memory_order_relaxed); }
    /** The last captured idle thread. */
    Qt::HANDLE idleThreadId() const { return m_idleThreadId.load(std::memory_order_relaxed); }
    /** Whether thread was ever captured as idle thread. */
    bool isIdleThread(Qt::HANDLE thread) const;

    /** Copies the values of the subtree under source (as listed by its
        "/children" lists) to destination, skipping the children named in
        excluded. */
    void cloneStateHierarchy(const std::string& source, const std::string& destination,
                             const std::set<std::string>& excluded);

private:
    void _erase(const std::string& path);

    // Byte-wise ordered (std::string compares as unsigned char); transparent
    // lookup finds a path without building a key string.
    std::map<std::string, zem::refptr<Property>, std::less<>> m_properties;
    mutable std::mutex m_propertiesLock;
    zem::refptr<TranslatorFactory> m_factory;
    std::vector<zem::refptr<Property>> m_deferred;
    // Captured by the audio callback every block while other threads route messages.
    std::atomic<Qt::HANDLE> m_rtThreadId {nullptr};
    std::atomic<Qt::HANDLE> m_idleThreadId {nullptr};
    std::vector<Qt::HANDLE> m_idleThreads;
    std::mutex m_mutex;
    zem::refptr<StateDeSerializer> m_deserializer;
    bool m_useRemoteFilter = true;
    bool m_notifyTranslators = false;
};
