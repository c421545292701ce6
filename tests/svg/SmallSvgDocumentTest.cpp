// The small SVG reader's documents: the node tree a file gives, ids, use
// references, what it draws, and what damaged files leave.
#include "svg/small/Svg.h"
#include "svg/small/SvgDefsNode.h"
#include "svg/small/SvgDocNode.h"
#include "svg/small/SvgEllipse.h"
#include "svg/small/SvgPath.h"
#include "svg/small/SvgRect.h"
#include "svg/small/SvgUseNode.h"
#include "tests/common/LogCapture.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace SmallSvgDocumentTest_cpp {

using namespace Pellor;

// Loads SVG documents from fixtures or from text written to a scratch folder, and checks them from
// three sides: the node tree with its id lookup, the warnings logged while loading, and the pixels
// drawn onto a white image. SvgFiles, loadText and draw carry a test from text to image. Tests
// that look at warnings create their LogCapture before loading, since that is when the messages
// appear. Most drawings use an image the size of the view box, so one SVG unit is one pixel.
// Fixture paths depend on ZORVANE_SOURCE_DIR being set.
QString fixture(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + QStringLiteral("/tests/fixtures/svg/small/")
        + QLatin1String(name);
}

/** SVG text written to files of a scratch folder. */
class SvgFiles
{
public:
    SvgFiles()
    {
        QString base = QString::fromLocal8Bit(qgetenv("ZORVANE_TEST_TMP"));
        if (base.isEmpty())
            base = QDir::tempPath();
        // QTemporaryDir does not create missing parent folders, so the base has to exist first. Qt
        // replaces the X letters of the template with random ones, which keeps parallel runs
        // apart.
        QDir().mkpath(base);
        m_folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/smallsvgXXXXXX"));
    }

    // Writing twice under one name replaces the first text, so a test that needs two files passes
    // its own names.
    QString write(const QByteArray& text, const QString& name = QStringLiteral("picture.svg"))
    {
        const QString path = m_folder->filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // The QFile is closed and flushed as it goes out of scope, so the caller can load the
        // complete text from this path.
        return path;
    }

private:
    // Deletes the folder and its files when the SvgFiles object goes, so written paths are valid
    // only as long as that object lives.
    std::unique_ptr<QTemporaryDir> m_folder;
};

/** A document read from SVG text. */
std::unique_ptr<Svg> loadText(SvgFiles& files, const QByteArray& text)
{
    auto svg = std::make_unique<Svg>();
    // True means no more than that the file could be opened. Damaged text also loads with true, so
    // tests that depend on the tree check root() themselves.
    EXPECT_TRUE(svg->load(files.write(text)));
    return svg;
}

/** The document drawn onto a white image of the size. */
QImage draw(Svg& svg, const QSize& size)
{
    return SvgTest::paint(size, [&](QPainter* painter) { svg.render(painter, QSizeF(size)); });
}

bool hasWarning(const LogCapture& log, const QString& text)
{
    return log.contains(text);
}

