/*
 * Reads the basic values of SVG text: numbers, number lists, lengths and colours. All numbers pass
 * through one reader that moves a cursor forward and stops at the first character it cannot use;
 * the other number functions wrap it and derive from the cursor whether the whole text was used.
 * Because it works without a length, its input has to end in a NUL. Lengths keep number and unit
 * apart until a caller converts them, and colours report failure through their result so that
 * callers can leave a property unset.
 */
#include "svg/tiny/parser/QSvgValues.h"

#include "svg/tiny/parser/QSvgHandler.h"

#include <QtCore/private/qlocale_tools_p.h>

#include <cmath>

namespace Pellor {

namespace {

inline bool isDigit(ushort c)
{
    return c >= '0' && c <= '9';
}

inline void skipBlanks(const QChar*& str)
{
    while (str->isSpace())
        ++str;
}

} // namespace

// Copies the characters of one number into a buffer, then converts them. The cursor ends just
// behind the number, so "12.5,3" gives 12.5 and leaves it at the comma. Without any digits the
// result is 0.
double toDouble(const QChar*& str)
{
    // The length tests keep the index within the buffer and leave one place for the closing NUL. A
    // longer number is cut, and the cursor stays at its remaining digits.
    const int maxLength = 255;
    char buffer[maxLength + 1];
    int length = 0;
    const QChar* start = str;
    bool exponent = false;

    if (str->unicode() == '-') {
        buffer[length++] = '-';
        ++str;
    } else if (str->unicode() == '+') {
        ++str;
    }
    while (length < maxLength && isDigit(str->unicode())) {
        buffer[length++] = char(str->unicode());
        ++str;
    }
    if (length < maxLength && str->unicode() == '.') {
        buffer[length++] = '.';
        ++str;
    }
    while (length < maxLength && isDigit(str->unicode())) {
        buffer[length++] = char(str->unicode());
        ++str;
    }
    // Only a lowercase e starts an exponent: "1E5" reads 1.
    if (length < maxLength && str->unicode() == 'e') {
        exponent = true;
        buffer[length++] = 'e';
        ++str;
        if (length < maxLength && (str->unicode() == '-' || str->unicode() == '+')) {
            buffer[length++] = char(str->unicode());
            ++str;
        }
        while (length < maxLength && isDigit(str->unicode())) {
            buffer[length++] = char(str->unicode());
            ++str;
        }
    }
    buffer[length] = '\0';
    Q_UNUSED(start);

    // At most nine characters keep both integers far from overflow and exact as doubles, so a
    // single division does the rest. "-12.5" gives value 125 and divisor 10, hence 12.5, and the
    // sign is applied last.
    if (!exponent && length <= 9) {
        // Short numbers, the common case in path data, skip the general conversion.
        qint64 value = 0;
        qint64 divisor = 1;
        bool negative = false;
        bool afterPoint = false;
        for (int i = 0; i < length; ++i) {
            const char c = buffer[i];
            if (c == '-') {
                negative = true;
            } else if (c == '.') {
                afterPoint = true;
            } else {
                value = value * 10 + (c - '0');
                if (afterPoint)
                    divisor *= 10;
            }
        }
        const double result = double(value) / double(divisor);
        return negative ? -result : result;
    }
    bool ok = false;
    const double value = qstrtod(buffer, nullptr, &ok);
    // A number too large for a double becomes 0, so infinity does not spread into coordinates.
    return std::isfinite(value) ? value : 0.0;
}

// Empty text counts as a whole number of value 0, so callers that need a value have to test for
// emptiness themselves.
double toDouble(const QStringRef& text, bool* wholeText)
{
    if (text.isEmpty()) {
        if (wholeText)
            *wholeText = true;
        return 0.0;
    }
    // The reader needs a NUL after the characters; a reference into a longer string has none.
    const QString copy = text.toString();
    return toDouble(copy, wholeText);
}

double toDouble(const QString& text, bool* wholeText)
{
    const QChar* start = text.constData();
    const QChar* cursor = start;
    const double value = toDouble(cursor);
    // The text was a number to its end if the cursor moved over its full size: "12" passes, while
    // "12x" stops after two of three characters.
    if (wholeText)
        *wholeText = (cursor - start) == text.size();
    return value;
}

// Numbers may be separated by blanks, by one comma, or by both. The cursor is left at the first
// character that cannot start a number, which lets callers continue from there. A null pointer
// gives an empty list.
QVector<double> parseNumbersList(const QChar*& str)
{
    QVector<double> points;
    if (str == nullptr)
        return points;
    points.reserve(32);
    skipBlanks(str);
    while (isNumberStart(*str)) {
        points.append(toDouble(str));
        skipBlanks(str);
        if (str->unicode() == ',')
            ++str;
        skipBlanks(str);
    }
    return points;
}

// Same grammar as parseNumbersList, but appends to the caller's array without clearing it; up to
// eight numbers need no heap memory.
void parseNumbersArray(const QChar*& str, QVarLengthArray<double, 8>& array)
{
    skipBlanks(str);
    while (isNumberStart(*str)) {
        array.append(toDouble(str));
        skipBlanks(str);
        if (str->unicode() == ',')
            ++str;
        skipBlanks(str);
    }
}

// Splits a length into number and unit without converting: "12.5mm" gives 12.5 and Mm. Without a
// known suffix the handler's default unit applies, or pixels when there is no handler. The flag ok
// turns false when something other than a number remains, but the leading number is returned even
// then.
double parseLength(const QString& str, QSvgLengthType& type, QSvgHandler* handler, bool* ok)
{
    QString numStr = str.trimmed();
    if (numStr.endsWith(QLatin1Char('%'))) {
        numStr.chop(1);
        type = QSvgLengthType::Percent;
    } else if (numStr.endsWith(QLatin1String("px"))) {
        numStr.chop(2);
        type = QSvgLengthType::Px;
    } else if (numStr.endsWith(QLatin1String("pc"))) {
        numStr.chop(2);
        type = QSvgLengthType::Pc;
    } else if (numStr.endsWith(QLatin1String("pt"))) {
        numStr.chop(2);
        type = QSvgLengthType::Pt;
    } else if (numStr.endsWith(QLatin1String("mm"))) {
        numStr.chop(2);
        type = QSvgLengthType::Mm;
    } else if (numStr.endsWith(QLatin1String("cm"))) {
        numStr.chop(2);
        type = QSvgLengthType::Cm;
    } else if (numStr.endsWith(QLatin1String("in"))) {
        numStr.chop(2);
        type = QSvgLengthType::In;
    } else {
        type = handler ? handler->defaultCoordinateSystem() : QSvgLengthType::Px;
    }
    bool whole = false;
    const double value = toDouble(numStr, &whole);
    if (ok)
        *ok = whole;
    return value;
}

// Based on 90 pixels per inch: a point is 1/72 inch, so 90 / 72 gives 1.25, and a millimetre is 90
// / 25.4. A percentage passes through unchanged, as there is no reference size here.
double toPixels(double value, QSvgLengthType type)
{
    switch (type) {
    case QSvgLengthType::Pt: return value * 1.25;
    case QSvgLengthType::Mm: return value * 3.543307;
    case QSvgLengthType::Cm: return value * 35.43307;
    case QSvgLengthType::In: return value * 90;
    default: return value;
    }
}

double parsePixelLength(const QString& str, QSvgHandler* handler)
{
    QSvgLengthType type;
    const double value = parseLength(str, type, handler);
    return toPixels(value, type);
}

// "50%" and "0.5" both give 0.5; other units are ignored.
double parseFractionLength(const QString& str, QSvgHandler* handler)
{
    QSvgLengthType type;
    const double value = parseLength(str, type, handler);
    return type == QSvgLengthType::Percent ? value / 100.0 : value;
}

namespace {

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the first two digits of a group of `width` digits (one digit doubled for width 1).
bool readComponent(const char* digits, int width, int* value)
{
    // Multiplying by 17 repeats the digit: a is 10 and gives 170, which is aa.
    if (width == 1) {
        const int d = hexValue(digits[0]);
        *value = d * 17;
        return d >= 0;
    }
    const int high = hexValue(digits[0]);
    const int low = hexValue(digits[1]);
    *value = high * 16 + low;
    // The digits are tested one by one, because the sum could hide an invalid digit, whose value
    // is -1.
    return high >= 0 && low >= 0;
}

} // namespace

// Accepts one to four digits per channel, chosen by the length after the hash: "#f80" has width 1
// and gives 255, 136, 0. A bad length or digit sets the result to 0; without a leading hash it is
// left untouched.
bool qsvg_get_hex_rgb(const char* name, unsigned* rgb)
{
    if (name[0] != '#')
        return false;
    ++name;
    const int length = int(qstrlen(name));
    int width = 0;
    switch (length) {
    case 3: width = 1; break;
    case 6: width = 2; break;
    case 9: width = 3; break;
    case 12: width = 4; break;
    default: *rgb = 0; return false;
    }
    int r = 0;
    int g = 0;
    int b = 0;
    if (!readComponent(name, width, &r) || !readComponent(name + width, width, &g)
        || !readComponent(name + 2 * width, width, &b)) {
        *rgb = 0;
        return false;
    }
    *rgb = qRgb(r, g, b);
    return true;
}

bool qsvg_get_hex_rgb(const QChar* str, int length, unsigned* rgb)
{
    // The longest form is a hash with twelve digits, so 13 characters and the closing NUL just
    // fill the buffer.
    if (length > 13)
        return false;
    char buffer[14];
    for (int i = 0; i < length; ++i)
        buffer[i] = str[i].unicode() > 255 ? char(0) : char(str[i].unicode());
    buffer[length] = '\0';
    return qsvg_get_hex_rgb(buffer, rgb);
}

namespace {

// Differs from parseNumbersList in skipping a percent sign after each number.
QVector<double> parsePercentageList(const QChar*& str)
{
    QVector<double> points;
    skipBlanks(str);
    while (isNumberStart(*str)) {
        points.append(toDouble(str));
        skipBlanks(str);
        if (str->unicode() == '%')
            ++str;
        skipBlanks(str);
        if (str->unicode() == ',')
            ++str;
        skipBlanks(str);
    }
    return points;
}

} // namespace

bool resolveColor(const QStringRef& text, QColor& color, QSvgHandler* handler)
{
    const QString colorStr = text.trimmed().toString();
    if (colorStr.isEmpty())
        return false;

    // The first character selects the notation. Words such as "red" or "cyan" share a first letter
    // with the special forms, so those cases fall out of the switch into the lookup of named
    // colours.
    switch (colorStr.at(0).unicode()) {
    case '#': {
        unsigned rgb = 0;
        if (!qsvg_get_hex_rgb(colorStr.constData(), colorStr.size(), &rgb))
            return false;
        color.setRgb(rgb);
        return true;
    }
    case 'r':
        if (colorStr.size() >= 7 && colorStr.endsWith(QLatin1Char(')')) && colorStr.startsWith(QLatin1String("rgb("))) {
            const QChar* str = colorStr.constData() + 4;
            QVector<double> compo = parseNumbersList(str);
            // In "rgb(50%, 20%, 0%)" the plain reader stops at the first percent sign with one
            // number, which is the hint to start again with the percentage reader. The factor 2.55
            // then maps the values to channels, so 50 becomes 127 after truncation.
            if (compo.size() == 1) {
                str = colorStr.constData() + 4;
                compo = parsePercentageList(str);
                for (double& value : compo)
                    value *= 2.55;
            }
            if (compo.size() != 3)
                return false;
            auto channel = [](double value) {
                // Out-of-range components are clamped rather than left to the colour type's warning.
                const double clamped = std::isfinite(value) ? qBound(0.0, value, 255.0) : 0.0;
                return int(clamped);
            };
            color = QColor(channel(compo.at(0)), channel(compo.at(1)), channel(compo.at(2)));
            return true;
        }
        break;
    case 'c':
        if (colorStr == QLatin1String("currentColor")) {
            color = handler ? handler->currentColor() : QColor(Qt::black);
            return true;
        }
        break;
    case 'i':
        // False without touching the colour tells the caller to leave the property unset.
        if (colorStr == QLatin1String("inherit"))
            return false;
        break;
    default: break;
    }
    // Testing the name first avoids Qt's warning about unknown colours and lets the caller see an
    // invalid colour together with false.
    if (!QColor::isValidColor(colorStr)) {
        color = QColor();
        return false;
    }
    color = QColor(colorStr);
    return true;
}

bool resolveColor(const QString& text, QColor& color, QSvgHandler* handler)
{
    return resolveColor(QStringRef(&text), color, handler);
}

// Empty text keeps the alpha the colour already has. Text that is not fully a number makes it
// opaque, and numbers are clamped, so "1.5" gives 1.
void setAlphaFromOpacity(QColor& color, const QStringRef& opacity)
{
    if (opacity.isEmpty())
        return;
    bool whole = false;
    const double value = toDouble(opacity, &whole);
    color.setAlphaF(whole ? qBound(0.0, value, 1.0) : 1.0);
}

} // namespace Pellor
