#pragma once
#include "foundation/translators/Translator.h"

#include <string>

/**
    The typed view of a type-7 value: one text.

    The payload is the UTF-8 text without NUL followed by one always-notify
    byte, which decides whether setting an equal text notifies again. Besides
    reading and writing, the translator converts the text leniently to a
    number or a switch and tells whether it names an existing folder or file.
*/
class StringTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(QString translatedString READ getTranslatedString NOTIFY stringChanged)
    Q_PROPERTY(bool isExistingPath READ pathExists)
    Q_PROPERTY(bool isExistingFile READ fileExists)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 7;

    /** Exists for the declarative engine's registration only (a fatal misuse). */
    StringTranslator();
    /** Binds the translator to property. */
    explicit StringTranslator(Property* property);
    ~StringTranslator() override;

    /** A text value: the bytes as passed, then the always-notify byte. */
    static State createInitialState(const std::string& text, bool alwaysNotify);
    /** Why state cannot be read as a type-7 value, or null when it can: its payload must hold at
        least the always-notify byte. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);
    /** The text of any State without a translator: empty unless it is a
        type-7 value with text bytes. Never reports an error. */
    static QString stringFromState(const State& state);

    /** The text up to its first NUL. */
    QString string() override;
    /** Emits stringChanged(), then the base notification. */
    void onStateChanged() override;

    /** "DiscreteValue". */
    virtual const char* getType() const;
    /** The same as string(). */
    virtual QString getText();

    /** Sends a new text (cut at its first NUL); an equal text is sent again
        only when the value asks to always notify. */
    void setString(const QString& text);
    /** The UTF-8 bytes up to their NUL, as setString(QString). */
    void setString(const char* text);
    /** The text as a decimal integer; 1 for a text starting with "true" in any
        case, 0 for anything else. */
    int toInt();
    /** The text without any letter f or F as a float; 0 when it does not parse. */
    float toFloat();
    /** True for a text starting with "true" in any case, or for a number whose
        integer part is above 0. */
    bool toBool();
    /** Whether the text names an existing folder (the empty text names the
        working folder). */
    bool pathExists();
    /** Whether a file or folder of that name exists (never for the empty text). */
    bool fileExists();
    /** The text translated in context "StateTranslator". */
    QString getTranslatedString();

signals:
    /** The text was set (possibly to an equal one). */
    void stringChanged();
};
