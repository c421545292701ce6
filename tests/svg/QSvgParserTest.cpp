// The SVG parser: small files of every kind drawn next to Qt's own SVG
// renderer, the rules where this reader deliberately differs from it, and bad
// input that must give a partial or empty document with one log line.
#include "svg/tiny/nodes/QSvgPath.h"
#include "svg/tiny/nodes/QSvgRect.h"
#include "svg/tiny/nodes/QSvgText.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/parser/QSvgHandler.h"
#include "svg/tiny/style/QSvgFillStyle.h"
#include "svg/tiny/style/QSvgFontStyle.h"
#include "svg/tiny/style/QSvgGradientStyle.h"
#include "svg/tiny/style/QSvgOpacityStyle.h"
#include "svg/tiny/style/QSvgStrokeStyle.h"
#include "svg/tiny/style/QSvgTransformStyle.h"
#include "tests/common/LogCapture.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QFile>
#include <QPainter>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <memory>

namespace QSvgParserTest_cpp {

using namespace Pellor;
using namespace SvgTest;

// The path is built from the ZORVANE_SOURCE_DIR environment variable, so the tests that use
// fixtures need it set. A file that does not open is recorded with EXPECT, because ASSERT returns
// without a value and cannot stand in a function that returns one; the caller then goes on with an
// empty array.
QByteArray fixture(const QString& name)
{
    QFile file(QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + "/tests/fixtures/svg/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    return file.readAll();
}

// Wraps the raw pointer at once; a refused input shows as a Document equal to nullptr, so callers
// check it before they use it.
Document load(const QByteArray& svg)
{
    return Document(QSvgTinyDocument::load(svg));
}

// The root declares the xlink prefix so that a body may use xlink:href without declaring it. The
// body is inserted as it stands, unescaped, and a single size serves for both width and height:
// wrap(body) gives a 100 by 100 root without a viewBox.
QByteArray wrap(const QByteArray& body, int size = 100)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\""
        + QByteArray::number(size) + "\" height=\"" + QByteArray::number(size) + "\">" + body + "</svg>";
}

// The node's own property of the kind (not an inherited one), or null.
QSvgStyleProperty* ownProperty(QSvgNode* node, QSvgStyleProperty::Type type)
{
    QSvgStyle& style = node->style();
    switch (type) {
    case QSvgStyleProperty::Fill: return style.fill.data();
    case QSvgStyleProperty::Stroke: return style.stroke.data();
    case QSvgStyleProperty::Font: return style.font.data();
    case QSvgStyleProperty::Transform: return style.transform.data();
    case QSvgStyleProperty::Opacity: return style.opacity.data();
    // A kind without a case above gives null, which a caller cannot tell from a property that was
    // not set. Add a case here before testing another kind.
    default: return nullptr;
    }
}

// The cast is unchecked: T has to be the class that belongs to the type passed in. A null property
// stays null, so test the result before dereferencing it where the property may be absent.
template <class T>
T* own(QSvgNode* node, QSvgStyleProperty::Type type)
{
    return static_cast<T*>(ownProperty(node, type));
}

// ---- Drawn next to Qt's renderer --------------------------------------------------------------------------

class Fixtures : public ::testing::TestWithParam<const char*>
{};

// Both renderers draw at twice the document's size and the images are compared with a tolerance of
// 24. If 40000 pixels are compared, 400 may lie over the tolerance, or 1600 for the text file.
TEST_P(Fixtures, DrawLikeQtsRenderer)
{
    const QByteArray svg = fixture(GetParam());
    LogCapture log;
    Document d = load(svg);
    ASSERT_NE(d, nullptr);
    const QSize size = d->size();
    // With an empty size there would be nothing to compare, and a count of 0 within a limit of 0
    // would pass.
    ASSERT_FALSE(size.isEmpty());
    const QImage ours = drawOurs(d.get(), size * 2);
    const QImage oracle = drawOracle(svg, size * 2);
    const Difference difference = compare(ours, oracle, 24);
    // Text is laid out by two different paths; it is allowed a little more.
    const bool text = QByteArray(GetParam()) == "text.svg";
    // The streamed message is evaluated only when the expectation fails, so the two images are
    // kept for failing fixtures alone.
    EXPECT_LE(difference.pixelsOver, difference.pixels / (text ? 25 : 100))
        << difference.describe() << " " << qPrintable(keep(ours, QString("ours-") + GetParam())) << " "
        << qPrintable(keep(oracle, QString("oracle-") + GetParam()));
}

// The names are files in the fixture directory. The test compares the name with "text.svg" to
// grant its wider limit, so a renamed text fixture would have to be changed there as well.
INSTANTIATE_TEST_SUITE_P(SvgFiles, Fixtures,
                         ::testing::Values("shapes.svg", "paths.svg", "gradients.svg", "text.svg", "stylesheet.svg",
                                           "animation.svg"));

TEST(QSvgParser, UseDrawsItsTargetAtItsPositionAndRefusesWhatItCannotDraw)
{
    LogCapture log;
    Document d = load(fixture("use.svg"));
    ASSERT_NE(d, nullptr);
    // The use of its own ancestor is refused with one line; the missing target with another.
    EXPECT_EQ(log.count("link outer refers to an element that contains it"), 1);
    EXPECT_EQ(log.count("link missing hasn't been detected!"), 1);
    // The points at x 20 and x 70 must show the same grey, which proves drawing in two places 50
    // pixels apart. The last point has to stay white, so something drawn there by a refused link
    // would fail the test.
    const QImage ours = drawOurs(d.get(), QSize(100, 100));
    EXPECT_TRUE(near(at(ours, 20, 20), QColor(0x40, 0x40, 0x40)));
    EXPECT_TRUE(near(at(ours, 70, 20), QColor(0x40, 0x40, 0x40)));
    EXPECT_TRUE(near(at(ours, 25, 75), QColor(255, 165, 0)));
    EXPECT_TRUE(near(at(ours, 65, 75), Qt::white));
}

// ---- Structure and dispatch ---------------------------------------------------------------------------------

TEST(QSvgParser, ARootThatIsNotPlainSvgGivesNoDocument)
{
    // The prefixed root carries the right namespace and is refused all the same, so the prefix
    // alone is enough to lose the document. The last three inputs hold no root element at all.
    for (const char* text : {"<SVG/>", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"/>", "<html/>", "", "   ",
                             "<?xml version=\"1.0\"?>"}) {
        EXPECT_EQ(load(text), nullptr) << text;
    }
    // The counterpart to the loop: a bare root without namespace or size is accepted, so the nulls
    // above do not come from a load that refuses everything.
    EXPECT_NE(load("<svg/>"), nullptr);
}

TEST(QSvgParser, UnknownElementsAreTransparentToTheShapesInsideThem)
{
    LogCapture log;
    Document d = load(wrap("<blink>text<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"red\"/></blink>"
                           "<a><rect width=\"5\" height=\"5\"/></a>"));
    ASSERT_NE(d, nullptr);
    // Both rectangles sit directly in the document: neither blink nor a leaves a node of its own
    // in between. The loose word "text" is dropped too, and the empty log shows that none of this
    // warns.
    ASSERT_EQ(d->renderers().size(), 2);
    EXPECT_EQ(d->renderers().at(0)->type(), QSvgNode::RectType);
    EXPECT_EQ(log.messages().size(), 0);
}

TEST(QSvgParser, MisplacedChildrenAreDroppedWithOneLine)
{
    LogCapture log;
    Document d =
        load(wrap("<g><tspan>x</tspan></g><text><rect width=\"1\" height=\"1\"/>hi<tspan>there</tspan></text>"));
    ASSERT_NE(d, nullptr);
    // This line comes from the tspan inside the g, the next one from the rect inside the text. The
    // two misplacements have separate messages, hence one count for each.
    EXPECT_EQ(log.count("Could not add child element to parent element because the types are incorrect."), 1);
    EXPECT_EQ(log.count("'text' or 'textArea' element contains invalid element type."), 1);
    // Index 1, because the group stays in the document at index 0 although its child was dropped.
    // The type is asserted before the first use of the cast pointer.
    auto* text = static_cast<QSvgText*>(d->renderers().at(1));
    ASSERT_EQ(text->type(), QSvgNode::TextType);
    EXPECT_EQ(text->tspans().size(), 2); // the plain text and the span
}

TEST(QSvgParser, ALentReaderStopsAtTheFirstClosingSvg)
{
    // The inner closing tag ends the parse, so the second rect is not read. The reader belongs to
    // the caller, who can go on from that place; atEnd() being false shows that input is left.
    QXmlStreamReader reader(wrap("<svg><rect width=\"1\" height=\"1\"/></svg><rect width=\"2\" height=\"2\"/>"));
    Document d(QSvgTinyDocument::load(&reader));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->renderers().size(), 1); // the nested svg only
    EXPECT_FALSE(reader.atEnd());
}