TEST(SmallSvgDocument, FileGivesTheTreeWithItsIdsGeometryAndTransforms)
{
    Svg svg;
    ASSERT_TRUE(svg.load(fixture("tree.svg")));
    EXPECT_EQ(svg.fileName(), fixture("tree.svg"));
    SvgDocNode* root = svg.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id(), QStringLiteral("root"));
    EXPECT_EQ(root->viewBox(), QRectF(0, 0, 100, 50));
    EXPECT_EQ(svg.nodeById(QStringLiteral("root")), root);
    // Must stop the test on failure, because the children are indexed below.
    ASSERT_EQ(root->children().size(), 6);

    auto* defs = qobject_cast<SvgDefsNode*>(root->children()[0]);
    ASSERT_NE(defs, nullptr);
    // The defs node stands in the root's child list but has no parent, so a walk up through
    // parent() ends there and does not reach the root.
    EXPECT_EQ(defs->parent(), nullptr);
    EXPECT_EQ(defs->classId(), QStringLiteral("default"));
    EXPECT_EQ(defs->children().size(), 2);

    SvgNode* layer = svg.nodeById(QStringLiteral("layer"));
    ASSERT_EQ(layer, root->children()[1]);
    EXPECT_EQ(layer->parent(), root);
    EXPECT_EQ(layer->type(), SvgNode::G);
    EXPECT_EQ(layer->classId(), QStringLiteral("hot"));
    // QTransform applies the last call first: a point (1,1) is scaled to (2,2) and then moved to
    // (12,22).
    EXPECT_EQ(layer->transform(), QTransform().translate(10, 20).scale(2, 2));

    auto* box = qobject_cast<SvgRect*>(svg.nodeById(QStringLiteral("box")));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parent(), layer);
    EXPECT_EQ(box->type(), SvgNode::Rect);
    EXPECT_EQ(box->rect(), QRectF(5, 6, 7, 8));
    // Elements without a class attribute have an empty class id.
    EXPECT_EQ(box->classId(), QString());

    // A circle's radius is truncated to whole units, an ellipse's radii are not.
    auto* dot = qobject_cast<SvgEllipse*>(svg.nodeById(QStringLiteral("dot")));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->type(), SvgNode::Circle);
    // Opposite corners of the bounding box: centre (10,10) and radius 4.
    EXPECT_EQ(dot->rect(), QRectF(QPointF(6, 6), QPointF(14, 14)));
    auto* oval = qobject_cast<SvgEllipse*>(svg.nodeById(QStringLiteral("oval")));
    ASSERT_NE(oval, nullptr);
    EXPECT_EQ(oval->type(), SvgNode::Ellipse);
    // The radius has to be a float literal. 4.9f differs from the double 4.9 by about 1e-7, more
    // than the fuzzy comparison of QRectF accepts.
    EXPECT_EQ(oval->rect(), QRectF(QPointF(10 - 4.9f, 8), QPointF(10 + 4.9f, 12)));

    auto* wave = qobject_cast<SvgPath*>(svg.nodeById(QStringLiteral("wave")));
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(wave->path(), nullptr);
    EXPECT_EQ(wave->path()->elementCount(), 4);

    // Only direct children of the defs element are reachable through "use".
    auto* copy = qobject_cast<SvgUseNode*>(svg.nodeById(QStringLiteral("copy")));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->defs(), defs);
    EXPECT_EQ(copy->target(), svg.nodeById(QStringLiteral("r")));
    // A use node reports the type of its target, and G when it has none, as the hidden one below
    // shows.
    EXPECT_EQ(copy->type(), SvgNode::Rect);
    auto* hidden = qobject_cast<SvgUseNode*>(svg.nodeById(QStringLiteral("hidden")));
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->target(), nullptr);
    EXPECT_EQ(hidden->type(), SvgNode::G);

    // Elements the reader has no class for become plain nodes.
    for (const char* id : {"line", "label"}) {
        SvgNode* node = svg.nodeById(QLatin1String(id));
        ASSERT_NE(node, nullptr) << id;
        // The class name is compared because a cast to SvgNode would also succeed for its
        // subclasses.
        EXPECT_STREQ(node->metaObject()->className(), "Pellor::SvgNode") << id;
        EXPECT_EQ(node->type(), SvgNode::G) << id;
    }
    EXPECT_NE(svg.nodeById(QStringLiteral("deep")), nullptr);
    EXPECT_EQ(svg.nodeById(QStringLiteral("nothing")), nullptr);
}

TEST(SmallSvgDocument, ChildByIdLooksTwoLevelsDeepAtMost)
{
    SvgFiles files;
    auto svg = loadText(files, "<svg><g id='a'><g id='b'><g id='c'/></g></g><g id='b'/></svg>");
    SvgNode* root = svg->root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->childById(QStringLiteral("a"), false), svg->nodeById(QStringLiteral("a")));
    // The id b occurs twice. The shallow search sees only the root's own children and finds the
    // second one, while the deep search meets the b inside a first.
    EXPECT_EQ(root->childById(QStringLiteral("b"), false), root->children()[1]);
    // Deep: each child before its own children.
    EXPECT_EQ(root->childById(QStringLiteral("b"), true), root->children()[0]->children()[0]);
    // c lies three levels below the root, one more than the deep search covers.
    EXPECT_EQ(root->childById(QStringLiteral("c"), true), nullptr);
}

