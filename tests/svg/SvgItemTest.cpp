// Per-node style overrides: each kind restyles its node for one draw, and the
// document is exactly as it was afterwards.
#include "svg/tiny/nodes/QSvgG.h"
#include "svg/tiny/nodes/QSvgLine.h"
#include "svg/tiny/nodes/QSvgRect.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/render/SvgItem.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace SvgItemTest_cpp {

using namespace Pellor;
using namespace SvgTest;

const QColor yellow(255, 255, 0);

/**
    A document of a green group holding a blue square "a" (with a thick red
    outline), a square "b" that inherits the group's fill, and a dashed line "dashes".
*/
struct Scene
{
    // The group is added to the document before the line, and "a" and "b" sit inside the group.
    // "b" gets no fill of its own, so it shows whatever the group has.
    Scene()
        : document(newDocument(100, 100))
    {
        group = add<QSvgG>(document.get(), "group");
        fill(group, green);
        a = add<QSvgRect>(group, "a", QRectF(10, 10, 30, 30));
        // The half-transparent fill lets the "fill" case tell whether an override takes over the
        // node's own fill opacity. Without an override the square comes out pale blue, about (127,
        // 127, 255) on white.
        fill(a, blue)->setFillOpacity(0.5);
        stroke(a, red, 3);
        b = add<QSvgRect>(group, "b", QRectF(60, 10, 30, 30));
        dashes = add<QSvgLine>(document.get(), "dashes", QLineF(0, 80, 100, 80));
        QSvgStrokeStyle* dashed = stroke(dashes, Qt::black, 4);
        // The line is 4 wide, so it covers rows 78 to 82, and row 80 lies well inside it.
        // Undisturbed, the dashes cover x from 0 to 4, 8 to 12 and so on.
        dashed->setDashArray({4, 4});
    }

    QImage drawItem(SvgItem& item, const QSize& size = QSize(100, 100)) const
    {
        // The target spans the whole image. At the default size it equals the 100 by 100 view box,
        // so document coordinates can be read directly as pixel positions.
        return paint(size, [&](QPainter* painter) { item.draw(painter, QRectF(QPointF(0, 0), size)); });
    }

    // Draws the document without any SvgItem, which makes it the reference for what the nodes look
    // like by themselves.
    QImage plain() const { return drawOurs(document.get(), QSize(100, 100)); }

    Document document;
    QSvgG* group;
    QSvgRect* a;
    QSvgRect* b;
    QSvgLine* dashes;
};

/** What a node holds in its own slots, to check that a draw gives it back unchanged. */
QList<void*> ownSlots(QSvgNode* node)
{
    // Only addresses are collected, so equal lists mean that the same style objects sit in the
    // same slots. A changed value inside an object would not show here; comparing the drawn images
    // covers that.
    const QSvgStyle& s = node->style();
    QList<void*> held {s.quality.data(),      s.fill.data(),       s.viewportFill.data(), s.font.data(),
                       s.stroke.data(),       s.solidColor.data(), s.gradient.data(),     s.transform.data(),
                       s.animateColor.data(), s.opacity.data(),    s.compop.data(),       s.clipRect.data()};
    // The animated transforms vary in number and go last, so one too many or too few also makes
    // the lists unequal.
    for (const auto& animation : s.animateTransforms)
        held.append(animation.data());
    return held;
}

struct OverrideCase
{
    const char* name;
    // Enters the override on the item. The scene is passed in so that a case can name its node, as
    // the table is built before there is a scene.
    std::function<void(SvgItem&, Scene&)> set;
    std::function<void(const QImage&)> check;
};

class Overrides : public ::testing::TestWithParam<OverrideCase>
{};

