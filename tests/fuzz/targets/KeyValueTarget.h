#pragma once
// Fuzz target: a text key/value file read as the tuning constants and as a
// colour scheme, its values read back as numbers and texts, and the scheme
// written out again.
#include "foundation/files/SimpleLoader.h"
#include "foundation/files/SimpleWriter.h"
#include "foundation/files/StatePreferences.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/fuzz/targets/FuzzInput.h"
#include "tests/fuzz/targets/TranslatorExercise.h"

namespace fuzztargets {

/** What loading a key/value file ended with. */
struct KeyValueOutcome
{
    bool loaded = false;
    int colourKeys = 0;
    int schemeKeys = 0;
    bool saved = false;
};

inline KeyValueOutcome runKeyValue(const QByteArray& bytes, const QString& folder)
{
    KeyValueOutcome outcome;
    const QString fileName = folder + QStringLiteral("/Default.scheme");
    if (!writeFile(fileName, bytes))
        return outcome;
    zem::refptr<StateMap> map = new StateMap(new TranslatorFactory, nullptr, true);

    // The constants: keys are full paths, read through the preferences.
    outcome.loaded = SimpleLoader::load(fileName, map.get(), QString());
    StatePreferences constants(map.get(), "/Constants/");
    constants.intValue("NumFX", 4);
    constants.floatValue("WheelRampUpTime", 60.0f);
    constants.stringValue("Skin", "Default");

    // The scheme, loaded twice as the GUI does, then its child list of full paths.
    Property* colours = map->getProperty("/Temp/SchemeColours");
    SimpleLoader::loadAndList(fileName, map.get(), QString(), colours, QStringLiteral("#[0-9a-fA-F]{6,8}"));
    Property* listed = map->getProperty("/Temp/SchemeChildren");
    SimpleLoader::loadAndList(fileName, map.get(), QStringLiteral("/Scheme/"), listed, QStringLiteral(".*"));
    QStringList keys;
    if (auto* list = dynamic_cast<StringListTranslator*>(listed->translator()))
        keys = list->getQStringList();
    if (auto* list = dynamic_cast<StringListTranslator*>(colours->translator()))
        outcome.colourKeys = list->getQStringList().size();
    outcome.schemeKeys = keys.size();
    QStringList paths;
    for (const QString& key : keys)
        paths.append(QStringLiteral("/Scheme/") + key);
    map->getProperty("/Scheme/children")->replace(ChildListTranslator::createInitialState(paths), true);
    for (const QString& path : paths) {
        Property* property = map->getProperty(path.toUtf8().constData());
        readTranslator(property->translator());
    }
    outcome.saved = SimpleWriter::save(folder + QStringLiteral("/Saved.scheme"), map.get(), QStringLiteral("/Scheme/"));
    return outcome;
}

} // namespace fuzztargets
