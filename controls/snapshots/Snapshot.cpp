/*
 * Turns a snapshot's switches into changes of what its module groups apply. The constructor
 * registers the properties, and init() then builds the groups, the modules with their units, and
 * the wiring that tells each module whose stored values to use. A press of "Active" only sets
 * "ActiveState"; the change of "ActiveState" comes back through stateChanged(), and that second
 * step activates or deactivates the groups. Deck buttons, "Swap" and the deck-source lists never
 * apply anything directly here: they only re-point the value sources. The learn and quit
 * properties come from the shared state map and are observed alongside the snapshot's own.
 */
#include "controls/snapshots/Snapshot.h"

#include "controls/base/ControlStates.h"
#include "controls/base/ControlsLog.h"
#include "controls/effects/EffectConstants.h"
#include "controls/mixer/MixerConstants.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "controls/snapshots/SnapshotModule.h"
#include "controls/snapshots/SnapshotModuleStacks.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/FatalError.h"
#include "foundation/files/StatePreferences.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace {

using namespace controls;

// Without an application object there is no main thread to compare with, so the caller counts as
// being on it and a press is handled at once instead of being queued.
bool snapshotOnMainThread()
{
    QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

State snapshotLatchSwitch(bool on)
{
    // The enable buttons and "Swap" read like "Latch".
    return twoState(on, "Latch Off", "Latch On");
}

/** "/Engine/Deck<deck + 1>/Deck/<name>": the deck control's key and key-tempo lock. */
std::string snapshotDeckPath(int deck, const char* name)
{
    return "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/" + name;
}

} // namespace

// Registers and observes everything but builds no groups or modules; until init() has run,
// enableSnapshot() and takeSnapShot() loop over empty lists. With a null map the learn target and
// quit references stay null, and the code that uses them tests for that.
Snapshot::Snapshot(PellorTimer* timer, zem::Node* parent, std::string name, StateMap* map, bool initialState,
                   SnapshotModuleStacks* control)
    : PellorNode(parent, std::move(name), map, nullptr)
    , m_timer(timer)
    , m_control(control)
    , m_initialState(initialState)
{
    qCDebug(lcControls) << "Created snapshot with path:" << QString::fromStdString(path());
    _registerProperties();
    if (map != nullptr) {
        m_learnTarget = map->getProperty(kSnapshotLearnTargetPath);
        m_learnTarget->addObserver(this);
        m_quit = map->getProperty(kSnapshotQuitPath);
        m_quit->addObserver(this);
    }
    // Up to here _activeStateChanged() ignores changes, so a notification arriving while the
    // properties are being registered cannot apply a half-built snapshot.
    m_constructing = false;
    // The qualified call bypasses any override of addChildNode. It lists the snapshot under the
    // control in addition to the parent given to the constructor, and belongsToControl() later
    // relies on this entry.
    if (SnapshotModuleStacks* owner = m_control.get())
        owner->StateNode::addChildNode(static_cast<zem::INode*>(this));
}

Snapshot::~Snapshot()
{
    // The control is held weakly and may already be gone, in which case there is no list to leave.
    if (SnapshotModuleStacks* owner = m_control.get()) {
        // Leaving a list clears the node's parent; a listed snapshot must still leave "List"
        // as it goes.
        zem::INode* parent = parentNode();
        // The parent was read before the removal because the removal clears it. It is put back
        // only when it is a node other than the control, such as "List"; a snapshot whose parent
        // is the control itself has really left its parent.
        if (owner->StateNode::removeChildNode(static_cast<zem::INode*>(this))
            && parent != static_cast<zem::INode*>(owner))
            setParentNode(parent);
    }
    // Groups go first, so they no longer exist by the time a module's destructor runs, although
    // each module was constructed with a pointer to its group.
    for (auto& group : m_groups)
        group.reset();
    for (auto& module : m_modules)
        module.reset();
    m_groups.clear();
    m_modules.clear();
    // The learn target and quit properties belong to the shared map and can outlive this node, so
    // it must stop observing them before it disappears.
    if (m_learnTarget)
        m_learnTarget->removeObserver(this);
    if (m_quit)
        m_quit->removeObserver(this);
}

// ---------------------------------------------------------------------------------------
// Construction

