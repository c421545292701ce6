#pragma once
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/InputAssignmentTranslatorInterface.h"

#include <QString>
#include <QStringList>

#include <cstdint>

/** Builders of the key record's change messages (codes 1077 to 1090). */
namespace KeyInASSUtils {

/** Change codes of the key record. */
enum Code : std::int32_t
{
    ResetKeyRecord = 1077,
    ChangeKey = 1078,
    ChangeKeyInteractionType = 1079,
    ChangeKeyValue1 = 1080,
    ChangeKeyValue2 = 1081,
    ChangeResolution = 1082,
    ChangeFineResolution = 1083,
    ChangeRangeMin = 1084,
    ChangeRangeMax = 1085,
    ChangeAutoRepeat = 1086,
    ChangeUseScanCode = 1087,
    ChangeResetOnDeckSwitch = 1088,
    ChangeLearnKey = 1089,
    ChangeLearnCode = 1090
};

State makeChangeKey(int key);
State makeChangeKeyInteractionType(int interaction);
State makeChangeKeyValue1(float value);
State makeChangeKeyValue2(float value);
State makeChangeResolution(float value);
State makeChangeFineResolution(float value);
State makeChangeRangeMin(float value);
State makeChangeRangeMax(float value);
State makeChangeAutoRepeat(bool on);
State makeChangeUseScanCode(bool on);
State makeChangeResetOnDeckSwitch(bool on);
State makeChangeLearnKey(bool on);
State makeChangeLearnCode(bool on);

} // namespace KeyInASSUtils

/**
    The translator of a key input assignment (type code 18): a 40-byte key
    record followed by the common block. Getters read the property's current
    State; setters only send change messages, so every write takes effect (and
    notifies) when the property applies it.
*/
class KeyInputAssignmentTranslator : public AssignmentTranslator, public virtual InputAssignmentTranslatorInterface
{
    Q_OBJECT
    Q_INTERFACES(InputAssignmentTranslatorInterface)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(int key READ key WRITE setKey NOTIFY changed)
    Q_PROPERTY(int keyInteractionType READ keyInteractionType WRITE setKeyInteractionType NOTIFY changed)
    Q_PROPERTY(float value1 READ keyValue1 WRITE setKeyValue1 NOTIFY changed)
    Q_PROPERTY(float value2 READ keyValue2 WRITE setKeyValue2 NOTIFY changed)
    Q_PROPERTY(float resolution READ resolution WRITE setResolution NOTIFY changed)
    Q_PROPERTY(float fineResolution READ fineResolution WRITE setFineResolution NOTIFY changed)
    Q_PROPERTY(float rangeMin READ rangeMin WRITE setRangeMin NOTIFY changed)
    Q_PROPERTY(float rangeMax READ rangeMax WRITE setRangeMax NOTIFY changed)
    Q_PROPERTY(bool autoRepeat READ autoRepeat WRITE setAutoRepeat NOTIFY changed)
    Q_PROPERTY(bool useScanCode READ useScanCode WRITE setUseScanCode NOTIFY changed)
    Q_PROPERTY(bool resetOnDeckSwitch READ resetOnDeckSwitch WRITE setResetOnDeckSwitch NOTIFY changed)
    Q_PROPERTY(QStringList entriesKeyInteractionType READ entriesKeyInteractionType NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesValue READ entriesValue NOTIFY menusChanged)
    Q_PROPERTY(QString value1_string READ value1_string NOTIFY changed)
    Q_PROPERTY(QString value2_string READ value2_string NOTIFY changed)
    Q_PROPERTY(QString min_string READ min_string NOTIFY changed)
    Q_PROPERTY(QString max_string READ max_string NOTIFY changed)
    Q_PROPERTY(QString resolution_string READ resolution_string NOTIFY changed)
    Q_PROPERTY(QString fineResolution_string READ fineResolution_string NOTIFY changed)
    Q_PROPERTY(QString keyText READ keyText NOTIFY changed)
    Q_PROPERTY(bool learnKey READ learnKey WRITE setLearnKey NOTIFY changed)
    Q_PROPERTY(bool learnCode READ learnCode WRITE setLearnCode NOTIFY changed)
    Q_PROPERTY(float maxReso READ maxReso NOTIFY changed)
    Q_PROPERTY(float maxFineReso READ maxFineReso NOTIFY changed)
    Q_PROPERTY(int minMax_type READ minMax_type NOTIFY changed)
    Q_PROPERTY(int value1_type READ value1_type NOTIFY changed)
    Q_PROPERTY(int value2_type READ value2_type NOTIFY changed)
    Q_PROPERTY(int value1_index READ value1_index WRITE setValue1_index NOTIFY changed)
    Q_PROPERTY(int value2_index READ value2_index WRITE setValue2_index NOTIFY changed)
    Q_PROPERTY(int min_index READ min_index WRITE setMin_index NOTIFY changed)
    Q_PROPERTY(int max_index READ max_index WRITE setMax_index NOTIFY changed)
    Q_PROPERTY(bool show_resolution READ show_resolution NOTIFY changed)
    Q_PROPERTY(bool show_resetOnDeckSwitch READ show_resetOnDeckSwitch NOTIFY changed)
    Q_PROPERTY(bool show_autorepeat READ show_autorepeat NOTIFY changed)

public:
    /** Bytes of the record that precedes the common block. */
    static constexpr int RecordSize = 40;

