#pragma once
// The world an assignment lives in, as the controller device handler and the
// decks make it: the application's state map over its translator factory, the
// control states and the deck switches, and destination properties of the
// three value kinds controllers drive. Plus a controller device that counts
// what its assignments tell it.
#include "controllers/assignments/InputAssignment.h"
#include "controllers/assignments/KeyInputAssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controllers/devices/ControllerDevice.h"
#include "controls/base/ControllerStates.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace controllerstest {

/** Where the handler keeps the deck switches. */
constexpr const char* kDeckSwitchLeftPath = "/Engine/ControllerDevicesControl/DeckSwitchLeft";
constexpr const char* kDeckSwitchRightPath = "/Engine/ControllerDevicesControl/DeckSwitchRight";

/** The handler's control states, in the order it makes them, with their entries. */
inline std::vector<std::pair<std::string, std::string>> controlStateTable()
{
    std::string states128;
    for (int i = 1; i <= 128; ++i)
        states128 += "State " + std::to_string(i) + ",";
    return {
        {"Shift", "Released,Pressed"},
        {"Alt", "Released,Pressed"},
        {"Control", "Released,Pressed"},
        {"CapsLock", "Unlocked,Locked"},
        {"GlobalQuickCueMode", "Jump,Set"},
        {"TimeModeDeck1", "Elapsed,Remaining"},
        {"TimeModeDeck2", "Elapsed,Remaining"},
        {"TimeModeDeck3", "Elapsed,Remaining"},
        {"TimeModeDeck4", "Elapsed,Remaining"},
        {"GlobalTimeMode", "Elapsed,Remaining"},
        {"User1--2States", "State A,State B"},
        {"User2--2States", "State A,State B"},
        {"User3--2States", "State A,State B"},
        {"User4--2States", "State A,State B"},
        {"User5--3States", "State A,State B,State C"},
        {"User6--4States", "State A,State B,State C,State D"},
        {"ViewSwitch", states128},
        {"FaderSwitch", states128},
        {"TriggerLeft", "State A,State B"},
        {"TriggerRight", "State A,State B"},
    };
}

/**
    A state map as the application builds it. Nothing is registered until the
    test asks: registerControlStates() and registerDeckSwitches() first when the
    assignments are to find them at construction, as they do in the program.
*/
class AssignmentRig
{
public:
    AssignmentRig()
        : m_factory(new PellorTranslatorFactory)
        , m_map(new PellorStateMap(m_factory.get()))
    {
    }

    PellorStateMap* map() const { return m_map.get(); }
    Property* property(const QString& path) const { return m_map->getProperty(path.toUtf8().constData()); }

    /** The property's translator as a T, or null. */
    template <typename T>
    T* translator(const QString& path) const
    {
        return dynamic_cast<T*>(property(path)->translator());
    }
    ExternalControllerTranslator* controller(const QString& path) const
    {
        return translator<ExternalControllerTranslator>(path);
    }

    /** The 20 control states on their first entries, listed in
        "/Engine/ControlStates/children" and, all but "Shift", in
        "/Engine/ControlStatesForFaders/children". */
    void registerControlStates()
    {
        property("/Engine/ControlStates/children")->replace(ChildListTranslator::createInitialState(), true);
        property("/Engine/ControlStatesForFaders/children")->replace(ChildListTranslator::createInitialState(), true);
        auto* all = translator<ChildListTranslator>("/Engine/ControlStates/children");
        auto* faders = translator<ChildListTranslator>("/Engine/ControlStatesForFaders/children");
        for (const auto& [name, entries] : controlStateTable()) {
            controls::registerControlState(m_map.get(), name.c_str(), entries.c_str());
            all->addChild(name.c_str(), "");
            if (name != "Shift")
                faders->addChild(name.c_str(), "");
        }
    }

    /** "DeckSwitchLeft" on deck 2 and "DeckSwitchRight" on deck 3. */
    void registerDeckSwitches()
    {
        const std::string decks = "Deck 1,Deck 2,Deck 3,Deck 4";
        property(kDeckSwitchLeftPath)->replace(StringListTranslator::createInitialState(1, 1, decks), true);
        property(kDeckSwitchRightPath)->replace(StringListTranslator::createInitialState(2, 2, decks), true);
    }

    /** Moves the control state name to the entry at index. */
    void setControlState(const QString& name, int index) const
    {
        translator<StringListTranslator>("/Engine/ControlStates/" + name)->setCurrentIdx(index);
    }
    /** Moves the left (side 1) or right (side 2) deck switch to deck index + 1. */
    void setDeckSwitch(int side, int index) const
    {
        translator<StringListTranslator>(side == 1 ? kDeckSwitchLeftPath : kDeckSwitchRightPath)->setCurrentIdx(index);
    }