void Snapshot::_registerProperties()
{
    m_swap = registerProperty(kSnapshotSwap, snapshotLatchSwitch(false), kObserved, kUnforced, kListed);
    // The initial-state snapshot starts with all four decks on, other snapshots with all of them
    // off.
    for (int d = 0; d < kSnapshotDecks; ++d)
        m_deckButtons[size_t(d)] = registerProperty(kSnapshotDeckButtons[d], twoState(m_initialState, "Off", "On"),
                                                    kObserved, kUnforced, kListed);
    // Each list starts on its own deck: d = 0 registers "DeckSource1" at entry 1, "Deck A".
    // Turning "Swap" on with untouched lists therefore gives every deck its own stored values.
    for (int d = 0; d < kSnapshotDecks; ++d)
        m_deckSources[size_t(d)] =
            registerProperty(kSnapshotDeckSourceStem + std::to_string(d + 1),
                             StringListTranslator::createInitialState(d + 1, d + 1, kSnapshotDeckSourceEntries),
                             kObserved, kUnforced, kListed);
    m_fileName = registerProperty(kSnapshotFileName, StringTranslator::createInitialState(id(), false), kNotObserved,
                                  kForced, kListed);
    m_fileMissing = registerProperty(kSnapshotFileMissing, twoState(false, "File Found", "File Missing"), kObserved,
                                     kForced, kNotListed);
    m_activeState =
        registerProperty(kSnapshotActiveState, twoState(false, "Off", "On"), kObserved, kForced, kNotListed);
    m_name = registerProperty(kSnapshotName, StringTranslator::createInitialState(kSnapshotDefaultName, false),
                              kNotObserved, kUnforced, kListed);
    m_latch = registerProperty(kSnapshotLatch, snapshotLatchSwitch(false), kObserved, kUnforced, kListed);
    m_active = registerProperty(kSnapshotActive, holdAction("Off", "On"), kObserved, kForced, kListed);
    m_learn = registerProperty(kSnapshotLearn, twoState(false, "Idle", "Learn"), kObserved, kForced, kListed);

    // The children list, and with it the saved engine state, names the enable buttons in
    // this order: Key, FX, EqKills, EqKnobs, Crossfader, Volume, Gain. Kept in group order.
    static constexpr int registrationOrder[kSnapshotModuleKinds] = {0, 3, 1, 2, 6, 5, 4};
    // The loop value is the group index, not the position in the loop: the second pass has g = 3,
    // registers "FX" and stores it in slot 3, where kSnapshotGroups expects it.
    for (int g : registrationOrder)
        m_groupEnables[size_t(g)] = registerProperty(kSnapshotGroups[g].enable, snapshotLatchSwitch(m_initialState),
                                                     kObserved, kUnforced, kListed);
    for (int g : registrationOrder)
        m_groupStatus[size_t(g)] = registerProperty(
            kSnapshotGroups[g].status, StringListTranslator::createInitialState(0, 0, kSnapshotStatusEntries),
            kNotObserved, kForced, kNotListed);
}

void Snapshot::init()
{
    int numFx = StatePreferences(stateMap(), kConstantsPrefix).intValue(kNumFxConstant, kSnapshotDefaultNumFx);
    // Zero is accepted and gives effect modules without units. A value outside the range is
    // replaced by the default, not clamped: 33 becomes 4, not 32.
    if (numFx < 0 || numFx > kSnapshotMaxNumFx) {
        qCWarning(lcControls).noquote() << "Snapshot::init: \"/Constants/NumFX\" is" << numFx
                                        << "- not a slot count from 0 to" << kSnapshotMaxNumFx << "- using"
                                        << kSnapshotDefaultNumFx;
        numFx = kSnapshotDefaultNumFx;
    }
    if (m_control.get() == nullptr) {
        Pellor::fatalError(QStringLiteral("Snapshot::idle(): No SnapshotControl, no cookies"));
        return;
    }
    // Existing groups mean that init() has already run; a second call must not add another set of
    // modules.
    if (!m_groups.empty())
        return;
    // The groups must exist before _createModules(), which looks up each module's group by kind
    // and passes it to the module's constructor.
    for (int g = 0; g < kSnapshotModuleKinds; ++g)
        m_groups.emplace_back(new ModuleGroup(m_groupStatus[size_t(g)].get(), m_groupEnables[size_t(g)].get()));
    if (StateMap* map = stateMap())
        groupOfKind(kFxModule)->setProgressProperty(map->getProperty(kBlockEffectUpdatesPath));
    // Wiring comes last because _wireDeck() walks the modules of each group and skips a group that
    // has none.
    _createModules(numFx);
    _wireAllDecks();
}

