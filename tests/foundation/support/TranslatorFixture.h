#pragma once
// A map with the base factory for tests of the typed translators: properties
// are created holding a given State and the factory picks their translator.
#include "foundation/base/FatalError.h"
#include "tests/foundation/support/StateTestSupport.h"
#include "foundation/state/Property.h"
#include "foundation/state/State.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TranslatorFactory.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace translatortest {

/** The line a translator logs when a value is too short for its layout. */
constexpr const char* ShortValue = "Value shorter than its layout";
/** The line modifyState logs when a change message is too short for its code. */
constexpr const char* ShortMessage = "Change message shorter than its layout";

/** Keeps fatal reports from ending the process while a test checks a refusal path. */
class FatalErrorsRefused
{
public:
    FatalErrorsRefused()
        : m_previous(Pellor::setFatalErrorsAbort(false))
    {
    }
    ~FatalErrorsRefused() { Pellor::setFatalErrorsAbort(m_previous); }
    FatalErrorsRefused(const FatalErrorsRefused&) = delete;
    FatalErrorsRefused& operator=(const FatalErrorsRefused&) = delete;

private:
    bool m_previous;
};

/** Counts the state changes of the properties it observes. */
class CountingObserver : public Property::Observer
{
public:
    void stateChanged(Property*) override { ++changes; }
    int changes = 0;
};

/** The bytes of a State's payload. */
inline QByteArray bytesOf(const State& state)
{
    return QByteArray(state.data(), state.size());
}

/** A field copied out of a payload byte-wise. */
template <typename T>
T fieldOf(const State& state, int offset)
{
    T value {};
    std::memcpy(&value, state.data() + offset, sizeof value);
    return value;
}

/** Little-endian bytes of v, as a payload holds it. */
template <typename T>
QByteArray le(T v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), int(sizeof v));
}

/** A State whose payload is the given bytes. */
inline State stateOf(int type, const QByteArray& bytes)
{
    return State(type, bytes.size(), bytes.constData());
}

/** Reads a Qt property the way QML does (Translator::property() hides QObject's). */
inline QVariant qmlRead(const QObject* object, const char* name)
{
    return object->QObject::property(name);
}

/** Writes a Qt property the way QML does; false when it is read-only. */
inline bool qmlWrite(QObject* object, const char* name, const QVariant& value)
{
    return object->setProperty(name, value);
}

/** Records the names of the signals a translator emits, in order. */
class SignalLog
{
public:
    /** Connects signal (a pointer to member) under name. */
    template <typename Object, typename Signal>
    void watch(Object* object, Signal signal, const QString& name)
    {
        QObject::connect(object, signal, [this, name] { names.append(name); });
    }
    QStringList names;
};

/**
    Base of the translator test fixtures: a map with the base factory and
    translator notification on. hold() puts a State into a fresh property.
*/
class TranslatorFixture : public ::testing::Test
{
protected:
    TranslatorFixture()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
    }

    /** A new property holding state (its translator made by the factory). */
    Property* hold(const State& state)
    {
        Property* property = map->getProperty(("/Test/" + std::to_string(++m_count)).c_str());
        property->replace(state, false);
        return property;
    }

    /** The property's translator as T, or null. */
    template <typename T>
    static T* translatorOf(Property* property)
    {
        return dynamic_cast<T*>(property->translator());
    }

    /** A new property holding state, its translator as T (a failure when the
        factory made another class); the property goes to *property if asked. */
    template <typename T>
    T* make(const State& state, Property** property = nullptr)
    {
        Property* held = hold(state);
        if (property != nullptr)
            *property = held;
        T* translator = translatorOf<T>(held);
        EXPECT_NE(translator, nullptr);
        return translator;
    }

    zem::refptr<StateMap> map;

private:
    int m_count = 0;
};

/**
    Base of the tests that read the messages a translator sends: a recording
    map with the base factory. hold() puts a State into a fresh property (or
    the one at path) and forgets what was sent so far.
*/
template <typename T>
class RecordingTranslatorFixture : public ::testing::Test
{
protected:
    explicit RecordingTranslatorFixture(const char* prefix)
        : map(new testsupport::RecordingMap(new TranslatorFactory))
        , m_prefix(prefix)
    {
    }

    T* hold(const State& state, const char* path = nullptr)
    {
        property = map->getProperty(path != nullptr ? path : (m_prefix + std::to_string(++m_count)).c_str());
        property->replace(state, false);
        map->sent.clear();
        return dynamic_cast<T*>(property->translator());
    }

    /** The messages of one kind ('M' modify, 'I' info) sent since hold(). */
    std::vector<State> sent(char kind) const
    {
        std::vector<State> out;
        for (const auto& message : map->valueMessages())
            if (message.kind == kind)
                out.push_back(message.state);
        return out;
    }

    /** The change messages sent since hold(). */
    std::vector<State> modifies() const { return sent('M'); }

    State value() const { return property->state(); }

    zem::refptr<testsupport::RecordingMap> map;
    Property* property = nullptr;

private:
    std::string m_prefix;
    int m_count = 0;
};

} // namespace translatortest
