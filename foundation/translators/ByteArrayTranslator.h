#pragma once
#include "foundation/translators/Translator.h"

#include <QByteArray>

/**
    The typed view of a type-14 value: an opaque block of bytes, such as the
    saved layout of a header view or a splitter.
*/
class ByteArrayTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QByteArray bytearray READ bytearray WRITE setByteArray NOTIFY valueChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 14;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    ByteArrayTranslator();
    /** Binds the translator to property. */
    explicit ByteArrayTranslator(Property* property);
    ~ByteArrayTranslator() override;

    /** An empty block. */
    static State createInitialState();
    /** Always null: a byte array of any size is a sound type-14 value. Asked,
        like every class's check, before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);

    /** Emits valueChanged(), then the base notification. */
    void onStateChanged() override;

    /** A copy of the bytes. */
    QByteArray bytearray();
    /** The same as bytearray(). */
    QByteArray getByteArray();
    /** Sends a copy of bytes as the new value, even when they are unchanged. */
    void setByteArray(const QByteArray& bytes);

signals:
    /** The bytes were replaced. */
    void valueChanged();
};