TEST(SmallSvgDocument, DuplicateIdKeepsTheFirstAndWarnsOnce)
{
    SvgFiles files;
    // The path is kept because the expected warning quotes it.
    const QString path = files.write("<svg viewBox='0 0 10 10'>"
                                     "<rect id='a' x='0' y='0' width='5' height='10' fill='#ff0000'/>"
                                     "<rect id='a' x='5' y='0' width='5' height='10' fill='#0000ff'/></svg>");
    LogCapture log;
    Svg svg;
    ASSERT_TRUE(svg.load(path));
    ASSERT_NE(svg.root(), nullptr);
    EXPECT_EQ(svg.nodeById(QStringLiteral("a")), svg.root()->children()[0]);
    // The first rect keeps the id, and the second stays in the tree without being reachable
    // through nodeById.
    EXPECT_EQ(log.count(QStringLiteral("has duplicate node id")), 1);
    EXPECT_TRUE(hasWarning(
        log,
        QStringLiteral("SVG \"%1\" has duplicate node id \"a\" . Subsequent nodes won't be accessible !").arg(path)));
    // Both are drawn.
    const QImage image = draw(svg, QSize(10, 10));
    // The rects fill the left and right halves, so one sample in each shows that losing its id
    // does not stop a node from being drawn.
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 2, 5), SvgTest::red));
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 7, 5), SvgTest::blue));
}

TEST(SmallSvgDocument, SecondLoadReplacesTreeIdsAndStyles)
{
    SvgFiles files;
    Svg svg;
    ASSERT_TRUE(svg.load(files.write("<svg><style>rect {fill:#ff0000}</style><rect id='a'/></svg>", "a.svg")));
    // Loaded into the same Svg, so anything kept from the first file would show in the checks
    // below.
    ASSERT_TRUE(svg.load(files.write("<svg><rect id='b'/></svg>", "b.svg")));
    EXPECT_EQ(svg.nodeById(QStringLiteral("a")), nullptr);
    ASSERT_NE(svg.nodeById(QStringLiteral("b")), nullptr);
    // The second rect has no fill of its own. A brush here would mean that the rect rule from the
    // first file's style element was still in force.
    EXPECT_EQ(svg.nodeById(QStringLiteral("b"))->style()->attribute<QBrush>(SvgStyle::Fill, false).style(),
              Qt::NoBrush);
}

TEST(SmallSvgDocument, FileThatCannotBeOpenedIsRefused)
{
    LogCapture log;
    Svg svg;
    // The one kind of failure here that load reports through its result; root and file name stay
    // empty as well.
    EXPECT_FALSE(svg.load(QStringLiteral("/nonexistent/picture.svg")));
    EXPECT_EQ(svg.root(), nullptr);
    EXPECT_TRUE(svg.fileName().isEmpty());
}

