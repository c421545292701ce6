// Style properties applied to and reverted from a painter: fills, strokes,
// fonts, opacity, composition modes, clip rectangles, gradients, transforms
// and the timed animations.
#include "svg/tiny/nodes/QSvgG.h"
#include "svg/tiny/nodes/QSvgRect.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/style/QSvgStyle.h"
#include "tests/common/LogCapture.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace QSvgStyleTest_cpp {

using namespace Pellor;
using namespace SvgTest;

/** A painter on a small image, with fresh extra states, for applying properties by hand. */
struct Canvas
{
    Canvas()
        : image(blankImage(QSize(100, 100)))
        , painter(&image)
    {
    }
    // The image has to be declared before the painter: members are built in this order and
    // destroyed in reverse, so the painter opens on an existing image and ends before the image
    // goes.
    QImage image;
    QPainter painter;
    QSvgExtraStates states;
};

TEST(QSvgFillStyle, AFillOpacityAloneLeavesTheInheritedBrush)
{
    Canvas c;
    c.painter.setBrush(Qt::green);
    QSvgFillStyle fill;
    // The opacity travels in the extra states, not in the brush's colour. Having set no brush, the
    // style must leave the painter's green one alone.
    fill.setFillOpacity(0.5);
    fill.apply(&c.painter, nullptr, c.states);
    EXPECT_EQ(c.painter.brush().color(), QColor(Qt::green));
    EXPECT_DOUBLE_EQ(c.states.fillOpacity, 0.5);
    fill.revert(&c.painter, c.states);
    EXPECT_DOUBLE_EQ(c.states.fillOpacity, 1.0);
}

TEST(QSvgFillStyle, SetsBrushAndFillRuleAndRevertsThem)
{
    Canvas c;
    c.painter.setBrush(Qt::green);
    QSvgFillStyle fill;
    fill.setBrush(QBrush(Qt::red));
    fill.setFillRule(Qt::OddEvenFill);
    // No node is needed for a plain brush, so null is passed. The brush goes to the painter and
    // the fill rule to the states, and revert has to restore both, the rule to winding.
    fill.apply(&c.painter, nullptr, c.states);
    EXPECT_EQ(c.painter.brush().color(), QColor(Qt::red));
    EXPECT_EQ(c.states.fillRule, Qt::OddEvenFill);
    fill.revert(&c.painter, c.states);
    EXPECT_EQ(c.painter.brush().color(), QColor(Qt::green));
    EXPECT_EQ(c.states.fillRule, Qt::WindingFill);
}

TEST(QSvgStrokeStyle, AnInheritedDashPatternKeepsItsLengthUnderANewWidth)
{
    Canvas c;
    QPen inherited(Qt::black, 1);
    // Qt counts dashes in pen widths. With width 1 the pattern {4, 2} is 4 units on and 2 off; at
    // width 2 it must become {2, 1}, since 2 times 2 is again 4. Left unchanged, the dashes would
    // double in length with the stroke.
    inherited.setDashPattern({4, 2});
    c.painter.setPen(inherited);

    QSvgStrokeStyle stroke;
    stroke.setWidth(2);
    stroke.apply(&c.painter, nullptr, c.states);
    EXPECT_EQ(c.painter.pen().dashPattern(), (QVector<qreal> {2, 1}));
    EXPECT_DOUBLE_EQ(c.painter.pen().widthF(), 2.0);
    stroke.revert(&c.painter, c.states);
    EXPECT_EQ(c.painter.pen().dashPattern(), (QVector<qreal> {4, 2}));
}

TEST(QSvgStrokeStyle, DashesGivenAfterTheWidthAreKeptInPenWidths)
{
    QSvgStrokeStyle stroke;
    stroke.setWidth(2);
    // The array is given in user units and divided by the width already set: 4 and 2 over 2 give
    // {2, 1}. This relies on setWidth being called first. With a width of 1 the numbers stay as
    // they are.
    stroke.setDashArray({4, 2});
    EXPECT_EQ(stroke.qpen().dashPattern(), (QVector<qreal> {2, 1}));

    QSvgStrokeStyle unitWidth;
    unitWidth.setWidth(1);
    unitWidth.setDashArray({4, 2});
    EXPECT_EQ(unitWidth.qpen().dashPattern(), (QVector<qreal> {4, 2}));
}

