#pragma once
#include <QtGlobal>

namespace Pellor {

class QSvgFont;

/**
    The drawing state of one SVG draw that QPainter does not hold. Style
    properties change it in their apply and restore it in their revert; the
    graphics nodes read it when they fill, stroke and write text.
*/
class QSvgExtraStates
{
public:
    QSvgExtraStates() = default;

    double fillOpacity = 1.0;
    double strokeOpacity = 1.0;
    /** The SVG font text is drawn with; not owned. Null draws with QPainter's font. */
    QSvgFont* svgFont = nullptr;
    Qt::Alignment textAnchor = Qt::AlignLeft;
    /** SVG numeric weight (100 ... 900). */
    int fontWeight = 400;
    Qt::FillRule fillRule = Qt::WindingFill;
    double strokeDashOffset = 0.0;
    bool vectorEffect = false;
};

} // namespace Pellor
