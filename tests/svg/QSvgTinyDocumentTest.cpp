// The SVG document tree: structure nodes, registries, visibility and display,
// the switch rule, view box, size and scale factors, drawing whole or by id.
#include "svg/tiny/nodes/QSvgDefs.h"
#include "svg/tiny/nodes/QSvgG.h"
#include "svg/tiny/nodes/QSvgRect.h"
#include "svg/tiny/nodes/QSvgSwitch.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/style/QSvgAnimateTransform.h"
#include "svg/tiny/style/QSvgFillStyle.h"
#include "svg/tiny/style/QSvgGradientStyle.h"
#include "svg/tiny/style/QSvgStrokeStyle.h"
#include "svg/tiny/style/QSvgTransformStyle.h"
#include "svg/tiny/style/QSvgViewportFillStyle.h"
#include "tests/common/LogCapture.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace QSvgTinyDocumentTest_cpp {

using namespace Pellor;
using namespace SvgTest;

// Pairs a node tree built by hand with SVG text meant to give the same picture. StructureDrawing
// draws both and compares them, so a change to the tree needs the matching change in the text.
struct OracleCase
{
    const char* name;
    // Runs inside the test body, not when the table is set up, and returns a raw pointer that the
    // test hands to a Document at once.
    std::function<QSvgTinyDocument*()> build;
    const char* svg;
};

class StructureDrawing : public ::testing::TestWithParam<OracleCase>
{};