// Each of these files opens, so load returns true, and the trouble shows only in the warning and
// in how much of the tree exists. Elements read before the damage stay: the truncated file keeps
// its rect and its g, and the mismatched one keeps the g but not the rect after the bad tag.
TEST(SmallSvgDocument, BadFilesLeaveAnEmptyOrPartialDocumentWithOneWarning)
{
    const struct
    {
        const char* name;
        // A byte array and not a C string, because the last row contains a zero byte. Its length
        // is given by hand: 12 bytes of tags and 3 bad ones make 15.
        QByteArray text;
        bool hasRoot;
        const char* warning;
        // Checked only where a root is expected, so it has no effect in the rows without one.
        int rootChildren;
    } cases[] = {
        {"empty file", "", false, "did not have an svg root node !", 0},
        {"text only", "just words", false, "did not have an svg root node !", 0},
        {"root is a g", "<g><rect width='1' height='1'/></g>", false, "did not have an svg root node !", 0},
        {"root is Svg", "<Svg/>", false, "did not have an svg root node !", 0},
        {"truncated", "<svg><rect x='1' y='2' width='3' height='4'/><g><circle r='2'", true, "is damaged at line", 2},
        {"mismatched tags", "<svg><g></rect><rect/></svg>", true, "is damaged at line", 1},
        {"undeclared prefix", "<svg><use xlink:href='#a'/><rect/></svg>", true, "is damaged at line", 0},
        // Bytes that do not decode spoil the whole buffer the reader decodes.
        {"undecodable bytes", QByteArray("<svg><rect/>\0\x01\xff", 15), false, "did not have an svg root node !", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SvgFiles files;
        const QString path = files.write(c.text);
        LogCapture log;
        Svg svg;
        EXPECT_TRUE(svg.load(path));
        EXPECT_EQ(svg.root() != nullptr, c.hasRoot);
        if (svg.root() != nullptr) {
            EXPECT_EQ(svg.root()->children().size(), c.rootChildren);
        }
        // Both kinds of warning start with these words, so a count of 1 also rules out getting one
        // of each.
        EXPECT_EQ(log.count(QStringLiteral("Svg File")), 1) << qPrintable(log.messages().join(QLatin1Char('\n')));
        EXPECT_TRUE(log.contains(QLatin1String(c.warning)));
        EXPECT_TRUE(log.contains(QLatin1Char('"') + path + QLatin1Char('"')));
        // Drawing what is left is safe.
        (void)draw(svg, QSize(8, 8));
    }
}

TEST(SmallSvgDocument, RootWarningReadsAsOneLine)
{
    SvgFiles files;
    const QString path = files.write("<g/>");
    LogCapture log;
    Svg svg;
    EXPECT_TRUE(svg.load(path));
    // Comparing the whole list shows that nothing else was logged, besides fixing the exact
    // wording.
    EXPECT_EQ(log.messages(), QStringList(QStringLiteral("Svg File \"%1\" did not have an svg root node !").arg(path)));
}

TEST(SmallSvgDocument, NestingBeyondTheLimitIsIgnoredWithOneWarning)
{
    QByteArray text = "<svg viewBox='0 0 10 10'>";
    // Goes 50 levels past the limit and puts a red rect at the bottom, so both groups and a
    // drawable element are refused.
    const int levels = Svg::maximumDepth + 50;
    for (int i = 0; i < levels; ++i)
        text += "<g>";
    text += "<rect width='10' height='10' fill='#ff0000'/>";
    for (int i = 0; i < levels; ++i)
        text += "</g>";
    text += "<rect id='after' width='5' height='5' fill='#0000ff'/></svg>";
    SvgFiles files;
    LogCapture log;
    auto svg = loadText(files, text);
    ASSERT_NE(svg->root(), nullptr);
    // One warning for the document, although 50 groups and a rect are dropped.
    EXPECT_EQ(log.count(QStringLiteral("nests elements deeper than")), 1);
    int depth = 0;
    // Follows the first child at each level, which is the chain of groups; the rect called after
    // is the root's second child and is not visited. The root itself is not counted, so the limit
    // applies to the levels below it.
    for (SvgNode* node = svg->root(); !node->children().isEmpty(); node = node->children().first())
        ++depth;
    EXPECT_EQ(depth, Svg::maximumDepth);
    // The elements after the deep ones are read as usual.
    EXPECT_EQ(svg->nodeById(QStringLiteral("after"))->parent(), svg->root());
    const QImage image = draw(*svg, QSize(10, 10));
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 2, 2), SvgTest::blue));
    // Outside the blue square but inside the red rect that lies too deep, so white proves that the
    // red one was not drawn.
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 8, 8), Qt::white));
}

TEST(SmallSvgDocument, ViewBoxWidthAndHeightStretchOverTheSize)
{
    const struct
    {
        const char* viewBox;
        QRectF expected;
        // The pixels the square should cover. A 10 by 20 view box on 100 by 100 pixels stretches x
        // by 10 and y by 5, so the unit square at (1,2) lands at (10,10) and is 10 wide and 5
        // high.
        QRect red;
    } cases[] = {
        {"0 0 10 20", QRectF(0, 0, 10, 20), QRect(10, 10, 10, 5)},
        // The origin is not used.
        {"5 5 10 20", QRectF(5, 5, 10, 20), QRect(10, 10, 10, 5)},
        {"0,0,10,20", QRectF(0, 0, 10, 20), QRect(10, 10, 10, 5)},
        // Any other count keeps (0, 0, 256, 256): the 1 by 1 square then covers no whole pixel.
        {"0 0 10", QRectF(0, 0, 256, 256), QRect()},
        {"0 0 10 20 30", QRectF(0, 0, 256, 256), QRect()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewBox);
        SvgFiles files;
        auto svg = loadText(files,
                            QByteArray("<svg viewBox='") + c.viewBox
                                + "'><rect x='1' y='2' width='1' height='1' fill='#ff0000'/></svg>");
        ASSERT_NE(svg->root(), nullptr);
        EXPECT_EQ(svg->root()->viewBox(), c.expected);
        const QImage image = draw(*svg, QSize(100, 100));
        if (c.red.isNull()) {
            // With 256 units over 100 pixels the square is only about 0.39 pixels wide.
            EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 0, 0), Qt::white));
        } else {
            EXPECT_TRUE(SvgTest::near(SvgTest::at(image, c.red.left(), c.red.top()), SvgTest::red));
            EXPECT_TRUE(SvgTest::near(SvgTest::at(image, c.red.right(), c.red.bottom()), SvgTest::red));
            // QRect's right() and bottom() are the last pixels inside, here 19 and 14, so one more
            // is the first pixel outside.
            EXPECT_TRUE(SvgTest::near(SvgTest::at(image, c.red.right() + 1, c.red.bottom()), Qt::white));
            EXPECT_TRUE(SvgTest::near(SvgTest::at(image, c.red.right(), c.red.bottom() + 1), Qt::white));
        }
    }
}

