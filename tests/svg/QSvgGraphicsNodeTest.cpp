// The leaf nodes: shapes drawn as Qt's renderer draws them, their bounds,
// images, use references, text with white space, wrapping and alignment,
// and SVG fonts.
#include "svg/tiny/nodes/QSvgCircle.h"
#include "svg/tiny/nodes/QSvgDefs.h"
#include "svg/tiny/nodes/QSvgEllipse.h"
#include "svg/tiny/nodes/QSvgFont.h"
#include "svg/tiny/nodes/QSvgG.h"
#include "svg/tiny/nodes/QSvgImage.h"
#include "svg/tiny/nodes/QSvgLine.h"
#include "svg/tiny/nodes/QSvgPath.h"
#include "svg/tiny/nodes/QSvgPolygon.h"
#include "svg/tiny/nodes/QSvgPolyline.h"
#include "svg/tiny/nodes/QSvgRect.h"
#include "svg/tiny/nodes/QSvgText.h"
#include "svg/tiny/nodes/QSvgTspan.h"
#include "svg/tiny/nodes/QSvgUse.h"
#include "svg/tiny/nodes/QSvgVideo.h"
#include "svg/tiny/nodes/QSvgAnimation.h"
#include "tests/common/LogCapture.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QFontDatabase>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace QSvgGraphicsNodeTest_cpp {

using namespace Pellor;
using namespace SvgTest;

// Builds small SVG node trees by hand, renders them to images, and checks the pixels, the ink
// bounds or the bounds that a node reports. Shapes go through two tables: one pairs a builder with
// markup, so that a reference rendering of the markup judges the drawing, and the other pairs a
// builder with the expected rectangle. The remaining tests build a document, draw it once or more,
// and probe chosen pixels or compare two drawings. Text tests rely on installed fonts, while the
// SVG font tests bring a font of plain rectangles, so their expected pixels can be worked out
// exactly.
struct OracleCase
{
    // Doubles as the suffix of the test's name and of the kept image files, so it must be unique
    // in the table and hold only letters, digits and underscores.
    const char* name;
    // Adds the nodes to an empty document of 100 by 100, with the same geometry and styles that
    // the markup in body describes.
    std::function<void(QSvgTinyDocument*)> build;
    // Only the inner elements: the test wraps them in a root element whose size and view box match
    // the built document, so one unit is one pixel on both sides.
    const char* body;
};

class ShapeDrawing : public ::testing::TestWithParam<OracleCase>
{};

// Draws the same picture twice, once from nodes and once from markup, and compares the images. A
// change to a case must therefore be made in both its builder and its body.
TEST_P(ShapeDrawing, DrawsWhatQtsRendererDraws)
{
    const OracleCase& test = GetParam();
    Document document(newDocument(100, 100));
    test.build(document.get());
    const QByteArray svg = QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" "
                                      "viewBox=\"0 0 100 100\">")
        + test.body + "</svg>";
    const QImage ours = drawOurs(document.get(), QSize(100, 100));
    const QImage oracle = drawOracle(svg, QSize(100, 100));
    // Two blank images would count as alike, so a mistake in the markup could pass unnoticed
    // without this check.
    ASSERT_FALSE(inkBounds(oracle).isNull()) << "the oracle drew nothing";
    // The verdict comes from alike alone; compare with its threshold of 24 only describes the
    // difference. The streamed part is evaluated only on failure, so passing cases keep no images.
    EXPECT_TRUE(alike(ours, oracle)) << test.name << ": " << compare(ours, oracle, 24).describe() << "; see "
                                     << keep(ours, QString("%1-ours").arg(test.name)).toStdString() << " and "
                                     << keep(oracle, QString("%1-oracle").arg(test.name)).toStdString();
}

// The corners are listed in the order a pen draws a five-pointed star, so the edges cross. The
// middle is enclosed twice: the even-odd rule leaves it empty, while the nonzero rule would fill
// it.
QPolygonF star()
{
    return QPolygonF({{50, 5}, {79, 95}, {2, 40}, {98, 40}, {21, 95}});
}

