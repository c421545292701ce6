// The browser's tree view on a screen, driven by the mouse as a user drives it: column lines
// dragged like header handles, Shift double-clicks, removal requests, drops from outside the
// browser and drags carrying a picture of a QML item.
#include "browser/view/PellorTreeView.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace BrowserTreeViewTest_cpp {

/** Rows of file paths in three columns; drags carry the files' URLs, and the model records
    removal requests and drops the way the browser models receive them. */
class FileRowsModel : public QStandardItemModel
{
    Q_OBJECT

public:
    // Row 2, for example, holds /music/set/track2.mp3, Artist 2 and 122.0. Column 0 is the one
    // whose text serves as a file path.
    FileRowsModel()
    {
        for (int row = 0; row < 6; ++row) {
            QList<QStandardItem*> cells;
            cells << new QStandardItem(QStringLiteral("/music/set/track%1.mp3").arg(row));
            cells << new QStandardItem(QStringLiteral("Artist %1").arg(row));
            cells << new QStandardItem(QStringLiteral("12%1.0").arg(row));
            appendRow(cells);
        }
    }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        // The caller owns the returned object in either case. An object without URLs stands for
        // data that names no files, which is different from returning null.
        if (!withUrls)
            return new QMimeData;
        QList<QUrl> urls;
        // One URL per index, made from that index's own text. Just the indexes of column 0 give
        // real paths.
        for (const QModelIndex& index : indexes)
            urls << QUrl::fromLocalFile(index.data().toString());
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }

    // Takes the drop flag away from everything and gives it back where the test asks for it. The
    // invalid index stands for the list as a whole, a valid one for a cell of the row dropRow.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QStandardItemModel::flags(index) & ~Qt::ItemIsDropEnabled;
        if (!index.isValid() && rootTakesDrops)
            flags |= Qt::ItemIsDropEnabled;
        if (index.isValid() && index.row() == dropRow)
            flags |= Qt::ItemIsDropEnabled;
        return flags;
    }

    // Records the call and changes no rows. It accepts what the stock handling of Qt hands over
    // too, so tests tell the two apart by the recorded row and column.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override
    {
        dropped << DropCall {data->urls(), action, row, column, QPersistentModelIndex(parent)};
        return true;
    }

public slots:
    // The view's removal request arrives here through a connection made in setModel(). A model
    // without this slot gets none, so its name and signature have to stay as the view expects
    // them.
    void removeSelectedIndexes(QItemSelectionModel* selection)
    {
        QList<int> rows;
        for (const QModelIndex& index : selection->selectedRows(0))
            rows << index.row();
        // A selection lists its rows in no promised order. Sorting lets tests compare with fixed
        // lists such as {1, 3}.
        std::sort(rows.begin(), rows.end());
        removals << rows;
    }

public:
    struct DropCall
    {
        QList<QUrl> urls;
        Qt::DropAction action;
        int row;
        int column;
        // A persistent index, because a plain QModelIndex is not meant to be stored beyond the
        // call.
        QPersistentModelIndex parent;
    };

    bool withUrls = true;
    bool rootTakesDrops = true;
    // With -1 no row takes drops, since a valid index never has a negative row.
    int dropRow = -1;
    QList<DropCall> dropped;
    // One entry per request, so a request that arrived twice would show as two entries.
    QList<QList<int>> removals;
};

