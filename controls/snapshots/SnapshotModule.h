#pragma once
// The parts of a snapshot that hold and apply its values: units (one bound property each),
// modules (the units of one kind and deck with their stored values) and module groups (the
// modules of one kind, switched by one enable button).
#include "controls/snapshots/Snapshot.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ExternalControllerTranslator.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

class QDomElement;
class QXmlStreamWriter;

/**
    The units of one module kind for one deck (the three EQ knobs of deck 2, the effect
    slots of deck 4, the crossfader) and one stored value per unit.

    enable() applies the stored values of its value source (normally the module itself;
    another deck's module of the same kind when the snapshot swaps decks; null when the
    deck takes no part, and then nothing happens) and, when asked to notify, pushes the
    module onto its apply stack; disable() only takes it off the stack, where the stack
    decides what comes back (SnapshotModuleStacks).

    A module never observes its properties. It leaves its control's stacks when it is
    destroyed, so that no stack keeps a destroyed module.
*/
class Snapshot::Module : public Property::Observer
{
public:
    /**
        One bound property, read and written as one float through its translator:
        normalized floats 0 to 1, switches 0 or 1, string lists index / (entries - 1).
    */
    class IModuleUnit
    {
    public:
        virtual ~IModuleUnit() = default;
        /** The property's current value; 0 while it has no translator of the unit's kind. */
        virtual float value() = 0;
        /** Writes v with change type 4 (a non-finite v as 0) and records it. */
        virtual void setValue(float v) = 0;
        /** The value last given to setValue(). */
        virtual float lastAppliedValue() = 0;
        /** The value kept by saveValue() or setSavedValue(); no apply reads it. */
        virtual float savedValue() = 0;
        /** Keeps the current value(). */
        virtual void saveValue() = 0;
        /** Keeps v. */
        virtual void setSavedValue(float v) = 0;
        /** The bound property's full path. */
        virtual std::string path() = 0;
    };

    /**
        A unit over translator class T (NormalizedFloatTranslator, TwoStateTranslator,
        StringListTranslator, or ExternalControllerTranslator for any translator that
        offers that face). Holds a counted reference to its property; the translator is
        looked up on every access, so a property that gets its value later works too.
    */
    template <typename T>
    class ModuleUnit : public IModuleUnit, public Property::Observer
    {
    public:
        ModuleUnit(Module* module, Property* property)
            : m_module(module)
            , m_property(property)
        {
        }

        float value() override
        {
            ExternalControllerTranslator* translator = _translator();
            return translator != nullptr ? translator->value() : 0.0f;
        }
        void setValue(float v) override
        {
            if (!std::isfinite(v))
                v = 0.0f;
            if (ExternalControllerTranslator* translator = _translator())
                translator->setValue(v, 0, unsigned(controls::kSnapshotChangeType));
            m_lastApplied = v;
        }
        float lastAppliedValue() override { return m_lastApplied; }
        float savedValue() override { return m_saved; }
        void saveValue() override { m_saved = value(); }
        void setSavedValue(float v) override { m_saved = v; }
        std::string path() override { return m_property ? m_property->path() : std::string(); }

        Module* module() const { return m_module; }
        Property* property() const { return m_property.get(); }

    private:
        /** The property's translator as T, seen through its controller face; null when
            the property has none of T's kind. */
        ExternalControllerTranslator* _translator() const
        {
            if (!m_property)
                return nullptr;
            T* typed = dynamic_cast<T*>(m_property->translator());
            return typed != nullptr ? dynamic_cast<ExternalControllerTranslator*>(typed) : nullptr;
        }

        Module* m_module;
        zem::refptr<Property> m_property;
        float m_saved = 0.0f;
        float m_lastApplied = 0.0f;
    };

    /** A module of kind (SnapshotModuleKind) for deck index deck (0 for the master module)
        in group, which it joins. capturesLiveValues is set for the initial-state snapshot's
        modules only: at the bottom of a stack they take the live values before another
        module covers them (SnapshotModuleStacks::moduleEnabled). */
    Module(SnapshotModuleStacks* control, ModuleGroup* group, int kind, int deck, bool capturesLiveValues = false);
    /** Deletes the units and leaves the control's stacks (giving nothing back). */
    ~Module() override;