// Group index and module kind are different numbers: kFxModule is 5 but sits at index 3, and
// kGainModule is 3 but sits at index 4. Always look a group up here rather than indexing m_groups
// with a kind. The size check makes the result null before init().
Snapshot::ModuleGroup* Snapshot::groupOfKind(int kind) const
{
    for (int g = 0; g < kSnapshotModuleKinds && size_t(g) < m_groups.size(); ++g)
        if (kSnapshotGroups[g].kind == kind)
            return m_groups[size_t(g)].get();
    return nullptr;
}

// Creates six modules for each of the four decks and one master module, 25 in all. The creation
// order becomes the module order and so the order of values in snapshot files; rearranging it
// changes how files line up with modules. Without a map nothing is created and the groups stay
// empty.
void Snapshot::_createModules(int numFx)
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    SnapshotModuleStacks* control = m_control.get();
    auto property = [map](const std::string& path) { return map->getProperty(path.c_str()); };
    // The new module is a raw pointer until addModule() takes ownership of it.
    auto newModule = [&](int kind, int deck) {
        return new Module(control, groupOfKind(kind), kind, deck, m_initialState);
    };
    using Knob = Module::ModuleUnit<NormalizedFloatTranslator>;
    using Switch = Module::ModuleUnit<TwoStateTranslator>;
    using List = Module::ModuleUnit<StringListTranslator>;

    // _wireDeck() picks a group's module by deck index, so the decks are created in ascending
    // order.
    for (int d = 0; d < kSnapshotDecks; ++d) {
        Module* key = newModule(kKeyModule, d);
        key->addUnit(new Knob(key, property(snapshotDeckPath(d, "Key"))));
        key->addUnit(new Switch(key, property(snapshotDeckPath(d, "KeyTempoLock"))));
        addModule(key);

        Module* kills = newModule(kEqKillsModule, d);
        for (const char* name : {"EqHighKill", "EqMidKill", "EqLowKill"})
            kills->addUnit(new Switch(kills, property(mixerPropertyPath(d, name))));
        addModule(kills);

        Module* knobs = newModule(kEqKnobsModule, d);
        for (const char* name : {"EqHigh", "EqMid", "EqLow"})
            knobs->addUnit(new Knob(knobs, property(mixerPropertyPath(d, name))));
        addModule(knobs);

        Module* gain = newModule(kGainModule, d);
        gain->addUnit(new Knob(gain, property(mixerPropertyPath(d, "EqGain"))));
        addModule(gain);

        Module* volume = newModule(kVolumeModule, d);
        volume->addUnit(new Knob(volume, property(mixerPropertyPath(d, "Volume"))));
        addModule(volume);

        Module* fx = newModule(kFxModule, d);
        // Each slot adds six units, so four slots give an effect module 24. With no slots the
        // module is still created, which keeps one effect module per deck.
        for (int s = 0; s < numFx; ++s) {
            fx->addUnit(new List(fx, property(fxSlotPropertyPath(d, s, "Effect"))));
            fx->addUnit(new Switch(fx, property(fxSlotPropertyPath(d, s, "Enable"))));
            fx->addUnit(new Switch(fx, property(fxSlotPropertyPath(d, s, "SendMode"))));
            fx->addUnit(new Knob(fx, property(fxSlotPropertyPath(d, s, "Mix"))));
            fx->addUnit(new Knob(fx, property(fxSlotPropertyPath(d, s, "ParamKnob"))));
            fx->addUnit(new Switch(fx, property(fxSlotPropertyPath(d, s, "ParamButtonState"))));
        }
        addModule(fx);
    }

    // Created once, with deck index 0, which leaves the crossfader group with the single module
    // that _wireDeck() treats specially.
    Module* master = newModule(kCrossfaderModule, 0);
    master->addUnit(new Knob(master, property("/Engine/Master/Crossfader")));
    master->addUnit(new Knob(master, property("/Engine/Master/CrossfaderCurve")));
    master->addUnit(
        new Module::ModuleUnit<ExternalControllerTranslator>(master, property("/Engine/Master/CrossfaderStyleSelect")));
    addModule(master);
}

// Takes ownership of the module; null is ignored.
void Snapshot::addModule(Module* module)
{
    if (module != nullptr)
        m_modules.emplace_back(module);
}

// With four effect slots a deck has 2 + 3 + 3 + 1 + 1 + 24 = 34 units, so four decks and the three
// master units make 139.
int Snapshot::unitCount() const
{
    int count = 0;
    for (const auto& module : m_modules)
        count += int(module->units().size());
    return count;
}

// ---------------------------------------------------------------------------------------
// Storing, applying, releasing

void Snapshot::takeSnapShot()
{
    // No enable button or deck button is consulted here, so values are also captured for groups
    // and decks that are switched off.
    for (const auto& module : m_modules)
        module->captureLiveValues();
}