TEST(QSvgParser, XmlSpaceReachesTextAndWarnsOnUnknownValues)
{
    LogCapture log;
    // The first text has no xml:space of its own and must take "preserve" from its group. The
    // second has an unknown value, which falls back to Default and is the one that warns.
    Document d = load(wrap("<g xml:space=\"preserve\"><text>a</text></g><text xml:space=\"odd\">b</text>"));
    ASSERT_NE(d, nullptr);
    auto* group = static_cast<QSvgStructureNode*>(d->renderers().at(0));
    EXPECT_EQ(static_cast<QSvgText*>(group->renderers().at(0))->whitespaceMode(), QSvgText::Preserve);
    EXPECT_EQ(static_cast<QSvgText*>(d->renderers().at(1))->whitespaceMode(), QSvgText::Default);
    EXPECT_EQ(log.count("is an invalid value for attribute xml:space"), 1);
}

// ---- Sizes and builders -------------------------------------------------------------------------------------

TEST(QSvgParser, DocumentSizesConvertInchesAndScaleThePointViewBox)
{
    // An inch counts as 90 units here: 10in gives 900 and 5in gives 450. Without a viewBox
    // attribute the box takes the converted size.
    Document inches = load("<svg width=\"10in\" height=\"5in\"/>");
    EXPECT_EQ(inches->size(), QSize(900, 450));
    EXPECT_EQ(inches->viewBox(), QRectF(0, 0, 900, 450));
    // Points leave the size at 100 by 50 but enlarge the view box by 1.25, to 125 by 62.5, so size
    // and view box differ although neither was given a viewBox.
    Document points = load("<svg width=\"100pt\" height=\"50pt\"/>");
    EXPECT_EQ(points->size(), QSize(100, 50));
    EXPECT_EQ(points->viewBox(), QRectF(0, 0, 125, 62.5));
    // Three numbers do not make a view box: the attribute is passed over and the box falls back to
    // the origin with the width and height, 10 by 20.
    Document box = load("<svg width=\"10\" height=\"20\" viewBox=\"1 2 3\"/>");
    EXPECT_EQ(box->viewBox(), QRectF(0, 0, 10, 20));
}