TEST(SmallSvgDocument, EmptyViewBoxDrawsNothing)
{
    SvgFiles files;
    // A zero side has no finite stretch factor and a negative one would mirror the picture; in
    // both cases the rect must leave no ink.
    for (const char* viewBox : {"0 0 0 10", "0 0 10 0", "0 0 -5 10"}) {
        auto svg = loadText(
            files, QByteArray("<svg viewBox='") + viewBox + "'><rect width='10' height='10' fill='#ff0000'/></svg>");
        const QImage image = draw(*svg, QSize(10, 10));
        EXPECT_TRUE(SvgTest::inkBounds(image).isNull()) << viewBox;
    }
}

TEST(SmallSvgDocument, UseDrawsItsTargetsGeometryUnderItsOwnTransformAndStyle)
{
    SvgFiles files;
    auto svg = loadText(files,
                        "<svg xmlns:xlink='http://www.w3.org/1999/xlink' viewBox='0 0 20 10'>"
                        "<defs><rect id='r' x='0' y='0' width='4' height='4' fill='#ff0000'"
                        " transform='translate(100,100)'><rect width='20' height='10' fill='#00ff00'/></rect>"
                        "<g id='g'><rect id='inner' width='4' height='4'/></g></defs>"
                        "<use xlink:href='#r' transform='translate(10,5)' fill='#0000ff'/>"
                        "<use xlink:href='#inner' fill='#ff0000'/>"
                        "<use xlink:href='r' fill='#ff0000'/></svg>");
    const QImage image = draw(*svg, QSize(20, 10));
    // The bounds settle several rules at once. The target's own translate(100,100) is ignored, or
    // the square would be off the image, and its green child is not drawn. The other two uses
    // would leave ink at (0,0): inner is not a direct child of the defs, and the reference r lacks
    // its hash.
    EXPECT_EQ(SvgTest::inkBounds(image), QRect(10, 5, 4, 4));
    // Blue comes from the use element and wins over the red fill of the rect it refers to.
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 12, 7), SvgTest::blue));
}

TEST(SmallSvgDocument, UseFindsOnlyDefsThatCameBeforeIt)
{
    SvgFiles files;
    auto svg = loadText(files,
                        "<svg xmlns:xlink='http://www.w3.org/1999/xlink'>"
                        "<use id='early' xlink:href='#r'/>"
                        "<defs><rect id='r' width='4' height='4'/><use id='inside' xlink:href='#later'/>"
                        "<rect id='later'/></defs>"
                        "<use id='late' xlink:href='#r'/></svg>");
    // The id has to name a use element, since the cast result is used directly.
    auto target = [&](const char* id) { return qobject_cast<SvgUseNode*>(svg->nodeById(QLatin1String(id)))->target(); };
    EXPECT_EQ(target("early"), nullptr);
    // Being in the same defs is not enough: the target is looked up when the use is read, and the
    // rect called later does not exist yet.
    EXPECT_EQ(target("inside"), nullptr);
    EXPECT_EQ(target("late"), svg->nodeById(QStringLiteral("r")));
}

