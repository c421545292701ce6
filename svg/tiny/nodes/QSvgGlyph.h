#pragma once
#include <QChar>
#include <QPainterPath>

namespace Pellor {

/** One glyph of an SVG font: its outline in font units (y upward) and its advance. */
class QSvgGlyph
{
public:
    QSvgGlyph() = default;
    QSvgGlyph(QChar unicode, const QPainterPath& path, double horizAdvX)
        : m_unicode(unicode)
        , m_path(path)
        , m_horizAdvX(horizAdvX)
    {
    }

    QChar m_unicode;
    QPainterPath m_path;
    double m_horizAdvX = 0;
};

} // namespace Pellor