TEST(QSvgStrokeStyle, ADashOffsetOnASolidStrokeChangesOnlyTheStates)
{
    Canvas c;
    c.painter.setPen(QPen(Qt::black, 3));
    QSvgStrokeStyle stroke;
    stroke.setDashOffset(5);
    // QPen::setDashOffset turns a pen into a custom dash line, so touching the offset of a solid
    // pen would change its style. The offset is therefore kept in the states, where a dashed
    // stroke further down can find it.
    stroke.apply(&c.painter, nullptr, c.states);
    EXPECT_DOUBLE_EQ(c.states.strokeDashOffset, 5.0);
    EXPECT_EQ(c.painter.pen().style(), Qt::SolidLine);
    EXPECT_DOUBLE_EQ(c.painter.pen().dashOffset(), 0.0);
    stroke.revert(&c.painter, c.states);
    EXPECT_DOUBLE_EQ(c.states.strokeDashOffset, 0.0);

    // On a dashed stroke the offset is applied in pen widths.
    QPen dashed(Qt::black, 2);
    dashed.setDashPattern({4, 2});
    c.painter.setPen(dashed);
    stroke.apply(&c.painter, nullptr, c.states);
    // The offset of 5 units over a width of 2 is 2.5 pen widths.
    EXPECT_DOUBLE_EQ(c.painter.pen().dashOffset(), 2.5);
    stroke.revert(&c.painter, c.states);
}

TEST(QSvgStrokeStyle, SetsPaintOpacityCapsJoinsAndTheNonScalingFlag)
{
    Canvas c;
    QSvgStrokeStyle stroke;
    stroke.setStroke(QBrush(Qt::red));
    stroke.setOpacity(0.25);
    stroke.setLineCap(Qt::RoundCap);
    stroke.setLineJoin(Qt::BevelJoin);
    stroke.setMiterLimit(7);
    // The flag becomes a cosmetic pen, whose width Qt does not scale with the painter's transform.
    // Revert has to clear it again, as checked below.
    stroke.setVectorEffect(true);
    stroke.apply(&c.painter, nullptr, c.states);
    const QPen pen = c.painter.pen();
    EXPECT_EQ(pen.color(), QColor(Qt::red));
    EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
    EXPECT_EQ(pen.joinStyle(), Qt::BevelJoin);
    EXPECT_DOUBLE_EQ(pen.miterLimit(), 7.0);
    EXPECT_TRUE(pen.isCosmetic());
    EXPECT_DOUBLE_EQ(c.states.strokeOpacity, 0.25);
    stroke.revert(&c.painter, c.states);
    EXPECT_FALSE(c.painter.pen().isCosmetic());
    EXPECT_DOUBLE_EQ(c.states.strokeOpacity, 1.0);

    // The copy carries values and flags.
    QSvgStrokeStyle copy(&stroke);
    EXPECT_TRUE(copy.isStrokeSet());
    EXPECT_TRUE(copy.isLineCapSet());
    // The width was not set on the original and must not count as set on the copy; otherwise the
    // copy would override an inherited width.
    EXPECT_FALSE(copy.isWidthSet());
    EXPECT_DOUBLE_EQ(copy.opacity(), 0.25);
}

// The weight is either an absolute value or a relative step, 1 for bolder and -1 for lighter. The
// two expectations differ in scale: expectedSvg is what the states hold for the children,
// expectedQt is what the painter's font gets.
struct WeightCase
{
    int inherited;
    int weight;
    int expectedSvg;
    int expectedQt;
};

class FontWeight : public ::testing::TestWithParam<WeightCase>
{};

TEST_P(FontWeight, ResolvesRelativeWeightsAgainstTheInheritedOne)
{
    const WeightCase& test = GetParam();
    Canvas c;
    // The inherited weight is read from the states, not from the painter's font, so it is enough
    // to set it here.
    c.states.fontWeight = test.inherited;
    QSvgFontStyle font;
    font.setWeight(test.weight);
    font.apply(&c.painter, nullptr, c.states);
    EXPECT_EQ(c.states.fontWeight, test.expectedSvg);
    EXPECT_EQ(c.painter.font().weight(), test.expectedQt);
    font.revert(&c.painter, c.states);
    EXPECT_EQ(c.states.fontWeight, test.inherited);
}

