#pragma once
// The skins' zone that drags a deck away.
#include <QByteArray>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>

/**
    An invisible item (QML "DragZone") that takes every left-button press on its area and,
    once the pointer has moved the platform's start-drag distance away with the button
    held, drags the deck `deckIndex`: its number as a 32-bit little-endian integer under
    the mime type "INSTANTDOUBLEPROVIDER", pictured by `dragItem`. Without `allowDrag` or
    a drag item nothing starts. GUI thread only.
*/
class QmlDragZone : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* dragItem READ dragItem WRITE setDragItem)
    Q_PROPERTY(int deckIndex READ getDeckIndex WRITE setDeckIndex NOTIFY deckIndexChanged)
    Q_PROPERTY(bool allowDrag READ allowDrag WRITE setAllowDrag)

public:
    /** The mime type of deck drags. */
    static const char* const kDeckMimeType;

    explicit QmlDragZone(QQuickItem* parent = nullptr);

    QQuickItem* dragItem() const { return m_dragItem; }
    void setDragItem(QQuickItem* item) { m_dragItem = item; }
    int getDeckIndex() const { return m_deckIndex; }
    /** Emits deckIndexChanged, also for the current index. */
    void setDeckIndex(int index);
    bool allowDrag() const { return m_allowDrag; }
    void setAllowDrag(bool allow) { m_allowDrag = allow; }

    /** The payload of a deck drag. */
    static QByteArray encodeDeckIndex(int index);

signals:
    void deckIndexChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPointer<QQuickItem> m_dragItem;
    int m_deckIndex = -1;
    bool m_allowDrag = false;
    QPointF m_pressPosition;
};
