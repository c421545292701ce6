#pragma once
// Snapshots as the engine root builds them: the node "/Engine/Snapshots" holding the apply
// stacks, its "List", and the initial-state snapshot, which takes the live values and is
// applied while the node is still being built. On a bare map (SnapshotMapRig: the bound
// properties registered here, no engine) or on the real engine with deck controls, mixer
// channels, effect racks and slots and the master section (SnapshotEngineHarness).
#include "controls/mixer/MasterControl.h"
#include "controls/snapshots/Snapshot.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "controls/snapshots/SnapshotModule.h"
#include "controls/snapshots/SnapshotModuleStacks.h"
#include "engine/core/PellorTimer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/controls/support/EffectRackHarness.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controlstest {

// ---------------------------------------------------------------------------------------
// Paths and values

/** "/Engine/Deck<d+1>/Deck/<name>". */
inline std::string deckControlPath(int d, const char* name)
{
    return "/Engine/Deck" + std::to_string(d + 1) + "/Deck/" + name;
}

/** The controller face of the property at path; null while it has no value. */
inline ExternalControllerTranslator* controllerAt(StateMap* map, const std::string& path)
{
    return dynamic_cast<ExternalControllerTranslator*>(map->getProperty(path.c_str())->translator());
}

/** The normalized value at path; -1 when it has no controller face. */
inline float valueAt(StateMap* map, const std::string& path)
{
    ExternalControllerTranslator* t = controllerAt(map, path);
    return t != nullptr ? t->value() : -1.0f;
}

/** Writes a normalized value at path as a control does (change type 0). */
inline void setValueAt(StateMap* map, const std::string& path, float value)
{
    if (ExternalControllerTranslator* t = controllerAt(map, path))
        t->setValue(value, 0, 0);
}

/** The index of the string list at path; -1 when it is none. */
inline int indexAt(StateMap* map, const std::string& path)
{
    auto* t = dynamic_cast<StringListTranslator*>(map->getProperty(path.c_str())->translator());
    return t != nullptr ? t->currentIdx() : -1;
}

/** Every path a snapshot binds with NumFX numFx, in module order. */
inline std::vector<std::string> snapshotUnitPaths(int numFx)
{
    std::vector<std::string> paths;
    for (int d = 0; d < 4; ++d) {
        paths.push_back(deckControlPath(d, "Key"));
        paths.push_back(deckControlPath(d, "KeyTempoLock"));
        for (const char* name :
             {"EqHighKill", "EqMidKill", "EqLowKill", "EqHigh", "EqMid", "EqLow", "EqGain", "Volume"})
            paths.push_back(controls::mixerPropertyPath(d, name));
        for (int s = 0; s < numFx; ++s)
            for (const char* name : {"Effect", "Enable", "SendMode", "Mix", "ParamKnob", "ParamButtonState"})
                paths.push_back(controls::fxSlotPropertyPath(d, s, name));
    }
    for (const char* name : {"Crossfader", "CrossfaderCurve", "CrossfaderStyleSelect"})
        paths.push_back(std::string("/Engine/Master/") + name);
    return paths;
}

// ---------------------------------------------------------------------------------------
// Registration without the controls

inline State snapshotTestKnob(float value)
{
    return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 1.0f, -1.0f, "%.3f",
                                                         NormalizedFloatTranslator::Linear, 0);
}

inline State snapshotTestSwitch(bool on)
{
    return TwoStateTranslator::createInitialState(on, on, "Off", "On");
}

/** The properties a snapshot binds, of the kinds their owners give them (the key with its
    0.01-semitone step over -12 to 12, a 14-entry effect list, a 5-entry crossfader style
    list), at their owners' initial values. */
inline void registerSnapshotTargets(StateMap* map, int numFx)
{
    for (int d = 0; d < 4; ++d) {
        map->registerProperty(deckControlPath(d, "Key"),
                              NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.01f, "%.2f",
                                                                            NormalizedFloatTranslator::Linear, 0),
                              true);
        map->registerProperty(deckControlPath(d, "KeyTempoLock"), snapshotTestSwitch(false), true);
        for (const char* name : {"EqHighKill", "EqMidKill", "EqLowKill"})
            map->registerProperty(controls::mixerPropertyPath(d, name), snapshotTestSwitch(false), true);
        for (const char* name : {"EqHigh", "EqMid", "EqLow", "EqGain"})
            map->registerProperty(controls::mixerPropertyPath(d, name), snapshotTestKnob(0.5f), true);
        map->registerProperty(controls::mixerPropertyPath(d, "Volume"), snapshotTestKnob(1.0f), true);
        std::string effects;
        for (size_t e = 0; e < controls::kEffectNames.size(); ++e)
            effects += (e > 0 ? "," : "") + std::string(controls::kEffectNames[e]);
        for (int s = 0; s < numFx; ++s) {
            map->registerProperty(controls::fxSlotPropertyPath(d, s, "Effect"),
                                  StringListTranslator::createInitialState(0, 0, effects), true);
            for (const char* name : {"Enable", "SendMode", "ParamButtonState"})
                map->registerProperty(controls::fxSlotPropertyPath(d, s, name), snapshotTestSwitch(false), true);
            for (const char* name : {"Mix", "ParamKnob"})
                map->registerProperty(controls::fxSlotPropertyPath(d, s, name), snapshotTestKnob(0.0f), true);
        }
    }
    map->registerProperty("/Engine/Master/Crossfader", snapshotTestKnob(0.5f), true);
    map->registerProperty("/Engine/Master/CrossfaderCurve", snapshotTestKnob(0.5f), true);
    map->registerProperty("/Engine/Master/CrossfaderStyleSelect",
                          StringListTranslator::createInitialState(0, 0, "Standard,Filter,Duck,Cut,Morph"), true);
}

