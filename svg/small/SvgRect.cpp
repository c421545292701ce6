/*
 * Reads a rectangle's position and size and draws it with the painter as SvgNode::render() has set
 * it up.
 */
#include "svg/small/SvgRect.h"

#include "svg/small/Svg.h"

#include <QPainter>
#include <QXmlStreamReader>

namespace Pellor {

SvgRect::SvgRect(SvgNode* parent, const QString& id)
    : SvgNode(parent, id)
{
    // The base fromReader() links the tag style by type(), so this must be set before reading.
    setType(Rect);
}

void SvgRect::fromReader(QXmlStreamReader* reader, Svg* document)
{
    SvgNode::fromReader(reader, document);
    const QXmlStreamAttributes attributes = reader->attributes();
    m_rect = Svg::parseRect(
        attributes.value(QLatin1String("x")).toString(), attributes.value(QLatin1String("y")).toString(),
        attributes.value(QLatin1String("width")).toString(), attributes.value(QLatin1String("height")).toString());
}

void SvgRect::_render(QPainter* painter)
{
    painter->drawRects(&m_rect, 1);
}

} // namespace Pellor
