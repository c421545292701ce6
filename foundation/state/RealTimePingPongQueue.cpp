#include "foundation/state/RealTimePingPongQueue.h"

#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

/** One message in a ring block: the header, then the path's bytes. */
struct RealTimePingPongQueue::Header
{
    std::int32_t kind;
    std::uint32_t pathLength;
    State state;
};

namespace {

/** Blocks are whole multiples of the header's alignment, so every block
    starts aligned in the (allocator-aligned) area. */
constexpr std::size_t blockSize(std::size_t pathLength, std::size_t header, std::size_t align)
{
    return (header + pathLength + align - 1) / align * align;
}

} // namespace

RealTimePingPongQueue::RealTimePingPongQueue(StateMap* map)
    : PingPongQueue(map)
    , m_ring(RingSlots, RingBytes)
{
}

RealTimePingPongQueue::~RealTimePingPongQueue()
{
    int kind = 0;
    std::string path;
    State state;
    while (_consume(kind, path, state)) {}
}

void RealTimePingPongQueue::_produce(int kind, const char* path, const State& state)
{
    const std::size_t pathLength = path != nullptr ? std::strlen(path) : 0;
    const std::size_t size = blockSize(pathLength, sizeof(Header), alignof(Header));
    unsigned long slot = 0;
    char* block = nullptr;
    if (size <= RingBytes) {
        try {
            block = m_ring.requestBuffer(size, slot);
        } catch (const std::bad_alloc&) {
            block = nullptr; // no room left in the area
        }
    }
    if (block == nullptr) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Copying the State only counts its payload: nothing is allocated here.
    new (block) Header {kind, std::uint32_t(pathLength), state};
    if (pathLength > 0)
        std::memcpy(block + sizeof(Header), path, pathLength);
    m_ring.publish(slot);
}

bool RealTimePingPongQueue::_consume(int& kind, std::string& path, State& state)
{
    const int dropped = m_dropped.exchange(0, std::memory_order_relaxed);
    if (dropped > 0)
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Real-time messages lost, queue full:" << dropped;
    return m_ring.consumeNext([&](char* data, uint32_t size) {
        Header* header = reinterpret_cast<Header*>(data);
        if (size >= sizeof(Header) && sizeof(Header) + header->pathLength <= size) {
            kind = header->kind;
            path.assign(data + sizeof(Header), header->pathLength);
            state = std::move(header->state);
        } else {
            kind = -1;
        }
        header->~Header();
    });
}
