#pragma once
// The tree view of both browser panes.
#include <QAbstractItemView>
#include <QByteArray>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QPointer>
#include <QTreeView>
#include <QVector>

class QQuickItem;

/**
    A QTreeView with what the browser's panes need besides: thin lines between the columns
    that can be dragged like the header's own section handles (after initialize()), drags
    that carry a picture of a QML item showing the dragged path, drops of files from outside
    the browser onto the nearest row that takes them, a signal for a Shift double-click and
    a removal request that the model turns into a background job. Keys get the stock
    handling. GUI thread only.
*/
class PellorTreeView : public QTreeView
{
    Q_OBJECT

public:
    /** How long a drag waits for the picture of its drag item before it starts without it. */
    static const int kDragPictureWaitMs = 100;
    /** Puts ms in place of kDragPictureWaitMs for every view (tests on a loaded machine, whose
        frames may come late); 0 or less restores it. */
    static void setDragPictureWait(int ms);
    /**
        Whether the view sets aside room in Qt's private row table (see doItemsLayout): only on
        the Qt version it was built for, whose private layout it knows.
    */
    static bool reservesRowTable();
    /** Puts version in place of the running Qt's for that check (tests); empty restores it. */
    static void setRunningQtVersion(const QByteArray& version);

    explicit PellorTreeView(QWidget* parent = nullptr);
    ~PellorTreeView() override;
    PellorTreeView(const PellorTreeView&) = delete;
    PellorTreeView& operator=(const PellorTreeView&) = delete;

    /** Watches the viewport's mouse events, which makes the column lines draggable. */
    void initialize();
    /** The item whose picture follows the mouse while dragging; its "text" is set to the
        dragged path first. Not owned; a drag without one, or after it is gone, has no picture. */
    void setDragItem(QQuickItem* item);
    QQuickItem* dragItem() const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    /** Also connects doRemoveSelectedIndexes() to the new model's removeSelectedIndexes
        slot when it has one. */
    void setModel(QAbstractItemModel* model) override;
    /** Lays the rows out again, with room set aside for the list to grow (see the .cpp). */
    void doItemsLayout() override;
    /** Left alone when the changed rows are all out of sight (see the .cpp). */
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;

public slots:
    /** Asks the model to remove the selection, or the current row when nothing is selected. */
    void removeSelectedIndexes();

signals:
    void doRemoveSelectedIndexes(QItemSelectionModel* selectionModel);
    /** A double-click with Shift held in the viewport. */
    void shiftDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    /** Nothing while a drag selects: the row under the cursor is selected by the move. */
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    /** Drags the selected rows' files; the actions offered are always copy and move. */
    void startDrag(Qt::DropActions supportedActions) override;

private:
    /** Whether a point of the viewport lies on the line at either end of a header section. */
    bool _isOnColumnLine(const QPoint& viewportPos) const;
    /** Whether the rows of a change lie wholly above or below the rows in sight. */
    bool _isOutOfSight(const QModelIndex& topLeft, const QModelIndex& bottomRight) const;
    /** Hands a viewport mouse event to the header's viewport. */
    void _forwardToHeader(const QMouseEvent* event);
    void _drawVerticalLines();
    /** The drag item's picture, waited for at most the drag picture wait; null when it cannot be
        had. */
    QPixmap _dragPicture() const;

    bool m_lineDragging = false;
    QPointer<QQuickItem> m_dragItem;
    bool m_dragging = false;
    QPointer<QAbstractItemModel> m_connectedModel;
};
