#pragma once
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/InputAssignmentTranslatorInterface.h"
#include "controllers/assignments/MIDIInputAssignmentRecord.h"

#include <QString>
#include <QStringList>

/**
    The translator of a MIDI input assignment (type code 16): an 80-byte MIDI
    input record followed by the common block.

    The assignment object reads the record through the typed getters and
    changes it through the setters; the mapping editor binds to the same
    object through its Qt properties. Every write is a change message sent
    through the tree, so nothing here holds a copy of the record. Getters read
    any State: one shorter than the layout reads as a fresh record.
*/
class MIDIInputAssignmentTranslator : public AssignmentTranslator, public virtual InputAssignmentTranslatorInterface
{
    Q_OBJECT
    Q_INTERFACES(InputAssignmentTranslatorInterface)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(int msgType READ msgType WRITE setMsgType NOTIFY changed)
    Q_PROPERTY(int msgChannel READ msgChannel WRITE setMsgChannel NOTIFY changed)
    Q_PROPERTY(int controllerType READ controllerType WRITE setControllerType NOTIFY changed)
    Q_PROPERTY(int buttonInteractionType READ buttonInteractionType WRITE setButtonInteractionType NOTIFY changed)
    Q_PROPERTY(int jogInteractionType READ jogInteractionType WRITE setJogInteractionType NOTIFY changed)
    Q_PROPERTY(int jogType READ jogType WRITE setJogType NOTIFY changed)
    Q_PROPERTY(float jogSensivity READ jogSensivity WRITE setJogSensivity NOTIFY changed)
    Q_PROPERTY(float jogAcceleration READ jogAcceleration WRITE setJogAcceleration NOTIFY changed)
    Q_PROPERTY(float value1 READ buttonValue1 WRITE setButtonValue1 NOTIFY changed)
    Q_PROPERTY(float value2 READ buttonValue2 WRITE setButtonValue2 NOTIFY changed)
    Q_PROPERTY(float resolution READ resolution WRITE setResolution NOTIFY changed)
    Q_PROPERTY(float fineResolution READ fineResolution WRITE setFineResolution NOTIFY changed)
    Q_PROPERTY(float rangeMin READ rangeMin WRITE setRangeMin NOTIFY changed)
    Q_PROPERTY(float rangeMax READ rangeMax WRITE setRangeMax NOTIFY changed)
    Q_PROPERTY(bool invert READ invert WRITE setInvert NOTIFY changed)
    Q_PROPERTY(bool resetJogAfterUse READ resetJogAfterUse WRITE setResetJogAfterUse NOTIFY changed)
    Q_PROPERTY(bool autoRepeat READ autoRepeat WRITE setAutoRepeat NOTIFY changed)
    Q_PROPERTY(bool softTakeOver READ softTakeOver WRITE setSoftTakeOver NOTIFY changed)
    Q_PROPERTY(bool resetOnDeckSwitch READ resetOnDeckSwitch WRITE setResetOnDeckSwitch NOTIFY changed)
    Q_PROPERTY(bool learn READ learn WRITE setLearn NOTIFY changed)
    Q_PROPERTY(QString msgIndexText READ msgIndexText WRITE setMsgIndexText NOTIFY changed)
    Q_PROPERTY(QString msgIndexFineText READ msgIndexFineText WRITE setMsgIndexFineText NOTIFY changed)
    Q_PROPERTY(
        QString directFeedbackIndexText READ directFeedbackIndexText WRITE setDirectFeedbackIndexText NOTIFY changed)
    Q_PROPERTY(QString noteRangeText READ noteRangeText WRITE setNoteRangeText NOTIFY changed)
    Q_PROPERTY(QStringList entriesValue READ entriesValue NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesMsgType READ entriesMsgType NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesMsgChannel READ entriesMsgChannel NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesMsgIndex READ entriesMsgIndex NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesMsgIndexFine READ entriesMsgIndexFine NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesDirectFeedbackIndex READ entriesDirectFeedbackIndex NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesControllerType READ entriesControllerType NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesButtonInteractionType READ entriesButtonInteractionType NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesJogInteractionType READ entriesJogInteractionType NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesJogType READ entriesJogType NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesNoteRange READ entriesNoteRange NOTIFY menusChanged)
    Q_PROPERTY(QString value1_string READ value1_string NOTIFY changed)
    Q_PROPERTY(QString value2_string READ value2_string NOTIFY changed)
    Q_PROPERTY(QString min_string READ min_string NOTIFY changed)
    Q_PROPERTY(QString max_string READ max_string NOTIFY changed)
    Q_PROPERTY(QString resolution_string READ resolution_string NOTIFY changed)
    Q_PROPERTY(QString fineResolution_string READ fineResolution_string NOTIFY changed)
    Q_PROPERTY(QString jogSensivity_string READ jogSensivity_string NOTIFY changed)
    Q_PROPERTY(QString jogAcceleration_string READ jogAcceleration_string NOTIFY changed)
    Q_PROPERTY(int value1_type READ value1_type NOTIFY changed)
    Q_PROPERTY(int value2_type READ value2_type NOTIFY changed)
    Q_PROPERTY(int value1_index READ value1_index WRITE setValue1_index NOTIFY changed)
    Q_PROPERTY(int value2_index READ value2_index WRITE setValue2_index NOTIFY changed)
    Q_PROPERTY(int min_index READ min_index WRITE setMin_index NOTIFY changed)
    Q_PROPERTY(int max_index READ max_index WRITE setMax_index NOTIFY changed)
    Q_PROPERTY(int minMax_type READ minMax_type NOTIFY changed)
    Q_PROPERTY(bool show_resolution READ show_resolution NOTIFY changed)
    Q_PROPERTY(bool show_jog READ show_jog NOTIFY changed)
    Q_PROPERTY(float maxReso READ maxReso NOTIFY changed)
    Q_PROPERTY(float maxFineReso READ maxFineReso NOTIFY changed)
    Q_PROPERTY(float maxJogSens READ maxJogSens NOTIFY changed)
    Q_PROPERTY(float maxJogAcc READ maxJogAcc NOTIFY changed)
    Q_PROPERTY(bool show_noteRange READ show_noteRange NOTIFY changed)
    Q_PROPERTY(bool show_jogInteractionType READ show_jogInteractionType NOTIFY changed)
    Q_PROPERTY(bool show_jogType READ show_jogType NOTIFY changed)
    Q_PROPERTY(bool show_jogParams READ show_jogParams NOTIFY changed)
    Q_PROPERTY(bool show_fdbk READ show_fdbk NOTIFY changed)
    Q_PROPERTY(bool show_resetOnDeckSwitch READ show_resetOnDeckSwitch NOTIFY changed)
    Q_PROPERTY(bool show_autorepeat READ show_autorepeat NOTIFY changed)
    Q_PROPERTY(bool show_invert READ show_invert NOTIFY changed)
    Q_PROPERTY(bool show_index READ show_index NOTIFY changed)
    Q_PROPERTY(bool show_indexFine READ show_indexFine NOTIFY changed)
    Q_PROPERTY(bool show_buttonInteraction READ show_buttonInteraction NOTIFY changed)
    Q_PROPERTY(bool show_softTakeOver READ show_softTakeOver NOTIFY changed)

public:
    /** Type code of a MIDI input assignment's State. */
    static constexpr int TypeCode = MIDIInputAssignmentRecord::TypeCode;
    /** Bytes of the record that precedes the common block. */
    static constexpr int RecordSize = MIDIInputAssignmentRecord::Size;

