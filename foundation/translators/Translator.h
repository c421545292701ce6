#pragma once
#include "foundation/state/Property.h"
#include "foundation/state/State.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/weakptr.h"

#include <QObject>
#include <atomic>
#include <QString>

/**
    The typed, QML-facing view of one property.

    Each class reads the property's State as values of one type, builds the
    change messages that alter it and folds those messages into a new value.
    The property holds its translator strongly; the translator observes its
    property weakly and never keeps it alive.
*/
class Translator : public QObject, public zem::refcounted
{
    Q_OBJECT

public:
    /** Exists for registration with the declarative engine only: a translator
        without property is a fatal misuse. */
    Translator();
    /** Binds the translator to property. */
    explicit Translator(Property* property);
    ~Translator() override;

    /** Called with every new translator; the GUI library installs one that
        keeps translators out of QML's ownership. */
    using CreationHook = void (*)(QObject*);
    static void setCreationHook(CreationHook hook);

    /** A copy of the property's value; a fatal misuse (and the unset State)
        when the property is gone. */
    State propertyState() const;
    /** The translated property, or null once it is gone. */
    Property* property() const { return m_property.get(); }

    /** Folds change into current and returns the new value; the base returns
        current unchanged. */
    virtual State modifyState(State current, const State& change);
    /** Sends a complete new value through the property's map; nothing happens
        when the property or its map is gone. */
    virtual void sendStateReplace(const State& state);
    /** Sends a change message through the property's map; nothing happens
        when the property or its map is gone. */
    virtual void sendStateModify(const State& change);
    /** True when the earlier of two queued messages may be dropped because the
        later one contains it; the base never merges. */
    virtual bool merge(const State& earlier, State& later);
    /** The value as display text; the base gives the empty text. */
    virtual QString string();
    /** Clears what must not survive a restore (flashing, soft take-over and
        the like); the base has nothing to clear. */
    virtual void resetNonValueRelated();
    /** Called after the observers of a state change when the map asks for
        translator notification; emits stateChanged(). */
    virtual void onStateChanged();

    /** The type check of typed access: true when state has typeCode. On a
        mismatch reports the misuse and returns false, and the caller gives its
        neutral result without reading the payload. */
    static bool checkState(const State& state, int typeCode);

public slots:
    /** "State:\n\tType: <type>\n\tSize: <size>" of the current value. */
    QString toString();
    /** The same text as toString(). */
    QString valueOf();

signals:
    /** The property's value changed. */
    void stateChanged();

private:
    zem::weakptr<Property> m_property;

private:
    static std::atomic<CreationHook> creationHook;
};
