/*
 * Runs a drag from a QML item and makes its picture by grabbing another item. The grab runs a
 * nested event loop, so other GUI events are handled before the drag even starts. Without a
 * picture the drag goes ahead with no pixmap.
 */
#include "gui/dragdrop/ItemDrag.h"

#include <QDrag>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTimer>

namespace {

// A grab waits for the window's next frame; a window that stops drawing (minimised
// while the button is down) must not hold the drag back for ever.
const int kGrabPatienceMs = 2000;

} // namespace

void ItemDrag::exec(QQuickItem* source, QMimeData* data, QQuickItem* pictureItem)
{
    if (source->window() == nullptr) {
        // No QDrag has taken the data yet, so it is deleted here.
        delete data;
        return;
    }
    auto* drag = new QDrag(source->window());
    drag->setMimeData(data);
    if (pictureItem != nullptr) {
        const QImage image = picture(pictureItem);
        if (!image.isNull()) {
            drag->setPixmap(QPixmap::fromImage(image));
            drag->setHotSpot(QPoint(image.width() / 2, image.height()));
        }
    }
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}

bool ItemDrag::farEnough(const QPointF& pressPosition, const QPointF& position)
{
    // Sums both axes: with a distance of 10, 6 across and 4 down is enough.
    return (position - pressPosition).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance();
}

QImage ItemDrag::picture(QQuickItem* item)
{
    // Fractions are cut off, so an item 0.5 wide counts as empty.
    const QSize size(int(item->width()), int(item->height()));
    if (size.isEmpty() || item->window() == nullptr || !item->window()->isVisible())
        return QImage();
    const QSharedPointer<QQuickItemGrabResult> grab = item->grabToImage(size);
    if (grab == nullptr)
        return QImage();
    QEventLoop loop;
    bool ready = false;
    // With loop as the context, a late ready signal cannot reach the locals captured here.
    QObject::connect(grab.data(), &QQuickItemGrabResult::ready, &loop, [&] {
        ready = true;
        loop.quit();
    });
    // On timeout ready stays false and a null image is returned.
    QTimer::singleShot(kGrabPatienceMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ready ? grab->image() : QImage();
}