// Shows the view with three columns of 120 pixels, which puts the lines at x = 120 and 240. The
// tests' mouse positions are worked out from these widths. initialize() is left to the tests that
// need it.
class TreeViewOnScreen : public ::testing::Test
{
protected:
    TreeViewOnScreen()
    {
        view.setModel(&model);
        view.setRootIsDecorated(false);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The columns take 360 of the 500 pixels. A stretched last section would fill the rest and
        // not keep its 120.
        view.header()->setStretchLastSection(false);
        view.setAcceptDrops(true);
        view.viewport()->setAcceptDrops(true);
        for (int column = 0; column < 3; ++column)
            view.header()->resizeSection(column, 120);
        view.resize(500, 300);
        view.show();
        // Google Test's ASSERT macros return from the function and cannot be used in a
        // constructor, so a failure is merely recorded here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QWidget* port() { return view.viewport(); }
    /** A point of row's line, at x along the viewport. */
    QPoint at(int x, int row = 1) { return QPoint(x, view.visualRect(model.index(row, 0)).center().y()); }

    /** A left-button drag in the viewport from one point to another, as the mouse does it. */
    void dragMouse(const QPoint& from, const QPoint& to)
    {
        QTest::mouseMove(port(), from);
        QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, from);
        // Built by hand so that it reports the left button as held, which tells a drag from
        // hovering. The button argument is NoButton, because a move is not caused by pressing one.
        QMouseEvent move(QEvent::MouseMove, to, port()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port(), &move);
        QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, to);
    }

    // Declared before the view, so it is destroyed after the view that uses it.
    FileRowsModel model;
    PellorTreeView view;
};

TEST_F(TreeViewOnScreen, DraggingAColumnLineResizesThatColumn)
{
    // Dragging the lines works after this call alone; WithoutInitializeTheLinesStayPlainCells
    // covers the view without it.
    view.initialize();
    struct Case
    {
        const char* what;
        int fromX;
        int toX;
        int size0;
        int size1;
    };
    // The cases build on each other. 120 + 50 makes the first column 170, which puts the second
    // line at 170 + 120 = 290. Dragging that by -40 leaves 80. The last case presses at 169, one
    // pixel before the first line, and adds 20 to reach 190.
    const Case cases[] = {
        {"the line after the first column, dragged right", 120, 170, 170, 120},
        {"the line after the second column, dragged left", 290, 250, 170, 80},
        {"just left of a line still grabs it", 169, 189, 190, 80},
    };
    for (const Case& c : cases) {
        dragMouse(at(c.fromX), at(c.toX));
        EXPECT_EQ(view.header()->sectionSize(0), c.size0) << c.what;
        EXPECT_EQ(view.header()->sectionSize(1), c.size1) << c.what;
    }

    // Pressing inside a cell selects its row and resizes nothing.
    view.selectionModel()->clearSelection();
    // Both points lie inside the first column, now 190 wide and far from either line, so the press
    // is an ordinary one on row 3.
    dragMouse(at(60, 3), at(90, 3));
    EXPECT_EQ(view.header()->sectionSize(0), 190);
    EXPECT_TRUE(view.selectionModel()->isRowSelected(3, QModelIndex()));
}

TEST_F(TreeViewOnScreen, TheSortedColumnGrowsUntilItsTitleFitsBesideTheSortArrow)
{
    model.setHorizontalHeaderLabels({QStringLiteral("PATH"), QStringLiteral("TRACK #"), QStringLiteral("BPM")});
    QHeaderView* head = view.header();
    head->setSortIndicatorShown(true);
    struct Case
    {
        const char* what;
        int column;
        int size;
        Qt::SortOrder order;
        bool grows;
    };
    const Case cases[] = {
        {"a narrow column", 2, 24, Qt::DescendingOrder, true},
        {"another one, sorted the other way", 1, 30, Qt::AscendingOrder, true},
        {"a column wide enough keeps its width", 0, 160, Qt::AscendingOrder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the sort of the previous case, so that setting the indicator below is a real
        // change made on a column that is not yet sorted.
        head->setSortIndicator(-1, Qt::AscendingOrder);
        head->resizeSection(c.column, c.size);
        const int hint = head->sectionSizeHint(c.column);
        // The hint depends on the font and style in use. This makes sure that the fixed widths
        // still fit their case: 24 and 30 below the hint, 160 not below it.
        ASSERT_EQ(c.grows, c.size < hint) << "the hint is " << hint;
        head->setSortIndicator(c.column, c.order);
        // A column that was too narrow ends exactly at its hint, not merely wider. One that is
        // wide enough is not shrunk to it.
        EXPECT_EQ(head->sectionSize(c.column), c.grows ? hint : c.size);
    }
    view.grab().save(QStringLiteral("/tmp/zorvane_browser_sorted_header.png"));
}

TEST_F(TreeViewOnScreen, AColumnLineShowsTheResizeCursorOnlyWhileHovered)
{
    // The cursor test needs the line handling switched on as well. The fixture's first line is at
    // x = 120, so 121 is beside it and 60 is in the middle of the first column.
    view.initialize();
    // The pointer's moves reach the view through the X server, so wait for each to arrive.
    QTest::mouseMove(port(), at(121));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return view.cursor().shape() == Qt::SplitHCursor; }));
    QTest::mouseMove(port(), at(60));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return view.cursor().shape() != Qt::SplitHCursor; }));
}

