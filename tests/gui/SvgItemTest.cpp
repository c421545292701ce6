// SVG documents loaded from files and SVG items restyling them, painted into QImages.
#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/render/SvgItem.h"
#include "svg/tiny/style/QSvgTransformStyle.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace SvgItemTest_cpp {

// Two squares side by side: "left" blue, "right" green and moved by the file's own
// transform; "narrow" is 10.9 wide and not painted.
const char* const picture = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">
  <g id="group">
    <rect id="left" x="0" y="0" width="20" height="20" fill="#0000ff"/>
    <rect id="right" x="15" y="0" width="20" height="20" fill="#00ff00" transform="translate(5,0)"/>
    <rect id="narrow" x="1" y="2" width="10.9" height="3.5" fill="none"/>
  </g>
  <rect x="0" y="0" width="1" height="1" fill="#0000ff"/>
</svg>)svg";

// Only a view box: the size comes from it, rounded.
const char* const viewBoxOnly =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="20" viewBox="0 0 30.6 19.4">
  <rect x="0" y="0" width="5" height="5"/>
</svg>)svg";

// The red rect reuses the id "left", but there is no "right", so a look at the size or at one
// pixel tells whether this file or the larger picture is loaded.
const char* const small = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6">
  <rect id="left" x="0" y="0" width="8" height="6" fill="#ff0000"/>
</svg>)svg";