    /** Binds nothing; exists for registration only. */
    MIDIInputAssignmentTranslator();
    /** Binds the translator to property. */
    explicit MIDIInputAssignmentTranslator(Property* property);
    ~MIDIInputAssignmentTranslator() override;

    /** Why state cannot be read as a type-16 value (the record, the common
        block and the target path), or null when it can. */
    static const char* layoutProblem(const State& state);

    /** A fresh record with an initial common block and an empty path (297 bytes). */
    static State createInitialState();
    /** Applies 1052 to 1076 to a copy of current and hands every other code to
        the common block, keeping the record and the type code. A change shorter
        than its field, or a current State shorter than the layout, gives an
        unchanged copy. */
    State modifyState(State current, const State& change) override;
    /** Emits changed() (through the common block) and the base notification. */
    void onStateChanged() override;
    /** The target got its translator: menus and values may read differently. */
    void notifyTranslatorValid() override;

    // Typed getters of the current record.
    int msgType() const;
    int msgChannel() const;
    int msgIndex() const;
    int msgIndexFine() const;
    int controllerType() const;
    int buttonInteractionType() const;
    int jogInteractionType() const;
    int directFeedbackIndex() const;
    int jogType() const;
    int noteRange() const;
    float jogSensivity() const;
    float jogAcceleration() const;
    float buttonValue1() const;
    float buttonValue2() const;
    float resolution() const;
    float fineResolution() const;
    float rangeMin() const override;
    float rangeMax() const override;
    bool invert() const;
    bool resetJogAfterUse() const;
    bool autoRepeat() const;
    bool softTakeOver() const;
    bool resetOnDeckSwitch() const override;
    bool learn() const;

