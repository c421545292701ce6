#include "foundation/state/IdleStateMap.h"

#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <cstdint>
#include <new>
#include <utility>

/** One parked message, built in place in a ring block. */
struct IdleStateMap::Record
{
    std::int32_t kind;
    State state;
    zem::refptr<Property> property;
};

IdleStateMap::IdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer)
    : StateMap(factory, writer, true)
    , m_ring(RingSlots, RingBytes)
    , m_owner(QThread::currentThreadId())
{
    // Every block is one record, so blocks start at multiples of its size from
    // the (allocator-aligned) start of the area: records are always aligned.
    static_assert(sizeof(Record) % alignof(Record) == 0, "records must tile the ring aligned");
}

IdleStateMap::~IdleStateMap()
{
    // The parked records hold references; let them go without dispatching.
    int kind = 0;
    State state;
    zem::refptr<Property> property;
    while (_takeRecord(kind, state, property)) {}
}

void IdleStateMap::fill(int kind, Property* property, const State& state)
{
    unsigned long slot = 0;
    char* block = m_ring.requestBuffer(sizeof(Record), slot);
    if (block == nullptr) {
        // No free slot: more messages wait than the ring holds.
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Q_ASSERT(reinterpret_cast<std::uintptr_t>(block) % alignof(Record) == 0);
    // Copying a State or a reference only counts: nothing is allocated here.
    new (block) Record {kind, state, zem::refptr<Property>(property)};
    m_ring.publish(slot);
}

bool IdleStateMap::_takeRecord(int& kind, State& state, zem::refptr<Property>& property)
{
    return m_ring.consumeNext([&](char* data, uint32_t size) {
        if (size != sizeof(Record))
            return;
        Record* record = reinterpret_cast<Record*>(data);
        kind = record->kind;
        state = std::move(record->state);
        property = std::move(record->property);
        record->~Record();
    });
}

void IdleStateMap::sendStateInfo(Property* property, const State& state)
{
    if (isOwnerThread())
        StateMap::sendStateInfo(property, state);
    else
        fill(InfoKind, property, state);
}

void IdleStateMap::sendStateReplace(Property* property, const State& state)
{
    if (isOwnerThread())
        StateMap::sendStateReplace(property, state);
    else
        fill(ReplaceKind, property, state);
}

void IdleStateMap::sendStateModify(Property* property, const State& change)
{
    if (isOwnerThread())
        StateMap::sendStateModify(property, change);
    else
        fill(ModifyKind, property, change);
}

void IdleStateMap::sendStateDying(const std::string& path)
{
    if (isOwnerThread())
        StateMap::removeProperty(path);
    else
        m_deferred.Produce(boost::function<void()>([this, path] { removeProperty(path); }));
}

void IdleStateMap::removeProperty(std::string path)
{
    if (isOwnerThread())
        StateMap::removeProperty(std::move(path));
    else
        m_deferred.Produce(boost::function<void()>([this, path] { removeProperty(path); }));
}

void IdleStateMap::idle()
{
    if (!isOwnerThread()) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Called on a thread that does not own the map";
        return;
    }
    boost::function<void()> call;
    while (m_deferred.Consume(call)) {
        if (call)
            call();
    }
    call.clear();
    processChanges();
}

void IdleStateMap::processChanges()
{
    const int dropped = m_dropped.exchange(0, std::memory_order_relaxed);
    if (dropped > 0)
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Messages from other threads lost, ring full:" << dropped;

    // At most one ring's worth per call, so that producers that never pause
    // cannot keep the owner thread here.
    int kind = 0;
    State state;
    zem::refptr<Property> property;
    for (uint32_t n = 0; n < RingSlots && _takeRecord(kind, state, property); ++n) {
        if (property) {
            switch (kind) {
            case InfoKind: StateMap::sendStateInfo(property.get(), state); break;
            case ReplaceKind: StateMap::sendStateReplace(property.get(), state); break;
            case ModifyKind: StateMap::sendStateModify(property.get(), state); break;
            default: break;
            }
        }
        state = State();
        property.reset();
    }
}
