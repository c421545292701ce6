// The small SVG reader's value readers: coordinates, number lists, points, path
// data, transform lists and element names.
#include "svg/small/Svg.h"
#include "svg/small/SvgNode.h"
#include "svg/small/SvgPath.h"

#include <QPainterPath>
#include <QTransform>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace SmallSvgValuesTest_cpp {

using Pellor::Svg;
using Pellor::SvgNode;
using Pellor::SvgPath;

struct CoordCase
{
    const char* text;
    float value;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// the type. Without it a failing case is printed as the raw bytes of the struct, pointer included,
// which says nothing about the text.
void PrintTo(const CoordCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ParseCoord : public ::testing::TestWithParam<CoordCase>
{};

TEST_P(ParseCoord, ReadsTheNumberWithoutItsUnit)
{
    // The comparison allows for rounding in the last places of a float, which a decimal text such
    // as -3.25 need not fit exactly in general.
    EXPECT_FLOAT_EQ(Svg::parseCoord(QString::fromUtf8(GetParam().text)), GetParam().value);
}

// A unit is dropped, not converted: 12mm and 12px both read as 12. Text that is not a number gives
// 0, so callers cannot tell it apart from a real zero. The value 1e39 is a valid number in itself
// but lies beyond the largest float, about 3.4e38, and becomes 0 instead of infinity.
INSTANTIATE_TEST_SUITE_P(Values, ParseCoord,
                         ::testing::Values(CoordCase {"12", 12}, CoordCase {"-3.25", -3.25f}, CoordCase {" 4 ", 4},
                                           CoordCase {"12mm", 12}, CoordCase {"12px", 12}, CoordCase {"1e3", 1000},
                                           // Units other than mm and px, and other case, do not convert.
                                           CoordCase {"12pt", 0}, CoordCase {"12PX", 0}, CoordCase {"12%", 0},
                                           CoordCase {"5mmpx", 0}, CoordCase {"", 0}, CoordCase {"abc", 0},
                                           CoordCase {"10-20", 0}, CoordCase {"1.2.3", 0},
                                           // Numbers no drawing can use read as 0 too.
                                           CoordCase {"inf", 0}, CoordCase {"-inf", 0}, CoordCase {"nan", 0},
                                           CoordCase {"1e39", 0}));

TEST(SmallSvgValues, PointSizeAndRectangleReadEachNumberAlone)
{
    // An unreadable coordinate becomes 0 by itself and does not spoil the other one, so the point
    // is still (1, 0).
    EXPECT_EQ(Svg::parsePoint(QStringLiteral("1px"), QStringLiteral("x")), QPointF(1, 0));
    EXPECT_EQ(Svg::parseSize(QStringLiteral("3"), QStringLiteral("4mm")), QSizeF(3, 4));
    EXPECT_EQ(Svg::parseRect(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")),
              QRectF(1, 2, 3, 4));
}

struct ListCase
{
    const char* text;
    // Tokens stay text at this stage. Turning them into numbers is left to later steps, which is
    // why a token such as "1.5-2" can appear here without being a number.
    QList<QString> tokens;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ParseNumberList : public ::testing::TestWithParam<ListCase>
{};

TEST_P(ParseNumberList, SplitsIntoNumbersAndLetters)
{
    EXPECT_EQ(Svg::parseNumberList(QString::fromUtf8(GetParam().text)), GetParam().tokens);
}

// Blanks, commas and semicolons separate tokens and leave none of their own, so a text made of
// them gives an empty list. Letters become tokens of one character each, which splits "4px" into
// three. Both effects matter to path data: "10-5" supplies one operand instead of two, and "1e2"
// supplies a letter in the middle of the numbers.
INSTANTIATE_TEST_SUITE_P(Values, ParseNumberList,
                         ::testing::Values(ListCase {"M10,20L30 40", {"M", "10", "20", "L", "30", "40"}},
                                           ListCase {"0 0 10 20", {"0", "0", "10", "20"}},
                                           // A sign does not start a new number; an exponent splits off as a letter.
                                           ListCase {"1.5-2", {"1.5-2"}}, ListCase {"-1 +2", {"-1", "+2"}},
                                           ListCase {"1e5", {"1", "e", "5"}}, ListCase {"3 4px", {"3", "4", "p", "x"}},
                                           ListCase {"  ,;\t", {}}, ListCase {"", {}}, ListCase {"z", {"z"}}));

TEST(SmallSvgValues, NextPointTakesTwoTokensAndStopsOnTheSecond)
{
    QList<QString> tokens {"1", "2mm", "3"};
    // The iterator is passed by reference and moved by the call, so the caller and the reader
    // share one position in the list.
    auto it = tokens.begin();
    QPointF point;
    ASSERT_TRUE(Svg::parseNextPoint(it, tokens.end(), point));
    EXPECT_EQ(point, QPointF(1, 2));
    // After success the iterator rests on the second token used, not behind it. Callers have to
    // step once themselves before they read on.
    EXPECT_EQ(*it, QStringLiteral("2mm"));

    // This is that step: it moves from "2mm" to "3", the last token, which leaves one number where
    // a point needs two.
    ++it;
    // The value differs from anything in the list, so a failed call that wrote even one coordinate
    // would show.
    point = QPointF(7, 7);
    EXPECT_FALSE(Svg::parseNextPoint(it, tokens.end(), point));
    EXPECT_EQ(point, QPointF(7, 7));
    // Asking again after a failure has to fail as well, without running past the end of the list.
    EXPECT_FALSE(Svg::parseNextPoint(it, tokens.end(), point));
}

struct PathCase
{
    const char* data;
    // False means that the data ended before a command had its operands. Commands completed before
    // that point are still in the path.
    bool answer;
    // Builds the expected path with Qt's own calls, so a case need not spell out how Qt stores
    // curves and closed subpaths.
    std::function<void(QPainterPath&)> expected;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << '"' << c.data << '"';
}

class ParsePath : public ::testing::TestWithParam<PathCase>
{};

TEST_P(ParsePath, AddsTheCommandsItReads)
{
    // The reader adds to the path it is given, so each case begins with an empty one.
    QPainterPath path;
    EXPECT_EQ(SvgPath::parsePath(&path, QString::fromUtf8(GetParam().data), nullptr), GetParam().answer);
    QPainterPath expected;
    GetParam().expected(expected);
    // The loop below uses one index for both paths, so differing counts have to end the test
    // before an element is read that does not exist.
    ASSERT_EQ(path.elementCount(), expected.elementCount()) << path.elementCount();
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element a = path.elementAt(i);
        const QPainterPath::Element b = expected.elementAt(i);
        // Qt stores a quadratic curve as a cubic, and each curve takes three elements. Comparing
        // the types as well as the points catches a line that merely ends where a curve should.
        EXPECT_EQ(a.type, b.type) << "element " << i;
        // The control points of a quadratic involve thirds once they are stored as a cubic, so
        // exact equality would be too strict.
        EXPECT_NEAR(a.x, b.x, 1e-6) << "element " << i;
        EXPECT_NEAR(a.y, b.y, 1e-6) << "element " << i;
    }
}

// The malformed cases follow from how the text is split. In "M 10 L 20 30" the L is taken as the y
// value and reads as 0, after which 20 and 30 have no command and are skipped. In "M1e2 3" the
// tokens are 1, e, 2 and 3, so the move goes to (1, 0). In "M0,0L10-5" the text 10-5 is a single
// token, so the line lacks its second operand and the answer is false.
INSTANTIATE_TEST_SUITE_P(Commands, ParsePath,
                         ::testing::Values(PathCase {"", true, [](QPainterPath&) {}},
                                           PathCase {"M 10 10 L 20 20 H 5 V 7", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(10, 10);
                                                         p.lineTo(20, 20);
                                                         // H replaces x and keeps the y of 20; V then
                                                         // replaces y and keeps the x of 5.
                                                         p.lineTo(5, 20);
                                                         p.lineTo(5, 7);
                                                     }},
                                           // Relative commands start from the point where they begin.
                                           PathCase {"m 1 2 l 3 4 h 5 v 6", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(1, 2);
                                                         // The offset (3, 4) is added to the current point
                                                         // (1, 2). The h and v that follow go on from (4, 6)
                                                         // in the same way.
                                                         p.lineTo(4, 6);
                                                         p.lineTo(9, 6);
                                                         p.lineTo(9, 12);
                                                     }},
                                           // One set of operands per letter: the numbers after it are passed over.
                                           PathCase {"M 10 10 20 20", true, [](QPainterPath& p) { p.moveTo(10, 10); }},
                                           // Close returns the current point to the origin, not to the subpath's start.
                                           PathCase {"M 10 10 L 20 20 Z l 5 5", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(10, 10);
                                                         p.lineTo(20, 20);
                                                         p.closeSubpath();
                                                         // Measured from the origin, the offset (5, 5) ends
                                                         // at (5, 5). Measured from the start of the subpath
                                                         // it would end at (15, 15).
                                                         p.lineTo(5, 5);
                                                     }},
                                           PathCase {"M 0 0 Q 10 0 20 10 T 40 10", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(0, 0);
                                                         p.quadTo(10, 0, 20, 10);
                                                         // T mirrors the last control point through the
                                                         // current point: (10, 0) through (20, 10) gives 2 *
                                                         // 20 - 10 and 2 * 10 - 0, which is (30, 20).
                                                         p.quadTo(30, 20, 40, 10);
                                                     }},
                                           PathCase {"M 2 2 T 4 4", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(2, 2);
                                                         // With no curve before it there is nothing to
                                                         // mirror, so the current point (2, 2) serves as the
                                                         // control point.
                                                         p.quadTo(2, 2, 4, 4);
                                                     }},
                                           PathCase {"M 0 0 q 1 1 2 0 t 2 0", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(0, 0);
                                                         p.quadTo(1, 1, 2, 0);
                                                         // The mirrored point is worked out in absolute
                                                         // coordinates, even for the relative form: (1, 1)
                                                         // through (2, 0) gives (3, -1). The end point is the
                                                         // current point plus (2, 0).
                                                         p.quadTo(3, -1, 4, 0);
                                                     }},
                                           PathCase {"M 0 0 C 1 1 2 2 3 3 S 5 5 6 6", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(0, 0);
                                                         p.cubicTo(1, 1, 2, 2, 3, 3);
                                                         // S mirrors the second control point of the previous
                                                         // cubic, here (2, 2) through (3, 3), which gives (4,
                                                         // 4). Its own operands supply the second control
                                                         // point and the end.
                                                         p.cubicTo(4, 4, 5, 5, 6, 6);
                                                     }},
                                           PathCase {"M 1 1 c 1 0 2 0 3 3 s 1 1 2 2", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(1, 1);
                                                         // All three operand pairs are offsets from the point
                                                         // where the command begins, (1, 1), and not from one
                                                         // another.
                                                         p.cubicTo(2, 1, 3, 1, 4, 4);
                                                         // The first control point is (3, 1) mirrored through
                                                         // (4, 4), which is (5, 7). The others are offsets
                                                         // from (4, 4).
                                                         p.cubicTo(5, 7, 5, 5, 6, 6);
                                                     }},
                                           // A smooth cubic after a quadratic reflects nothing.
                                           PathCase {"M 0 0 Q 1 1 2 2 S 3 3 4 4", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(0, 0);
                                                         p.quadTo(1, 1, 2, 2);
                                                         // The control point of the quadratic is not used, so
                                                         // the first control point is the current point (2,
                                                         // 2) and not the mirrored (3, 3).
                                                         p.cubicTo(2, 2, 3, 3, 4, 4);
                                                     }},
                                           // Arcs and their numbers are passed over.
                                           PathCase {"M 0 0 A 5 5 0 0 1 10 10 L 1 2", true,
                                                     [](QPainterPath& p) {
                                                         p.moveTo(0, 0);
                                                         // The arc adds nothing to the path, and its seven
                                                         // numbers must not be mistaken for operands of the
                                                         // next command.
                                                         p.lineTo(1, 2);
                                                     }},
                                           // A letter where a number belongs reads as 0 and is used up.
                                           PathCase {"M 10 L 20 30", true, [](QPainterPath& p) { p.moveTo(10, 0); }},
                                           PathCase {"M1e2 3", true, [](QPainterPath& p) { p.moveTo(1, 0); }},
                                           // Data ending inside a command keeps what came before.
                                           PathCase {"M 0 0 H", false, [](QPainterPath& p) { p.moveTo(0, 0); }},
                                           PathCase {"M 0 0 L 5", false, [](QPainterPath& p) { p.moveTo(0, 0); }},
                                           PathCase {"M0,0L10-5", false, [](QPainterPath& p) { p.moveTo(0, 0); }},
                                           PathCase {"M 0 0 C 1 1 2 2 3", false,
                                                     [](QPainterPath& p) { p.moveTo(0, 0); }},
                                           PathCase {"M", false, [](QPainterPath&) {}}));

