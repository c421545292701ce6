// The skin's "Browser" item in a real main window: the widget browser laid over the item and
// following it, the file-list and splitter layout kept in "/Engine/Browser" and brought back,
// the snapshot page handing the wheel to the QML scene, and the tool tips of the rows. In an
// X server (the .xvfb entry), drawn by the software scene graph.
#include "app/qml/QObjColorProperty.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "tests/browser/support/BrowserItemRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace BrowserItemTest_cpp {

using browseritemtest::BrowserItemRig;
using browseritemtest::kPatienceMs;

// Starts the rig's main window per test and fails on any logged problem that mentions QML. Tests
// call startReady() once their stored settings or skin are in place, because the window takes them
// up as it starts.
class BrowserItem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown() runs after a skip as well, so rig.stop() also meets a rig that was never
        // started.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
    }
    void TearDown() override
    {
        // Stopped before the log is read, so that warnings from closing the window count too.
        rig.stop();
        QStringList qmlWarnings;
        for (const QString& line : log.problems())
            if (line.contains(QLatin1String("qml"), Qt::CaseInsensitive))
                qmlWarnings << line;
        EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
    }

    // Fetched anew on each call, since a test may stop the rig and start it again.
    QHeaderView* fileListHeader() { return rig.widget()->fileListTreeView()->header(); }

    // Declared before the rig, so it is already listening when the rig is built and is destroyed
    // after it.
    librarytest::TypedLogCapture log;
    BrowserItemRig rig;
};

TEST_F(BrowserItem, OnceReadyTheWidgetCoversTheItemAndFollowsItInTheSameCall)
{
    ASSERT_TRUE(rig.startReady()) << "never placed";
    BrowserDeclarativeItem* item = rig.item();
    PellorBrowserController* widget = rig.widget();
    EXPECT_EQ(widget->parentWidget(), rig.gui) << "a sibling of the QML view";
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(rig.gui->scriptRoot()->browser(), item);
    const QRect rect = item->browserRect();
    // A QRect made from two corners includes both, so its width is right - left + 1; an item 420
    // high likewise gives 421 below.
    EXPECT_EQ(rect.width(), 1282) << "one pixel wider than the item: both corners count";
    EXPECT_EQ(rect.height(), 421);

    struct Move
    {
        const char* what;
        QRectF to;
    };
    // The second move keeps the size of 1300 by 500, so there the widget has to follow a change of
    // position alone. In the last one toPoint() rounds to the nearest pixel: a scene position of
    // 10.5, 20.25 becomes 11, 20.
    const Move moves[] = {
        {"the skin grows the item", {12, 180, 1300, 500}},
        {"the skin moves it", {40, 60, 1300, 500}},
        {"the skin shrinks it", {0, 0, 600, 200}},
        {"a fractional position", {10.5, 20.25, 640, 300}},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        item->setPosition(move.to.topLeft());
        item->setSize(move.to.size());
        // No event loop turn between: the widget followed within the resize itself.
        EXPECT_EQ(widget->geometry(), rig.expectedGeometry());
        EXPECT_EQ(item->browserRect().topLeft(), item->mapToScene(QPointF(0, 0)).toPoint());
    }

    QImage shot = rig.gui->grab().toImage();
    shot.save(QStringLiteral("/tmp/zorvane-browser-item.png"));
}

TEST_F(BrowserItem, AnItemOfNoSizeNeverAnnouncesReadinessNorPlacesTheWidget)
{
    rig.writeSkin(browseritemtest::browserSkinQml(30, 40, 0, 0));
    ASSERT_TRUE(rig.start());
    PellorBrowserController* widget = rig.widget();
    ASSERT_NE(widget, nullptr);
    // Skin changes: every one re-applies the colours; none may place the widget.
    QObjColorProperty* rows = rig.gui->scriptRoot()->getColorProperty(QStringLiteral("/Scheme/Browser/RowColorEven"));
    ASSERT_NE(rows, nullptr);
    for (const char* colour : {"#102030", "#405060"}) {
        rows->setColor(QColor(QLatin1String(colour)));
        // Waiting for the new colour proves that the skin change got through to the widget.
        // Without it the two checks below could pass simply because nothing had happened yet.
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return widget->palette().color(QPalette::Base) == QColor(QLatin1String(colour)); }, kPatienceMs))
            << "the skin change never reached the widget";
        EXPECT_FALSE(rig.gui->scriptRoot()->pellorReady());
        // The geometry of a widget that has not been placed yet.
        EXPECT_EQ(widget->geometry(), QRect(-1, -1, 1, 1));
    }
}

TEST_F(BrowserItem, HidingTheItemHidesTheWidgetAndShowingItShowsIt)
{
    ASSERT_TRUE(rig.startReady());
    rig.item()->setVisible(false);
    // Checked without an event loop turn, so the widget must be hidden within setVisible() itself.
    EXPECT_FALSE(rig.widget()->isVisible());
    rig.item()->setVisible(true);
    EXPECT_TRUE(rig.widget()->isVisible());
}