// Draws the built tree and the text at the same 100 by 100 size and compares the two images. The
// tree never passes through the SVG parser here, so a failure points at the nodes or their
// drawing.
TEST_P(StructureDrawing, DrawsWhatQtsRendererDraws)
{
    const OracleCase& test = GetParam();
    Document document(test.build());
    const QSize size(100, 100);
    const QImage ours = drawOurs(document.get(), size);
    const QImage oracle = drawOracle(test.svg, size);
    // Checked first and fatal: text that fails to load would give a blank image, and a tree that
    // draws nothing would then count as a match.
    ASSERT_FALSE(inkBounds(oracle).isNull()) << "the oracle drew nothing";
    // The streamed part is evaluated only when the expectation fails, so keep() is called for
    // failing cases alone.
    EXPECT_TRUE(alike(ours, oracle)) << test.name << ": " << compare(ours, oracle, 24).describe() << "; see "
                                     << keep(ours, QString("%1-ours").arg(test.name)).toStdString();
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores.
const OracleCase structureCases[] = {
    {"group_fill_is_inherited",
     [] {
         // Three situations in one picture: "a" takes the group's red, "b" overrides it with blue,
         // and "c" lies outside the group and has no fill set, so red there would mean that the
         // group's style leaked to what is drawn after it.
         auto* d = newDocument(100, 100);
         auto* g = add<QSvgG>(d, "g");
         fill(g, red);
         add<QSvgRect>(g, "a", QRectF(10, 10, 30, 30));
         fill(add<QSvgRect>(g, "b", QRectF(50, 10, 30, 30)), blue);
         add<QSvgRect>(d, "c", QRectF(10, 60, 30, 30));
         return d;
     },
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
          <g fill="#ff0000"><rect x="10" y="10" width="30" height="30"/>
            <rect x="50" y="10" width="30" height="30" fill="#0000ff"/></g>
          <rect x="10" y="60" width="30" height="30"/></svg>)svg"},
    {"nested_group_transforms_compose",
     [] {
         // The inner scale applies first, then the outer shift: (5, 5, 10, 10) becomes (10, 10,
         // 20, 20) and then (30, 20, 20, 20). In the opposite order the corner would land at (50,
         // 30), so the picture tells the two orders apart.
         auto* d = newDocument(100, 100);
         auto* outer = add<QSvgG>(d, "outer");
         transform(outer, QTransform::fromTranslate(20, 10));
         auto* inner = add<QSvgG>(outer, "inner");
         transform(inner, QTransform::fromScale(2, 2));
         fill(add<QSvgRect>(inner, "r", QRectF(5, 5, 10, 10)), green);
         return d;
     },
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
          <g transform="translate(20,10)"><g transform="scale(2)">
            <rect x="5" y="5" width="10" height="10" fill="#008000"/></g></g></svg>)svg"},
    {"defs_are_not_drawn_and_display_none_is_skipped",
     [] {
         // Whatever must stay out of the picture is red, and the defs rectangle covers the whole
         // image, so a leak shows at once. Display none is tried both on a leaf and on a group
         // whose child has no such mode itself.
         auto* d = newDocument(100, 100);
         auto* defs = add<QSvgDefs>(d, "defs");
         fill(add<QSvgRect>(defs, "hiddenInDefs", QRectF(0, 0, 100, 100)), red);
         auto* none = add<QSvgRect>(d, "none", QRectF(0, 0, 50, 50));
         fill(none, red);
         none->setDisplayMode(QSvgNode::NoneMode);
         auto* g = add<QSvgG>(d, "g");
         g->setDisplayMode(QSvgNode::NoneMode);
         fill(add<QSvgRect>(g, "inNone", QRectF(50, 50, 50, 50)), red);
         fill(add<QSvgRect>(d, "shown", QRectF(60, 0, 30, 30)), blue);
         return d;
     },
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
          <defs><rect x="0" y="0" width="100" height="100" fill="#ff0000"/></defs>
          <rect x="0" y="0" width="50" height="50" fill="#ff0000" display="none"/>
          <g display="none"><rect x="50" y="50" width="50" height="50" fill="#ff0000"/></g>
          <rect x="60" y="0" width="30" height="30" fill="#0000ff"/></svg>)svg"},
    {"view_box_is_stretched_onto_the_device",
     [] {
         // A 50 by 50 view box on a 100 by 100 image gives a factor of 2, so the rectangle should
         // cover (20, 20, 40, 40).
         auto* d = newDocument(100, 100, QRectF(0, 0, 50, 50));
         fill(add<QSvgRect>(d, "r", QRectF(10, 10, 20, 20)), blue);
         return d;
     },
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 50 50">
          <rect x="10" y="10" width="20" height="20" fill="#0000ff"/></svg>)svg"},
};

// Uses the case name in place of a running index, so that a failing case can be read and filtered
// by name.
INSTANTIATE_TEST_SUITE_P(Documents, StructureDrawing, ::testing::ValuesIn(structureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four nodes go into the tree, but the tables list three: "group", one "twin" and the unnamed
// rectangle. The second "twin" takes over the id, while the first is still reachable through its
// parent and still drawn.
TEST(QSvgTinyDocument, RegistersNamedAndUnnamedNodesAndFindsTheLaterOfTwoIds)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "group");
    auto* first = add<QSvgRect>(g, "twin", QRectF(0, 0, 10, 10));
    fill(first, red);
    auto* second = add<QSvgRect>(d.get(), "twin", QRectF(50, 50, 10, 10));
    fill(second, blue);
    auto* unnamed = add<QSvgRect>(g, "", QRectF(20, 0, 10, 10));

    EXPECT_EQ(d->namedNode("twin"), second);
    EXPECT_EQ(d->namedNode("group"), g);
    EXPECT_EQ(d->namedNode("missing"), nullptr);
    EXPECT_EQ(d->unnamedNodes(), QList<QSvgNode*> {unnamed});
    // Counts ids, not nodes: the two twins share one entry.
    EXPECT_EQ(d->namedNodes().size(), 2);
    EXPECT_EQ(d->nestedNodes().size(), 3);
    // The nested list puts the two named nodes before the unnamed one.
    EXPECT_EQ(d->nestedNodes().last(), unnamed);
    // The node found is not a child of g, so a lookup started at a group covers the whole document
    // and not just its subtree.
    EXPECT_EQ(g->scopeNode("twin"), second);
    EXPECT_EQ(unnamed->document(), d.get());
    EXPECT_EQ(d->document(), d.get());

    EXPECT_EQ(g->previousSiblingNode(first), nullptr);
    EXPECT_EQ(g->previousSiblingNode(unnamed), first);

    // Both twins stay in the tree and are drawn.
    const QImage image = drawOurs(d.get(), QSize(100, 100));
    EXPECT_TRUE(near(at(image, 5, 5), red));
    EXPECT_TRUE(near(at(image, 55, 55), blue));
}

// A group without a parent has no document whose table could take the id. The child is still added
// to the group's renderers, but a lookup by id finds nothing and document() is null.
TEST(QSvgTinyDocument, NodesOutsideADocumentAreNotRegistered)
{
    QSvgG loose(nullptr);
    auto* child = new QSvgRect(&loose, QRectF(0, 0, 1, 1));
    loose.addChild(child, "child");
    EXPECT_EQ(loose.scopeNode("child"), nullptr);
    EXPECT_EQ(child->document(), nullptr);
    EXPECT_EQ(loose.renderers().size(), 1);
}

// Showing works upwards through the parents and hiding does not. The sibling shows that the climb
// from rect leaves the other children of the same group as they were.
TEST(QSvgTinyDocument, ShowingANodeShowsItsHiddenAncestorsButHidingChangesOnlyTheNode)
{
    Document d(newDocument(100, 100));
    auto* outer = add<QSvgG>(d.get(), "outer");
    auto* inner = add<QSvgG>(outer, "inner");
    auto* rect = add<QSvgRect>(inner, "rect", QRectF(0, 0, 10, 10));
    auto* sibling = add<QSvgRect>(inner, "sibling", QRectF(0, 0, 10, 10));
    // The ancestors are hidden before rect is shown; in the reverse order rect's call would have
    // nothing to reveal.
    outer->setVisible(false);
    inner->setVisible(false);
    sibling->setVisible(false);

    rect->setVisible(true);
    EXPECT_TRUE(outer->isVisible());
    EXPECT_TRUE(inner->isVisible());
    EXPECT_TRUE(rect->isVisible());
    EXPECT_FALSE(sibling->isVisible());

    rect->setVisible(false);
    EXPECT_TRUE(outer->isVisible());
    EXPECT_TRUE(inner->isVisible());
}

// The full drawing must be blank although "inside" was never hidden itself: its hidden group keeps
// it out. Drawing by id then reaches a hidden element, until display none stops that too.
TEST(QSvgTinyDocument, HiddenNodesAreSkippedWithTheirDescendantsButDrawnById)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "g");
    fill(add<QSvgRect>(g, "inside", QRectF(0, 0, 100, 100)), red);
    g->setVisible(false);
    auto* hidden = add<QSvgRect>(d.get(), "hidden", QRectF(0, 0, 50, 50));
    fill(hidden, blue);
    hidden->setVisible(false);

    EXPECT_TRUE(inkBounds(drawOurs(d.get(), QSize(100, 100))).isNull());

    // By id the element's own visible flag is not consulted, but display none is.
    QImage image =
        paint(QSize(100, 100), [&](QPainter* painter) { d->draw(painter, "hidden", QRectF(0, 0, 100, 100)); });
    // The unstretched rectangle ends just before pixel 50, so blue here also shows that its 50 by
    // 50 bounds were stretched over the whole 100 by 100 target.
    EXPECT_TRUE(near(at(image, 50, 50), blue));

    hidden->setDisplayMode(QSvgNode::NoneMode);
    image = paint(QSize(100, 100), [&](QPainter* painter) { d->draw(painter, "hidden", QRectF(0, 0, 100, 100)); });
    EXPECT_TRUE(inkBounds(image).isNull());
}