/** What a snapshot reads besides its bound properties: the slot count (none when numFx is
    negative), the learn target, "/Engine/Quit" and the effect racks' block switch. */
inline void registerSnapshotNeighbours(StateMap* map, int numFx)
{
    if (numFx >= 0)
        map->registerProperty("/Constants/NumFX", StringTranslator::createInitialState(std::to_string(numFx), false),
                              true);
    map->registerProperty(controls::kSnapshotLearnTargetPath, StringTranslator::createInitialState("", false), true);
    map->registerProperty(controls::kSnapshotQuitPath, snapshotTestSwitch(false), true);
    if (!map->propertyExists(controls::kBlockEffectUpdatesPath))
        map->registerProperty(controls::kBlockEffectUpdatesPath, snapshotTestSwitch(false), true);
}

// ---------------------------------------------------------------------------------------
// The snapshot node and its snapshots

/**
    "/Engine/Snapshots" (the stacks), its "List" and the initial-state snapshot, made as
    the list control makes them: the initial state is created, initialised, takes the live
    values and is applied before construction ends, so its modules are the stacks' bottoms.
*/
class SnapshotRig
{
public:
    /** beforeApply sees the initial-state snapshot after it took the live values, before
        it is applied (a test switches some of its decks or groups off there). */
    SnapshotRig(StateMap* map, PellorTimer* timer, PellorNode* engineNode,
                const std::function<void(Snapshot*)>& beforeApply = {})
        : m_map(map)
        , m_timer(timer)
    {
        control = new SnapshotModuleStacks(engineNode, controls::kSnapshotsNodeId, map);
        engineNode->addChildNode(control.get());
        list = new PellorNode(control.get(), controls::kSnapshotListNodeId, map, nullptr);
        control->addChildNode(list.get());
        initial = new Snapshot(timer, control.get(), controls::kInitialStateSnapshotId, map, true, control.get());
        initial->init();
        initial->takeSnapShot();
        if (beforeApply)
            beforeApply(initial.get());
        initial->enableSnapshot();
        control->finishConstruction();
    }

    ~SnapshotRig()
    {
        // Applied snapshots are released first, as the list control does before deleting.
        for (auto& snapshot : snapshots)
            if (snapshot->isApplied())
                setSwitch(snapshot.get(), controls::kSnapshotActiveState, false);
        snapshots.clear();
        initial = nullptr;
        list = nullptr;
        control = nullptr;
    }

    SnapshotRig(const SnapshotRig&) = delete;
    SnapshotRig& operator=(const SnapshotRig&) = delete;

    /** A listed snapshot under "List", initialised: it stores the live values, with its
        decks and groups switched off. */
    Snapshot* addSnapshot(const std::string& name)
    {
        zem::refptr<Snapshot> snapshot(new Snapshot(m_timer, list.get(), name, m_map, false, control.get()));
        list->addChildNode(snapshot.get());
        snapshot->init();
        snapshots.push_back(snapshot);
        return snapshot.get();
    }

    /** Takes a snapshot out as the list control's delete does: released, its nodes gone,
        its last reference dropped. */
    void deleteSnapshot(Snapshot* snapshot)
    {
        setSwitch(snapshot, controls::kSnapshotActiveState, false);
        list->removeChild(snapshot);
        control->removeChild(snapshot);
        for (auto it = snapshots.begin(); it != snapshots.end(); ++it)
            if (it->get() == snapshot) {
                snapshots.erase(it);
                break;
            }
    }

    // ----- A snapshot's own properties

