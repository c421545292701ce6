#include "foundation/thread/RealTimeThread.h"

namespace zem {
namespace thread {

namespace {
// Constant-initialised and trivial: no TLS constructor, nothing allocated on first use.
thread_local bool t_realTime = false;
} // namespace

void RealTimeThread::setCurrent(bool isRealTime) noexcept
{
    t_realTime = isRealTime;
}

bool RealTimeThread::isCurrent() noexcept
{
    return t_realTime;
}

RealTimeThread::Scope::Scope() noexcept
    : m_previous(t_realTime)
{
    t_realTime = true;
}

RealTimeThread::Scope::~Scope()
{
    t_realTime = m_previous;
}

} // namespace thread
} // namespace zem
