// The small SVG reader's styles: presentation attributes, the lookup through
// ancestors and shared styles, CSS declarations and style sheets, and the pen
// and brush a style gives the painter.
#include "svg/small/Svg.h"
#include "svg/small/SvgDocNode.h"
#include "svg/small/SvgNode.h"
#include "svg/small/SvgStyle.h"
#include "svg/small/SvgStyleCollection.h"
#include "tests/common/LogCapture.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace SmallSvgStyleTest_cpp {

using namespace Pellor;

/** A document read from SVG text written to a scratch file. */
class Document
{
public:
    // The scratch folder is a local, so it and the file are deleted when the constructor returns.
    // The document must therefore have read what it needs by the end of load(), since the queries
    // and drawing in the tests run after the file is gone.
    explicit Document(const QByteArray& text)
    {
        // An unset variable reads as an empty string, which selects the system's temporary folder
        // instead.
        QString base = QString::fromLocal8Bit(qgetenv("ZORVANE_TEST_TMP"));
        if (base.isEmpty())
            base = QDir::tempPath();
        // QTemporaryDir creates just the last folder of its path, so the base has to exist first.
        // Calling mkpath on a folder that is already there does no harm.
        QDir().mkpath(base);
        // Qt replaces the six X characters with random ones, which keeps documents made side by
        // side, or by parallel test runs, out of each other's folders.
        QTemporaryDir folder(base + QStringLiteral("/smallsvgstyleXXXXXX"));
        QFile file(folder.filePath(QStringLiteral("style.svg")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing flushes the buffered text to disk. The reader opens the file by name, so without
        // this it could see an empty or partial document.
        file.close();
        EXPECT_TRUE(svg.load(file.fileName()));
    }

    SvgNode* node(const char* id) const
    {
        SvgNode* found = svg.nodeById(QLatin1String(id));
        EXPECT_NE(found, nullptr) << id;
        return found;
    }
    // The false asks for the full lookup, with the class, tag and default styles included. Passing
    // true answers as if for a descendant, where own values alone count.
    QBrush fill(const char* id) const { return node(id)->style()->attribute<QBrush>(SvgStyle::Fill, false); }
    // When the lookup finds no stroke the result is a default QColor, so a test can recognise an
    // unset stroke by isValid() being false.
    QColor stroke(const char* id) const { return node(id)->style()->attribute<QColor>(SvgStyle::Stroke, false); }
    SvgStyleCollection* styles() const { return svg.styleCollection(); }

    /** The document drawn onto a white image of the size. */
    QImage draw(const QSize& size)
    {
        // The target size equals the image size, so a viewBox with the same numbers maps one user
        // unit to one pixel.
        return SvgTest::paint(size, [&](QPainter* painter) { svg.render(painter, QSizeF(size)); });
    }

    Svg svg;
};

/** The pen and brush a style gives a painter. */
struct Painted
{
    // Both members are values, not references, so they remain usable after the painter and its
    // image are gone.
    QPen pen;
    QBrush brush;
};

Painted applied(const SvgStyle& style)
{
    // QPainter keeps a pen and brush only while it is active on a device. One pixel is enough for
    // that, because the state is read back and nothing is drawn.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    style.apply(&painter);
    return {painter.pen(), painter.brush()};
}

const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
// In SVG colour names full green is called lime; the name green means the darker (0, 128, 0).
const QColor lime(0, 255, 0);

TEST(SmallSvgStyle, SharedStylesStartWithTheDefaults)
{
    SvgStyleCollection styles;
    const SvgStyle* defaults = styles.defaultStyle();
    // Stroke and fill have no default value at all. A shape without paint of its own, from an
    // ancestor or from a class or tag style therefore ends with no pen and no brush.
    EXPECT_FALSE(defaults->ownAttribute(SvgStyle::Stroke).isValid());
    EXPECT_FALSE(defaults->ownAttribute(SvgStyle::Fill).isValid());
    EXPECT_EQ(defaults->ownAttribute(SvgStyle::StrokeWidth).userType(), int(QMetaType::Float));
    EXPECT_EQ(defaults->attribute<float>(SvgStyle::StrokeWidth, false), 1.0f);
    EXPECT_EQ(defaults->attribute<int>(SvgStyle::StrokeLineCap, false), int(Qt::FlatCap));
    EXPECT_EQ(defaults->attribute<int>(SvgStyle::StrokeLineJoin, false), int(Qt::BevelJoin));
    EXPECT_EQ(defaults->attribute<float>(SvgStyle::StrokeOpacity, false), 1.0f);
    EXPECT_EQ(defaults->attribute<float>(SvgStyle::FillOpacity, false), 1.0f);
    // The shared default is odd-even, yet elements read from a document do not fall back to it,
    // because each gets a winding rule of its own, as the attribute cases below check.
    EXPECT_EQ(defaults->attribute<int>(SvgStyle::FillRule, false), int(Qt::OddEvenFill));
    // The loop relies on the tag types running from 0 without gaps and on Text being the last of
    // them. A type added after Text would escape the check.
    for (int type = 0; type <= SvgNode::Text; ++type) {
        const QBrush fill = styles.tagStyle(SvgNode::TagType(type))->attribute<QBrush>(SvgStyle::Fill, false);
        // Circles and ellipses are the two tag styles that begin with a fill. This is why they
        // show up in a drawing without any styling while rectangles and paths do not.
        const bool black = type == SvgNode::Circle || type == SvgNode::Ellipse;
        EXPECT_EQ(fill, black ? QBrush(Qt::black, Qt::SolidPattern) : QBrush()) << type;
    }
    EXPECT_EQ(styles.classStyle(QString()), nullptr);
    // Asking for a class style creates it on first use and returns the same object afterwards, so
    // elements and sheets that name a class share one style. The id and gradient lookups below
    // create nothing and answer null for an unknown name.
    EXPECT_EQ(styles.classStyle(QStringLiteral("x")), styles.classStyle(QStringLiteral("x")));
    EXPECT_EQ(styles.idStyle(QStringLiteral("x")), nullptr);
    EXPECT_EQ(styles.gradientFromId(QStringLiteral("x")), nullptr);
}

TEST(SmallSvgStyle, PresentationAttributesFollowTheValueRules)
{
    const struct
    {
        const char* attributes;
        SvgStyle::Attribute attribute;
        // An empty variant means that the attribute was not set, which is different from being set
        // to a neutral value. An unreadable width is stored as 0, for instance, while an
        // unreadable opacity stays unset and leaves the lookup free to find one elsewhere. A fill
        // that refers to a gradient the document does not define is left unset too.
        QVariant expected;
    } cases[] = {
        {"stroke='#00ff00'", SvgStyle::Stroke, QColor(lime)},
        {"stroke='blue'", SvgStyle::Stroke, QColor(blue)},
        {"stroke='none'", SvgStyle::Stroke, QVariant()},
        {"stroke='nonsense'", SvgStyle::Stroke, QVariant()},
        {"stroke=''", SvgStyle::Stroke, QVariant()},
        {"stroke-width='2.5'", SvgStyle::StrokeWidth, QVariant::fromValue(2.5f)},
        {"stroke-width='3px'", SvgStyle::StrokeWidth, QVariant::fromValue(3.0f)},
        {"stroke-width='wide'", SvgStyle::StrokeWidth, QVariant::fromValue(0.0f)},
        {"stroke-linecap='round'", SvgStyle::StrokeLineCap, int(Qt::RoundCap)},
        {"stroke-linecap='square'", SvgStyle::StrokeLineCap, int(Qt::SquareCap)},
        {"stroke-linecap='butt'", SvgStyle::StrokeLineCap, int(Qt::FlatCap)},
        {"stroke-linecap='Round'", SvgStyle::StrokeLineCap, QVariant()},
        {"stroke-linejoin='miter'", SvgStyle::StrokeLineJoin, int(Qt::SvgMiterJoin)},
        {"stroke-linejoin='round'", SvgStyle::StrokeLineJoin, int(Qt::RoundJoin)},
        {"stroke-linejoin='bevel'", SvgStyle::StrokeLineJoin, int(Qt::BevelJoin)},
        {"stroke-linejoin='arcs'", SvgStyle::StrokeLineJoin, QVariant()},
        {"stroke-opacity='0.25'", SvgStyle::StrokeOpacity, QVariant::fromValue(0.25f)},
        {"stroke-opacity='abc'", SvgStyle::StrokeOpacity, QVariant()},
        {"stroke-opacity='nan'", SvgStyle::StrokeOpacity, QVariant()},
        {"fill='#ff0000'", SvgStyle::Fill, QBrush(red, Qt::SolidPattern)},
        {"fill='none'", SvgStyle::Fill, QVariant()},
        {"fill='url(#gradient)'", SvgStyle::Fill, QVariant()},
        {"fill='#ff00'", SvgStyle::Fill, QVariant()},
        {"fill-opacity='0.5'", SvgStyle::FillOpacity, QVariant::fromValue(0.5f)},
        {"fill-opacity='half'", SvgStyle::FillOpacity, QVariant()},
        {"fill-rule='evenodd'", SvgStyle::FillRule, int(Qt::OddEvenFill)},
        {"fill-rule='nonzero'", SvgStyle::FillRule, int(Qt::WindingFill)},
        // Every element has a fill rule of its own.
        {"", SvgStyle::FillRule, int(Qt::WindingFill)},
        // The style attribute is not read.
        {"style='fill:#ff0000'", SvgStyle::Fill, QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        Document document(QByteArray("<svg><g id='n' ") + c.attributes + "/></svg>");
        // Reading the own attribute bypasses ancestors and shared styles, so the case sees the
        // result of parsing alone. With the full lookup, a default such as the width of 1 would
        // hide an attribute that was never stored.
        EXPECT_EQ(document.node("n")->style()->ownAttribute(c.attribute), c.expected);
    }
}

TEST(SmallSvgStyle, LookupTakesOwnThenAncestorsThenClassTagAndDefault)
{
    // The colours are chosen so that each source gives a different answer. For the fill of r, the
    // node and inner have none, outer has blue and .warm has red, so blue shows that the walk
    // through the ancestors comes before the class style.
    Document document("<svg><style>.warm {fill:#ff0000; stroke:#ff0000} rect {stroke:#0000ff; stroke-width:4}"
                      " g {stroke-opacity:0.5}</style>"
                      "<g id='outer' class='cold' fill='#0000ff'>"
                      "  <g id='inner'><rect id='r' class='warm'/><rect id='own' class='warm' fill='#00ff00'/></g>"
                      "</g>"
                      "<rect id='plain' class='warm'/><rect id='bare'/></svg>");
    // An ancestor's own attribute wins over the node's class style...
    EXPECT_EQ(document.fill("r"), QBrush(blue));
    // The search begins at the node itself: lime on the node beats both the blue of outer and the
    // red of .warm.
    EXPECT_EQ(document.fill("own"), QBrush(lime));
    // ...but not its class and tag styles.
    EXPECT_EQ(document.stroke("r"), red);
    // The 0.5 belongs to the tag style of g. It is not handed down to the rectangle inside, which
    // therefore ends at the default of 1.
    EXPECT_EQ(document.node("r")->style()->attribute<float>(SvgStyle::StrokeOpacity, false), 1.0f);
    // The class style .warm sets no width, so the lookup moves on to the tag style of rect and
    // finds 4. A class style hides the tag style attribute by attribute, not as a whole.
    EXPECT_EQ(document.node("r")->style()->attribute<float>(SvgStyle::StrokeWidth, false), 4.0f);
    EXPECT_EQ(document.fill("plain"), QBrush(red));
    EXPECT_EQ(document.stroke("bare"), blue);
    // Nothing on the path sets a fill here: the node has no class, its tag style gives only stroke
    // and width, and there is no default fill.
    EXPECT_EQ(document.fill("bare").style(), Qt::NoBrush);
    // Asked for itself, the group does use its tag style, in contrast to the same value being
    // withheld from r.
    EXPECT_EQ(document.node("outer")->style()->attribute<float>(SvgStyle::StrokeOpacity, false), 0.5f);
    // On behalf of a descendant only own values count.
    EXPECT_FALSE(document.node("inner")->style()->_attribute(SvgStyle::Stroke, true).isValid());
    // Own values still travel through several levels: inner has no fill, so the answer comes from
    // the attribute on outer.
    EXPECT_EQ(document.node("inner")->style()->attribute<QBrush>(SvgStyle::Fill, true), QBrush(blue));
}

TEST(SmallSvgStyle, CssDeclarationListsApplyUntilTheirFirstFault)
{
    const struct
    {
        const char* css;
        // False means that a declaration could not be split into a name and a value, or that the
        // text held a CSS comment. Unknown properties and unusable values are passed over and
        // still give true.
        bool answer;
        // The fill expected afterwards. Blue means the seeded value survived, and an empty variant
        // means it was removed, which is what none does.
        QVariant fill;
        QVariant stroke;
    } cases[] = {
        {"fill: none; stroke:#00ff00", true, QVariant(), QColor(lime)},
        {"fill red; stroke:blue", false, QBrush(blue), QVariant()},
        {"stroke:blue; fill red", false, QBrush(blue), QColor(blue)},
        {"  fill : #ff0000 ;", true, QBrush(red), QVariant()},
        {"fill:#ff0000;fill:#00ff00", true, QBrush(lime), QVariant()},
        {"fill:", true, QBrush(blue), QVariant()},
        {"", true, QBrush(blue), QVariant()},
        {"colour:red;stroke:red", true, QBrush(blue), QColor(red)},
        {"fill:#ff0000 !important", true, QBrush(blue), QVariant()},
        {"/* x */ fill:#ff0000", false, QBrush(blue), QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        SvgStyle style;
        // The seed makes three outcomes distinguishable: a fill that was replaced, one that was
        // cleared, and one that was never touched. In "stroke:blue; fill red" the stroke is kept
        // because it precedes the fault, while in "fill red; stroke:blue" it is never reached.
        style.setAttribute(SvgStyle::Fill, QBrush(blue));
        EXPECT_EQ(style.fromCss(QString::fromUtf8(c.css), nullptr), c.answer);
        EXPECT_EQ(style.ownAttribute(SvgStyle::Fill), c.fill);
        EXPECT_EQ(style.ownAttribute(SvgStyle::Stroke), c.stroke);
    }
}

TEST(SmallSvgStyle, ApplyGivesWholePixelPensAndOpacities)
{
    const struct
    {
        const char* attributes;
        Qt::PenStyle penStyle;
        // Widths lose their fraction and are held between 0 and 32767, so 1.5 becomes 1, 0.5 and
        // -3 become 0, and 1e30 becomes 32767.
        int width;
        // For a plain stroke colour the opacity replaces the colour's own alpha. The colour
        // #80ff0000 with opacity 0.5 gives 0.5 * 255, rounded to 128, where multiplying the two
        // would give 64. Opacities beyond the range end at its limits, so 7 gives 255.
        int strokeAlpha;
        Qt::BrushStyle brushStyle;
        int fillAlpha;
    } cases[] = {
        {"", Qt::NoPen, 1, 255, Qt::NoBrush, 255},
        {"stroke='#ff0000' stroke-width='1.5'", Qt::SolidLine, 1, 255, Qt::NoBrush, 255},
        {"stroke='#ff0000' stroke-width='0.5'", Qt::SolidLine, 0, 255, Qt::NoBrush, 255},
        {"stroke='#ff0000' stroke-width='-3'", Qt::SolidLine, 0, 255, Qt::NoBrush, 255},
        {"stroke='#ff0000' stroke-width='1e30'", Qt::SolidLine, 32767, 255, Qt::NoBrush, 255},
        {"stroke='#80ff0000' stroke-opacity='0.5'", Qt::SolidLine, 1, 128, Qt::NoBrush, 255},
        {"stroke='#ff0000' stroke-opacity='7'", Qt::SolidLine, 1, 255, Qt::NoBrush, 255},
        {"fill='#ff0000' fill-opacity='0.5'", Qt::NoPen, 1, 255, Qt::SolidPattern, 128},
        {"fill='#ff0000' fill-opacity='-1'", Qt::NoPen, 1, 255, Qt::SolidPattern, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        Document document(QByteArray("<svg><rect id='n' ") + c.attributes + "/></svg>");
        const Painted painted = applied(*document.node("n")->style());
        EXPECT_EQ(painted.pen.style(), c.penStyle);
        EXPECT_EQ(painted.pen.width(), c.width);
        // A new QPen has a square cap, so the flat cap shows that the value came from the shared
        // default style. This holds even when there is no stroke and the pen style is NoPen.
        EXPECT_EQ(painted.pen.capStyle(), Qt::FlatCap);
        EXPECT_EQ(painted.pen.joinStyle(), Qt::BevelJoin);
        // Without a stroke the pen colour has no meaning, so it is left unchecked.
        if (c.penStyle != Qt::NoPen) {
            EXPECT_EQ(painted.pen.color().alpha(), c.strokeAlpha);
        }
        EXPECT_EQ(painted.brush.style(), c.brushStyle);
        if (c.brushStyle != Qt::NoBrush) {
            // QColor::rgb() reports the colour as opaque whatever its alpha is, so this compares
            // red, green and blue alone, and the alpha gets its own check below.
            EXPECT_EQ(painted.brush.color().rgb(), red.rgb());
            EXPECT_EQ(painted.brush.color().alpha(), c.fillAlpha);
        }
    }
}

TEST(SmallSvgStyle, FillOpacityFadesEveryGradientStop)
{
    // This style belongs to no node or collection, so what reaches the painter can come from the
    // two attributes set here and nowhere else in a document.
    SvgStyle style;
    QLinearGradient gradient(0, 0, 1, 0);
    gradient.setColorAt(0, QColor(255, 0, 0, 255));
    gradient.setColorAt(1, QColor(0, 0, 255, 128));
    style.setAttribute(SvgStyle::Fill, QBrush(gradient));
    style.setAttribute(SvgStyle::FillOpacity, QVariant::fromValue(0.5f));
    const Painted painted = applied(style);
    // The gradient pointer is null for a brush that is not a gradient, and the lines below
    // dereference it, so the test has to stop here in that case.
    ASSERT_NE(painted.brush.gradient(), nullptr);
    EXPECT_EQ(painted.brush.gradient()->type(), QGradient::LinearGradient);
    const QGradientStops stops = painted.brush.gradient()->stops();
    ASSERT_EQ(stops.size(), 2);
    // Stops are multiplied by the opacity, unlike the plain colours above: 255 * 0.5 rounds to 128
    // and 128 * 0.5 is 64. This preserves the relative transparency of the stops.
    EXPECT_EQ(stops[0].second.alpha(), 128);
    EXPECT_EQ(stops[1].second.alpha(), 64);
}

TEST(SmallSvgStyle, UnstyledShapesDrawOnlyCirclesAndEllipses)
{
    // The viewBox matches the image, so the shapes sit side by side in pixels: the rectangle in
    // columns 0 to 9, the path in 10 to 19 and the circle in the last third.
    Document document("<svg viewBox='0 0 30 10'><rect width='10' height='10'/><path d='M 10 0 L 20 0 L 20 10 Z'/>"
                      "<circle cx='25' cy='5' r='4'/></svg>");
    const QImage image = document.draw(QSize(30, 10));
    const QRect ink = SvgTest::inkBounds(image);
    EXPECT_FALSE(ink.isNull());
    // The circle spans 25 - 4 to 25 + 4 across and 5 - 4 to 5 + 4 down, which is the 8 by 8 square
    // at (21, 1). Any ink left of it would come from the rectangle or the path.
    EXPECT_TRUE(QRect(21, 1, 8, 8).contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 25, 5), Qt::black));
}

TEST(SmallSvgStyle, StyleSheetsWriteIntoTheSharedStyles)
{
    // The circle and ellipse rules use different colours on purpose of the checks below: the
    // stroke that comes back tells which of the two tag styles an element is linked to.
    Document document("<svg xmlns:xlink='http://www.w3.org/1999/xlink'>"
                      "<style>rect {fill:#ff0000}\n.hot {stroke:blue; stroke-width:3}\n"
                      "circle {stroke:#00ff00} ellipse {stroke:#ff0000}</style>"
                      "<defs><circle id='c' r='1'/></defs>"
                      "<rect id='plain'/><rect id='own' fill='#0000ff'/>"
                      "<g fill='#00ff00'><rect id='inherits'/></g>"
                      "<g id='hot' class='hot'/><g id='hotcold' class='hot cold'/>"
                      "<circle id='circle' r='1'/><ellipse id='ellipse' rx='1' ry='1'/>"
                      "<use id='use' xlink:href='#c'/></svg>");
    EXPECT_EQ(document.fill("plain"), QBrush(red));
    EXPECT_EQ(document.fill("own"), QBrush(blue));
    EXPECT_EQ(document.fill("inherits"), QBrush(lime));
    EXPECT_EQ(document.stroke("hot"), blue);
    EXPECT_EQ(document.node("hot")->style()->attribute<float>(SvgStyle::StrokeWidth, false), 3.0f);
    // The class attribute is taken as one name and is not split at spaces. "hot cold" therefore
    // has a shared style of its own, and the .hot rule does not reach it.
    EXPECT_FALSE(document.stroke("hotcold").isValid());
    // Circles are linked to the ellipse style; only a use of a circle gets the circle style.
    EXPECT_EQ(document.stroke("circle"), red);
    EXPECT_EQ(document.stroke("ellipse"), red);
    EXPECT_EQ(document.stroke("use"), lime);
}

TEST(SmallSvgStyle, SelectorsNameOneTagOrOneClass)
{
    const struct
    {
        const char* sheet;
        const char* changed; // "tag:<name>" or "class:<name>", or nothing
        // Some unsupported selectors are reported in the log, while others are dropped without a
        // message; this records which.
        bool debugMessage;
    } cases[] = {
        {"RECT {fill:#ff0000}", "tag:rect", false},
        {"g rect {fill:#ff0000}", "tag:g", false},
        {".a{fill:lime} .b {fill:#ff0000}", "class:a{fill:lime}", false},
        {"rect, circle {fill:#ff0000}", nullptr, false},
        {"#logo {fill:#ff0000}", nullptr, false},
        {"svg {fill:#ff0000}", nullptr, false},
        {"rect.hot {fill:#ff0000}", nullptr, true},
        {". {fill:#ff0000}", nullptr, true},
        {"rect {fill:#ff0000", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        // A new collection for each sheet keeps the fills of one case from being counted in the
        // next.
        SvgStyleCollection styles;
        LogCapture log;
        styles.parseCss(QString::fromUtf8(c.sheet), nullptr);
        EXPECT_EQ(log.contains(QStringLiteral("NOT IMPLEMENTED YET (Combined css targets)")), c.debugMessage);
        if (!c.debugMessage) {
            EXPECT_TRUE(log.messages().isEmpty());
        }
        // Counts the tag styles whose fill is no longer the initial state. The black that circles
        // and ellipses start with is excluded, so an untouched collection counts as 0.
        int filled = 0;
        for (int type = 0; type <= SvgNode::Text; ++type) {
            const QVariant fill = styles.tagStyle(SvgNode::TagType(type))->ownAttribute(SvgStyle::Fill);
            if (fill.isValid() && fill != QVariant(QBrush(Qt::black, Qt::SolidPattern)))
                ++filled;
        }
        // A null pointer becomes an empty string, which matches neither prefix. Such a case then
        // falls to the branch that expects no tag style to have changed, as do the class cases.
        const QString changed = QString::fromUtf8(c.changed);
        if (changed.startsWith(QLatin1String("tag:"))) {
            SvgNode::TagType type = SvgNode::G;
            // The four characters of "tag:" are cut off to leave the element name. The check is
            // fatal because a failed conversion would leave type at G and test the wrong style.
            ASSERT_TRUE(SvgNode::tagStringToType(changed.mid(4), type));
            EXPECT_EQ(styles.tagStyle(type)->ownAttribute(SvgStyle::Fill), QVariant(QBrush(red)));
            EXPECT_EQ(filled, 1);
        } else {
            EXPECT_EQ(filled, 0);
        }
        if (changed.startsWith(QLatin1String("class:"))) {
            // In the sheet ".a{fill:lime} .b {fill:#ff0000}" the selector runs to the first space,
            // so the class is literally named "a{fill:lime}" and receives the body of the second
            // block.
            EXPECT_EQ(styles.classStyle(changed.mid(6))->ownAttribute(SvgStyle::Fill), QVariant(QBrush(red)));
        }
        // These names occur in the sheets above, but none of them may have received a fill. The
        // lookup creates a missing class style, so the result can be dereferenced directly.
        for (const char* other : {"a", "b", "hot", "logo"})
            EXPECT_FALSE(styles.classStyle(QLatin1String(other))->ownAttribute(SvgStyle::Fill).isValid()) << other;
    }
}

TEST(SmallSvgStyle, LaterBlocksOverrideAttributeByAttribute)
{
    SvgStyleCollection styles;
    styles.parseCss(QStringLiteral(".x {fill:red; stroke:red} .x {stroke:blue}"), nullptr);
    // The second block mentions stroke alone, so the fill from the first one has to remain.
    EXPECT_EQ(styles.classStyle(QStringLiteral("x"))->ownAttribute(SvgStyle::Fill), QVariant(QBrush(red)));
    EXPECT_EQ(styles.classStyle(QStringLiteral("x"))->ownAttribute(SvgStyle::Stroke), QVariant(QColor(blue)));
    EXPECT_TRUE(styles.parseCssBlock(QStringLiteral("rect"), QStringLiteral("stroke:red"), nullptr));
    // A block can fail for two reasons: its selector names no tag or class, as with this id, or
    // its declarations contain a fault, as with the missing colon below.
    EXPECT_FALSE(styles.parseCssBlock(QStringLiteral("#x"), QStringLiteral("stroke:red"), nullptr));
    EXPECT_FALSE(styles.parseCssBlock(QStringLiteral("rect"), QStringLiteral("stroke red"), nullptr));
}

TEST(SmallSvgStyle, BlocksNeedASpaceAfterTheSelectorAndTheirClosingBrace)
{
    SvgStyleCollection styles;
    using Blocks = QList<QPair<QString, QString>>;
    // Each pair holds the first word of the selector and the text between the braces. Leading
    // blanks are skipped, the "x y" after .a is dropped, and the final .b block is left out
    // because it has no closing brace.
    EXPECT_EQ(styles.parseCssBlocks(QStringLiteral("  rect {fill:red}\n.a  x y {stroke:blue;} .b {"), nullptr),
              (Blocks {{QStringLiteral("rect"), QStringLiteral("fill:red")},
                       {QStringLiteral(".a"), QStringLiteral("stroke:blue;")}}));
    // Without a space the selector has no end, so no block comes out at all.
    EXPECT_EQ(styles.parseCssBlocks(QStringLiteral("rect{fill:red}"), nullptr), Blocks {});
}

TEST(SmallSvgStyle, EachPieceOfStyleTextIsReadByItself)
{
    // A block split over plain text and a CDATA section is read as two broken halves.
    Document document("<svg><style>.a {fill:#ff0000} .b {fill:<![CDATA[#ff0000} .c {fill:#0000ff}]]></style>"
                      "<g id='a' class='a'/><g id='b' class='b'/><g id='c' class='c'/></svg>");
    // This block lies completely within the plain text, so the break that follows does not affect
    // it.
    EXPECT_EQ(document.fill("a"), QBrush(red));
    // The first piece ends at ".b {fill:" and so has no closing brace for this block, which is
    // then dropped.
    EXPECT_EQ(document.fill("b").style(), Qt::NoBrush);
    // The second piece begins with "#ff0000}", and that first word is taken as the selector for
    // the next pair of braces. The body meant for .c is therefore attached to something that names
    // no class.
    EXPECT_EQ(document.fill("c").style(), Qt::NoBrush);
    // The sheet acts on nodes before the style element as well.
    Document late("<svg><rect id='r'/><style>rect {fill:#ff0000}</style></svg>");
    EXPECT_EQ(late.fill("r"), QBrush(red));
}

} // namespace SmallSvgStyleTest_cpp
