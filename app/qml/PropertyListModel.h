#pragma once
// What the two list models of a property share: the wrapper QML points them at.
#include "app/qml/QObjProperty.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QPointer>
#include <QStringListModel>

#include <atomic>

/**
    A list model whose rows follow the property of a wrapper that QML assigns to it.

    The model borrows the wrapper (it never owns or deletes it) and observes the wrapper's
    property, which it keeps alive while it observes it even should the wrapper go first.
    Without a wrapper the rows stay as they are. Rows change on the model's thread only: a
    change made on another thread reaches the model through a queued call.
*/
class PropertyListModel : public QStringListModel, public Property::Observer
{
    Q_OBJECT
    Q_PROPERTY(QObjProperty* stateProperty READ stateProperty WRITE setStateProperty NOTIFY statePropertyChanged)

public:
    ~PropertyListModel() override;

    QObjProperty* stateProperty() const { return m_stateProperty.data(); }
    /** Observes wrapper's property in place of the current one; the same wrapper again does nothing. */
    void setStateProperty(QObjProperty* wrapper);

    void stateChanged(Property* property) override;

signals:
    void statePropertyChanged();

protected:
    explicit PropertyListModel(QObject* parent);

    /** Brings the rows up to date with the property's value; on the model's thread. */
    virtual void readRows(Property* property) = 0;

private:
    void release();

    QPointer<QObjProperty> m_stateProperty;
    zem::refptr<Property> m_observed;
    std::atomic<bool> m_pending {false};
};