TEST(QSvgParser, RectCornersArePercentagesOfTheHalfSides)
{
    // A missing radius takes the value of the given one. First rect: rx 30 of the half width 50 is
    // 60, and the same 30 of the half height 10 is 300, which is not clamped at this stage. Second
    // rect: 10 of 50 is 20, and 10 of 25 is 40. The third has half sides of 0, and only its
    // presence is checked.
    Document d = load(wrap("<rect width=\"100\" height=\"20\" rx=\"30\"/><rect width=\"100\" height=\"50\" ry=\"10\"/>"
                           "<rect width=\"0\" height=\"0\" rx=\"5\"/>"));
    ASSERT_EQ(d->renderers().size(), 3);
    auto* first = static_cast<QSvgRect*>(d->renderers().at(0));
    auto* second = static_cast<QSvgRect*>(d->renderers().at(1));
    EXPECT_EQ(first->rx(), 60);
    EXPECT_EQ(first->ry(), 300);
    EXPECT_EQ(second->rx(), 20);
    EXPECT_EQ(second->ry(), 40);
}

TEST(QSvgParser, GradientStopsAlwaysRiseAndClamp)
{
    // A stop that does not lie above its predecessor is moved to just above it. The offsets 0.5,
    // 0.5, 0.2 and 150% therefore become 0.5, 0.5 plus one step, 0.5 plus two steps, and 1.0 after
    // clamping. All four stops survive, in the order they were written.
    Document d = load(wrap("<defs><linearGradient id=\"g\" x2=\"50%\"><stop offset=\"0.5\"/><stop offset=\"0.5\" "
                           "stop-color=\"red\"/><stop offset=\"0.2\"/><stop offset=\"150%\"/></linearGradient>"
                           "<radialGradient id=\"r\" cx=\"50%\"><stop offset=\"abc\" stop-color=\"inherit\"/>"
                           "</radialGradient></defs>"));
    auto* g = static_cast<QSvgGradientStyle*>(d->namedStyle("g"));
    ASSERT_NE(g, nullptr);
    const QGradientStops stops = g->qgradient()->stops();
    ASSERT_EQ(stops.size(), 4);
    EXPECT_DOUBLE_EQ(stops.at(0).first, 0.5);
    EXPECT_EQ(stops.at(0).second, QColor(Qt::black));
    EXPECT_DOUBLE_EQ(stops.at(1).first, 0.5 + 1.1920928955078125e-07);
    EXPECT_EQ(stops.at(1).second, QColor(Qt::red));
    EXPECT_DOUBLE_EQ(stops.at(2).first, 0.5 + 2 * 1.1920928955078125e-07);
    EXPECT_DOUBLE_EQ(stops.at(3).first, 1.0);
    // The percentage of x2 becomes a fraction, 0.5, whereas the radial centre below keeps its 50%
    // as the number 50. The two conversions differ, so a shared helper would break one of these
    // checks.
    EXPECT_DOUBLE_EQ(static_cast<QLinearGradient*>(g->qgradient())->finalStop().x(), 0.5);
    auto* r = static_cast<QSvgGradientStyle*>(d->namedStyle("r"));
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(static_cast<QRadialGradient*>(r->qgradient())->center().x(), 50);
    // An offset that is not a number reads as 0, and "inherit" leaves the stop with an invalid
    // colour, not with black.
    EXPECT_DOUBLE_EQ(r->qgradient()->stops().at(0).first, 0);
    EXPECT_FALSE(r->qgradient()->stops().at(0).second.isValid());
}