// Relative steps move by 100 and stop at the ends: 400 with 1 gives 500 and 800 with -1 gives 700,
// but 900 with 1 stays 900 and 100 with -1 stays 100. Absolute weights replace the inherited one,
// even an odd one such as 650.
INSTANTIATE_TEST_SUITE_P(
    Weights, FontWeight,
    ::testing::Values(WeightCase {900, 1, 900, QFont::Black}, WeightCase {100, -1, 100, QFont::Light},
                      WeightCase {400, 300, 300, QFont::Normal}, WeightCase {400, 1, 500, QFont::DemiBold},
                      WeightCase {800, -1, 700, QFont::Bold}, WeightCase {400, 650, 650, QFont::Normal}));

TEST(QSvgFontStyle, SetsOnlyWhatWasGivenAndRestoresTheFont)
{
    Canvas c;
    QFont base("DejaVu Sans");
    // An explicit size, so that the 9 restored by the revert can be told from the 20 the style
    // sets. The family is not given to the style and must come through unchanged.
    base.setPointSizeF(9);
    c.painter.setFont(base);
    QSvgFontStyle font;
    font.setSize(20);
    font.setStyle(QFont::StyleItalic);
    font.setTextAnchor(Qt::AlignHCenter);
    font.apply(&c.painter, nullptr, c.states);
    EXPECT_EQ(c.painter.font().family(), base.family());
    EXPECT_DOUBLE_EQ(c.painter.font().pointSizeF(), 20.0);
    EXPECT_EQ(c.painter.font().style(), QFont::StyleItalic);
    EXPECT_EQ(c.states.textAnchor, Qt::AlignHCenter);
    font.revert(&c.painter, c.states);
    EXPECT_DOUBLE_EQ(c.painter.font().pointSizeF(), 9.0);
    EXPECT_EQ(c.painter.font().style(), QFont::StyleNormal);
    EXPECT_EQ(c.states.textAnchor, Qt::AlignLeft);
}

TEST(QSvgOpacityStyle, NestedOpacitiesMultiply)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "g");
    g->appendStyleProperty(new QSvgOpacityStyle(0.5), QString());
    auto* rect = add<QSvgRect>(g, "r", QRectF(0, 0, 100, 100));
    fill(rect, red);
    rect->appendStyleProperty(new QSvgOpacityStyle(0.5), QString());
    const QImage image = drawOurs(d.get(), QSize(100, 100));
    // Two opacities of 0.5 leave 0.25 of the red over white: green and blue become 255 times 0.75,
    // about 191. If the inner opacity replaced the outer one, they would be near 128.
    EXPECT_TRUE(near(at(image, 50, 50), QColor(255, 191, 191), 2)) << at(image, 50, 50).name().toStdString();

    Canvas c;
    // The same product is checked without pixels. Styles are applied from the outside in and
    // reverted from the inside out, because each revert puts back what its own apply found.
    g->applyStyle(&c.painter, c.states);
    rect->applyStyle(&c.painter, c.states);
    EXPECT_DOUBLE_EQ(c.painter.opacity(), 0.25);
    rect->revertStyle(&c.painter, c.states);
    g->revertStyle(&c.painter, c.states);
    EXPECT_DOUBLE_EQ(c.painter.opacity(), 1.0);
}

TEST(QSvgClipRectStyle, TheRectangleIsScaledFromSizeToViewBoxUnits)
{
    // The document is 100 wide but its view box is 200 wide, so x values double while y values
    // stay. The clip (10, 20, 30, 40) becomes (20, 20, 60, 40) in the units the node is drawn in.
    Document d(newDocument(100, 100, QRectF(0, 0, 200, 100)));
    auto* rect = add<QSvgRect>(d.get(), "r", QRectF(0, 0, 200, 100));
    auto* clip = new QSvgClipRectStyle;
    clip->setRect(QRectF(10, 20, 30, 40));
    rect->appendStyleProperty(clip, QString());

    Canvas c;
    rect->applyStyle(&c.painter, c.states);
    EXPECT_EQ(c.painter.clipBoundingRect(), QRectF(20, 20, 60, 40));
    rect->revertStyle(&c.painter, c.states);
    EXPECT_FALSE(c.painter.hasClipping());
}

