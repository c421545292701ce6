#pragma once
// Small translators, factories, observers, filters, readers and maps that the
// property-tree tests build their fixtures from.
#include "foundation/state/Property.h"
#include "foundation/state/State.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TranslatorFactory.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

/** Type code of the test's integer values, and its change message: "add n". */
constexpr int IntType = 9;
constexpr int AddChange = 1012;
/** Type code of the test's text values. */
constexpr int TextType = 7;

inline State intState(std::int32_t value)
{
    return State(IntType, 4, &value);
}

inline State textState(const char* text)
{
    return State(TextType, int(std::strlen(text)) + 1, text);
}

inline State addChange(std::int32_t delta)
{
    return State(AddChange, 4, &delta);
}

inline std::int32_t intOf(const State& state)
{
    std::int32_t value = 0;
    if (state.size() >= 4)
        std::memcpy(&value, state.data(), 4);
    return value;
}

inline QByteArray bytesOf(const State& state)
{
    return QByteArray(state.data(), state.size());
}

/** Folds "add n" changes into integer values. */
class IntTranslator : public Translator
{
public:
    explicit IntTranslator(Property* property)
        : Translator(property)
    {
    }
    State modifyState(State current, const State& change) override
    {
        if (change.type() != AddChange)
            return current;
        return intState(intOf(current) + intOf(change));
    }
    int stateChangedCalls = 0;
    void onStateChanged() override
    {
        ++stateChangedCalls;
        Translator::onStateChanged();
    }
};

/** The translator of text values; no changes of its own. */
class TextTranslator : public Translator
{
public:
    explicit TextTranslator(Property* property)
        : Translator(property)
    {
    }
};

/** Makes IntTranslator for code 9 and TextTranslator for code 7. */
class TestFactory : public TranslatorFactory
{
public:
    Translator* createTranslator(Property* property) override
    {
        switch (property->state().type()) {
        case IntType: return new IntTranslator(property);
        case TextType: return new TextTranslator(property);
        default: return nullptr;
        }
    }
};

/** Writes every notification it gets into a shared event log. */
class RecordingObserver : public Property::Observer
{
public:
    RecordingObserver(std::vector<std::string>* log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    void translatorChanged(Property* property, Translator* translator) override
    {
        const char* kind = translator == nullptr                   ? "null"
            : dynamic_cast<IntTranslator*>(translator) != nullptr  ? "Int"
            : dynamic_cast<TextTranslator*>(translator) != nullptr ? "Text"
                                                                   : "other";
        m_log->push_back(m_name + ":T:" + property->path() + ":" + kind);
        if (onTranslator)
            onTranslator(property);
    }
    void stateChanged(Property* property) override
    {
        m_log->push_back(m_name + ":S:" + property->path());
        if (onState)
            onState(property);
    }
    std::function<void(Property*)> onState;
    std::function<void(Property*)> onTranslator;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

/** Answers with a fixed verdict, or by a predicate, and records what it was asked. */
class TestFilter : public Property::Filter
{
public:
    explicit TestFilter(bool verdict = true)
        : verdict(verdict)
    {
    }
    bool checkStateOperation(StateChannel::MessageType type, const State& state) override
    {
        asked.push_back({type, state});
        return predicate ? predicate(type, state) : verdict;
    }
    struct Question
    {
        StateChannel::MessageType type;
        State state;
    };
    bool verdict;
    std::function<bool(StateChannel::MessageType, const State&)> predicate;
    std::vector<Question> asked;
};

/** A state reader over an in-memory table of saved values, keyed by path. */
class TableDeSerializer : public StateDeSerializer
{
public:
    explicit TableDeSerializer(StateMap* map)
        : m_map(map)
    {
    }
    bool parseState(const QString& path) override
    {
        asked.append(path);
        auto it = saved.constFind(path);
        if (it == saved.constEnd())
            return false;
        m_map->getProperty(path.toUtf8().constData())->replace(it.value(), false);
        return true;
    }
    QMap<QString, State> saved;
    QStringList asked;

private:
    StateMap* m_map;
};

/** A map that records what it sends to the other side. */
class RecordingMap : public StateMap
{
public:
    explicit RecordingMap(TranslatorFactory* factory, bool notifyTranslators = true,
                          PipeWriterInterface* writer = nullptr)
        : StateMap(factory, writer, notifyTranslators)
    {
    }
    struct Message
    {
        char kind; // 'I' info, 'R' replace, 'M' modify
        std::string path;
        State state;
    };
    void remoteStateInfo(const char* path, const State& state) override
    {
        sent.push_back({'I', path, state});
        StateMap::remoteStateInfo(path, state);
    }
    void remoteStateReplace(const char* path, const State& state) override
    {
        sent.push_back({'R', path, state});
        StateMap::remoteStateReplace(path, state);
    }
    void remoteStateModify(const char* path, const State& change) override
    {
        sent.push_back({'M', path, change});
        StateMap::remoteStateModify(path, change);
    }
    /** The sent messages except the filter-count bookkeeping. */
    std::vector<Message> valueMessages() const
    {
        std::vector<Message> out;
        for (const Message& m : sent)
            if (m.state.type() != 4001)
                out.push_back(m);
        return out;
    }
    std::vector<Message> sent;
};

} // namespace testsupport
