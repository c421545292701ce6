// libFuzzer harness: the engine state file and effect presets (StateXML).
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/EffectPresetTarget.h"
#include "tests/fuzz/targets/StateXmlTarget.h"

namespace {

void seeds(const QString& folder)
{
    // The engine tree of the target with every type's value, as the program saves it.
    zem::refptr<StateMap> map = new PellorStateMap(new PellorTranslatorFactory);
    StateNode engine(nullptr, "Engine", map.get(), false);
    StateNode deck(&engine, "Deck1", map.get(), true);
    std::vector<zem::refptr<Property>> properties;
    for (int code = 0; code < fuzztargets::kValueTypeCount; ++code) {
        const std::string name = fuzztargets::stateXmlPropertyName(code);
        properties.push_back(engine.registerProperty(name, fuzztargets::initialStateFor(code), false, false, true));
        properties.push_back(deck.registerProperty(name, fuzztargets::initialStateFor(code), false, false, true));
    }
    StateSerializer(map.get()).saveToFile(folder + QStringLiteral("/engine.xml"), {QStringLiteral("/Engine/")},
                                          QStringLiteral("1.0.0"));
    fuzzharness::writeSeed(folder, QStringLiteral("small.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<StateXML rev=\"0.9\">\n"
                           "<subset name=\"Engine\" type=\"\">\n"
                           "<node name=\"Deck1\" type=\"Node\"><state name=\"P9\" type=\"9\" size=\"12\">"
                           "<![CDATA[AwAAAPj///8IAAAA]]></state></node>\n"
                           "<state name=\"P7\" type=\"7\" size=\"6\"><![CDATA[AGFiYwAA]]></state>\n"
                           "</subset>\n</StateXML>\n");

    // Effect rack presets: as a rack saves one, and one with a slot the rack lacks.
    const QByteArray preset = fuzztargets::effectPresetSeed(fuzzharness::scratch());
    fuzzharness::writeSeed(folder, QStringLiteral("rack.efx"), preset);
    fuzzharness::writeSeed(folder, QStringLiteral("more-slots.efx"),
                           QByteArray(preset).replace("name=\"FX2\"", "name=\"FX7\""));
}

void run(const QByteArray& bytes)
{
    fuzztargets::runStateXml(bytes, fuzzharness::scratch());
    fuzztargets::runEffectPreset(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
