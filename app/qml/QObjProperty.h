#pragma once
// QML's handle on one property of the tree: its translator, type and path.
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "foundation/translators/Translator.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

/**
    Wraps one property for the skins, which bind to its translator rather than to the
    property itself. The wrapper keeps the property alive and observes it for its whole life.

    The property tree tells observers on the thread that made the change; bindings must hear
    of it on the GUI thread, so a change made elsewhere reaches the wrapper's signals through
    a queued call (several changes before the GUI thread gets to it give one signal). The
    wrapper must be destroyed on its own thread, while no other thread changes its property.
*/
class QObjProperty : public QObject, public Property::Observer
{
    Q_OBJECT
    Q_PROPERTY(Translator* translator READ translator NOTIFY translatorChanged)
    Q_PROPERTY(int translatorType READ translatorType NOTIFY translatorChanged)
    Q_PROPERTY(QString path READ path NOTIFY translatorChanged)

public:
    /** Exists for the declarative engine only: a wrapper without property is a fatal misuse. */
    QObjProperty();
    /** Keeps and observes property (hearing its translator and value at once when it has them). */
    explicit QObjProperty(Property* property, QObject* parent = nullptr);
    ~QObjProperty() override;

    /** The wrapped property; null only after a fatal misuse. */
    Property* property() const { return m_property.get(); }

    void translatorChanged(Property* property, Translator* translator) override;

    /** The full path of the property, empty without one. */
    QString path() const;

public slots:
    /** The property's translator, null while its value has no known type. */
    Translator* translator() const;
    /** The type code of the property's value (7 text, 4 string list, 5 child list; -1 unset). */
    int translatorType() const;

signals:
    /** The property got or changed its translator. */
    void translatorChanged();

protected:
    /** Runs work now when called on the wrapper's thread, else queues it there. Work queued
        for the same slot (0 or 1) while earlier work of that slot waits is dropped: the
        waiting call reads the property afresh anyway. */
    void onOwnThread(int slot, std::function<void()> work);

private:
    zem::refptr<Property> m_property;
    std::atomic<bool> m_pending[2] {{false}, {false}};
};
