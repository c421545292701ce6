#pragma once
#include "foundation/translators/NormalizedFloatTranslator.h"

/**
    The typed view of a type-10 value: a normalized-float control whose
    display range is split at a centre value.

    The lower part of the range (minimum to centre) maps linearly onto
    0.0 to 0.5 and the upper part (centre to maximum) onto 0.5 to 1.0, so the
    centre always sits in the middle of the control. Everything else, change
    messages, soft take-over and the controller interface included, is the
    normalized-float translator's.
*/
class BiLinearTranslator : public NormalizedFloatTranslator
{
    Q_OBJECT

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 10;
    /** Payload offset of the centre, in display units. */
    static constexpr int CentreOffset = 76;
    /** Payload size of a type-10 value. */
    static constexpr int BiLinearPayloadSize = 80;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    BiLinearTranslator();
    /** Binds the translator to property. */
    explicit BiLinearTranslator(Property* property);
    ~BiLinearTranslator() override;

    /** A linear normalized-float value with the centre appended, as type 10. */
    static State createInitialState(float value, float defaultValue, float minimum, float centre, float maximum,
                                    float step, const char* format);
    /** Why state cannot be read as a type-10 value, or null when it can: its payload must hold the
        normalized-float layout and the centre. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);
    /** Clears the controller situation (change type, source, soft flags) of a
        value read from a state file. */
    static void cleanSerializedState(State* state);

    /** 0..1 to display units, split at the centre; not quantized by the step. */
    float unnormalize(const State& state, float normalized) override;
    /** Display units to 0..1, split at the centre. */
    float normalize(const State& state, float unnormalizedValue) override;

private:
    /** The bounds and the centre of a type-10 value, in display units. */
    struct Range
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
        float centre = 0.0f;
    };
    /** Reads the range of state; false (and one line naming where) when the
        value is too short to hold its centre. */
    static bool readRange(const State& state, Range& range, const char* where);
};
