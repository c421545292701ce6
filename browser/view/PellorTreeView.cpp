#include "browser/view/PellorTreeView.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QtWidgets/private/qtreeview_p.h>

namespace PellorTreeView_cpp {

// File-list drags carry it; they are the list's own and get the stock handling.
const char* const kBrowserListMime = "application/vnd.text.list";

int dragPictureWaitMs = PellorTreeView::kDragPictureWaitMs;

/** The Qt the program runs on, as the row table's check reads it (a test may pretend another). */
QByteArray& runningQtVersion()
{
    static QByteArray version(qVersion());
    return version;
}

bool isMouseEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick
        || type == QEvent::MouseMove;
}

} // namespace PellorTreeView_cpp

using namespace PellorTreeView_cpp;

PellorTreeView::PellorTreeView(QWidget* parent)
    : QTreeView(parent)
{
    QWidget* port = viewport();
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, port, [port] { port->update(); });
    setAttribute(Qt::WA_MouseTracking);
    port->setAttribute(Qt::WA_MouseTracking);
    port->setAttribute(Qt::WA_Hover);
    header()->installEventFilter(this);
    auto* corner = new QWidget;
    setCornerWidget(corner);
    corner->installEventFilter(this);
    QWidget* headerPort = header()->viewport();
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, headerPort, [headerPort] { headerPort->update(); });
    // The sort arrow takes room from the title: a column too narrow for both grows.
    connect(header(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder) {
        QHeaderView* head = header();
        if (column < 0 || column >= head->count() || head->isSectionHidden(column))
            return;
        const int wanted = head->sectionSizeHint(column);
        if (head->sectionSize(column) < wanted)
            head->resizeSection(column, wanted);
    });
}

PellorTreeView::~PellorTreeView() = default;

void PellorTreeView::setDragPictureWait(int ms)
{
    dragPictureWaitMs = ms > 0 ? ms : kDragPictureWaitMs;
}

void PellorTreeView::setRunningQtVersion(const QByteArray& version)
{
    runningQtVersion() = version.isEmpty() ? QByteArray(qVersion()) : version;
}

bool PellorTreeView::reservesRowTable()
{
    // Qt's private classes change between releases without notice: the row table is only touched
    // on the very Qt whose private headers this was built with.
    return runningQtVersion() == QT_VERSION_STR;
}

void PellorTreeView::initialize()
{
    viewport()->installEventFilter(this);
}

void PellorTreeView::setDragItem(QQuickItem* item)
{
    m_dragItem = item;
}

QQuickItem* PellorTreeView::dragItem() const
{
    return m_dragItem.data();
}

bool PellorTreeView::eventFilter(QObject* watched, QEvent* event)
{
    QHeaderView* head = header();
    if (watched == head) {
        if (event->type() == QEvent::CursorChange) {
            if (head->testAttribute(Qt::WA_SetCursor))
                setCursor(head->cursor());
            else
                unsetCursor();
        }
        return QTreeView::eventFilter(watched, event);
    }
    QWidget* corner = cornerWidget();
    if (corner != nullptr && watched == corner) {
        if (event->type() != QEvent::Paint)
            return QTreeView::eventFilter(watched, event);
        QPainter painter(corner);
        painter.fillRect(corner->rect(), palette().color(QPalette::Base));
        return true;
    }
    if (watched != viewport())
        return QTreeView::eventFilter(watched, event);
    if (event->type() == QEvent::Leave) {
        head->unsetCursor();
        return QTreeView::eventFilter(watched, event);
    }
    if (!isMouseEvent(event->type()))
        return QTreeView::eventFilter(watched, event);

    auto* mouse = static_cast<QMouseEvent*>(event);
    bool onLine = false;
    if (!m_lineDragging) {
        onLine = _isOnColumnLine(mouse->pos());
        if (onLine && event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            m_lineDragging = true;
    }
    const bool forward = onLine || m_lineDragging;
    if (event->type() == QEvent::MouseButtonRelease)
        m_lineDragging = false;
    if (!forward) {
        head->unsetCursor();
        return QTreeView::eventFilter(watched, event);
    }
    _forwardToHeader(mouse);
    return true;
}

bool PellorTreeView::_isOnColumnLine(const QPoint& viewportPos) const
{
    const QHeaderView* head = header();
    const int position = head->orientation() == Qt::Horizontal ? viewportPos.x() : viewportPos.y();
    const int visual = head->visualIndexAt(position);
    if (visual < 0)
        return false;
    const int logical = head->logicalIndex(visual);
    if (logical < 0)
        return false;
    const int start = head->sectionViewportPosition(logical);
    const int size = head->sectionSize(logical);
    const int margin = head->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, head);
    return position < start + margin || position > start + size - margin;
}

