#include "app/qml/PropertyListModel.h"

#include <QMetaObject>
#include <QThread>

PropertyListModel::PropertyListModel(QObject* parent)
    : QStringListModel(parent)
{
}

PropertyListModel::~PropertyListModel()
{
    release();
}

void PropertyListModel::release()
{
    if (m_observed) {
        zem::refptr<Property> observed = std::move(m_observed);
        observed->removeObserver(this);
    }
}

void PropertyListModel::setStateProperty(QObjProperty* wrapper)
{
    if (wrapper == m_stateProperty.data())
        return;
    release();
    m_stateProperty = wrapper;
    if (wrapper != nullptr && wrapper->property() != nullptr) {
        m_observed = wrapper->property();
        // Tells the model the property's value at once when it has one.
        m_observed->addObserver(this);
    }
    emit statePropertyChanged();
}

void PropertyListModel::stateChanged(Property* property)
{
    if (QThread::currentThread() == thread()) {
        if (property == m_observed.get())
            readRows(property);
        return;
    }
    if (m_pending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            // The model may have moved to another property meanwhile: read the one it observes now.
            if (m_observed)
                readRows(m_observed.get());
        },
        Qt::QueuedConnection);
}
