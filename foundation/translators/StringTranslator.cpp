/*
 * Reads and writes a text value stored as UTF-8 bytes followed by one flag byte, with no
 * terminator between them. string() fetches and checks the property's State, and the number,
 * truth, path and translation getters all interpret its result on each call. setString() sends a
 * whole new value when the text differs, and resends the present one for an equal text only if the
 * flag asks for it.
 */
#include "foundation/translators/StringTranslator.h"

#include "foundation/translators/PayloadFields.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtDebug>

#include <cstring>

namespace {

// The flag byte behind the text bytes.
constexpr int AlwaysNotifySize = 1;

// "ab" with the flag set gives three bytes: 'a', 'b' and 1. The text length is not stored; readers
// take it as the size less one.
State textState(const QByteArray& bytes, bool alwaysNotify)
{
    State state(StringTranslator::TypeCode, bytes.size() + AlwaysNotifySize);
    std::memcpy(state.writableData(), bytes.constData(), std::size_t(bytes.size()));
    state.writableData()[bytes.size()] = alwaysNotify ? 1 : 0;
    return state;
}

// The text bytes of a sound type-7 value, up to the first NUL among them.
QString textOf(const State& state)
{
    // Covers a lone flag byte and also a payload of 0 bytes, where the length below would be -1.
    if (state.size() <= 1)
        return QString();
    const int textBytes = state.size() - 1;
    const void* nul = std::memchr(state.data(), 0, std::size_t(textBytes));
    const int length = nul != nullptr ? int(static_cast<const char*>(nul) - state.data()) : textBytes;
    return QString::fromUtf8(state.data(), length);
}

} // namespace

StringTranslator::StringTranslator() = default;

StringTranslator::StringTranslator(Property* property)
    : Translator(property)
{
}

StringTranslator::~StringTranslator() = default;

State StringTranslator::createInitialState(const std::string& text, bool alwaysNotify)
{
    return textState(QByteArray(text.data(), int(text.size())), alwaysNotify);
}

const char* StringTranslator::layoutProblem(const State& state)
{
    return PayloadFields::sizeProblem(state, AlwaysNotifySize);
}

QString StringTranslator::stringFromState(const State& state)
{
    if (state.type() != TypeCode || state.size() <= 1)
        return QString();
    // Takes all bytes before the flag, without the stop at a NUL that string() makes.
    return QString::fromUtf8(state.data(), state.size() - 1);
}

QString StringTranslator::string()
{
    const State state = propertyState();
    if (!checkState(state, TypeCode))
        return QString();
    return textOf(state);
}

void StringTranslator::onStateChanged()
{
    emit stringChanged();
    Translator::onStateChanged();
}

const char* StringTranslator::getType() const
{
    return "DiscreteValue";
}

QString StringTranslator::getText()
{
    return string();
}

void StringTranslator::setString(const QString& text)
{
    const State current = propertyState();
    if (!checkState(current, TypeCode))
        return;
    // Without its always-notify byte the value cannot say how to treat an equal text.
    if (!PayloadFields::hasLayout(current, 1, Q_FUNC_INFO))
        return;
    // The flag is carried over into the new value, so changing the text does not reset it.
    const bool alwaysNotify = current.data()[current.size() - 1] != 0;
    if (text != textOf(current)) {
        QByteArray bytes = text.toUtf8();
        // Cut at the first NUL because textOf() stops there when the value is read back.
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        sendStateReplace(textState(bytes, alwaysNotify));
    } else if (alwaysNotify) {
        sendStateReplace(current);
    }
}

void StringTranslator::setString(const char* text)
{
    // QString::fromUtf8() turns a null pointer into an empty text, so null clears the value.
    setString(QString::fromUtf8(text));
}

int StringTranslator::toInt()
{
    const QString text = string();
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (ok)
        return number;
    // Reached when the text is no whole decimal number: "True" gives 1, while "1.5" and "abc" give
    // 0.
    return text.startsWith(QLatin1String("true"), Qt::CaseInsensitive) ? 1 : 0;
}

float StringTranslator::toFloat()
{
    QString text = string();
    // Lets a number with a suffix such as "0.5f" parse. Every f is removed, not just the last, and
    // what still fails to parse gives 0.
    text.remove(QLatin1Char('f'), Qt::CaseInsensitive);
    bool ok = false;
    const float number = text.toFloat(&ok);
    return ok ? number : 0.0f;
}

bool StringTranslator::toBool()
{
    const QString text = string();
    if (text.startsWith(QLatin1String("true"), Qt::CaseInsensitive))
        return true;
    bool ok = false;
    // "2" is true, while "0.5" and "-3" are false.
    const float number = text.toFloat(&ok);
    // The integer part is above 0 exactly when the number is at least 1.
    return ok && number >= 1.0f;
}

bool StringTranslator::pathExists()
{
    // QDir::exists() is true only for a directory, so the path of a plain file gives false.
    return QDir(QDir::cleanPath(string())).exists();
}

bool StringTranslator::fileExists()
{
    const QString text = string();
    return !text.isEmpty() && QFile::exists(text);
}

QString StringTranslator::getTranslatedString()
{
    return QCoreApplication::translate("StateTranslator", string().toUtf8().constData());
}
