#include "svg/tiny/nodes/QSvgUse.h"

#include <QPainter>

namespace Pellor {

QSvgUse::QSvgUse(const QPointF& start, QSvgNode* parent, QSvgNode* link)
    : QSvgNode(parent)
    , m_link(link)
    , m_start(start)
{
}

void QSvgUse::draw(QPainter* painter, QSvgExtraStates& states)
{
    applyStyle(painter, states);
    const bool moved = !m_start.isNull();
    if (moved)
        painter->translate(m_start);
    // The linked node is drawn even when it is hidden where it lives (in defs, say).
    if (m_link != nullptr)
        m_link->draw(painter, states);
    if (moved)
        painter->translate(-m_start);
    revertStyle(painter, states);
}

QSvgNode::Type QSvgUse::type() const
{
    return UseType;
}

QRectF QSvgUse::bounds(QPainter* painter, QSvgExtraStates& states) const
{
    if (m_link == nullptr)
        return QRectF();
    painter->translate(m_start);
    const QRectF rect = m_link->transformedBounds(painter, states);
    painter->translate(-m_start);
    return rect;
}

} // namespace Pellor
