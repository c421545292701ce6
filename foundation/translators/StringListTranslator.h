#pragma once
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/Translator.h"

#include <QStringList>

#include <string>

/**
    The typed view of a type-4 value: a choice among a list of texts.

    The State holds the entries, the current, default and stored indexes and
    the editable flag. The current index is also offered as a normalized value
    (index / (count - 1)) so that faders, encoders and snapshots drive a list
    like any other control, and as a switch (index 0 or not).

    Every accessor checks the type code. A payload whose counts, offsets or
    texts do not fit inside it is treated as damaged: it reads like an empty
    list, nothing is sent, and one line is logged.
*/
class StringListTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setQmlValue NOTIFY valueChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
    Q_PROPERTY(int index READ currentIdx WRITE setCurrentIdx NOTIFY valueChanged)
    Q_PROPERTY(int defaultIndex READ defaultIndex NOTIFY valueChanged)
    Q_PROPERTY(int numEntries READ numStrings NOTIFY stringChanged)
    Q_PROPERTY(QStringList entries READ getQStringList WRITE setQStringList NOTIFY stringChanged)
    Q_PROPERTY(QStringList translatedEntries READ getTranslatedQStringList NOTIFY stringChanged)
    Q_PROPERTY(QString string READ string NOTIFY stringChanged)
    Q_PROPERTY(QString translatedString READ getTranslatedString NOTIFY stringChanged)
    Q_PROPERTY(bool state READ state WRITE toggle NOTIFY toggled)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 4;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    StringListTranslator();
    /** Binds the translator to property. */
    explicit StringListTranslator(Property* property);
    ~StringListTranslator() override;

    /** A list value built from a comma-separated text; empty entries between
        commas are kept, a trailing comma adds none. The indexes are stored as
        given. */
    static State createInitialState(int currentIndex, int defaultIndex, const std::string& list);
    /** A list value from entries joined with ","; an entry holding a comma
        becomes several entries. */
    static State createInitialState(int currentIndex, int defaultIndex, const QStringList& list);
    /** Why state cannot be read as a type-4 value, or null when it can: its payload must hold the
        header, an offset table whose offsets lie inside, NUL-ended texts and the spare byte; 0
        bytes is the empty list. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);
    /** Clears the last change type and the source of a value read from a state file. */
    static void cleanSerializedState(State* state);
    /** The list position a normalized value selects in state. */
    static int value2int(float value, const State& state);
    /** The normalized value of a list position in state. */
    static float value2float(int index, const State& state);
    /** The index of the first entry whose bytes equal text, -1 when none does. */
    static int string2int(const char* text, const State& state);
    /** The current index of state, -1 when it has none. */
    static int currentIndexFromState(const State& state);

    /** Folds 1035 (index), 1036 (stored index) and 1037 (editable) into a copy; other codes leave current. */
    State modifyState(State current, const State& change) override;
    /** The entry at the current index, or the empty text. */
    QString string() override;
    /** Emits valueChanged(), toggled(), stringChanged(), flashChanged(), editableChanged(), then the base notification. */
    void onStateChanged() override;

    // ExternalControllerTranslator and the list's own operations.
    /** Selects the entry nearest to value * (count - 1). */
    void setValue(float value, unsigned int source, unsigned int changeType) override;
    /** The current index as current / (count - 1); 0 with fewer than two entries. */
    float value() override;
    /** The default index, normalized as value(). */
    float defaultValue() override;
    /** Selects the default index (change type 3). */
    void setValueToDefault() override;
    /** Remembers the current index. */
    void storeState() override;
    /** Selects the remembered index. */
    void restoreState() override;
    /** Does nothing: a list has no soft take-over. */
    void resetSoftTakeOver() override;
    /** "DiscreteValue". */
    const char* getType() const override;
    /** The same as string(). */
    QString getText() override;
    /** All entries joined with ",". */
    virtual QString getStringList();
    /** The entries. */
    virtual QStringList getQStringList();
    /** The entries, each translated in context "PropertyValue". */
    virtual QStringList getTranslatedQStringList();
    /** Replaces the whole list; both indexes and all flags return to their
        values at creation. */
    virtual void setQStringList(const QStringList& list);
    /** The change type recorded with the last index change. */
    int lastChangeType() override;
    /** Always false: a list does not flash. */
    bool flashing() override;
    /** Does nothing. */
    void setFlashing(bool flashing) override;
    /** Whether the list may be changed from the GUI. */
    bool editable() override;
    /** Sends the editable flag. */
    void setEditable(bool editable) override;
    /** The current index as a number. */
    float unnormalized() override;
    /** Does nothing. */
    void setShowSoft(bool show) override;
    /** Selects the last entry when on, the first when off. */
    virtual void toggle(bool on);
    /** True when the current index is not 0. */
    virtual bool state();

    /** The number of entries. */
    int numStrings();
    /** The current index, -1 when the list has no value. */
    int currentIdx();
    /** Selects index when it lies within the list; otherwise does nothing. */
    void setCurrentIdx(int index);
    /** The default index, -1 when the list has no value. */
    int defaultIndex();
    /** The current entry translated in context "StateTranslator". */
    QString getTranslatedString();
    /** The index of the first entry equal to text (byte for byte), -1 when none. */
    int indexOf(const char* text);

public slots:
    /** One entry up, bounded by limit (wrapping to lowLimit with roundRobin). */
    void incValue(float diff, float limit, float lowLimit, bool roundRobin) override;
    /** One entry down, bounded by limit (wrapping to highLimit with roundRobin). */
    void decValue(float diff, float limit, float highLimit, bool roundRobin) override;

signals:
    /** The index (or the default index) may have changed. */
    void valueChanged();
    /** The entries or the current text may have changed. */
    void stringChanged();
    /** Fired with every change; a list never flashes. */
    void flashChanged();
    /** The switch face (index 0 or not) may have changed. */
    void toggled();
    /** The editable flag may have changed. */
    void editableChanged();

private:
    /** True for a sound type-4 payload; logs one line (with where) for a
        damaged one and stays silent for an empty one. */
    static bool readable(const State& state, const char* where);
    /** The current State when it is a sound list, with the type checked. */
    bool currentList(State& out, const char* where) const;
    void setQmlValue(float value) { setValue(value, 0, 0); }
    void sendIndex(int index, int changeType);
};

/** Builders of the string-list change messages. */
namespace StringListTranslatorUtils {

enum ChangeCode
{
    SetCurrentIdx = 1035,
    SetStoredCurrentIdx = 1036,
    SetEditable = 1037
};

/** 1035: int32 index, int32 source, int32 change type. */
State makeSetCurrentIdx(int index, int source, int changeType);
/** 1036: the int32 index to store. */
State makeSetStoredCurrentIdx(int index);
/** 1037: the editable flag. */
State makeSetEditable(bool editable);

} // namespace StringListTranslatorUtils
