/*
 * Layers a node's font settings over the inherited ones for the time of a draw. The setters record
 * values with a flag each; apply saves the painter's font and the text states, then changes just
 * the flagged parts, and revert restores all that was saved. The saved values have one slot each,
 * so apply and revert must alternate on an object.
 */
#include "svg/tiny/style/QSvgFontStyle.h"

#include "svg/tiny/nodes/QSvgFont.h"
#include "svg/tiny/style/QSvgExtraStates.h"

#include <QPainter>

#include <algorithm>

namespace Pellor {

// The SVG font takes effect only once setFamily has been called, since apply hands it on under the
// family flag.
QSvgFontStyle::QSvgFontStyle(QSvgFont* font, QSvgTinyDocument* document)
    : m_svgFont(font)
    , m_document(document)
{
}

QSvgFontStyle::QSvgFontStyle() = default;

QSvgFontStyle::~QSvgFontStyle() = default;

void QSvgFontStyle::apply(QPainter* painter, const QSvgNode*, QSvgExtraStates& states)
{
    m_oldQFont = painter->font();
    m_oldSvgFont = states.svgFont;
    m_oldTextAnchor = states.textAnchor;
    m_oldWeight = states.fontWeight;

    if (m_textAnchorSet)
        states.textAnchor = m_textAnchor;

    QFont font = m_oldQFont;
    if (m_familySet) {
        // Also done when null, so that a plain family ends the use of an inherited SVG font.
        states.svgFont = m_svgFont.data();
        font.setFamily(m_qfont.family());
    }
    // QFont holds no size of 0 or less; such a size leaves the inherited one.
    if (m_sizeSet && m_pointSize > 0)
        font.setPointSizeF(m_pointSize);
    if (m_styleSet)
        font.setStyle(m_qfont.style());
    if (m_variantSet)
        font.setCapitalization(m_qfont.capitalization());
    if (m_weightSet) {
        // Relative weights step from the inherited one: lighter turns 400 into 300 and stops at
        // 100, bolder turns 400 into 500 and stops at 900.
        if (m_weight == -1)
            states.fontWeight = std::max(states.fontWeight - 100, 100);
        else if (m_weight == 1)
            states.fontWeight = std::min(states.fontWeight + 100, 900);
        else
            states.fontWeight = m_weight;
        font.setWeight(SVGToQtWeight(states.fontWeight));
    }
    painter->setFont(font);
}

void QSvgFontStyle::revert(QPainter* painter, QSvgExtraStates& states)
{
    painter->setFont(m_oldQFont);
    states.svgFont = m_oldSvgFont;
    states.textAnchor = m_oldTextAnchor;
    states.fontWeight = m_oldWeight;
}

QSvgStyleProperty::Type QSvgFontStyle::type() const
{
    return Font;
}

void QSvgFontStyle::setFamily(const QString& family)
{
    m_qfont.setFamily(family);
    m_familySet = true;
}

void QSvgFontStyle::setSize(double pointSize)
{
    m_pointSize = pointSize;
    // The raw size is kept in m_pointSize either way, but QFont accepts only sizes above 0.
    if (pointSize > 0)
        m_qfont.setPointSizeF(pointSize);
    m_sizeSet = true;
}

void QSvgFontStyle::setStyle(QFont::Style style)
{
    m_qfont.setStyle(style);
    m_styleSet = true;
}

void QSvgFontStyle::setVariant(QFont::Capitalization variant)
{
    m_qfont.setCapitalization(variant);
    m_variantSet = true;
}

void QSvgFontStyle::setWeight(int weight)
{
    m_weight = weight;
    m_weightSet = true;
}

void QSvgFontStyle::setTextAnchor(Qt::Alignment anchor)
{
    m_textAnchor = anchor;
    m_textAnchorSet = true;
}

int QSvgFontStyle::SVGToQtWeight(int weight)
{
    switch (weight) {
    case 100:
    case 200: return QFont::Light;
    case 500:
    case 600: return QFont::DemiBold;
    case 700:
    case 800: return QFont::Bold;
    case 900: return QFont::Black;
    // Takes 300 and 400, and also weights that are not listed, such as 450.
    default: return QFont::Normal;
    }
}

} // namespace Pellor