// The rectangle has no fill of its own, so green can only come from the group. If the group's
// shift by 40 were applied as well, the top left corner would stay blank.
TEST(QSvgTinyDocument, DrawingByIdKeepsAncestorStylesButNotTheirTransforms)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "g");
    fill(g, green);
    transform(g, QTransform::fromTranslate(40, 40));
    add<QSvgRect>(g, "target", QRectF(10, 10, 20, 20));

    QImage image =
        paint(QSize(100, 100), [&](QPainter* painter) { d->draw(painter, "target", QRectF(0, 0, 100, 100)); });
    // The element's own bounds (10, 10, 20, 20) fill the whole target, in the group's fill.
    EXPECT_TRUE(near(at(image, 2, 2), green));
    EXPECT_TRUE(near(at(image, 97, 97), green));

    // The capture has to exist before the draw call whose message it should hold. An unknown id
    // leaves a message and an untouched image.
    LogCapture log;
    image = paint(QSize(100, 100), [&](QPainter* painter) { d->draw(painter, "nothing", QRectF(0, 0, 100, 100)); });
    EXPECT_TRUE(log.contains("Couldn't find node nothing. Skipping rendering."));
    EXPECT_TRUE(inkBounds(image).isNull());
}

// The 50 by 50 view box would need a scale of 2 on this image, so an identity transform after
// draw() shows that no view box mapping was left on the painter.
TEST(QSvgTinyDocument, DisplayNoneOnTheDocumentDrawsNothingAndLeavesThePainter)
{
    Document d(newDocument(100, 100, QRectF(0, 0, 50, 50)));
    fill(add<QSvgRect>(d.get(), "r", QRectF(0, 0, 50, 50)), red);
    d->setDisplayMode(QSvgNode::NoneMode);
    QImage image = blankImage(QSize(100, 100));
    QPainter painter(&image);
    d->draw(&painter);
    EXPECT_TRUE(painter.worldTransform().isIdentity());
    // Painting is finished before the image is examined.
    painter.end();
    EXPECT_TRUE(inkBounds(image).isNull());
}

