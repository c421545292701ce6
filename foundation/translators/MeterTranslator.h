#pragma once
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/Translator.h"

/**
    The typed view of a type-12 value: a level meter.

    It holds one 8-bit level, read as 0.0 to 1.0, and a flashing flag. Levels
    arrive many times a second, so the change message is one byte, no accessor
    checks the type and a notification emits valueChanged() only. Levels
    outside 0..1 (a clipping deck) are held at the ends of the byte's range.
*/
class MeterTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value NOTIFY valueChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 12;
    /** Payload size of a type-12 value. */
    static constexpr int PayloadSize = 16;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    MeterTranslator();
    /** Binds the translator to property. */
    explicit MeterTranslator(Property* property);
    ~MeterTranslator() override;

    /** A silent meter, not flashing. */
    static State createInitialState();
    /** Why state cannot be read as a type-12 value, or null when it can: its payload must hold the
        fixed fields. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);
    /** The level byte of x: x * 255 rounded half up, held within 0..255
        (NaN gives 0). */
    static unsigned char levelToByte(float level);

    /** Folds 1028 (level) and 1029 (flashing) into a copy; other codes leave current. */
    State modifyState(State current, const State& change) override;
    /** Emits valueChanged() and nothing else. */
    void onStateChanged() override;

    /** Sends the level as a byte; source and change type are not used. */
    void setValue(float level, unsigned int source, unsigned int changeType) override;
    /** The level byte divided by 255. */
    float value() override;
    /** Sends the flashing flag. */
    void setFlashing(bool flashing) override;
    /** The flashing flag. */
    bool flashing() override;
    /** Always 0. */
    float defaultValue() override;
    /** Sends level 0. */
    void setValueToDefault() override;
    /** Does nothing. */
    void storeState() override;
    /** Does nothing. */
    void restoreState() override;
    /** Does nothing. */
    void incValue(float diff, float limit, float lowLimit, bool roundRobin) override;
    /** Does nothing. */
    void decValue(float diff, float limit, float highLimit, bool roundRobin) override;
    /** "Meter". */
    const char* getType() const override;
    /** Always the empty text. */
    QString getText() override;
    /** Does nothing. */
    void resetSoftTakeOver() override;
    /** Always 0. */
    int lastChangeType() override;
    /** Always true. */
    bool editable() override;
    /** Does nothing. */
    void setEditable(bool editable) override;
    /** Does nothing. */
    void setShowSoft(bool show) override;
    /** The same as value(). */
    float unnormalized() override;

signals:
    /** The level or the flashing flag changed. */
    void valueChanged();
};

/** Builders of the meter change messages. */
namespace MeterUtils {

enum ChangeCode
{
    ChangeValue = 1028,
    Flashing = 1029
};

/** 1028: the level byte. */
State makeChangeValue(unsigned char level);
/** 1029: the flashing flag as passed. */
State makeFlashing(bool flashing);

} // namespace MeterUtils
