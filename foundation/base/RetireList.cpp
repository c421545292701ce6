#include "foundation/base/RetireList.h"

#include "foundation/thread/RealTimeThread.h"

#include <atomic>

namespace zem {

namespace {
// Constant-initialised, so objects retired during static initialisation or
// destruction still find it.
std::atomic<RetireLink*> g_retired {nullptr};
// Constant-initialised and trivial, like the real-time mark.
thread_local int t_deferredDeletions = 0;
} // namespace

void RetireList::retire(RetireLink* link, RetireLink::Dispose dispose) noexcept
{
    link->retiredDispose = dispose;
    RetireLink* head = g_retired.load(std::memory_order_relaxed);
    do {
        link->retiredNext = head;
    } while (!g_retired.compare_exchange_weak(head, link, std::memory_order_release, std::memory_order_relaxed));
}

std::size_t RetireList::releaseRetired()
{
    if (thread::RealTimeThread::isCurrent() || DeferredDeletionScope::isCurrent())
        return 0;
    // Only whole chains are taken, so a pushing thread can never see a link reused under it.
    RetireLink* chain = g_retired.exchange(nullptr, std::memory_order_acquire);
    RetireLink* oldestFirst = nullptr;
    while (chain != nullptr) {
        RetireLink* next = chain->retiredNext;
        chain->retiredNext = oldestFirst;
        oldestFirst = chain;
        chain = next;
    }
    std::size_t released = 0;
    while (oldestFirst != nullptr) {
        RetireLink* link = oldestFirst;
        oldestFirst = link->retiredNext;
        link->retiredDispose(link);
        ++released;
    }
    return released;
}

DeferredDeletionScope::DeferredDeletionScope() noexcept
{
    ++t_deferredDeletions;
}

DeferredDeletionScope::~DeferredDeletionScope()
{
    --t_deferredDeletions;
}

bool DeferredDeletionScope::isCurrent() noexcept
{
    return t_deferredDeletions > 0;
}

bool RetireList::isEmpty() noexcept
{
    return g_retired.load(std::memory_order_acquire) == nullptr;
}

} // namespace zem
