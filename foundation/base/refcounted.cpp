#include "foundation/base/refcounted.h"

#include "foundation/thread/RealTimeThread.h"
#include "foundation/base/FoundationLog.h"

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>

#include <typeinfo>

namespace zem {

namespace {

LifeSign* newSign(refcounted* owner)
{
    auto* sign = new LifeSign;
    sign->object.store(owner, std::memory_order_relaxed);
    return sign;
}

void markDead(LifeSign* sign)
{
    std::int32_t expected = 1;
    sign->alive.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

void disposeSign(RetireLink* link) noexcept
{
    delete static_cast<LifeSign*>(link);
}

} // namespace

refcounted::refcounted(bool warnIfNotIdleThread)
    : m_sign(newSign(this))
{
    if (!warnIfNotIdleThread)
        return;
    // The idle thread is the one running the Qt event loop: the application object's.
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread())
        qCDebug(lcFoundation) << Q_FUNC_INFO << "!!!! Recounted created from non idle thread!"
                              << typeid(refcounted*).name();
}

refcounted::refcounted(const refcounted&)
    : Irefcounted()
    , RetireLink()
    , m_sign(newSign(this))
{
}

refcounted::~refcounted()
{
    LifeSign* sign = m_sign.get();
    markDead(sign);
    sign->object.store(nullptr, std::memory_order_release);
    // m_sign's destructor drops the object's hold on the sign.
}

void refcounted::addRef()
{
    m_count.fetch_add(1, std::memory_order_relaxed);
}

void refcounted::release()
{
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (!thread::RealTimeThread::isCurrent() && !DeferredDeletionScope::isCurrent()) {
        delete this;
        return;
    }
    // Dead from now on for its weak pointers, as if deleted; a weak pointer
    // cannot hand the object out again while it waits to be freed.
    markDead(m_sign.get());
    RetireList::retire(this, &refcounted::disposeRetired);
}

void refcounted::disposeRetired(RetireLink* link) noexcept
{
    delete static_cast<refcounted*>(link);
}

void releaseLifeSign(LifeSign* sign) noexcept
{
    if (thread::RealTimeThread::isCurrent())
        RetireList::retire(sign, &disposeSign);
    else
        delete sign;
}

LifeSign* lifeSignOf(Irefcounted* object)
{
    auto* counted = dynamic_cast<refcounted*>(object);
    return counted != nullptr ? counted->lifeSign() : nullptr;
}

} // namespace zem
