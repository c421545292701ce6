#pragma once
// Fuzz target: a mixer snapshot file as the snapshot list reads one: validated, read into
// a snapshot whose 163 units are bound to properties of their owners' kinds, applied and
// released (the stored values reach those properties), then written and read again.
#include "controls/effects/EffectConstants.h"
#include "controls/mixer/MixerConstants.h"
#include "controls/snapshots/Snapshot.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "controls/snapshots/SnapshotModule.h"
#include "controls/snapshots/SnapshotModuleStacks.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fuzztargets {

/** The slot count of the target's racks, as the built-in constants give it. */
constexpr int kSnapshotFileNumFx = 5;

/** What reading a snapshot file ended with. */
struct SnapshotFileOutcome
{
    bool valid = false;
    bool read = false;
    /** A valid file read and not flagged missing; every stored value finite; no switch
        but the group enables and deck buttons turned on; every bound value within its
        range after the apply; the release gave every value back; the rewritten file valid
        and read back to the same values. */
    bool consistent = true;
};

/** The properties a snapshot binds, as their owners register them. */
inline void registerSnapshotFileTargets(StateMap* map)
{
    auto knob = [map](const std::string& path, float value, float minimum, float maximum, float step) {
        map->registerProperty(path,
                              NormalizedFloatTranslator::createInitialState(
                                  value, value, minimum, maximum, step, "%.2f", NormalizedFloatTranslator::Linear, 0),
                              true);
    };
    auto button = [map](const std::string& path) {
        map->registerProperty(path, TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
    };
    std::string effects;
    for (size_t e = 0; e < controls::kEffectNames.size(); ++e)
        effects += (e > 0 ? "," : "") + std::string(controls::kEffectNames[e]);
    for (int d = 0; d < 4; ++d) {
        const std::string deck = "/Engine/Deck" + std::to_string(d + 1) + "/Deck/";
        knob(deck + "Key", 0.5f, -12.0f, 12.0f, 0.01f);
        button(deck + "KeyTempoLock");
        for (const char* name : {"EqHighKill", "EqMidKill", "EqLowKill"})
            button(controls::mixerPropertyPath(d, name));
        for (const char* name : {"EqHigh", "EqMid", "EqLow", "EqGain"})
            knob(controls::mixerPropertyPath(d, name), 0.5f, -26.0f, 6.0f, 0.1f);
        knob(controls::mixerPropertyPath(d, "Volume"), 1.0f, 0.0f, 1.0f, -1.0f);
        for (int s = 0; s < kSnapshotFileNumFx; ++s) {
            map->registerProperty(controls::fxSlotPropertyPath(d, s, "Effect"),
                                  StringListTranslator::createInitialState(0, 0, effects), true);
            for (const char* name : {"Enable", "SendMode", "ParamButtonState"})
                button(controls::fxSlotPropertyPath(d, s, name));
            for (const char* name : {"Mix", "ParamKnob"})
                knob(controls::fxSlotPropertyPath(d, s, name), 0.0f, 0.0f, 1.0f, -1.0f);
        }
    }
    knob("/Engine/Master/Crossfader", 0.5f, 0.0f, 1.0f, -1.0f);
    knob("/Engine/Master/CrossfaderCurve", 0.5f, 0.0f, 1.0f, -1.0f);
    map->registerProperty(
        "/Engine/Master/CrossfaderStyleSelect",
        StringListTranslator::createInitialState(0, 0, "Standard,High-Low,Mid,Morph,Morph Soft,Cut 1,Cut 2,Cut 3"),
        true);
    map->registerProperty("/Constants/NumFX",
                          StringTranslator::createInitialState(std::to_string(kSnapshotFileNumFx), false), true);
    map->registerProperty(controls::kBlockEffectUpdatesPath,
                          TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
}

/** The live value of every unit of snapshot, in module order. */
inline std::vector<float> snapshotFileLiveValues(Snapshot& snapshot)
{
    std::vector<float> values;
    for (const auto& module : snapshot.modules())
        for (const auto& unit : module->units())
            values.push_back(unit->value());
    return values;
}

/** The stored values of snapshot, in module order. */
inline std::vector<float> snapshotFileStoredValues(const Snapshot& snapshot)
{
    std::vector<float> values;
    for (const auto& module : snapshot.modules())
        values.insert(values.end(), module->storedValues().begin(), module->storedValues().end());
    return values;
}

/** Whether the switch name of snapshot is on. */
inline bool snapshotFileSwitch(StateMap* map, const Snapshot& snapshot, const std::string& name)
{
    const std::string path = const_cast<Snapshot&>(snapshot).path() + "/" + name;
    auto* button = dynamic_cast<TwoStateTranslator*>(map->getProperty(path.c_str())->translator());
    return button != nullptr && button->state();
}

inline void setSnapshotFileSwitch(StateMap* map, Snapshot& snapshot, const std::string& name, bool on)
{
    const std::string path = snapshot.path() + "/" + name;
    if (auto* button = dynamic_cast<TwoStateTranslator*>(map->getProperty(path.c_str())->translator()))
        button->toggle(on);
}

/** The map with the bound properties, "/Engine/Snapshots" and its applied initial state:
    made once and kept, since every input leaves them as it found them (a release gives
    every value back, and each input's snapshot takes its properties with it). */
struct SnapshotFileRig
{
    SnapshotFileRig()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        registerSnapshotFileTargets(map.get());
        engine = new PellorNode(nullptr, "Engine", map.get(), nullptr);
        control = new SnapshotModuleStacks(engine.get(), controls::kSnapshotsNodeId, map.get());
        initial =
            new Snapshot(nullptr, control.get(), controls::kInitialStateSnapshotId, map.get(), true, control.get());
        initial->init();
        initial->takeSnapShot();
        initial->enableSnapshot();
        control->finishConstruction();
    }

    zem::refptr<StateMap> map;
    zem::refptr<PellorNode> engine;
    zem::refptr<SnapshotModuleStacks> control;
    zem::refptr<Snapshot> initial;
};

/** The one rig of the process, never destroyed (nothing then depends on the order in
    which the program's statics go). */
inline SnapshotFileRig& snapshotFileRig()
{
    static SnapshotFileRig* rig = new SnapshotFileRig;
    return *rig;
}

/**
    Writes bytes to folder/snap1, validates and reads it into a fresh snapshot; when that
    was read, applies it to every deck and group and releases it, then writes it to
    folder/written and reads that back into it.
*/
inline SnapshotFileOutcome runSnapshotFile(const QByteArray& bytes, const QString& folder)
{
    SnapshotFileOutcome outcome;
    const QString fileName = folder + QStringLiteral("/snap1");
    if (!writeFile(fileName, bytes))
        return outcome;
    const QString version = QLatin1String(controls::kSnapshotFileVersion);
    SnapshotFileRig& rig = snapshotFileRig();
    StateMap* map = rig.map.get();

    zem::refptr<Snapshot> snapshot = new Snapshot(nullptr, rig.control.get(), "snap1", map, false, rig.control.get());
    snapshot->init();
    const std::vector<float> before = snapshotFileLiveValues(*snapshot);

    outcome.valid = Snapshot::validateFile(fileName, version);
    outcome.read = snapshot->readFromFile(fileName, version);
    for (const float value : snapshotFileStoredValues(*snapshot))
        outcome.consistent = outcome.consistent && std::isfinite(value);
    for (const char* name : {controls::kSnapshotActiveState, controls::kSnapshotActive, controls::kSnapshotLearn,
                             controls::kSnapshotLatch, controls::kSnapshotSwap})
        outcome.consistent = outcome.consistent && !snapshotFileSwitch(map, *snapshot, name);
    // A valid file is read; a file that was read is not flagged missing.
    outcome.consistent = outcome.consistent && (outcome.read || !outcome.valid)
        && !(outcome.read && snapshotFileSwitch(map, *snapshot, controls::kSnapshotFileMissing));

    if (!outcome.read)
        return outcome; // the stored values are still the live ones

    // Applied to every deck and group, the stored values reach the bound properties.
    for (const controls::SnapshotGroupNames& group : controls::kSnapshotGroups)
        setSnapshotFileSwitch(map, *snapshot, group.enable, true);
    for (const char* deck : controls::kSnapshotDeckButtons)
        setSnapshotFileSwitch(map, *snapshot, deck, true);
    setSnapshotFileSwitch(map, *snapshot, controls::kSnapshotActiveState, true);
    for (const float value : snapshotFileLiveValues(*snapshot))
        outcome.consistent = outcome.consistent && value >= 0.0f && value <= 1.0f;
    setSnapshotFileSwitch(map, *snapshot, controls::kSnapshotActiveState, false);
    outcome.consistent = outcome.consistent && snapshotFileLiveValues(*snapshot) == before;

    // What was read is written again and reads back to the same values.
    const QString written = folder + QStringLiteral("/written");
    const std::vector<float> original = snapshotFileStoredValues(*snapshot);
    outcome.consistent = outcome.consistent && snapshot->saveToFile(written, version)
        && Snapshot::validateFile(written, version) && snapshot->readFromFile(written, version);
    const std::vector<float> reread = snapshotFileStoredValues(*snapshot);
    for (size_t i = 0; i < original.size() && i < reread.size(); ++i)
        outcome.consistent =
            outcome.consistent && std::fabs(original[i] - reread[i]) <= 1e-5f * std::max(1.0f, std::fabs(original[i]));
    return outcome;
}

} // namespace fuzztargets
