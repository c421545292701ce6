#pragma once
#include "svg/tiny/nodes/QSvgGlyph.h"
#include "svg/tiny/style/QSvgRefCounted.h"

#include <QHash>
#include <QString>

class QPainter;
class QPointF;

namespace Pellor {

/**
    An outline font defined inside the SVG document; text whose font family
    names it is drawn with its glyphs instead of a system font.
*/
class QSvgFont : public QSvgRefCounted
{
public:
    explicit QSvgFont(double horizAdvX);

    QString familyName() const { return m_familyName; }
    void setFamilyName(const QString& name) { m_familyName = name; }
    double unitsPerEm() const { return m_unitsPerEm; }
    void setUnitsPerEm(double units) { m_unitsPerEm = units; }
    double horizAdvX() const { return m_horizAdvX; }

    /** Adds or replaces the glyph of a character; an advance of -1 takes the font's default. */
    void addGlyph(QChar unicode, const QPainterPath& path, double horizAdvX = -1);
    bool hasGlyph(QChar unicode) const { return m_glyphs.contains(unicode); }

    /**
        Draws the text with its baseline starting at the point (aligned right or
        centred on it), the em square scaled to pixelSize. Characters without a
        glyph take the glyph of character 0, or are skipped when it is missing too.
    */
    void draw(QPainter* painter, const QPointF& point, const QString& text, double pixelSize,
              Qt::Alignment alignment) const;

private:
    const QSvgGlyph* glyphFor(QChar unicode) const;

    QString m_familyName;
    double m_unitsPerEm = 1000;
    double m_horizAdvX;
    QHash<QChar, QSvgGlyph> m_glyphs;
};

} // namespace Pellor