TEST(QSvgClipRectStyle, AFollowingSiblingIsNeitherClippedNorPaintedWithTheClippedNodesFill)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "g");
    fill(g, green);
    auto* clipped = add<QSvgRect>(g, "clipped", QRectF(0, 0, 100, 50));
    fill(clipped, red);
    auto* clip = new QSvgClipRectStyle;
    clip->setRect(QRectF(0, 0, 50, 50));
    clipped->appendStyleProperty(clip, QString());
    add<QSvgRect>(g, "sibling", QRectF(0, 50, 100, 50));

    // The clip halves the upper rect: red at x 25, bare white at x 75. The sibling has no fill of
    // its own, so both its points show the group's green, and the one at x 75 also proves that the
    // clip was taken off again.
    const QImage image = drawOurs(d.get(), QSize(100, 100));
    EXPECT_TRUE(near(at(image, 25, 25), red));
    EXPECT_TRUE(near(at(image, 75, 25), Qt::white));
    EXPECT_TRUE(near(at(image, 25, 75), green));
    EXPECT_TRUE(near(at(image, 75, 75), green));
}

TEST(QSvgClipRectStyle, TheClipIsSetUnderTheAncestorsTransformsBeforeTheNodesOwn)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "g");
    transform(g, QTransform::fromTranslate(50, 0));
    auto* rect = add<QSvgRect>(g, "r", QRectF(0, 0, 100, 100));
    fill(rect, blue);
    // The two shifts cancel out, so the rect itself covers x 0 to 100. A clip set after this
    // transform would lie at x 0 to 20 instead of 50 to 70, which makes the order visible.
    transform(rect, QTransform::fromTranslate(-50, 0));
    auto* clip = new QSvgClipRectStyle;
    clip->setRect(QRectF(0, 0, 20, 100));
    rect->appendStyleProperty(clip, QString());

    // The clip (0, 0, 20, 100) lies under the group's shift: it covers x 50 to 70.
    EXPECT_EQ(inkBounds(drawOurs(d.get(), QSize(100, 100))), QRect(50, 0, 20, 100));
}

// Describes one picture twice: build makes it as a node tree, svg as text for Qt's renderer. Build
// returns a new document that the caller has to own. The name becomes part of the test's name and
// of the kept image files, so use just letters, digits and underscores.
struct OracleCase
{
    const char* name;
    std::function<QSvgTinyDocument*()> build;
    const char* svg;
};

class StyleDrawing : public ::testing::TestWithParam<OracleCase>
{};

TEST_P(StyleDrawing, DrawsWhatQtsRendererDraws)
{
    const OracleCase& test = GetParam();
    Document document(test.build());
    const QImage ours = drawOurs(document.get(), QSize(100, 100));
    const QImage oracle = drawOracle(test.svg, QSize(100, 100));
    // Two blank images would be alike, so a case that Qt cannot draw has to fail here and not pass
    // below.
    ASSERT_FALSE(inkBounds(oracle).isNull()) << "the oracle drew nothing";
    EXPECT_TRUE(alike(ours, oracle)) << test.name << ": " << compare(ours, oracle, 24).describe() << "; see "
                                     << keep(ours, QString("%1-ours").arg(test.name)).toStdString() << " and "
                                     << keep(oracle, QString("%1-oracle").arg(test.name)).toStdString();
}

// The squares overlap from (30, 30) to (60, 60). The mode is set on the upper one alone, so the
// picture shows the red over blue in the overlap and over the bare background elsewhere.
QSvgTinyDocument* compositionDocument(QPainter::CompositionMode mode)
{
    auto* d = newDocument(100, 100);
    fill(add<QSvgRect>(d, "under", QRectF(0, 0, 60, 60)), blue);
    auto* over = add<QSvgRect>(d, "over", QRectF(30, 30, 60, 60));
    fill(over, red);
    over->appendStyleProperty(new QSvgCompOpStyle(mode), QString());
    return d;
}

// The operator must be a string literal, because it is joined to its neighbours by the
// preprocessor's literal concatenation. The geometry and colours repeat compositionDocument;
// change the two together.
#define COMPOSITION_SVG(op)                                                                                            \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"                  \
    "<rect width=\"60\" height=\"60\" fill=\"#0000ff\"/>"                                                              \
    "<rect x=\"30\" y=\"30\" width=\"60\" height=\"60\" fill=\"#ff0000\" comp-op=\"" op "\"/></svg>"

// Changes the gradient it is given and returns the same pointer, so that calls can be nested. In
// this mode the coordinates run from 0 to 1 across the shape being painted, which is why the
// callers pass values such as 0.5.
QGradient* objectBoundingGradient(QGradient* gradient)
{
    gradient->setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient->setInterpolationMode(QGradient::ComponentInterpolation);
    gradient->setStops({{0.0, red}, {1.0, blue}});
    return gradient;
}