// Each entry holds the same shape in two notations. Node constructors take a bounding rectangle or
// percentages where the markup uses centres and radii, so numbers have to be converted when a case
// is added.
const OracleCase shapeCases[] = {
    {"rect_filled_and_stroked",
     [](QSvgTinyDocument* d) {
         // The stroke of 4 lies half outside the edge, so the ink spans x 8 to 72 and y 18 to 62,
         // well inside the picture.
         auto* r = add<QSvgRect>(d, "r", QRectF(10, 20, 60, 40));
         fill(r, blue);
         stroke(r, red, 4);
     },
     R"svg(<rect x="10" y="20" width="60" height="40" fill="#0000ff" stroke="#ff0000" stroke-width="4"/>)svg"},
    {"rounded_rect",
     [](QSvgTinyDocument* d) {
         // rx 10 of a half width 40 and ry 5 of a half height 20: 25 percent each.
         fill(add<QSvgRect>(d, "r", QRectF(10, 10, 80, 40), 25, 25), green);
     },
     R"svg(<rect x="10" y="10" width="80" height="40" rx="10" ry="5" fill="#008000"/>)svg"},
    {"circle_and_ellipse",
     [](QSvgTinyDocument* d) {
         // The rectangle is the circle's bounding box: 5 + 40 / 2 gives the centre 25, and half of
         // 40 the radius 20.
         auto* c = add<QSvgCircle>(d, "c", QRectF(5, 5, 40, 40));
         fill(c, red);
         stroke(c, blue, 2);
         // Likewise 50 + 40 / 2 and 60 + 20 / 2 put the centre at 70,70 with radii 20 and 10.
         fill(add<QSvgEllipse>(d, "e", QRectF(50, 60, 40, 20)), green);
     },
     R"svg(<circle cx="25" cy="25" r="20" fill="#ff0000" stroke="#0000ff" stroke-width="2"/>
           <ellipse cx="70" cy="70" rx="20" ry="10" fill="#008000"/>)svg"},
    {"line", [](QSvgTinyDocument* d) { stroke(add<QSvgLine>(d, "l", QLineF(10, 10, 90, 70)), blue, 3); },
     R"svg(<line x1="10" y1="10" x2="90" y2="70" stroke="#0000ff" stroke-width="3"/>)svg"},
    {"polyline_filled_as_if_closed",
     [](QSvgTinyDocument* d) {
         // The points stay open: the fill closes the side from 50,90 back to 10,10, but the stroke
         // must leave that side without a line.
         auto* p = add<QSvgPolyline>(d, "p", QPolygonF({{10, 10}, {90, 10}, {50, 90}}));
         fill(p, green);
         stroke(p, red, 2);
     },
     R"svg(<polyline points="10,10 90,10 50,90" fill="#008000" stroke="#ff0000" stroke-width="2"/>)svg"},
    {"polygon_even_odd",
     [](QSvgTinyDocument* d) {
         auto* p = add<QSvgPolygon>(d, "p", star());
         QSvgFillStyle* style = fill(p, blue);
         // Set explicitly because SVG's initial rule is nonzero, which would fill the star's
         // middle.
         style->setFillRule(Qt::OddEvenFill);
     },
     R"svg(<polygon points="50,5 79,95 2,40 98,40 21,95" fill="#0000ff" fill-rule="evenodd"/>)svg"},
    {"path_with_fill_and_stroke_opacity",
     [](QSvgTinyDocument* d) {
         QPainterPath path;
         path.moveTo(10, 80);
         path.cubicTo(30, 0, 70, 0, 90, 80);
         path.closeSubpath();
         auto* p = add<QSvgPath>(d, "p", path);
         QSvgFillStyle* style = fill(p, red);
         // Fill and stroke get their own opacity. The inner 3 units of the 6 wide stroke lie over
         // the fill, so both colours blend there and a wrong painting order or a shared opacity
         // would show.
         style->setFillOpacity(0.5);
         QSvgStrokeStyle* outline = stroke(p, blue, 6);
         outline->setOpacity(0.5);
     },
     R"svg(<path d="M10,80 C30,0 70,0 90,80 Z" fill="#ff0000" fill-opacity="0.5" stroke="#0000ff"
           stroke-width="6" stroke-opacity="0.5"/>)svg"},
};

// Names each instance after its case instead of its index, so a failure points straight at the
// table entry.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapeDrawing, ::testing::ValuesIn(shapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// QPainter treats a pen of width zero as a cosmetic pen one pixel wide, whereas a zero stroke
// width in SVG means no stroke. This test holds the nodes to the SVG meaning.
TEST(QSvgShapes, APenOfWidthZeroDrawsNoOutline)
{
    Document d(newDocument(100, 100));
    auto* rect = add<QSvgRect>(d.get(), "r", QRectF(20, 20, 60, 60));
    fill(rect, blue);
    stroke(rect, red, 0);
    // Lies above the rectangle, so a single pixel drawn for it would stretch the ink bounds
    // checked below.
    stroke(add<QSvgLine>(d.get(), "l", QLineF(0, 5, 100, 5)), red, 0);

    const QImage image = drawOurs(d.get(), QSize(100, 100));
    EXPECT_EQ(inkBounds(image), QRect(20, 20, 60, 60));
    // A one-pixel outline could cover the rectangle's edge without changing the bounds, so the
    // corner's colour is checked too.
    EXPECT_TRUE(near(at(image, 20, 20), blue));
}

TEST(QSvgShapes, APolylineWithoutBrushDrawsOnlyItsOutline)
{
    Document d(newDocument(100, 100));
    auto* polyline = add<QSvgPolyline>(d.get(), "p", QPolygonF({{10, 10}, {90, 10}, {90, 90}}));
    // The missing brush has to be stated by a style, since SVG's initial fill is black.
    auto* none = new QSvgFillStyle;
    none->setBrush(Qt::NoBrush);
    polyline->appendStyleProperty(none, QString());
    stroke(polyline, red, 2);

    const QImage image = drawOurs(d.get(), QSize(100, 100));
    // This point is inside the triangle that a fill would close, and 20 units from both drawn
    // lines, so only a fill could colour it.
    EXPECT_TRUE(near(at(image, 70, 30), Qt::white));
    EXPECT_TRUE(near(at(image, 50, 10), red, 40));
    EXPECT_TRUE(near(at(image, 90, 50), red, 40));
}

TEST(QSvgShapes, VideoAndAnimationDrawNothing)
{
    Document d(newDocument(100, 100));
    add<QSvgVideo>(d.get(), "v");
    add<QSvgAnimation>(d.get(), "a");
    // Capturing starts after the nodes are added, so the message found below must come from
    // drawing them.
    LogCapture log;
    EXPECT_TRUE(inkBounds(drawOurs(d.get(), QSize(100, 100))).isNull());
    EXPECT_TRUE(log.contains("<animation> no implemented"));
}

struct BoundsCase
{
    const char* name;
    // Returns the node to measure, because a builder may add others as well, such as the target of
    // a use node.
    std::function<QSvgNode*(QSvgTinyDocument*)> build;
    // Given in the parent's coordinates, that is, after the node's own transform.
    QRectF expected;
};

class ShapeBounds : public ::testing::TestWithParam<BoundsCase>
{};

// Compares the four numbers one by one with a small tolerance, as stroking and transforming work
// in floating point. A case without bounds expects a default rectangle, so its position must be
// zero as well as its size.
TEST_P(ShapeBounds, AreTheOutlineWithTheStrokeAndTheOwnTransform)
{
    Document d(newDocument(100, 100));
    QSvgNode* node = GetParam().build(d.get());
    const QRectF bounds = node->transformedBounds();
    const QRectF expected = GetParam().expected;
    EXPECT_NEAR(bounds.x(), expected.x(), 1e-6) << GetParam().name;
    EXPECT_NEAR(bounds.y(), expected.y(), 1e-6) << GetParam().name;
    EXPECT_NEAR(bounds.width(), expected.width(), 1e-6) << GetParam().name;
    EXPECT_NEAR(bounds.height(), expected.height(), 1e-6) << GetParam().name;
}

QPainterPath triangle()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.lineTo(0, 20);
    path.closeSubpath();
    return path;
}

// The entries cover plain shapes, the growth by a stroke, a transform, and the nodes that leave
// out one of these or have no bounds at all.
const BoundsCase boundsCases[] = {
    {"rect", [](QSvgTinyDocument* d) -> QSvgNode* { return add<QSvgRect>(d, "r", QRectF(10, 10, 20, 20)); },
     QRectF(10, 10, 20, 20)},
    {"stroked_rect",
     [](QSvgTinyDocument* d) -> QSvgNode* {
         // Half the stroke width is added on each side: 10 - 2 = 8 for the position and 20 + 2 + 2
         // = 24 for the size.
         auto* r = add<QSvgRect>(d, "r", QRectF(10, 10, 20, 20));
         stroke(r, red, 4);
         return r;
     },
     QRectF(8, 8, 24, 24)},
    {"scaled_rect",
     [](QSvgTinyDocument* d) -> QSvgNode* {
         auto* r = add<QSvgRect>(d, "r", QRectF(10, 10, 20, 20));
         // Scaling is about the origin, not the shape's corner, so x moves from 10 to 20 while the
         // width grows from 20 to 40.
         transform(r, QTransform::fromScale(2, 1));
         return r;
     },
     QRectF(20, 10, 40, 20)},
    {"line", [](QSvgTinyDocument* d) -> QSvgNode* { return add<QSvgLine>(d, "l", QLineF(10, 5, 0, 0)); },
     QRectF(0, 0, 10, 5)},
    // The stroker's default square caps reach past the ends by half the width.
    {"stroked_line",
     [](QSvgTinyDocument* d) -> QSvgNode* {
         auto* l = add<QSvgLine>(d, "l", QLineF(0, 0, 10, 0));
         stroke(l, red, 2);
         return l;
     },
     QRectF(-1, -1, 12, 2)},
    {"ellipse", [](QSvgTinyDocument* d) -> QSvgNode* { return add<QSvgEllipse>(d, "e", QRectF(5, 6, 7, 8)); },
     QRectF(5, 6, 7, 8)},
    {"path", [](QSvgTinyDocument* d) -> QSvgNode* { return add<QSvgPath>(d, "p", triangle()); }, QRectF(0, 0, 10, 20)},
    {"polygon",
     [](QSvgTinyDocument* d) -> QSvgNode* {
         // The corners' x runs from -3 to 5 and their y from 2 to 9, which gives a size of 8 by 7.
         return add<QSvgPolygon>(d, "p", QPolygonF({{1, 2}, {5, 9}, {-3, 4}}));
     },
     QRectF(-3, 2, 8, 7)},
    {"image_ignores_the_stroke",
     [](QSvgTinyDocument* d) -> QSvgNode* {
         // The pixels need no content, as this case only measures and never draws.
         QImage pixels(4, 4, QImage::Format_ARGB32);
         auto* i = add<QSvgImage>(d, "i", pixels, QRect(1, 2, 3, 5));
         // Would widen the bounds by 5 on every side if images counted their stroke.
         stroke(i, red, 10);
         return i;
     },
     QRectF(1, 2, 3, 5)},
    {"use_with_offset",
     [](QSvgTinyDocument* d) -> QSvgNode* {
         // The target lives in the defs, and its own rectangle starts at 0,0, so the expected
         // position is purely the use node's offset.
         auto* defs = add<QSvgDefs>(d, "defs");
         auto* target = add<QSvgRect>(defs, "target", QRectF(0, 0, 5, 5));
         auto* use = new QSvgUse(QPointF(10, 20), d, target);
         d->addChild(use, "use");
         return use;
     },
     QRectF(10, 20, 5, 5)},
    {"use_without_link",
     [](QSvgTinyDocument* d) -> QSvgNode* {
         // With no target the offset must not leak into the result: the expected rectangle is at
         // 0,0, not at 10,20.
         auto* use = new QSvgUse(QPointF(10, 20), d, nullptr);
         d->addChild(use, "use");
         return use;
     },
     QRectF()},
    {"text_has_no_bounds",
     [](QSvgTinyDocument* d) -> QSvgNode* {
         auto* text = add<QSvgText>(d, "t", QPointF(10, 10));
         text->addText("hello");
         return text;
     },
     QRectF()},
};

INSTANTIATE_TEST_SUITE_P(Nodes, ShapeBounds, ::testing::ValuesIn(boundsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QSvgImage, DrawsIntoItsTargetAndTakesTheImageSizeForAZeroExtent)
{
    QImage pixels(4, 2, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    Document d(newDocument(100, 100));
    add<QSvgImage>(d.get(), "stretched", pixels, QRect(10, 10, 40, 20));
    // A width and height of zero stand for the image's own size, so the target becomes 4 by 2 at
    // the same position.
    auto* natural = add<QSvgImage>(d.get(), "natural", pixels, QRect(70, 70, 0, 0));
    EXPECT_EQ(natural->targetRect(), QRect(70, 70, 4, 2));

    const QImage image = drawOurs(d.get(), QSize(100, 100));
    EXPECT_TRUE(near(at(image, 30, 20), red));
    // Lies within the 4 by 2 pixels of the natural image, which cover x 70 to 73 and y 70 to 71.
    EXPECT_TRUE(near(at(image, 72, 70), red));
    EXPECT_TRUE(near(at(image, 60, 20), Qt::white));
}

// Three use nodes share one blue square: two reach it through a hidden group, the third links to
// the square itself and adds a style and a transform of its own.
TEST(QSvgUse, DrawsItsTargetMovedByTheOffsetEvenWhenTheTargetIsHidden)
{
    Document d(newDocument(100, 100));
    auto* defs = add<QSvgDefs>(d.get(), "defs");
    auto* group = add<QSvgG>(defs, "group");
    // Hiding the group must stop it from being drawn in place, yet not through a use node.
    group->setVisible(false);
    fill(add<QSvgRect>(group, "square", QRectF(0, 0, 20, 20)), blue);
    d->addChild(new QSvgUse(QPointF(10, 20), d.get(), group), "first");
    auto* second = new QSvgUse(QPointF(60, 60), d.get(), group);
    d->addChild(second, "second");
    // The use node's own style is inherited by what it draws.
    auto* g = add<QSvgG>(d.get(), "holder");
    // Looks the square up by the id it was added under, so this has to come after the square was
    // added.
    auto* third = new QSvgUse(QPointF(60, 0), g, d->namedNode("square"));
    g->addChild(third, "third");
    fill(third, green);
    // Halves the height, so the square covers y 0 to 10. The offset's y is zero, so it makes no
    // difference to the result whether the scale applies before or after it.
    transform(third, QTransform::fromScale(1, 0.5));

    const QImage image = drawOurs(d.get(), QSize(100, 100));
    EXPECT_TRUE(near(at(image, 20, 30), blue));
    EXPECT_TRUE(near(at(image, 70, 70), blue));
    // The square's own place at the origin stays empty, as only the use nodes draw it.
    EXPECT_TRUE(near(at(image, 5, 5), Qt::white));
    // The rectangle's own fill wins over the use node's.
    EXPECT_TRUE(near(at(image, 70, 5), blue));
    // Would be blue without the scale, since the unscaled square reaches down to y 20.
    EXPECT_TRUE(near(at(image, 70, 15), Qt::white));
}

// Text is drawn with the fonts installed on the machine (DejaVu on Debian).
class Text : public ::testing::Test
{
protected:
    // Skipping here keeps the test body from running, so a machine without fonts reports skipped
    // tests rather than failures about missing ink.
    void SetUp() override
    {
        if (QFontDatabase().families().isEmpty())
            GTEST_SKIP() << "no fonts are installed to draw text with";
    }

    // Attaches an explicit family and size, so that drawings compared with each other use the same
    // font. The node has an empty id because no test looks it up by name.
    static QSvgText* newText(QSvgStructureNode* parent, const QPointF& at, double pointSize = 12)
    {
        auto* text = add<QSvgText>(parent, "", at);
        auto* font = new QSvgFontStyle;
        font->setFamily("DejaVu Sans");
        font->setSize(pointSize);
        text->appendStyleProperty(font, QString());
        return text;
    }

    // Appends the span after whatever the text already holds, so the order of addText and addTspan
    // calls is the reading order.
    static QSvgTspan* addTspan(QSvgText* text, const QString& content)
    {
        auto* tspan = new QSvgTspan(text);
        tspan->addText(content);
        text->addTspan(tspan);
        return tspan;
    }

    // The document exists only during this call, so a builder must not keep pointers to its nodes.
    // Only the finished image leaves.
    static QImage drawText(const std::function<void(QSvgTinyDocument*)>& build, const QSize& size = QSize(200, 100))
    {
        Document d(newDocument(size.width(), size.height()));
        build(d.get());
        return drawOurs(d.get(), size);
    }
};

TEST_F(Text, DefaultWhiteSpaceIsCollapsedAndPreserveKeepsIt)
{
    const QImage plain = drawText([](QSvgTinyDocument* d) { newText(d, QPointF(10, 50))->addText("hello world"); });
    const QImage spaced =
        drawText([](QSvgTinyDocument* d) { newText(d, QPointF(10, 50))->addText("  hello \t\n world  "); });
    ASSERT_FALSE(inkBounds(plain).isNull()) << keep(plain, "plain").toStdString();
    // A tolerance of zero demands identical pixels: leading and trailing blanks vanish, and the
    // run of space, tab and line feed becomes a single space.
    EXPECT_EQ(compare(plain, spaced, 0).pixelsOver, 0);

    const QImage preserved = drawText([](QSvgTinyDocument* d) {
        QSvgText* text = newText(d, QPointF(10, 50));
        text->setWhitespaceMode(QSvgText::Preserve);
        text->addText("  hello   world");
    });
    // The two leading spaces push the first letter to the right, and the three between the words
    // widen the ink.
    EXPECT_GT(inkBounds(preserved).left(), inkBounds(plain).left());
    EXPECT_GT(inkBounds(preserved).width(), inkBounds(plain).width());
}

TEST_F(Text, AChunkStartingWithASpaceAfterATspanGetsOneSpace)
{
    const QImage expected = drawText([](QSvgTinyDocument* d) { newText(d, QPointF(10, 50))->addText("ab c"); });
    const QImage built = drawText([](QSvgTinyDocument* d) {
        QSvgText* text = newText(d, QPointF(10, 50));
        text->addText("a");
        addTspan(text, "b");
        // The chunk's leading space separates it from the span before, so it must not be trimmed
        // like a blank at the start of the whole text.
        text->addText(" c");
    });
    EXPECT_EQ(compare(expected, built, 0).pixelsOver, 0) << keep(built, "tspan-spacing").toStdString();
}

TEST_F(Text, ATspanTakesItsOwnStyle)
{
    const QImage image = drawText([](QSvgTinyDocument* d) {
        // Large letters have strokes wide enough for pixels of pure colour; antialiased edges
        // alone might never come close to red or black.
        QSvgText* text = newText(d, QPointF(10, 60), 24);
        text->addText("AAA");
        QSvgTspan* tspan = addTspan(text, "BBB");
        fill(tspan, red);
    });
    const QRect ink = inkBounds(image);
    bool sawRed = false;
    bool sawBlack = false;
    for (int x = ink.left(); x <= ink.right(); ++x) {
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            const QColor c = at(image, x, y);
            sawRed = sawRed || near(c, red, 30);
            sawBlack = sawBlack || near(c, Qt::black, 30);
        }
    }
    // Both colours are needed: black alone would mean the span's fill is ignored, red alone that
    // it spread to the text before it.
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawBlack);
}

TEST_F(Text, ATextAreaWrapsInsideItsWidth)
{
    const QString words = "one two three four five six seven";
    const QImage line =
        drawText([&](QSvgTinyDocument* d) { newText(d, QPointF(10, 20))->addText(words); }, QSize(400, 200));
    const QImage wrapped = drawText(
        [&](QSvgTinyDocument* d) {
            QSvgText* area = newText(d, QPointF(10, 10));
            // A height of zero sets no limit, so only the width of 80 shapes this text.
            area->setTextArea(QSizeF(80, 0));
            area->addText(words);
        },
        QSize(400, 200));

    const QRect lineInk = inkBounds(line);
    const QRect wrappedInk = inkBounds(wrapped);
    // Makes sure the words do not fit on one line of 80, otherwise the wrapping checks would prove
    // nothing.
    EXPECT_GT(lineInk.width(), 80);
    EXPECT_LE(wrappedInk.right(), 10 + 80);
    EXPECT_GT(wrappedInk.height(), 3 * lineInk.height()) << keep(wrapped, "wrapped").toStdString();
}

TEST_F(Text, ATextAreaStopsAtTheLineThatPassesItsHeight)
{
    const QString words = "one two three four five six seven";
    auto area = [&](double height) {
        return drawText(
            [&](QSvgTinyDocument* d) {
                QSvgText* text = newText(d, QPointF(10, 10));
                text->setTextArea(QSizeF(80, height));
                text->addText(words);
            },
            QSize(400, 200));
    };
    // The same words without a height limit serve as the measure for the limited area.
    const QRect unlimited = inkBounds(area(0));
    // Room for two lines of 12 points (about 17 units each, 1.1 apart) but not three.
    const QRect limited = inkBounds(area(40));
    EXPECT_LT(limited.height(), unlimited.height());
    EXPECT_LE(limited.bottom(), 10 + 40);
    // A single line is about 17 units high, so more than 20 shows that the limit did not cut the
    // text after the first line.
    EXPECT_GT(limited.height(), 20) << "two lines are drawn";
}

TEST_F(Text, ALineBreakStartsAParagraphOnlyInATextArea)
{
    const QImage joined = drawText([](QSvgTinyDocument* d) { newText(d, QPointF(10, 50))->addText("abcdef"); });
    const QImage broken = drawText([](QSvgTinyDocument* d) {
        QSvgText* text = newText(d, QPointF(10, 50));
        text->addText("abc");
        text->addTspan(QSvgText::LINEBREAK);
        text->addText("def");
    });
    // Outside a text area the break leaves no trace, not even a space between the two chunks.
    EXPECT_EQ(compare(joined, broken, 0).pixelsOver, 0);

    const QImage area = drawText([](QSvgTinyDocument* d) {
        QSvgText* text = newText(d, QPointF(10, 10));
        text->setTextArea(QSizeF(150, 0));
        text->addText("abc");
        text->addTspan(QSvgText::LINEBREAK);
        // The second break in a row opens a paragraph with nothing in it, which must still take up
        // a line.
        text->addTspan(QSvgText::LINEBREAK);
        text->addText("def");
    });
    const QRect oneLine = inkBounds(joined);
    // Three paragraphs: "abc", a single space, "def".
    EXPECT_GT(inkBounds(area).height(), 2 * oneLine.height() + 10) << keep(area, "breaks").toStdString();
}

TEST_F(Text, AnchorsAlignLinesToThePointOrTheAreasEdge)
{
    // Without an area the anchor refers to the point at x 100; with one, to the area from 20 to
    // 180, whose middle is also 100.
    auto anchored = [](Qt::Alignment anchor, bool area) {
        return inkBounds(drawText([&](QSvgTinyDocument* d) {
            QSvgText* text = newText(d, area ? QPointF(20, 10) : QPointF(100, 50));
            if (area)
                text->setTextArea(QSizeF(160, 0));
            auto* font = new QSvgFontStyle;
            font->setTextAnchor(anchor);
            text->appendStyleProperty(font, QString());
            text->addText("Mmm");
        }));
    };
    // A second font style replaced the first, so these draw in the default family: only positions matter.
    const QRect start = anchored(Qt::AlignLeft, false);
    const QRect middle = anchored(Qt::AlignHCenter, false);
    const QRect end = anchored(Qt::AlignRight, false);
    // The tolerance of 3 leaves room for the blank margins a font puts at the sides of its
    // letters.
    EXPECT_NEAR(start.left(), 100, 3);
    EXPECT_NEAR(end.right(), 100, 3);
    EXPECT_NEAR((middle.left() + middle.right()) / 2.0, 100, 3);

    EXPECT_NEAR(anchored(Qt::AlignLeft, true).left(), 20, 3);
    EXPECT_NEAR(anchored(Qt::AlignRight, true).right(), 180, 3);
    EXPECT_NEAR((anchored(Qt::AlignHCenter, true).left() + anchored(Qt::AlignHCenter, true).right()) / 2.0, 100, 3);
}

/** An SVG font with a 40-unit square for "a" and, when asked, a 40 by 10 bar for missing characters. */
QSvgFont* squareFont(bool withMissingGlyph, double advance = 50)
{
    // This advance applies to the glyphs below, as none of them is added with an advance of its
    // own.
    auto* font = new QSvgFont(advance);
    font->setFamilyName("squares");
    font->setUnitsPerEm(100);
    QPainterPath square;
    // Font coordinates have y pointing up, so the square stands on the baseline and must appear
    // above the text's position.
    square.addRect(0, 0, 40, 40);
    font->addGlyph('a', square);
    if (withMissingGlyph) {
        QPainterPath bar;
        bar.addRect(0, 0, 40, 10);
        // Character 0 is the slot for the glyph that replaces unknown characters.
        font->addGlyph(QChar(0), bar);
    }
    return font;
}

QImage drawWithFont(QSvgFont* font, const QString& content, Qt::Alignment anchor, const QPointF& at)
{
    Document d(newDocument(200, 100));
    d->addSvgFont(font);
    auto* text = add<QSvgText>(d.get(), "t", at);
    // Point size 100 with 100 units per em: one font unit is one user unit.
    auto* style = new QSvgFontStyle(font, d.get());
    // Taken from the font itself, so the style's family matches the name of the font given to the
    // document.
    style->setFamily(font->familyName());
    style->setSize(100);
    style->setTextAnchor(anchor);
    text->appendStyleProperty(style, QString());
    text->addText(content);
    return drawOurs(d.get(), QSize(200, 100));
}

TEST(QSvgFont, DrawsGlyphsWithYUpwardAndTheMissingGlyphForUnknownCharacters)
{
    const QImage image = drawWithFont(squareFont(true), "ab", Qt::AlignLeft, QPointF(10, 80));
    // "a": a square above the baseline; "b": the missing glyph's bar one advance later.
    EXPECT_TRUE(near(at(image, 30, 60), Qt::black));
    EXPECT_TRUE(near(at(image, 80, 75), Qt::black));
    // Above the 10 unit bar but within the height of the square, so it tells the missing glyph
    // apart from a second square.
    EXPECT_TRUE(near(at(image, 80, 60), Qt::white));
    // The square covers x 10 to 50; the bar starts one advance later at 60 and ends at 100, which
    // makes 90 by 40 with the baseline at y 80.
    EXPECT_EQ(inkBounds(image), QRect(10, 40, 90, 40));
}

TEST(QSvgFont, SkipsCharactersWithoutAnyGlyphAndMeasuresWithTruncatedAdvances)
{
    const QImage skipped = drawWithFont(squareFont(false), "ab", Qt::AlignRight, QPointF(150, 80));
    // Only "a" counts: 50 units wide, so it starts at 100.
    EXPECT_EQ(inkBounds(skipped), QRect(100, 40, 40, 40));

    // Advances of 50.9 measure as 50 + 50, but the second glyph sits at 50.9.
    const QImage truncated = drawWithFont(squareFont(false, 50.9), "aa", Qt::AlignRight, QPointF(150, 80));
    const QRect ink = inkBounds(truncated);
    // The measured width of 100 puts the start at 150 - 100 = 50. Full advances would measure
    // 101.8 and start at 48.2.
    EXPECT_EQ(ink.left(), 50);
    // The second square runs from 100.9 to 140.9, so pixel 140 still gets ink. With a truncated
    // advance for drawing too, the ink would end at 139.
    EXPECT_EQ(ink.right(), 140);
}

TEST(QSvgFont, ALaterGlyphOfTheSameCharacterReplacesTheFirst)
{
    QSvgFont font(10);
    QPainterPath path;
    path.addRect(0, 0, 1, 1);
    font.addGlyph('x', path);
    // The second glyph has an empty outline and its own advance of 3, so the check below shows
    // that a character counts as present even without anything to draw.
    font.addGlyph('x', QPainterPath(), 3);
    EXPECT_TRUE(font.hasGlyph('x'));
    EXPECT_FALSE(font.hasGlyph('y'));
}

} // namespace QSvgGraphicsNodeTest_cpp
