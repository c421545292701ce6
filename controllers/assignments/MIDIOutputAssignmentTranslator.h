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
    /** Bytes of the record that precedes the common block. */
    static constexpr int RecordSize = 36;

    /** Binds the translator to property. */
    explicit MIDIOutputAssignmentTranslator(Property* property);
    ~MIDIOutputAssignmentTranslator() override;

    /** Why state cannot be read as a type-17 value (the record, the common
        block and the target path), or null when it can. */
    static const char* layoutProblem(const State& state);
};