    /** A continuous value of -12..12 at normalised value, with normalised defaultValue. */
    Property* makeFader(const QString& path, float value = 0.0f, float defaultValue = 0.0f) const
    {
        Property* p = property(path);
        p->replace(NormalizedFloatTranslator::createInitialState(value, defaultValue, -12.0f, 12.0f, 0.0f, "%.2f",
                                                                 NormalizedFloatTranslator::Linear),
                   true);
        return p;
    }
    /** An on/off value, off. */
    Property* makeTwoState(const QString& path, bool on = false) const
    {
        Property* p = property(path);
        p->replace(TwoStateTranslator::createInitialState(on, false, "Off", "On"), true);
        return p;
    }
    /** A list of five entries on its first. */
    Property* makeList(const QString& path, int current = 0) const
    {
        Property* p = property(path);
        p->replace(StringListTranslator::createInitialState(current, 0, std::string("A,B,C,D,E")), true);
        return p;
    }
    /** pattern with %1 as decks 1 to 4, each made by make (a member above). */
    template <typename Make>
    void makeForDecks(const QString& pattern, Make make) const
    {
        for (int deck = 1; deck <= 4; ++deck)
            make(pattern.arg(deck));
    }
    void makeDeckFaders(const QString& pattern, float value = 0.0f, float defaultValue = 0.0f) const
    {
        makeForDecks(pattern, [&](const QString& path) { makeFader(path, value, defaultValue); });
    }
    void makeDeckTwoStates(const QString& pattern) const
    {
        makeForDecks(pattern, [&](const QString& path) { makeTwoState(path); });
    }

private:
    zem::refptr<PellorTranslatorFactory> m_factory;
    zem::refptr<PellorStateMap> m_map;
};

/** A controller of no particular kind that counts what its assignments tell it. */
class TestControllerDevice : public ControllerDevice
{
public:
    explicit TestControllerDevice(StateMap* map, int deviceIndex = 1, QString name = "Test Controller",
                                  AssignmentLearner* learner = nullptr,
                                  AssignmentOperator* assignmentOperator = nullptr)
        : ControllerDevice(deviceIndex, std::move(name), map, learner, assignmentOperator)
    {
    }

    void inputAssignmentInputChanged() override { ++inputChanges; }
    void assignmentPathChanged() override
    {
        ++pathChanges;
        ControllerDevice::assignmentPathChanged();
    }
    bool deleteAssignment(QString) override { return false; }
    void deleteAllAssignments(bool) override {}

    int inputChanges = 0;
    int pathChanges = 0;
};

/**
    The smallest concrete input: a key record (type 18) in its settings
    property, nothing done on deletion, resynchronisations counted. Stands for
    the input kinds where a test is about the common base.
*/
class ProbeInputAssignment : public InputAssignment
{
public:
    ProbeInputAssignment(StateMap* map, ControllerDevice* device, int assignmentIndex = 7, int deviceIndex = 1)
        : InputAssignment(deviceIndex, assignmentIndex, "Probe", map, device)
    {
        if (Property* settings = settingsProperty()) {
            settings->replace(KeyInputAssignmentTranslator::createInitialState(), true);
            settings->addObserver(this);
        }
    }
    ~ProbeInputAssignment() override
    {
        if (Property* settings = settingsProperty())
            settings->removeObserver(this);
    }

    bool belongsTo(Translator* translator) override
    {
        return settingsProperty() != nullptr && translator == settingsProperty()->translator();
    }
    void tellUnassigned() override {}
    void prepareDeletion() override {}
    void synchronizeState() override { ++synchronizations; }
    /** Copies the record's reset flag, as the input kinds do. */
    void stateChanged(Property* property) override
    {
        InputAssignment::stateChanged(property);
        if (property == settingsProperty() && record() != nullptr)
            setResetOnDeckSwitchCopy(record()->resetOnDeckSwitch());
    }

    /** The record translator, through which a test edits the settings as the editor does. */
    KeyInputAssignmentTranslator* record() const
    {
        return settingsProperty() != nullptr
            ? dynamic_cast<KeyInputAssignmentTranslator*>(settingsProperty()->translator())
            : nullptr;
    }

    using InputAssignment::altActive;
    using InputAssignment::assignmentNumber;
    using InputAssignment::deckIndex;
    using InputAssignment::destinationMinimum;
    using InputAssignment::destinationSpan;
    using InputAssignment::setResetOnDeckSwitchCopy;

    int synchronizations = 0;
};

} // namespace controllerstest
