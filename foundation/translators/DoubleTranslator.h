#pragma once
#include "foundation/translators/Translator.h"

/**
    The typed view of a type-13 value: one double, read and written whole.
    It has no change messages.
*/
class DoubleTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 13;
    /** Payload size of a type-13 value. */
    static constexpr int PayloadSize = 8;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    DoubleTranslator();
    /** Binds the translator to property. */
    explicit DoubleTranslator(Property* property);
    ~DoubleTranslator() override;

    /** A double value. */
    static State createInitialState(double value);
    /** Why state cannot be read as a type-13 value, or null when it can: its payload must hold the
        value. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);

    /** Emits valueChanged(), then the base notification. */
    void onStateChanged() override;

    /** The stored double; 0 for an empty or damaged value. */
    double value();
    /** Sends the new double as a replace, even when it is unchanged. */
    void setValue(double value);

signals:
    /** The value was replaced. */
    void valueChanged();
};