QSvgTinyDocument* gradientDocument(QGradient* gradient)
{
    auto* d = newDocument(100, 100);
    auto* paint = new QSvgGradientStyle(objectBoundingGradient(gradient));
    // Marks the stops as given. A gradient with neither stops nor this mark is painted in
    // transparent black, as a test below checks.
    paint->setGradientStopsSet(true);
    // The paint is registered on the document under a name and then handed to the fill, the way a
    // url(#paint) reference binds in the SVG text of the same case.
    d->appendStyleProperty(paint, "paint");
    auto* rect = add<QSvgRect>(d, "r", QRectF(10, 10, 80, 80));
    auto* style = new QSvgFillStyle;
    style->setFillStyle(paint);
    rect->appendStyleProperty(style, QString());
    return d;
}

// Each entry pairs a builder with SVG text for the same picture. Sizes, colours and transforms
// have to agree on both sides, or the comparison fails for a reason that has nothing to do with
// the code under test.
const OracleCase styleCases[] = {
    {"comp_op_multiply", [] { return compositionDocument(QPainter::CompositionMode_Multiply); },
     COMPOSITION_SVG("multiply")},
    {"comp_op_dst_over", [] { return compositionDocument(QPainter::CompositionMode_DestinationOver); },
     COMPOSITION_SVG("dst-over")},
    {"comp_op_xor", [] { return compositionDocument(QPainter::CompositionMode_Xor); }, COMPOSITION_SVG("xor")},
    {"comp_op_clear", [] { return compositionDocument(QPainter::CompositionMode_Clear); }, COMPOSITION_SVG("clear")},
    {"rotation_about_a_point",
     [] {
         auto* d = newDocument(100, 100);
         auto* rect = add<QSvgRect>(d, "r", QRectF(30, 40, 40, 20));
         fill(rect, green);
         // Qt applies the last call to a point first: move the centre to the origin, turn by 30
         // degrees, move back. That equals rotate(30 50 50).
         transform(rect, QTransform().translate(50, 50).rotate(30).translate(-50, -50));
         return d;
     },
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
          <rect x="30" y="40" width="40" height="20" fill="#008000" transform="rotate(30 50 50)"/></svg>)svg"},
    {"skew_and_matrix",
     [] {
         auto* d = newDocument(100, 100);
         auto* g = add<QSvgG>(d, "g");
         // QTransform takes its six numbers in the same order as the SVG matrix() function, so
         // they can be copied across unchanged.
         transform(g, QTransform(1, 0.2, 0, 1, 10, 5));
         auto* rect = add<QSvgRect>(g, "r", QRectF(10, 10, 40, 40));
         fill(rect, blue);
         // skewX(20) moves x by y times the tangent of 20 degrees, about 0.364: a point at y 50
         // shifts by about 18.2. The tangent function wants radians, hence the conversion.
         transform(rect, QTransform().shear(std::tan(20 * M_PI / 180), 0));
         return d;
     },
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
          <g transform="matrix(1 0.2 0 1 10 5)"><rect x="10" y="10" width="40" height="40" fill="#0000ff"
          transform="skewX(20)"/></g></svg>)svg"},
    {"linear_gradient", [] { return gradientDocument(new QLinearGradient(0, 0, 1, 0)); },
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
          <linearGradient id="paint"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/>
          </linearGradient><rect x="10" y="10" width="80" height="80" fill="url(#paint)"/></svg>)svg"},
    {"radial_gradient", [] { return gradientDocument(new QRadialGradient(0.5, 0.5, 0.5, 0.5, 0.5)); },
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
          <radialGradient id="paint"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/>
          </radialGradient><rect x="10" y="10" width="80" height="80" fill="url(#paint)"/></svg>)svg"},
};

