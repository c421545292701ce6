#pragma once
#include "foundation/translators/Translator.h"

/**
    The typed view of a type-22 value: a block of bytes tagged with an
    integer sub-type that says what the bytes are.
*/
class BufferTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(int subType READ subType NOTIFY subTypeChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 22;
    /** Payload bytes before the block: the sub-type. */
    static constexpr int HeaderSize = 4;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    BufferTranslator();
    /** Binds the translator to property. */
    explicit BufferTranslator(Property* property);
    ~BufferTranslator() override;

    /** A buffer of subType holding size bytes copied from data. A negative
        size, one too large for a payload, or missing data for a positive size
        is refused with the unset State. */
    static State createInitialState(int subType, const void* data, int size);
    /** Why state cannot be read as a type-22 value, or null when it can: its payload must hold the
        sub-type. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);
    /** The bytes after the sub-type and their count in size. A State too
        short to hold a sub-type gives null and size 0. The type is not checked. */
    static const char* bufferFromState(const State& state, int& size);

    /** Emits subTypeChanged(), then the base notification. */
    void onStateChanged() override;

    /** The sub-type; 0 when the value is not a sound buffer. */
    int subType();
    /** "DiscreteValue". */
    virtual const char* getType() const;

signals:
    /** The buffer was replaced. */
    void subTypeChanged();
};
