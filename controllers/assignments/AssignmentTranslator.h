#pragma once
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/translators/Translator.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class AssignmentTranslatorHelper;
class ChildListTranslator;
class ExternalControllerTranslator;
class StringListTranslator;

/**
    The translator of a controller assignment's common block (type code 15)
    and the base of the kind-specific assignment translators, whose record of
    recordSize bytes precedes the common block in the State.

    State layout: [kind record, recordSize bytes][common block, 216 bytes]
    [target path, UTF-8, NUL]. The path's length follows from the State's size.

    Kind translators handle their own change codes in modifyState() and give
    every other code to modifyKindState(), which applies it here and keeps
    their record and type code. Readers accept any State: one shorter than the
    layout reads as the initial values.
*/
class AssignmentTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(QString condName1 READ condName1 WRITE setCondName1 NOTIFY changed)
    Q_PROPERTY(QString condName2 READ condName2 WRITE setCondName2 NOTIFY changed)
    Q_PROPERTY(QString condName3 READ condName3 WRITE setCondName3 NOTIFY changed)
    Q_PROPERTY(QString condName4 READ condName4 WRITE setCondName4 NOTIFY changed)
    Q_PROPERTY(QString condState1 READ condState1 WRITE setCondState1 NOTIFY changed)
    Q_PROPERTY(QString condState2 READ condState2 WRITE setCondState2 NOTIFY changed)
    Q_PROPERTY(QString condState3 READ condState3 WRITE setCondState3 NOTIFY changed)
    Q_PROPERTY(QString condState4 READ condState4 WRITE setCondState4 NOTIFY changed)
    Q_PROPERTY(int condition1_index READ condition1_index WRITE setCondition1_index NOTIFY condMenusChanged)
    Q_PROPERTY(int condition2_index READ condition2_index WRITE setCondition2_index NOTIFY condMenusChanged)
    Q_PROPERTY(int condition3_index READ condition3_index WRITE setCondition3_index NOTIFY condMenusChanged)
    Q_PROPERTY(int condition4_index READ condition4_index WRITE setCondition4_index NOTIFY condMenusChanged)
    Q_PROPERTY(int condState1_index READ condState1_index WRITE setCondState1_index NOTIFY condMenusChanged)
    Q_PROPERTY(int condState2_index READ condState2_index WRITE setCondState2_index NOTIFY condMenusChanged)
    Q_PROPERTY(int condState3_index READ condState3_index WRITE setCondState3_index NOTIFY condMenusChanged)
    Q_PROPERTY(int condState4_index READ condState4_index WRITE setCondState4_index NOTIFY condMenusChanged)
    Q_PROPERTY(QStringList entriesCondState1 READ entriesCondState1 NOTIFY condMenusChanged)
    Q_PROPERTY(QStringList entriesCondState2 READ entriesCondState2 NOTIFY condMenusChanged)
    Q_PROPERTY(QStringList entriesCondState3 READ entriesCondState3 NOTIFY condMenusChanged)
    Q_PROPERTY(QStringList entriesCondState4 READ entriesCondState4 NOTIFY condMenusChanged)
    Q_PROPERTY(bool orCondition READ orCondition WRITE setOrCondition NOTIFY changed)
    Q_PROPERTY(int autoDeckSwitch READ autoDeckSwitch WRITE setAutoDeckSwitch NOTIFY changed)
    Q_PROPERTY(QStringList entriesDeckSwitch READ entriesDeckSwitch NOTIFY changed)
    Q_PROPERTY(bool show_deckSwitch READ show_deckSwitch NOTIFY changed)
    Q_PROPERTY(int controlStateListIndex READ controlStateListIndex NOTIFY changed)

