// Arc flags written without a separator after them ("a3 3 0 00-3-3"), as path optimisers
// write them: both path readers must read the commands as the spaced form.
#include "svg/small/SvgPath.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/parser/QSvgPathData.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QPainterPath>
#include <gtest/gtest.h>

#include <cmath>

namespace PathArcFlagsTest_cpp {

using namespace Pellor;

QPainterPath tinyPath(const char* data)
{
    const QString text = QString::fromLatin1(data);
    QPainterPath result;
    parsePathDataFast(QStringRef(&text), result);
    return result;
}

QPainterPath smallPath(const char* data)
{
    QPainterPath result;
    SvgPath::parsePath(&result, QString::fromLatin1(data), nullptr);
    return result;
}

QImage drawn(const char* data)
{
    const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                                      "<path fill='none' stroke='black' stroke-width='2' d='")
        + data + "'/></svg>";
    SvgTest::Document document(QSvgTinyDocument::load(svg));
    if (!document)
        return QImage();
    return SvgTest::drawOurs(document.get(), QSize(40, 40));
}

struct ArcCase
{
    const char* compact;
    const char* spaced;
};

const ArcCase arcCases[] = {
    // An icon's corner as optimisers write it.
    {"M20 20a3.76 3.76 0 00-3.77-3.76", "M20 20 a3.76 3.76 0 0 0 -3.77 -3.76"},
    // Both flags set, the end point's x glued on.
    {"M5 20a12 12 0 1130 0z", "M5 20 a12 12 0 1 1 30 0 z"},
    // Separators after the flags are optional, commas as well as blanks.
    {"M5 5A10 10 0 0,1 25 25", "M5 5 A10 10 0 0 1 25 25"},
    {"M5 5a10 10 0 1 035 10", "M5 5 a10 10 0 1 0 35 10"},
    // A run of two arcs after one letter.
    {"M4 20a8 8 0 0116 0 8 8 0 0016 0", "M4 20 a8 8 0 0 1 16 0 a8 8 0 0 0 16 0"},
    // The commands after the arc keep their operands.
    {"M4 4a6 6 0 0112 12l10-6h-4", "M4 4 a6 6 0 0 1 12 12 l10 -6 h-4"},
};

TEST(PathArcFlags, CompactFlagsReadAsTheSpacedPath)
{
    for (const ArcCase& c : arcCases) {
        const QPainterPath spaced = tinyPath(c.spaced);
        // The spaced form draws an arc: curves, not just the move.
        ASSERT_GT(spaced.elementCount(), 2) << c.spaced;
        EXPECT_EQ(SvgTest::describePath(tinyPath(c.compact)), SvgTest::describePath(spaced)) << c.compact;
    }
}

TEST(PathArcFlags, CompactFlagsDrawTheSamePixels)
{
    for (const ArcCase& c : arcCases) {
        const QImage compact = drawn(c.compact);
        const QImage spaced = drawn(c.spaced);
        ASSERT_FALSE(spaced.isNull()) << c.spaced;
        ASSERT_NE(spaced, SvgTest::blankImage(QSize(40, 40))) << c.spaced;
        EXPECT_EQ(compact, spaced) << c.compact;
    }
}

TEST(PathArcFlags, FlagsWrittenAsOtherNumbersReadAsBefore)
{
    const struct
    {
        const char* data;
        const char* sameAs;
    } cases[] = {
        // A flag written as a longer number stays that number.
        {"M5 5a10 10 0 1.0 1 20 20", "M5 5a10 10 0 1 1 20 20"},
        {"M5 5a10 10 0 1e0 0 20 20", "M5 5a10 10 0 1 0 20 20"},
        // Too few operands: the arc is dropped, as before.
        {"M5 5a10 10 0 1 1 20", "M5 5"},
        {"M5 5a10 10 0 11", "M5 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SvgTest::describePath(tinyPath(c.data)), SvgTest::describePath(tinyPath(c.sameAs))) << c.data;
}

TEST(SmallPathArcFlags, CommandsAfterACompactArcReadAsAfterASpacedOne)
{
    const struct
    {
        const char* compact;
        const char* spaced;
        const char* elements;
    } cases[] = {
        // The small reader draws no arcs; what follows one must still be read.
        {"M20 20a3.76 3.76 0 00-3.77-3.76L30 30", "M20 20 a3.76 3.76 0 0 0 -3.77 -3.76 L30 30", "M20,20 L30,30"},
        {"M5 20a12 12 0 1130 0l5 5", "M5 20 a12 12 0 1 1 30 0 l5 5", "M5,20 L10,25"},
        {"M4 4a6 6 0 0112 12 6 6 0 0012 0H9", "M4 4 a6 6 0 0 1 12 12 6 6 0 0 0 12 0 H9", "M4,4 L9,4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SvgTest::describePath(smallPath(c.compact)), QString::fromLatin1(c.elements)) << c.compact;
        EXPECT_EQ(SvgTest::describePath(smallPath(c.compact)), SvgTest::describePath(smallPath(c.spaced))) << c.compact;
    }
}

} // namespace PathArcFlagsTest_cpp
