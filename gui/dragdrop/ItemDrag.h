#pragma once
// Starting a drag from a QML item, with a picture of another item.
class QImage;
class QPointF;
class QMimeData;
class QQuickItem;

/**
    The drag the drag zones start: parented to the source item's window, carrying the
    given data, shown as a picture of the picture item (when there is one) held at its
    bottom centre, with copy and move allowed. GUI thread only.
*/
class ItemDrag
{
public:
    /** Runs the drag to its end (the call returns when it is over) and takes the data;
        without a window there is nothing to drag from and the data is dropped. */
    static void exec(QQuickItem* source, QMimeData* data, QQuickItem* pictureItem);

    /** True once the pointer is the platform's start-drag distance (or more) away from
        where the button went down. */
    static bool farEnough(const QPointF& pressPosition, const QPointF& position);

    /** The item drawn at its size in item units, grabbed from its window's next frame
        and waited for; a null image when the item is in no shown window, has no size,
        or no frame comes. */
    static QImage picture(QQuickItem* item);
};