TEST(QSvgParser, AnimationsReportTheirEndInMilliseconds)
{
    // The expected end is begin plus duration. A number without a unit counts as milliseconds, so
    // 500ms and a bare 2 give 502, while 1s and 2s give 3000.
    const struct
    {
        const char* body;
        int end;
    } cases[] = {
        {"<animateTransform type=\"rotate\" from=\"0\" to=\"360\" begin=\"1s\" dur=\"2s\"/>", 3000},
        {"<animateTransform type=\"rotate\" from=\"0\" to=\"360\" begin=\"500ms\" dur=\"2\"/>", 502},
        {"<animateColor attributeName=\"fill\" from=\"red\" to=\"blue\" begin=\"2s\" dur=\"500ms\"/>", 2500},
        {"<animateColor attributeName=\"fill\" values=\"\"/>", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        Document d = load(wrap(QByteArray("<rect width=\"9\" height=\"9\">") + c.body + "</rect>"));
        ASSERT_NE(d, nullptr) << c.body;
        EXPECT_EQ(d->animationDuration(), c.end) << c.body;
        // A node counts as animated as soon as it has an animation, even one with an empty list of
        // values that ends at 0. Among these cases only the empty body is not animated.
        EXPECT_EQ(d->animated(), *c.body != '\0') << c.body;
        // The image is ignored; this only runs the animation through a drawing, including the one
        // without values.
        drawOurs(d.get(), QSize(10, 10));
    }
    LogCapture log;
    // An unknown type is reported once, and the rect is left without an animation.
    Document bad = load(wrap("<rect><animateTransform type=\"spin\" from=\"0\" to=\"1\"/></rect>"));
    EXPECT_EQ(log.count("Problem parsing animateTransform"), 1);
    EXPECT_FALSE(bad->animated());
}

// ---- Presentation attributes and style sheets ---------------------------------------------------------------

TEST(QSvgParser, AnAttributeWinsOverTheStyleAttributeWhichWinsOverStyleSheets)
{
    // The type of the style element matches in capitals as well. The first rect has all three
    // sources and the attribute wins; the second lacks the attribute, so its style wins; the third
    // has just the sheet. The style element is no renderer, so the indexes count the rects alone.
    Document d = load(wrap("<style type=\"TEXT/CSS\">rect { fill: green } .c { fill-opacity: 0.5 }</style>"
                           "<rect fill=\"red\" style=\"fill: blue\" width=\"10\" height=\"10\"/>"
                           "<rect style=\"fill: blue;stroke-width:3 ;bogus stroke:red\" width=\"10\" height=\"10\"/>"
                           "<rect width=\"10\" height=\"10\"/>"
                           "<rect class=\"c\" fill-opacity=\"0.25\" width=\"10\" height=\"10\"/>"));
    ASSERT_EQ(d->renderers().size(), 4);
    auto fillOf = [&](int i) { return own<QSvgFillStyle>(d->renderers().at(i), QSvgStyleProperty::Fill); };
    EXPECT_EQ(fillOf(0)->qbrush().color(), QColor(Qt::red));
    EXPECT_EQ(fillOf(1)->qbrush().color(), QColor(Qt::blue));
    // The blank between 3 and the semicolon does not spoil the number, and the malformed
    // declaration after it does not undo the width.
    EXPECT_EQ(own<QSvgStrokeStyle>(d->renderers().at(1), QSvgStyleProperty::Stroke)->qpen().widthF(), 3);
    // The CSS name green is (0, 128, 0), whereas Qt::green is (0, 255, 0), hence the numbers.
    EXPECT_EQ(fillOf(2)->qbrush().color(), QColor(0, 128, 0));
    // The element's own fill-opacity replaces the whole fill the sheet gave: no paint of its own.
    EXPECT_FALSE(fillOf(3)->isFillSet());
    EXPECT_DOUBLE_EQ(fillOf(3)->fillOpacity(), 0.25);
}

TEST(QSvgParser, PresentationAttributesFollowTheirTables)
{
    Document d = load(wrap("<g color=\"blue\"><rect fill=\"currentColor\" stroke-width=\"2mm\" "
                           "stroke-dasharray=\"5\" transform=\"translate(0,0)\" opacity=\"1.5\" "
                           "font-size=\"lumpy\" font-weight=\"bolder\" width=\"1\" height=\"1\"/>"
                           "<rect opacity=\"50%\" fill=\"url( #nowhere )\" width=\"1\" height=\"1\"/></g>"));
    auto* group = static_cast<QSvgStructureNode*>(d->renderers().at(0));
    QSvgNode* first = group->renderers().at(0);
    EXPECT_EQ(own<QSvgFillStyle>(first, QSvgStyleProperty::Fill)->qbrush().color(), QColor(Qt::blue));
    auto* stroke = own<QSvgStrokeStyle>(first, QSvgStyleProperty::Stroke);
    // The unit is dropped without conversion: 2mm gives a width of 2.
    EXPECT_DOUBLE_EQ(stroke->qpen().widthF(), 2);
    EXPECT_EQ(stroke->qpen().dashPattern(), (QVector<qreal> {2.5, 2.5})); // 5, 5 in units of the width
    // A translation by zero is the identity and leaves no transform property on the node.
    EXPECT_EQ(ownProperty(first, QSvgStyleProperty::Transform), nullptr);
    // Numbers above 1 are clamped to 1, but the percentage on the second rect is not read as a
    // number and gives no opacity property at all.
    EXPECT_DOUBLE_EQ(own<QSvgOpacityStyle>(first, QSvgStyleProperty::Opacity)->opacity(), 1.0);
    auto* font = own<QSvgFontStyle>(first, QSvgStyleProperty::Font);
    // A size that cannot be read is stored as 0. The weight below it is no absolute weight: 1
    // stands for one step bolder than the inherited one and is resolved when the style is applied.
    EXPECT_DOUBLE_EQ(font->pointSize(), 0);
    EXPECT_EQ(font->weight(), 1);
    QSvgNode* second = group->renderers().at(1);
    EXPECT_EQ(ownProperty(second, QSvgStyleProperty::Opacity), nullptr);
    // The blank before ")" belongs to the id, which is never found: the fill paints nothing.
    EXPECT_EQ(own<QSvgFillStyle>(second, QSvgStyleProperty::Fill)->qbrush().style(), Qt::NoBrush);
}

TEST(QSvgParser, APaintDefinedLaterIsBoundAfterTheParseAndAMissingOneWarns)
{
    LogCapture log;
    Document d = load(fixture("gradients.svg"));
    ASSERT_NE(d, nullptr);
    auto* stroke = own<QSvgStrokeStyle>(d->renderers().at(3), QSvgStyleProperty::Stroke);
    EXPECT_NE(stroke->style(), nullptr);
    // Counted before the second load, because the same capture goes on to collect the warning of
    // the missing paint.
    EXPECT_EQ(log.count("Could not resolve property"), 0);

    Document missing = load(wrap("<rect fill=\"url(#gone)\" width=\"10\" height=\"10\"/>"));
    EXPECT_EQ(log.count("Could not resolve property : gone"), 1);
    const QImage image = drawOurs(missing.get(), QSize(100, 100));
    // An unresolved paint draws nothing; it does not fall back to the default black fill.
    EXPECT_TRUE(inkBounds(image).isNull());
}

TEST(QSvgParser, VisibilityIsInheritedAndShowingAChildShowsItsGroup)
{
    Document d = load(wrap("<g visibility=\"hidden\"><rect width=\"1\" height=\"1\"/>"
                           "<rect visibility=\"visible\" width=\"1\" height=\"1\"/></g>"));
    auto* group = static_cast<QSvgStructureNode*>(d->renderers().at(0));
    // The first child keeps the hidden state it inherited even though its group ends up visible.
    // Showing the second child changes the group, not the siblings.
    EXPECT_FALSE(group->renderers().at(0)->isVisible());
    EXPECT_TRUE(group->renderers().at(1)->isVisible());
    EXPECT_TRUE(group->isVisible());
}

TEST(QSvgParser, StyleSheetSelectorsSeeNamesIdsClassesAndSiblings)
{
    // The element name in the sheet is in capitals and must still match rect. The use points at an
    // id that does not exist, and the tspan rule has no element to match.
    Document d = load(wrap("<style type=\"text/css\">RECT { fill: #010101 }"
                           "use { opacity: 0.5 } g > circle + circle { fill: url(#p) } tspan { fill: none }</style>"
                           "<defs><solidColor id=\"p\" solid-color=\"#020202\"/></defs>"
                           "<rect width=\"1\" height=\"1\"/><use xlink:href=\"#p0\"/>"
                           "<g><circle id=\"c1\" r=\"1\"/><circle r=\"1\"/><circle r=\"1\"/></g>"));
    ASSERT_NE(d, nullptr);
    // Index 1, since the defs element takes index 0. The group below is fetched with last(), so it
    // is found whether or not the use with the missing target left a node.
    QSvgNode* rect = d->renderers().at(1);
    ASSERT_EQ(rect->type(), QSvgNode::RectType);
    ASSERT_NE(ownProperty(rect, QSvgStyleProperty::Fill), nullptr);
    EXPECT_EQ(own<QSvgFillStyle>(rect, QSvgStyleProperty::Fill)->qbrush().color(), QColor(1, 1, 1));
    auto* group = static_cast<QSvgStructureNode*>(d->renderers().last());
    ASSERT_EQ(group->renderers().size(), 3);
    // The first circle has no circle before it; the second and third do.
    EXPECT_EQ(ownProperty(group->renderers().at(0), QSvgStyleProperty::Fill), nullptr);
    auto* second = own<QSvgFillStyle>(group->renderers().at(1), QSvgStyleProperty::Fill);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->style(), nullptr); // the URI reached the style parser as url(...)
}