TEST_F(TreeViewOnScreen, WithoutInitializeTheLinesStayPlainCells)
{
    dragMouse(at(120), at(170));
    // The same drag that makes the column 170 wide after initialize() must leave it at 120.
    EXPECT_EQ(view.header()->sectionSize(0), 120);
}

TEST_F(TreeViewOnScreen, LinesAreDrawnBetweenColumnsInTheWindowColour)
{
    QPalette palette = view.palette();
    // A colour unlike the white base and the text, so a single pixel is enough to tell a line from
    // a cell.
    palette.setColor(QPalette::Window, QColor("#ff8000"));
    palette.setColor(QPalette::Base, Qt::white);
    view.setPalette(palette);
    // The visual order becomes 2, 0, 1. The lines are then expected where sections 0 and 1 begin,
    // at x = 120 and 240, and none at section 2, which begins at 0.
    view.header()->moveSection(2, 0); // the third column shows first: no line before it
    const QImage picture = port()->grab().toImage();
    // The middle of row 4's height, a row that is neither selected nor current here.
    const int y = at(0, 4).y();
    const QColor line("#ff8000");
    EXPECT_NE(picture.pixelColor(0, y), line) << "none at the left edge";
    EXPECT_EQ(picture.pixelColor(view.header()->sectionViewportPosition(0), y), line);
    EXPECT_EQ(picture.pixelColor(view.header()->sectionViewportPosition(1), y), line);
    // Half a column to the right of the line, inside the cell, the line's colour must be gone
    // again.
    EXPECT_NE(picture.pixelColor(view.header()->sectionViewportPosition(1) + 60, y), line);
    view.grab().save(QStringLiteral("/tmp/zorvane_browser_treeview.png"));
}

TEST_F(TreeViewOnScreen, AShiftDoubleClickIsSignalled)
{
    QSignalSpy shift(&view, &PellorTreeView::shiftDoubleClicked);
    QTest::mouseDClick(port(), Qt::LeftButton, Qt::NoModifier, at(60, 2));
    // A plain double click comes first, to show that the signal depends on Shift and not on the
    // double click alone.
    EXPECT_EQ(shift.count(), 0);
    QTest::mouseDClick(port(), Qt::LeftButton, Qt::ShiftModifier, at(60, 2));
    EXPECT_EQ(shift.count(), 1);
}