    static Property* property(Snapshot* snapshot, const std::string& name)
    {
        return snapshot->stateMap()->getProperty((snapshot->path() + "/" + name).c_str());
    }
    static TwoStateTranslator* switchOf(Snapshot* snapshot, const std::string& name)
    {
        return dynamic_cast<TwoStateTranslator*>(property(snapshot, name)->translator());
    }
    static void setSwitch(Snapshot* snapshot, const std::string& name, bool on)
    {
        switchOf(snapshot, name)->toggle(on);
    }
    static bool isOn(Snapshot* snapshot, const std::string& name)
    {
        TwoStateTranslator* t = switchOf(snapshot, name);
        return t != nullptr && t->state();
    }
    /** The status list of a group ("KeyState" ...). */
    static int status(Snapshot* snapshot, const std::string& name)
    {
        auto* t = dynamic_cast<StringListTranslator*>(property(snapshot, name)->translator());
        return t != nullptr ? t->currentIdx() : -1;
    }
    static void selectSource(Snapshot* snapshot, int d, int entry)
    {
        auto* t = dynamic_cast<StringListTranslator*>(
            property(snapshot, controls::kSnapshotDeckSourceStem + std::to_string(d + 1))->translator());
        t->setCurrentIdx(entry);
    }
    /** Switches groups and decks on (the others stay as they are). */
    static void enable(Snapshot* snapshot, const std::vector<std::string>& groupsAndDecks)
    {
        for (const std::string& name : groupsAndDecks)
            setSwitch(snapshot, name, true);
    }
    /** The apply button pressed or let go, as a skin or a controller does. */
    static void press(Snapshot* snapshot, bool down) { setSwitch(snapshot, controls::kSnapshotActive, down); }
    /** Pressed and let go. */
    static void click(Snapshot* snapshot)
    {
        press(snapshot, true);
        press(snapshot, false);
    }

    /** The stored value a snapshot holds for a bound path; -1 when it binds none. */
    static float stored(Snapshot* snapshot, const std::string& path)
    {
        for (const auto& module : snapshot->modules())
            for (size_t i = 0; i < module->units().size(); ++i)
                if (module->units()[i]->path() == path)
                    return module->storedValues()[i];
        return -1.0f;
    }
    static void setStored(Snapshot* snapshot, const std::string& path, float value)
    {
        for (const auto& module : snapshot->modules())
            for (size_t i = 0; i < module->units().size(); ++i)
                if (module->units()[i]->path() == path)
                    module->storedValues()[i] = value;
    }

    zem::refptr<SnapshotModuleStacks> control;
    zem::refptr<PellorNode> list;
    zem::refptr<Snapshot> initial;
    std::vector<zem::refptr<Snapshot>> snapshots;

private:
    StateMap* m_map;
    PellorTimer* m_timer;
};

/** A clock that never moves: the idle queue runs only when the test ticks. */
inline double stoppedSnapshotClock()
{
    return 0.0;
}

/** The snapshot node on a bare map: the bound properties registered as plain values, an
    engine clock that only the test ticks, no engine. */
class SnapshotMapRig
{
public:
    explicit SnapshotMapRig(int numFx = 5, const std::function<void(Snapshot*)>& beforeApply = {})
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , timer(new PellorTimer(map.get(), &stoppedSnapshotClock))
    {
        timer->setEngine(nullptr);
        timer->captureOwnerThreadId();
        registerSnapshotNeighbours(map.get(), numFx);
        registerSnapshotTargets(map.get(), numFx < 0 ? controls::kSnapshotDefaultNumFx : numFx);
        engineNode = new PellorNode(nullptr, "Engine", map.get(), nullptr);
        rig.reset(new SnapshotRig(map.get(), timer.get(), engineNode.get(), beforeApply));
    }

    ~SnapshotMapRig()
    {
        rig.reset();
        engineNode = nullptr;
        timer->process();
    }

    /** The engine root's idle tick: posted calls run. */
    void idle() { timer->process(); }

    zem::refptr<StateMap> map;
    zem::refptr<PellorTimer> timer;
    zem::refptr<PellorNode> engineNode;
    std::unique_ptr<SnapshotRig> rig;
};

/**
    The real engine with every control a snapshot reaches: deck controls, mixer channels,
    effect racks with numFx slots, the master section, then the snapshot node with its
    initial state, and only then the render device and the one notification round.
*/
class SnapshotEngineHarness
{
public:
    explicit SnapshotEngineHarness(int numFx = EffectRackHarness::builtInNumFx)
        : fx(4, false, {}, numFx)
        , h(fx.h)
    {
        registerSnapshotNeighbours(h.map.get(), -1);
        master = new MasterControl(h.engineNode.get(), h.listener.get(), h.map.get(), h.timer.get());
        h.engineNode->addChildNode(master.get());
        rig.reset(new SnapshotRig(h.map.get(), h.timer.get(), h.engineNode.get()));
        fx.complete();
    }

    ~SnapshotEngineHarness()
    {
        rig.reset();
        master = nullptr;
    }

    SnapshotEngineHarness(const SnapshotEngineHarness&) = delete;
    SnapshotEngineHarness& operator=(const SnapshotEngineHarness&) = delete;

    StateMap* map() { return h.map.get(); }

    EffectRackHarness fx;
    DeckControlHarness& h;
    zem::refptr<MasterControl> master;
    std::unique_ptr<SnapshotRig> rig;
};

} // namespace controlstest