TEST(QSvgParser, StyleAttributesAndCoreAttributesSplitAsWritten)
{
    QSvgHandler handler(QByteArray("<svg/>"));
    QVector<QSvgCssAttribute> pairs;
    // Blanks before a value are dropped but those after it are kept, hence "red " with its blank.
    // The word without a colon gives no pair, and neither does the opacity that follows it without
    // a closing semicolon.
    handler.parseCSStoXMLAttrs("fill: red ;stroke:blue; broken; opacity: 1", &pairs);
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs.at(0).name, QString("fill"));
    EXPECT_EQ(pairs.at(0).value, QString("red "));
    EXPECT_EQ(pairs.at(1).value, QString("blue"));
    // The test frees the document by hand because it used the handler directly, without a Document
    // around the result.
    delete handler.document();

    // The xml:id serves as the id when there is no plain id, and loses to the plain one on the
    // second rect. Languages are split at the comma with their blanks kept, so the second is "
    // fr"; the empty entries of the feature list are skipped.
    Document d = load(wrap("<rect xml:id=\"x\" systemLanguage=\"en, fr\" requiredFeatures=\",,a\" width=\"1\" "
                           "height=\"1\"/><rect id=\"i\" xml:id=\"x2\" width=\"1\" height=\"1\"/>"));
    QSvgNode* first = d->renderers().at(0);
    EXPECT_EQ(first->nodeId(), QString("x"));
    EXPECT_EQ(first->requiredLanguages(), (QStringList {"en", " fr"}));
    EXPECT_EQ(first->requiredFeatures(), QStringList {"a"});
    EXPECT_EQ(d->renderers().at(1)->nodeId(), QString("i"));
}