struct TransformCase
{
    const char* text;
    // Applied to an identity transform. A case whose function body is empty therefore expects the
    // text to have no effect at all.
    std::function<void(QTransform&)> expected;
};

void PrintTo(const TransformCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ParseTransform : public ::testing::TestWithParam<TransformCase>
{};

TEST_P(ParseTransform, BuildsTheNodeTransform)
{
    SvgNode node(nullptr, QString());
    node.parseTransform(QString::fromUtf8(GetParam().text), nullptr);
    QTransform expected;
    GetParam().expected(expected);
    // The first three points fix an affine transform completely: the origin shows the translation
    // and the other two show where the axes go. The fourth uses both axes at once, with unequal
    // values and signs.
    for (const QPointF& p : {QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(3, -7)}) {
        const QPointF a = node.transform().map(p);
        const QPointF b = expected.map(p);
        // Rotations go through sine and cosine, so the mapped points may differ in the last
        // digits.
        EXPECT_NEAR(a.x(), b.x(), 1e-9) << p.x() << "," << p.y();
        EXPECT_NEAR(a.y(), b.y(), 1e-9) << p.x() << "," << p.y();
    }
}

// Missing arguments are treated differently by each function. A translation with one argument is
// ignored, a scale with one uses it for both axes, and a scale with none collapses everything to
// 0. Matrix and skew functions have no effect, nor does a name in other case. A function without
// its closing parenthesis is dropped, while those before it stay, so "scale(2) translate(3,4"
// still scales.
INSTANTIATE_TEST_SUITE_P(
    Lists, ParseTransform,
    ::testing::Values(TransformCase {"translate(10,20)", [](QTransform& t) { t.translate(10, 20); }},
                      TransformCase {"translate(5)", [](QTransform&) {}},
                      // Only commas separate arguments: this is the one argument 1020.
                      TransformCase {"translate(10 20)", [](QTransform&) {}},
                      TransformCase {"scale(2)", [](QTransform& t) { t.scale(2, 2); }},
                      TransformCase {"scale(2, 3)", [](QTransform& t) { t.scale(2, 3); }},
                      TransformCase {"scale()", [](QTransform& t) { t.scale(0, 0); }},
                      TransformCase {"rotate(30)", [](QTransform& t) { t.rotate(30); }},
                      TransformCase {"rotate(90, 10)",
                                     [](QTransform& t) {
                                         // Two arguments give a centre whose y is 0. Moving to the
                                         // centre, turning and moving back leaves (10, 0) where it
                                         // is.
                                         t.translate(10, 0);
                                         t.rotate(90);
                                         t.translate(-10, 0);
                                     }},
                      TransformCase {"rotate(45,1,2)",
                                     [](QTransform& t) {
                                         // QTransform applies the latest call first to a point, so
                                         // the text order of these calls is the reverse of what a
                                         // point goes through: it is moved by (-1, -2), turned,
                                         // and moved back.
                                         t.translate(1, 2);
                                         t.rotate(45);
                                         t.translate(-1, -2);
                                     }},
                      // Later functions act in the system the earlier ones set up.
                      TransformCase {" translate(10,20) , scale(2) ",
                                     [](QTransform& t) {
                                         // The order shows in the numbers: (1, 0) is scaled to (2,
                                         // 0) and then moved to (12, 20). With the two functions
                                         // swapped it would land on (22, 40).
                                         t.translate(10, 20);
                                         t.scale(2, 2);
                                     }},
                      TransformCase {"translate(1px,2mm)", [](QTransform& t) { t.translate(1, 2); }},
                      TransformCase {"matrix(1,0,0,1,5,5)", [](QTransform&) {}},
                      TransformCase {"skewX(10)", [](QTransform&) {}},
                      TransformCase {"Translate(1,2)", [](QTransform&) {}},
                      TransformCase {"translate(10,20", [](QTransform&) {}},
                      TransformCase {"scale(2) translate(3,4", [](QTransform& t) { t.scale(2, 2); }}));

TEST(SmallSvgValues, ElementNamesMapToNodeTypesWhateverTheirCase)
{
    const struct
    {
        const char* name;
        // The numbers are written out, so a reordered enumeration fails here. Loops that run from
        // 0 to Text depend on this order.
        int type;
    } known[] = {{"g", 0},        {"path", 1}, {"circle", 2}, {"ellipse", 3}, {"line", 4},  {"polygon", 5},
                 {"polyline", 6}, {"rect", 7}, {"text", 8},   {"RECT", 7},    {"Circle", 2}};
    for (const auto& k : known) {
        // The type starts at a value other than the expected one, so a call that returned true
        // without writing its result would be caught. Text cannot serve for the text element
        // itself, which is why that case starts from G.
        SvgNode::TagType type = SvgNode::Text;
        if (k.type == SvgNode::Text)
            type = SvgNode::G;
        EXPECT_TRUE(SvgNode::tagStringToType(QString::fromLatin1(k.name), type)) << k.name;
        EXPECT_EQ(int(type), k.type) << k.name;
    }
    // These include elements that exist in SVG but have no node type here. The names with a
    // trailing space and an extra letter show that the whole name has to match, without trimming.
    for (const char* other : {"svg", "use", "defs", "", "rect ", "recta"}) {
        SvgNode::TagType type = SvgNode::Polygon;
        EXPECT_FALSE(SvgNode::tagStringToType(QString::fromLatin1(other), type)) << other;
        // A failed lookup must leave the caller's value as it was. Polygon is not the type of any
        // name in this list, so a stray write would be noticed.
        EXPECT_EQ(type, SvgNode::Polygon) << other;
    }
}

} // namespace SmallSvgValuesTest_cpp