// No view box is set, so the first call to viewBox() derives it from the content's bounds, and
// size() follows from that. Whoever builds a tree by hand must finish it before asking for either.
TEST(QSvgTinyDocument, ViewBoxComesFromTheContentOnceAndSizeIsItRounded)
{
    auto* d = new QSvgTinyDocument;
    Document owner(d);
    auto* rect = add<QSvgRect>(d, "r", QRectF(10.25, 20, 30.5, 40.5));
    EXPECT_EQ(d->viewBox(), QRectF(10.25, 20, 30.5, 40.5));
    // The width of 30.5 rounds to 31 and the height of 40.5 to 41; the offset of the box plays no
    // part.
    EXPECT_EQ(d->size(), QSize(31, 41));

    // Kept: a later transform changes neither.
    transform(rect, QTransform::fromScale(2, 2));
    // Computed afresh, the scaled box would be (20.5, 40, 61, 81).
    EXPECT_EQ(d->viewBox(), QRectF(10.25, 20, 30.5, 40.5));
}

// The factor is view box length divided by document size: 200 / 100 gives 2 across and 100 / 100
// gives 1 down.
TEST(QSvgTinyDocument, SizeAndScaleFactors)
{
    Document d(newDocument(100, 100, QRectF(0, 0, 200, 100)));
    EXPECT_DOUBLE_EQ(d->widthScaleFactor(), 2.0);
    EXPECT_DOUBLE_EQ(d->heightScaleFactor(), 1.0);

    Document percent(new QSvgTinyDocument);
    percent->setWidth(100, true);
    percent->setHeight(50, false);
    // size() hands back the 100 as it was set; only widthPercent() tells the caller that it is a
    // percentage.
    EXPECT_EQ(percent->size(), QSize(100, 50));
    EXPECT_TRUE(percent->widthPercent());

    // An empty document has no size to divide by: the factors stay 1.
    Document empty(new QSvgTinyDocument);
    EXPECT_DOUBLE_EQ(empty->widthScaleFactor(), 1.0);
    EXPECT_DOUBLE_EQ(empty->heightScaleFactor(), 1.0);
}

// The 100 by 100 document is drawn into 300 by 100, so x is scaled by 3 and y by 1. The bar of
// width 10 becomes 30 wide, which a scaling that kept the proportions would not give.
TEST(QSvgTinyDocument, EachAxisIsStretchedOnItsOwn)
{
    Document d(newDocument(100, 100));
    fill(add<QSvgRect>(d.get(), "r", QRectF(0, 0, 10, 100)), blue);
    QImage image = paint(QSize(300, 100), [&](QPainter* painter) { d->draw(painter, QRectF(0, 0, 300, 100)); });
    EXPECT_EQ(inkBounds(image), QRect(0, 0, 30, 100));
}

