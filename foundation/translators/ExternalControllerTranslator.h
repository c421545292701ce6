#pragma once
#include <QString>

/**
    The class-independent face through which controller assignments,
    snapshots and controls drive a value; obtained by dynamic_cast from a
    property's translator.
*/
class ExternalControllerTranslator
{
public:
    virtual ~ExternalControllerTranslator() = default;

    /** Sets the normalized value 0..1; source identifies the sender. */
    virtual void setValue(float value, unsigned int source, unsigned int changeType) = 0;
    /** The current normalized value. */
    virtual float value() = 0;
    /** The normalized default. */
    virtual float defaultValue() = 0;
    /** Raises the value by diff, bounded by limit (wrapping to lowLimit with roundRobin). */
    virtual void incValue(float diff, float limit, float lowLimit, bool roundRobin) = 0;
    /** Lowers the value by diff, bounded by limit (wrapping to highLimit with roundRobin). */
    virtual void decValue(float diff, float limit, float highLimit, bool roundRobin) = 0;
    /** Returns to the default. */
    virtual void setValueToDefault() = 0;
    /** Remembers the current value. */
    virtual void storeState() = 0;
    /** Returns to the remembered value. */
    virtual void restoreState() = 0;
    /** Forgets the soft take-over situation. */
    virtual void resetSoftTakeOver() = 0;
    /** The kind text ("ContinuousValue", "TwoStateValue", "HoldAction",
        "Action", "DiscreteValue" or "Meter"). */
    virtual const char* getType() const = 0;
    /** The value as display text. */
    virtual QString getText() = 0;
    /** The change type of the last change. */
    virtual int lastChangeType() = 0;
    /** Whether the control is flashing. */
    virtual bool flashing() = 0;
    /** Starts or stops the flashing. */
    virtual void setFlashing(bool flashing) = 0;
    /** Whether the value may be edited. */
    virtual bool editable() = 0;
    /** Allows or forbids editing the value. */
    virtual void setEditable(bool editable) = 0;
    /** Shows the soft value. */
    virtual void setShowSoft(bool show) = 0;
    /** The value in display units. */
    virtual float unnormalized() = 0;
    /** Keeps a learned expression; the default ignores it. */
    virtual void setLearnedExpression(const QString& expression) { Q_UNUSED(expression) }
    /** The learned expression; the default is the empty text. */
    virtual QString learnedExpression() { return QString(); }
};
