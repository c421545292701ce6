#pragma once
#include "controllers/assignments/AssignmentCondition.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QDomElement>
#include <QObject>
#include <QString>

#include <atomic>
#include <list>

class AssignmentTranslator;
class ControllerDevice;
class StateMap;

/**
    The base of every controller assignment: one input or output of a
    controller device bound to the property tree.

    An assignment's settings live in its own property "/Engine/Device%1/
    Assignment%2" as a record whose common block (conditions, deck switch,
    tell expression) this class reads through its AssignmentTranslator. The
    base binds the property but neither observes it nor gives it a State: the
    concrete kind replaces the State with its fresh record and then observes
    it, which fills the caches here at once. Every setter goes through the
    translator; the caches change only when the new State comes back.

    The conditions are rebuilt whenever a condition text changes, never edited
    in place; the kinds evaluate them with _checkConditions() before acting.
    The property stays in the map when the assignment is gone.
*/
class Assignment : public QObject, public Property::Observer
{
public:
    using ConditionList = std::list<AssignmentCondition*>;

    /** Binds "/Engine/Device<deviceIndex>/Assignment<assignmentIndex>" of map
        (created unset when missing); without a map there is no property. */
    Assignment(int deviceIndex, int assignmentIndex, QString name, StateMap* map, ControllerDevice* device);
    /** Deletes the conditions and leaves every observed property; the settings
        property keeps its State. */
    ~Assignment() override;

    Assignment(const Assignment&) = delete;
    Assignment& operator=(const Assignment&) = delete;

    /** Keeps the settings property's translator as an AssignmentTranslator. */
    void translatorChanged(Property* property, Translator* translator) override;
    /** Refreshes the caches from the settings record and rebuilds the
        conditions when their texts changed. */
    void stateChanged(Property* property) override;

    /** The settings property's path; "" without a map. */
    virtual QString getPathToProperty();
    /** A control state named by a condition changed. */
    virtual void synchronizeState();
    /** Reads the assignment from its mapping-file element. */
    virtual void createAssignmentFromXML(QDomElement element);
    /** Writes the assignment into its mapping-file element. */
    virtual void createXMLFromAssignment(QDomElement* element);
    /** The device index and the assignment index; nothing unless both are given. */
    virtual void getTranslatorIndex(int* deviceIndex, int* assignmentIndex);
    /** Whether the assignment recalls a snapshot (its tell-expression flag). */
    virtual bool isSnapshotAssignment();
    /** Adds a condition on the control state name in the next free slot;
        refused for a name already present, a fifth condition or without a
        translator. */
    virtual void addCondition(QString name);
    virtual bool getOrCondition();
    virtual void setOrCondition(bool on);
    /** Sets the entry of the condition on the control state name. */
    virtual void setConditionState(QString name, QString state);
    /** The entry of the first condition on name, or "". */
    virtual QString getConditionState(QString name);
    virtual void deleteCondition(QString name);
    virtual void deleteAllCondition(QString name);
    virtual void copyCondition(QString name);
    /** The conditions, still owned by the assignment. */
    virtual ConditionList* getConditionList();
    /** 0 off, 1 follows the left deck switch, 2 the right one. */
    virtual int getAutoDeckSwitch();
    virtual void setAutoDeckSwitch(int side);
    virtual bool tellExpression();
    virtual void setTellExpression(bool on);
    /** Which list the editor offers the conditions from (0 all, 1 those for faders). */
    virtual void setControlStateListIndex(int index);

    /** True when every condition of a has one in b of equal name and entry. */
    static bool compareConditionList(ConditionList* a, ConditionList* b);
    /** Whether the two assignments have the same conditions, each holding every one of
        the other's: the test for "same conditions" when a learn replaces assignments, so
        that learning a plain control leaves its Shift layer alone. */
    static bool equalConditionLists(Assignment* a, Assignment* b);
    /** Adds the "Condition" children of a mapping-file element, except the per-deck
        quick-cue modes old files still name. */
    void readConditionElements(const QDomElement& element);
    /** Appends one "Condition" child per condition with a name and a state. */
    void writeConditionElements(QDomElement& element);
    /** Whether a condition has both this name and this entry. */
    bool hasCondition(const QString& name, const QString& state);
    /** Whether the assignment may act now: all conditions hold, or with the or
        flag at least one (then no conditions give false). */
    bool _checkConditions();
    /** Clears condition slot 1 when a condition is on "Shift" (learning with
        Shift held puts it there). */
    void deleteShiftCondition();

    int deviceIndex() const { return m_deviceIndex; }
    int assignmentIndex() const { return m_assignmentIndex; }
    const QString& name() const { return m_name; }

protected:
    /** The map, or null. */
    StateMap* stateMap() const { return m_map.get(); }
    /** The settings property, or null without a map. */
    Property* settingsProperty() const { return m_property.get(); }
    /** The settings property's translator, or null while it has none of the kind. */
    AssignmentTranslator* assignmentTranslator() const { return m_translator.get(); }
    /** The owning device, or null. */
    ControllerDevice* controllerDevice() const { return m_device; }

    /** Puts fresh in place of the current conditions and hands the old ones
        back in fresh for deletion. A device whose threads evaluate conditions
        while another thread changes the settings guards this exchange. */
    virtual void exchangeConditions(ConditionList& fresh);

private:
    void rebuildConditions();

    zem::refptr<StateMap> m_map;
    zem::refptr<Property> m_property;
    zem::refptr<AssignmentTranslator> m_translator;
    ControllerDevice* m_device = nullptr;
    ConditionList m_conditions;
    // Read by the device threads that evaluate conditions.
    std::atomic<bool> m_orCondition {false};
    std::atomic<int> m_autoDeckSwitch {0};
    std::atomic<bool> m_tellExpression {false};
    int m_deviceIndex = 0;
    int m_assignmentIndex = 0;
    // -1 until the first record was read; then the record's unsigned hash.
    qint64 m_conditionHash = -1;
    QString m_name;
    QString m_path;
};
