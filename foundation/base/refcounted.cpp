#include "foundation/base/refcounted.h"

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

} // namespace

refcounted::refcounted(bool warnIfNotIdleThread)
    : m_sign(newSign(this))
{
    if (!warnIfNotIdleThread)
        return;
    // The idle thread is the one running the Qt event loop: the application object's.
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread())
        qDebug() << Q_FUNC_INFO << "!!!! Recounted created from non idle thread!"
                 << typeid(refcounted*).name();
}

refcounted::refcounted(const refcounted&)
    : Irefcounted(), m_sign(newSign(this))
{
}

refcounted::~refcounted()
{
    LifeSign* sign = m_sign.get();
    std::int32_t expected = 1;
    sign->alive.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    sign->object.store(nullptr, std::memory_order_release);
    // m_sign's destructor drops the object's hold on the sign.
}

void refcounted::addRef()
{
    m_count.fetch_add(1, std::memory_order_relaxed);
}

void refcounted::release()
{
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

LifeSign* lifeSignOf(Irefcounted* object)
{
    auto* counted = dynamic_cast<refcounted*>(object);
    return counted != nullptr ? counted->lifeSign() : nullptr;
}

} // namespace zem
