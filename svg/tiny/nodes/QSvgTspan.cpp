#include "svg/tiny/nodes/QSvgTspan.h"

namespace Pellor {

QSvgTspan::QSvgTspan(QSvgNode* parent, bool isTspan)
    : QSvgNode(parent)
    , m_isTspan(isTspan)
{
}

void QSvgTspan::draw(QPainter*, QSvgExtraStates&)
{
    // Text nodes lay their spans out together.
}

QSvgNode::Type QSvgTspan::type() const
{
    return TspanType;
}

} // namespace Pellor
