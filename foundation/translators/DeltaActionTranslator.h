#pragma once
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/Translator.h"

/**
    The typed view of a type-6 value: a relative control.

    The value is not a position but the most recent movement (a signed delta)
    with the kind of the last change and its sender. Every movement replaces
    the previous one, so two equal movements still notify twice; observers
    ignore notifications whose last change type is above 4 (flag changes).
*/
class DeltaActionTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setQmlValue NOTIFY valueChanged)
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 6;
    /** Payload size of a type-6 value. */
    static constexpr int PayloadSize = 16;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    DeltaActionTranslator();
    /** Binds the translator to property. */
    explicit DeltaActionTranslator(Property* property);
    ~DeltaActionTranslator() override;

    /** A delta value of 0, editable and in sync. */
    static State createInitialState();
    /** Why state cannot be read as a type-6 value, or null when it can: its payload must hold the
        fixed fields. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);
    /** Clears the controller situation of a value read from a state file
        (last change type, source, soft flags); value and flags stay. */
    static void cleanSerializedState(State* state);

    /** Folds the changes 1019 to 1027 into a copy; other codes leave current. */
    State modifyState(State current, const State& change) override;
    /** The delta in 'g' form with 6 significant digits. */
    QString string() override;
    /** Sends the reset of every non-value field. */
    void resetNonValueRelated() override;
    /** Emits valueChanged(), stringChanged(), flashChanged(), then the base notification. */
    void onStateChanged() override;

    /** Sends a movement with its sender and change type, taken as they are. */
    void setValue(float value, unsigned int source, unsigned int changeType) override;
    /** The last delta. */
    float value() override;
    /** Always 0. */
    float defaultValue() override;
    /** A movement up by diff; the other arguments are not used. */
    void incValue(float diff, float limit, float lowLimit, bool roundRobin) override;
    /** A movement down by diff; the other arguments are not used. */
    void decValue(float diff, float limit, float highLimit, bool roundRobin) override;
    /** A zero movement with change type 3. */
    void setValueToDefault() override;
    /** Does nothing: a movement is not stored. */
    void storeState() override;
    /** Zeroes the value, the last change type and the source. */
    void restoreState() override;
    /** Does nothing. */
    void resetSoftTakeOver() override;
    /** "ContinuousValue". */
    const char* getType() const override;
    /** The same as string(). */
    QString getText() override;
    /** 1 up, 2 down or zero, above 4 for flag changes (see the change-type codes). */
    int lastChangeType() override;
    /** The flashing flag. */
    bool flashing() override;
    /** Sends the flashing flag (change type 8). */
    void setFlashing(bool flashing) override;
    /** The editable flag. */
    bool editable() override;
    /** Sends the editable flag (change type 5). */
    void setEditable(bool editable) override;
    /** The last delta, as value(). */
    float unnormalized() override;
    /** Sends the show-soft flag (change type 6). */
    void setShowSoft(bool show) override;

    /** Does nothing: the text follows the value. */
    void setString(const QString& text);

signals:
    /** Fired on every change, whichever field it touched. */
    void valueChanged();
    /** Fired with valueChanged(). */
    void stringChanged();
    /** Fired with valueChanged(). */
    void flashChanged();

private:
    /** The current State when it holds the whole layout; logs one line otherwise. */
    bool currentPayload(State& out, const char* where) const;
    void setQmlValue(float value) { setValue(value, 0, 0); }
};

/** Builders of the delta-action change messages. */
namespace DAUtils {

enum ChangeCode
{
    ChangeValue = 1019,
    IncValue = 1020,
    DecValue = 1021,
    Flashing = 1022,
    Editable = 1023,
    ShowSoft = 1024,
    Restore = 1025,
    ResetSoftTakeOver = 1026,
    ResetNonValueRelated = 1027
};

/** 1019: int32 change type, uint32 source, float value. */
State makeChangeValue(float value, unsigned int source, int changeType);
/** 1020: float delta, float limit. */
State makeIncValue(float delta, float limit);
/** 1021: float delta (already negated by the caller), float limit. */
State makeDecValue(float delta, float limit);
/** 1022: the flashing flag as passed. */
State makeFlashing(bool flashing);
/** 1023: the editable flag. */
State makeEditable(bool editable);
/** 1024: the show-soft flag. */
State makeShowSoft(bool showSoft);

} // namespace DAUtils