void PellorTreeView::_forwardToHeader(const QMouseEvent* event)
{
    QWidget* headerPort = header()->viewport();
    const QPoint inView = viewport()->mapTo(this, event->pos());
    const QPoint inHeader = header()->mapFrom(this, inView);
    const QPoint inHeaderPort = headerPort->mapFrom(header(), inHeader);
    QMouseEvent forwarded(event->type(), inHeaderPort, headerPort->mapToGlobal(inHeaderPort), event->button(),
                          event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(headerPort, &forwarded);
}

void PellorTreeView::setModel(QAbstractItemModel* newModel)
{
    if (newModel == model())
        return;
    QTreeView::setModel(newModel);
    if (m_connectedModel != nullptr)
        disconnect(this, SIGNAL(doRemoveSelectedIndexes(QItemSelectionModel*)), m_connectedModel.data(), nullptr);
    m_connectedModel = nullptr;
    // Both browser models remove in the background; other models have no such slot.
    if (newModel != nullptr
        && newModel->metaObject()->indexOfSlot("removeSelectedIndexes(QItemSelectionModel*)") >= 0) {
        connect(this, SIGNAL(doRemoveSelectedIndexes(QItemSelectionModel*)), newModel,
                SLOT(removeSelectedIndexes(QItemSelectionModel*)));
        m_connectedModel = newModel;
    }
}

void PellorTreeView::removeSelectedIndexes()
{
    QItemSelectionModel* selection = selectionModel();
    if (selection == nullptr)
        return;
    if (!selection->hasSelection()) {
        // A view that selects rows removes the whole current row.
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select;
        if (selectionBehavior() == QAbstractItemView::SelectRows)
            flags |= QItemSelectionModel::Rows;
        selection->select(currentIndex(), flags);
    }
    emit doRemoveSelectedIndexes(selection);
}

void PellorTreeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setState(QAbstractItemView::NoState);
    QTreeView::mousePressEvent(event);
    // The menu a right click opens acts on the pane that has the keyboard. The press gave it
    // this pane, but that change may have moved it on (a search field losing the keyboard
    // hands it to the file list): it comes back before the menu is asked for.
    if (event->button() == Qt::RightButton && (focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus && !hasFocus())
        setFocus(Qt::MouseFocusReason);
}

void PellorTreeView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        setState(QAbstractItemView::DraggingState);
        return;
    }
    QTreeView::mouseMoveEvent(event);
    if (state() == QAbstractItemView::DragSelectingState && selectionModel() != nullptr) {
        // The row under the cursor takes the place of the part being dragged over.
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::SelectCurrent;
        if (selectionBehavior() == QAbstractItemView::SelectRows)
            flags |= QItemSelectionModel::Rows;
        selectionModel()->select(currentIndex(), flags);
    }
}

void PellorTreeView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    if (state() == QAbstractItemView::DragSelectingState)
        return;
    QTreeView::setSelection(rect, flags);
}

void PellorTreeView::doItemsLayout()
{
    // Qt keeps one entry per shown row and grows that table only to the next power of two of
    // its bytes; each growth touches the whole new table afresh in one go on the GUI thread
    // (megabytes for a big library, a long stall where fresh pages are dear). Room for half as
    // many rows again is set aside while the table is about to be rebuilt anyway, so a list
    // that grows a little later touches only its new rows' entries.
    if (!reservesRowTable()) {
        QTreeView::doItemsLayout();
        return;
    }
    auto* d = static_cast<QTreeViewPrivate*>(QObjectPrivate::get(this));
    const int rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
    if (rows > d->viewItems.capacity()) {
        d->viewItems.clear();
        d->viewItems.reserve(rows + rows / 2);
    }
    QTreeView::doItemsLayout();
}

void PellorTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    // Qt repaints the whole viewport for a change of more than one cell wherever its rows are:
    // tags read for rows far down a long list would repaint it once per batch.
    if (_isOutOfSight(topLeft, bottomRight))
        return;
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

