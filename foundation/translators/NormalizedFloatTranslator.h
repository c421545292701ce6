#pragma once
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/Translator.h"

#include <QString>

/**
    The typed view of a continuous value (type 0): a volume, an equaliser band,
    a tempo fader, the crossfader.

    The value is stored normalized to 0..1; the scale type maps it to display
    units, the step quantizes it and the stored printf format turns it into
    text. Controllers reach it through ExternalControllerTranslator and get
    soft take-over: a fader standing elsewhere than the value takes over only
    when it comes near the value or crosses it.
*/
class NormalizedFloatTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(float unnormalized READ unnormalized WRITE setUnnormalized NOTIFY valueChanged)
    Q_PROPERTY(float defaultValue READ defaultValue WRITE setDefaultValue NOTIFY defaultValueChanged)
    Q_PROPERTY(bool flashing READ flashing NOTIFY flashChanged)
    Q_PROPERTY(float softValue READ softValue NOTIFY softValueChanged)
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
    Q_PROPERTY(float minimum READ minimum NOTIFY minimumChanged)
    Q_PROPERTY(float maximum READ maximum NOTIFY maximumChanged)
    Q_PROPERTY(bool showSoft READ showSoft NOTIFY showSoftChanged)
    Q_PROPERTY(float zeroValue READ zeroValue NOTIFY minimumChanged)

public:
    /** Byte offsets of the type-0 payload (little-endian, unaligned) behind
        the 12-byte controller header of PayloadFields. */
    enum Layout
    {
        ValueOffset = 12,
        DefaultValueOffset = 16,
        SoftValueOffset = 20,
        StoredValueOffset = 24,
        MinimumOffset = 28,
        MaximumOffset = 32,
        StepOffset = 36,
        ScaleTypeOffset = 40,
        FormatOffset = 44,
        FormatSize = 32,
        PayloadSize = 76 ///< extra bytes of a derived class follow
    };

    /** Scale types: how a normalized value maps to display units. */
    enum ScaleType
    {
        Linear = 0,
        Bipolar = 1,
        Decibel = 2,
        BalanceRatio = 3,
        SquaredMilliseconds = 4,
        Logarithmic = 5,
        FaderGain = 6
    };

    /** Exists for the QML type system only: a fatal misuse. */
    NormalizedFloatTranslator();
    /** The translator of property. */
    explicit NormalizedFloatTranslator(Property* property);
    ~NormalizedFloatTranslator() override;

    /** A type-0 value of 76 + extraBytes bytes. A format of 32 bytes or more is
        not copied (the field stays empty). */
    static State createInitialState(float value, float defaultValue, float minimum, float maximum, float step,
                                    const char* format, int scaleType, int extraBytes = 0);
    /** Why state cannot be read as a type-0 value, or null when it can: its payload must hold the
        fixed fields and a format text ended by its NUL. Asked before a value read from a file is
        applied. */
    static const char* layoutProblem(const State& state);
    /** Clears the controller situation (change type, source, soft flags) of a
        value read from a state file. */
    static void cleanSerializedState(State* state);

    State modifyState(State current, const State& change) override;
    bool merge(const State& earlier, State& later) override;
    QString string() override;
    void resetNonValueRelated() override;
    void onStateChanged() override;

    /** Sets the normalized value (limited to 0..1, landed on a step) on behalf
        of source; bit 28 of source asks for immediate take-over. */
    void setValue(float value, unsigned int source = 0, unsigned int changeType = 0) override;
    /** The normalized value. */
    float value() override;
    /** The normalized default. */
    float defaultValue() override;
    /** Sets the normalized default (limited to 0..1). */
    virtual void setDefaultValue(float defaultValue);
    /** The last position a controller reported. */
    virtual float softValue();
    /** True when a view is to show the controller's position beside the value. */
    virtual bool showSoft();
    void resetSoftTakeOver() override;
    void setValueToDefault() override;
    void storeState() override;
    void restoreState() override;
    const char* getType() const override;
    QString getText() override;
    int lastChangeType() override;
    bool flashing() override;
    void setFlashing(bool flashing) override;
    bool editable() override;
    void setEditable(bool editable) override;
    /** The value in display units. */
    float unnormalized() override;
    /** Sets the value from display units (quantized by the step). */
    virtual void setUnnormalized(float unnormalizedValue);
    /** Changes the minimum and keeps the normalized value. */
    virtual void setMinimum(float minimum);
    /** Changes the maximum and keeps the normalized value. */
    virtual void setMaximum(float maximum);
    /** Changes both bounds and keeps the normalized value. */
    virtual void setRange(float minimum, float maximum);
    /** The minimum, in display units. */
    virtual float minimum();
    /** The maximum, in display units. */
    virtual float maximum();
    void setShowSoft(bool show) override;
    /** Maps a normalized value to display units for the given value's scale,
        quantized by its step. */
    virtual float unnormalize(const State& state, float normalized);

public slots:
    /** Raises the value by diff (display units; normalized for the decibel
        scale), at most to limit (normalized). */
    void incValue(float diff, float limit, float lowLimit, bool roundRobin) override;
    /** Lowers the value by diff, at least to limit. */
    void decValue(float diff, float limit, float highLimit, bool roundRobin) override;
    /** Raises the value by delta normalized units. */
    virtual void inc(float delta);
    /** Lowers the value by delta normalized units. */
    virtual void dec(float delta);

public:
    /** Maps display units to a normalized value for the given value's scale. */
    virtual float normalize(const State& state, float unnormalizedValue);

    /** Where display value 0 lies, limited to 0..1. */
    float zeroValue();
    /** Sets the value from text in display units; text that does not parse only
        re-announces the current text. */
    void setString(const QString& text);

signals:
    void valueChanged();
    void stringChanged();
    void softValueChanged();
    void flashChanged();
    void editableChanged();
    void showSoftChanged();
    void minimumChanged();
    void maximumChanged();
    void defaultValueChanged();

protected:
    /** True when state holds the whole type-0 layout; otherwise logs one line
        naming where, and the caller treats the value as unset. */
    static bool hasLayout(const State& state, const char* where);
    /** The step quantization of display values: 0 for values smaller than one
        step in magnitude, otherwise the nearest multiple of the step. */
    static float quantize(float unnormalizedValue, float step);
};