TEST(SmallSvgDocument, ChainsOfUseThroughTheDefsAreBounded)
{
    QByteArray text = "<svg xmlns:xlink='http://www.w3.org/1999/xlink' viewBox='0 0 10 10'><defs>"
                      "<rect id='u0' width='5' height='10'/>";
    // Five links past the limit, so that several uses follow the one that is refused.
    const int chain = SvgUseNode::maximumChainLength + 5;
    // Each link refers to the one before it, because a use finds only targets already read.
    for (int i = 1; i <= chain; ++i)
        text += QStringLiteral("<use id='u%1' xlink:href='#u%2'/>").arg(i).arg(i - 1).toUtf8();
    // The short use is itself a link, so pointing it at maximumChainLength - 1 makes a chain of
    // exactly the allowed length.
    text += QStringLiteral("</defs><use id='short' xlink:href='#u%1' fill='#ff0000'/>"
                           "<use id='long' xlink:href='#u%2' fill='#0000ff' transform='translate(5,0)'/></svg>")
                .arg(SvgUseNode::maximumChainLength - 1)
                .arg(chain)
                .toUtf8();
    SvgFiles files;
    LogCapture log;
    auto svg = loadText(files, text);
    // Valid from 1 upwards; u0 is a rect, for which the cast gives null.
    auto use = [&](int i) { return qobject_cast<SvgUseNode*>(svg->nodeById(QStringLiteral("u%1").arg(i))); };
    EXPECT_NE(use(SvgUseNode::maximumChainLength)->target(), nullptr);
    EXPECT_EQ(use(SvgUseNode::maximumChainLength + 1)->target(), nullptr);
    // The links after the refused one, and the long use, add no warnings of their own.
    EXPECT_EQ(log.count(QStringLiteral("ends a chain of more than")), 1);
    // The chain through the refused link draws nothing; the shorter one draws its rect.
    const QImage image = draw(*svg, QSize(10, 10));
    // The long use is shifted by 5, so any ink from it would widen these bounds to the right half.
    EXPECT_EQ(SvgTest::inkBounds(image), QRect(0, 0, 5, 10));
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 2, 5), SvgTest::red));
}

TEST(SmallSvgDocument, StyleElementsTakeTheFollowingSiblingsAsChildren)
{
    SvgFiles files;
    // Inside the root the drawing is unchanged.
    auto inRoot = loadText(files,
                           "<svg viewBox='0 0 10 10'><style>rect {fill:#ff0000}</style>"
                           "<rect id='a' width='10' height='10'/></svg>");
    ASSERT_NE(inRoot->root(), nullptr);
    // The style element is the root's only child, and the rect written beside it hangs below it.
    ASSERT_EQ(inRoot->root()->children().size(), 1);
    EXPECT_EQ(inRoot->nodeById(QStringLiteral("a"))->parent(), inRoot->root()->children()[0]);
    // The rule still reaches the rect there, as it has no fill attribute of its own.
    EXPECT_TRUE(SvgTest::near(SvgTest::at(draw(*inRoot, QSize(10, 10)), 5, 5), SvgTest::red));

    // Inside a defs element every later element goes into the defs and is not drawn.
    auto inDefs = loadText(files,
                           "<svg viewBox='0 0 10 10'><defs><style>rect {fill:#ff0000}</style></defs>"
                           "<rect id='a' width='10' height='10'/></svg>");
    ASSERT_NE(inDefs->root(), nullptr);
    EXPECT_TRUE(SvgTest::inkBounds(draw(*inDefs, QSize(10, 10))).isNull());
}

TEST(SmallSvgDocument, ElementNamesAreCaseSensitive)
{
    SvgFiles files;
    auto svg = loadText(files,
                        "<svg viewBox='0 0 10 10'><Rect id='r' width='10' height='10' fill='#ff0000'/>"
                        "<CIRCLE cx='5' cy='5' r='5'/></svg>");
    // An unknown spelling becomes a plain node that keeps its id but has no geometry, so its red
    // fill leaves no ink.
    EXPECT_EQ(svg->nodeById(QStringLiteral("r"))->type(), SvgNode::G);
    EXPECT_TRUE(SvgTest::inkBounds(draw(*svg, QSize(10, 10))).isNull());
}

TEST(SmallSvgDocument, NestedSvgIsDrawnWithoutItsViewBox)
{
    SvgFiles files;
    auto svg = loadText(files,
                        "<svg viewBox='0 0 10 10'><svg viewBox='0 0 1 1'>"
                        "<rect width='2' height='2' fill='#ff0000'/></svg></svg>");
    // Applying the inner view box of 1 by 1 would enlarge the rect over the whole image; 2 by 2
    // pixels means that only the outer one counts.
    EXPECT_EQ(SvgTest::inkBounds(draw(*svg, QSize(10, 10))), QRect(0, 0, 2, 2));
}

} // namespace SmallSvgDocumentTest_cpp