// The target rectangle comes before the source in the argument list. Equal rectangles must give
// the identity even when they lie away from the origin.
TEST(QSvgTinyDocument, MappingASourceOntoItselfLeavesTheTransform)
{
    Document d(newDocument(100, 100));
    QImage image = blankImage(QSize(100, 100));
    QPainter painter(&image);
    d->mapSourceToTarget(&painter, QRectF(5, 5, 20, 20), QRectF(5, 5, 20, 20));
    EXPECT_TRUE(painter.worldTransform().isIdentity());

    // The scale is 40 / 20 = 2 across and 20 / 20 = 1 down, followed by a shift of (10, 20), so
    // (20, 20) goes to (40 + 10, 20 + 20). The first mapping left the painter at identity, so
    // these numbers show the second one alone.
    d->mapSourceToTarget(&painter, QRectF(10, 20, 40, 20), QRectF(0, 0, 20, 20));
    EXPECT_EQ(painter.worldTransform().map(QPointF(0, 0)), QPointF(10, 20));
    EXPECT_EQ(painter.worldTransform().map(QPointF(20, 20)), QPointF(50, 40));
}

// The matrix covers the ancestors only and leaves out the element's own transform: "top" is scaled
// by 3 and still gives the identity, and "g" gives just the scale of "outer".
TEST(QSvgTinyDocument, MatrixForElementIsTheProductOfTheAncestorsTransforms)
{
    Document d(newDocument(100, 100));
    auto* top = add<QSvgRect>(d.get(), "top", QRectF(0, 0, 1, 1));
    transform(top, QTransform::fromScale(3, 3));
    auto* outer = add<QSvgG>(d.get(), "outer");
    transform(outer, QTransform::fromScale(2, 2));
    auto* g = add<QSvgG>(outer, "g");
    transform(g, QTransform::fromTranslate(10, 0));
    add<QSvgRect>(g, "inner", QRectF(0, 0, 1, 1));

    EXPECT_TRUE(d->matrixForElement("top").isIdentity());
    EXPECT_EQ(d->matrixForElement("g"), QTransform::fromScale(2, 2));
    // The parent's transform first, then the grandparent's.
    EXPECT_EQ(d->matrixForElement("inner").map(QPointF(1, 1)), QPointF(22, 2));

    LogCapture log;
    // An unknown id gives the identity, the same answer as for a top level element, so only the
    // message or elementExists() tells the two apart.
    EXPECT_TRUE(d->matrixForElement("missing").isIdentity());
    EXPECT_TRUE(log.contains("Couldn't find node missing. Skipping rendering."));
}

// The scale of 2 turns (1, 2, 3, 4) into (2, 4, 6, 8). Counting the group's shift as well would
// put x at 52.
TEST(QSvgTinyDocument, BoundsOnElementAndElementExists)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "g");
    transform(g, QTransform::fromTranslate(50, 0));
    auto* rect = add<QSvgRect>(g, "r", QRectF(1, 2, 3, 4));
    transform(rect, QTransform::fromScale(2, 2));

    // Its own transform counts, its ancestors' do not.
    EXPECT_EQ(d->boundsOnElement("r"), QRectF(2, 4, 6, 8));
    EXPECT_TRUE(d->elementExists("r"));
    EXPECT_FALSE(d->elementExists("x"));
    // An unknown id falls back to the bounds of the whole document and not to an empty rectangle,
    // so callers who care must ask elementExists() first.
    EXPECT_EQ(d->boundsOnElement("x"), d->transformedBounds());
}

// The first call fixes the answer for the node: after the scale by 5 a new computation would give
// 50 by 50. Code that builds or changes a tree must therefore set its transforms before anything
// asks for the bounds.
TEST(QSvgTinyDocument, TransformedBoundsAreKeptOnceComputed)
{
    Document d(newDocument(100, 100));
    auto* rect = add<QSvgRect>(d.get(), "r", QRectF(0, 0, 10, 10));
    EXPECT_EQ(rect->transformedBounds(), QRectF(0, 0, 10, 10));
    transform(rect, QTransform::fromScale(5, 5));
    EXPECT_EQ(rect->transformedBounds(), QRectF(0, 0, 10, 10));
}

