#pragma once
#include "foundation/translators/Translator.h"

#include <cstdint>

/** A musical position or length: bars of 4 beats, beats of 960 ticks. */
struct TimeCode
{
    std::int32_t bar = 0;
    std::int32_t beat = 0;
    std::int32_t tick = 0;
};

/**
    The typed view of a type-20 value: a musical position in bars, beats and
    ticks, shown 1-based as "bar| beat| tick". It has no change messages;
    setTime replaces the whole value.
*/
class TimeCodeTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ getText NOTIFY timeChanged)
    Q_PROPERTY(QString tick READ getTickText NOTIFY timeChanged)
    Q_PROPERTY(QString beat READ getBeatText NOTIFY timeChanged)
    Q_PROPERTY(QString bar READ getBarText NOTIFY timeChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 20;
    /** Payload size of a time-code value. */
    static constexpr int PayloadSize = 12;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    TimeCodeTranslator();
    /** Binds the translator to property. */
    explicit TimeCodeTranslator(Property* property);
    ~TimeCodeTranslator() override;

    /** A position value holding time as given. */
    static State createInitialState(const TimeCode& time);
    /** A position value from bars, beats and ticks, carried over into whole
        beats and bars first (32-bit division toward zero). */
    static State createInitialState(int bars, unsigned beats, unsigned ticks);
    /** Why state cannot be read as a type-20 or 21 value, or null when it can: its payload
        must hold bar, beat and tick. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);
    /** Emits timeChanged(), then the base notification. */
    void onStateChanged() override;

    /** The three fields; zeros for a value too short to hold them. */
    TimeCode time();
    /** Replaces the value with time, even when nothing changed. */
    virtual void setTime(const TimeCode& time);
    /** "bar| beat| tick" as this class shows it. */
    virtual QString getText();
    /** The beat as this class shows it (1-based). */
    virtual QString getBeatText();
    /** The bar as this class shows it (1-based). */
    virtual QString getBarText();
    /** The tick in decimal, zero-padded in front to 3 characters. */
    QString getTickText();

signals:
    /** Never emitted; kept for views that bind to it. */
    void flashingChanged();
    /** The time code was replaced. */
    void timeChanged();

protected:
    /** A value of typeCode holding time. */
    static State makeState(int typeCode, const TimeCode& time);
    /** Carries ticks over into beats and beats into bars. */
    static TimeCode normalized(int bars, unsigned beats, unsigned ticks);
    /** tick in decimal, zero-padded in front to 3 characters; the texts read
        the value once, so a damaged one is reported once. */
    static QString tickText(std::int32_t tick);
};
