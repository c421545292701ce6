#pragma once
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/MIDIOutputAssignmentRecord.h"
#include "controllers/assignments/OutputAssignmentTranslatorInterface.h"

#include <QString>
#include <QStringList>

/**
    The translator of a MIDI output assignment (type code 17): a 36-byte MIDI
    output record followed by the common block, whose path is the source.

    The assignment object reads the record through the typed getters and
    changes it through the setters; the mapping editor binds to the same
    object through its Qt properties, whose message-kind menu follows the
    source: a time source offers Text and Time, a text source Text alone.
    Every write is a change message sent through the tree, so nothing here
    holds a copy of the record. Getters read any State: one shorter than the
    layout reads as a fresh record.
*/
class MIDIOutputAssignmentTranslator : public AssignmentTranslator, public virtual OutputAssignmentTranslatorInterface
{
    Q_OBJECT
    Q_INTERFACES(OutputAssignmentTranslatorInterface)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(int msgType READ msgType WRITE setMsgType NOTIFY changed)
    Q_PROPERTY(int outMsgType READ msgType_index WRITE setMsgType_index NOTIFY changed)
    Q_PROPERTY(int msgChannel READ msgChannel WRITE setMsgChannel NOTIFY changed)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(float minValue READ minValue WRITE setMinValue NOTIFY changed)
    Q_PROPERTY(float maxValue READ maxValue WRITE setMaxValue NOTIFY changed)
    Q_PROPERTY(float pulseLength READ pulseLength WRITE setPulseLength NOTIFY changed)
    Q_PROPERTY(bool invert READ invert WRITE setInvert NOTIFY changed)
    Q_PROPERTY(bool flashInBeatSpeed READ flashInBeatSpeed WRITE setFlashInBeatSpeed NOTIFY changed)
    Q_PROPERTY(QString pulseLength_string READ pulseLength_string NOTIFY changed)
    Q_PROPERTY(QStringList entriesMsgType READ entriesMsgType NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesMsgChannel READ entriesMsgChannel NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesMsgIndex READ entriesMsgIndex NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesNoteRange READ entriesNoteRange NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesMode READ entriesMode NOTIFY menusChanged)
    Q_PROPERTY(QStringList entriesValue READ entriesValue NOTIFY menusChanged)
    Q_PROPERTY(bool show_noteRange READ show_noteRange NOTIFY changed)
    Q_PROPERTY(int minMax_type READ minMax_type NOTIFY changed)
    Q_PROPERTY(bool show_invert READ show_invert NOTIFY changed)
    Q_PROPERTY(bool show_flashInBeatSpeed READ show_flashInBeatSpeed NOTIFY changed)
    Q_PROPERTY(bool show_pulseLength READ show_pulseLength NOTIFY changed)
    Q_PROPERTY(bool show_index READ show_index NOTIFY changed)
    Q_PROPERTY(int min_index READ min_index WRITE setMin_index NOTIFY changed)
    Q_PROPERTY(int max_index READ max_index WRITE setMax_index NOTIFY changed)
    Q_PROPERTY(QString msgIndexText READ msgIndexText WRITE setMsgIndexText NOTIFY changed)
    Q_PROPERTY(QString noteRangeText READ noteRangeText WRITE setNoteRangeText NOTIFY changed)

public:
    /** Type code of a MIDI output record. */
    static constexpr int TypeCode = MIDIOutputAssignmentRecord::TypeCode;
    /** Bytes of the record that precedes the common block. */
    static constexpr int RecordSize = MIDIOutputAssignmentRecord::Size;

    /** Binds the translator to property. */
    explicit MIDIOutputAssignmentTranslator(Property* property);
    ~MIDIOutputAssignmentTranslator() override;

    /** Why state cannot be read as a type-17 value (the record, the common
        block and the target path), or null when it can. */
    static const char* layoutProblem(const State& state);

    /** A fresh record with an initial common block and an empty path (253 bytes). */
    static State createInitialState();
    /** Applies 1091 to 1101 to a copy of current and hands every other code to
        the common block, keeping the record and type 17. A change shorter than
        its field, or a current State shorter than the layout, gives an
        unchanged copy. */
    State modifyState(State current, const State& change) override;
    void onStateChanged() override;
    /** The source got its translator: the kind menu may change. */
    void notifyTranslatorValid() override;

    // OutputAssignmentTranslatorInterface, on the common block.
    QString path() const override;
    /** Sends the new source path; the menus follow the source. */
    void setPath(const QString& path) override;
    int autoDeckSwitch() const override;
    void setAutoDeckSwitch(int side) override;

    // Typed getters of the current record.
    int msgType() const;
    int msgChannel() const;
    int msgIndex() const;
    int mode() const;
    int noteRange() const;
    float minValue() const;
    float maxValue() const;
    float pulseLength() const;
    bool invert() const;
    bool flashInBeatSpeed() const;

    // Typed setters: each sends its change message, unchecked.
    void setMsgType(int value);
    void setMsgChannel(int value);
    void setMsgIndex(int value);
    void setMode(int value);
    void setNoteRange(int value);
    void setMinValue(float value);
    void setMaxValue(float value);
    void setPulseLength(float value);
    void setInvert(bool on);
    void setFlashInBeatSpeed(bool on);
    /** Every record field back to its initial value; the common block stays. */
    void reset();

    // The editor's views.
    /** The kind as a position in entriesMsgType(). */
    int msgType_index();
    void setMsgType_index(int index);
    QStringList entriesMsgType();
    QStringList entriesMsgChannel() const;
    QStringList entriesMsgIndex() const;
    QStringList entriesNoteRange() const;
    QStringList entriesMode() const;
    QStringList entriesValue() const;
    /** A bad or out-of-range text resends the stored value. */
    QString msgIndexText() const;
    void setMsgIndexText(const QString& text);
    QString noteRangeText() const;
    void setNoteRangeText(const QString& text);
    int min_index() const;
    int max_index() const;
    void setMin_index(int index);
    void setMax_index(int index);
    /** "0.10 s". */
    QString pulseLength_string() const;
    bool show_noteRange() const;
    bool show_index() const;
    /** 2 for the kinds that scale by the range (menus), else 0. */
    int minMax_type() const;
    bool show_invert() const;
    bool show_flashInBeatSpeed() const;
    bool show_pulseLength() const;

signals:
    void menusChanged();

private:
    /** What the source property's translator is, for the kind menu. */
    enum class SourceKind
    {
        Value,
        Time,
        Text
    };
    SourceKind sourceKind();
    template <typename T>
    T field(int offset) const;
    bool flagField(int offset) const;
};