bool PellorTreeView::_isOutOfSight(const QModelIndex& topLeft, const QModelIndex& bottomRight) const
{
    // Only the rows below the root: rows of the same parent stand in the order of their numbers.
    // The first row sets the height of every row, and an open editor takes the new data: those
    // and the accessibility events are left to Qt (no editor here is open for good).
    const QModelIndex root = rootIndex();
    if (topLeft == bottomRight || !topLeft.isValid() || !bottomRight.isValid() || topLeft.parent() != root
        || bottomRight.parent() != root || topLeft.row() == 0 || !uniformRowHeights() || state() == EditingState
        || QAccessible::isActive() || !isVisible())
        return false;
    const QModelIndex first = indexAt(QPoint(0, 0));
    if (!first.isValid() || first.parent() != root)
        return false;
    if (bottomRight.row() < first.row())
        return true;
    const QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
    return last.isValid() && last.parent() == root && topLeft.row() > last.row();
}

void PellorTreeView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    _drawVerticalLines();
}

void PellorTreeView::_drawVerticalLines()
{
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Window), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    const QHeaderView* head = header();
    const int height = viewport()->height();
    for (int logical = 0; logical < head->count(); ++logical) {
        if (head->isSectionHidden(logical) || head->visualIndex(logical) <= 0)
            continue;
        const int x = head->sectionViewportPosition(logical);
        painter.drawLine(x, 0, x, height);
    }
}

bool PellorTreeView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!indexAt(mouse->pos()).isValid())
            emit entered(QModelIndex());
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ShiftModifier)
            emit shiftDoubleClicked();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QAbstractItemModel* target = model();
        if (target == nullptr || drop->mimeData() == nullptr
            || drop->mimeData()->hasFormat(QLatin1String(kBrowserListMime)))
            break;
        QModelIndex index = indexAt(drop->pos());
        if (!(target->flags(index) & Qt::ItemIsDropEnabled) && (target->flags(index.parent()) & Qt::ItemIsDropEnabled))
            index = index.parent();
        const bool enabled = (target->flags(index) & Qt::ItemIsDropEnabled) != 0;
        if (event->type() == QEvent::DragEnter) {
            drop->acceptProposedAction();
            return true;
        }
        if (!enabled)
            break;
        if (event->type() == QEvent::DragMove) {
            drop->acceptProposedAction();
            return true;
        }
        target->dropMimeData(drop->mimeData(), Qt::CopyAction, 0, 0, index);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }
    default: break;
    }
    return QTreeView::viewportEvent(event);
}

void PellorTreeView::startDrag(Qt::DropActions /*supportedActions*/)
{
    // Shared by every view: a drag never starts while another runs.
    static int recurseCount = 0;
    if (selectionModel() == nullptr || model() == nullptr)
        return;
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    QMimeData* data = model()->mimeData(rows);
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty() || recurseCount != 0) {
        delete data;
        return;
    }
    recurseCount = 1;
    const QList<QUrl> urls = data->urls();
    QString caption = QDir::toNativeSeparators(urls.first().toLocalFile());
    if (urls.size() > 1)
        caption += QStringLiteral("\n...");
    if (m_dragItem != nullptr)
        m_dragItem->setProperty("text", caption);
    const QPixmap picture = _dragPicture();

    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(picture.width() / 2, picture.height()));
    }
    m_dragging = true;
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    m_dragging = false;
    --recurseCount;
}

QPixmap PellorTreeView::_dragPicture() const
{
    QQuickItem* item = m_dragItem.data();
    if (item == nullptr)
        return QPixmap();
    const QSize size(int(item->width()), int(item->height()));
    // The grab needs a shown window; asking without one only earns a warning.
    if (size.isEmpty() || item->window() == nullptr || !item->window()->isVisible())
        return QPixmap();
    const QSharedPointer<QQuickItemGrabResult> grab = item->grabToImage(size);
    if (grab == nullptr)
        return QPixmap();
    QEventLoop loop;
    bool ready = false;
    connect(grab.data(), &QQuickItemGrabResult::ready, &loop, [&] {
        ready = true;
        loop.quit();
    });
    QTimer::singleShot(dragPictureWaitMs, &loop, &QEventLoop::quit);
    // The button's release stays queued for the drag itself, which would otherwise start
    // after it and wait for another.
    if (!ready)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!ready)
        return QPixmap();
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawImage(0, 0, grab->image());
    return picture;
}