TEST_F(TreeViewOnScreen, LeavingTheRowsIsSignalledWithAnInvalidIndex)
{
    QSignalSpy entered(&view, &QAbstractItemView::entered);
    // Sends the move straight to the viewport with no button held, so the test does not depend on
    // the real pointer.
    const auto hover = [&](const QPoint& point) {
        QMouseEvent move(QEvent::MouseMove, point, port()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(port(), &move);
    };
    hover(at(60, 2));
    ASSERT_EQ(entered.count(), 1);
    // takeFirst() also empties the spy, so the count after the next move is again expected to be
    // 1.
    EXPECT_EQ(entered.takeFirst().at(0).toModelIndex().row(), 2);
    // The six rows end well above the bottom of the 300 pixel high view, so this point has no row
    // under it.
    hover(QPoint(60, port()->height() - 5)); // below the last row
    ASSERT_EQ(entered.count(), 1);
    EXPECT_FALSE(entered.takeFirst().at(0).toModelIndex().isValid());
}

TEST_F(TreeViewOnScreen, RemovalTakesTheSelectionOrElseTheCurrentRow)
{
    // NoUpdate makes row 4 current without selecting it. With the selection empty, the request has
    // to fall back on the current row.
    view.selectionModel()->setCurrentIndex(model.index(4, 0), QItemSelectionModel::NoUpdate);
    view.removeSelectedIndexes();
    view.selectionModel()->setCurrentIndex(model.index(1, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Row 3 joins row 1, which the call before selected. Row 1 stays selected, so the second
    // request covers both.
    view.selectionModel()->select(model.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.removeSelectedIndexes();
    const QList<QList<int>> expected = {{4}, {1, 3}};
    EXPECT_EQ(model.removals, expected);

    // Another model takes over: the first hears no more requests.
    FileRowsModel other;
    view.setModel(&other);
    // selectionModel() is asked for again after setModel(), because the view gets a new selection
    // model along with the new model.
    view.selectionModel()->setCurrentIndex(other.index(0, 0), QItemSelectionModel::NoUpdate);
    view.removeSelectedIndexes();
    // Unchanged since the first part: the connection to the old model has to be cut when another
    // one is set.
    EXPECT_EQ(model.removals, expected);
    EXPECT_EQ(other.removals, QList<QList<int>> {{0}});

    // A model without the slot gets no connection, and no complaint.
    QStandardItemModel plain(2, 1);
    view.setModel(&plain);
    QSignalSpy asked(&view, &PellorTreeView::doRemoveSelectedIndexes);
    view.removeSelectedIndexes();
    // The signal is still emitted once although nothing on the model's side receives it.
    EXPECT_EQ(asked.count(), 1);
}

/** Sends one drag-and-drop event of a file from outside to the viewport; true when accepted. */
bool sendDrop(QWidget* port, QEvent::Type type, const QPoint& position, const char* format = nullptr)
{
    // The events keep a pointer to this data and do not own it, so it has to live until
    // sendEvent() has returned.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/outside/new.mp3"))});
    // An extra format can mark the data as something other than a plain file from outside, such as
    // a drag of an item list.
    if (format != nullptr)
        data.setData(QLatin1String(format), QByteArray("x"));
    std::unique_ptr<QDropEvent> event;
    if (type == QEvent::DragEnter)
        event = std::make_unique<QDragEnterEvent>(position, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                                                  Qt::NoModifier);
    else if (type == QEvent::DragMove)
        event = std::make_unique<QDragMoveEvent>(position, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                                                 Qt::NoModifier);
    else
        event = std::make_unique<QDropEvent>(QPointF(position), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                                             Qt::NoModifier);
    // Cleared before sending, so a result of true can come from nothing but the handling of the
    // event.
    event->setAccepted(false);
    QApplication::sendEvent(port, event.get());
    return event->isAccepted();
}

TEST_F(TreeViewOnScreen, FilesFromOutsideDropOnTheNearestRowThatTakesThem)
{
    struct Case
    {
        const char* what;
        bool rootTakesDrops;
        int dropRow;
        int pointedRow;
        bool accepted;
        /** The row handed to the model as target; -1 the list as a whole. */
        int targetRow;
    };
    // targetRow is read for accepted drops alone; in the two refused cases its 0 has no meaning.
    // In the third case row 2 takes drops but row 3 is pointed at, so the drop goes to the list
    // and not to the other row.
    const Case cases[] = {
        {"a row that takes no drops hands them to the list", true, -1, 2, true, -1},
        {"a row that takes drops gets them", true, 2, 2, true, 2},
        {"another row while one row takes drops", true, 2, 3, true, -1},
        {"nothing takes drops", false, -1, 2, false, 0},
        {"only another row takes drops", false, 4, 2, false, 0},
    };
    for (const Case& c : cases) {
        model.rootTakesDrops = c.rootTakesDrops;
        model.dropRow = c.dropRow;
        model.dropped.clear();
        const QPoint point = at(180, c.pointedRow); // the second column
        EXPECT_TRUE(sendDrop(port(), QEvent::DragEnter, point)) << c.what << ": entering is always accepted";
        EXPECT_EQ(sendDrop(port(), QEvent::DragMove, point), c.accepted) << c.what;
        // Sent even after a refused move, to see that the view does not hand the files over itself
        // in that case.
        sendDrop(port(), QEvent::Drop, point);
        if (!c.accepted) {
            // The view's own hand-over uses row 0 and column 0. Calls with another column come
            // from the stock handling and are allowed.
            for (const FileRowsModel::DropCall& call : model.dropped)
                EXPECT_NE(call.column, 0) << c.what << ": left to the stock handling";
            continue;
        }
        ASSERT_EQ(model.dropped.size(), 1) << c.what;
        const FileRowsModel::DropCall& call = model.dropped.first();
        // The event offers copying and moving. Files from outside must be copied whichever the
        // source would permit.
        EXPECT_EQ(call.action, Qt::CopyAction) << c.what;
        EXPECT_EQ(call.row, 0) << c.what;
        EXPECT_EQ(call.column, 0) << c.what;
        // An invalid parent stands for the list as a whole and is turned into the -1 used in the
        // table.
        EXPECT_EQ(call.parent.isValid() ? call.parent.row() : -1, c.targetRow) << c.what;
        EXPECT_EQ(call.urls, QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/outside/new.mp3"))}) << c.what;
    }
}

/** Counts the paints of a widget. */
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    // Returning false lets the event go on to the viewport, so counting does not stop the
    // painting.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(TreeViewOfALongList, ChangesOfRowsOutOfSightRepaintNothing)
{
    // Tags read for rows far down a long list come in batches of neighbouring rows: each
    // repainting the whole list held the interface up once per batch.
    QStandardItemModel model(300, 3);
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            model.setItem(row, column, new QStandardItem(QStringLiteral("cell %1 %2").arg(row).arg(column)));
    PellorTreeView view;
    view.setModel(&model);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    // Delivers what is pending from earlier changes, zeroes the count, reports the rows as changed
    // and delivers again. Without the first delivery an older repaint would be counted as an
    // effect of this change. The cells themselves stay as they are, because the signal alone asks
    // for the repaint.
    const auto paintsAfter = [&](int first, int last) {
        // Repaints are posted as requests: sending them paints whatever the change asked for.
        QCoreApplication::sendPostedEvents();
        counter.paints = 0;
        emit model.dataChanged(model.index(first, 0), model.index(last, model.columnCount() - 1));
        QCoreApplication::sendPostedEvents();
        return counter.paints;
    };
    // The rows under the top and bottom pixel of the viewport. A row that is partly visible at the
    // bottom counts as shown.
    const auto shownRows = [&] {
        return std::make_pair(view.indexAt(QPoint(0, 0)).row(),
                              view.indexAt(QPoint(0, view.viewport()->height() - 1)).row());
    };

    const auto [top, bottom] = shownRows();
    ASSERT_EQ(top, 0);
    // These bounds keep the row numbers below meaningful: rows 2 and 3 must be in sight and rows
    // 250 to 260 out of it.
    ASSERT_GT(bottom, 3);
    ASSERT_LT(bottom, 250);
    EXPECT_EQ(paintsAfter(250, 260), 0) << "rows below";
    EXPECT_GT(paintsAfter(2, 3), 0) << "rows in sight";
    EXPECT_GT(paintsAfter(bottom, bottom + 5), 0) << "a run reaching into sight from below";

    view.scrollTo(model.index(150, 0), QAbstractItemView::PositionAtTop);
    const auto [middleTop, middleBottom] = shownRows();
    ASSERT_EQ(middleTop, 150);
    // Row 149 is the last one above the top row 150, so this is the closest run that may still be
    // ignored. The run from 140 to 150 below touches the top row and must repaint.
    EXPECT_EQ(paintsAfter(20, 149), 0) << "rows above";
    EXPECT_EQ(paintsAfter(middleBottom + 1, 299), 0) << "rows below, scrolled";
    EXPECT_GT(paintsAfter(140, 150), 0) << "a run reaching into sight from above";
    // The first row sets every row's height: Qt hears of its changes wherever it is.
    EXPECT_GT(paintsAfter(0, 1), 0) << "the first row";

    // A change while an editor is open reaches the editor, wherever the edited row is.
    view.edit(model.index(160, 1));
    // indexWidget() also returns the open editor of a cell, so a null pointer means that editing
    // did not start.
    auto* editor = qobject_cast<QLineEdit*>(view.indexWidget(model.index(160, 1)));
    ASSERT_NE(editor, nullptr);
    // Takes row 160 out of sight while its editor stays open, which is where a view that skips
    // hidden rows could miss the change.
    view.scrollTo(model.index(10, 0), QAbstractItemView::PositionAtTop);
    {
        // Silences the model's own report of the new text. The view then learns of it from the
        // batch below alone, in which row 160 is neither the first nor the last.
        const QSignalBlocker quiet(&model);
        model.item(160, 1)->setData(QStringLiteral("renamed"), Qt::EditRole);
    }
    emit model.dataChanged(model.index(155, 0), model.index(165, model.columnCount() - 1));
    EXPECT_EQ(editor->text(), QStringLiteral("renamed"));
}

TEST_F(TreeViewOnScreen, TheListsOwnDragsAreLeftToTheStockHandling)
{
    // The row takes no drops, the list does: a file from outside would go to the list.
    sendDrop(port(), QEvent::Drop, at(180, 2), "application/vnd.text.list");
    // The fixture's defaults match the first case of the test of files from outside, which ends in
    // a call with column 0. The item list format is the one difference, so column 0 here would
    // mean that it was ignored.
    for (const FileRowsModel::DropCall& call : model.dropped)
        EXPECT_NE(call.column, 0) << "placed by the stock handling, not handed to the list as a copy";
}

/** Whether QDrag runs at all: the offscreen platform has no drag support, so there only the
    caption is seen. */
bool dragsRun()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

/** The view with its drag start at hand, as a mouse drag reaches it. */
class DraggingView : public PellorTreeView
{
public:
    using PellorTreeView::startDrag;
};

/** What a running drag showed. */
struct SeenDrag
{
    // Ends at 0 or 1, because the watcher in drag() takes notes of the first running drag alone.
    int drags = 0;
    QPixmap picture;
    QPoint hotSpot;
    QString caption;
    bool secondStarted = false;
};

class Drags : public ::testing::Test
{
protected:
    Drags()
    {
        // The picture must come whatever the machine's load; the drag waits for it.
        PellorTreeView::setDragPictureWait(60000);
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.resize(400, 200);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The wait is a static setting shared by the views of the whole process, so it must not stay
    // at the long value for the tests that follow.
    ~Drags() override { PellorTreeView::setDragPictureWait(0); }

    /** A QML item like the skin's drag item: a label over a coloured box. */
    void makeDragItem()
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\n"
                          "Rectangle { width: 200; height: 40; color: \"#ff8000\"; property string text\n"
                          "  Text { anchors.centerIn: parent; text: parent.text } }\n",
                          QUrl());
        // The item belongs to the fixture's pointer. Its parent item in the window and the pointer
        // given to the view do not own it.
        item.reset(qobject_cast<QQuickItem*>(component.create()));
        // A failed ASSERT leaves just this function. The calling test goes on, then without a drag
        // item set on the view.
        ASSERT_NE(item, nullptr) << component.errorString().toStdString();
        item->setParentItem(window.contentItem());
        window.resize(300, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        view.setDragItem(item.get());
    }

    void selectRows(std::initializer_list<int> rows)
    {
        view.selectionModel()->clearSelection();
        // Each row is added to the selection in the order given. The caption tests rely on row 1
        // being the first of them.
        for (const int row : rows)
            view.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    /** Starts a drag and, once it runs, notes what it shows, tries a second one and cancels. */
    SeenDrag drag()
    {
        SeenDrag seen;
        QTimer watch;
        // startDrag() does not return while a drag runs, so the timer looks in from the event loop
        // inside it. It finds the drag as a child of the view.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QDrag* running = view.findChild<QDrag*>();
            if (running == nullptr || seen.drags > 0)
                return;
            // Set before the second attempt, so that a tick arriving during that attempt returns
            // at once instead of starting over.
            seen.drags = 1;
            seen.picture = running->pixmap();
            seen.hotSpot = running->hotSpot();
            view.startDrag(Qt::CopyAction);
            seen.secondStarted = view.findChildren<QDrag*>().size() > 1;
            // Ends the running drag, which lets the outer startDrag() return to this function.
            QDrag::cancel();
        });
        watch.start(5);
        view.startDrag(Qt::CopyAction);
        watch.stop();
        // Read after the drag, and also where none could run: the caption is written to the item
        // before the drag itself starts.
        if (item != nullptr)
            seen.caption = item->property("text").toString();
        return seen;
    }

    FileRowsModel model;
    DraggingView view;
    QQmlEngine engine;
    QQuickWindow window;
    // Declared last and so destroyed first, while the window that shows it and the engine that
    // made it still exist.
    std::unique_ptr<QQuickItem> item;
};

TEST_F(Drags, TheCaptionIsThePathOrTheFirstPathAndAnEllipsis)
{
    makeDragItem();
    const QString first = QDir::toNativeSeparators(QStringLiteral("/music/set/track1.mp3"));
    struct Case
    {
        const char* what;
        std::initializer_list<int> rows;
        QString caption;
    };
    // Two and three songs give the same caption: the first path, a line break and three dots,
    // without any count.
    const Case cases[] = {
        {"one song", {1}, first},
        {"two songs", {1, 3}, first + QStringLiteral("\n...")},
        {"three songs", {1, 3, 4}, first + QStringLiteral("\n...")},
    };
    for (const Case& c : cases) {
        selectRows(c.rows);
        const SeenDrag seen = drag();
        EXPECT_EQ(seen.caption, c.caption) << c.what;
        if (!dragsRun())
            continue;
        ASSERT_EQ(seen.drags, 1) << c.what;
        EXPECT_FALSE(seen.secondStarted) << c.what << ": no drag while one runs";
        ASSERT_EQ(seen.picture.size(), QSize(200, 40)) << c.what;
        // The item is 200 by 40, so the bottom centre is at 200 / 2 = 100 and 40.
        EXPECT_EQ(seen.hotSpot, QPoint(100, 40)) << c.what << ": held at the bottom centre";
        // A point near the corner shows the box's colour, clear of the label centred in it.
        EXPECT_EQ(seen.picture.toImage().pixelColor(5, 5).name(), QStringLiteral("#ff8000")) << c.what;
        if (c.rows.size() == 2)
            seen.picture.save(QStringLiteral("/tmp/zorvane_browser_drag.png"));
    }
}

TEST_F(Drags, WithoutADragItemTheDragRunsWithoutAPicture)
{
    selectRows({2});
    const SeenDrag seen = drag();
    // The skip comes after the drag was tried, so even without drag support the call has run
    // without an item.
    if (!dragsRun())
        GTEST_SKIP() << "no drags without a window system";
    EXPECT_EQ(seen.drags, 1);
    EXPECT_TRUE(seen.picture.isNull());
}

TEST_F(Drags, NoSelectionOrNoFilesStartNoDrag)
{
    makeDragItem();
    // A marker text: a refused drag must return before it writes a caption, so this has to be
    // unchanged at the end.
    item->setProperty("text", QStringLiteral("before"));
    view.selectionModel()->clearSelection();
    view.startDrag(Qt::CopyAction);
    EXPECT_EQ(view.findChild<QDrag*>(), nullptr) << "nothing selected";
    selectRows({1});
    // Row 1 is selected now, so the missing URLs are the sole reason left for refusing the drag.
    model.withUrls = false;
    view.startDrag(Qt::CopyAction);
    EXPECT_EQ(view.findChild<QDrag*>(), nullptr) << "no files in the data";
    EXPECT_EQ(item->property("text").toString(), QStringLiteral("before"));

    // A later drag still starts: the refused ones left no drag running.
    model.withUrls = true;
    // Row 1 is still selected from above, which is why the caption is expected to be the path of
    // track1.mp3.
    const SeenDrag seen = drag();
    EXPECT_EQ(seen.caption, QDir::toNativeSeparators(QStringLiteral("/music/set/track1.mp3")));
    if (dragsRun()) {
        EXPECT_EQ(seen.drags, 1);
    }
}

} // namespace BrowserTreeViewTest_cpp

#include "BrowserTreeViewTest.moc"
