/*
 * Passes a property's change notices on to the wrapper's own thread and answers reads straight
 * from the property. An observer call goes through onOwnThread(), which runs the work at once or
 * queues it under the slot's pending flag. The getters keep no copy, so a late signal still leads
 * to the current value.
 */
#include "app/qml/QObjProperty.h"

#include "foundation/base/FatalError.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

QObjProperty::QObjProperty()
{
    Pellor::fatalError(QCoreApplication::translate("FatalWarning", "FATAL ERROR!!!"));
}

QObjProperty::QObjProperty(Property* property, QObject* parent)
    : QObject(parent)
    , m_property(property)
{
    if (m_property)
        m_property->addObserver(this);
}

QObjProperty::~QObjProperty()
{
    if (m_property)
        m_property->removeObserver(this);
}

void QObjProperty::translatorChanged(Property*, Translator*)
{
    // The empty argument list picks the signal, not this observer overload.
    onOwnThread(0, [this] { emit translatorChanged(); });
}

QString QObjProperty::path() const
{
    return m_property ? QString::fromStdString(m_property->path()) : QString();
}

Translator* QObjProperty::translator() const
{
    return m_property ? m_property->translator() : nullptr;
}

int QObjProperty::translatorType() const
{
    return m_property ? int(m_property->state().type()) : -1;
}

void QObjProperty::onOwnThread(int slot, std::function<void()> work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // Test and set in one step, so two threads cannot both queue the slot.
    if (m_pending[slot].exchange(true))
        return;
    // Queued to this object: the call is dropped should the wrapper be gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, slot, work = std::move(work)] {
            // Cleared before the read, so a change arriving during it queues another.
            m_pending[slot] = false;
            work();
        },
        Qt::QueuedConnection);
}
