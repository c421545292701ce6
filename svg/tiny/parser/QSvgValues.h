#pragma once
#include <QColor>
#include <QString>
#include <QStringRef>
#include <QVarLengthArray>
#include <QVector>

namespace Pellor {

class QSvgHandler;

/** The units a length may carry; Default stands for a length written without one. */
enum class QSvgLengthType
{
    Percent = 0,
    Px = 1,
    Pc = 2,
    Pt = 3,
    Mm = 4,
    Cm = 5,
    In = 6,
    Other = 7
};

/** Reads one number at the cursor and moves the cursor past it; no number reads as 0. */
double toDouble(const QChar*& str);
/** The leading number of the text (0 when there is none). */
double toDouble(const QStringRef& text, bool* wholeText = nullptr);
double toDouble(const QString& text, bool* wholeText = nullptr);

/** Reads a run of numbers separated by blanks and at most one comma; the cursor stops after it. */
QVector<double> parseNumbersList(const QChar*& str);
/** The same run, appended to a small array kept on the stack. */
void parseNumbersArray(const QChar*& str, QVarLengthArray<double, 8>& array);

/** A length's number and unit; ok tells whether the number filled the text before the unit. */
double parseLength(const QString& str, QSvgLengthType& type, QSvgHandler* handler, bool* ok = nullptr);
/** A length converted to pixels (pt, mm, cm, in scaled; other units as written). */
double toPixels(double value, QSvgLengthType type);
/** A length converted to pixels. */
double parsePixelLength(const QString& str, QSvgHandler* handler);
/** A length whose percentage is taken as a fraction. */
double parseFractionLength(const QString& str, QSvgHandler* handler);

/** Reads "#rgb", "#rrggbb", "#rrrgggbbb" or "#rrrrggggbbbb" into an opaque ARGB value. */
bool qsvg_get_hex_rgb(const char* name, unsigned* rgb);
bool qsvg_get_hex_rgb(const QChar* str, int length, unsigned* rgb);

/** Reads a colour: hex, rgb() with numbers or percentages, currentColor or a name. */
bool resolveColor(const QStringRef& text, QColor& color, QSvgHandler* handler);
bool resolveColor(const QString& text, QColor& color, QSvgHandler* handler);

/** Applies an opacity text to a colour's alpha; empty text leaves it. */
void setAlphaFromOpacity(QColor& color, const QStringRef& opacity);

/** Whether the character is one the readers count as the start of a number. */
inline bool isNumberStart(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || u == '-' || u == '+' || u == '.';
}

} // namespace Pellor