// Does not set "ActiveState" itself. SnapshotControl calls it directly for the initial state, so
// isApplied() does not tell whether this has run.
void Snapshot::enableSnapshot()
{
    for (const auto& group : m_groups)
        group->activate();
}

void Snapshot::disableSnapshot()
{
    for (const auto& group : m_groups)
        group->deactivate();
}

bool Snapshot::isApplied() const
{
    return isOn(m_activeState);
}

// The children are fetched by id but compared by address, so a different node with the same id
// does not count as this snapshot.
bool Snapshot::belongsToControl() const
{
    SnapshotModuleStacks* owner = m_control.get();
    if (owner == nullptr)
        return false;
    const zem::INode* self = static_cast<const zem::INode*>(this);
    for (zem::INode* child : owner->childNodes(const_cast<Snapshot*>(this)->id()))
        if (child == self)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// Value sources

void Snapshot::_wireDeck(int deck)
{
    if (deck < 0 || deck >= kSnapshotDecks)
        return;
    for (const auto& group : m_groups) {
        const std::vector<Module*>& modules = group->modules();
        if (modules.empty())
            continue;
        // The test is on the number of modules, not on the kind, and it comes before the deck
        // settings are read, so neither "Swap" nor a deck button affects this group.
        if (modules.size() == 1) {
            // The crossfader: one module for all decks, always its own values.
            modules.front()->setValueSource(modules.front());
            continue;
        }
        Module* target = size_t(deck) < modules.size() ? modules[size_t(deck)] : modules.front();
        // A null source means that the deck receives nothing from this snapshot; an enabled deck
        // button points the module at itself.
        if (!m_swapMode) {
            target->setValueSource(isOn(m_deckButtons[size_t(deck)]) ? target : nullptr);
            continue;
        }
        // Entry n stands for deck n, so the index is one lower: with "DeckSource1" on entry 3,
        // "Deck C", the first deck's module takes its values from modules[2]. Entry 0 or a
        // property without a list translator gives no source.
        auto* source = translatorOf<StringListTranslator>(m_deckSources[size_t(deck)]);
        const int entry = source != nullptr ? source->currentIdx() : 0;
        if (entry <= 0)
            target->setValueSource(nullptr);
        else
            target->setValueSource(size_t(entry - 1) < modules.size() ? modules[size_t(entry - 1)] : modules.front());
    }
}

void Snapshot::_wireAllDecks()
{
    for (int d = 0; d < kSnapshotDecks; ++d)
        _wireDeck(d);
}

// Only the setting of the current mode counts. A deck button changed while swapping is not acted
// on here; _swapChanged() picks it up when it rewires all decks.
bool Snapshot::_deckSettingChanged(Property* property)
{
    for (int d = 0; d < kSnapshotDecks; ++d) {
        const bool mine =
            m_swapMode ? property == m_deckSources[size_t(d)].get() : property == m_deckButtons[size_t(d)].get();
        if (mine) {
            _wireDeck(d);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Property changes

void Snapshot::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    // This filter has to precede the comparisons below: _fileMissingChanged() switches the
    // editable flag of "Active", and such a change must not be read as a press or a release.
    if (auto* change = dynamic_cast<ExternalControllerTranslator*>(property->translator())) {
        // Editable and soft take-over flags, not values.
        const int type = change->lastChangeType();
        if (type == PayloadFields::EditableChanged || type == PayloadFields::ShowSoftChanged)
            return;
    }

    if (property == m_active.get()) {
        const bool pressed = isOn(m_active);
        // Without a timer there is no queue to hand the press to, so it is handled on the calling
        // thread.
        if (!snapshotOnMainThread() && m_timer) {
            // The press is decided where the GUI runs. The state travels with the call, so
            // a quick press and release from a controller are both heard; the counted
            // reference keeps the snapshot for the call, which does nothing once the
            // snapshot has left its control.
            zem::refptr<Snapshot> self(this);
            m_timer->scheduleCallForIdleThread([self, pressed] {
                if (self->belongsToControl())
                    self->_activeChanged(pressed);
            });
            return;
        }
        _activeChanged(pressed);
        return;
    }
    if (property == m_activeState.get()) {
        _activeStateChanged();
        return;
    }
    if (property == m_learn.get()) {
        _learnChanged();
        return;
    }
    // With no map this reference is null and cannot match, since a null property has already been
    // turned away above.
    if (property == m_learnTarget.get()) {
        _learnTargetChanged();
        return;
    }
    if (property == m_latch.get()) {
        _latchChanged();
        return;
    }
    if (property == m_fileMissing.get()) {
        _fileMissingChanged();
        return;
    }
    if (property == m_swap.get()) {
        _swapChanged();
        return;
    }
    if (property == m_quit.get()) {
        _quitChanged();
        return;
    }
    // What remains is a deck setting or a property the snapshot does not act on itself, such as a
    // group's enable button, which was handed to its ModuleGroup in init(). The result is
    // therefore not needed.
    _deckSettingChanged(property);
}

// Decides only what "ActiveState" becomes; the applying follows from the change of that property.
// With the latch on, press, release, press gives on, still on, off. With it off, "ActiveState"
// follows the button.
void Snapshot::_activeChanged(bool pressed)
{
    auto* applied = translatorOf<TwoStateTranslator>(m_activeState);
    if (applied == nullptr)
        return;
    if (isOn(m_latch)) {
        // Each press toggles; letting go does nothing.
        if (pressed)
            applied->toggle(!applied->state());
        return;
    }
    // A repeated notification with an unchanged button state stops here and does not set
    // "ActiveState" again.
    if (applied->state() != pressed)
        applied->toggle(pressed);
}

void Snapshot::_activeStateChanged()
{
    // The initial state is applied once by its control through enableSnapshot(); letting
    // "ActiveState" act on it would lift the bottom values off the stacks.
    if (m_initialState || m_constructing)
        return;
    const bool on = isOn(m_activeState);
    qCDebug(lcControls) << (on ? "Snapshot applied" : "Snapshot released");
    if (m_control.get() == nullptr)
        return;
    if (on) {
        qCDebug(lcControls) << "Found a snapshot control;applying it";
        enableSnapshot();
    } else {
        disableSnapshot();
    }
}

// Turning "Learn" on writes the path of this snapshot's apply button into the shared target, for
// example "/Engine/Snapshots/List/snap1/Active"; turning it off withdraws the request by emptying
// the target.
void Snapshot::_learnChanged()
{
    auto* target = translatorOf<StringTranslator>(m_learnTarget);
    if (target == nullptr)
        return;
    if (isOn(m_learn)) {
        target->setString(QString::fromStdString(path() + "/" + kSnapshotActive));
        return;
    }
    // The target is left alone when already empty. This ends the round trip in which
    // _learnTargetChanged() switches "Learn" off and so leads back here.
    if (!target->string().isEmpty())
        target->setString(QString());
}

// Every snapshot built with a map observes this same property. A non-empty text is a request in
// progress and is ignored; only the change to empty ends the waiting.
void Snapshot::_learnTargetChanged()
{
    auto* target = translatorOf<StringTranslator>(m_learnTarget);
    if (target == nullptr || !target->string().isEmpty())
        return;
    // The learner has learned (or another snapshot stopped learning): stop waiting.
    if (auto* learn = translatorOf<TwoStateTranslator>(m_learn)) {
        if (learn->state())
            learn->toggle(false);
    }
}

// Switching the latch either way releases the snapshot. Otherwise one latched on would stay
// applied with its button up after the latch went off, until the button was pressed and let go
// again. "ActiveState" goes first, so the button's own change then finds nothing left to release.
void Snapshot::_latchChanged()
{
    if (auto* applied = translatorOf<TwoStateTranslator>(m_activeState))
        applied->toggle(false);
    if (auto* button = translatorOf<TwoStateTranslator>(m_active))
        button->toggle(false);
}

// A snapshot without its file has no stored values of its own to apply, so its button is locked
// until the flag clears.
void Snapshot::_fileMissingChanged()
{
    if (auto* button = translatorOf<TwoStateTranslator>(m_active))
        button->setEditable(!isOn(m_fileMissing));
}

void Snapshot::_swapChanged()
{
    // The cached mode must be updated before the rewiring, because _wireDeck() reads it. All decks
    // are rewired since changes to the other mode's settings were skipped until now.
    m_swapMode = isOn(m_swap);
    _wireAllDecks();
}

// Runs on a change of the quit property without looking at its value. The check for an existing
// "!!" keeps the mark from piling up: "X" becomes "!! X", and a second run leaves it so.
void Snapshot::_quitChanged()
{
    auto* button = translatorOf<TwoStateTranslator>(m_active);
    if (button == nullptr)
        return;
    const QString expression = button->learnedExpression();
    if (!expression.contains(QStringLiteral("!!")) && !expression.contains(QStringLiteral("Unassigned")))
        button->setLearnedExpression(QStringLiteral("!! ") + expression);
}
