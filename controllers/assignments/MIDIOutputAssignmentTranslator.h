#pragma once
#include "controllers/assignments/AssignmentTranslator.h"

/**
    The translator of a MIDI output assignment (type code 17): a 36-byte MIDI
    output record followed by the common block.
*/
class MIDIOutputAssignmentTranslator : public AssignmentTranslator
{
    Q_OBJECT

public:
    /** Type code of a MIDI output record. */
    static constexpr int TypeCode = 17;
    /** Bytes of the record that precedes the common block. */
    static constexpr int RecordSize = 36;

    /** Binds the translator to property. */
    explicit MIDIOutputAssignmentTranslator(Property* property);
    ~MIDIOutputAssignmentTranslator() override;

    /** Why state cannot be read as a type-17 value (the record, the common
        block and the target path), or null when it can. */
    static const char* layoutProblem(const State& state);

    /** Applies the common block's changes and keeps the output record and type 17. */
    State modifyState(State current, const State& change) override;
};
