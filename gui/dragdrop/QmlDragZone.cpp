#include "gui/dragdrop/QmlDragZone.h"

#include "gui/dragdrop/ItemDrag.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QtEndian>

const char* const QmlDragZone::kDeckMimeType = "INSTANTDOUBLEPROVIDER";

QmlDragZone::QmlDragZone(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void QmlDragZone::setDeckIndex(int index)
{
    m_deckIndex = index;
    emit deckIndexChanged();
}

QByteArray QmlDragZone::encodeDeckIndex(int index)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<qint32>(index, bytes.data());
    return bytes;
}

void QmlDragZone::mousePressEvent(QMouseEvent* event)
{
    if (m_dragItem != nullptr && m_allowDrag)
        m_pressPosition = event->localPos();
    // The zone keeps every press, so nothing below it reacts to one.
    event->accept();
}

void QmlDragZone::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_allowDrag || !ItemDrag::farEnough(m_pressPosition, event->localPos()))
        return;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kDeckMimeType), encodeDeckIndex(m_deckIndex));
    ItemDrag::exec(this, data, m_dragItem);
    // The drag took the release: the next move must not start another one.
    ungrabMouse();
}