    // Typed setters: each sends its change message.
    void setMsgType(int value);
    void setMsgChannel(int value);
    void setMsgIndex(int value);
    void setMsgIndexFine(int value);
    /** Also picks the fader control states for a fader and the ordinary ones otherwise. */
    void setControllerType(int value);
    void setButtonInteractionType(int value);
    void setJogInteractionType(int value);
    void setDirectFeedbackIndex(int value);
    void setJogType(int value);
    void setNoteRange(int value);
    void setJogSensivity(float value);
    void setJogAcceleration(float value);
    void setButtonValue1(float value);
    void setButtonValue2(float value);
    void setResolution(float value);
    void setFineResolution(float value);
    void setRangeMin(float value) override;
    void setRangeMax(float value) override;
    void setInvert(bool on);
    void setResetJogAfterUse(bool on);
    void setAutoRepeat(bool on);
    void setSoftTakeOver(bool on);
    void setResetOnDeckSwitch(bool on) override;
    /** Names this assignment to the learner, or takes the name back when it
        is this assignment's; then stores the learn flag. */
    void setLearn(bool on);
    /** Every record field back to its initial value; the common block stays. */
    void reset();

    // The editor's number fields: a bad text resends the stored value.
    QString msgIndexText() const;
    QString msgIndexFineText() const;
    QString directFeedbackIndexText() const;
    QString noteRangeText() const;
    void setMsgIndexText(const QString& text);
    void setMsgIndexFineText(const QString& text);
    void setDirectFeedbackIndexText(const QString& text);
    void setNoteRangeText(const QString& text);

    /** The target path of the common block. */
    QString path() const override;
    /** Sends the new target path; the value menus follow the target. */
    void setPath(const QString& path) override;

    // Menus.
    QStringList entriesValue();
    QStringList entriesMsgType() const;
    QStringList entriesMsgChannel() const;
    QStringList entriesMsgIndex() const;
    QStringList entriesMsgIndexFine() const;
    QStringList entriesDirectFeedbackIndex() const;
    QStringList entriesControllerType() const;
    QStringList entriesButtonInteractionType() const;
    QStringList entriesJogInteractionType() const;
    QStringList entriesJogType() const;
    QStringList entriesNoteRange() const;

    // Values as the editor shows them.
    QString value1_string();
    QString value2_string();
    QString min_string();
    QString max_string();
    QString resolution_string() const;
    QString fineResolution_string() const;
    QString jogSensivity_string() const;
    QString jogAcceleration_string() const;
    /** 0 no editor, 1 a number, 2 a menu of entriesValue. */
    int value1_type();
    int value2_type();
    int value1_index();
    int value2_index();
    int min_index();
    int max_index();
    void setValue1_index(int index);
    void setValue2_index(int index);
    void setMin_index(int index);
    void setMax_index(int index);
    /** 0 no range editors, 1 numbers, 2 menus. */
    int minMax_type();
    float maxReso();
    float maxFineReso();
    float maxJogSens() const { return 10.0f; }
    float maxJogAcc() const { return 10.0f; }

    // Which controls the editor shows.
    bool show_resolution();
    bool show_jog() const;
    bool show_noteRange() const;
    bool show_jogInteractionType() const;
    bool show_jogType() const;
    bool show_jogParams() const;
    bool show_fdbk() const;
    bool show_resetOnDeckSwitch() const;
    bool show_autorepeat() const;
    bool show_invert() const;
    bool show_index() const;
    bool show_indexFine() const;
    bool show_buttonInteraction() const;
    bool show_softTakeOver();

signals:
    void menusChanged();

private:
    template <typename T>
    T field(int offset) const;
    bool flagField(int offset) const;
    /** Writes value in the target's units with two decimals. */
    int valueEditorType(bool secondValue);
};
