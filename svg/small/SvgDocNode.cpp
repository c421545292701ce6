/*
 * Reads the view box and maps it onto a target size. The sized render() sets the scale, then hands
 * over to the inherited render(painter), which draws the subtree.
 */
#include "svg/small/SvgDocNode.h"

#include "svg/small/Svg.h"
#include "svg/small/SmallSvgLog.h"

#include <QDebug>
#include <QPainter>
#include <QXmlStreamReader>

namespace Pellor {

SvgDocNode::SvgDocNode(SvgNode* parent, const QString& id)
    : SvgNode(parent, id)
{
}

void SvgDocNode::fromReader(QXmlStreamReader* reader, Svg* document)
{
    SvgNode::fromReader(reader, document);
    const QString viewBox = reader->attributes().value(QLatin1String("viewBox")).toString();
    if (viewBox.isEmpty())
        return;
    const QList<QString> numbers = Svg::parseNumberList(viewBox);
    // "0 0 24 24" gives four tokens; another count keeps the box as it was, at first 256 by 256.
    if (numbers.size() != 4)
        return;
    m_viewBox = Svg::parseRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    qCDebug(lcSmallSvg) << "ViewBox:" << m_viewBox;
}

void SvgDocNode::render(QPainter* painter, const QSizeF& size)
{
    // An empty view box would need an unbounded scale: there is nothing to show.
    if (!(m_viewBox.width() > 0) || !(m_viewBox.height() > 0))
        return;
    painter->save();
    // A 24 by 24 box on a 48 by 24 size scales x by 2 and y by 1.
    painter->scale(size.width() / m_viewBox.width(), size.height() / m_viewBox.height());
    render(painter);
    painter->restore();
}

} // namespace Pellor
