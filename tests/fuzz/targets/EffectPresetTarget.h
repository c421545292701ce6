#pragma once
// Fuzz target: an ".efx" effect rack preset as a rack loads it: read and checked whole,
// then written into the rack's and its slots' properties through their translators.
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/base/PellorNode.h"
#include "controls/effects/FxControl.h"
#include "controls/effects/FxRackControl.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QFile>
#include <QString>

#include <array>
#include <vector>

namespace fuzztargets {

/** A deck's mixer channel node with its rack and two slots, without engine: the slots
    hear the loaded values but reach no engine. */
struct EffectPresetTree
{
    explicit EffectPresetTree(StateMap* map)
        : engine(new PellorNode(nullptr, "Engine", map, nullptr))
        , deck(new PellorNode(engine.get(), "Deck1", map, nullptr))
        , mixer(new PellorNode(deck.get(), "Mixer", map, nullptr))
        , rack(new FxRackControl(mixer.get(), 0, nullptr, map))
    {
        engine->addChildNode(deck.get());
        deck->addChildNode(mixer.get());
        mixer->addChildNode(rack.get());
        for (int s = 0; s < int(slotControls.size()); ++s) {
            slotControls[size_t(s)] = new FxControl(rack.get(), 0, s, nullptr, map, nullptr);
            rack->addChildNode(slotControls[size_t(s)].get());
        }
    }

    zem::refptr<PellorNode> engine;
    zem::refptr<PellorNode> deck;
    zem::refptr<PellorNode> mixer;
    zem::refptr<FxRackControl> rack;
    std::array<zem::refptr<FxControl>, 2> slotControls;
};

/** Seeds: a preset of the tree above with an effect in the first slot, as a rack saves it. */
inline QByteArray effectPresetSeed(const QString& folder)
{
    zem::refptr<StateMap> map = new PellorStateMap(new PellorTranslatorFactory);
    EffectPresetTree tree(map.get());
    const std::string slot = tree.slotControls[0]->path();
    if (auto* effect = dynamic_cast<StringListTranslator*>(map->getProperty((slot + "/Effect").c_str())->translator()))
        effect->setCurrentIdx(3);
    if (auto* mix = dynamic_cast<NormalizedFloatTranslator*>(map->getProperty((slot + "/Mix").c_str())->translator()))
        mix->setValue(0.25f, 0, 0);
    if (auto* label =
            dynamic_cast<StringTranslator*>(map->getProperty((slot + "/ParamKnobLabel").c_str())->translator()))
        label->setString(QStringLiteral("Freq"));
    if (auto* bypass = dynamic_cast<TwoStateTranslator*>(
            map->getProperty((tree.rack->path() + "/BypassFX").c_str())->translator()))
        bypass->toggle(true);
    const QString file = folder + QStringLiteral("/seed.efx");
    tree.rack->savePreset(file);
    QFile saved(file);
    return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
}

/** Loads bytes (written to folder/preset.efx) into the rack; whether they were taken. */
inline bool runEffectPreset(const QByteArray& bytes, const QString& folder)
{
    const QString file = folder + QStringLiteral("/preset.efx");
    if (!writeFile(file, bytes))
        return false;
    zem::refptr<StateMap> map = new PellorStateMap(new PellorTranslatorFactory);
    EffectPresetTree tree(map.get());
    const bool loaded = tree.rack->loadPreset(file);
    // What was loaded is saved again.
    tree.rack->savePreset(file);
    return loaded;
}

} // namespace fuzztargets