// The reference image and slots are taken before the item exists, then the override is entered and
// drawn twice, and finally slots and image are compared with the reference.
TEST_P(Overrides, RestyleForTheDrawAndLeaveTheDocumentAsItWas)
{
    Scene scene;
    const QImage before = scene.plain();
    QHash<QSvgNode*, QList<void*>> slotsBefore;
    // The document node is added by hand because cases also override the root. The hash is keyed
    // by node, so one listed twice would still have a single entry.
    for (QSvgNode* node : scene.document->nestedNodes() + QList<QSvgNode*> {scene.document.get()})
        slotsBefore.insert(node, ownSlots(node));

    SvgItem item(scene.document.get());
    GetParam().set(item, scene);
    const QImage first = scene.drawItem(item);
    const QImage second = scene.drawItem(item);

    // With tolerance 0 a single differing pixel is enough. This guards the later checks, which an
    // override that had no effect could pass trivially.
    EXPECT_GT(compare(first, before, 0).pixelsOver, 0) << "the override changed nothing";
    // Catches a first draw that uses up the override or leaves something behind that alters the
    // next one.
    EXPECT_EQ(compare(first, second, 0).pixelsOver, 0) << "a second draw differs from the first";
    GetParam().check(first);

    for (auto it = slotsBefore.cbegin(); it != slotsBefore.cend(); ++it)
        EXPECT_EQ(ownSlots(it.key()), it.value()) << "node " << it.key()->nodeId().toStdString();
    // The image is saved only when the expectation fails, since the streamed message is not
    // evaluated otherwise.
    EXPECT_EQ(compare(scene.plain(), before, 0).pixelsOver, 0) << keep(scene.plain(), "after-overrides").toStdString();
}