// Gives each test its own temporary directory and the helpers to fill it, paint an item and read
// back a node's transform. Tests can reuse file names because gtest builds a new fixture for each
// one.
class SvgFiles : public ::testing::Test
{
protected:
    // Writing the same name again replaces the contents under an unchanged URL, which the reload
    // test relies on. The QFile closes as the function returns, so the contents are on disk before
    // the caller loads the URL. A failed open is reported with EXPECT, since ASSERT cannot be used
    // in a function that returns a value.
    QUrl write(const char* name, const char* contents)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        return QUrl::fromLocalFile(path);
    }

    /** The item painted at its size onto white. */
    static QImage painted(DeclarativeSvgItem& item)
    {
        // The item needs a size of at least one pixel each way before this call; fractions are cut
        // off, and a zero side would give a null image that cannot be painted on.
        QImage image(int(item.width()), int(item.height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        item.paint(&painter);
        painter.end();
        return image;
    }

    // Reads the transform as the item's renderer currently sees it, overrides included, not as the
    // file states it. The id must exist and its node must have a transform style at that moment,
    // because neither pointer is checked here.
    static QTransform transformOf(DeclarativeSvgItem& item, const QString& id)
    {
        Pellor::QSvgNode* node = item.svgDocument()->namedNode(id);
        const auto property = item.renderer()->getCurrentProperty(node, Pellor::QSvgStyleProperty::Transform);
        return static_cast<Pellor::QSvgTransformStyle*>(property.data())->qtransform();
    }

    // Removes the directory and the files in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(SvgFiles, TheSameSourceAgainReloadsAndAnEmptyOneKeepsTheDocument)
{
    DeclarativeSvgDocument document;
    const QUrl url = write("a.svg", picture);
    document.setSource(url);
    ASSERT_NE(document.svgDocument(), nullptr);
    EXPECT_EQ(document.size(), QSize(40, 20));

    // The URL stays equal while the file behind it changes, so the size can only go from 40x20 to
    // 8x6 if setSource reads the file again without comparing URLs.
    write("a.svg", small);
    document.setSource(url);
    EXPECT_EQ(document.size(), QSize(8, 6));

    // An empty URL changes what source() returns but leaves the very same document object in
    // place, hence the comparison of pointers and not of sizes.
    Pellor::QSvgTinyDocument* loaded = document.svgDocument();
    document.setSource(QUrl());
    EXPECT_EQ(document.svgDocument(), loaded);
    EXPECT_EQ(document.source(), QUrl());
}

TEST_F(SvgFiles, ADocumentAnswersAboutItsSizeAndItsElements)
{
    DeclarativeSvgDocument document;
    document.setSource(write("a.svg", picture));
    EXPECT_EQ(document.width(), 40);
    EXPECT_EQ(document.height(), 20);
    // The integer answers cut off the fraction: 10.9 gives 10 and 3.5 gives 3, where rounding
    // would give 11 and 4. nodeRect keeps the fractions.
    EXPECT_EQ(document.nodeWidth("narrow"), 10);
    EXPECT_EQ(document.nodeHeight("narrow"), 3);
    EXPECT_EQ(document.nodeRect("narrow"), QRectF(1, 2, 10.9, 3.5));
    // The element's own transform counts.
    EXPECT_EQ(document.nodeRect("right"), QRectF(20, 0, 20, 20));
    // An unknown id is told apart by -1 from the integer methods, while nodeRect answers with an
    // empty rectangle at the origin.
    EXPECT_EQ(document.nodeWidth("nothing"), -1);
    EXPECT_EQ(document.nodeHeight("nothing"), -1);
    EXPECT_EQ(document.nodeRect("nothing"), QRectF(0, 0, 0, 0));

    DeclarativeSvgDocument boxed;
    boxed.setSource(write("box.svg", viewBoxOnly));
    // Unlike the node sizes, the document size is rounded: 30.6 becomes 31 and 19.4 becomes 19.
    EXPECT_EQ(boxed.size(), QSize(31, 19));
}

TEST_F(SvgFiles, WithoutADocumentEveryAnswerSaysSo)
{
    DeclarativeSvgDocument fresh;
    DeclarativeSvgDocument broken;
    // A good document is loaded first to show that a file that fails to parse drops it, whereas an
    // empty source keeps it. Afterwards the document must answer exactly like one that never had a
    // source.
    broken.setSource(write("a.svg", picture));
    broken.setSource(write("broken.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect"));
    for (DeclarativeSvgDocument* document : {&fresh, &broken}) {
        EXPECT_EQ(document->svgDocument(), nullptr);
        EXPECT_EQ(document->width(), -1);
        EXPECT_EQ(document->height(), -1);
        EXPECT_EQ(document->size(), QSize(-1, -1));
        EXPECT_EQ(document->nodeWidth("left"), -1);
        EXPECT_EQ(document->nodeRect("left"), QRectF(0, 0, 0, 0));
    }
}

// Adds one loaded document and one item bound to it. Restyling goes through the item and is
// checked in the painted pixels, in the renderer's state or by counting itemChanged.
class SvgItems : public SvgFiles
{
protected:
    void SetUp() override
    {
        m_document.setSource(write("a.svg", picture));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use the
        // document without checking it again.
        ASSERT_NE(m_document.svgDocument(), nullptr);
        bind(m_item);
    }

    void bind(DeclarativeSvgItem& item)
    {
        // The item is as large as the picture, so one document unit is one pixel and the tests can
        // read pixel positions straight from the SVG coordinates.
        item.setSize(QSizeF(40, 20));
        item.setDoc(&m_document);
    }

    // Counts the itemChanged signals that m_item emits during the call. The lambda holds a
    // reference to the local counter, so the connection has to be cut before returning.
    int signalsOf(const std::function<void(DeclarativeSvgItem&)>& call)
    {
        int count = 0;
        auto connection = QObject::connect(&m_item, &DeclarativeSvgItem::itemChanged, [&] { ++count; });
        call(m_item);
        QObject::disconnect(connection);
        return count;
    }

    // Declared before the item so that the item, which was given a pointer to it, is destroyed
    // first.
    DeclarativeSvgDocument m_document;
    DeclarativeSvgItem m_item;
};

const QRgb blue = qRgb(0, 0, 255);
const QRgb green = qRgb(0, 255, 0);
const QRgb red = qRgb(255, 0, 0);

TEST_F(SvgItems, DrawTheDocumentStretchedOverTheItem)
{
    const QImage image = painted(m_item);
    EXPECT_EQ(image.pixel(5, 10), blue);
    EXPECT_EQ(image.pixel(35, 10), green);

    // Twice the size maps pixel (35, 10) back to (17.5, 5) in the document, which is in the blue
    // square, though the same pixel was green before.
    m_item.setSize(QSizeF(80, 40));
    const QImage larger = painted(m_item);
    EXPECT_EQ(larger.pixel(35, 10), blue);
    EXPECT_EQ(larger.pixel(75, 35), green);
}

TEST_F(SvgItems, ScalesAccumulateOnTheFilesTransformUnlessReplaced)
{
    // With false as the last argument each call multiplies onto what is there: two scales of 2
    // take (1, 1) to (4, 4), and the translation makes it (9, 4).
    m_item.setNodeScale("right", 2, 2, false);
    m_item.setNodeScale("right", 2, 2, false);
    // Scaled by 4 in the element's own coordinates, then moved by the file's translate(5,0).
    EXPECT_EQ(transformOf(m_item, "right").map(QPointF(1, 1)), QPointF(9, 4));

    // With true each call starts afresh, so the second scale does not build on the first, and the
    // file's translation is lost as well: (1, 1) ends at (2, 2).
    m_item.setNodeScale("right", 2, 2, true);
    m_item.setNodeScale("right", 2, 2, true);
    EXPECT_EQ(transformOf(m_item, "right").map(QPointF(1, 1)), QPointF(2, 2));
}

TEST_F(SvgItems, TransformsComposeInTheElementsCoordinates)
{
    // The centre (10, 10) must stay put, while (20, 10) swings to (10, 20), since y grows
    // downwards. The sine and cosine are inexact, hence the tolerance.
    m_item.setRotateAroundPoint("left", 90, 10, 10, true);
    const QTransform rotated = transformOf(m_item, "left");
    EXPECT_NEAR(rotated.map(QPointF(10, 10)).x(), 10, 1e-9);
    EXPECT_NEAR(rotated.map(QPointF(10, 10)).y(), 10, 1e-9);
    EXPECT_NEAR(rotated.map(QPointF(20, 10)).x(), 10, 1e-9);
    EXPECT_NEAR(rotated.map(QPointF(20, 10)).y(), 20, 1e-9);

    // The new translation adds to the file's own: 3 + 5 = 8 across and 4 + 0 = 4 down.
    m_item.setNodeTranslate("right", 3, 4, false);
    EXPECT_EQ(transformOf(m_item, "right").map(QPointF(0, 0)), QPointF(8, 4));

    m_item.resetTransform("right");
    EXPECT_TRUE(transformOf(m_item, "right").isIdentity());
    // Without its translate(5,0) the green square starts at 15.
    const QImage image = painted(m_item);
    // The green square now covers 15 to 35. It overlaps the blue one up to 20 but is painted
    // later, so column 16 is green and column 36 is bare. The rotation of "left" about its own
    // centre does not disturb this.
    EXPECT_EQ(image.pixel(16, 10), green);
    EXPECT_EQ(image.pixel(36, 10), qRgb(255, 255, 255));
}

TEST_F(SvgItems, ClipEdgesMoveAsDocumented)
{
    // Setting x or y moves both opposite edges inwards: x = 5 on a width of 100 leaves 100 - 2 * 5
    // = 90, and y = 4 on a height of 20 leaves 12. Without a clip the sum starts from an empty
    // rectangle and gives a width of -10. Setting the width or height changes that one value only.
    const struct
    {
        const char* name;
        std::function<void(DeclarativeSvgItem&)> before;
        std::function<void(DeclarativeSvgItem&)> change;
        QRectF clip;
    } cases[] = {
        {"x on a clip", [](DeclarativeSvgItem& i) { i.setClipRect("left", QRectF(0, 0, 100, 20)); },
         [](DeclarativeSvgItem& i) { i.setClipX("left", 5); }, QRectF(5, 0, 90, 20)},
        {"x without a clip", [](DeclarativeSvgItem&) {}, [](DeclarativeSvgItem& i) { i.setClipX("left", 5); },
         QRectF(5, 0, -10, 0)},
        {"y on a clip", [](DeclarativeSvgItem& i) { i.setClipRect("left", 0, 0, 100, 20); },
         [](DeclarativeSvgItem& i) { i.setClipY("left", 4); }, QRectF(0, 4, 100, 12)},
        {"width", [](DeclarativeSvgItem& i) { i.setClipRect("left", 1, 2, 3, 4); },
         [](DeclarativeSvgItem& i) { i.setClipWidth("left", 30); }, QRectF(1, 2, 30, 4)},
        {"height", [](DeclarativeSvgItem& i) { i.setClipRect("left", 1, 2, 3, 4); },
         [](DeclarativeSvgItem& i) { i.setClipHeight("left", 30); }, QRectF(1, 2, 3, 30)},
    };
    for (const auto& c : cases) {
        // Assigning the document again drops the clip of the previous case; otherwise "x without a
        // clip" would start from one.
        m_item.setDoc(&m_document);
        c.before(m_item);
        c.change(m_item);
        Pellor::QSvgNode* node = m_item.svgDocument()->namedNode("left");
        EXPECT_EQ(m_item.renderer()->clipRect(node), c.clip) << c.name;
    }

    // The clip is in document coordinates and cuts the drawing.
    m_item.setDoc(&m_document);
    m_item.setClipRect("left", QRectF(0, 0, 10, 20));
    const QImage image = painted(m_item);
    EXPECT_EQ(image.pixel(5, 10), blue);
    EXPECT_EQ(image.pixel(15, 10), qRgb(255, 255, 255));
}

TEST_F(SvgItems, AMissingElementSignalsOnlyFromSomeSlots)
{
    // The last column is the number of signals expected: some setters signal even though the id
    // matches nothing, others return silently. setDashOffset takes no id and signals in any case.
    const struct
    {
        const char* name;
        std::function<void(DeclarativeSvgItem&)> call;
        int emitted;
    } cases[] = {
        {"setFill", [](DeclarativeSvgItem& i) { i.setFill("nothing", Qt::red); }, 1},
        {"setStrokeFill", [](DeclarativeSvgItem& i) { i.setStrokeFill("nothing", Qt::red); }, 1},
        {"setOpacity", [](DeclarativeSvgItem& i) { i.setOpacity("nothing", 0.5); }, 1},
        {"setClipRect", [](DeclarativeSvgItem& i) { i.setClipRect("nothing", QRectF(0, 0, 1, 1)); }, 1},
        {"setClipX", [](DeclarativeSvgItem& i) { i.setClipX("nothing", 1); }, 1},
        {"setTransform", [](DeclarativeSvgItem& i) { i.setTransform("nothing", 1, 0, 0, 1, 0, 0); }, 1},
        {"setNodeRotate", [](DeclarativeSvgItem& i) { i.setNodeRotate("nothing", 90, false); }, 0},
        {"setNodeScale", [](DeclarativeSvgItem& i) { i.setNodeScale("nothing", 2, 2, false); }, 0},
        {"setNodeTranslate", [](DeclarativeSvgItem& i) { i.setNodeTranslate("nothing", 2, 2, false); }, 0},
        {"setRotateAroundPoint", [](DeclarativeSvgItem& i) { i.setRotateAroundPoint("nothing", 9, 1, 1, false); }, 0},
        {"setStrokeDashOffset", [](DeclarativeSvgItem& i) { i.setStrokeDashOffset("nothing", 2); }, 0},
        {"resetTransform", [](DeclarativeSvgItem& i) { i.resetTransform("nothing"); }, 0},
        {"setDashOffset", [](DeclarativeSvgItem& i) { i.setDashOffset(3); }, 1},
    };
    // The dash offset does change, but no shape in the picture has a stroke, so even that call
    // must leave the pixels equal.
    const QImage before = painted(m_item);
    for (const auto& c : cases)
        EXPECT_EQ(signalsOf(c.call), c.emitted) << c.name;
    // None of them changed the picture.
    EXPECT_EQ(painted(m_item), before);
}

TEST_F(SvgItems, WithoutADocumentOnlyTheDashOffsetSignals)
{
    // Two ways to have no document: an item that was never given one, and an item given a
    // DeclarativeSvgDocument that has loaded nothing.
    DeclarativeSvgItem unbound;
    DeclarativeSvgDocument empty;
    DeclarativeSvgItem overNothing;
    overNothing.setDoc(&empty);
    for (DeclarativeSvgItem* item : {&unbound, &overNothing}) {
        int count = 0;
        QObject::connect(item, &DeclarativeSvgItem::itemChanged, [&] { ++count; });
        item->setFill("left", Qt::red);
        item->setFillAll(Qt::red);
        item->setScale(2, 2, false);
        item->setClipX("left", 1);
        // Checked before the dash offset is set, so that the one signal counted afterwards can
        // only come from that call.
        EXPECT_EQ(count, 0);
        item->setDashOffset(1);
        EXPECT_EQ(count, 1);
    }
}

TEST_F(SvgItems, FillsReachTheirNodes)
{
    // Pixel (0, 0) belongs to the small rect without an id, which lies on top of "left" and
    // outside the group. The sampled points avoid "narrow", which a fill for all or for named
    // nodes may make visible.
    const struct
    {
        const char* name;
        std::function<void(DeclarativeSvgItem&)> call;
        QRgb left;
        QRgb right;
        QRgb unnamedCorner;
    } cases[] = {
        {"one", [](DeclarativeSvgItem& i) { i.setFill("right", Qt::red); }, blue, red, blue},
        {"all", [](DeclarativeSvgItem& i) { i.setFillAll(Qt::red); }, red, red, red},
        {"named", [](DeclarativeSvgItem& i) { i.setFillNamed(Qt::red); }, red, red, blue},
        {"unnamed", [](DeclarativeSvgItem& i) { i.setFillUnnamed(Qt::red); }, blue, green, red},
    };
    for (const auto& c : cases) {
        m_item.setDoc(&m_document);
        // One signal is expected per call, however many nodes the fill reaches.
        EXPECT_EQ(signalsOf(c.call), 1) << c.name;
        const QImage image = painted(m_item);
        EXPECT_EQ(image.pixel(5, 10), c.left) << c.name;
        EXPECT_EQ(image.pixel(35, 10), c.right) << c.name;
        EXPECT_EQ(image.pixel(0, 0), c.unnamedCorner) << c.name;
    }
}

// Overrides belong to the item and not to the shared document: each item shows its own red square
// and the file's colour for the other.
TEST_F(SvgItems, TwoItemsOverOneDocumentRestyleApart)
{
    DeclarativeSvgItem other;
    bind(other);
    m_item.setFill("left", Qt::red);
    other.setFill("right", Qt::red);
    EXPECT_EQ(painted(m_item).pixel(5, 10), red);
    EXPECT_EQ(painted(m_item).pixel(35, 10), green);
    EXPECT_EQ(painted(other).pixel(5, 10), blue);
    EXPECT_EQ(painted(other).pixel(35, 10), red);
}

TEST_F(SvgItems, AssigningTheDocumentAgainDropsEveryOverride)
{
    const QImage plain = painted(m_item);
    m_item.setFill("left", Qt::red);
    m_item.setScale(0.5, 0.5, false);
    // Makes sure the overrides are visible; without that, finding the plain picture again below
    // would prove nothing.
    ASSERT_NE(painted(m_item), plain);

    // Connected only after the restyling, so the count covers setDoc alone.
    int count = 0;
    QObject::connect(&m_item, &DeclarativeSvgItem::itemChanged, [&] { ++count; });
    m_item.setDoc(&m_document);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(painted(m_item), plain);

    // A null document leaves the overrides but draws nothing.
    m_item.setFill("left", Qt::red);
    m_item.setDoc(nullptr);
    EXPECT_EQ(m_item.declDoc(), nullptr);
    EXPECT_EQ(painted(m_item).pixel(5, 10), qRgb(255, 255, 255));
}

TEST_F(SvgItems, ANewSourceDoesNotPullTheDocumentFromUnderAnItem)
{
    const QImage before = painted(m_item);
    m_item.setFill("left", Qt::red);
    m_document.setSource(write("b.svg", small));
    // The item still draws (and restyles) the document it was bound to.
    const QImage image = painted(m_item);
    EXPECT_EQ(image.pixel(5, 10), red);
    EXPECT_EQ(image.pixel(35, 10), green);
    // Blue is the file's own colour for "left", so the repainted picture must match the first one
    // pixel for pixel.
    m_item.setFill("left", Qt::blue);
    EXPECT_EQ(painted(m_item), before);

    // Until the document is assigned again.
    m_item.setDoc(&m_document);
    // The new picture is stretched over the 40x20 item, so its single rect reaches column 35. The
    // red is the file's own, as the blue override was dropped by the assignment.
    EXPECT_EQ(painted(m_item).pixel(35, 10), red);
}

TEST_F(SvgItems, TheToolTipReferenceKeepsOnlyItems)
{
    DeclarativeSvgItem reference;
    QObject notAnItem;
    m_item.setToolTipReference(&reference);
    EXPECT_EQ(m_item.toolTipReference(), &reference);
    // A QObject of another type clears the reference; the earlier item is not kept.
    m_item.setToolTipReference(&notAnItem);
    EXPECT_EQ(m_item.toolTipReference(), nullptr);
}

} // namespace SvgItemTest_cpp
