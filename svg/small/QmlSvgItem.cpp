/*
 * Paints an SVG document scaled to the item's size; setFileName() replaces the document that
 * paint() draws.
 */
#include "svg/small/QmlSvgItem.h"

#include "svg/small/Svg.h"

#include <QPainter>
#include <QPen>

namespace Pellor {

QmlSvgItem::QmlSvgItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
}

QmlSvgItem::~QmlSvgItem() = default;

void QmlSvgItem::setFileName(const QString& fileName)
{
    m_fileName = QString(QLatin1String(""));
    m_document.reset();
    // The new document stays even when loading fails, so paint() then renders it and not the
    // diagonal line, while the name stays empty and no signal is sent.
    m_document.reset(new Svg);
    if (!m_document->load(fileName))
        return;
    m_fileName = fileName;
    emit fileNameChanged();
}

void QmlSvgItem::paint(QPainter* painter)
{
    const QRectF bounds(0, 0, width(), height());
    painter->save();
    if (smooth())
        painter->setRenderHint(QPainter::Antialiasing, true);
    if (m_document) {
        m_document->render(painter, bounds.size());
    } else {
        painter->setPen(QPen(QColor(0, 0, 0, 255)));
        painter->drawLine(0, 0, int(bounds.width()), int(bounds.height()));
    }
    painter->restore();
}

} // namespace Pellor