// ---- Bad input ---------------------------------------------------------------------------------------------

TEST(QSvgParser, BadInputGivesAPartialOrEmptyDocumentNeverACrash)
{
    // The inputs cover truncated markup, numbers out of range or not numbers, elements outside
    // their proper parent, a gradient that links to itself, duplicate ids, broken style sheets,
    // empty value lists and images that cannot be loaded.
    const char* const inputs[] = {
        "<svg><rect width=\"10\" height=",
        "<svg><g><rect/></svg>",
        "<svg><path d=\"M 1e999 NaN L -- 5 Q\"/><path d=\"A 0 0 0 1 1 5 5 Z z z\"/></svg>",
        "<svg><rect fill=\"rgb(1e400, -1e400, 5)\" width=\"1e999\" height=\"-1e999\" rx=\"1e999\"/></svg>",
        "<svg width=\"1e999in\" height=\"-5\" viewBox=\"a b c d\"><circle r=\"1e308\"/></svg>",
        "<svg><text><tspan><tspan>deep</tspan></tspan></text><tbreak/><textArea><tbreak/></textArea></svg>",
        "<svg><linearGradient id=\"a\" xlink:href=\"#a\"><stop/></linearGradient>"
        "<rect fill=\"url(#a)\" width=\"5\" height=\"5\"/></svg>",
        "<svg><style type=\"text/css\">{{{ rect { fill: ; } ::: @media</style><rect width=\"3\" height=\"3\"/></svg>",
        "<svg><font><glyph d=\"M0 0 L 1 1\"/></font><stop/><glyph/></svg>",
        "<svg><animateTransform type=\"scale\" values=\";;;\"/><animateColor values=\";\"/></svg>",
        "<svg><linearGradient id=\"a\"/><rect fill=\"url(#a)\" stroke=\"url(#a)\" width=\"5\" height=\"5\"/>"
        "<linearGradient id=\"a\"/><radialGradient/></svg>",
        "<svg><image xlink:href=\"data:nothing\"/><image xlink:href=\"/no/such/file.png\"/></svg>",
    };
    // Nothing is expected of the result: a null document is as good as a partial one. The test
    // passes when loading and drawing both return.
    for (const char* input : inputs) {
        LogCapture log;
        Document d = load(input);
        if (d)
            drawOurs(d.get(), QSize(20, 20));
    }
}

TEST(QSvgParser, DeepNestingIsCutWithOneLine)
{
    // With 5000 open groups, code that recursed once per level without a limit could run out of
    // stack, in the parse or later in the drawing. The excess must be reported once, not once per
    // group.
    QByteArray svg = "<svg>";
    for (int i = 0; i < 5000; ++i)
        svg += "<g>";
    svg += "<rect width=\"1\" height=\"1\"/>";
    for (int i = 0; i < 5000; ++i)
        svg += "</g>";
    svg += "</svg>";
    LogCapture log;
    Document d = load(svg);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(log.count("nested deeper than"), 1);
    drawOurs(d.get(), QSize(10, 10));
}

TEST(QSvgParser, SavedFuzzInputsLoadWithoutFault)
{
    // The macro declares inputs; the second member of each entry holds the bytes to load. As
    // above, a null document is accepted and the drawing is there to exercise what was built.
    ZORVANE_SAVED_INPUTS(inputs, "svg_parser");
    for (const auto& input : inputs) {
        LogCapture log;
        Document d = load(input.second);
        if (d) {
            (void)d->size();
            drawOurs(d.get(), QSize(16, 16));
        }
    }
}

} // namespace QSvgParserTest_cpp
