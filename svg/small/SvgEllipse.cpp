/*
 * Turns the centre and radii of a round shape into a bounding rectangle on reading, and draws it
 * later with the pen and brush SvgNode::render() has set.
 */
#include "svg/small/SvgEllipse.h"

#include "svg/small/Svg.h"

#include <QPainter>
#include <QXmlStreamReader>

#include <cmath>

namespace Pellor {

SvgEllipse::SvgEllipse(SvgNode* parent, const QString& id)
    : SvgNode(parent, id)
{
    setType(Ellipse);
}

void SvgEllipse::fromReader(QXmlStreamReader* reader, Svg* document)
{
    // The common part first: a circle's style is linked while its type is still "ellipse".
    SvgNode::fromReader(reader, document);
    const QXmlStreamAttributes attributes = reader->attributes();
    // A missing attribute reads as 0.
    auto number = [&](const char* name) { return Svg::parseCoord(attributes.value(QLatin1String(name)).toString()); };
    const float cx = number("cx");
    const float cy = number("cy");
    if (reader->name() == QLatin1String("ellipse")) {
        const float rx = number("rx");
        const float ry = number("ry");
        m_rect = QRectF(QPointF(cx - rx, cy - ry), QPointF(cx + rx, cy + ry));
    } else {
        setType(Circle);
        // A circle's radius loses its fraction: with cx and cy at 10, r 7.9 becomes 7 and the box
        // runs from 3 to 17.
        const float r = std::trunc(number("r"));
        m_rect = QRectF(QPointF(cx - r, cy - r), QPointF(cx + r, cy + r));
    }
}

void SvgEllipse::_render(QPainter* painter)
{
    painter->drawEllipse(m_rect);
}

} // namespace Pellor