// The stroke is set on the group, yet it widens the child's box by half its width on each side: 10
// - 2 = 8 for the corner and 10 + 4 = 14 for the length.
TEST(QSvgTinyDocument, InheritedStrokeWidthCountsInBounds)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "g");
    stroke(g, red, 4);
    auto* rect = add<QSvgRect>(g, "r", QRectF(10, 10, 10, 10));
    EXPECT_EQ(rect->transformedBounds(), QRectF(8, 8, 14, 14));
}

// The rectangle has no style of its own, so whatever its lookups find comes from the group. Fill
// and animate transform are passed down, while the viewport fill is visible only on the node that
// holds it.
TEST(QSvgNode, StylePropertyLookupFollowsTheParentsExceptForTheViewportFill)
{
    Document d(newDocument(100, 100));
    auto* g = add<QSvgG>(d.get(), "g");
    QSvgFillStyle* groupFill = fill(g, red);
    auto* viewport = new QSvgViewportFillStyle(QBrush(Qt::blue));
    g->appendStyleProperty(viewport, QString());
    auto* first = new QSvgAnimateTransform(0, 1000, 0);
    auto* second = new QSvgAnimateTransform(0, 1000, 0);
    g->appendStyleProperty(first, QString());
    g->appendStyleProperty(second, QString());
    auto* rect = add<QSvgRect>(g, "r", QRectF(0, 0, 1, 1));

    EXPECT_EQ(rect->styleProperty(QSvgStyleProperty::Fill), groupFill);
    EXPECT_EQ(rect->styleProperty(QSvgStyleProperty::ViewportFill), nullptr);
    EXPECT_EQ(g->styleProperty(QSvgStyleProperty::ViewportFill), viewport);
    // Where a node holds several animate transforms, the lookup returns the one appended first.
    EXPECT_EQ(rect->styleProperty(QSvgStyleProperty::AnimateTransform), first);
    EXPECT_EQ(rect->styleProperty(QSvgStyleProperty::Stroke), nullptr);
    // The cast gives a value that matches no kind; the lookup answers null for it, as it does for
    // a kind that nobody set.
    EXPECT_EQ(rect->styleProperty(static_cast<QSvgStyleProperty::Type>(13)), nullptr);

    // A second animate transform joined the first; removing the kind removes both.
    EXPECT_EQ(g->style().animateTransforms.size(), 2);
    g->removeStyleProperty(QSvgStyleProperty::AnimateTransform);
    EXPECT_TRUE(g->style().animateTransforms.isEmpty());
    EXPECT_EQ(rect->styleProperty(QSvgStyleProperty::AnimateTransform), nullptr);
}

// An appended paint goes to two places: the node's own slot, which holds one gradient, and, if it
// has an id, the document's table. Later lookups by id use the table, so they do not depend on
// what the slot holds by then.
TEST(QSvgNode, PaintsAppendedWithAnIdAreRegisteredWithTheDocument)
{
    Document d(newDocument(100, 100));
    auto* defs = add<QSvgDefs>(d.get(), "defs");
    auto* named = new QSvgGradientStyle(new QLinearGradient(0, 0, 1, 0));
    defs->appendStyleProperty(named, "grad");
    auto* anonymous = new QSvgGradientStyle(new QLinearGradient(0, 0, 1, 0));
    defs->appendStyleProperty(anonymous, QString());

    EXPECT_EQ(d->namedStyle("grad"), named);
    EXPECT_EQ(defs->styleProperty(QString("grad")), named);
    // A reference written with a leading # finds the same entry as the bare id.
    EXPECT_EQ(defs->styleProperty(QString("#grad")), named);
    EXPECT_EQ(d->namedStyle(""), nullptr);
    // The later gradient took the node's slot; the registered one lives on in the table.
    EXPECT_EQ(defs->style().gradient.data(), anonymous);
}

// A style property with an otherwise unused type value. Its empty apply() and revert() only make
// the class concrete, since the test is about appending and not drawing.
class UnknownKind : public QSvgStyleProperty
{
public:
    void apply(QPainter*, const QSvgNode*, QSvgExtraStates&) override {}
    void revert(QPainter*, QSvgExtraStates&) override {}
    Type type() const override { return static_cast<Type>(13); }
};

