#include "gui/dragdrop/QmlFileDragZone.h"

#include "gui/dragdrop/ItemDrag.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

QmlFileDragZone::QmlFileDragZone(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void QmlFileDragZone::setFilePath(const QString& path)
{
    m_filePath = path;
    emit filePathChanged();
}

void QmlFileDragZone::mousePressEvent(QMouseEvent* event)
{
    if (m_dragItem != nullptr && m_allowDrag)
        m_pressPosition = event->localPos();
    // The zone keeps every press, so nothing below it reacts to one.
    event->accept();
}

void QmlFileDragZone::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_allowDrag || !ItemDrag::farEnough(m_pressPosition, event->localPos()))
        return;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(m_filePath)});
    if (m_dragItem != nullptr)
        m_dragItem->setProperty("filePath", m_filePath);
    ItemDrag::exec(this, data, m_dragItem);
    // The drag took the release: the next move must not start another one.
    ungrabMouse();
}
