/*
 * Replaces the painter's clip with a scaled rectangle while a node draws. The apply pushes the
 * painter's state and revert pops it, so the two must pair up and nest, or a different state is
 * restored.
 */
#include "svg/tiny/style/QSvgClipRectStyle.h"

#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Pellor {

namespace {

// The integer part, kept inside int's range (a huge scale factor must not overflow).
int truncated(double value)
{
    // NaN and infinities become 0, because converting them to int is undefined.
    if (!std::isfinite(value))
        return 0;
    const double limit = std::numeric_limits<int>::max();
    return static_cast<int>(std::max(-limit, std::min(limit, value)));
}

} // namespace

QSvgClipRectStyle::QSvgClipRectStyle() = default;

void QSvgClipRectStyle::apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates&)
{
    painter->save();
    double wf = 1.0;
    double hf = 1.0;
    if (QSvgTinyDocument* document = node != nullptr ? node->document() : nullptr) {
        wf = document->widthScaleFactor();
        hf = document->heightScaleFactor();
    }
    // Each value is cut toward zero separately: a width of 11 at factor 0.5 gives 5. Without a
    // document the factors stay 1.
    const QRect clip(truncated(m_rect.x() * wf), truncated(m_rect.y() * hf), truncated(m_rect.width() * wf),
                     truncated(m_rect.height() * hf));
    painter->setClipRect(clip, Qt::ReplaceClip);
}

void QSvgClipRectStyle::revert(QPainter* painter, QSvgExtraStates&)
{
    painter->restore();
}

QSvgStyleProperty::Type QSvgClipRectStyle::type() const
{
    return ClipRect;
}

void QSvgClipRectStyle::setRect(const QRectF& rect)
{
    m_rect = rect;
}

QRectF QSvgClipRectStyle::rect() const
{
    return m_rect;
}

} // namespace Pellor