    /** Takes ownership of unit, appends it and stores its live value as its stored value. */
    void addUnit(IModuleUnit* unit);
    /** Applies the value source's stored values; with notify, first joins the apply stack.
        Nothing happens without a value source. */
    virtual void enable(bool notify);
    /** With notify, leaves the apply stack (which may give back the values beneath). */
    virtual void disable(bool notify);
    /** Records the module's state (SnapshotModuleState) and shows it in the group's status:
        "Active" when it became uppermost, "Over" when it was covered while "Active";
        nothing while the status is "Off". */
    void setState(int state);
    /** Each stored value becomes its unit's live value. */
    void captureLiveValues();

    int state() const { return m_state; }
    int kind() const { return m_kind; }
    int deck() const { return m_deck; }
    bool capturesLiveValues() const { return m_capturesLiveValues; }
    ModuleGroup* group() const { return m_group; }
    const std::vector<std::unique_ptr<IModuleUnit>>& units() const { return m_units; }
    /** One per unit, in unit order: what the snapshot stores, saves and applies. */
    std::vector<float>& storedValues() { return m_storedValues; }
    const std::vector<float>& storedValues() const { return m_storedValues; }
    /** The module whose stored values enable() applies; null for none. */
    Module* valueSource() const { return m_valueSource; }
    void setValueSource(Module* source) { m_valueSource = source; }

    // ----- Files (SnapshotFile.cpp)

    /** Writes one "snap" element per unit: the unit's path and its stored value. */
    void dump(QXmlStreamWriter& writer);
    /** Reads each unit's stored value from the first direct child of root whose "name"
        is the unit's path; a unit without one keeps its value. */
    void parseState(const QDomElement& root);

private:
    zem::weakptr<SnapshotModuleStacks> m_control;
    ModuleGroup* m_group;
    const int m_kind;
    const int m_deck;
    const bool m_capturesLiveValues;
    std::vector<float> m_storedValues;
    std::vector<std::unique_ptr<IModuleUnit>> m_units;
    Module* m_valueSource;
    int m_state = 0;
};

/**
    The modules of one kind (one per deck, or the master module), switched by one enable
    button of the snapshot and showing its condition in one status list: "Off" while the
    button is off, "On" while it is on and not applied, "Active" while applied and
    uppermost, "Over" while covered by another snapshot.

    activate() applies and stacks every module once (a group already applied is left as
    it is); deactivate() takes them off their stacks. Around both it switches its progress
    property on and off ("/Engine/BlockEffectUpdates" for the effect group, so that the
    racks publish a snapshot's effect values together).
*/
class Snapshot::ModuleGroup : public Property::Observer
{
public:
    /** Holds both properties and follows the enable button (which sets the status at once). */
    ModuleGroup(Property* statusProperty, Property* enableProperty);
    ~ModuleGroup() override;

    /** The switch held on while the group applies or releases; null for none. */
    void setProgressProperty(Property* property);
    /** Applies and stacks the modules in order; nothing while the enable button is off or
        the group is already applied. */
    void activate();
    /** Takes the modules off their stacks in order; nothing unless applied. */
    void deactivate();
    /** Follows the enable button into the status (ignoring change type 5). */
    void stateChanged(Property* property) override;

    /** Called by a module's constructor. */
    void addModule(Module* module) { m_modules.push_back(module); }
    /** The modules in creation order (decks 1 to 4, or the master module); not owned. */
    const std::vector<Module*>& modules() const { return m_modules; }
    bool isActive() const { return m_active; }
    Property* statusProperty() const { return m_statusProperty.get(); }
    Property* enableProperty() const { return m_enableProperty.get(); }
    /** The status list's index (SnapshotModuleState); -1 while it has none. */
    int status() const;
    /** Selects a status entry. */
    void setStatus(int index);

private:
    void _setProgress(bool on);

    std::vector<Module*> m_modules;
    zem::refptr<Property> m_statusProperty;
    zem::refptr<Property> m_enableProperty;
    zem::refptr<Property> m_progressProperty;
    bool m_active = false;
};
