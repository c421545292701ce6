#pragma once
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/Translator.h"

#include <QString>
#include <QStringList>

/**
    The typed view of a switch (type 1; the hold and trigger actions, types 2
    and 3, derive from it): on or off, a text for each state, a default and a
    stored state, the flashing and editable flags and the learned expression
    naming the controller input learned for it.

    A controller value other than 0 switches on. The payload shares the
    controller header of the normalized-float value but has no soft take-over.
    To QML it also looks like a two-entry string list (index, entries).
*/
class TwoStateTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ string NOTIFY valueChanged)
    Q_PROPERTY(QString translatedString READ getTranslatedString NOTIFY valueChanged)
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool state READ state WRITE toggle NOTIFY toggled)
    Q_PROPERTY(bool flashing READ flashing WRITE setFlashing NOTIFY flashChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY valueChanged)
    Q_PROPERTY(int numEntries READ numEntries NOTIFY stringChanged)
    Q_PROPERTY(QStringList entries READ getQStringList NOTIFY stringChanged)
    Q_PROPERTY(QStringList translatedEntries READ getTranslatedQStringList NOTIFY stringChanged)
    Q_PROPERTY(QString learnedExpression READ learnedExpression NOTIFY valueChanged)

public:
    /** Byte offsets of the 144-byte payload behind the 12-byte controller
        header of PayloadFields. */
    enum Layout
    {
        StateOffset = 12,
        DefaultStateOffset = 13,
        StoredStateOffset = 14,
        OffTextOffset = 15,
        OnTextOffset = 47,
        TextSize = 32,
        LearnedExpressionOffset = 79,
        LearnedExpressionSize = 65,
        PayloadSize = 144
    };

    /** Exists for the QML type system only: a fatal misuse. */
    TwoStateTranslator();
    /** The translator of property. */
    explicit TwoStateTranslator(Property* property);
    ~TwoStateTranslator() override;

    /** A type-1 value; the learned expression is "Unassigned". A text longer
        than 31 bytes is cut at a character boundary. */
    static State createInitialState(bool state, bool defaultState, const char* offText, const char* onText);
    /** Why state cannot be read as a type-1, 2 or 3 value, or null when it can: its
        payload must hold the fixed fields and three texts each ended by its NUL. Asked before a
        value read from a file is applied. */
    static const char* layoutProblem(const State& state);
    /** Clears the controller situation of a value read from a state file
        (types 1, 2 and 3). */
    static void cleanSerializedState(State* state);
    /** The state of a type-1 value; false for any other type. */
    static bool getStateFromState(const State& state);

    State modifyState(State current, const State& change) override;
    bool merge(const State& earlier, State& later) override;
    QString string() override;
    void onStateChanged() override;

    /** Switches on for any value other than 0 (NaN included); only the low 8
        bits of source are kept. */
    void setValue(float value, unsigned int source = 0, unsigned int changeType = 0) override;
    /** 1.0 when on, 0.0 when off. */
    float value() override;
    float defaultValue() override;
    void setValueToDefault() override;
    void storeState() override;
    void restoreState() override;
    /** Does nothing: a switch has no soft take-over. */
    void resetSoftTakeOver() override;
    const char* getType() const override;
    QString getText() override;
    int lastChangeType() override;
    bool flashing() override;
    void setFlashing(bool flashing) override;
    bool editable() override;
    void setEditable(bool editable) override;
    float unnormalized() override;
    /** Sets the state (it does not invert it). */
    virtual void toggle(bool on);
    /** True when on. */
    virtual bool state();
    void setShowSoft(bool show) override;
    void setLearnedExpression(const QString& expression) override;
    QString learnedExpression() override;

public slots:
    /** Switches on (change type 1); the arguments are not used. */
    void incValue(float diff, float limit, float lowLimit = 0.0f, bool roundRobin = true) override;
    /** Switches off (change type 2); the arguments are not used. */
    void decValue(float diff, float limit, float highLimit = 1.0f, bool roundRobin = true) override;
    void resetNonValueRelated() override;

public:
    /** The display text translated in the context "PropertyValue". */
    QString getTranslatedString();
    /** The off text, then the on text. */
    QStringList getQStringList();
    /** Both texts translated in the context "PropertyValue". */
    QStringList getTranslatedQStringList();
    /** The state as a list index: 0 off, 1 on. */
    int index();
    /** Switches on for any index other than 0. */
    void setIndex(int index);
    /** Always 2. */
    int numEntries() const { return 2; }

signals:
    void valueChanged();
    void toggled();
    void flashChanged();
    void stringChanged();
    void editableChanged();

protected:
    /** True when state holds the whole 144-byte layout; otherwise logs one
        line naming where, and the caller treats the value as unset. */
    static bool hasLayout(const State& state, const char* where);
};