// Most samples are taken at the centres of the squares: (25, 25) for "a" and (75, 25) for "b".
// Expected blends are worked out over white: in the "opacity" case green (0, 128, 0) at 0.5 gives
// 127.5, 191.5, 127.5, hence (127, 191, 127) with a tolerance of 2.
const OverrideCase overrideCases[] = {
    {"fill", [](SvgItem& item, Scene& s) { item.setFill(s.a, yellow); },
     [](const QImage& image) {
         // The override sets no fill opacity: the inherited one (1) applies, not the node's 0.5.
         EXPECT_TRUE(near(at(image, 25, 25), yellow));
     }},
    {"fill_of_an_inheriting_node", [](SvgItem& item, Scene& s) { item.setFill(s.b, yellow); },
     [](const QImage& image) { EXPECT_TRUE(near(at(image, 75, 25), yellow)); }},
    {"stroke_keeps_the_width", [](SvgItem& item, Scene& s) { item.setStrokeFill(s.a, yellow); },
     [](const QImage& image) {
         // Width 3 around x = 10 covers pixel 9 whole; a width of 1 would cover half of it.
         EXPECT_TRUE(near(at(image, 9, 25), yellow, 10));
         // The outline runs from 8.5 to 11.5, so pixel 10 is also covered whole and the fill
         // cannot show through.
         EXPECT_TRUE(near(at(image, 10, 25), yellow, 10));
         // Pixel 7 ends at x = 8, short of the outline's edge at 8.5, so it shows that the width
         // has not grown.
         EXPECT_TRUE(near(at(image, 7, 25), Qt::white));
     }},
    {"stroke_brush", [](SvgItem& item, Scene& s) { item.setStrokeBrush(s.a, QBrush(Qt::magenta)); },
     [](const QImage& image) { EXPECT_TRUE(near(at(image, 10, 25), Qt::magenta, 40)); }},
    {"dash_offset", [](SvgItem& item, Scene& s) { item.setStrokeDashOffset(s.dashes, 4); },
     [](const QImage& image) {
         // Dashes of 4 on, 4 off from x = 0, moved on by 4.
         EXPECT_TRUE(near(at(image, 2, 80), Qt::white));
         // Pixel 6 lies in the gap from 4 to 8 when there is no offset, so black here and white at
         // pixel 2 mean that the pattern has really moved.
         EXPECT_TRUE(near(at(image, 6, 80), Qt::black));
     }},
    {"opacity", [](SvgItem& item, Scene& s) { item.setOpacity(s.group, 0.5); },
     [](const QImage& image) { EXPECT_TRUE(near(at(image, 75, 25), QColor(127, 191, 127), 2)); }},
    {"transform_of_a_node", [](SvgItem& item, Scene& s) { item.setTransform(s.b, QTransform::fromTranslate(0, 50)); },
     [](const QImage& image) {
         // The square moves from rows 10 to 40 down to rows 60 to 90, so its old centre must be
         // empty and (75, 75) filled.
         EXPECT_TRUE(near(at(image, 75, 25), Qt::white));
         EXPECT_TRUE(near(at(image, 75, 75), green));
     }},
    {"transform_of_the_whole_drawing",
     [](SvgItem& item, Scene&) { item.setTransform(item.rootNode(), QTransform::fromScale(0.5, 0.5)); },
     [](const QImage& image) {
         // Halved, "b" covers x from 30 to 45 and y from 5 to 20, with (37, 12) near its centre.
         // Its former centre is left white.
         EXPECT_TRUE(near(at(image, 37, 12), green));
         EXPECT_TRUE(near(at(image, 75, 25), Qt::white));
     }},
    {"clip", [](SvgItem& item, Scene& s) { item.setClipRect(s.group, QRectF(0, 0, 50, 100)); },
     [](const QImage& image) {
         // The clip ends at x = 50, between the squares. For "a" it is enough that something is
         // drawn, as its colour is not what this case is about.
         EXPECT_FALSE(near(at(image, 25, 25), Qt::white));
         EXPECT_TRUE(near(at(image, 75, 25), Qt::white));
     }},
    {"clip_of_the_whole_drawing",
     [](SvgItem& item, Scene&) { item.setClipRect(item.rootNode(), QRectF(0, 0, 100, 50)); },
     [](const QImage& image) {
         // The clip ends at y = 50, below the squares and above the line. Pixel (2, 80) lies in
         // the first dash and would be black without it.
         EXPECT_TRUE(near(at(image, 75, 25), green));
         EXPECT_TRUE(near(at(image, 2, 80), Qt::white));
     }},
    {"viewport_fill", [](SvgItem& item, Scene& s) { item.setViewPortFill(s.b, Qt::red); },
     [](const QImage& image) { EXPECT_TRUE(near(at(image, 75, 25), red)); }},
    {"several_nodes_at_once",
     [](SvgItem& item, Scene& s) {
         // The group and its child are both overridden, and the child's own override must win:
         // blue, not the group's yellow. The other overrides are there so that the slot comparison
         // runs with several nodes changed together.
         item.setFill(s.group, yellow);
         item.setFill(s.b, blue);
         item.setOpacity(s.a, 0.5);
         item.setStrokeFill(s.dashes, red);
     },
     [](const QImage& image) { EXPECT_TRUE(near(at(image, 75, 25), blue)); }},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which a new entry in the table has to respect.
INSTANTIATE_TEST_SUITE_P(Kinds, Overrides, ::testing::ValuesIn(overrideCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SvgItem, ANodeThatInheritsKeepsInheritingAfterADraw)
{
    Scene scene;
    SvgItem item(scene.document.get());
    item.setFill(scene.b, yellow);
    scene.drawItem(item);

    // The slot must be empty again. If a copy of the inherited green stayed in it, "b" would look
    // right now but ignore the group's later change to red.
    EXPECT_EQ(scene.b->style().fill.data(), nullptr);
    // The group's fill still reaches it.
    scene.group->appendStyleProperty(new QSvgFillStyle, QString());
    static_cast<QSvgFillStyle*>(scene.group->style().fill.data())->setBrush(QBrush(red));
    EXPECT_TRUE(near(at(scene.plain(), 75, 25), red));
}

TEST(SvgItem, ANodeWithoutAnyFillHasNoneAgainAfterTheDraw)
{
    // Neither the squares nor the document are given a fill, so there is no earlier style to put
    // back and the slots have to end up empty.
    Document d(newDocument(100, 100));
    auto* first = add<QSvgRect>(d.get(), "first", QRectF(0, 0, 40, 40));
    auto* second = add<QSvgRect>(d.get(), "second", QRectF(50, 50, 40, 40));
    SvgItem item(d.get());
    item.setFill(first, red);
    item.setFill(second, blue);
    QImage image = paint(QSize(100, 100), [&](QPainter* painter) { item.draw(painter, QRectF(0, 0, 100, 100)); });
    EXPECT_TRUE(near(at(image, 20, 20), red));
    EXPECT_TRUE(near(at(image, 70, 70), blue));
    EXPECT_EQ(first->styleProperty(QSvgStyleProperty::Fill), nullptr);
    EXPECT_EQ(second->styleProperty(QSvgStyleProperty::Fill), nullptr);
}

TEST(SvgItem, OverridesAreChangedInPlaceAndReadBack)
{
    Scene scene;
    SvgItem item(scene.document.get());
    EXPECT_TRUE(item.clipRect(scene.a).isNull());
    item.setClipRect(scene.a, QRectF(1, 2, 3, 4));
    const auto clip = item.getCurrentProperty(scene.a, QSvgStyleProperty::ClipRect);
    item.setClipRect(scene.a, QRectF(5, 6, 7, 8));
    // The same address as before the second setClipRect shows that the existing property was
    // altered, not replaced.
    EXPECT_EQ(item.getCurrentProperty(scene.a, QSvgStyleProperty::ClipRect).data(), clip.data());
    EXPECT_EQ(item.clipRect(scene.a), QRectF(5, 6, 7, 8));

    // A transform override starts from the transform in force.
    transform(scene.group, QTransform::fromTranslate(3, 4));
    // "b" has no transform of its own, so the (3, 4) shift read here comes from the group.
    const auto current = item.getCurrentProperty(scene.b, QSvgStyleProperty::Transform);
    EXPECT_EQ(static_cast<QSvgTransformStyle*>(current.data())->qtransform(), QTransform::fromTranslate(3, 4));

    EXPECT_EQ(item.getCurrentProperty(nullptr, QSvgStyleProperty::Fill), nullptr);
    EXPECT_EQ(item.getCurrentProperty(scene.a, QSvgStyleProperty::Font), nullptr);
    EXPECT_EQ(item.getCurrentProperty(scene.a, QSvgStyleProperty::Quality), nullptr);
    EXPECT_TRUE(item.clipRect(nullptr).isNull());
    // There is nothing to read back for a null node; getting past the call is the check.
    item.setFill(nullptr, red);
}

TEST(SvgItem, TheUnofferedStrokeSettersEnterNothing)
{
    Scene scene;
    SvgItem item(scene.document.get());
    item.setStrokeDashArray(scene.a, {1, 2});
    item.setStrokeDashArrayNone(scene.a);
    item.setDashOffset(scene.a, 3);
    item.setStrokeLineCap(scene.a, Qt::RoundCap);
    item.setStrokeLineJoin(scene.a, Qt::RoundJoin);
    item.setStrokeMiterLimit(scene.a, 2);
    item.setStrokeOpacity(scene.a, 0.1);
    item.setStrokeWidth(scene.a, 9);

    // Nothing was entered, so every read makes a fresh property.
    const auto one = item.getCurrentProperty(scene.a, QSvgStyleProperty::Stroke);
    const auto two = item.getCurrentProperty(scene.a, QSvgStyleProperty::Stroke);
    EXPECT_NE(one.data(), two.data());
    // A width of 9 or an opacity of 0.1 would visibly change the outline of "a", so an exact match
    // shows that none of the setters reached the drawing.
    EXPECT_EQ(compare(scene.drawItem(item), scene.plain(), 0).pixelsOver, 0);
}

TEST(SvgItem, AHiddenNodeWithOverridesIsDrawnWithThemOnceShown)
{
    Scene scene;
    SvgItem item(scene.document.get());
    item.setFill(scene.b, yellow);
    scene.b->setVisible(false);
    // The group paints nothing itself, so hiding "b" leaves white. The override stays in the item
    // meanwhile and shows on the next draw.
    EXPECT_TRUE(near(at(scene.drawItem(item), 75, 25), Qt::white));
    scene.b->setVisible(true);
    EXPECT_TRUE(near(at(scene.drawItem(item), 75, 25), yellow));
}

TEST(SvgItem, TheViewBoxIsStretchedOntoTheTargetAndThePainterIsLeftAsItWas)
{
    Scene scene;
    SvgItem item(scene.document.get());
    item.setClipRect(item.rootNode(), QRectF(0, 0, 50, 50));
    item.setTransform(item.rootNode(), QTransform::fromTranslate(1, 1));

    // The painter is made here instead of through paint() because its state has to be examined
    // after the draw and before it ends.
    QImage image = blankImage(QSize(200, 50));
    QPainter painter(&image);
    // A value other than the default 1 reveals a draw that resets the opacity instead of restoring
    // it.
    painter.setOpacity(0.75);
    item.draw(&painter, QRectF(0, 0, 200, 50));
    EXPECT_TRUE(painter.worldTransform().isIdentity());
    EXPECT_FALSE(painter.hasClipping());
    EXPECT_DOUBLE_EQ(painter.opacity(), 0.75);
    painter.end();

    // "b" at (60, 10, 30, 30) lies outside the clip; "a" is stretched twice wide and half high.
    EXPECT_FALSE(inkBounds(image).isNull());
    // The 50 by 50 clip becomes 100 by 25 pixels. Unclipped, "b" would start near x = 120 and the
    // dashes near row 39, so either would break these limits. The null check above keeps a blank
    // image from passing.
    EXPECT_LE(inkBounds(image).right(), 100);
    EXPECT_LE(inkBounds(image).bottom(), 25);
}

TEST(SvgItem, TwoItemsOverOneDocumentKeepTheirOwnOverrides)
{
    Scene scene;
    SvgItem yellowItem(scene.document.get());
    SvgItem redItem(scene.document.get());
    yellowItem.setFill(scene.b, yellow);
    redItem.setFill(scene.b, red);
    EXPECT_TRUE(near(at(scene.drawItem(yellowItem), 75, 25), yellow));
    EXPECT_TRUE(near(at(scene.drawItem(redItem), 75, 25), red));
    // Both items have drawn through the same nodes by now, and green shows that neither colour
    // stayed in the document.
    EXPECT_TRUE(near(at(scene.plain(), 75, 25), green));
}

TEST(SvgItem, ApplyingTwiceBeforeRevertingStillGivesTheNodesTheirOwnBack)
{
    Scene scene;
    const QList<void*> before = ownSlots(scene.a);
    SvgItem item(scene.document.get());
    item.setFill(scene.a, yellow);
    item.setOpacity(scene.a, 0.5);
    item.applyStyleProperties();
    // If the second call saved what it finds in the slots, it would take the overrides for the
    // node's own styles and revert to them. "a" has its own fill but no opacity, so both a
    // replaced slot and an empty one are covered.
    item.applyStyleProperties();
    item.revertStyleProperties();
    // The extra revert must leave the restored slots alone.
    item.revertStyleProperties();
    EXPECT_EQ(ownSlots(scene.a), before);
}

TEST(SvgItem, AnEmptyDocumentClippedAsAWholeDrawsNothing)
{
    // Its view box stays to be computed, and the clip asks for it while the
    // content is being measured.
    Document d(new QSvgTinyDocument);
    // The document is made directly because newDocument() would set a view box.
    SvgItem item(d.get());
    item.setClipRect(item.rootNode(), QRectF(0, 0, 10, 10));
    QImage image = paint(QSize(10, 10), [&](QPainter* painter) { item.draw(painter, QRectF(0, 0, 10, 10)); });
    EXPECT_TRUE(inkBounds(image).isNull());
}

TEST(SvgItem, AnItemOverNoDocumentDrawsNothing)
{
    SvgItem item(nullptr);
    // With no document there is no root, and draw() must still return without painting.
    EXPECT_EQ(item.rootNode(), nullptr);
    QImage image = paint(QSize(10, 10), [&](QPainter* painter) { item.draw(painter, QRectF(0, 0, 10, 10)); });
    EXPECT_TRUE(inkBounds(image).isNull());
}

} // namespace SvgItemTest_cpp
