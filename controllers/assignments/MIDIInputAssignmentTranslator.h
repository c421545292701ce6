#pragma once
#include "controllers/assignments/AssignmentTranslator.h"

/**
    The translator of a MIDI input assignment (type code 16): an 80-byte MIDI
    input record followed by the common block.
*/
class MIDIInputAssignmentTranslator : public AssignmentTranslator
{
    Q_OBJECT

public:
    /** Bytes of the record that precedes the common block. */
    static constexpr int RecordSize = 80;

    /** Binds the translator to property. */
    explicit MIDIInputAssignmentTranslator(Property* property);
    ~MIDIInputAssignmentTranslator() override;

    /** Why state cannot be read as a type-16 value (the record, the common
        block and the target path), or null when it can. */
    static const char* layoutProblem(const State& state);
};