public:
    /** Type code of a bare common block. */
    static constexpr int TypeCode = 15;

    /** Byte offsets inside the common block (add recordSize for the State). */
    enum CommonLayout : int
    {
        TextFieldSize = 25,                ///< each condition name or state: text and NUL
        CondNameOffset = 0,                ///< four names, TextFieldSize apart
        CondStateOffset = 100,             ///< four state texts, TextFieldSize apart
        OrConditionOffset = 200,           ///< flag
        AutoDeckSwitchOffset = 204,        ///< int32: 0 off, 1 left, 2 right
        TellExpressionOffset = 208,        ///< flag
        ControlStateListIndexOffset = 212, ///< int32: 0 control states, 1 those for faders
        CommonBlockSize = 216,             ///< fixed bytes before the target path
        ConditionSlots = 4
    };

    /** Where the condition names are chosen from and where their states live. */
    static constexpr const char* ControlStatesListPath = "/Engine/ControlStates/children";
    static constexpr const char* ControlStatesForFadersListPath = "/Engine/ControlStatesForFaders/children";
    static constexpr const char* ControlStatesPrefix = "/Engine/ControlStates/";

    /** Binds the translator to property; recordSize is the size of the derived class's record. */
    AssignmentTranslator(Property* property, int recordSize);
    ~AssignmentTranslator() override;

    /** Bytes of the derived class's record before the common block. */
    int recordSize() const { return m_recordSize; }

    /** A type-15 State of recordSize + 217 bytes: the record area zeroed (the
        kind fills it and sets its own type), an initial common block and an
        empty path. */
    static State createInitialState(int recordSize);

    /** Why state cannot be read as a type-15 value (a common block without
        record), or null when it can. */
    static const char* layoutProblem(const State& state);
    /** Why state cannot hold a record of recordSize bytes, the common block and
        a target path ended by its NUL, or null when it can. */
    static const char* recordLayoutProblem(const State& state, int recordSize);

    /** Applies one common change (1038 to 1051) to a copy of current; 1039
        builds a type-15 State whose record area the kind must restore (see
        modifyKindState). A change shorter than its payload, a current State
        shorter than its layout, or another code gives an unchanged copy. */
    State modifyState(State current, const State& change) override;
    /** Emits pathChanged() and changed(), then the base notification. */
    void onStateChanged() override;
    /** Called once the assigned property, unset when it was looked up, has a
        State and a translator: emits pathChanged(), changed(), condMenusChanged(). */
    virtual void notifyTranslatorValid();

    // Readers of the current State.
    QString path() const;
    QString condName1() const { return _condName(0); }
    QString condName2() const { return _condName(1); }
    QString condName3() const { return _condName(2); }
    QString condName4() const { return _condName(3); }
    QString condState1() const { return _condState(0); }
    QString condState2() const { return _condState(1); }
    QString condState3() const { return _condState(2); }
    QString condState4() const { return _condState(3); }
    /** The name of slot 0 to 3; "" for another slot. */
    QString _condName(int slot) const;
    /** The state text of slot 0 to 3; "" for another slot. */
    QString _condState(int slot) const;
    bool orCondition() const;
    bool tellExpression() const;
    int autoDeckSwitch() const;
    int controlStateListIndex() const;
    /** Hash of the 200 bytes of names and states; conditions are rebuilt when it changes. */
    uint conditionHash() const;

    // Writers: each sends one change message as a modify.
    /** 1038: flags and integers to 0; names, states and path stay. */
    void reset();
    void setPath(const QString& path);
    void setCondName1(const QString& name) { _setCondName(0, name); }
    void setCondName2(const QString& name) { _setCondName(1, name); }
    void setCondName3(const QString& name) { _setCondName(2, name); }
    void setCondName4(const QString& name) { _setCondName(3, name); }
    void setCondState1(const QString& state) { _setCondState(0, state); }
    void setCondState2(const QString& state) { _setCondState(1, state); }
    void setCondState3(const QString& state) { _setCondState(2, state); }
    void setCondState4(const QString& state) { _setCondState(3, state); }
    void setAutoDeckSwitch(int side);
    void setOrCondition(bool on);
    void setTellExpression(bool on);
    void setControlStateListIndex(int index);

    // The editor's menus.
    /** The child-list translator of the control states, or null. */
    ChildListTranslator* _getConditionTranslator() const;
    /** The child-list translator of the control states for faders, or null. */
    ChildListTranslator* _getConditionTranslatorForFaders() const;
    /** The string-list translator of "/Engine/ControlStates/" + name, or null. */
    StringListTranslator* _getControlStateTranslator(const QString& name) const;
    int condition1_index() const { return _conditionNameIndex(0); }
    int condition2_index() const { return _conditionNameIndex(1); }
    int condition3_index() const { return _conditionNameIndex(2); }
    int condition4_index() const { return _conditionNameIndex(3); }
    void setCondition1_index(int index) { _setConditionNameIndex(0, index); }
    void setCondition2_index(int index) { _setConditionNameIndex(1, index); }
    void setCondition3_index(int index) { _setConditionNameIndex(2, index); }
    void setCondition4_index(int index) { _setConditionNameIndex(3, index); }
    int condState1_index() const { return _condStateIndex(0); }
    int condState2_index() const { return _condStateIndex(1); }
    int condState3_index() const { return _condStateIndex(2); }
    int condState4_index() const { return _condStateIndex(3); }
    void setCondState1_index(int index) { _setCondStateIndex(0, index); }
    void setCondState2_index(int index) { _setCondStateIndex(1, index); }
    void setCondState3_index(int index) { _setCondStateIndex(2, index); }
    void setCondState4_index(int index) { _setCondStateIndex(3, index); }
    QStringList entriesCondState1() const { return _entriesCondState(0); }
    QStringList entriesCondState2() const { return _entriesCondState(1); }
    QStringList entriesCondState3() const { return _entriesCondState(2); }
    QStringList entriesCondState4() const { return _entriesCondState(3); }
    int _conditionNameIndex(int slot) const;
    void _setConditionNameIndex(int slot, int index);
    int _condStateIndex(int slot) const;
    void _setCondStateIndex(int slot, int index);
    QStringList _entriesCondState(int slot) const;
    /** "Off", "Left", "Right". */
    QStringList entriesDeckSwitch() const;
    /** Whether the editor offers the deck switch for this path. */
    bool show_deckSwitch() const;

    // The target.
    /** The target's translator as an external controller, or null. While the
        target is unset, arranges for notifyTranslatorValid() once it is set. */
    ExternalControllerTranslator* getAssignedTranslator();
    /** The target property (created unset by the map when missing), or null for an empty path. */
    Property* getAssignedProperty();