// A refused property must not be held by the node, and the count of 0 shows that no reference was
// kept. It lives on the stack and is destroyed before the document, so a kept pointer would
// outlast its object.
TEST(QSvgNode, AnUnknownKindIsRefused)
{
    Document d(newDocument(10, 10));
    auto* rect = add<QSvgRect>(d.get(), "r", QRectF(0, 0, 1, 1));
    LogCapture log;
    UnknownKind unknown;
    rect->appendStyleProperty(&unknown, QString());
    EXPECT_TRUE(log.contains("QSvgNode: Trying to append unknown property!"));
    EXPECT_EQ(unknown.refCount(), 0);
}

// A fill that reports its own destruction, so that a test can see when the last reference goes
// without touching a freed object.
class CountedFill : public QSvgFillStyle
{
public:
    explicit CountedFill(int* destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~CountedFill() override { ++*m_destroyed; }

private:
    // Not owned: the counter must outlive every instance, because the destructor writes to it.
    int* m_destroyed;
};

// Follows one fill through its holders: two references after both appends, one after the removal
// from "a", and none once "b" gets another fill. The last step shows that deleting the document
// releases what its nodes still hold.
TEST(QSvgNode, ASharedPropertyLivesUntilItsLastHolderLetsGo)
{
    // Declared before the document, so it is destroyed after it and the destructors can still
    // count.
    int destroyed = 0;
    Document d(newDocument(10, 10));
    auto* a = add<QSvgRect>(d.get(), "a", QRectF(0, 0, 1, 1));
    auto* b = add<QSvgRect>(d.get(), "b", QRectF(0, 0, 1, 1));
    auto* shared = new CountedFill(&destroyed);
    a->appendStyleProperty(shared, QString());
    b->appendStyleProperty(shared, QString());
    EXPECT_EQ(shared->refCount(), 2);

    a->removeStyleProperty(QSvgStyleProperty::Fill);
    EXPECT_EQ(destroyed, 0);
    // Replacing the last holder's slot releases it.
    b->appendStyleProperty(new QSvgFillStyle, QString());
    EXPECT_EQ(destroyed, 1);

    b->appendStyleProperty(new CountedFill(&destroyed), QString());
    // Deletes the whole tree here and not at the end of the scope, so that the result can be
    // checked.
    d.reset();
    EXPECT_EQ(destroyed, 2);
}

// The locale doubles as the test name, so it is written with an underscore; a hyphen is not
// allowed in such names.
struct SwitchCase
{
    const char* locale;
    bool drawsFrench;
    bool drawsEnglish;
};

// The default locale belongs to the whole process, so each case saves it and puts it back;
// otherwise later tests would run under the last locale set here.
class SwitchRule : public ::testing::TestWithParam<SwitchCase>
{
protected:
    // A default constructed QLocale is a copy of the current default, which makes it the value to
    // restore.
    void SetUp() override { m_previous = QLocale(); }
    void TearDown() override { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// The two children lie in opposite corners, so one image tells which was chosen. Under it_IT
// neither matches and the switch draws nothing: there is no fallback to a first or last child.
TEST_P(SwitchRule, DrawsTheFirstChildInTheSystemLanguage)
{
    // Set before drawing, since the outcome of the switch depends on it.
    QLocale::setDefault(QLocale(GetParam().locale));
    Document d(newDocument(100, 100));
    auto* choice = add<QSvgSwitch>(d.get(), "switch");
    auto* french = add<QSvgRect>(choice, "fr", QRectF(0, 0, 50, 50));
    fill(french, red);
    french->setRequiredLanguages({"fr"});
    auto* english = add<QSvgRect>(choice, "en", QRectF(50, 50, 50, 50));
    fill(english, blue);
    // One matching entry is enough: en_US fits "en" although "de-CH" comes first in the list.
    english->setRequiredLanguages({"de-CH", "en"});

    const QImage image = drawOurs(d.get(), QSize(100, 100));
    EXPECT_EQ(near(at(image, 25, 25), red), GetParam().drawsFrench);
    EXPECT_EQ(near(at(image, 75, 75), blue), GetParam().drawsEnglish);
}

INSTANTIATE_TEST_SUITE_P(Locales, SwitchRule,
                         ::testing::Values(SwitchCase {"en_US", false, true}, SwitchCase {"fr_FR", true, false},
                                           SwitchCase {"it_IT", false, false}),
                         [](const auto& info) { return std::string(info.param.locale); });

// Each of the first four children has one reason to be passed over, and each would paint the whole
// image red if it were drawn. The blue one is the first to qualify and ends the search.
TEST(QSvgSwitch, ChecksFeaturesExtensionsFormatsAndFontsAndSkipsHiddenChildren)
{
    const QString prefix = "http://www.w3.org/Graphics/SVG/feature/1.2/";
    EXPECT_TRUE(QSvgSwitch::isSupportedFeature(prefix + "#SVG-static"));
    EXPECT_TRUE(QSvgSwitch::isSupportedFeature(prefix + "#ExternalResourcesRequiredAttribute"));
    EXPECT_FALSE(QSvgSwitch::isSupportedFeature(prefix + "#Audio"));
    // Feature names are compared with regard to case.
    EXPECT_FALSE(QSvgSwitch::isSupportedFeature(prefix + "#svg-static"));

    Document d(newDocument(100, 100));
    auto* choice = add<QSvgSwitch>(d.get(), "switch");
    auto* extension = add<QSvgRect>(choice, "ext", QRectF(0, 0, 100, 100));
    extension->setRequiredExtensions({"http://example.org/ext"});
    fill(extension, red);
    auto* font = add<QSvgRect>(choice, "font", QRectF(0, 0, 100, 100));
    font->setRequiredFonts({"Serif"});
    fill(font, red);
    auto* hidden = add<QSvgRect>(choice, "hidden", QRectF(0, 0, 100, 100));
    hidden->setVisible(false);
    fill(hidden, red);
    auto* unsupported = add<QSvgRect>(choice, "unsupported", QRectF(0, 0, 100, 100));
    // All listed features must be supported: "#Shape" alone qualifies the next child, but together
    // with "#Audio" it fails.
    unsupported->setRequiredFeatures({prefix + "#Shape", prefix + "#Audio"});
    fill(unsupported, red);
    auto* supported = add<QSvgRect>(choice, "supported", QRectF(0, 0, 50, 50));
    supported->setRequiredFeatures({prefix + "#Shape"});
    fill(supported, blue);
    // Has no requirements and would qualify by itself, so white in its corner shows that the
    // switch stops after the first match.
    fill(add<QSvgRect>(choice, "later", QRectF(50, 50, 50, 50)), red);

    const QImage image = drawOurs(d.get(), QSize(100, 100));
    EXPECT_TRUE(near(at(image, 25, 25), blue));
    EXPECT_TRUE(near(at(image, 75, 75), Qt::white));
}

// A path inside a new temporary directory is sure not to exist. The expected text stops before the
// reason, whose wording may differ between systems.
TEST(QSvgTinyDocument, LoadingAMissingFileWarnsAndGivesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/missing.svg";
    LogCapture log;
    EXPECT_EQ(QSvgTinyDocument::load(path), nullptr);
    EXPECT_EQ(log.count(QString("Cannot open file '%1', because: ").arg(path)), 1);
}

// Before any drawing the elapsed time is exactly 0, however long ago the document was made.
TEST(QSvgTinyDocument, TheAnimationClockStartsWithTheFirstDraw)
{
    Document d(newDocument(10, 10));
    EXPECT_EQ(d->currentElapsed(), 0.0);
    EXPECT_EQ(d->framesPerSecond(), 30);
    EXPECT_EQ(d->currentFrame(), 0);
    drawOurs(d.get(), QSize(10, 10));
    // Hardly any time may have passed since the draw, so only a lower bound can be checked.
    EXPECT_GE(d->currentElapsed(), 0.0);
    // A duration of 0 has no frames.
    d->setCurrentFrame(5);
    EXPECT_EQ(d->currentFrame(), 0);
}

} // namespace QSvgTinyDocumentTest_cpp
