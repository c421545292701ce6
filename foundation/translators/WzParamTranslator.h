#pragma once
#include "foundation/translators/Translator.h"

/**
    The typed view of a type-23 value: a parameter with a normalized value,
    a default, a number of steps and a text.

    It has no change messages: each setter builds the whole new value and
    sends it as a replace, and only when the field actually changes.
*/
class WzParamTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(float defaultValue READ defaultValue WRITE setDefaultValue NOTIFY defaultValueChanged)
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 23;
    /** Payload bytes besides the text. */
    static constexpr int FixedSize = 20;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    WzParamTranslator();
    /** Binds the translator to property. */
    explicit WzParamTranslator(Property* property);
    ~WzParamTranslator() override;

    /** A parameter whose value and default are value, with an empty text. */
    static State createInitialState(float value);
    /** The same as WzParamUtils::createInitialState. */
    static State createInitialState(float value, float defaultValue, const char* text, int unused);
    /** Why state cannot be read as a type-23 value, or null when it can: its payload must hold the
        fixed fields and a text of the stated length ended by its NUL. Asked before a value read
        from a file is applied. */
    static const char* layoutProblem(const State& state);

    /** Returns current unchanged: the class has no change messages. */
    State modifyState(State current, const State& change) override;
    /** Never: two queued replaces are not combined. */
    bool merge(const State& earlier, State& later) override;
    /** The text. */
    QString string() override;
    /** Emits all five signals, then the base notification. */
    void onStateChanged() override;

    /** Sends value limited to 0..1 (NaN gives 0) when it differs from the stored one. */
    virtual void setValue(float value);
    /** The normalized value. */
    virtual float value();
    /** The default value. */
    virtual float defaultValue();
    /** Sends a new default (not limited) when it differs from the stored one. */
    virtual void setDefaultValue(float defaultValue);
    /** "WzParam". */
    virtual const char* getType() const;
    /** Always true. */
    virtual bool editable();
    /** Does nothing. */
    virtual void setEditable(bool editable);

    /** The number of steps. */
    int steps();
    /** Sends a new number of steps when it differs from the stored one. */
    void setSteps(int steps);
    /** Sends a new text (cut at its first NUL) when it differs from the
        stored one; value, default and steps stay. */
    void setString(const QString& text);

signals:
    /** The five signals fire together on every change, whichever field it touched. */
    void valueChanged();
    /** Fired with valueChanged(). */
    void stringChanged();
    /** Fired with valueChanged(). */
    void editableChanged();
    /** Fired with valueChanged(). */
    void defaultValueChanged();
    /** Fired with valueChanged(). */
    void stepsChanged();

private:
    /** The current State when its text fits inside it; logs one line otherwise. */
    bool currentParam(State& out, const char* where) const;
};

/** Builder of parameter values. */
namespace WzParamUtils {

/** A parameter value: the text up to its NUL, steps 0; the int is not used. */
State createInitialState(float value, float defaultValue, const char* text, int unused);

} // namespace WzParamUtils
