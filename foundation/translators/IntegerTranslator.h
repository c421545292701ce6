#pragma once
#include "foundation/translators/Translator.h"

/**
    The typed view of a type-9 value: one signed 32-bit integer with a
    minimum and a maximum.

    setValue, setMinimum and setMaximum keep the value within the range;
    add and dec are applied to the value current when the map applies them,
    wrap around in 32 bits and are not limited, which is what shared job
    counters need.
*/
class IntegerTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum NOTIFY valueChanged)
    Q_PROPERTY(int maximum READ maximum NOTIFY valueChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 9;
    /** Payload size of a type-9 value. */
    static constexpr int PayloadSize = 12;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    IntegerTranslator();
    /** Binds the translator to property. */
    explicit IntegerTranslator(Property* property);
    ~IntegerTranslator() override;

    /** An integer value limited to [minimum, maximum] (the minimum wins when
        the range is inverted). */
    static State createInitialState(int value, int minimum, int maximum);
    /** Why state cannot be read as a type-9 value, or null when it can: its payload must hold
        value, minimum and maximum. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);

    /** Applies change 1012 (add) without limiting; other changes leave the value. */
    State modifyState(State current, const State& change) override;
    /** The value in decimal. */
    QString string() override;
    /** Emits valueChanged(), then the base notification. */
    void onStateChanged() override;

    /** The value; 0 for an empty or damaged one. */
    int value();
    /** The lower bound. */
    int minimum();
    /** The upper bound. */
    int maximum();
    /** Sends the value limited to the range, even when it is unchanged. */
    void setValue(int value);
    /** Replaces the minimum and limits the value to the new range. */
    void setMinimum(int minimum);
    /** Replaces the maximum and limits the value to the new range. */
    void setMaximum(int maximum);
    /** Adds amount to the value the map holds when it applies the change. */
    void add(int amount);
    /** Subtracts amount the same way. */
    void dec(int amount);

signals:
    /** The value or a bound changed. */
    void valueChanged();

private:
    /** Reads value, minimum and maximum; false (and zeros) for a State of
        another type or one too short, which is logged (an empty one only
        forWriting, since it reads as 0). */
    bool readFields(const char* where, int fields[3], bool forWriting) const;
    void sendFields(int value, int minimum, int maximum);
};

/** Builder of the integer change message. */
namespace IntUtils {

enum ChangeCode
{
    ChangeValue = 1012
};

/** 1012: int32 amount to add, then two int32 zeros. */
State makeChangeValue(int amount);

} // namespace IntUtils
