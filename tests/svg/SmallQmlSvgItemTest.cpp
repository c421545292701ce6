// The Qt Quick item of the small SVG reader: its file name, what it paints
// without a document, and the document it paints in a real window compared with
// the same document drawn by a plain painter. ctest runs it offscreen and, where
// xvfb-run exists, once more in an X server.
#include "svg/small/QmlSvgItem.h"
#include "svg/small/Svg.h"
#include "tests/common/LogCapture.h"
#include "tests/svg/support/SvgTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace SmallQmlSvgItemTest_cpp {

using Pellor::QmlSvgItem;
using Pellor::Svg;

QString fixture(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + QStringLiteral("/tests/fixtures/svg/small/")
        + QLatin1String(name);
}

/** What the item paints onto a white image of its size. */
QImage painted(QmlSvgItem& item)
{
    return SvgTest::paint(QSize(int(item.width()), int(item.height())),
                          [&](QPainter* painter) { item.paint(painter); });
}

/** Counts the item's fileNameChanged signals. */
struct ChangeCounter
{
    explicit ChangeCounter(QmlSvgItem& item)
    {
        QObject::connect(&item, &QmlSvgItem::fileNameChanged, [this] { ++count; });
    }
    int count = 0;
};

TEST(SmallQmlSvgItem, WithoutADocumentPaintsOneBlackDiagonal)
{
    QmlSvgItem item;
    EXPECT_TRUE(item.flags().testFlag(QQuickItem::ItemHasContents));
    EXPECT_TRUE(item.fileName().isNull());
    EXPECT_EQ(item.document(), nullptr);
    item.setSize(QSizeF(100, 50));
    item.setSmooth(false);
    const QImage image = painted(item);
    for (const QPoint& p : {QPoint(0, 0), QPoint(50, 25), QPoint(98, 49)})
        EXPECT_TRUE(SvgTest::near(SvgTest::at(image, p.x(), p.y()), Qt::black)) << p.x() << "," << p.y();
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 50, 10), Qt::white));
    EXPECT_TRUE(SvgTest::near(SvgTest::at(image, 10, 40), Qt::white));
    EXPECT_EQ(SvgTest::inkBounds(image), QRect(0, 0, 100, 50));
}

TEST(SmallQmlSvgItem, FileThatCannotBeOpenedLeavesTheNameEmptyAndPaintsNothing)
{
    QmlSvgItem item;
    item.setSize(QSizeF(40, 20));
    ChangeCounter changes(item);
    item.setFileName(fixture("picture.svg"));
    EXPECT_EQ(item.fileName(), fixture("picture.svg"));
    EXPECT_EQ(changes.count, 1);

    item.setFileName(fixture("missing.svg"));
    EXPECT_TRUE(item.fileName().isEmpty());
    EXPECT_FALSE(item.fileName().isNull());
    EXPECT_EQ(changes.count, 1);
    ASSERT_NE(item.document(), nullptr);
    EXPECT_EQ(item.document()->root(), nullptr);
    EXPECT_TRUE(SvgTest::inkBounds(painted(item)).isNull());
}

TEST(SmallQmlSvgItem, FileWithoutAnSvgRootIsTakenAndPaintsNothing)
{
    QString base = QString::fromLocal8Bit(qgetenv("ZORVANE_TEST_TMP"));
    if (base.isEmpty())
        base = QDir::tempPath();
    QDir().mkpath(base);
    const QTemporaryDir folder(base + QStringLiteral("/smallitemXXXXXX"));
    const QString path = folder.filePath(QStringLiteral("g-root.svg"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<g><rect width='10' height='10' fill='#ff0000'/></g>");
    }
    QmlSvgItem item;
    item.setSize(QSizeF(10, 10));
    ChangeCounter changes(item);
    LogCapture log;
    item.setFileName(path);
    EXPECT_EQ(item.fileName(), path);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(log.count(QStringLiteral("did not have an svg root node !")), 1);
    EXPECT_TRUE(SvgTest::inkBounds(painted(item)).isNull());
}

TEST(SmallQmlSvgItem, WindowShowsTheDocumentStretchedOverTheItem)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform cannot grab a Qt Quick window (the xvfb run of this test does)";
    // Drawn by the CPU, as on machines without a GPU; set before the first window.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    const QSize size(200, 100);
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(size);
    auto* item = new QmlSvgItem(window.contentItem());
    item->setSize(QSizeF(size));
    item->setFileName(fixture("picture.svg"));
    ASSERT_NE(item->document(), nullptr);
    ASSERT_NE(item->document()->root(), nullptr);
    window.show();
    while (!window.isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QImage shown = window.grabWindow();
    ASSERT_FALSE(shown.isNull());
    ASSERT_EQ(shown.size(), size);

    Svg svg;
    ASSERT_TRUE(svg.load(fixture("picture.svg")));
    const QImage expected = SvgTest::paint(size, [&](QPainter* painter) {
        painter->setRenderHint(QPainter::Antialiasing, item->smooth());
        svg.render(painter, QSizeF(size));
    });
    EXPECT_TRUE(SvgTest::alike(shown, expected, 8))
        << SvgTest::compare(shown, expected, 8).describe() << " "
        << qPrintable(SvgTest::keep(shown, QStringLiteral("small-item-window")));
    // The picture is there at all: the panel, the red circle and the blue ellipse.
    EXPECT_TRUE(SvgTest::near(SvgTest::at(shown, 40, 20), QColor(0xff, 0xcc, 0x00)));
    EXPECT_TRUE(SvgTest::near(SvgTest::at(shown, 120, 24), SvgTest::red));
    EXPECT_TRUE(SvgTest::near(SvgTest::at(shown, 168, 24), SvgTest::blue));
    window.close();
}

} // namespace SmallQmlSvgItemTest_cpp