signals:
    void pathChanged();
    void changed();
    void condMenusChanged();

protected:
    // The editors show values in the target's own terms.
    /** A normalised value as the target shows it, with two decimals. */
    QString targetValueText(float normalized);
    /** The menu position of a normalised value on a list or two-state target; 0 otherwise. */
    int targetValueIndex(float normalized);
    /** The normalised value of a menu position: a list target maps it, any other reads a
        position above 0 as on. */
    float targetIndexValue(int index);
    /** The target's range divided into parts, or 1 for a target without a range. */
    float targetRangePart(float parts);

    /** For the kind translators' modifyState: applies a common change, then
        restores the kind's record bytes from current and the kind's type code.
        A current State shorter than the layout gives an unchanged copy. */
    State modifyKindState(const State& current, const State& change, int typeCode);
    /** True when state holds the record, the common block and at least the path's NUL. */
    bool hasRecordLayout(const State& state) const;
    /** The current State of the property, or the unset State when the property is gone. */
    State currentState() const;
    /** The full path of this translator's property, or "" when it is gone. */
    QString ownPropertyPath() const;
    /** The text of the string property at path (looked up in this property's
        map), "" when it is missing or not a string. */
    QString readStringProperty(const char* path) const;
    /** Replaces the string property at path with text; nothing when it is
        missing or not a string. */
    void writeStringProperty(const char* path, const QString& text);

private:
    void _setCondName(int slot, const QString& name);
    void _setCondState(int slot, const QString& state);
    /** The property at path in this property's map; a missing one is made
        (unset) only with create, so that menus leave the map as it was. */
    Property* lookUp(const char* path, bool create) const;

    int m_recordSize = 0;
    zem::refptr<AssignmentTranslatorHelper> m_helper;
};

/** Builders of the common block's change messages. */
namespace ASSUtils {

enum ChangeCode : std::int32_t
{
    Reset = 1038,
    ChangePath = 1039,
    ChangeConditionName1 = 1040,  ///< to 1043
    ChangeConditionState1 = 1044, ///< to 1047
    ChangeAutoDeckSwitch = 1048,
    ChangeOrCondition = 1049,
    ChangeTellExpression = 1050,
    ChangeControlStateListIndex = 1051
};

/** Writes text into a zeroed field of size bytes: at most size - 1 bytes of
    its UTF-8 form (cut even inside a character) and a NUL at the last byte. */
void strMemCpy(char* field, const QString& text, int size);
State makeChangeReset();
/** 1039: the path's UTF-8 and a NUL. */
State makeChangePath(const QString& path);
/** 1040 + slot: a 25-byte text field. */
State makeChangeConditionName(const QString& name, int slot);
/** 1044 + slot: a 25-byte text field. */
State makeChangeConditionState(const QString& state, int slot);
State makeChangeAutoDeckSwitch(int side);
State makeChangeOrCondition(bool on);
State makeChangeTellExpression(bool on);
State makeChangeControlStateListIndex(int index);

} // namespace ASSUtils