    /** Offsets of the key record's fields. */
    enum Field : int
    {
        KeyOffset = 0,
        InteractionOffset = 4,
        Value1Offset = 8,
        Value2Offset = 12,
        ResolutionOffset = 16,
        FineResolutionOffset = 20,
        RangeMinOffset = 24,
        RangeMaxOffset = 28,
        AutoRepeatOffset = 32,
        UseScanCodeOffset = 33,
        ResetOnDeckSwitchOffset = 34,
        LearnKeyOffset = 35,
        LearnCodeOffset = 36
    };

    /** The learner's properties that name the assignment waiting for a key. */
    static constexpr const char* LearnKeyPath = "/Engine/AssignmentLearner/LearnKeyToDedicatedAssignment";
    static constexpr const char* LearnCodePath = "/Engine/AssignmentLearner/LearnCodeToDedicatedAssignment";

    /** Binds the translator to property. */
    explicit KeyInputAssignmentTranslator(Property* property);
    ~KeyInputAssignmentTranslator() override;

    /** Why state cannot be read as a type-18 value (the record, the common
        block and the target path), or null when it can. */
    static const char* layoutProblem(const State& state);

    /** A fresh type-18 record with an empty target path. */
    static State createInitialState();

    /** Applies the key record's changes; every other code goes to the common
        block with the key record kept. A change too short for its field, or
        an old State too short for the layout, gives an unchanged copy. */
    State modifyState(State old, const State& change) override;

    /** Sends change 1077: the key record back to its initial values. */
    void reset();

    int key() const;
    int keyInteractionType() const;
    float keyValue1() const;
    float keyValue2() const;
    float resolution() const;
    float fineResolution() const;
    float rangeMin() const override;
    float rangeMax() const override;
    bool autoRepeat() const;
    bool useScanCode() const;
    bool resetOnDeckSwitch() const override;
    bool learnKey() const;
    bool learnCode() const;

    void setKey(int key);
    void setKeyInteractionType(int interaction);
    void setKeyValue1(float value);
    void setKeyValue2(float value);
    void setResolution(float value);
    void setFineResolution(float value);
    void setRangeMin(float value) override;
    void setRangeMax(float value) override;
    void setAutoRepeat(bool on);
    void setUseScanCode(bool on);
    void setResetOnDeckSwitch(bool on) override;
    /** Names this assignment to the learner (or withdraws it) and sets the
        flag; a pending scan-code learn is cancelled first. */
    void setLearnKey(bool on);
    /** The mirror of setLearnKey for scan codes. */
    void setLearnCode(bool on);

    QString path() const override;
    /** Sends the new target path; the value menu follows the target at once. */
    void setPath(const QString& path) override;

    // The editor's view; "target" is the assigned property and its translator.
    /** The nine interaction texts in value order. */
    QStringList entriesKeyInteractionType() const;
    /** The target's choices; one empty text when it offers none. */
    QStringList entriesValue();
    /** The fields in the target's own units, two decimals. */
    QString value1_string();
    QString value2_string();
    QString min_string();
    QString max_string();
    QString resolution_string() const;
    QString fineResolution_string() const;
    /** The assigned key as the editor shows it. */
    QString keyText() const;
    /** Upper limits of the resolution editors: a quarter and a tenth of the target's span. */
    float maxReso();
    float maxFineReso();
    /** Editor kinds: 0 no field, 1 a number field, 2 a choice from entriesValue. */
    int minMax_type();
    int value1_type();
    int value2_type();
    /** The fields as positions in entriesValue. */
    int value1_index();
    int value2_index();
    int min_index();
    int max_index();
    void setValue1_index(int index);
    void setValue2_index(int index);
    void setMin_index(int index);
    void setMax_index(int index);
    bool show_resolution();
    bool show_resetOnDeckSwitch() const;
    bool show_autorepeat() const;

    /** The text keyText gives for key, read as a scan code when scanCode is set. */
    static QString keyTextFor(int key, bool scanCode);

    /** Emits changed(), then the base's notifications. */
    void onStateChanged() override;
    /** Emits changed() and menusChanged(), then the base's notifications. */
    void notifyTranslatorValid() override;

signals:
    void changed();
    void menusChanged();

private:
    /** The property's State when it holds the whole layout, else a fresh record. */
    State recordState() const;
    void setLearn(bool on, bool code);
    int valueFieldType(bool onlyToggle);
};