TEST_F(BrowserItem, WithoutAStoredLayoutTheColumnsAndPanesTakeTheirDefaultWidths)
{
    ASSERT_TRUE(rig.startReady());
    const struct
    {
        int column;
        int width;
    } widths[] = {{0, 160}, {1, 160}, {2, 160}, {3, 64},  {4, 48},  {5, 40},
                  {7, 80},  {11, 40}, {12, 80}, {13, 40}, {15, 160}};
    for (const auto& expected : widths)
        EXPECT_EQ(fileListHeader()->sectionSize(expected.column), expected.width) << "column " << expected.column;
    // The tree pane on the left, then the file list: 220 + 1060 = 1280 pixels.
    EXPECT_EQ(rig.widget()->sizes(), (QList<int> {220, 1060}));
}

TEST_F(BrowserItem, AStoredLayoutThatCannotBeRestoredGivesTheDefaultsWithOneWarning)
{
    // Both states are spoilt before the start, which is when the layout is restored.
    rig.translator<ByteArrayTranslator>("/Engine/Browser/HeaderState")->setByteArray("not a header");
    rig.translator<ByteArrayTranslator>("/Engine/Browser/SplitterState")->setByteArray("not a splitter");
    ASSERT_TRUE(rig.startReady());
    EXPECT_EQ(rig.widget()->sizes(), (QList<int> {220, 1060}));
    EXPECT_EQ(fileListHeader()->sectionSize(3), 64);
    // Counts only the message about the header; the spoilt splitter state is judged by the pane
    // sizes above.
    EXPECT_EQ(log.of(QtWarningMsg).filter(QStringLiteral("Error restoring Browser File List header state")).size(), 1);
}

TEST_F(BrowserItem, TheColumnsAndPanesAUserSetComeBackAfterARestart)
{
    ASSERT_TRUE(rig.startReady());
    // A column dragged wider and the splitter handle dragged right, as a user does.
    fileListHeader()->resizeSection(1, 233);
    // Handle 0 of a QSplitter is always hidden; handle 1 sits between the first two panes.
    QSplitterHandle* handle = rig.widget()->handle(1);
    ASSERT_NE(handle, nullptr);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // Follows Qt's convention: a move names no button of its own but lists those held, while a
    // release names the left button and lists none.
    const auto drag = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    drag(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    drag(QEvent::MouseMove, grip + QPoint(90, 0), Qt::LeftButton);
    drag(QEvent::MouseButtonRelease, grip + QPoint(90, 0), Qt::NoButton);
    // Read back rather than computed as 220 + 90, since a splitter may limit a drag to what its
    // panes allow.
    const QList<int> panes = rig.widget()->sizes();
    // If the panes still had their default sizes, the comparison after the restart would prove
    // nothing.
    ASSERT_NE(panes.value(0), 220) << "the handle did not move";

    rig.stop();
    ASSERT_TRUE(rig.startReady());
    EXPECT_EQ(fileListHeader()->sectionSize(1), 233);
    // An untouched column keeps its default, so the restored header carries the one change and no
    // other.
    EXPECT_EQ(fileListHeader()->sectionSize(0), 160);
    EXPECT_EQ(rig.widget()->sizes(), panes);
}

TEST_F(BrowserItem, AWheelOverTheSnapshotPageReachesTheQmlSceneBelow)
{
    ASSERT_TRUE(rig.startReady());
    QWidget* page = rig.widget()->snapshotPage();
    // A stacked widget shows only its current page, and the page has to be visible to take the
    // wheel.
    rig.widget()->pageStack()->setCurrentWidget(page);
    ASSERT_TRUE(page->isVisible());
    QQuickItem* below = rig.qmlItem("underBrowser");
    ASSERT_NE(below, nullptr);
    const QPoint at(page->width() / 2, page->height() / 2);
    // An angle delta of 120 is one notch of an ordinary mouse wheel.
    QWheelEvent wheel(QPointF(at), QPointF(page->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(page, &wheel);
    // Exactly one: the event is neither swallowed by the page nor delivered twice.
    EXPECT_EQ(below->property("wheels").toInt(), 1);
}

TEST_F(BrowserItem, HoveringARowShowsItsFirstCommentInTheCommentColumnAndItsFileElsewhere)
{
    ASSERT_TRUE(rig.startReady());
    HashedMediaList rows;
    // Only the first song has a comment. The second shows that column 8 falls back to the file
    // path when there is none.
    rows.append(browseritemtest::songRow(QStringLiteral("/music/a.wav"), QStringLiteral("warm-up tune")));
    rows.append(browseritemtest::songRow(QStringLiteral("/music/b.wav")));
    rig.showRows(rows);
    QTreeView* files = rig.widget()->fileListTreeView();
    const struct
    {
        int row;
        int column;
        // Each tip differs from the one before it, so a tip left over from the previous hover
        // cannot pass.
        const char* tip;
    } hovers[] = {
        {0, 8, "warm-up tune"},
        {0, 0, "/music/a.wav"},
        {1, 8, "/music/b.wav"},
    };
    for (const auto& hover : hovers) {
        const QModelIndex index = files->model()->index(hover.row, hover.column);
        // Scrolling comes before visualRect(), whose result is relative to the viewport; a column
        // outside it could not be hovered.
        files->scrollTo(index);
        const QPoint at = files->visualRect(index).center();
        ASSERT_TRUE(files->viewport()->rect().contains(at)) << hover.row << "," << hover.column;
        // Sent to the viewport, because that is the widget of an item view which receives the
        // mouse. No button is held, so it is a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, at, files->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(files->viewport(), &move);
        EXPECT_EQ(rig.gui->scriptRoot()->getToolTip(), QLatin1String(hover.tip));
    }
}

} // namespace BrowserItemTest_cpp
