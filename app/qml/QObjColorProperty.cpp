/*
 * Reads a text property as a colour and writes an edited colour back as text. Changes to the
 * property reach readColor() by way of onOwnThread(); edits go the other way, each setter building
 * a complete colour and handing it to store(). Both directions use the same form with alpha as the
 * last pair, so colorFromText() can read what textFromColor() writes.
 */
#include "app/qml/QObjColorProperty.h"

#include "foundation/translators/StringTranslator.h"

QObjColorProperty::QObjColorProperty()
{
    readColor();
}

QObjColorProperty::QObjColorProperty(Property* property, QObject* parent)
    : QObjProperty(property, parent)
{
    // The base constructor's first reading ran before this part existed.
    readColor();
}

QObjColorProperty::~QObjColorProperty() = default;

void QObjColorProperty::stateChanged(Property* changed)
{
    if (changed != property())
        return;
    onOwnThread(1, [this] {
        readColor();
        emit colorChanged();
    });
}

QColor QObjColorProperty::colorFromText(const QString& text)
{
    // Alpha comes last here, where QColor reads "#AARRGGBB".
    static const QRegExp pattern(QStringLiteral(
        "^#([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])"));
    // Matching stores the captures in the QRegExp itself, so each call works on its own copy of
    // the shared pattern.
    QRegExp match(pattern);
    // The whole text must match: "#FF000080" is red with alpha 128. Anything else, such as
    // "#FF0000" or "red", goes to setNamedColor, which leaves the colour invalid for a name it
    // does not know.
    if (match.exactMatch(text)) {
        return QColor(match.cap(1).toInt(nullptr, 16), match.cap(2).toInt(nullptr, 16), match.cap(3).toInt(nullptr, 16),
                      match.cap(4).toInt(nullptr, 16));
    }
    QColor color;
    color.setNamedColor(text);
    return color;
}

void QObjColorProperty::readColor()
{
    Translator* translator = property() ? property()->translator() : nullptr;
    if (translator == nullptr || property()->state().type() != StringTranslator::TypeCode)
        m_currentColor = QColor(Qt::red);
    else
        m_currentColor = colorFromText(translator->string());
}

QString QObjColorProperty::textFromColor(const QColor& color)
{
    // Alpha last, the form the reader takes; opaque colours keep the short form schemes use.
    if (color.alpha() == 255)
        return color.name();
    // Two hexadecimal digits, padded with a zero: alpha 128 appends "80" and alpha 5 appends "05",
    // as the reader's pattern needs exactly eight digits.
    return color.name() + QStringLiteral("%1").arg(color.alpha(), 2, 16, QLatin1Char('0'));
}

void QObjColorProperty::store(const QColor& color)
{
    // The colour is kept and announced even when the property holds no text; only the writing back
    // is left out then.
    m_currentColor = color;
    emit colorChanged();
    Property* wrapped = property();
    if (wrapped == nullptr || wrapped->state().type() != StringTranslator::TypeCode)
        return;
    if (auto* text = qobject_cast<StringTranslator*>(wrapped->translator()))
        text->setString(textFromColor(color));
}

void QObjColorProperty::setColor(const QColor& color)
{
    store(color);
}

void QObjColorProperty::setRed(int red)
{
    QColor color = m_currentColor;
    color.setRed(red);
    store(color);
}

void QObjColorProperty::setGreen(int green)
{
    QColor color = m_currentColor;
    color.setGreen(green);
    store(color);
}

void QObjColorProperty::setBlue(int blue)
{
    QColor color = m_currentColor;
    color.setBlue(blue);
    store(color);
}

void QObjColorProperty::setAlpha(int alpha)
{
    // Rebuilt from its HSV parts with the new alpha. A grey has hue -1, which fromHsv accepts.
    store(QColor::fromHsv(m_currentColor.hue(), m_currentColor.saturation(), m_currentColor.value(), alpha));
}

void QObjColorProperty::setHue(int hue)
{
    store(QColor::fromHsv(hue, m_currentColor.saturation(), m_currentColor.value(), m_currentColor.alpha()));
}

void QObjColorProperty::setSaturation(int saturation)
{
    store(QColor::fromHsv(m_currentColor.hue(), saturation, m_currentColor.value(), m_currentColor.alpha()));
}

void QObjColorProperty::setValue(int value)
{
    store(QColor::fromHsv(m_currentColor.hue(), m_currentColor.saturation(), value, m_currentColor.alpha()));
}