INSTANTIATE_TEST_SUITE_P(Styles, StyleDrawing, ::testing::ValuesIn(styleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QSvgGradientStyle, WithoutStopsOrLinkItPaintsTransparentBlack)
{
    QSvgGradientStyle gradient(new QLinearGradient(0, 0, 1, 0));
    Canvas c;
    // Asking for the brush is what fills in the missing stops: a single transparent black one at
    // 0. The gradient then counts as having stops, as the last line checks.
    const QBrush brush = gradient.brush(&c.painter, c.states);
    ASSERT_NE(brush.gradient(), nullptr);
    EXPECT_EQ(brush.gradient()->stops(), (QGradientStops {{0.0, QColor(0, 0, 0, 0)}}));
    EXPECT_TRUE(gradient.gradientStopsSet());
}

TEST(QSvgGradientStyle, TheMatrixIsAppliedOnlyWhenItIsNotTheIdentity)
{
    Canvas c;
    QSvgGradientStyle nearIdentity(new QLinearGradient(0, 0, 1, 0));
    // Deviations of 1e-13, such as rounding leaves behind, count as the identity, and the brush is
    // left without a transform.
    nearIdentity.setMatrix(QTransform(1 + 1e-13, 0, 0, 1, 1e-13, 0));
    EXPECT_TRUE(nearIdentity.brush(&c.painter, c.states).transform().isIdentity());

    QSvgGradientStyle scaled(new QLinearGradient(0, 0, 1, 0));
    scaled.setMatrix(QTransform::fromScale(2, 3));
    EXPECT_EQ(scaled.brush(&c.painter, c.states).transform(), QTransform::fromScale(2, 3));
}

TEST(QSvgGradientStyle, StopLinksAreFollowedOnceAndMissingOnesReported)
{
    Document d(newDocument(10, 10));
    auto* source = new QSvgGradientStyle(objectBoundingGradient(new QLinearGradient(0, 0, 1, 0)));
    source->setGradientStopsSet(true);
    d->appendStyleProperty(source, "source");
    auto* linked = new QSvgGradientStyle(new QLinearGradient(0, 0, 0, 1));
    // The link may be written with a leading # or, as for the orphan below, without it. It is
    // merely stored here and followed at the first call of brush().
    linked->setStopLink("#source", d.get());
    d->appendStyleProperty(linked, "linked");

    Canvas c;
    const QBrush brush = linked->brush(&c.painter, c.states);
    EXPECT_EQ(brush.gradient()->stops(), source->qgradient()->stops());
    // The link is cleared once it has been followed, so later brushes use the copied stops and do
    // not search again.
    EXPECT_TRUE(linked->stopLink().isEmpty());

    auto* orphan = new QSvgGradientStyle(new QLinearGradient(0, 0, 0, 1));
    orphan->setStopLink("nowhere", d.get());
    d->appendStyleProperty(orphan, "orphan");
    LogCapture log;
    const QBrush orphanBrush = orphan->brush(&c.painter, c.states);
    EXPECT_EQ(log.count("Could not resolve property : nowhere"), 1);
    EXPECT_EQ(orphanBrush.gradient()->stops(), (QGradientStops {{0.0, QColor(0, 0, 0, 0)}}));
    // The second request must stay silent: the failed link was dropped and the transparent stop
    // took its place, so the count remains 1.
    orphan->brush(&c.painter, c.states);
    EXPECT_EQ(log.count("Could not resolve property : nowhere"), 1);
}

TEST(QSvgGradientStyle, ALoopOfStopLinksEnds)
{
    Document d(newDocument(10, 10));
    auto* a = new QSvgGradientStyle(new QLinearGradient(0, 0, 1, 0));
    auto* b = new QSvgGradientStyle(new QLinearGradient(0, 0, 1, 0));
    auto* self = new QSvgGradientStyle(new QLinearGradient(0, 0, 1, 0));
    d->appendStyleProperty(a, "a");
    d->appendStyleProperty(b, "b");
    d->appendStyleProperty(self, "self");
    // Two loops are built: a and b point at each other, and self points at itself. A lookup that
    // simply followed links would not return from either.
    a->setStopLink("b", d.get());
    b->setStopLink("a", d.get());
    self->setStopLink("self", d.get());

    LogCapture log;
    Canvas c;
    a->brush(&c.painter, c.states);
    self->brush(&c.painter, c.states);
    EXPECT_TRUE(a->stopLink().isEmpty());
    // Nobody asked b for a brush: its link was cleared while the stops of a were being resolved.
    // The two messages counted below are one for each loop.
    EXPECT_TRUE(b->stopLink().isEmpty());
    EXPECT_EQ(log.count("Gradient stop links form a loop"), 2);
}

/** A node in a document whose animation clock runs, and a painter to apply its style on. */
struct AnimatedNode
{
    AnimatedNode()
        : document(newDocument(100, 100))
    {
        rect = add<QSvgRect>(document.get(), "r", QRectF(0, 0, 10, 10));
        // Begin and end times are measured against the document's clock, so it has to run before
        // an animation is applied. From here currentElapsed() starts close to 0.
        document->restartAnimation();
    }
    Document document;
    QSvgRect* rect;
    Canvas canvas;
};

// Times around a clock that has just started: the few milliseconds a test
// takes are nothing against spans of a billion milliseconds.
const int longAgo = -1000000000;
// From longAgo to farAhead the clock's start lies exactly half-way: 1000000000 of 2000000000
// milliseconds. A delay of 10 ms would move the position by 0.000000005. The whole span still fits
// a 32-bit int.
const int farAhead = 1000000000;

// Reads the angle in degrees from the first row of the matrix, which holds its cosine and sine.
// This works for rotations, also with an even positive scale, but not for skews. Results lie
// between -180 and 180.
double angleOf(const QTransform& transform)
{
    return std::atan2(transform.m12(), transform.m11()) * 180 / M_PI;
}

TEST(QSvgAnimateTransform, ARotationRunsFromZeroByTheDifferenceOfItsAngles)
{
    AnimatedNode n;
    auto* rotation = new QSvgAnimateTransform(longAgo, farAhead, 0);
    // Three numbers describe each end, the angle first: 30 at the start and 90 at the end.
    // Half-way, the painter turns by half of their difference, 30 degrees. An interpolation
    // between the two angles themselves would give 60.
    rotation->setArgs(QSvgAnimateTransform::Rotate, QSvgAnimateTransform::Sum, {30, 0, 0, 90, 0, 0});
    n.rect->appendStyleProperty(rotation, QString());

    n.rect->applyStyle(&n.canvas.painter, n.canvas.states);
    EXPECT_NEAR(angleOf(n.canvas.painter.worldTransform()), 30.0, 0.01);
    n.rect->revertStyle(&n.canvas.painter, n.canvas.states);
    EXPECT_TRUE(n.canvas.painter.worldTransform().isIdentity());
}

TEST(QSvgAnimateTransform, TheLastRunningReplacingAnimationDropsTheStaticTransformAndEarlierOnes)
{
    AnimatedNode n;
    transform(n.rect, QTransform::fromTranslate(100, 0));
    auto* first = new QSvgAnimateTransform(longAgo, farAhead, 0);
    // Start and end values are equal in these animations, so the outcome does not depend on how
    // far the clock has run.
    first->setArgs(QSvgAnimateTransform::Translate, QSvgAnimateTransform::Replace, {10, 0, 0, 10, 0, 0});
    auto* second = new QSvgAnimateTransform(longAgo, farAhead, 0);
    second->setArgs(QSvgAnimateTransform::Translate, QSvgAnimateTransform::Replace, {0, 20, 0, 0, 20, 0});
    auto* third = new QSvgAnimateTransform(longAgo, farAhead, 0);
    third->setArgs(QSvgAnimateTransform::Scale, QSvgAnimateTransform::Sum, {2, 0, 0, 2, 0, 0});
    auto* notYet = new QSvgAnimateTransform(farAhead, farAhead + 10, 0);
    notYet->setArgs(QSvgAnimateTransform::Translate, QSvgAnimateTransform::Replace, {7, 7, 0, 7, 7, 0});
    for (auto* animation : {first, second, third, notYet})
        n.rect->appendStyleProperty(animation, QString());
    // Holds a reference of its own, because removing the animations from the node below drops the
    // node's references and third is appended again afterwards.
    const QSvgRefCounter<QSvgAnimateTransform> keepThird(third);

    n.rect->applyStyle(&n.canvas.painter, n.canvas.states);
    // Of the running replacing animations the second is the last, so the static shift by 100 and
    // the first shift by 10 are dropped. The sum then scales: (1, 1) becomes (2, 2), and the shift
    // by (0, 20) makes it (2, 22). The fourth has not begun and must not count, though it comes
    // last.
    EXPECT_EQ(n.canvas.painter.worldTransform().map(QPointF(1, 1)), QPointF(2, 22));
    n.rect->revertStyle(&n.canvas.painter, n.canvas.states);
    EXPECT_TRUE(n.canvas.painter.worldTransform().isIdentity());

    // Without a running replacing animation the static transform stays and the sums add to it.
    n.rect->removeStyleProperty(QSvgStyleProperty::AnimateTransform);
    n.rect->appendStyleProperty(third, QString());
    n.rect->applyStyle(&n.canvas.painter, n.canvas.states);
    // Scaled to (2, 2) first, then moved by the static shift of 100.
    EXPECT_EQ(n.canvas.painter.worldTransform().map(QPointF(1, 1)), QPointF(102, 2));
    n.rect->revertStyle(&n.canvas.painter, n.canvas.states);
    EXPECT_TRUE(n.canvas.painter.worldTransform().isIdentity());
}

TEST(QSvgAnimateTransform, PastItsRepeatCountItFinishesAndStays)
{
    AnimatedNode n;
    QSvgAnimateTransform rotation(longAgo, farAhead, 0);
    rotation.setArgs(QSvgAnimateTransform::Rotate, QSvgAnimateTransform::Sum, {0, 0, 0, 60, 0, 0});
    // A quarter of the span of 2000000000 ms is 500000000, and the clock stands at twice that, so
    // the animation is already over.
    rotation.setRepeatCount(0.25);
    EXPECT_FALSE(rotation.isActive(n.document->currentElapsed()));

    rotation.apply(&n.canvas.painter, n.rect, n.canvas.states);
    EXPECT_TRUE(rotation.animFinished());
    // Once finished, it holds the position where its repeats ran out: 0.25 of 60 degrees is 15.
    // The value no longer depends on the clock, which allows the tight tolerance.
    EXPECT_NEAR(angleOf(n.canvas.painter.worldTransform()), 15.0, 1e-6);
    rotation.revert(&n.canvas.painter, n.canvas.states);

    // Without freeze a finished animation is not active; with it the same animation counts as
    // active again.
    rotation.setFreeze(true);
    EXPECT_TRUE(rotation.isActive(n.document->currentElapsed()));
}

TEST(QSvgAnimateTransform, AnInertOneChangesNothing)
{
    AnimatedNode n;
    transform(n.rect, QTransform::fromTranslate(5, 0));
    // A default-constructed animation has neither times nor arguments. It must not count as a
    // replacing one, or the node's static shift by 5 would be lost.
    n.rect->appendStyleProperty(new QSvgAnimateTransform, QString());
    n.rect->applyStyle(&n.canvas.painter, n.canvas.states);
    EXPECT_EQ(n.canvas.painter.worldTransform(), QTransform::fromTranslate(5, 0));
    n.rect->revertStyle(&n.canvas.painter, n.canvas.states);
}

TEST(QSvgAnimateColor, InterpolatesBetweenTheTwoColoursAroundThePosition)
{
    AnimatedNode n;
    // Three quarters of the way: between the second and third colours, half-way.
    QSvgAnimateColor color(-1500000000, 500000000, 0);
    color.setArgs(true, {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)});
    n.canvas.painter.setBrush(Qt::black);
    color.apply(&n.canvas.painter, n.rect, n.canvas.states);
    const QColor mixed = n.canvas.painter.brush().color();
    EXPECT_EQ(mixed.red(), 0);
    EXPECT_NEAR(mixed.green(), 127, 1);
    EXPECT_NEAR(mixed.blue(), 127, 1);
    color.revert(&n.canvas.painter, n.canvas.states);
    EXPECT_EQ(n.canvas.painter.brush().color(), QColor(Qt::black));
}

