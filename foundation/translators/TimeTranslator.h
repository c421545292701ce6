#pragma once
#include "foundation/translators/ExternalTimeControllerTranslator.h"
#include "foundation/translators/Translator.h"

/**
    The typed view of a type-11 value: a clock time of hours, minutes,
    seconds and frames, shown as HH:MM:SS:FF, with a flashing flag and an
    enabled flag (the time is shown only while enabled; setting a time
    enables it). Controller output assignments reach it through
    ExternalTimeControllerTranslator.
*/
class TimeTranslator : public Translator, public ExternalTimeControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ getText WRITE setText NOTIFY timeChanged)
    Q_PROPERTY(QString shortString READ getShortText WRITE setText NOTIFY timeChanged)
    Q_PROPERTY(bool flashing READ flashing WRITE setFlashing NOTIFY flashingChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 11;
    /** Payload size of a type-11 value. */
    static constexpr int PayloadSize = 6;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    TimeTranslator();
    /** Binds the translator to property. */
    explicit TimeTranslator(Property* property);
    ~TimeTranslator() override;

    /** Six zero bytes: no time, not enabled. The argument does not change it. */
    static State createInitialState(bool enabled);
    /** Why state cannot be read as a type-11 value, or null when it can: its payload must hold the
        fixed fields. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);

    /** Folds 1030 (time), 1031 (flashing) and 1032 (enabled) into a copy; other codes leave current. */
    State modifyState(State current, const State& change) override;
    /** Emits timeChanged() and flashingChanged(), then the base notification. */
    void onStateChanged() override;

    /** Writes the four fields, zero-extended; leaves them untouched when the
        value cannot be read. */
    void getTime(int* hours, int* minutes, int* seconds, int* frames) override;
    /** Sends the low 8 bits of each field; the time becomes enabled. */
    void setTime(int hours, int minutes, int seconds, int frames) override;
    /** The flashing flag. */
    bool flashing() override;
    /** Sends the flashing flag. */
    void setFlashing(bool flashing) override;
    /** Whether the time is shown. */
    virtual bool enabled();
    /** Shows or hides the time without touching it. */
    virtual void setEnabled(bool enabled);

    /** HH:MM:SS:FF, or the empty text while not enabled. */
    QString getText();
    /** The first 8 characters of getText() (HH:MM:SS). */
    QString getShortText();
    /** Does nothing: the text follows the time. */
    void setText(const QString& text);

signals:
    /** Fired on every change, with timeChanged(). */
    void flashingChanged();
    /** Fired on every change, whichever field it touched. */
    void timeChanged();

private:
    /** The current State when it is a whole type-11 value; logs otherwise. */
    bool currentTime(State& out, bool checked, const char* where) const;
};

/** Builders of the time change messages. */
namespace TUtils {

enum ChangeCode
{
    SetTime = 1030,
    Flashing = 1031,
    Enabled = 1032
};

/** 1030: hours, minutes, seconds, frames, one byte each. */
State makesetTime(unsigned char hours, unsigned char minutes, unsigned char seconds, unsigned char frames);
/** 1031: the flashing flag as passed. */
State makeFlashing(bool flashing);
/** 1032: the enabled flag as passed. */
State makeEnabled(bool enabled);

} // namespace TUtils
