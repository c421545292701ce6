/*
 * Stores glyph outlines by character and draws text with them by scaling the painter from font
 * units to pixels. draw() measures the text first to align it, then moves the painter on by each
 * glyph's advance.
 */
#include "svg/tiny/nodes/QSvgFont.h"

#include <QPainter>

namespace Pellor {

QSvgFont::QSvgFont(double horizAdvX)
    : m_horizAdvX(horizAdvX)
{
}

void QSvgFont::addGlyph(QChar unicode, const QPainterPath& path, double horizAdvX)
{
    m_glyphs.insert(unicode, QSvgGlyph(unicode, path, horizAdvX == -1 ? m_horizAdvX : horizAdvX));
}

const QSvgGlyph* QSvgFont::glyphFor(QChar unicode) const
{
    auto it = m_glyphs.constFind(unicode);
    // Character 0 holds the fallback glyph. The returned pointer refers into the hash, so it must
    // not be kept across addGlyph().
    if (it == m_glyphs.constEnd())
        it = m_glyphs.constFind(QChar(0));
    return it == m_glyphs.constEnd() ? nullptr : &it.value();
}

void QSvgFont::draw(QPainter* painter, const QPointF& point, const QString& text, double pixelSize,
                    Qt::Alignment alignment) const
{
    if (m_unitsPerEm == 0 || pixelSize == 0)
        return;
    const double scale = pixelSize / m_unitsPerEm;

    painter->save();
    painter->translate(point);
    // Glyph outlines are in font units with y pointing up.
    painter->scale(scale, -scale);

    // Widths are summed in font units because the painter is already scaled: centred text 1200
    // units wide starts at -600.
    int width = 0;
    for (const QChar c : text) {
        if (const QSvgGlyph* glyph = glyphFor(c))
            width += static_cast<int>(glyph->m_horizAdvX);
    }
    int offset = 0;
    if (alignment == Qt::AlignRight)
        offset = -width;
    else if (alignment == Qt::AlignHCenter)
        offset = -width / 2;
    painter->translate(offset, 0);

    // Outlines keep the pen's width under the font scaling.
    QPen pen = painter->pen();
    // With a pixel size of 20 and 1000 units per em the scale is 0.02, so a pen of width 1 becomes
    // 50 units.
    pen.setWidthF(pen.widthF() / scale);
    painter->setPen(pen);

    for (const QChar c : text) {
        if (const QSvgGlyph* glyph = glyphFor(c)) {
            painter->drawPath(glyph->m_path);
            painter->translate(glyph->m_horizAdvX, 0);
        }
    }
    painter->restore();
}

} // namespace Pellor
