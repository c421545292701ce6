#pragma once
#include "foundation/translators/TimeCodeTranslator.h"

/**
    The typed view of a type-21 value: a musical length in the units of
    TimeCodeTranslator, shown 0-based.
*/
class TimeCodeLengthTranslator : public TimeCodeTranslator
{
    Q_OBJECT

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 21;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    TimeCodeLengthTranslator();
    /** Binds the translator to property. */
    explicit TimeCodeLengthTranslator(Property* property);
    ~TimeCodeLengthTranslator() override;

    /** A length value holding time as given. */
    static State createInitialState(const TimeCode& time);
    /** A length value from bars, beats and ticks, carried over first. */
    static State createInitialState(int bars, unsigned beats, unsigned ticks);

    /** Replaces the value with time, keeping type 21. */
    void setTime(const TimeCode& time) override;
    /** "bar| beat| tick", 0-based. */
    QString getText() override;
    /** The beat, 0-based. */
    QString getBeatText() override;
    /** The bar, 0-based. */
    QString getBarText() override;
};