TEST(QSvgAnimateColor, BeforeItBeginsItsRevertSetsABrushWithoutStyle)
{
    AnimatedNode n;
    QSvgAnimateColor color(farAhead, farAhead + 1000, 0);
    color.setArgs(true, {QColor(255, 0, 0), QColor(0, 0, 255)});
    n.canvas.painter.setBrush(Qt::black);
    color.apply(&n.canvas.painter, n.rect, n.canvas.states);
    EXPECT_EQ(n.canvas.painter.brush().color(), QColor(Qt::black));
    // Before the begin, apply leaves the painter alone and saves no brush. The revert therefore
    // puts back a default brush, without style, and the black one is gone.
    color.revert(&n.canvas.painter, n.canvas.states);
    EXPECT_EQ(n.canvas.painter.brush().style(), Qt::NoBrush);
}

TEST(QSvgAnimateColor, WithoutColoursItLeavesThePainter)
{
    AnimatedNode n;
    QSvgAnimateColor color;
    n.canvas.painter.setPen(QPen(Qt::green, 3));
    // False selects the pen, where the tests above used true for the brush. With an empty list
    // there is no colour to pick or mix, so the pen must keep its colour and its width.
    color.setArgs(false, {});
    color.apply(&n.canvas.painter, n.rect, n.canvas.states);
    EXPECT_EQ(n.canvas.painter.pen(), QPen(Qt::green, 3));
}

} // namespace QSvgStyleTest_cpp
