/*
 * Writes a snapshot's stored values to the bound properties and hands them back on release. A
 * group's activate() calls enable(true) on its modules in turn; each one reports to the control's
 * stacks first and writes its values afterwards. The stacks call back into the neighbouring module
 * with setState() and enable(false), and setState() carries the news into that module's group
 * status. Groups and modules refer to each other by plain pointers, so neither keeps the other
 * alive.
 */
#include "controls/snapshots/SnapshotModule.h"

#include "controls/base/ControlStates.h"
#include "controls/snapshots/SnapshotModuleStacks.h"
#include "foundation/base/FatalError.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

// ---------------------------------------------------------------------------------------
// Module

Snapshot::Module::Module(SnapshotModuleStacks* control, ModuleGroup* group, int kind, int deck, bool capturesLiveValues)
    : m_control(control)
    , m_group(group)
    , m_kind(kind)
    , m_deck(deck)
    , m_capturesLiveValues(capturesLiveValues)
    , m_valueSource(this)
{
    if (m_group != nullptr)
        m_group->addModule(this);
}

Snapshot::Module::~Module()
{
    if (SnapshotModuleStacks* control = m_control.get())
        control->forgetModule(this);
}

void Snapshot::Module::addUnit(IModuleUnit* unit)
{
    if (unit == nullptr)
        return;
    // Both vectors grow together here, so index i names the same unit in each; enable() and
    // captureLiveValues() rely on that pairing.
    m_units.emplace_back(unit);
    m_storedValues.push_back(unit->value());
}

void Snapshot::Module::enable(bool notify)
{
    Module* source = m_valueSource;
    if (source == nullptr)
        return;
    if (notify) {
        if (SnapshotModuleStacks* control = m_control.get())
            control->moduleEnabled(this, m_kind, m_deck);
    }
    // The source's values are read one by one: pushing may have made the source (a bottom
    // module) capture the live values just now.
    for (size_t i = 0; i < m_units.size(); ++i) {
        // The source may be another module with fewer values. With three units and a source of
        // two, units 0 and 1 have been written by the time the error is raised at i = 2.
        if (i >= source->m_storedValues.size()) {
            Pellor::fatalError(QStringLiteral("Somethings wrong with the Snapshot module"));
            return;
        }
        m_units[i]->setValue(source->m_storedValues[i]);
    }
}

void Snapshot::Module::disable(bool notify)
{
    if (!notify)
        return;
    // A module that had no value source was never pushed; moduleDisabled() then finds no entry and
    // changes nothing.
    if (SnapshotModuleStacks* control = m_control.get())
        control->moduleDisabled(this, m_kind, m_deck);
}

void Snapshot::Module::setState(int state)
{
    m_state = state;
    if (m_group == nullptr)
        return;
    const int status = m_group->status();
    // "Off" wins over whatever the stacks report; m_state has been recorded all the same.
    if (status == controls::kModuleOff)
        return;
    // The modules of all decks share this one status, so the last report that matches decides.
    // kModuleReleased matches neither branch: it is only recorded, and deactivate() sets the
    // status itself.
    if (state == controls::kModuleActive && status != controls::kModuleActive)
        m_group->setStatus(controls::kModuleActive);
    else if (state == controls::kModuleOver && status == controls::kModuleActive)
        m_group->setStatus(controls::kModuleOver);
}

void Snapshot::Module::captureLiveValues()
{
    // storedValues() hands out a writable reference, so the two lengths are not taken as equal.
    for (size_t i = 0; i < m_units.size() && i < m_storedValues.size(); ++i)
        m_storedValues[i] = m_units[i]->value();
}

// ---------------------------------------------------------------------------------------
// ModuleGroup

Snapshot::ModuleGroup::ModuleGroup(Property* statusProperty, Property* enableProperty)
    : m_statusProperty(statusProperty)
    , m_enableProperty(enableProperty)
{
    if (m_enableProperty)
        m_enableProperty->addObserver(this);
}

Snapshot::ModuleGroup::~ModuleGroup() = default;

void Snapshot::ModuleGroup::setProgressProperty(Property* property)
{
    m_progressProperty = property;
}

int Snapshot::ModuleGroup::status() const
{
    auto* list = m_statusProperty ? dynamic_cast<StringListTranslator*>(m_statusProperty->translator()) : nullptr;
    return list != nullptr ? list->currentIdx() : -1;
}

void Snapshot::ModuleGroup::setStatus(int index)
{
    if (auto* list = m_statusProperty ? dynamic_cast<StringListTranslator*>(m_statusProperty->translator()) : nullptr)
        list->setCurrentIdx(index);
}

void Snapshot::ModuleGroup::_setProgress(bool on)
{
    if (auto* progress =
            m_progressProperty ? dynamic_cast<TwoStateTranslator*>(m_progressProperty->translator()) : nullptr)
        progress->toggle(on);
}

void Snapshot::ModuleGroup::activate()
{
    if (!controls::isOn(m_enableProperty))
        return;
    // Applied twice, the modules would sit twice in their stacks and one release would
    // leave them there.
    if (m_active)
        return;
    // moduleEnabled() marks only the module being covered, so the newly applied group has to set
    // its own status.
    setStatus(controls::kModuleActive);
    _setProgress(true);
    for (Module* module : m_modules)
        module->enable(true);
    _setProgress(false);
    m_active = true;
}

void Snapshot::ModuleGroup::deactivate()
{
    // Tests m_active and not the button, so a group switched off while applied can still leave its
    // stacks.
    if (!m_active)
        return;
    setStatus(controls::kModuleReleased);
    _setProgress(true);
    for (Module* module : m_modules)
        module->disable(true);
    _setProgress(false);
    m_active = false;
}

void Snapshot::ModuleGroup::stateChanged(Property* property)
{
    if (auto* change = dynamic_cast<ExternalControllerTranslator*>(property->translator())) {
        // An editable flag switched, not the button.
        if (change->lastChangeType() == PayloadFields::EditableChanged)
            return;
    }
    // Only the status follows the button here; the modules stay on their stacks until
    // deactivate().
    if (property == m_enableProperty.get())
        setStatus(controls::isOn(m_enableProperty) ? controls::kModuleReleased : controls::kModuleOff);
}
