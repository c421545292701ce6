#pragma once
// Fuzz target: a StateXML file as the engine restores it at start-up, as an
// effect preset loads it below a prefix, and as a stream reader takes its
// states; what was restored is read back and written again.
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/state/StateNode.h"
#include "tests/fuzz/targets/FuzzInput.h"
#include "tests/fuzz/targets/TranslatorExercise.h"
#include "tests/fuzz/targets/TranslatorStates.h"

#include <QDomDocument>
#include <QXmlStreamReader>

namespace fuzztargets {

/** What a restore ended with. */
struct StateXmlOutcome
{
    bool attached = false;
    bool nodeRestored = false;
    bool presetLoaded = false;
    int streamStates = 0;
};

/** The names the engine tree of the target registers, one per translator type. */
inline std::string stateXmlPropertyName(int code)
{
    return "P" + std::to_string(code);
}

/**
    Restores bytes (written to folder/PellorEngineState.xml) into a tree
    "/Engine" with a child node "Deck1", both holding one listed property of
    every translator type; then loads the element "Engine" of the same text
    below "/Copy/" and passes every "state" element to the stream reader.
*/
inline StateXmlOutcome runStateXml(const QByteArray& bytes, const QString& folder)
{
    StateXmlOutcome outcome;
    const QString fileName = folder + QStringLiteral("/PellorEngineState.xml");
    if (!writeFile(fileName, bytes))
        return outcome;

    zem::refptr<StateMap> map = new PellorStateMap(new PellorTranslatorFactory);
    {
        StateNode engine(nullptr, "Engine", map.get(), false);
        StateNode deck(&engine, "Deck1", map.get(), true);
        zem::refptr<StateDeSerializer> reader =
            new StateDeSerializer(fileName, map.get(), QStringLiteral("1.0.0"), QString(), QString(), false);
        outcome.attached = map->stateDeSerializer() == reader.get();
        std::vector<zem::refptr<Property>> properties;
        for (int code = 0; code < kValueTypeCount; ++code) {
            const std::string name = stateXmlPropertyName(code);
            properties.push_back(engine.registerProperty(name, initialStateFor(code), false, false, true));
            properties.push_back(deck.registerProperty(name, initialStateFor(code), false, false, true));
        }
        if (outcome.attached)
            outcome.nodeRestored = engine.restoreFromState(true, nullptr);
        map->setStateDeSerializer(nullptr);
        map->updateObservers();
        for (const zem::refptr<Property>& property : properties)
            readTranslator(property->translator());

        QString written;
        StateSerializer(map.get()).saveToString(written, QStringLiteral("/Engine/"));
    }

    // An effect preset: the element "Engine" of the text below another prefix.
    zem::refptr<StateDeSerializer> loader = new StateDeSerializer(QDomDocument(), map.get(), QStringLiteral("/"));
    map->setStateDeSerializer(nullptr);
    outcome.presetLoaded =
        loader->loadFromString(QString::fromUtf8(bytes), QStringLiteral("Engine"), QStringLiteral("/Copy/"));
    QString copied;
    StateSerializer(map.get()).saveToString(copied, QStringLiteral("/Copy/"));

    QXmlStreamReader stream(bytes);
    for (int elements = 0; elements < 4096 && !stream.atEnd(); ++elements) {
        if (stream.readNext() == QXmlStreamReader::StartElement && stream.name() == QLatin1String("state")
            && StateDeSerializer::parseStateFromReader(map.get(), &stream, QStringLiteral("/Stream/")))
            ++outcome.streamStates;
    }
    return outcome;
}

} // namespace fuzztargets
