// The value readers of the SVG parser: numbers, lengths, colours, transform
// lists, path data and elliptical arcs.
#include "svg/tiny/parser/QSvgHandler.h"
#include "svg/tiny/parser/QSvgPathData.h"
#include "svg/tiny/parser/QSvgValues.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QPainterPath>
#include <gtest/gtest.h>

#include <cmath>

namespace QSvgValuesTest_cpp {

using namespace Pellor;

// Pins how SVG attribute text turns into numbers, lengths, colours, matrices and painter paths,
// mostly through tables of input and expected result that one loop walks. The number readers take
// a cursor by reference and move it past what they used, so their tests check the cursor as well
// as the value. Transform and path text goes through the helpers mapped and path, which keep the
// decoded string alive while a QStringRef points into it. Path results are compared as the short
// text of SvgTest::describePath, or by element and bounds where curves are approximated.
struct NumberCase
{
    const char* text;
    double value;
    int consumed;
};

// Text without a leading number gives 0 and leaves the cursor in place, so a caller has to look at
// the cursor to tell that from a real 0. Only a small e starts an exponent here: 1e5 uses three
// characters, while 1E5 stops after the 1.
TEST(QSvgValues, NumbersReadTheirLeadingNumberAndStopWhereItEnds)
{
    const NumberCase cases[] = {
        {"1E5", 1, 1},
        {"1e5", 100000, 3},
        {".5", 0.5, 2},
        {"-.5", -0.5, 3},
        {"+3", 3, 2},
        {"12abc", 12, 2},
        {"", 0, 0},
        {"abc", 0, 0},
        {"1.25e-2", 0.0125, 7},
        {"123456789012", 123456789012.0, 12},
        {"0.000001", 0.000001, 8},
        {"3.5.6", 3.5, 3},
    };
    for (const NumberCase& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const QChar* cursor = text.constData();
        EXPECT_DOUBLE_EQ(toDouble(cursor), c.value) << c.text;
        EXPECT_EQ(cursor - text.constData(), c.consumed) << c.text;
    }
    const QString minus("-");
    const QChar* cursor = minus.constData();
    const double negativeZero = toDouble(cursor);
    // Negative zero compares equal to 0.0, so this check alone would miss a lost sign; signbit
    // tells the two apart.
    EXPECT_EQ(negativeZero, 0.0);
    EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(QSvgValues, ALongNumberIsCutAt255CharactersWithoutOverflow)
{
    const QString text = QString(400, QLatin1Char('9'));
    const QChar* cursor = text.constData();
    const double value = toDouble(cursor);
    // Reading all 400 nines would overflow to infinity, which would still pass the size check
    // below, so the cursor is what proves the cut. 255 nines come to about 1e255.
    EXPECT_EQ(cursor - text.constData(), 255);
    EXPECT_GT(value, 1e250);
}

TEST(QSvgValues, NumberListsSkipBlanksAndOneCommaAndStopAtAnythingElse)
{
    // After the 4 one comma is skipped and the second ends the list, so the 5 is not read.
    const QString text("1, 2 ,3  4,,5");
    const QChar* cursor = text.constData();
    EXPECT_EQ(parseNumbersList(cursor), (QVector<double> {1, 2, 3, 4}));
    EXPECT_EQ(*cursor, QLatin1Char(','));
    const QString percent("10% 20");
    cursor = percent.constData();
    EXPECT_EQ(parseNumbersList(cursor), QVector<double> {10});
    EXPECT_EQ(*cursor, QLatin1Char('%'));
}

struct LengthCase
{
    const char* text;
    double value;
    QSvgLengthType type;
    bool ok;
    // What toPixels makes of the value in the unit that was read: 10pt * 1.25 = 12.5 and 2in * 90
    // = 180. A percentage passes through unchanged.
    double pixels;
};

TEST(QSvgValues, LengthsCarryTheirUnitAndConvertToPixelsOnRequest)
{
    const LengthCase cases[] = {
        {"10pt", 10, QSvgLengthType::Pt, true, 12.5}, {"5 mm", 5, QSvgLengthType::Mm, false, 5 * 3.543307},
        {"10PX", 10, QSvgLengthType::Px, false, 10},  {"%", 0, QSvgLengthType::Percent, true, 0},
        {" 2in ", 2, QSvgLengthType::In, true, 180},  {"3cm", 3, QSvgLengthType::Cm, true, 3 * 35.43307},
        {"1pc", 1, QSvgLengthType::Pc, true, 1},      {"50%", 50, QSvgLengthType::Percent, true, 50},
        {"7", 7, QSvgLengthType::Px, true, 7},        {"", 0, QSvgLengthType::Px, true, 0},
    };
    for (const LengthCase& c : cases) {
        QSvgLengthType type = QSvgLengthType::Other;
        // Starts as the opposite of the expected flag, just as type starts at Other, so a reader
        // that does not write them fails.
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(parseLength(QString::fromLatin1(c.text), type, nullptr, &ok), c.value) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_NEAR(toPixels(c.value, type), c.pixels, 1e-9) << c.text;
    }
    // A percentage is divided by 100, while a bare number already is the fraction.
    EXPECT_DOUBLE_EQ(parseFractionLength("50%", nullptr), 0.5);
    EXPECT_DOUBLE_EQ(parseFractionLength("0.25", nullptr), 0.25);
}

struct ColourCase
{
    const char* text;
    bool resolves;
    QColor colour;
};

TEST(QSvgValues, ColoursReadHexRgbAndNames)
{
    // Hex digits split evenly over three channels. A single digit is doubled, so #abc becomes aa,
    // bb, cc, which is 170, 187, 204. Percentages are cut to whole numbers: 10% of 255 is 25.5 and
    // gives 25, and 100% is pinned at 254, so a change of rounding shows here. Plain numbers are
    // clamped: 999 becomes 255 and -5 becomes 0.
    const ColourCase cases[] = {
        {"#abc", true, QColor(170, 187, 204)},
        {"#aaabbbccc", true, QColor(0xaa, 0xbb, 0xcc)},
        {"#aaaabbbbcccc", true, QColor(0xaa, 0xbb, 0xcc)},
        {"#A0B0C0", true, QColor(0xa0, 0xb0, 0xc0)},
        {"rgb(255, 0, 0)", true, QColor(255, 0, 0)},
        {"rgb(255 0 0)", true, QColor(255, 0, 0)},
        {"rgb(10%, 20%, 30%)", true, QColor(25, 51, 76)},
        {"rgb(100%,0%,0%)", true, QColor(254, 0, 0)},
        {"  red  ", true, QColor(Qt::red)},
        {"currentColor", true, QColor(Qt::black)},
        {"#abcd", false, QColor()},
        {"#ggg", false, QColor()},
        {"rgb(1, 2)", false, QColor()},
        {"rgb(1,2,3", false, QColor()},
        {"inherit", false, QColor()},
        {"none", false, QColor()},
        {"", false, QColor()},
        {"rgb(999, -5, 1e9)", true, QColor(255, 0, 255)},
    };
    for (const ColourCase& c : cases) {
        QColor colour;
        EXPECT_EQ(resolveColor(QString::fromLatin1(c.text), colour, nullptr), c.resolves) << c.text;
        if (c.resolves) {
            EXPECT_EQ(colour, c.colour) << c.text << " gave " << qPrintable(colour.name());
        }
    }
}

TEST(QSvgValues, HexColoursStoreZeroOnAWrongCountAndLeaveTheValueWithoutTheHash)
{
    unsigned rgb = 7;
    // Five digits cannot be shared out over three channels, and the result is overwritten with 0.
    // Without the hash nothing is stored, so the 7 set beforehand survives.
    EXPECT_FALSE(qsvg_get_hex_rgb("#12345", &rgb));
    EXPECT_EQ(rgb, 0u);
    rgb = 7;
    EXPECT_FALSE(qsvg_get_hex_rgb("123", &rgb));
    EXPECT_EQ(rgb, 7u);
    const QString tooLong("#1234567890123");
    EXPECT_FALSE(qsvg_get_hex_rgb(tooLong.constData(), tooLong.size(), &rgb));
}

QPointF mapped(const char* list, const QPointF& point)
{
    const QString text = QString::fromLatin1(list);
    // The QStringRef does not own its characters, so the text has to be a named local that
    // outlives the parsing.
    return parseTransformationMatrix(QStringRef(&text)).map(point);
}

TEST(QSvgTransforms, ListsApplyTheirLastItemFirst)
{
    // In the first row (1,0) is scaled to (2,0) and then moved to (12,0); the other order would
    // give (22,0). An unknown name ends the list but keeps what came before it, so the scale after
    // bogus(1) has no effect. A wrong count of numbers or a missing bracket leaves the identity.
    const struct
    {
        const char* list;
        QPointF from;
        QPointF to;
    } cases[] = {
        {"translate(10,0) scale(2)", {1, 0}, {12, 0}},
        {"translate(10,0) matrix(2,0,0,2,0,0)", {1, 0}, {12, 0}},
        {"rotate(90 10 10)", {10, 0}, {20, 10}},
        {"scale(2) translate(5)", {0, 0}, {10, 0}},
        {"translate(10) bogus(1) scale(2)", {1, 1}, {11, 1}},
        {"scale(1,2,3)", {3, 4}, {3, 4}},
        {"", {3, 4}, {3, 4}},
        {"skewX(45)", {0, 10}, {10, 10}},
        {"skewY(45)", {10, 0}, {10, 10}},
        {"translate(5 6) , rotate(180)", {1, 1}, {4, 5}},
        {"translate (3)", {0, 0}, {3, 0}},
        {"translate(3", {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        const QPointF result = mapped(c.list, c.from);
        EXPECT_NEAR(result.x(), c.to.x(), 1e-9) << c.list;
        EXPECT_NEAR(result.y(), c.to.y(), 1e-9) << c.list;
    }
}

QPainterPath path(const char* data)
{
    const QString text = QString::fromLatin1(data);
    QPainterPath result;
    // The path is returned as far as it was built, so broken data is judged by what was added
    // before reading stopped.
    parsePathDataFast(QStringRef(&text), result);
    return result;
}

TEST(QSvgPathData, EveryCommandReadsItsNumbers)
{
    const struct
    {
        const char* data;
        // M, L and C mark a move, a line and a curve's first control point; each d is one of the
        // two points that complete the curve. S reflects the previous curve's second control
        // point, (5,5) about (5,0) giving (5,-5), but after a line it uses the current point.
        const char* elements;
    } cases[] = {
        {"M 10 10 20 20 30 30", "M10,10 L20,20 L30,30"},
        {"m 10 10 5 0", "M10,10 L15,10"},
        {"M 0 0 L 10", "M0,0"},
        {"M 0 0 C 1 1 2 2", "M0,0"},
        {"M 0 0 H 5 V 6 h 1 v 1", "M0,0 L5,0 L5,6 L6,6 L6,7"},
        {"M 0 0 C 1 2 3 4 5 6", "M0,0 C1,2 d3,4 d5,6"},
        {"M 1 1 c 1 2 3 4 5 6", "M1,1 C2,3 d4,5 d6,7"},
        {"M 0 0 L 10 0 Z L 5 5", "M0,0 L10,0 L0,0 M0,0 L5,5"},
        {"M 0 0 L 10 0 X 5 5 L 5 5", "M0,0 L10,0"},
        {"M 0 0 L 10 0 X L 5 5", "M0,0 L10,0 L5,5"},
        {"M0,0L10,0   ", "M0,0 L10,0"},
        {"   ", ""},
        {"M 0 0 C 0 5 5 5 5 0 L 10 0 S 15 5 20 0", "M0,0 C0,5 d5,5 d5,0 L10,0 C10,0 d15,5 d20,0"},
        {"M 0 0 C 0 5 5 5 5 0 S 15 5 20 0", "M0,0 C0,5 d5,5 d5,0 C5,-5 d15,5 d20,0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SvgTest::describePath(path(c.data)), QString::fromLatin1(c.elements)) << c.data;
}

TEST(QSvgPathData, TheSmoothQuadraticReflectsTheLastControlPoint)
{
    const QPainterPath p = path("M 0 0 Q 5 5 10 0 T 20 0");
    // A quadratic becomes a cubic: its control points lie 2/3 of the way to the quadratic control point.
    ASSERT_EQ(p.elementCount(), 7);
    // Element 0 is the move and 1 to 3 are the first curve, so 4 is the first control point of the
    // T curve.
    const QPointF c1 = p.elementAt(4);
    const QPointF start(10, 0);
    // Undoes the 2/3 step. Reflecting (5,5) about (10,0) gives (15,-5).
    const QPointF control = start + (c1 - start) * 1.5;
    EXPECT_NEAR(control.x(), 15, 1e-9);
    EXPECT_NEAR(control.y(), -5, 1e-9);
    // Without a quadratic before it, the control point is the current point: a straight curve.
    const QPainterPath plain = path("M 0 0 L 10 0 T 20 0");
    EXPECT_NEAR(QPointF(plain.elementAt(2)).y(), 0, 1e-9);
}

TEST(QSvgPathData, ArcsBecomeCubicSegments)
{
    const QPainterPath half = path("M 0 0 A 5 5 0 0 1 10 0");
    ASSERT_EQ(half.elementCount(), 7); // move and two cubic segments
    EXPECT_NEAR(half.elementAt(6).x, 10, 1e-9);
    EXPECT_NEAR(half.elementAt(6).y, 0, 1e-9);
    // The y axis points down, so sweep 1 bulges to negative y. The looser tolerance allows for
    // cubics only approximating a circle.
    EXPECT_NEAR(half.boundingRect().top(), -5, 0.01);
    EXPECT_NEAR(half.boundingRect().height(), 5, 0.01);

    // Too small radii grow until the arc fits: the same half circle.
    EXPECT_EQ(SvgTest::describePath(path("M 0 0 A 1 1 0 0 1 10 0")), SvgTest::describePath(half));

    // The other sweep goes below.
    EXPECT_NEAR(path("M 0 0 A 5 5 0 0 0 10 0").boundingRect().bottom(), 5, 0.01);

    // A large arc of a circle larger than the chord takes more than half the circle.
    const QPainterPath large = path("M 0 0 A 10 10 0 1 1 10 0");
    // The centre lies sqrt(100 - 25) = 8.66 from the chord, so the large arc is about 18.66 high
    // and the small one would be 1.34.
    EXPECT_GT(large.boundingRect().height(), 15);
}

TEST(QSvgPathData, AZeroRadiusArcIsAStraightLineAndAClosedArcAddsNothing)
{
    EXPECT_EQ(SvgTest::describePath(path("M 0 0 A 0 5 0 0 1 10 0")), QString("M0,0 L10,0"));
    EXPECT_EQ(SvgTest::describePath(path("M 0 0 A 5 0 0 0 1 10 5 L 20 5")), QString("M0,0 L10,5 L20,5"));
    EXPECT_EQ(SvgTest::describePath(path("M 3 3 A 5 5 0 0 1 3 3")), QString("M3,3"));
    // Flags far out of range neither crash nor leave the path without its end.
    const QPainterPath huge = path("M 0 0 A 5 5 0 1e300 -1e300 10 0 L 20 0");
    // Reaching x = 20 shows that the line after the arc was still read.
    EXPECT_NEAR(huge.currentPosition().x(), 20, 1e-9);
}

} // namespace QSvgValuesTest_cpp
