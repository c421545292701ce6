/*
 * Connects typed views to the property they show. Reads copy the value out of the property; writes
 * go to the property's map, as a whole replacement or as a change message, not straight into the
 * property. The link to the property is weak, so each access looks it up again and handles its
 * absence. Subclasses such as TimeTranslator emit their own signals first and then call
 * onStateChanged() here.
 */
#include "foundation/translators/Translator.h"

#include "foundation/base/FatalError.h"
#include "foundation/state/StateMap.h"
#include "foundation/base/FoundationLog.h"

#include <QCoreApplication>
#include <QtDebug>

Translator::Translator()
{
    Pellor::fatalError(QCoreApplication::translate("FatalWarning", "WARNING: A SURPRISINGLY FATAL ERROR OCCURRED"));
}

// The hook runs inside the base constructor, when the object is still a plain Translator, so it
// must not count on anything of the derived class.
Translator::Translator(Property* property)
    : m_property(property)
{
    // The reference count owns translators; a QML engine must never delete one.
    // The GUI library marks them so when QML is in the program.
    if (auto hook = creationHook.load(std::memory_order_acquire))
        hook(this);
}

std::atomic<Translator::CreationHook> Translator::creationHook {nullptr};

void Translator::setCreationHook(CreationHook hook)
{
    // Release pairs with the acquire in the constructor: a thread that sees the hook also sees
    // what was set up before it was installed. Translators made earlier are not visited again.
    creationHook.store(hook, std::memory_order_release);
}

Translator::~Translator() = default;

State Translator::propertyState() const
{
    zem::refptr<Property> property = m_property.get();
    if (!property) {
        Pellor::fatalError(
            QCoreApplication::translate("FatalWarning", "Translator::propertyState() TRANSLATOR WITHOUT PROPERTY!!!"));
        return State();
    }
    return property->state();
}

State Translator::modifyState(State current, const State&)
{
    return current;
}

void Translator::sendStateReplace(const State& state)
{
    // The strong references keep the property and its map alive until the call into the map has
    // returned.
    zem::refptr<Property> property = m_property.get();
    zem::refptr<StateMap> map = property ? property->map() : nullptr;
    if (!map) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "No property or map to send to, type" << state.type();
        return;
    }
    map->sendStateReplace(property.get(), state);
}

void Translator::sendStateModify(const State& change)
{
    zem::refptr<Property> property = m_property.get();
    zem::refptr<StateMap> map = property ? property->map() : nullptr;
    if (!map) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "No property or map to send to, type" << change.type();
        return;
    }
    map->sendStateModify(property.get(), change);
}

bool Translator::merge(const State&, State&)
{
    return false;
}

QString Translator::string()
{
    return QString();
}

void Translator::resetNonValueRelated() {}

void Translator::onStateChanged()
{
    Property* property = m_property.get();
    StateMap* map = property != nullptr ? property->map() : nullptr;
    // Only the generic stateChanged() depends on the map's wish; signals a subclass emitted before
    // calling here have already gone out.
    if (map != nullptr && map->notifyTranslatorsOnStateChange())
        emit stateChanged();
}

bool Translator::checkState(const State& state, int typeCode)
{
    if (state.type() == typeCode)
        return true;
    Pellor::fatalError(QCoreApplication::translate("FatalWarning", "Translator::checkState(): Wrong type"));
    qCDebug(lcFoundation) << Q_FUNC_INFO << "Wrong type" << state.type() << "expected" << typeCode;
    return false;
}

QString Translator::toString()
{
    // There is no type check, so a value of another type can be described too; a time code gives
    // type 20 and size 12.
    const State state = propertyState();
    return QString("State:\n\tType: %1\n\tSize: %2").arg(state.type()).arg(state.size());
}

QString Translator::valueOf()
{
    return toString();
}
