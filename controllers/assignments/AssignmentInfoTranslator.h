#pragma once
#include "foundation/translators/Translator.h"

#include <QString>

/**
    The translator of one row of the mapping editor's list (type code 19): an
    assignment's summary or a group's headline, as the assignment operator
    writes it. Read-only: the operator replaces the whole record whenever it
    rebuilds its list, and a change message leaves it as it is.

    State layout (little-endian): uint8 device index, uint8 row type, two
    padding bytes (zero), int32 flags, int32 assignment index, int32 byte
    length n of the text, then n bytes of UTF-8 and a NUL; 17 + n bytes in all.
    A record that does not fit its own length reads as the empty row.
*/
class AssignmentInfoTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString pathToAssignment READ pathToAssignment NOTIFY changed)
    Q_PROPERTY(int type READ type NOTIFY changed)
    Q_PROPERTY(int flags READ flags NOTIFY changed)

public:
    /** Type code of the records this class reads. */
    static constexpr int TypeCode = 19;
    /** Field offsets of the record. */
    static constexpr int DeviceIndexOffset = 0;
    static constexpr int TypeOffset = 1;
    static constexpr int FlagsOffset = 4;
    static constexpr int AssignmentIndexOffset = 8;
    /** Where the record stores the byte length of its text, an int32. */
    static constexpr int TextLengthOffset = 12;
    /** Where the text starts; a NUL follows it. */
    static constexpr int TextOffset = 16;

    /** Binds the translator to property. */
    explicit AssignmentInfoTranslator(Property* property);
    ~AssignmentInfoTranslator() override;

    /** A record for a row: path as UTF-8, deviceIndex and type stored as their
        low eight bits (-1 reads back as 255). */
    static State createInitialState(const QString& path, int assignmentIndex, int deviceIndex, int type, int flags);
    /** Why state cannot be read as a type-19 value (the fixed fields, then a
        text of the stated length and its NUL), or null when it can. */
    static const char* layoutProblem(const State& state);

    /** The row's text, exactly the stored length decoded as UTF-8. */
    QString path() const;
    /** "/Engine/Device%1/Assignment%2": the settings property of the assignment
        the row stands for (device 255 and assignment -1 on a headline). */
    QString pathToAssignment() const;
    /** The row type, 0 to 255 (255 a headline). */
    int type() const;
    int flags() const;

    /** Emits changed(), then the base notification. */
    void onStateChanged() override;

signals:
    /** The record was replaced. */
    void changed();

private:
    /** The current record when it is a sound type-19 value. */
    bool currentRecord(State& out) const;
};
